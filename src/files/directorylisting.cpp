// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/directorylisting.h"

#include "support/filehelpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {
#ifndef Q_OS_WIN
// Turns an errno from stat() into words for the user. ENOENT on an entry that is itself a link
// means its target is missing, so it gets its own wording. ENAMETOOLONG names PATH_MAX - 1 because
// PATH_MAX counts the terminating NUL: with PATH_MAX 4096 the text reads "more than 4095 bytes".
QString statusProblem(int error, bool isLink) {
    switch (error) {
    case ENOENT:
        return isLink ? QStringLiteral("broken symbolic link (its target does not exist)")
                      : QString::fromLocal8Bit(std::strerror(error));
    case ELOOP:
        return QStringLiteral("symbolic link loop");
    case ENAMETOOLONG:
        return QStringLiteral("path too long (more than %1 bytes)").arg(PATH_MAX - 1);
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// Uses lstat() rather than stat() so that the link itself is examined, not its target. Returns
// false when lstat() fails.
bool isSymbolicLink(const QByteArray &path) {
    struct stat own {};
    return ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode);
}
#endif

// Case-folded order first, with ties broken by exact comparison, so the result does not depend on
// the order readdir() gave. For example, "Readme" and "readme" fold equal, and then "Readme" comes
// first because 'R' sorts before 'r'.
void sortEntries(QList<DirectoryEntry> &entries) {
    std::sort(entries.begin(), entries.end(), [](const DirectoryEntry &a, const DirectoryEntry &b) {
        const int folded = a.name.compare(b.name, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a.name < b.name;
    });
}
} // namespace

std::optional<QList<DirectoryEntry>> listDirectory(const QString &folder, QString *error) {
    QList<DirectoryEntry> entries;
#ifdef Q_OS_WIN
    QDir dir(folder);
    // Any failure here, a missing folder included, is reported as "Permission denied".
    if (!dir.exists() || !dir.isReadable()) {
        if (error)
            *error = QStringLiteral("Permission denied");
        return std::nullopt;
    }
    const QFileInfoList infos =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : infos)
        entries.append({info.fileName(), info.isDir(), info.isSymLink()});
#else
    // Works on the native bytes so that names which are not valid UTF-8 survive the round trip.
    QByteArray base = toNativePath(folder);
    DIR *dir = ::opendir(base.constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    // The separator is added only after opendir(), so every later path is simply base + name.
    if (!base.endsWith('/'))
        base.append('/');
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // A file or folder that is no link needs no status of its own: the
        // folder's entry says what it is, which saves a system call for each
        // file of a large archive. A path too long for the system is
        // examined all the same, so that it is named.
        if ((entry->d_type == DT_REG || entry->d_type == DT_DIR) &&
            base.size() + name.size() < PATH_MAX) {
            // The sum is kept under PATH_MAX to leave room for the NUL; a longer path falls
            // through to stat(), which reports ENAMETOOLONG.
            entries.append({fromNativePath(name), entry->d_type == DT_DIR, false, {}});
            continue;
        }
        const QByteArray path = base + name;
        struct stat info {};
        // stat() follows links, so a link to a folder counts as a folder.
        const bool readable = ::stat(path.constData(), &info) == 0;
        // errno is saved at once, because the lstat() inside isSymbolicLink() may overwrite it.
        const int statError = errno;
        // Some file systems leave d_type as DT_UNKNOWN, and then only lstat() can tell whether the
        // entry is a link.
        const bool isLink =
            entry->d_type == DT_UNKNOWN ? isSymbolicLink(path) : entry->d_type == DT_LNK;
        QString problem;
        // A plain entry that is gone was deleted meanwhile; nothing is lost.
        if (!readable && (isLink || statError != ENOENT))
            problem = statusProblem(statError, isLink);
        // An entry whose status cannot be read is never a folder.
        entries.append({fromNativePath(name), readable && S_ISDIR(info.st_mode), isLink, problem});
    }
    ::closedir(dir);
#endif
    sortEntries(entries);
    return entries;
}

QString pathProblem(const QString &path) {
#ifdef Q_OS_WIN
    return QFileInfo::exists(path) ? QString() : QStringLiteral("No such file or directory");
#else
    const QByteArray native = toNativePath(path);
    struct stat info {};
    // An empty native path is reported as missing without calling stat().
    if (native.isEmpty())
        return statusProblem(ENOENT, false);
    if (::stat(native.constData(), &info) == 0)
        return {};
    const int error = errno;
    // The link check runs only for ENOENT, since that is the one case statusProblem() words
    // differently for a link.
    return statusProblem(error, error == ENOENT && isSymbolicLink(native));
#endif
}

QString folderIdentity(const QString &folder) {
#ifdef Q_OS_WIN
    return QFileInfo(folder).canonicalFilePath().toLower();
#else
    struct stat info {};
    if (::stat(toNativePath(folder).constData(), &info) != 0)
        return {};
    // The device and inode pair is the same for every path that reaches the folder, so walks use
    // it to spot a folder they have met before.
    return QString::number(info.st_dev) + QLatin1Char(':') + QString::number(info.st_ino);
#endif
}
