#pragma once

#include "cli/clioptions.h"
#include "engine/countingjob.h"

#include <QFile>
#include <QObject>
#include <QPointer>

class QIODevice;

// One run of the command-line counter: expands the paths, counts the files
// on the engine's workers and writes the report.
class CountCommand : public QObject {
    Q_OBJECT
public:
    CountCommand(CliOptions options, ToolSet tools, QString password, QIODevice &out,
                 QIODevice &err, bool showProgress);

    // Counts everything and returns the exit code; runs an event loop.
    ExitCode exec();

    // Stops at once: running tools are killed, and exec() returns Interrupted.
    void interrupt();

private:
    void printError(const QString &line);
    void showProgress(int index, const QString &path);
    QList<ReportRow> collectRows();

    CliOptions m_options;
    ToolSet m_tools;
    QString m_password;
    QIODevice &m_out;
    QIODevice &m_err;
    bool m_showProgress;
    bool m_interrupted = false;
    QPointer<CountingJob> m_job;
};
