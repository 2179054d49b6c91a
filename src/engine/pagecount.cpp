// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/pagecount.h"

#include "engine/processrunner.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"
#include "support/tooldeployment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringList>
#include <QUuid>

#include <cmath>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {
// qpdf's exit codes: 0 for a clean file, 3 for one it repaired with warnings.
constexpr int QpdfFine = 0;
constexpr int QpdfWarned = 3;

// The largest page count either tool prints; a larger figure is a broken
// report, not a page count.
constexpr qint64 MaximumPageCount = 2147483647;

// An argument that no tool can take for an option or, as qpdf does with
// "@name", for a file of more arguments.
QString fileArgument(const QString &path) {
    return QDir::isAbsolutePath(path) ? path : QStringLiteral("./") + path;
}

std::chrono::milliseconds timeLeft(const QDeadlineTimer &deadline) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline.remainingTimeAsDuration());
}

qint64 pageCountFromQpdf(const QString &qpdf, const QString &pdfPath, const QString &password,
                         const CancelToken *cancel, std::chrono::milliseconds timeLimit) {
    QStringList arguments{QStringLiteral("--show-npages")};
    QByteArray input;
    if (!password.isEmpty()) {
        // "-" makes qpdf read the password's line from standard input, which
        // keeps it off the command line.
        arguments << QStringLiteral("--password-file=-");
        input = password.toUtf8() + '\n';
    }
    arguments << fileArgument(pdfPath);
    const ProcessOutcome outcome = runAndWait(qpdf, arguments, input, cancel, timeLimit);
    if (!outcome.finishedWithCode(QpdfFine) && !outcome.finishedWithCode(QpdfWarned))
        return 0;
    return parseShownPageCount(outcome.standardOutput);
}

qint64 pageCountFromPdftk(const QString &pdftk, const QString &pdfPath, const QString &password,
                          const QString &reportPath, FailureSink &failures,
                          const CancelToken *cancel, std::chrono::milliseconds timeLimit) {
    QStringList arguments{QStringLiteral("A=") + pdfPath};
    QByteArray input;
    if (!password.isEmpty()) {
        // PROMPT makes pdftk read the password from standard input, which
        // keeps it off the command line.
        arguments << QStringLiteral("input_pw") << QStringLiteral("PROMPT");
        input = password.toUtf8() + '\n';
    }
    // Unlike dump_data, whose report puts the document's own Info texts
    // before the page count, dump_data_annots begins with it.
    arguments << QStringLiteral("dump_data_annots") << QStringLiteral("output") << reportPath;
    runAndWait(pdftk, arguments, input, cancel, timeLimit);

    qint64 result = 0;
    QFile report(reportPath);
    if (report.open(QIODevice::ReadOnly)) {
        result = parseNumberOfPages(report.readAll(), failures);
        report.close();
    }
    removeFileQuietly(reportPath);
    return result;
}
} // namespace

bool pageCountFitsFile(qint64 pages, qint64 fileSize) {
    return pages >= 0 && pages <= fileSize / MinimumBytesPerPage;
}

qint64 parseShownPageCount(const QByteArray &output) {
    const QByteArray value = output.trimmed();
    if (value.isEmpty() || value.size() > 10)
        return 0;
    for (const char c : value) {
        if (c < '0' || c > '9')
            return 0;
    }
    const qint64 pages = value.toLongLong();
    return pages <= MaximumPageCount ? pages : 0;
}

qint64 parseNumberOfPages(const QByteArray &report, FailureSink &failures) {
    // Bookmarks and annotations follow the count in the report, and their
    // texts may hold line ends: a later "NumberOfPages:" line may be the
    // document's own invention.
    const QByteArray key = "NumberOfPages:";
    QByteArray line;
    for (const QByteArray &candidate : report.split('\n')) {
        if (candidate.startsWith(key)) {
            line = candidate;
            break;
        }
    }
    if (line.isEmpty())
        return 0;
    qint64 result = 0;
    GuardedProcedure procedure(Location::pagesCount(), failures);
    procedure.step(132, [&] {
        const QByteArray value = line.mid(key.size()).trimmed();
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            throw StepFailure(QStringLiteral("Type mismatch: \"") + QString::fromUtf8(value) +
                              QLatin1Char('"'));
        const double pages = std::nearbyint(std::fabs(number));
        if (pages > static_cast<double>(MaximumPageCount))
            throw StepFailure(QStringLiteral("Overflow: \"") + QString::fromUtf8(value) +
                              QLatin1Char('"'));
        result = static_cast<qint64>(pages);
    });
    return result;
}

qint64 pageCountFromToolkit(const ToolSet &tools, const QString &pdfPath, const QString &password,
                            const QString &reportPath, FailureSink &failures,
                            const CancelToken *cancel, std::chrono::milliseconds timeLimit) {
    const qint64 fileSize = QFileInfo(pdfPath).size();
    const QDeadlineTimer deadline =
        timeLimit.count() > 0 ? QDeadlineTimer(timeLimit) : QDeadlineTimer(QDeadlineTimer::Forever);
    const auto limit = [&] { return timeLimit.count() > 0 ? timeLeft(deadline) : timeLimit; };

    if (!tools.qpdf.isEmpty()) {
        // qpdf starts in a moment and prints nothing of the document's but
        // the count.
        const qint64 pages = pageCountFromQpdf(tools.qpdf, pdfPath, password, cancel, limit());
        if (pages > 0 && pageCountFitsFile(pages, fileSize))
            return pages;
    }
    // qpdf prints the page tree's /Count, so a tree lost in a damaged file
    // leaves it at 0; the toolkit looks for the pages themselves.
    const std::chrono::milliseconds pdftkLimit = limit();
    if (tools.pdftk.isEmpty() || (timeLimit.count() > 0 && pdftkLimit.count() <= 0))
        return 0;
    const qint64 pages = pageCountFromPdftk(tools.pdftk, pdfPath, password, reportPath, failures,
                                            cancel, pdftkLimit);
    return pageCountFitsFile(pages, fileSize) ? pages : 0;
}

QString toolVisiblePath(const QString &path, const QString &scratchFolder, QString *cleanup) {
    cleanup->clear();
    if (isPlainPath(path))
        return path;
#ifdef Q_OS_WIN
    Q_UNUSED(scratchFolder);
    return path;
#else
    const QString link = scratchFolder + QStringLiteral("/link-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces) +
                         QStringLiteral(".pdf");
    if (::symlink(toNativePath(path).constData(), QFile::encodeName(link).constData()) != 0)
        return path;
    *cleanup = link;
    return link;
#endif
}
