// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/measure.h"
#include "report/pricequote.h"
#include "report/reportformat.h"

#include <QList>
#include <QString>
#include <QStringList>

enum class ExitCode {
    Success = 0,        // every file was counted and read
    SomeUnreadable = 1, // some files could not be read, or no PDF file was found
    UsageOrSetup = 2,   // bad arguments, a required tool is missing, or the report
                        // could not be written
    HungUp = 129,       // stopped by SIGHUP (128 + 1)
    Interrupted = 130,  // stopped by SIGINT (128 + 2)
    Quit = 131,         // stopped by SIGQUIT (128 + 3)
    BrokenPipe = 141,   // stopped by SIGPIPE (128 + 13): the reader went away
    Terminated = 143,   // stopped by SIGTERM (128 + 15)
};

// The path that stands for a PDF read from standard input, and for a list or
// an output on the standard streams.
inline QString standardStreamName() {
    return QStringLiteral("-");
}

// What a run of tallywick-count does.
enum class CliMode {
    Count, // count the files and write their report
    List,  // print the PDF files a count would count, and count nothing
    Merge, // write the report of a whole list from the parts its shards wrote
};

struct CliOptions {
    CliMode mode = CliMode::Count;
    QStringList paths;          // as given; standardStreamName() is a PDF on standard input
    QString filesFrom;          // a file listing more paths, "-" for standard input; empty for none
    bool nullSeparated = false; // the list is separated by NUL, not by line ends
    ReportFormat format = ReportFormat::Table; // of the report, printed or written
    QList<Measure> measures = allMeasures();
    int jobs = 1;
    int timeoutSeconds = 0; // the longest one file may take to read; 0: scaled by its pages
    bool passwordFromStdin = false;
    QString outputPath;          // empty: standard output
    bool outputWorkbook = false; // outputPath names an .xlsx workbook
    ReportLines lines = ReportLines::Files;
    bool followLinks = false;  // walk symbolic links to folders
    int maxDepth = -1;         // the deepest folder level walked below a given folder; -1: all
    QStringList excludedNames; // wildcards for the names of files and folders left out
    bool useCache = true;      // read and write the count cache
    bool repetitions = false;  // add the repetitions of each file
    QString ocrLanguages;      // read pages without text with OCR in these; empty: no OCR
    QuoteTerms quote;          // the billing unit and rate; none by default
    QString cacheFolder;       // of the count cache; empty: the user's own
    int shard = 0;             // with shards: count the files at positions shard + i * shards
    int shards = 0;            // 0: the whole list, not a shard
};

inline bool isShard(const CliOptions &options) {
    return options.shards > 0;
}

struct ParsedArguments {
    enum class Action { Count, ShowHelp, ShowVersion, Fail };
    Action action = Action::Fail;
    CliOptions options;
    QString text; // help or version text, or the usage error
    QString note; // a line for standard error on an option that was changed; empty for none
};

// The most files counted at once on a computer of `cores` processor cores:
// four for each. Every file under way has a worker process of its own, which
// may take up to 2 GiB and keeps a core busy while it reads; more workers than
// cores help only while some wait for a slow disk, a network share or the
// page-count tools, and four a core cover such waits. Beyond that they only
// add processes, memory and open files.
int maximumJobs(int cores);

// Parses the arguments (without the program name). `cores` is the number of
// processor cores: the files counted at once when --jobs is not given, and
// what bounds --jobs (see maximumJobs), of which `note` then tells. Every
// option can also come as --name=value; "--" ends the options. A usage error
// names what is wrong in `text`.
ParsedArguments parseArguments(const QStringList &arguments, int cores);

// The --help text, made from the same option list that the parser reads, so
// that the manual page made from it cannot differ from what is parsed.
QString usageText();

// The --version text: the program's name and version, then its licence.
QString versionText();
