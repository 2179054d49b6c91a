// SPDX-License-Identifier: GPL-3.0-or-later
// The stored sample list: decoding any stored text must not crash, and a list
// of paths must come back as it was stored.
#include "files/samplelist.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    sampleListFromStored(QString::fromLatin1(bytes));

    // Paths hold no "|" and no NUL: those would not survive the joining.
    QByteArray plain = bytes;
    plain.replace('|', '/').replace('\0', '/');
    if (plain.isEmpty())
        return 0;
    const QStringList paths = QString::fromUtf8(plain).split(QLatin1Char('/'));
    if (paths.join(QLatin1Char('/')).isEmpty())
        return 0;
    if (sampleListFromStored(storedSampleList(paths)) != paths)
        std::abort();
    return 0;
}
