#pragma once

#include "cli/clioptions.h"
#include "engine/cachedcountingjob.h"

#include <QObject>
#include <QPointer>

#include <functional>

class FailureSink;
class PrivateFolder;
class QIODevice;

// One run of the command-line counter: gathers the files (the paths given, a
// list of paths, a PDF on standard input), counts them on the engine's
// workers, through the count cache unless told not to, and writes the report.
// A report for standard output in a format that allows it goes out record by
// record, each as soon as it and every one before it are counted; a report
// for a file is written whole, once complete.
class CountCommand : public QObject {
    Q_OBJECT
public:
    // `stopRequested`, when given, is asked while the folders are walked and
    // standard input is read, where no event loop runs; true stops the command
    // as interrupt() does.
    CountCommand(CliOptions options, ToolSet tools, QString password, QIODevice &out,
                 QIODevice &err, bool showProgress, std::function<bool()> stopRequested = {});

    // Counts everything and returns the exit code; runs an event loop. The
    // private folder, with a PDF read from standard input, is gone when it
    // returns.
    ExitCode exec();

    // Stops at once: running tools are killed, and exec() returns Interrupted.
    void interrupt();

private:
    struct Inputs;

    void printError(const QString &line);
    void showProgress(int index);
    bool shouldStop() const;
    // False when the run cannot go on (a list or standard input could not be
    // read); the reason has been printed.
    bool addPath(Inputs &inputs, const QString &given, bool mayBeStandardInput,
                 PrivateFolder &scratch, FailureSink &failures);
    bool addListedPaths(Inputs &inputs, PrivateFolder &scratch, FailureSink &failures);
    bool streamsReport() const;
    void writeOut(const QByteArray &bytes);
    bool writeReport(const QList<ReportRow> &rows);

    CliOptions m_options;
    ToolSet m_tools;
    QString m_password;
    QIODevice &m_out;
    QIODevice &m_err;
    bool m_showProgress;
    std::function<bool()> m_stopRequested;
    bool m_interrupted = false;
    QPointer<CachedCountingJob> m_job;
    bool m_wroteOut = false;  // some of the report has gone to standard output
    QStringList m_shownNames; // of the files being counted, for the progress line
};
