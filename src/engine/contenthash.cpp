// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/contenthash.h"

#include <QCryptographicHash>
#include <QFile>

std::optional<ContentHash> hashFileContent(const QString &path) {
    QFile file;
    const std::optional<FileIdentity> before = openForReading(file, path);
    if (!before)
        return std::nullopt;
    // BLAKE2b: as fast as SHA-1 and MD5 in Qt, and unlike them without known
    // collisions, which have been shown on PDF files in particular.
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), read));
    }
    if (openFileIdentity(file) != before)
        return std::nullopt;
    return ContentHash{hash.result(), *before};
}
