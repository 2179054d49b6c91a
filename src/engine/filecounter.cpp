// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filecounter.h"

#include "engine/countingjob.h"

#include <QEventLoop>
#include <QStringList>

QString unreadSuffix(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("  - text unreadable. Please view the file yourself to see if it is "
                              "really a scanned image of text and not proper PDF text.");
    case Unreadable::Protected:
        return QStringLiteral("  - password protected or text is protected.");
    case Unreadable::InvalidPassword:
        return QStringLiteral("  - invalid password or no password protected.");
    case Unreadable::Damaged:
        return QStringLiteral("  - damaged or not a PDF file.");
    case Unreadable::Missing:
        return QStringLiteral("  - file not found or not readable.");
    }
    return {};
}

QString unreadCategoryName(Unreadable reason) {
    switch (reason) {
    case Unreadable::None:
        return {};
    case Unreadable::NoText:
        return QStringLiteral("no-text");
    case Unreadable::Protected:
        return QStringLiteral("protected");
    case Unreadable::InvalidPassword:
        return QStringLiteral("invalid-password");
    case Unreadable::Damaged:
        return QStringLiteral("damaged");
    case Unreadable::Missing:
        return QStringLiteral("missing");
    }
    return {};
}

QString pageRanges(const QList<qint32> &pages) {
    QStringList ranges;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype end = i;
        while (end + 1 < pages.size() && pages.at(end + 1) == pages.at(end) + 1)
            ++end;
        ranges << (end == i ? QString::number(pages.at(i))
                            : QStringLiteral("%1-%2").arg(pages.at(i)).arg(pages.at(end)));
        i = end + 1;
    }
    return ranges.join(QLatin1Char(','));
}

QString pagesWithoutTextNote(const FileResult &result) {
    if (result.unreadable != Unreadable::None || result.pagesWithoutText.isEmpty())
        return {};
    const qsizetype without = result.pagesWithoutText.size();
    return without == 1 ? QStringLiteral("1 of %1 pages has no text (scanned image?)")
                              .arg(result.counts.pages)
                        : QStringLiteral("%1 of %2 pages have no text (scanned images?)")
                              .arg(without)
                              .arg(result.counts.pages);
}

FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel) {
    CountingJob job(context, {{path, password}}, 1);
    FileResult result;
    result.path = path;
    result.cancelled = true;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&job, &CountingJob::fileCounted, &job,
                     [&result](int, const FileResult &counted) { result = counted; });
    QObject::connect(&job, &CountingJob::finished, &job, [&] {
        done = true;
        loop.quit();
    });
    if (cancel)
        QObject::connect(cancel, &CancelToken::cancelRequested, &job, [&job] { job.abort(); });
    if (cancel && cancel->isCancelled())
        job.abort();
    else
        job.start();
    if (!done)
        loop.exec();
    return result;
}
