// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/readabilitycheck.h"

#include "engine/cachedcountingjob.h"
#include "files/readabilitycache.h"
#include "support/failurereport.h"

#include <QEventLoop>
#include <QHash>
#include <QList>

ReadabilityFindings findUnreadableFiles(const QStringList &paths, ReadabilityCache &cache,
                                        const ReadabilityContext &context,
                                        const ReadabilityProgress &progress, CancelToken *stop) {
    const int total = static_cast<int>(paths.size());
    // Each distinct path, with the number of rows it stands in and, once
    // judged, whether it can be read.
    struct PathState {
        int rows = 0;
        std::optional<bool> readable;
        bool requested = false;
    };
    QHash<QString, PathState> states;
    states.reserve(paths.size());
    for (const QString &path : paths)
        ++states[path].rows;
    int done = 0;
    const auto unreadableRows = [&] {
        QStringList unreadable;
        for (const QString &path : paths) {
            if (!states.value(path).readable.value_or(false))
                unreadable.append(path);
        }
        return unreadable;
    };

    // The files whose results are kept are judged at once, with one word of
    // progress for all of them.
    for (auto state = states.begin(); state != states.end(); ++state) {
        state->readable = cache.isReadable(state.key(), FileStamp::of(state.key()));
        if (state->readable)
            done += state->rows;
    }
    QList<CountRequest> requests;
    for (const QString &path : paths) {
        PathState &state = states[path];
        if (!state.readable && !state.requested) {
            state.requested = true;
            requests.append({path, QString()});
        }
    }
    if (progress && done > 0)
        progress(done, total, QString());
    if (requests.isEmpty())
        return {unreadableRows(), false};
    if (stop && stop->isCancelled())
        return {unreadableRows(), true};

    CountingContext counting;
    counting.tools = context.tools;
    counting.scratchFolder = context.scratchFolder;
    counting.store = &cache;
    counting.workers = context.workers;
    std::unique_ptr<CountCacheThread> noCache;
    if (!context.countCache)
        noCache = std::make_unique<CountCacheThread>(QString());
    CachedCountingJob job(counting, requests, context.jobs,
                          context.countCache ? *context.countCache : *noCache);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &CachedCountingJob::fileCounted, &job,
                     [&](int, const FileResult &result) {
                         PathState &state = states[result.path];
                         state.readable = result.unreadable == Unreadable::None;
                         done += state.rows;
                         if (progress)
                             progress(done, total, result.path);
                     });
    QObject::connect(&job, &CachedCountingJob::finished, &job, [&] {
        finished = true;
        loop.quit();
    });
    if (stop)
        QObject::connect(stop, &CancelToken::cancelRequested, &job, [&job] { job.abort(); });
    job.start();
    // The loop ends early only when the application is quitting.
    if (!finished)
        loop.exec();
    const bool interrupted = !finished || (stop && stop->isCancelled()) || done < total;
    if (!finished)
        job.abort();
    return {unreadableRows(), interrupted};
}

QString unreadableFilesMessage(const QStringList &unreadable) {
    if (unreadable.isEmpty())
        return {};
    const QString lineEnd = QStringLiteral("\r\n");
    QString text = QStringLiteral("These files could not be read:") + lineEnd + lineEnd;
    for (const QString &path : unreadable)
        text += path + lineEnd;
    text += lineEnd +
            QStringLiteral("This program will extract text from a PDF but this program will not "
                           "extract text within an image within a PDF.") +
            lineEnd + lineEnd + QStringLiteral("Email ") + QLatin1String(SupportAddress) +
            QStringLiteral(" if you have any questions.");
    return text;
}
