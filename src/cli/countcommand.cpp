// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/countcommand.h"

#include "engine/repetitiontally.h"
#include "files/directorylisting.h"
#include "files/folderwalk.h"
#include "report/shardpart.h"
#include "report/xlsxspreadsheet.h"
#include "support/filehelpers.h"
#include "support/outputfile.h"
#include "support/printablename.h"
#include "support/privatefolder.h"

#include <QDir>
#include <QEventLoop>
#include <QFileDevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Done means the end of the input was reached, Failed means `*error` holds the reason, and Stopped
// means `stop()` asked to end before the end of the input; Stopped leaves `*error` untouched.
enum class ReadOutcome { Done, Failed, Stopped };

// Hands everything readable from `descriptor` to `take`, chunk by chunk.
// Waits in poll() with a short timeout rather than in read(), so that a
// signal that arrives meanwhile stops the reading within a moment.
ReadOutcome readAll(int descriptor, const std::function<bool(const QByteArray &)> &take,
                    const std::function<bool()> &stop, QString *error) {
    // One 64 KiB buffer serves every read; `take` is given only the `got` bytes filled by that
    // read, as a separate array.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        if (stop())
            return ReadOutcome::Stopped;
        // `stop()` is checked again whenever poll() times out, is interrupted or returns, so a
        // stop is noticed within about 200 ms even on a silent pipe.
        pollfd waiting{descriptor, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 200);
        // poll() interrupted by a signal (EINTR) is not a failure: it falls through to the `ready
        // <= 0` case and loops back to `stop()`.
        if (ready < 0 && errno != EINTR) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return ReadOutcome::Failed;
        }
        if (ready <= 0)
            continue;
        // read() is reached only after poll() reported the descriptor ready, so it does not block
        // for long; a hung-up writer also wakes poll(), and read() then returns 0.
        const ssize_t got = ::read(descriptor, buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0) {
            // An interrupted read, or a non-blocking descriptor with nothing to give after all, is
            // retried through poll() instead of failing.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return ReadOutcome::Failed;
        }
        // Zero bytes means end of input; an empty input therefore ends Done without `take` ever
        // being called.
        if (got == 0)
            return ReadOutcome::Done;
        // `take` refusing a chunk, for example a short write to the copy of standard input, ends
        // the reading as a failure with a fixed reason.
        if (!take(buffer.left(got))) {
            *error = QStringLiteral("cannot store what was read");
            return ReadOutcome::Failed;
        }
    }
}
} // namespace

// `rows` and `countPaths` run in parallel, index for index. They differ only for a PDF read from
// standard input, whose row keeps "-" while its count path is the copy in the private folder.
// `walkFailures` gathers what the folder walks report, printed once gathering ends.
struct CountCommand::Inputs {
    QList<ReportRow> rows;
    QStringList countPaths; // what the engine counts for each row
    CollectingFailureSink walkFailures;
};

// A shard writes its own part header instead of the report header, so its output can later be
// merged with the other shards' parts.
QByteArray CountCommand::headerBytes() const {
    if (isShard(m_options))
        return m_shardHeader.toLine();
    return reportHeader(m_options.format, m_options.measures, m_options.quote, pagesColumn(),
                        m_options.repetitions);
}

// `index` is the row's place in the rows being counted; for a shard, `m_positions` turns it back
// into the file's position in the whole list, and that position goes into the record.
QByteArray CountCommand::recordBytes(const ReportRow &row, qsizetype index) const {
    if (isShard(m_options))
        return shardRecord(row, m_positions.at(index), m_options.quote);
    return reportRecord(m_options.format, m_options.measures, row, m_options.lines, m_options.quote,
                        pagesColumn(), m_options.repetitions);
}

// Must run on the whole gathered list, before counting. The fingerprint and file count cover every
// file of the list, so every shard of the same list writes the same values. The rows are then
// narrowed to this shard's positions; with 10 files, shards = 3 and shard = 1 these are 1, 4 and
// 7.
void CountCommand::keepShard(Inputs &inputs) {
    ListFingerprint fingerprint;
    for (const ReportRow &row : std::as_const(inputs.rows))
        fingerprint.add(row.absolutePath);
    CountingTerms terms;
    terms.measures = m_options.measures;
    terms.quote = m_options.quote;
    terms.timeoutSeconds = m_options.timeoutSeconds;
    // Only whether a password was given goes into the terms, not the password itself.
    terms.password = !m_password.isEmpty();
    terms.ocrLanguages = m_options.ocrLanguages;
    m_shardHeader.shard = m_options.shard;
    m_shardHeader.shards = m_options.shards;
    m_shardHeader.files = inputs.rows.size();
    m_shardHeader.fingerprint = fingerprint.result();
    m_shardHeader.options = terms.toJson();
    m_shardHeader.version = QLatin1String(TALLYWICK_VERSION);

    QList<ReportRow> rows;
    QStringList countPaths;
    QHash<qsizetype, QString> problems;
    // `m_positions` is appended to and never cleared here, so this runs once per command.
    for (qsizetype position = m_options.shard; position < inputs.rows.size();
         position += m_options.shards) {
        // `m_pathProblems` is keyed by position in the whole list; the problem is re-keyed to the
        // row's new index, `rows.size()` before the append.
        if (const auto problem = m_pathProblems.constFind(position);
            problem != m_pathProblems.constEnd())
            problems.insert(rows.size(), *problem);
        m_positions.append(position);
        rows.append(inputs.rows.at(position));
        countPaths.append(inputs.countPaths.at(position));
    }
    inputs.rows = std::move(rows);
    inputs.countPaths = std::move(countPaths);
    m_pathProblems = std::move(problems);
}

// Returns false only in List mode, when flushing the collected names to the output fails; that
// stops the gathering.
bool CountCommand::addRow(Inputs &inputs, const QString &shownName, const QString &path) {
    if (m_options.mode != CliMode::List) {
        // In count modes the same absolute path is both the row's path and what the engine counts.
        inputs.rows.append({shownName, path, {}});
        inputs.countPaths.append(path);
        return true;
    }
    // --list writes the names as they are found, and keeps none.
    m_listed += toNativePath(shownName);
    m_listed += m_options.nullSeparated ? '\0' : '\n';
    ++m_listedCount;
    // The names are held until they reach 1 MiB and are then written at once; `std::exchange`
    // empties the buffer before the write, so nothing is written twice.
    return m_listed.size() < 1024 * 1024 || writeOut(std::exchange(m_listed, {}));
}

// Writes what is left of the list. A failed write caused by a stop, such as SIGPIPE, ends as an
// interruption, and any other failed write as a setup error. A list that wrote no name at all ends
// with SomeUnreadable, not Success.
ExitCode CountCommand::finishList() {
    if (!writeOut(std::exchange(m_listed, {})))
        return shouldStop() ? stopped() : ExitCode::UsageOrSetup;
    if (m_listedCount == 0) {
        printError(QStringLiteral("no PDF file was found"));
        return ExitCode::SomeUnreadable;
    }
    return ExitCode::Success;
}

// `stopRequested` may be empty; `shouldStop` and `stopsQuietly` then go by `interrupt()` alone. An
// empty `password` counts as no password.
CountCommand::CountCommand(CliOptions options, ToolSet tools, QString password, QIODevice &out,
                           QIODevice &err, bool showProgress,
                           std::function<StopRequest()> stopRequested)
    : m_options(std::move(options)), m_tools(std::move(tools)), m_password(std::move(password)),
      m_out(out), m_err(err), m_showProgress(showProgress),
      m_stopRequested(std::move(stopRequested)) {}

// The progress line is cleared first, so that the message does not run on after it.
void CountCommand::printError(const QString &line) {
    clearProgress();
    m_err.write((QStringLiteral("tallywick-count: ") + line + QLatin1Char('\n')).toUtf8());
}

// Draws nothing unless a job is running and the index names a known row. The line is cut to 100
// characters, for example "3 of 40  report.pdf", and kept in `m_progressLine` so that `writeOut`
// can redraw it.
void CountCommand::showProgress(int index) {
    if (!m_showProgress || !m_job || index >= m_shownNames.size())
        return;
    const QString line = QStringLiteral("%1 of %2  %3")
                             .arg(index + 1)
                             .arg(m_job->total())
                             .arg(printableName(fileNamePart(m_shownNames.at(index))));
    m_progressLine = line.left(100).toUtf8();
    // "\r\033[K" moves the cursor to the start of the line and erases it, so each progress line
    // replaces the one before.
    m_err.write("\r\033[K" + m_progressLine);
    m_progressShown = true;
}

// Unlike `showProgress`, this does not check for a running job. It gives a line such as "Reading
// page 3 of 12 with OCR: scan.pdf", cut the same way.
void CountCommand::showOcrProgress(int index, int page, int pageCount) {
    if (!m_showProgress || index >= m_shownNames.size())
        return;
    const QString line = QStringLiteral("Reading page %1 of %2 with OCR: %3")
                             .arg(page)
                             .arg(pageCount)
                             .arg(printableName(fileNamePart(m_shownNames.at(index))));
    m_progressLine = line.left(100).toUtf8();
    m_err.write("\r\033[K" + m_progressLine);
    m_progressShown = true;
}

void CountCommand::clearProgress() {
    // Cleared whenever progress is shown, whether or not a line is known to
    // stand there: clearing an empty line costs nothing.
    if (!m_showProgress)
        return;
    m_err.write("\r\033[K");
    m_progressShown = false;
}

// A stop comes either through `interrupt()` or from the callback; asking the callback each time
// lets a signal that arrives during a walk or a read be noticed without `interrupt()` being
// called.
bool CountCommand::shouldStop() const {
    return m_interrupted != StopRequest::None ||
           (m_stopRequested && m_stopRequested() != StopRequest::None);
}

bool CountCommand::stopsQuietly() const {
    return m_interrupted == StopRequest::Quietly ||
           (m_stopRequested && m_stopRequested() == StopRequest::Quietly);
}

// Every stop, whatever its signal, returns Interrupted here. A quiet stop prints nothing;
// otherwise the message tells whether anything had already reached standard output.
ExitCode CountCommand::stopped() {
    if (!stopsQuietly())
        printError(m_wroteOut ? QStringLiteral("interrupted; the report is incomplete")
                              : QStringLiteral("interrupted; nothing was written"));
    return ExitCode::Interrupted;
}

// Returns false only when gathering must end: standard input could not be read or was stopped, a
// walk was stopped, or a list write failed. A missing or unreadable path still becomes a row and
// returns true.
bool CountCommand::addPath(Inputs &inputs, const QString &given, bool mayBeStandardInput,
                           PrivateFolder &scratch, FailureSink &failures) {
    // Entries read from a list pass false, so for them "-" is an ordinary file name.
    if (mayBeStandardInput && given == standardStreamName()) {
        // The PDF goes to the private folder, so that the tools can open it by name.
        const QString copy = scratch.uniqueFilePath(QStringLiteral(".pdf"));
        QFile file(copy);
        QString error;
        ReadOutcome outcome = ReadOutcome::Failed;
        if (file.open(QIODevice::WriteOnly)) {
            outcome = readAll(
                STDIN_FILENO,
                [&](const QByteArray &chunk) { return file.write(chunk) == chunk.size(); },
                [this] { return shouldStop(); }, &error);
            // The flush is checked only after a complete read; a flush that fails turns the
            // outcome into a failure with the file's reason.
            if (outcome == ReadOutcome::Done && !file.flush()) {
                outcome = ReadOutcome::Failed;
                error = file.errorString();
            }
        } else {
            error = file.errorString();
        }
        file.close();
        // A stopped read prints nothing here: `exec` reports the stop through `stopped()`.
        if (outcome == ReadOutcome::Failed)
            printError(QStringLiteral("cannot read the PDF on standard input: %1").arg(error));
        if (outcome != ReadOutcome::Done)
            return false;
        // The row shows "-" as given, while the engine counts the copy in the private folder.
        inputs.rows.append({given, given, {}});
        inputs.countPaths.append(copy);
        return true;
    }

    // Relative paths are resolved against the current folder and cleaned; for example,
    // "a/../b.pdf" in /home/x becomes "/home/x/b.pdf".
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(given));
    // Anything that is not a folder, missing paths included, becomes a row. Outside List mode, the
    // reason for a path problem is kept under the index the row is about to get.
    if (!isFolderPath(absolute)) {
        // Its row says that it could not be read; this says why.
        if (m_options.mode != CliMode::List)
            if (const QString problem = pathProblem(absolute); !problem.isEmpty())
                m_pathProblems.insert(inputs.rows.size(), problem);
        return addRow(inputs, given, absolute);
    }
    WalkOptions walk;
    walk.followLinks = m_options.followLinks;
    walk.maxDepth = m_options.maxDepth;
    walk.excludedNames = m_options.excludedNames;
    walk.shouldStop = [this] { return shouldStop(); };
    // Only names matching "*.pdf" are listed; `walk.shouldStop` lets a stop end a long walk
    // part-way, which is then checked just below.
    const TreeListing listing =
        listFilesInTree(absolute, QStringLiteral("*.pdf"), failures, {}, walk);
    if (shouldStop())
        return false;
    // One trailing slash is dropped, so "docs/" shows its files as "docs/a.pdf" and not
    // "docs//a.pdf".
    const QString shownBase = given.endsWith(QLatin1Char('/')) ? given.chopped(1) : given;
    const QString cleanBase = QDir::cleanPath(shownBase);
    // Maps each absolute path found by the walk back onto the folder as the user gave it. For
    // example, given "./docs/" and found "/home/x/docs/a.pdf", `rest` is "/a.pdf", `cleanBase` is
    // "docs" and the name shown is "docs/a.pdf"; given ".", the name is just "a.pdf".
    const auto shown = [&](const QString &path) {
        // What the walk adds to the folder is clean already ("/name/name",
        // never "." or ".."): only the folder as given needs cleaning, once.
        const QStringView rest = QStringView(path).mid(absolute.size());
        if (!rest.startsWith(QLatin1Char('/')) || cleanBase.endsWith(QLatin1Char('/')))
            return QDir::cleanPath(shownBase + rest.toString());
        if (cleanBase == QLatin1String("."))
            return rest.mid(1).toString();
        QString name;
        name.reserve(cleanBase.size() + rest.size());
        return name.append(cleanBase).append(rest);
    };
    for (const UnreadablePath &entry : listing.unreadable) {
        // A path ending in "/" stands for a folder the walk could not enter, so the message says
        // its whole content is missing.
        if (entry.path.endsWith(QLatin1Char('/')))
            printError(QStringLiteral("cannot read folder %1: %2; its files are not counted")
                           .arg(printableName(shown(entry.path)), entry.reason));
        else
            printError(QStringLiteral("cannot read %1: %2; it is not counted")
                           .arg(printableName(shown(entry.path)), entry.reason));
    }
    // A folder with no PDF file is reported but is not an error; the run goes on with the other
    // paths.
    if (listing.files.isEmpty())
        printError(QStringLiteral("no PDF files in %1").arg(printableName(given)));
    for (const QString &file : listing.files) {
        if (!addRow(inputs, shown(file), file))
            return false;
    }
    return true;
}

// Reads the whole list into memory first, then adds each entry through `addPath`. Returns false
// when the list cannot be opened or read, on a stop, or when adding an entry asks gathering to
// end.
bool CountCommand::addListedPaths(Inputs &inputs, PrivateFolder &scratch, FailureSink &failures) {
    const QString &list = m_options.filesFrom;
    const bool fromStdin = list == standardStreamName();
    int descriptor = STDIN_FILENO;
    if (!fromStdin) {
        // O_CLOEXEC keeps the list's descriptor out of any program this process later executes.
        descriptor = ::open(toNativePath(list).constData(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // open() with O_RDONLY succeeds on a folder, so a folder is caught with fstat() and
        // reported as EISDIR, like any other open failure.
        if (descriptor >= 0 && ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode)) {
            ::close(descriptor);
            descriptor = -1;
            errno = EISDIR;
        }
        if (descriptor < 0) {
            printError(QStringLiteral("cannot read the list %1: %2")
                           .arg(printableName(list), QString::fromLocal8Bit(std::strerror(errno))));
            return false;
        }
    }
    QByteArray bytes;
    QString error;
    const ReadOutcome outcome = readAll(
        descriptor,
        [&](const QByteArray &chunk) {
            bytes += chunk;
            return true;
        },
        [this] { return shouldStop(); }, &error);
    // Standard input is read but never closed here; only a list file opened above is closed.
    if (!fromStdin)
        ::close(descriptor);
    if (outcome == ReadOutcome::Failed)
        printError(
            QStringLiteral("cannot read the list %1: %2")
                .arg(fromStdin ? QStringLiteral("on standard input") : printableName(list), error));
    if (outcome != ReadOutcome::Done)
        return false;

    // Empty entries are skipped by the loop; for example, "a.pdf\n\nb.pdf\n" yields just a.pdf and
    // b.pdf, ignoring the blank line and the final line end.
    const QList<QByteArray> entries = bytes.split(m_options.nullSeparated ? '\0' : '\n');
    for (const QByteArray &entry : entries) {
        // A listed "-" is a file of that name, never standard input again.
        if (!entry.isEmpty() && !addPath(inputs, fromNativePath(entry), false, scratch, failures))
            return false;
    }
    return true;
}

// True when records can go to standard output as each file is counted: no output file was named
// and the format can be streamed.
bool CountCommand::streamsReport() const {
    return m_options.outputPath.isEmpty() && reportStreams(m_options.format);
}

// After the first failed write, every later call returns false without writing, and an empty write
// succeeds without touching the output. A failure also aborts the running job.
bool CountCommand::writeOut(const QByteArray &bytes) {
    if (m_outFailed)
        return false;
    if (bytes.isEmpty())
        return true;
    // Standard output may be the terminal that shows the progress line: the
    // record would be written onto it. The line comes back after the record.
    const bool progressWasShown = m_progressShown;
    if (progressWasShown)
        clearProgress();
    // A reader at the other end of a pipe gets each record at once.
    auto *file = qobject_cast<QFileDevice *>(&m_out);
    // A short write, or a failed flush on a file device, counts as failure.
    if (m_out.write(bytes) == bytes.size() && (!file || file->flush())) {
        m_wroteOut = true;
        // The progress line is redrawn after the record only while a job is running; after the job
        // it stays cleared.
        if (progressWasShown && m_job) {
            m_err.write("\r\033[K" + m_progressLine);
            m_progressShown = true;
        }
        return true;
    }
    m_outFailed = true;
    // A reader that went away raised SIGPIPE, which stops the run quietly.
    if (!shouldStop())
        printError(QStringLiteral("cannot write the results to standard output: %1")
                       .arg(m_out.errorString()));
    // Nothing more can be delivered, so the files still to come are not counted.
    if (m_job)
        m_job->abort();
    return false;
}

// A pages column is added whenever OCR languages are given.
bool CountCommand::pagesColumn() const {
    return !m_options.ocrLanguages.isEmpty();
}

bool CountCommand::writeReport(const QList<ReportRow> &rows) {
    const auto stop = [this] { return shouldStop(); };
    // Outside streaming, rows that have pages without text also add the pages column. Streaming
    // keeps `pagesColumn()` alone, because its header was written before any file was counted.
    const bool pages = pagesColumn() || anyPagesWithoutText(rows);
    // A write that failed because a signal stopped the run (SIGPIPE, or a
    // FIFO that nobody read) needs no words of its own.
    if (m_options.outputWorkbook) {
        const TableSnapshot table = toTableSnapshot(m_options.measures, rows, m_options.lines,
                                                    m_options.quote, pages, m_options.repetitions);
        if (const std::optional<QString> failure =
                saveTableAsXlsx(table, m_options.outputPath, stop)) {
            if (!shouldStop())
                printError(*failure + QStringLiteral(". Choose another file or folder."));
            return false;
        }
        return true;
    }
    // When streaming, the header and every record have already gone out, so only the ending is
    // written.
    if (streamsReport())
        return writeOut(reportEnding(m_options.format, m_options.measures, rows, m_options.lines,
                                     m_options.quote, pagesColumn(), m_options.repetitions));
    QByteArray report;
    // A shard written to a file or in a non-streamed format is built whole in memory: its part
    // header, then each record with its position in the whole list.
    if (isShard(m_options)) {
        report = headerBytes();
        for (qsizetype index = 0; index < rows.size(); ++index)
            report += recordBytes(rows.at(index), index);
    } else {
        report = formatReport(m_options.format, m_options.measures, rows, m_options.lines,
                              m_options.quote, pages, m_options.repetitions);
    }
    if (m_options.outputPath.isEmpty()) {
        // The report goes out before the list of unread files on stderr.
        return writeOut(report);
    }
    OutputFile file(m_options.outputPath);
    // The output file is written only through `commit()`; any failure in opening, writing or
    // committing gives the same message with the file's reason.
    if (!file.open(stop) || !file.write(report) || !file.commit()) {
        if (!shouldStop())
            printError(QStringLiteral("cannot write %1: %2. Choose another file or folder.")
                           .arg(printableName(m_options.outputPath), file.errorString()));
        return false;
    }
    return true;
}

// The steps run in order: make a private folder, gather the paths, print the walk failures, handle
// a stop or usage error, finish a list, narrow to a shard, count, write the report, then list the
// unread files. Exit codes follow the first step that ends the run.
ExitCode CountCommand::exec() {
    PrivateFolder scratch;
    if (!scratch.isValid()) {
        printError(QStringLiteral("cannot create a private folder in %1. Free some space there or "
                                  "point TMPDIR at a writable folder.")
                       .arg(QDir::tempPath()));
        return ExitCode::UsageOrSetup;
    }

    Inputs inputs;
    bool gathered = true;
    // Gathering stops at the first path that asks for it, and the list file is then not read.
    for (const QString &given : std::as_const(m_options.paths)) {
        gathered = addPath(inputs, given, true, scratch, inputs.walkFailures);
        if (!gathered)
            break;
    }
    if (gathered && !m_options.filesFrom.isEmpty())
        gathered = addListedPaths(inputs, scratch, inputs.walkFailures);
    // Walk failures are printed even when gathering ended early, before the run decides how to
    // exit.
    for (const FailureReport &report : inputs.walkFailures.reports())
        printError(failureLine(report));
    // A stop is checked before a gathering failure, because a stop also makes `addPath` return
    // false.
    if (shouldStop())
        return stopped();
    if (!gathered)
        return ExitCode::UsageOrSetup;
    if (m_options.mode == CliMode::List)
        return finishList();
    if (isShard(m_options))
        keepShard(inputs);

    QList<ReportRow> &rows = inputs.rows;
    CountingContext context{m_tools, scratch.path(),
                            std::chrono::seconds(m_options.timeoutSeconds)};
    context.ocrLanguages = m_options.ocrLanguages;
    context.repetitions = m_options.repetitions;
    RepetitionTally repetitions;
    QList<CountRequest> requests;
    for (const QString &path : std::as_const(inputs.countPaths))
        requests.append({path, m_password});
    m_shownNames.clear();
    for (const ReportRow &row : std::as_const(rows))
        m_shownNames.append(row.shownName);

    bool anyUnreadable = false;
    QString cacheFolder;
    // `cacheFolder` stays empty when the cache is off; a given folder is made absolute against the
    // current folder.
    if (m_options.useCache)
        cacheFolder =
            m_options.cacheFolder.isEmpty()
                ? CountCache::defaultFolder()
                : QDir::cleanPath(QDir::current().absoluteFilePath(m_options.cacheFolder));
    CachedCountingJob job(context, requests, m_options.jobs, cacheFolder);
    // `m_job` lets `showProgress`, `writeOut` and `interrupt` reach the job only while it runs; it
    // is cleared below, before the job goes out of scope.
    m_job = &job;
    QEventLoop loop;
    connect(&job, &CachedCountingJob::fileStarted, this,
            [this](int index) { showProgress(index); });
    connect(
        &job, &CachedCountingJob::ocrPageStarted, this,
        [this](int index, int page, int pageCount) { showOcrProgress(index, page, pageCount); });
    connect(&job, &CachedCountingJob::cacheWarning, this,
            [this](const QString &line) { printError(line); });
    // The header goes out before any record, so a failure here sets `m_outFailed` and the loop is
    // then never entered.
    if (streamsReport())
        writeOut(headerBytes());
    // The records that the job delivers at one go are written together, as
    // soon as it is done delivering them: a write of its own for each costs
    // more than making the record.
    QByteArray heldRecords;
    // The queued write targets this object, so a write still pending when counting ends is dropped
    // with it; `writeHeldRecords()` after the loop writes whatever is left.
    QObject recordWriter; // a write still queued goes with it
    const auto writeHeldRecords = [&] {
        if (!heldRecords.isEmpty())
            writeOut(std::exchange(heldRecords, {}));
    };
    // `index` is the row's index in `rows`, the same as in `requests`, `m_shownNames` and, for
    // shards, `m_positions`.
    connect(&job, &CachedCountingJob::fileCounted, this, [&](int index, const FileResult &result) {
        rows[index].result = result;
        // Results come in list order, as repetitions are told.
        rows[index].result.repetitions = repetitions.add(result.segments);
        // The segments are needed only for the repetition tally, so they are dropped once it has
        // taken them.
        rows[index].result.segments = {};
        // A problem found with the path while gathering takes the place of the problem the count
        // reported.
        const QString problem = m_pathProblems.value(index, result.problem);
        const QString note = pagesWithoutTextNote(result);
        if (!problem.isEmpty() || !result.failures.isEmpty() || !note.isEmpty() ||
            !result.ocrProblem.isEmpty()) {
            const QString shown = printableName(rows.at(index).shownName);
            if (!problem.isEmpty())
                printError(shown + QStringLiteral(": ") + problem);
            for (const FailureReport &report : result.failures)
                printError(shown + QStringLiteral(": ") + failureLine(report));
            if (!note.isEmpty())
                printError(shown + QStringLiteral(": ") + note);
            if (!result.ocrProblem.isEmpty())
                printError(shown + QStringLiteral(": OCR could not read ") + result.ocrProblem);
        }
        if (result.unreadable != Unreadable::None)
            anyUnreadable = true;
        // The first record of a batch queues one write for after the current delivery, and later
        // records of the same batch join it; three results delivered together thus make a single
        // write.
        if (streamsReport() && !m_outFailed) {
            if (heldRecords.isEmpty())
                QMetaObject::invokeMethod(&recordWriter, writeHeldRecords, Qt::QueuedConnection);
            heldRecords += recordBytes(rows.at(index), index);
        }
    });
    connect(&job, &CachedCountingJob::finished, &loop, &QEventLoop::quit);
    job.start();
    // The loop is skipped when there is nothing to count, when a stop came before this point, or
    // when the header could not be written.
    if (!requests.isEmpty() && m_interrupted == StopRequest::None && !m_outFailed)
        loop.exec();
    writeHeldRecords();
    m_job.clear();
    clearProgress();
    // An output failure is checked before a stop, so that a stop that caused it, such as SIGPIPE,
    // still ends as an interruption.
    if (m_outFailed)
        return shouldStop() ? stopped() : ExitCode::UsageOrSetup;
    if (shouldStop())
        return stopped();

    if (!writeReport(rows))
        return shouldStop() ? stopped() : ExitCode::UsageOrSetup;

    // The report is written before the list of unread files, and such a run returns SomeUnreadable
    // even though its report was written.
    if (anyUnreadable) {
        QString text = QStringLiteral("The following files could not be read:\n");
        for (const ReportRow &row : std::as_const(rows)) {
            if (row.result.unreadable != Unreadable::None)
                text += printableName(row.shownName) + unreadSuffix(row.result.unreadable) +
                        QLatin1Char('\n');
        }
        m_err.write(text.toUtf8());
        return ExitCode::SomeUnreadable;
    }
    // A shard of a list shorter than the number of shards may hold no file.
    if (rows.isEmpty() && !(isShard(m_options) && m_shardHeader.files > 0)) {
        printError(QStringLiteral("no PDF file was found, so nothing was counted"));
        return ExitCode::SomeUnreadable;
    }
    return ExitCode::Success;
}

// Only the first stop request counts; later ones, and None, are ignored. A running job is aborted
// at once.
void CountCommand::interrupt(StopRequest how) {
    if (how == StopRequest::None || m_interrupted != StopRequest::None)
        return;
    m_interrupted = how;
    if (m_job)
        m_job->abort();
}
