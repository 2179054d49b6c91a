// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cli/clioptions.h"
#include "engine/cachedcountingjob.h"
#include "report/shardpart.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>

class FailureSink;
class PrivateFolder;
class QIODevice;

// How a stop was asked for: a reader that went away (SIGPIPE) stops the
// command without a word, as the usual tools end.
enum class StopRequest { None, Stop, Quietly };

// One run of the command-line counter: gathers the files (the paths given, a
// list of paths, a PDF on standard input), counts them on the engine's
// workers, through the count cache unless told not to, and writes the report.
// With --list it prints the files gathered instead; with --shard it counts
// the shard's files of them and writes its part for --merge.
// A report for standard output in a format that allows it goes out record by
// record, each as soon as it and every one before it are counted; a report
// for a file is written whole, once complete.
class CountCommand : public QObject {
    Q_OBJECT
public:
    // `stopRequested`, when given, is asked while the folders are walked,
    // standard input is read and the report is written, where no event loop
    // runs; a request stops the command as interrupt() does. Every write of
    // the report to `out` is checked: a failure is said on `err` and exec()
    // returns UsageOrSetup.
    CountCommand(CliOptions options, ToolSet tools, QString password, QIODevice &out,
                 QIODevice &err, bool showProgress,
                 std::function<StopRequest()> stopRequested = {});

    // Counts everything and returns the exit code; runs an event loop. The
    // private folder, with a PDF read from standard input, is gone when it
    // returns.
    ExitCode exec();

    // Stops at once: running tools are killed, and exec() returns Interrupted
    // (after saying so, unless asked to stop quietly).
    void interrupt(StopRequest how = StopRequest::Stop);

private:
    struct Inputs;

    void printError(const QString &line);
    // The progress line on standard error, when progress is shown: "3 of 40
    // name" in place of the one before, and gone again before anything else
    // is written to the terminal.
    void showProgress(int index);
    // "Reading page 3 of 40 with OCR: name" in its place, as OCR goes.
    void showOcrProgress(int index, int page, int pageCount);
    void clearProgress();
    // A report streamed before any file is read has the column of pages
    // without text when OCR is asked for; one written whole also when some
    // file has such a page.
    bool pagesColumn() const;
    bool shouldStop() const;
    bool stopsQuietly() const;
    // Says that the run was stopped, unless it stops quietly.
    ExitCode stopped();
    // False when the run cannot go on (a list or standard input could not be
    // read); the reason has been printed.
    bool addPath(Inputs &inputs, const QString &given, bool mayBeStandardInput,
                 PrivateFolder &scratch, FailureSink &failures);
    bool addListedPaths(Inputs &inputs, PrivateFolder &scratch, FailureSink &failures);
    bool streamsReport() const;
    // Writes to standard output; false, once said, when it cannot be written.
    bool writeOut(const QByteArray &bytes);
    bool writeReport(const QList<ReportRow> &rows);
    // The report's beginning, and the record of the row at `index` of the
    // files counted: a shard's part, or the report asked for.
    QByteArray headerBytes() const;
    QByteArray recordBytes(const ReportRow &row, qsizetype index) const;
    // Keeps the shard's files of the whole list, and makes the part's header.
    void keepShard(Inputs &inputs);
    // A file found: a row to count, or with --list a name written out.
    // False, once said, when the name cannot be written.
    bool addRow(Inputs &inputs, const QString &shownName, const QString &path);
    // --list: the rest of the names, and the exit code.
    ExitCode finishList();

    CliOptions m_options;
    ToolSet m_tools;
    QString m_password;
    QIODevice &m_out;
    QIODevice &m_err;
    bool m_showProgress;
    std::function<StopRequest()> m_stopRequested;
    StopRequest m_interrupted = StopRequest::None;
    QHash<qsizetype, QString> m_pathProblems; // by row: why a path given by name cannot be read
    QPointer<CachedCountingJob> m_job;
    ShardHeader m_shardHeader;    // of a shard's part
    QList<qsizetype> m_positions; // a shard's: each file's position in the whole list
    QByteArray m_listed;          // --list: names found and not yet written
    qsizetype m_listedCount = 0;  // --list: names found
    bool m_wroteOut = false;      // some of the report has gone to standard output
    bool m_outFailed = false;     // standard output failed; nothing more goes there
    QStringList m_shownNames;     // of the files being counted, for the progress line
    QByteArray m_progressLine;    // the last progress line shown
    bool m_progressShown = false; // it stands on the terminal now
};
