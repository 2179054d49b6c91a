// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/filehelpers.h"

#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Length of the valid UTF-8 sequence at data[i], or 0 when it is not valid.
int validSequenceLength(const QByteArray &data, qsizetype i) {
    // Bytes are read as unsigned so that comparisons with 0x80 and above hold whatever the
    // signedness of char.
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(data[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    int length = 0;
    unsigned int minimum = 0;
    unsigned int codePoint = 0;
    // 0xC0 and 0xC1 only start overlong two-byte forms, and leads above 0xF4 would exceed
    // U+10FFFF; both fall to the invalid case.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the data is invalid, so each of its bytes is then escaped
    // on its own.
    if (i + length > data.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        // Every continuation byte must be 10xxxxxx and adds six bits; E2 82 AC gives U+20AC with
        // length 3.
        if ((next & 0xC0u) != 0x80u)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values above U+10FFFF and
    // encoded surrogates such as ED A0 80, which would clash with the escapes.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// Only bytes 0x80..0xFF ever get escaped, since every byte below 0x80 is valid on its own.
bool isEscapedByte(char16_t unit) {
    return unit >= 0xDC80 && unit <= 0xDCFF;
}

#ifndef Q_OS_WIN
bool statPath(const QString &path, struct stat *info) {
    const QByteArray native = toNativePath(path);
    // An empty native name, as from an empty path, counts as a failed stat without calling stat.
    return !native.isEmpty() && ::stat(native.constData(), info) == 0;
}
#endif

} // namespace

QString fromNativePath(const QByteArray &native) {
#ifdef Q_OS_WIN
    return QFile::decodeName(native);
#else
    QString result;
    result.reserve(native.size());
    qsizetype i = 0;
    while (i < native.size()) {
        const int length = validSequenceLength(native, i);
        if (length == 0) {
            // The stray byte is kept as U+DC00 plus its value: 0xE9 becomes U+DCE9, which
            // toNativePath turns back into 0xE9.
            result.append(QChar(char16_t(0xDC00 + static_cast<unsigned char>(native[i]))));
            ++i;
        } else {
            result.append(QString::fromUtf8(native.constData() + i, length));
            i += length;
        }
    }
    return result;
#endif
}

QByteArray toNativePath(const QString &path) {
#ifdef Q_OS_WIN
    return QFile::encodeName(path);
#else
    QByteArray result;
    result.reserve(path.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path.at(i).unicode();
        // A unit in the escape range right after a high surrogate is the second half of a real
        // character, not an escaped byte.
        const bool afterHigh = i > 0 && path.at(i - 1).isHighSurrogate();
        if (isEscapedByte(unit) && !afterHigh) {
            // Flushes the ordinary text since the last escape as UTF-8, then appends the raw byte.
            result.append(path.mid(start, i - start).toUtf8());
            result.append(static_cast<char>(unit - 0xDC00));
            start = i + 1;
        }
    }
    result.append(path.mid(start).toUtf8());
    return result;
#endif
}

bool isPlainPath(const QString &path) {
    // An escaped byte yields invalid UTF-8, which fromUtf8 does not give back unchanged, so a path
    // holding one is not plain.
    return QString::fromUtf8(toNativePath(path)) == path;
}

QChar pathSeparator() {
#ifdef Q_OS_WIN
    return QLatin1Char('\\');
#else
    return QLatin1Char('/');
#endif
}

bool pathExists(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo::exists(path);
#else
    struct stat info {};
    return statPath(path, &info);
#endif
}

void removeFileQuietly(const QString &path) {
#ifdef Q_OS_WIN
    if (!QFile::remove(path)) {
        // After a first failed removal the owner is given read and write permission, then removal
        // is tried once more.
        QFile::setPermissions(path, QFile::WriteOwner | QFile::ReadOwner);
        QFile::remove(path);
    }
#else
    const QByteArray native = toNativePath(path);
    if (!native.isEmpty())
        ::unlink(native.constData());
#endif
}

QString fileNamePart(const QString &path) {
    return path.mid(path.lastIndexOf(pathSeparator()) + 1);
}

QString pathWithoutExtension(const QString &path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The whole path is searched, so a dot in a folder name counts when the file name has none:
    // "a.b/c" gives "a".
    return dot < 0 ? path : path.left(dot);
}

QString fixPathSlashes(const QString &path, QChar separator, int leadingRun) {
    const QString doubled = QString(2, separator);
    qsizetype start = 0;
    QString prefix;
    // With '/' and leadingRun 1, "//srv//a///b" gives prefix "/" and "srv//a///b" becomes
    // "srv/a//b", for "/srv/a//b".
    if (path.startsWith(separator)) {
        while (start < path.size() && path.at(start) == separator)
            ++start;
        prefix = QString(leadingRun, separator);
    }
    // QString::replace scans left to right without overlap, so three in a row become two.
    return prefix + path.mid(start).replace(doubled, QString(separator));
}

QString fixPathSlashes(const QString &path) {
#ifdef Q_OS_WIN
    return fixPathSlashes(path, QLatin1Char('\\'), 2);
#else
    return fixPathSlashes(path, QLatin1Char('/'), 1);
#endif
}

qint64 fileSize(const QString &path) {
#ifdef Q_OS_WIN
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.size() : 0;
#else
    const QByteArray native = toNativePath(path);
    // Unreadable files, and below them folders or devices, report 0 rather than their stat size.
    if (native.isEmpty() || ::access(native.constData(), R_OK) != 0)
        return 0;
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<qint64>(info.st_size);
#endif
}

bool isFolderPath(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo(path).isDir();
#else
    struct stat info {};
    return statPath(path, &info) && S_ISDIR(info.st_mode);
#endif
}

bool isOpenableFile(const QString &path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
#else
    struct stat info {};
    return statPath(path, &info) && !S_ISDIR(info.st_mode);
#endif
}

int fileAttributes(const QString &path) {
#ifdef Q_OS_WIN
    const QFileInfo info(path);
    if (!info.exists())
        return -1;
    // Only the hidden and directory bits are mapped; a hidden folder gives 2 | 16 = 18.
    return (info.isHidden() ? 2 : 0) | (info.isDir() ? 16 : 0);
#else
    struct stat info {};
    if (!statPath(path, &info))
        return -1;
    // A trailing "/" is cut so that "x/.cache/" is judged by ".cache" and counts as hidden.
    const QString name = fileNamePart(path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path);
    return (name.startsWith(QLatin1Char('.')) ? 2 : 0) | (S_ISDIR(info.st_mode) ? 16 : 0);
#endif
}
