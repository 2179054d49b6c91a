// SPDX-License-Identifier: GPL-3.0-or-later
// The mapping and measuring of extracted text on arbitrary bytes. The first
// byte sets the size of the pieces the text is fed in, the second where it is
// cut in two; the rest is the text. Measured in pieces, the text must give
// the figures it gives whole; the figures of the two parts of a clean cut
// must join to those of the whole; figures must come back unchanged from a
// data stream; and the measures must keep their order: no word without a
// character, no more characters than characters with spaces.
#include "engine/utf8textmeasurer.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <cstdint>
#include <cstdlib>

namespace {
PartialMeasures measured(QByteArrayView text) {
    Utf8TextMeasurer measurer;
    measurer.addText(text);
    return measurer.partial();
}

// A byte that is a whole character mapped to itself, and no CR: the text
// before it leaves nothing open but its line.
bool endsCleanly(char byte) {
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\n' || byte == '\f';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const qsizetype step = data[0] % 64 + 1;
    const QByteArrayView text(reinterpret_cast<const char *>(data + 2),
                              static_cast<qsizetype>(size - 2));
    const PartialMeasures whole = measured(text);

    Utf8TextMeasurer pieces;
    for (qsizetype at = 0; at < text.size(); at += step)
        pieces.addText(text.sliced(at, qMin(step, text.size() - at)));
    if (!(pieces.partial() == whole))
        std::abort();

    qsizetype cut = text.size() * data[1] / 256;
    while (cut < text.size() && (cut == 0 || !endsCleanly(text.at(cut - 1))))
        ++cut;
    if (cut < text.size()) {
        PartialMeasures joined = measured(text.first(cut));
        joined.append(measured(text.sliced(cut)));
        if (!(joined == whole))
            std::abort();
    }

    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << whole;
    }
    QDataStream in(bytes);
    PartialMeasures back;
    in >> back;
    if (in.status() != QDataStream::Ok || !(back == whole))
        std::abort();

    const TextMeasures result = whole.result();
    if (result.words < 0 || result.paragraphs < 0 || result.lines < 0 ||
        result.words > result.characters || result.characters > result.charactersWithSpaces)
        std::abort();
    return 0;
}
