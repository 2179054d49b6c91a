// SPDX-License-Identifier: GPL-3.0-or-later
// Names shown on a terminal: whatever bytes a name holds, what is shown holds
// no character that could steer the terminal or start a line.
#include "support/filehelpers.h"
#include "support/printablename.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QString name = fromNativePath(bytes);
    const QString shown = printableName(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t u = shown.at(i).unicode();
        // The two halves of a character beyond the BMP stand together.
        if (shown.at(i).isHighSurrogate() && i + 1 < shown.size() &&
            shown.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
            (u >= 0xD800 && u <= 0xDFFF))
            std::abort();
    }
    if (shown != name &&
        !(shown.startsWith(QLatin1String("$'")) && shown.endsWith(QLatin1Char('\''))))
        std::abort();
    return 0;
}
