// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"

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
#ifndef Q_OS_WIN
    // The same for a path in the file system's own encoding.
    static FileStamp ofNative(const QByteArray &native);
#endif
};

// The results of files counted earlier without a password, so that a file
// whose path and stamp are unchanged is not read again: the readability check
// keeps each file's whole result, and a count without passwords takes it as
// it is. Lives as long as the window; used on one thread only.
class ReadabilityCache : public ResultStore {
public:
    // The result kept for `path` when it was counted with exactly this stamp;
    // nothing otherwise, and never for an invalid stamp.
    std::optional<FileResult> result(const QString &path, const FileStamp &stamp) const;

    // Whether a result is kept for `path`, whatever its stamp.
    bool knows(const QString &path) const { return m_entries.contains(path); }

    // Why the file that `path` names could not be read (None: it could),
    // when its result is kept and the file is unchanged since; nothing
    // otherwise. Examines the file on every call, and costs little more than
    // that.
    std::optional<Unreadable> verdict(const QString &path) const;

    // Keeps a result, replacing any earlier one for the path. Ignored for an
    // invalid stamp.
    void remember(const QString &path, const FileStamp &stamp, const FileResult &result);

    qsizetype size() const { return m_entries.size(); }

    // As a job's store: requests with a password are always counted; a
    // result is kept only when the file's stamp did not change between the
    // look-up and the result.
    std::optional<FileResult> lookUp(const CountRequest &request) override;
    void keep(const CountRequest &request, const FileResult &result) override;

    // A result that its job did not keep, because the worker failed on the
    // file (it crashed, or ran out of time): the next look-up of the
    // unchanged file takes it, once, so that a count right after the check
    // does not wait for the same failure again. Nothing for a result the job
    // kept, or one it did not look up here.
    void keepWorkerFailure(const FileResult &result);
    // Drops those results: a check reads such files again, since a worker's
    // failure may say as much about the moment as about the file.
    void forgetWorkerFailures() { m_workerFailures.clear(); }

private:
    struct Entry {
        FileStamp stamp;
        FileResult result;
        QByteArray native; // the path, as the file system has it
    };
    // The entry `found` when it was kept with exactly this stamp.
    const Entry *current(QHash<QString, Entry>::const_iterator found, const FileStamp &stamp) const;
    QHash<QString, Entry> m_entries;
    QHash<QString, FileStamp> m_stampsAtLookUp;
    QHash<QString, Entry> m_workerFailures;
};
