// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

// Folders and files that belong to this user alone, reached without
// following symbolic links, for a store of the program's own (the count
// cache): nothing another user could have placed or changed is trusted,
// changed or deleted. POSIX only.
//
// A folder or file is this user's own when it is owned by the effective user,
// no one else may write to it, and it is reached through no symbolic link.
// A file must also be a regular file with one name (link count 1).

// A file descriptor, closed with the object.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
    ~Descriptor();
    Descriptor(Descriptor &&other) noexcept;
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }

private:
    int m_descriptor = -1;
};

// Why a folder or file cannot be used; None when it can.
enum class OwnedProblem {
    None,
    SymbolicLink,
    NotAFolder,
    NotARegularFile,
    OtherOwner,
    OpenToOthers, // writable by its group or by others
    SeveralNames, // a file with more than one hard link
    ReadOnlyFileSystem,
    FileSystemFull,
    SystemError, // any other failure; `error` holds errno
};

struct OwnedResult {
    Descriptor descriptor; // open when `problem` is None
    OwnedProblem problem = OwnedProblem::None;
    QString path; // the folder or file the problem is about
    int error = 0;

    bool isOpen() const { return problem == OwnedProblem::None && descriptor.isValid(); }
    // What is wrong and what to do about it, as the end of a sentence:
    // "/x/y is a symbolic link; put a folder of your own in its place".
    QString explanation() const;
};

// Opens `folder`, making each missing folder on the way with mode 0700.
// `trustedBase` is taken as the user chose it, links followed, and so is
// every folder above it. When `folder` lies below `trustedBase`, every
// folder from there down must be this user's own; otherwise `folder` itself
// and every folder this call makes. Nothing is made inside a folder that is
// not. `folder` is made owner-only (mode 0700) when others may read it.
OwnedResult openOwnedFolder(const QString &folder, const QString &trustedBase = {});

// Whether `name` in the open folder `folder` (whose path is `folderPath`)
// may be used: None, with no descriptor, when nothing has that name or it is
// a file of this user's own; otherwise the problem. Nothing is opened, so a
// device or FIFO is not disturbed.
OwnedResult examineOwnedFile(const OwnedResult &folder, const QString &folderPath,
                             const QString &name);

// Opens `name` in the open folder for reading and writing, creating it with
// mode 0600 when nothing has that name. Refused unless it is a file of this
// user's own; a device or FIFO is never opened.
OwnedResult openOwnedFile(const OwnedResult &folder, const QString &folderPath,
                          const QString &name);

// Renames `from` to `to`, both in the open folder, when `from` is still the
// file with this device and inode. Nothing that has the name `to` is ever
// replaced or removed. Returns 0, or the errno that says why not (EEXIST
// when `to` exists, ESTALE when `from` is another file now).
int renameWithoutReplacing(const OwnedResult &folder, const QString &from, const QString &to,
                           dev_t device, ino_t inode);
