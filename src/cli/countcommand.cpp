#include "cli/countcommand.h"

#include "files/folderwalk.h"
#include "report/xlsxspreadsheet.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDevice>
#include <QSaveFile>

CountCommand::CountCommand(CliOptions options, ToolSet tools, QString password, QIODevice &out,
                           QIODevice &err, bool showProgress)
    : m_options(std::move(options)), m_tools(std::move(tools)), m_password(std::move(password)),
      m_out(out), m_err(err), m_showProgress(showProgress) {}

void CountCommand::printError(const QString &line) {
    if (m_showProgress)
        m_err.write("\r\033[K");
    m_err.write((QStringLiteral("tallywick-count: ") + line + QLatin1Char('\n')).toUtf8());
}

void CountCommand::showProgress(int index, const QString &path) {
    if (!m_showProgress || !m_job)
        return;
    const QString line =
        QStringLiteral("%1 of %2  %3").arg(index + 1).arg(m_job->total()).arg(fileNamePart(path));
    m_err.write("\r\033[K" + line.left(100).toUtf8());
}

QList<ReportRow> CountCommand::collectRows() {
    QList<ReportRow> rows;
    CollectingFailureSink failures;
    for (const QString &given : std::as_const(m_options.paths)) {
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(given));
        if (!isFolderPath(absolute)) {
            rows.append({given, absolute, {}});
            continue;
        }
        const TreeListing listing = listFilesInTree(absolute, QStringLiteral("*.pdf"), failures);
        for (const QString &folder : listing.unreadableFolders)
            printError(
                QStringLiteral("cannot read folder %1; its files are not counted").arg(folder));
        if (listing.files.isEmpty())
            printError(QStringLiteral("no PDF files in %1").arg(given));
        const QString shownBase = given.endsWith(QLatin1Char('/')) ? given.chopped(1) : given;
        for (const QString &file : listing.files)
            rows.append({QDir::cleanPath(shownBase + file.mid(absolute.size())), file, {}});
    }
    for (const FailureReport &report : failures.reports())
        printError(failureLine(report));
    return rows;
}

ExitCode CountCommand::exec() {
    QList<ReportRow> rows = collectRows();

    PrivateFolder scratch;
    if (!scratch.isValid()) {
        printError(QStringLiteral("cannot create a private folder in %1. Free some space there or "
                                  "point TMPDIR at a writable folder.")
                       .arg(QDir::tempPath()));
        return ExitCode::UsageOrSetup;
    }
    CountingContext context{m_tools, scratch.path(), m_options.measures.contains(Measure::Pages)};
    QList<CountRequest> requests;
    for (const ReportRow &row : std::as_const(rows))
        requests.append({row.absolutePath, m_password});

    bool anyUnreadable = false;
    CountingJob job(context, requests, m_options.jobs);
    m_job = &job;
    QEventLoop loop;
    connect(&job, &CountingJob::fileStarted, this, &CountCommand::showProgress);
    connect(&job, &CountingJob::fileCounted, this, [&](int index, const FileResult &result) {
        rows[index].result = result;
        const QString &shown = rows.at(index).shownName;
        if (!result.problem.isEmpty())
            printError(shown + QStringLiteral(": ") + result.problem);
        for (const FailureReport &report : result.failures)
            printError(shown + QStringLiteral(": ") + failureLine(report));
        if (result.unreadable != Unreadable::None)
            anyUnreadable = true;
    });
    connect(&job, &CountingJob::finished, &loop, &QEventLoop::quit);
    job.start();
    if (!requests.isEmpty())
        loop.exec();
    m_job.clear();
    if (m_showProgress)
        m_err.write("\r\033[K");
    if (m_interrupted) {
        printError(QStringLiteral("interrupted; nothing was written"));
        return ExitCode::Interrupted;
    }

    if (m_options.outputWorkbook) {
        const TableSnapshot table = toTableSnapshot(m_options.measures, rows);
        if (const std::optional<QString> failure = saveTableAsXlsx(table, m_options.outputPath)) {
            printError(*failure + QStringLiteral(". Choose another file or folder."));
            return ExitCode::UsageOrSetup;
        }
    } else {
        const ReportFormat format = m_options.outputFormat.value_or(m_options.format);
        const QByteArray report = formatReport(format, m_options.measures, rows);
        if (m_options.outputPath.isEmpty()) {
            m_out.write(report);
            // The report goes out before the list of unread files on stderr.
            if (auto *file = qobject_cast<QFileDevice *>(&m_out))
                file->flush();
        } else {
            QSaveFile file(m_options.outputPath);
            if (!file.open(QIODevice::WriteOnly) || file.write(report) != report.size() ||
                !file.commit()) {
                printError(QStringLiteral("cannot write %1: %2. Choose another file or folder.")
                               .arg(m_options.outputPath, file.errorString()));
                return ExitCode::UsageOrSetup;
            }
        }
    }

    if (anyUnreadable) {
        QString text = QStringLiteral("The following files could not be read:\n");
        for (const ReportRow &row : std::as_const(rows)) {
            if (row.result.unreadable != Unreadable::None)
                text += row.shownName + unreadSuffix(row.result.unreadable) + QLatin1Char('\n');
        }
        m_err.write(text.toUtf8());
        return ExitCode::SomeUnreadable;
    }
    return ExitCode::Success;
}

void CountCommand::interrupt() {
    m_interrupted = true;
    if (m_job)
        m_job->abort();
}
