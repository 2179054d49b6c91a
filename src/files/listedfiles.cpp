// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/listedfiles.h"

#include "support/filehelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <cstdlib>

ListedFiles::Addition ListedFiles::add(const QStringList &listed, const QStringList &candidates) {
    QSet<QString> known;
    known.reserve(listed.size() + candidates.size());
    for (const QString &path : listed)
        known.insert(key(path));
    Addition addition;
    for (const QString &path : candidates) {
        const QString identity = key(path);
        if (known.contains(identity)) {
            ++addition.skipped;
            continue;
        }
        known.insert(identity);
        addition.added << path;
    }
    return addition;
}

QString ListedFiles::key(const QString &path) {
    if (const auto found = m_keys.constFind(path); found != m_keys.cend())
        return *found;
#ifdef Q_OS_WIN
    if (const QString canonical = QFileInfo(path).canonicalFilePath(); !canonical.isEmpty()) {
        m_keys.insert(path, canonical);
        return canonical;
    }
#else
    // Through the file system's own encoding, so that a name that is not
    // UTF-8 is resolved as the file it names.
    const QByteArray native = toNativePath(path);
    if (char *resolved = native.isEmpty() ? nullptr : ::realpath(native.constData(), nullptr)) {
        const QString canonical = fromNativePath(QByteArray(resolved));
        std::free(resolved);
        m_keys.insert(path, canonical);
        return canonical;
    }
#endif
    // Nothing there now: the file may appear later, so this is not kept.
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}
