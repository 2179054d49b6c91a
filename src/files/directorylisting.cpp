#include "files/directorylisting.h"

#include "support/filehelpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {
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
    QByteArray base = toNativePath(folder);
    DIR *dir = ::opendir(base.constData());
    if (!dir) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    if (!base.endsWith('/'))
        base.append('/');
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = base + name;
        struct stat info {};
        const bool isFolder = ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
        bool isLink = entry->d_type == DT_LNK;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat own {};
            isLink = ::lstat(path.constData(), &own) == 0 && S_ISLNK(own.st_mode);
        }
        entries.append({fromNativePath(name), isFolder, isLink});
    }
    ::closedir(dir);
#endif
    sortEntries(entries);
    return entries;
}

QString folderIdentity(const QString &folder) {
#ifdef Q_OS_WIN
    return QFileInfo(folder).canonicalFilePath().toLower();
#else
    struct stat info {};
    if (::stat(toNativePath(folder).constData(), &info) != 0)
        return {};
    return QString::number(info.st_dev) + QLatin1Char(':') + QString::number(info.st_ino);
#endif
}
