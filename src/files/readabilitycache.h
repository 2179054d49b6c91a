// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What identifies one state of a file: where it lives on disk, its size and
// its modification and status-change times. A file that is rewritten,
// replaced or touched gets a different stamp.
struct FileStamp {
    bool valid = false; // false when the file's status cannot be read
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds since the epoch
    qint64 changed = 0;  // status change, nanoseconds since the epoch
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp &) const = default;

    // The stamp of the file that `path` names now (symbolic links followed).
    static FileStamp of(const QString &path);
};

// The readability verdicts of files examined earlier, so that a file whose
// path and stamp are unchanged is not extracted again. Lives as long as the
// window; used on one thread only.
class ReadabilityCache {
public:
    // The verdict kept for `path` when it was examined with exactly this
    // stamp; nothing otherwise, and never for an invalid stamp.
    std::optional<bool> verdict(const QString &path, const FileStamp &stamp) const;

    // Keeps a verdict, replacing any earlier one for the path. Ignored for an
    // invalid stamp.
    void remember(const QString &path, const FileStamp &stamp, bool readable);

    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        FileStamp stamp;
        bool readable = false;
    };
    QHash<QString, Entry> m_entries;
};
