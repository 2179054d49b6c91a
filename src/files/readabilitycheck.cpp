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
    // Failures kept by an earlier check are dropped first, so every file a worker failed on is
    // read again by this check.
    cache.forgetWorkerFailures();
    // Each distinct path, with the number of rows it stands in and, once
    // judged, whether it can be read.
    struct PathState {
        int rows = 0;
        std::optional<Unreadable> verdict;
        bool requested = false;
    };
    QHash<QString, PathState> states;
    states.reserve(paths.size());
    // A path listed three times gets rows 3, so its single verdict advances progress by 3.
    for (const QString &path : paths)
        ++states[path].rows;
    int done = 0;
    const auto unreadableRows = [&] {
        QList<UnreadableFile> unreadable;
        for (const QString &path : paths) {
            // A path that was never given a verdict is reported as NoText, so it is listed among
            // the unreadable.
            const Unreadable verdict = states.value(path).verdict.value_or(Unreadable::NoText);
            if (verdict != Unreadable::None)
                unreadable.append({path, verdict});
        }
        return unreadable;
    };
    // The paths, once each and in order, that `wanted` picks and that are
    // not requested yet.
    const auto request = [&](const auto &wanted) {
        QList<CountRequest> requests;
        for (const QString &path : paths) {
            PathState &state = states[path];
            // The requested flag keeps a path from being counted twice, both when it repeats in
            // the list and across the two readings.
            if (!state.requested && wanted(path, state)) {
                state.requested = true;
                requests.append({path, QString()});
            }
        }
        return requests;
    };

    CountingContext counting;
    counting.tools = context.tools;
    counting.scratchFolder = context.scratchFolder;
    counting.store = &cache;
    counting.workers = context.workers;
    std::unique_ptr<CountCacheThread> noCache;
    // Without a count cache, the job gets a local CountCacheThread built from an empty string,
    // destroyed when this function returns.
    if (!context.countCache)
        noCache = std::make_unique<CountCacheThread>(QString());
    CountCacheThread &countCache = context.countCache ? *context.countCache : *noCache;
    QEventLoop loop;
    struct Reading {
        std::unique_ptr<CachedCountingJob> job;
        bool finished = false;
    };
    const auto startReading = [&](const QList<CountRequest> &requests, Reading &reading,
                                  const std::function<void()> &whileReading = {}) {
        reading.job =
            std::make_unique<CachedCountingJob>(counting, requests, context.jobs, countCache);
        CachedCountingJob *job = reading.job.get();
        // Every connection uses the job as its context, so the handlers stop when the job is
        // destroyed with its Reading. That happens before the captured locals go out of scope.
        QObject::connect(job, &CachedCountingJob::fileCounted, job,
                         [&](int, const FileResult &result) {
                             // Every result is offered to keepWorkerFailure, which keeps only one
                             // whose look-up stamp is still pending, meaning the job did not keep
                             // it.
                             cache.keepWorkerFailure(result);
                             PathState &state = states[result.path];
                             state.verdict = result.unreadable;
                             // Progress counts rows, not distinct files.
                             done += state.rows;
                             if (progress)
                                 progress(done, total, result.path);
                         });
        QObject::connect(job, &CachedCountingJob::finished, job, [&reading, &loop] {
            reading.finished = true;
            loop.quit();
        });
        // Only the first reading passes examineKnownFiles here. It then runs inside the event loop
        // once the job's look-ups are done, while the workers are still reading.
        if (whileReading)
            QObject::connect(job, &CachedCountingJob::lookupsDone, job, whileReading);
        if (stop)
            QObject::connect(stop, &CancelToken::cancelRequested, job, [job] { job->abort(); });
        job->start();
    };
    // True when the reading ran to its end; the loop ends early only when the
    // application is quitting.
    const auto finishReading = [&](Reading &reading) {
        if (!reading.job || reading.finished)
            return true;
        // The loop returns when the job's finished handler quits it, or earlier when the
        // application quits.
        loop.exec();
        // A loop that returned without the job finishing means the application is quitting, so
        // workers still reading are stopped.
        if (!reading.finished)
            reading.job->abort();
        return reading.finished;
    };
    const auto stopped = [stop] { return stop && stop->isCancelled(); };

    // A file that is unchanged since it was judged keeps its result, with
    // one word of progress for all such files.
    bool examined = false;
    const auto examineKnownFiles = [&] {
        // The pass runs once, on lookupsDone or after the first reading, whichever comes first.
        if (examined)
            return;
        examined = true;
        for (auto state = states.begin(); state != states.end(); ++state) {
            // Requested paths get their verdict from fileCounted instead.
            if (state->requested)
                continue;
            state->verdict = cache.verdict(state.key());
            // Only a file that is unchanged since its result was kept gets a verdict here. The
            // rest stay empty and are read as changed files.
            if (state->verdict)
                done += state->rows;
        }
        if (progress && done > 0)
            progress(done, total, QString());
    };

    // Files never judged are read at once. The others are examined once
    // those are with the workers, so that a long list does not hold up the
    // reading of a file just added to it; those that changed are read after.
    Reading unknown;
    const QList<CountRequest> unknownFiles =
        request([&cache](const QString &path, const PathState &) { return !cache.knows(path); });
    if (!unknownFiles.isEmpty() && !stopped())
        startReading(unknownFiles, unknown, examineKnownFiles);
    else
        examineKnownFiles();
    bool ranToEnd = finishReading(unknown);
    // This covers the case where lookupsDone never fired. Otherwise the examined flag makes the
    // call do nothing.
    if (ranToEnd && !stopped())
        examineKnownFiles();
    const QList<CountRequest> changedFiles =
        request([](const QString &, const PathState &state) { return !state.verdict.has_value(); });
    Reading changed;
    if (ranToEnd && !changedFiles.isEmpty() && !stopped()) {
        startReading(changedFiles, changed);
        ranToEnd = finishReading(changed);
    }
    // done below total flags rows left unjudged even when both readings ran to their end; for
    // example, 5 rows with 4 judged.
    const bool interrupted = !ranToEnd || stopped() || done < total;
    return {unreadableRows(), interrupted};
}

QString unreadableFilesMessage(const QList<UnreadableFile> &unreadable,
                               const QString &protectedHint) {
    if (unreadable.isEmpty())
        return {};
    // Lines end with CR LF throughout the message.
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList withoutText;
    QStringList others;
    bool anyProtected = false;
    for (const UnreadableFile &file : unreadable) {
        if (file.reason == Unreadable::NoText) {
            withoutText << file.path;
        } else {
            others << file.path + unreadSuffix(file.reason);
            // anyProtected decides whether protectedHint is added after the second group.
            anyProtected = anyProtected || file.reason == Unreadable::Protected;
        }
    }
    QString text = QStringLiteral("These files could not be read:") + lineEnd + lineEnd;
    if (!withoutText.isEmpty()) {
        for (const QString &path : std::as_const(withoutText))
            text += path + lineEnd;
        // The PDF note follows only the no-text group. The second heading appears only when both
        // groups have files.
        text += lineEnd +
                QStringLiteral("This program will extract text from a PDF but this program will "
                               "not extract text within an image within a PDF.") +
                lineEnd + lineEnd;
        if (!others.isEmpty())
            text += QStringLiteral("These files could not be read for other reasons:") + lineEnd +
                    lineEnd;
    }
    if (!others.isEmpty()) {
        for (const QString &line : std::as_const(others))
            text += line + lineEnd;
        text += lineEnd;
        if (anyProtected && !protectedHint.isEmpty())
            text += protectedHint + lineEnd + lineEnd;
    }
    return text + QStringLiteral("Email ") + QLatin1String(SupportAddress) +
           QStringLiteral(" if you have any questions.");
}
