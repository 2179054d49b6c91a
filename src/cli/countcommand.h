#pragma once

#include "cli/clioptions.h"
#include "engine/countingjob.h"

#include <QObject>
#include <QPointer>

#include <functional>

class FailureSink;
class PrivateFolder;
class QIODevice;

// One run of the command-line counter: gathers the files (the paths given, a
// list of paths, a PDF on standard input), counts them on the engine's
// workers and writes the report.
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
    bool writeReport(const QList<ReportRow> &rows);

    CliOptions m_options;
    ToolSet m_tools;
    QString m_password;
    QIODevice &m_out;
    QIODevice &m_err;
    bool m_showProgress;
    std::function<bool()> m_stopRequested;
    bool m_interrupted = false;
    QPointer<CountingJob> m_job;
    QStringList m_shownNames; // of the files being counted, for the progress line
};
