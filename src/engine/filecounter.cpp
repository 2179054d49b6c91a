// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/filecounter.h"

#include "engine/countingjob.h"

#include <QEventLoop>
#include <QStringList>

// Each enumerator has its own case, so the return after the switch is reached only by a value
// outside the enumeration, which gets the same empty text as None.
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

// Each pass grows a run while the next number is one more than the last, then emits it. For [3, 4,
// 5, 7] this gives "3-5,7". A single page stays a bare number, and an empty list joins to an empty
// string.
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

// Empty parts between commas are skipped, so an empty string gives an empty list, not nothing. For
// example, "1-3,5" gives [1, 2, 3, 5].
std::optional<QList<qint32>> pagesFromRanges(QStringView ranges) {
    QList<qint32> pages;
    for (const QStringView range : ranges.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype dash = range.indexOf(QLatin1Char('-'));
        bool ok = true;
        const qint32 first = (dash < 0 ? range : range.left(dash)).toInt(&ok);
        const qint32 last = ok ? (dash < 0 ? range : range.mid(dash + 1)).toInt(&ok) : 0;
        const qint32 previous = pages.isEmpty() ? 0 : pages.constLast();
        // Since `previous` starts at 0, the first page must be at least 1, and each range must
        // begin above the page before it. "2,2" and "5-3" both fail. A leading dash, as in "-3",
        // leaves an empty number that does not parse.
        if (!ok || first <= previous || last < first || last - first > 1'000'000)
            return std::nullopt;
        for (qint32 page = first; page <= last; ++page)
            pages << page;
    }
    return pages;
}

// The count chooses the wording: one page gives "1 of 12 pages has no text", and more give the
// plural sentence.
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

// The result starts out marked cancelled. A job aborted before the file's fileCounted keeps that
// mark, while a counted file replaces the whole result.
FileResult countFile(const CountingContext &context, const QString &path, const QString &password,
                     const CancelToken *cancel) {
    CountingJob job(context, {{path, password}}, 1);
    FileResult result;
    result.path = path;
    result.cancelled = true;
    bool done = false;
    QEventLoop loop;
    // Every connection uses `job` as its context, so Qt drops them when the job is destroyed at
    // return. The cancel token's lambda can then no longer reach it.
    QObject::connect(&job, &CountingJob::fileCounted, &job,
                     [&result](int, const FileResult &counted) { result = counted; });
    QObject::connect(&job, &CountingJob::finished, &job, [&] {
        done = true;
        loop.quit();
    });
    if (cancel)
        QObject::connect(cancel, &CancelToken::cancelRequested, &job, [&job] { job.abort(); });
    // A token cancelled beforehand will not emit cancelRequested again, so the job is aborted at
    // once rather than started.
    if (cancel && cancel->isCancelled())
        job.abort();
    else
        job.start();
    // The `done` check covers finished() emitted during start() or abort(). Without it, exec()
    // would wait for a quit that has already passed.
    if (!done)
        loop.exec();
    return result;
}
