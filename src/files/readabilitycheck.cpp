// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/readabilitycheck.h"

#include "engine/processrunner.h"
#include "engine/textextraction.h"
#include "files/readabilitycache.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QThreadPool>
#include <QUuid>

#include <optional>

namespace {
QStringList unreadableOf(const QStringList &paths, const QList<std::optional<bool>> &readable) {
    QStringList unreadable;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (!readable.at(i).value_or(false))
            unreadable.append(paths.at(i));
    }
    return unreadable;
}
} // namespace

ReadabilityVerdict examineReadability(const ReadabilityContext &context, const QString &path,
                                      const CancelToken *cancel) {
    QString link;
    const QString toolPath = toolVisiblePath(path, context.scratchFolder, &link);
    // A name of its own for every extraction: two rows with the same file
    // name never share an output, and no other user can see it.
    const QString output = context.scratchFolder + QStringLiteral("/check-") +
                           QUuid::createUuid().toString(QUuid::WithoutBraces) +
                           QStringLiteral(".txt");
    const ProcessOutcome outcome = extractPdfText(context.extractor, toolPath, {}, output, cancel);

    ReadabilityVerdict verdict;
    verdict.readable = fileSize(output) >= ReadableTextMinimum;
    verdict.aboutTheFile = outcome.status == ProcessOutcome::Status::Finished;
    removeFileQuietly(output);
    if (!link.isEmpty())
        removeFileQuietly(link);
    return verdict;
}

ReadabilityFindings findUnreadableFiles(const QStringList &paths, ReadabilityCache &cache,
                                        const ReadabilityContext &context,
                                        const ReadabilityProgress &progress, CancelToken *stop) {
    const int total = static_cast<int>(paths.size());
    QList<std::optional<bool>> readable(total);
    QHash<QString, FileStamp> stampBefore;
    QStringList toExtract;
    int done = 0;

    for (int i = 0; i < total; ++i) {
        const QString &path = paths.at(i);
        if (stampBefore.contains(path))
            continue;
        const FileStamp stamp = FileStamp::of(path);
        if (const std::optional<bool> kept = cache.verdict(path, stamp)) {
            readable[i] = kept;
            ++done;
            continue;
        }
        stampBefore.insert(path, stamp);
        toExtract.append(path);
    }
    if (progress && done > 0)
        progress(done, total, QString());
    if (toExtract.isEmpty())
        return {unreadableOf(paths, readable), false};
    if (stop && stop->isCancelled())
        return {unreadableOf(paths, readable), true};

    QEventLoop loop;
    qsizetype remaining = toExtract.size();
    const auto settle = [&](const QString &path, const ReadabilityVerdict &verdict) {
        // A file that changed while it was read may hold anything; its
        // verdict is used but not kept.
        const FileStamp stamp = stampBefore.value(path);
        if (verdict.aboutTheFile && FileStamp::of(path) == stamp)
            cache.remember(path, stamp, verdict.readable);
        for (int i = 0; i < total; ++i) {
            if (!readable.at(i) && paths.at(i) == path) {
                readable[i] = verdict.readable;
                ++done;
            }
        }
        if (progress)
            progress(done, total, path);
        if (--remaining == 0)
            loop.quit();
    };

    QObject receiver; // delivers each verdict on this thread
    CancelToken cancel;
    if (stop) {
        QObject::connect(stop, &CancelToken::cancelRequested, &receiver, [&] {
            cancel.cancel();
            loop.quit();
        });
    }
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, context.jobs));
    for (const QString &path : std::as_const(toExtract)) {
        pool.start([&context, &receiver, &settle, &cancel, path] {
            const ReadabilityVerdict verdict = examineReadability(context, path, &cancel);
            QMetaObject::invokeMethod(
                &receiver, [&settle, path, verdict] { settle(path, verdict); },
                Qt::QueuedConnection);
        });
    }
    loop.exec();
    // The loop ends early only when the application is quitting or the
    // caller stops the check: what has not started is dropped and what runs
    // is stopped.
    // Verdicts of killed extractions may have arrived meanwhile: a stopped
    // check is interrupted however many came.
    const bool interrupted = remaining > 0 || (stop && stop->isCancelled());
    if (interrupted) {
        pool.clear();
        cancel.cancel();
    }
    pool.waitForDone();
    QCoreApplication::sendPostedEvents(&receiver, QEvent::MetaCall);
    return {unreadableOf(paths, readable), interrupted};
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
