// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "support/tooldeployment.h"

#include <QList>

#include <QString>
#include <QStringList>

#include <functional>

class CancelToken;
class CountCacheThread;
class ReadabilityCache;
class WorkerPool;

struct ReadabilityContext {
    ToolSet tools;
    QString scratchFolder;         // the program's private folder
    int jobs = 1;                  // files read at once
    WorkerPool *workers = nullptr; // as the counting job takes them
    // The count cache: files found there are not read again, and every file
    // read is stored there, so that a count later takes its figures from it.
    // None: the count cache is not used.
    CountCacheThread *countCache = nullptr;
};

// Called on the calling thread after each file: `done` of `total` rows are
// judged, the last one being `path`.
using ReadabilityProgress = std::function<void(int done, int total, const QString &path)>;

// A file that could not be read, and why.
struct UnreadableFile {
    QString path;
    Unreadable reason = Unreadable::NoText;

    bool operator==(const UnreadableFile &) const = default;
};

struct ReadabilityFindings {
    // In input order, a path once for each place it stands in.
    QList<UnreadableFile> unreadable;
    // The application began to quit, or `stop` was cancelled, during the
    // check: the files still waiting were dropped, those being read were
    // stopped, and `unreadable` is incomplete.
    bool interrupted = false;
};

// Judges every path, in order, by counting it as a count without a password
// does: a file is readable when that count finds its text. A path whose file
// is unchanged since the cache last saw it keeps its result; every other
// distinct path is counted once (or taken from the count cache), several at a
// time in worker processes, and its whole result is kept in `cache` and in the
// count cache when the file did not change meanwhile. A file that a worker
// failed on is read again by every check; its result serves the next count,
// once (see ReadabilityCache::keepWorkerFailure). The calling thread's event
// loop keeps running meanwhile. Cancelling `stop` stops the reading at
// once, even while a command started from that event loop is still busy.
ReadabilityFindings findUnreadableFiles(const QStringList &paths, ReadabilityCache &cache,
                                        const ReadabilityContext &context,
                                        const ReadabilityProgress &progress = {},
                                        CancelToken *stop = nullptr);

// The message that names the unreadable files, each path on a line of its
// own; empty when there are none. Files whose text could not be found come
// first, with what the program does not read; the others follow, each with
// the reason the closing message of a count gives, and `protectedHint`, a
// line that says how to give a password, when any needs one.
QString unreadableFilesMessage(const QList<UnreadableFile> &unreadable,
                               const QString &protectedHint);
