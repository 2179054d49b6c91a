#pragma once

#include "report/measure.h"
#include "report/reportformat.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class ExitCode {
    Success = 0,        // every file was counted and read
    SomeUnreadable = 1, // some files could not be read
    UsageOrSetup = 2,   // bad arguments, or a required tool is missing
    Interrupted = 130,  // stopped by a signal
};

struct CliOptions {
    QStringList paths;
    ReportFormat format = ReportFormat::Table;
    QList<Measure> measures = allMeasures();
    int jobs = 1;
    bool passwordFromStdin = false;
    QString outputPath;
    std::optional<ReportFormat> outputFormat;
    bool outputWorkbook = false; // --output names an .xlsx workbook
};

struct ParsedArguments {
    enum class Action { Count, ShowHelp, ShowVersion, Fail };
    Action action = Action::Fail;
    CliOptions options;
    QString text; // help or version text, or the usage error
};

// Parses the arguments (without the program name). `defaultJobs` is the
// number of files counted at once when --jobs is not given.
ParsedArguments parseArguments(const QStringList &arguments, int defaultJobs);

QString usageText();
