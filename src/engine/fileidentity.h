// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>

class QFile;
class QString;

// Which file a path names and in which state: the file system's device and
// inode, and the size, modification time and status-change time. Writing to
// the file, replacing it or renaming it gives a different identity. Times are
// nanoseconds since the epoch.
//
// fileidentity.cpp reads POSIX status data; another platform brings its own.
struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;

    bool operator==(const FileIdentity &) const = default;
};

// The identity of the regular file that `path` names now, symbolic links
// followed; nothing when it does not exist, cannot be examined or is not a
// regular file.
std::optional<FileIdentity> fileIdentity(const QString &path);

// Opens the regular file that `path` names for reading into `file` and
// returns its identity at that moment; nothing, with `file` closed, when it
// cannot be opened or is not a regular file. It never waits: a FIFO is
// turned away at once, writer or not. Any path held as a QString works,
// including names that are not valid UTF-8.
std::optional<FileIdentity> openForReading(QFile &file, const QString &path);

// The identity of the file that `file` has open now; nothing when it is
// closed or cannot be examined.
std::optional<FileIdentity> openFileIdentity(const QFile &file);

// The same for an open file descriptor.
std::optional<FileIdentity> descriptorIdentity(int descriptor);
