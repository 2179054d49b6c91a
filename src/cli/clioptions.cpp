#include "cli/clioptions.h"

namespace {
ParsedArguments failure(const QString &text) {
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Fail;
    parsed.text = text;
    return parsed;
}
} // namespace

QString usageText() {
    return QStringLiteral(
        "Usage: tallywick-count [options] PATH...\n"
        "Counts pages, words, characters, characters with spaces, paragraphs and lines\n"
        "of PDF files. A folder is searched, with all folders below it, for *.pdf files.\n"
        "\n"
        "Options:\n"
        "  --format table|tsv|csv|json  how results are printed (default: table)\n"
        "  --measures LIST              comma-separated measures to show, from: pages,\n"
        "                               words, characters, charactersWithSpaces,\n"
        "                               paragraphs, lines (default: all six)\n"
        "  --jobs N                     files counted at once (default: number of cores)\n"
        "  --password-stdin             read one password from standard input and use it\n"
        "                               for every file\n"
        "  --output FILE                write the results to FILE in the format its\n"
        "                               extension names: .csv, .tsv, .json, .txt or\n"
        "                               .xlsx (a spreadsheet workbook)\n"
        "  --help                       show this help\n"
        "  --version                    show the version\n"
        "\n"
        "Exit status: 0 when every file was read, 1 when some could not be read,\n"
        "2 for a usage error or a missing tool.\n"
        "A file name that begins with \"-\" can follow \"--\".\n");
}

ParsedArguments parseArguments(const QStringList &arguments, int defaultJobs) {
    ParsedArguments parsed;
    CliOptions &options = parsed.options;
    options.jobs = qMax(1, defaultJobs);

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
            argument == QLatin1String("-")) {
            options.paths << argument;
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        QString name = argument;
        QString value;
        bool hasValue = false;
        if (const qsizetype equals = argument.indexOf(QLatin1Char('=')); equals > 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
            hasValue = true;
        }
        const auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size())
                return false;
            value = arguments.at(++i);
            return true;
        };

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            parsed.action = ParsedArguments::Action::ShowHelp;
            parsed.text = usageText();
            return parsed;
        }
        if (name == QLatin1String("--version")) {
            parsed.action = ParsedArguments::Action::ShowVersion;
            parsed.text = QStringLiteral("tallywick-count ") + QLatin1String(TALLYWICK_VERSION) +
                          QLatin1Char('\n');
            return parsed;
        }
        if (name == QLatin1String("--password-stdin")) {
            options.passwordFromStdin = true;
        } else if (name == QLatin1String("--format")) {
            if (!takeValue())
                return failure(QStringLiteral("--format needs a value: table, tsv, csv or json."));
            const auto format = reportFormatFromName(value);
            if (!format)
                return failure(QStringLiteral("Unknown format \"%1\". Use table, tsv, csv or json.")
                                   .arg(value));
            options.format = *format;
        } else if (name == QLatin1String("--measures")) {
            if (!takeValue())
                return failure(QStringLiteral("--measures needs a comma-separated list."));
            options.measures.clear();
            const QStringList keys = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &key : keys) {
                const auto measure = measureFromKey(key.trimmed());
                if (!measure)
                    return failure(
                        QStringLiteral("Unknown measure \"%1\". Choose from pages, words, "
                                       "characters, charactersWithSpaces, paragraphs, "
                                       "lines.")
                            .arg(key.trimmed()));
                if (!options.measures.contains(*measure))
                    options.measures << *measure;
            }
            std::sort(options.measures.begin(), options.measures.end());
        } else if (name == QLatin1String("--jobs") || name == QLatin1String("-j")) {
            bool ok = false;
            const int jobs = takeValue() ? value.toInt(&ok) : 0;
            if (!ok || jobs < 1)
                return failure(QStringLiteral("--jobs needs a whole number of 1 or more."));
            options.jobs = jobs;
        } else if (name == QLatin1String("--output") || name == QLatin1String("-o")) {
            if (!takeValue() || value.isEmpty())
                return failure(QStringLiteral("--output needs a file name."));
            options.outputPath = value;
            options.outputWorkbook = value.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
            options.outputFormat = reportFormatFromPath(value);
            if (!options.outputFormat && !options.outputWorkbook)
                return failure(QStringLiteral("Cannot tell the format of \"%1\" from its name. Use "
                                              "a name ending in .csv, .tsv, .json, .txt or .xlsx.")
                                   .arg(value));
        } else {
            return failure(QStringLiteral("Unknown option \"%1\". A file whose name begins with "
                                          "\"-\" can follow \"--\".")
                               .arg(argument));
        }
    }
    if (options.paths.isEmpty())
        return failure(QStringLiteral("No PDF file or folder given."));
    parsed.action = ParsedArguments::Action::Count;
    return parsed;
}
