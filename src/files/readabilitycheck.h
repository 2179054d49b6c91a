// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class CancelToken;
class ReadabilityCache;

// An extraction whose output holds fewer bytes than this marks the file as
// unreadable.
inline constexpr qint64 ReadableTextMinimum = 10;

struct ReadabilityContext {
    QString extractor;     // pdftotext
    QString scratchFolder; // the program's private folder
    int jobs = 1;          // extractions run at once
};

struct ReadabilityVerdict {
    bool readable = false;
    // True when the extractor ran to a normal end, so that the verdict says
    // something about the file rather than about the tool (a crash, a
    // missing program) and may be kept.
    bool aboutTheFile = false;
};

// Extracts the text of one file into a file of its own in the scratch folder
// and judges it by the size of that output; the output is removed again.
// Safe to call from any thread.
ReadabilityVerdict examineReadability(const ReadabilityContext &context, const QString &path,
                                      const CancelToken *cancel = nullptr);

// Called on the calling thread after each file: `done` of `total` rows are
// judged, the last one being `path`.
using ReadabilityProgress = std::function<void(int done, int total, const QString &path)>;

struct ReadabilityFindings {
    QStringList unreadable; // in input order, a path once for each place it stands in
    // The application began to quit, or `stop` was cancelled, during the
    // check: the extractions still waiting were dropped, those running were
    // killed, and `unreadable` is incomplete.
    bool interrupted = false;
};

// Judges every path, in order. A path whose file is unchanged since the cache
// last saw it keeps its verdict; every other distinct path is extracted once,
// several at a time on worker threads, and its verdict is kept when the file
// did not change meanwhile. The calling thread's event loop keeps running
// while the extractions run. Cancelling `stop` kills the running extractions
// at once, even while a command started from that event loop is still busy.
ReadabilityFindings findUnreadableFiles(const QStringList &paths, ReadabilityCache &cache,
                                        const ReadabilityContext &context,
                                        const ReadabilityProgress &progress = {},
                                        CancelToken *stop = nullptr);

// The message that names the unreadable files, each path on a line of its
// own; empty when there are none.
QString unreadableFilesMessage(const QStringList &unreadable);
