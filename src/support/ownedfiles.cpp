// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/ownedfiles.h"

#include "support/filehelpers.h"
#include "support/printablename.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace {
// The bits that let the group or others write.
constexpr mode_t WritableByOthers = S_IWGRP | S_IWOTH;
constexpr mode_t OwnerOnlyFolder = S_IRWXU;
constexpr mode_t OwnerOnlyFile = S_IRUSR | S_IWUSR;

// The result's descriptor stays invalid, so isOpen() is false for every problem, including None
// made here.
OwnedResult problem(OwnedProblem kind, const QString &path, int error = 0) {
    OwnedResult result;
    result.problem = kind;
    result.path = path;
    result.error = error;
    return result;
}

// ELOOP comes from O_NOFOLLOW meeting a link. ENOSPC and EDQUOT both mean no room is left for this
// user.
OwnedResult fromErrno(int error, const QString &path) {
    switch (error) {
    case EROFS:
        return problem(OwnedProblem::ReadOnlyFileSystem, path, error);
    case ENOSPC:
    case EDQUOT:
        return problem(OwnedProblem::FileSystemFull, path, error);
    case ELOOP:
        return problem(OwnedProblem::SymbolicLink, path, error);
    case ENOTDIR:
        return problem(OwnedProblem::NotAFolder, path, error);
    default:
        return problem(OwnedProblem::SystemError, path, error);
    }
}

// Whose it is and who may change it; None when it is this user's alone.
OwnedProblem ownership(const struct stat &info) {
    // Compared with the effective user, the one whose rights every open and mkdir here use.
    if (info.st_uid != ::geteuid())
        return OwnedProblem::OtherOwner;
    if ((info.st_mode & WritableByOthers) != 0)
        return OwnedProblem::OpenToOthers;
    return OwnedProblem::None;
}

// Checks in order: link, type, owner, write bits, link count. The first that fails is the problem
// reported.
OwnedProblem fileOwnership(const struct stat &info) {
    if (S_ISLNK(info.st_mode))
        return OwnedProblem::SymbolicLink;
    if (!S_ISREG(info.st_mode))
        return OwnedProblem::NotARegularFile;
    const OwnedProblem owner = ownership(info);
    if (owner != OwnedProblem::None)
        return owner;
    // A second hard link would let the content be reached, and changed, under another name.
    return info.st_nlink == 1 ? OwnedProblem::None : OwnedProblem::SeveralNames;
}

// joined("/a/", "b") and joined("/a", "b") both give "/a/b". joined("/a", "") gives "/a/", which
// serves as a prefix.
QString joined(const QString &folder, const QString &name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Opens the folder `name` in `parent` without following a link, making it
// owner-only when nothing has that name.
OwnedResult openChildFolder(int parent, const QString &name, const QString &path) {
    const QByteArray native = toNativePath(name);
    constexpr int Flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::openat(parent, native.constData(), Flags);
    // Missing: the folder is made, then opened again. EEXIST means someone else made it in
    // between; the second openat then meets whatever is there, and later checks judge it.
    if (descriptor < 0 && errno == ENOENT) {
        // The mode is given to mkdir itself: there is no moment in which the
        // new folder is open to others.
        if (::mkdirat(parent, native.constData(), OwnerOnlyFolder) != 0 && errno != EEXIST)
            return fromErrno(errno, path);
        descriptor = ::openat(parent, native.constData(), Flags);
    }
    if (descriptor < 0) {
        // Saved because the fstatat below may change errno.
        const int error = errno;
        struct stat info {};
        // Tells a link or a non-folder apart from a plain system error. When even that look fails,
        // the open's error is reported.
        if (::fstatat(parent, native.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(info.st_mode))
                return problem(OwnedProblem::SymbolicLink, path);
            if (!S_ISDIR(info.st_mode))
                return problem(OwnedProblem::NotAFolder, path);
        }
        return fromErrno(error, path);
    }
    OwnedResult result;
    result.descriptor = Descriptor(descriptor);
    result.path = path;
    return result;
}

// Checks the open folder; an owner-only one is made so when others may read it.
OwnedResult checkFolder(OwnedResult opened, bool tighten) {
    struct stat info {};
    if (::fstat(opened.descriptor.get(), &info) != 0)
        return fromErrno(errno, opened.path);
    if (!S_ISDIR(info.st_mode))
        return problem(OwnedProblem::NotAFolder, opened.path);
    const OwnedProblem owner = ownership(info);
    if (owner != OwnedProblem::None)
        return problem(owner, opened.path);
    // Only the folder asked for is tightened. This happens after the owner check, so the chmod
    // never touches another user's folder. Any group or other bit, read or execute included, leads
    // to mode 0700.
    if (tighten && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::fchmod(opened.descriptor.get(), OwnerOnlyFolder) != 0)
        return fromErrno(errno, opened.path);
    return opened;
}

bool sameFile(const struct stat &info, dev_t device, ino_t inode) {
    return info.st_dev == device && info.st_ino == inode;
}
} // namespace

// A moved-from object holds -1, so the descriptor is closed once only.
Descriptor::~Descriptor() {
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

Descriptor::Descriptor(Descriptor &&other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)) {}

// The old descriptor is closed before the new one is taken; the self check keeps a self move from
// closing its own.
Descriptor &Descriptor::operator=(Descriptor &&other) noexcept {
    if (this != &other) {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

QString OwnedResult::explanation() const {
    const QString shown = printableName(path);
    switch (problem) {
    case OwnedProblem::None:
        return QString();
    case OwnedProblem::SymbolicLink:
        return QStringLiteral("%1 is a symbolic link, and no link is followed there; remove the "
                              "link (what it leads to is not touched)")
            .arg(shown);
    case OwnedProblem::NotAFolder:
        return QStringLiteral("%1 is not a folder; move it away").arg(shown);
    case OwnedProblem::NotARegularFile:
        return QStringLiteral("%1 is not a regular file; move it away").arg(shown);
    case OwnedProblem::OtherOwner:
        return QStringLiteral("%1 belongs to another user; have it removed, or use a folder of "
                              "your own")
            .arg(shown);
    case OwnedProblem::OpenToOthers:
        return QStringLiteral("other users may change %1; make it yours alone (chmod go-w %1)")
            .arg(shown);
    case OwnedProblem::SeveralNames:
        return QStringLiteral("%1 has other names (hard links); move it away").arg(shown);
    case OwnedProblem::ReadOnlyFileSystem:
        return QStringLiteral("%1 is on a read-only file system; use a folder on a writable one")
            .arg(shown);
    case OwnedProblem::FileSystemFull:
        return QStringLiteral("the file system that holds %1 is full or nearly so; free some "
                              "space there")
            .arg(shown);
    case OwnedProblem::SystemError:
        // Both placeholders are filled in one arg() call, so text in the name cannot be taken as
        // %2.
        return QStringLiteral("%1 cannot be opened or made (%2); check its permissions")
            .arg(shown, QString::fromLocal8Bit(std::strerror(error)));
    }
    // Reached only by a value outside the enumerators.
    return QString();
}

OwnedResult openOwnedFolder(const QString &folder, const QString &trustedBase) {
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // By default only the target's last component is walked below its parent, so only that folder,
    // and any made above it, must be this user's.
    QString base = QFileInfo(target).path();
    QStringList below{QFileInfo(target).fileName()};
    if (!trustedBase.isEmpty()) {
        const QString trusted = QDir::cleanPath(QFileInfo(trustedBase).absoluteFilePath());
        const QString prefix = joined(trusted, QString());
        // The trailing slash keeps "/home/ab" from counting as below "/home/a", and the size test
        // excludes the trusted folder itself. For example, trusted /c with target /c/tw/n gives
        // base /c and below [tw, n].
        if (target.startsWith(prefix) && target.size() > prefix.size()) {
            base = trusted;
            below = target.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        }
    }
    // The root folder is nobody's store.
    if (target == QLatin1String("/"))
        return problem(OwnedProblem::SystemError, target, EPERM);
    // Folders that do not exist yet are made here, and so are this user's.
    struct stat info {};
    // Missing folders above the base join the walk, so they are made and checked. For target
    // /a/b/c with /a present and /a/b missing, below becomes [b, c] and base becomes /a.
    while (base != QLatin1String("/") && ::stat(toNativePath(base).constData(), &info) != 0 &&
           errno == ENOENT) {
        below.prepend(QFileInfo(base).fileName());
        base = QFileInfo(base).path();
    }

    // The base is opened following links, as the user chose it. Every step below goes through the
    // parent's descriptor.
    const int baseDescriptor =
        ::open(toNativePath(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseDescriptor < 0)
        return fromErrno(errno, base);
    OwnedResult current;
    current.descriptor = Descriptor(baseDescriptor);
    current.path = base;
    // Each step opens the child relative to the parent's descriptor with O_NOFOLLOW. A folder
    // renamed or swapped after its check therefore cannot redirect the walk.
    for (qsizetype i = 0; i < below.size(); ++i) {
        OwnedResult child = openChildFolder(current.descriptor.get(), below.at(i),
                                            joined(current.path, below.at(i)));
        if (!child.isOpen())
            return child;
        // The assignment closes the parent's descriptor. Only the last folder is tightened.
        current = checkFolder(std::move(child), i == below.size() - 1);
        if (!current.isOpen())
            return current;
    }
    return current;
}

OwnedResult examineOwnedFile(const OwnedResult &folder, const QString &folderPath,
                             const QString &name) {
    const QString path = joined(folderPath, name);
    struct stat info {};
    if (::fstatat(folder.descriptor.get(), toNativePath(name).constData(), &info,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? OwnedResult() : fromErrno(errno, path);
    return problem(fileOwnership(info), path);
}

OwnedResult openOwnedFile(const OwnedResult &folder, const QString &folderPath,
                          const QString &name) {
    const QString path = joined(folderPath, name);
    const QByteArray native = toNativePath(name);
    // Two tries: another program may make the file between a look and a try
    // to make it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat info {};
        const bool exists =
            ::fstatat(folder.descriptor.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        // errno here is still the one fstatat set.
        if (!exists && errno != ENOENT)
            return fromErrno(errno, path);
        if (exists) {
            const OwnedProblem found = fileOwnership(info);
            if (found != OwnedProblem::None)
                return problem(found, path);
        }
        // O_NONBLOCK keeps a FIFO that appears after the look from blocking the open. O_EXCL makes
        // creation fail on an existing name instead of opening it. Mode 0600 is used only when the
        // file is made.
        const int flags =
            O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
        const int descriptor =
            ::openat(folder.descriptor.get(), native.constData(), flags, OwnerOnlyFile);
        if (descriptor < 0) {
            // A race: the file was made after the look (EEXIST) or removed after it (ENOENT).
            // Either case is looked at again.
            if ((errno == EEXIST && !exists) || (errno == ENOENT && exists))
                continue;
            return fromErrno(errno, path);
        }
        OwnedResult result;
        result.descriptor = Descriptor(descriptor);
        result.path = path;
        // The file opened is the one examined, or one this call made.
        struct stat opened {};
        // The name may point at another file than the one examined, so the opened file itself is
        // checked.
        if (::fstat(descriptor, &opened) != 0)
            return fromErrno(errno, path);
        const OwnedProblem found = fileOwnership(opened);
        if (found != OwnedProblem::None)
            return problem(found, path);
        return result;
    }
    // Both tries lost a race.
    return problem(OwnedProblem::SystemError, path, EAGAIN);
}

int renameWithoutReplacing(const OwnedResult &folder, const QString &from, const QString &to,
                           dev_t device, ino_t inode) {
    const int descriptor = folder.descriptor.get();
    const QByteArray source = toNativePath(from);
    const QByteArray target = toNativePath(to);
    struct stat info {};
    if (::fstatat(descriptor, source.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // ESTALE when the name now holds something other than the expected regular file.
    if (!S_ISREG(info.st_mode) || !sameFile(info, device, inode))
        return ESTALE;
    // With RENAME_NOREPLACE an existing `to` makes the rename fail with EEXIST, which is returned.
    if (::renameat2(descriptor, source.constData(), descriptor, target.constData(),
                    RENAME_NOREPLACE) != 0) {
        // EINVAL or ENOSYS means the file system or kernel lacks the flag. Any other error is
        // final.
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without RENAME_NOREPLACE: a new name that exists
        // makes link() fail, and the old name goes only once the new one is there.
        if (::linkat(descriptor, source.constData(), descriptor, target.constData(), 0) != 0)
            return errno;
        if (::fstatat(descriptor, target.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !sameFile(info, device, inode))
            return ESTALE;
        if (::unlinkat(descriptor, source.constData(), 0) != 0)
            return errno;
        return 0;
    }
    // Another program may have put a file of its own under the old name
    // between the look and the rename; that file goes back.
    if (::fstatat(descriptor, target.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!sameFile(info, device, inode)) {
        ::renameat2(descriptor, target.constData(), descriptor, source.constData(),
                    RENAME_NOREPLACE);
        return ESTALE;
    }
    return 0;
}
