// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/readabilitycheck.h"

#include "engine/cachedcountingjob.h"
#include "files/readabilitycache.h"
#include "support/failurereport.h"

#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QSet>

ReadabilityFindings findUnreadableFiles(const QStringList &paths, ReadabilityCache &cache,
                                        const ReadabilityContext &context,
                                        const ReadabilityProgress &progress, CancelToken *stop) {
    const int total = static_cast<int>(paths.size());
    QHash<QString, int> rowsOfPath;
    for (const QString &path : paths)
        ++rowsOfPath[path];
    QHash<QString, bool> readable;
    int done = 0;
    const auto unreadableRows = [&] {
        QStringList unreadable;
        for (const QString &path : paths) {
            if (!readable.value(path, false))
                unreadable.append(path);
        }
        return unreadable;
    };

    // The files whose results are kept are judged at once, with one word of
    // progress for all of them.
    QList<CountRequest> requests;
    for (auto row = rowsOfPath.cbegin(); row != rowsOfPath.cend(); ++row) {
        if (const std::optional<FileResult> kept =
                cache.result(row.key(), FileStamp::of(row.key()))) {
            readable.insert(row.key(), kept->unreadable == Unreadable::None);
            done += row.value();
        }
    }
    QSet<QString> requested;
    for (const QString &path : paths) {
        if (!readable.contains(path) && !requested.contains(path)) {
            requested.insert(path);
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
                         readable.insert(result.path, result.unreadable == Unreadable::None);
                         done += rowsOfPath.value(result.path);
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
