// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/clioptions.h"

#include "engine/ocrreader.h"
#include "support/optionhelp.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>

namespace {
// Stands for the default languages of a bare --ocr; no language is named so.
const QString DefaultOcrMark = QStringLiteral("\u0001default");

// Every option of tallywick-count, in the order --help lists them.
struct OptionTable {
    // Each member is one option of the parser; the order of the members matters only through
    // all(), which gives both the order the parser registers them in and the order --help lists
    // them in.
    QCommandLineOption format{
        QStringLiteral("format"),
        QStringLiteral("how results are printed: table, tsv, csv or json (one object a line); "
                       "the default is a table, or what the --output name says"),
        QStringLiteral("FORMAT")};
    QCommandLineOption measures{
        QStringLiteral("measures"),
        QStringLiteral("comma-separated measures to show, from: pages, words, characters, "
                       "charactersWithSpaces, paragraphs, lines (default: all six)"),
        QStringLiteral("LIST")};
    // Options built from a list of names answer to each name, here -j and --jobs; the default and
    // the cap this help text names are set in parseArguments from the core count.
    QCommandLineOption jobs{{QStringLiteral("j"), QStringLiteral("jobs")},
                            QStringLiteral("files counted at once (default: the number of "
                                           "cores; at most 4 for each core)"),
                            QStringLiteral("N")};
    // Only the number of seconds is parsed here, through positiveNumber, so 0, a negative number
    // or a decimal is refused.
    QCommandLineOption timeout{
        QStringLiteral("timeout"),
        QStringLiteral("give up on a file that takes longer than SECONDS to read (each part of "
                       "64 pages of a longer one), and report it as damaged (default: 60 "
                       "seconds and 2 more for each page)"),
        QStringLiteral("SECONDS")};
    // A flag without a value name takes no value; it only counts through isSet.
    QCommandLineOption passwordStdin{
        QStringLiteral("password-stdin"),
        QStringLiteral("read one password from standard input and use it for every file")};
    // The value "-" leaves outputPath empty in parseArguments, so the results go to standard
    // output in the format --format or the default gives.
    QCommandLineOption output{
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("write the results to FILE in the format its extension names: .csv, "
                       ".tsv, .json, .txt (a table) or .xlsx (a workbook), replacing FILE only "
                       "once the new one is complete; \"-\" is standard output"),
        QStringLiteral("FILE")};
    QCommandLineOption filesFrom{
        QStringLiteral("files-from"),
        QStringLiteral("also count the paths listed in FILE, one a line, after the PATHs "
                       "given; \"-\" reads the list from standard input"),
        QStringLiteral("FILE")};
    // The short name is the digit 0, so "-0" sets it just as "--null" does.
    QCommandLineOption null{
        {QStringLiteral("0"), QStringLiteral("null")},
        QStringLiteral("the --files-from list is separated by NUL characters, as find -print0 "
                       "writes it; with --list, so are the files printed")};
    QCommandLineOption follow{{QStringLiteral("L"), QStringLiteral("follow")},
                              QStringLiteral("search symbolic links to folders too; a folder "
                                             "reached twice is searched once")};
    // The number given counts levels from 1; parseArguments stores one less, so that 1 becomes
    // folder level 0.
    QCommandLineOption maxDepth{
        {QStringLiteral("d"), QStringLiteral("max-depth")},
        QStringLiteral("search at most N levels of folders: 1 takes only the files directly in "
                       "each folder given"),
        QStringLiteral("N")};
    // Every occurrence is kept, since parseArguments reads the whole list with values() rather
    // than value().
    QCommandLineOption exclude{
        {QStringLiteral("E"), QStringLiteral("exclude")},
        QStringLiteral("leave out the files and folders whose name matches GLOB (with *, ? "
                       "and [...]; letter case counts); may be given more than once"),
        QStringLiteral("GLOB")};
    QCommandLineOption total{
        QStringLiteral("total"),
        QStringLiteral("end CSV and TSV with a totals row and JSON with a "
                       "{\"total\":true,...} object (a table always ends with its totals)")};
    QCommandLineOption summary{QStringLiteral("summary"),
                               QStringLiteral("print the totals only, without a line per file")};
    // Declared with a value name, so the parser would demand a value; parseArguments rewrites a
    // bare --ocr into --ocr=DefaultOcrMark before parsing, and that marker later stands for the
    // default languages.
    QCommandLineOption ocr{
        QStringLiteral("ocr"),
        QStringLiteral("read the pages that have no text (scanned images) with OCR, in LANGS: "
                       "Tesseract's names joined by +, such as eng+deu; --ocr alone reads "
                       "English and the language of the locale, where installed"),
        QStringLiteral("LANGS")};
    QCommandLineOption repetitions{
        QStringLiteral("repetitions"),
        QStringLiteral("add each file's sentences (segments), those repeated, the words repeated "
                       "within the file and across files (an earlier file of the list), and the "
                       "new words")};
    QCommandLineOption noCache{
        QStringLiteral("no-cache"),
        QStringLiteral("count every file afresh, neither reading nor writing the count cache")};
    QCommandLineOption cacheDir{
        QStringLiteral("cache-dir"),
        QStringLiteral("keep the count cache in DIR, a folder of your own on a local disk (on a "
                       "cluster, the node's $TMPDIR), rather than in the user's cache folder"),
        QStringLiteral("DIR")};
    QCommandLineOption list{
        QStringLiteral("list"),
        QStringLiteral("print the PDF files a count would count, one a line (NUL-separated "
                       "with -0), and count nothing")};
    // The text "K/N" is split and checked by parseShard, which stores K and N in the options.
    QCommandLineOption shard{
        QStringLiteral("shard"),
        QStringLiteral("count only the files at positions K, K+N, K+2N... of the list (from "
                       "0), as JSON Lines for --merge"),
        QStringLiteral("K/N")};
    QCommandLineOption merge{
        QStringLiteral("merge"),
        QStringLiteral("the PATHs are the parts that --shard wrote: write the report of the "
                       "whole list from them; with --files-from, the files that no part holds "
                       "are named in the report as missing")};
    QCommandLineOption unit{
        QStringLiteral("unit"),
        QStringLiteral("add the billing units of each file: words, line55, line60, page1800, "
                       "page1500, page1125, kchars, sheet40000, pages, or N:words, "
                       "N:characters, N:charactersWithSpaces"),
        QStringLiteral("UNIT")};
    // Matched without regard to letter case in parseQuote, so "UP" and "Exact" are accepted too.
    QCommandLineOption round{
        QStringLiteral("round"),
        QStringLiteral("up: a started unit counts in full (the default); exact: units to two "
                       "decimals"),
        QStringLiteral("HOW")};
    // Parsed in parseQuote with at most RateDecimals decimals; the rules that tie it to --unit and
    // --currency are checked there in a fixed order.
    QCommandLineOption rate{QStringLiteral("rate"),
                            QStringLiteral("add the price of each file at RATE a unit, such as "
                                           "1.25 (a dot, at most 4 decimals); needs --unit and "
                                           "--currency"),
                            QStringLiteral("RATE")};
    QCommandLineOption currency{
        QStringLiteral("currency"),
        QStringLiteral("the currency of --rate as an ISO 4217 code, such as EUR, CHF or PLN"),
        QStringLiteral("CODE")};
    QCommandLineOption minimum{
        QStringLiteral("minimum"),
        QStringLiteral("the least the whole job costs, such as 30.00: the total price is "
                       "raised to it"),
        QStringLiteral("AMOUNT")};
    // Checked before any other value is validated, so --help wins even over options whose values
    // would be refused.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("show this help and exit")};
    QCommandLineOption version{QStringLiteral("version"),
                               QStringLiteral("show the version and exit")};

    // Every option the parser knows and every line of the help comes from this list; a member left
    // out of it would be neither accepted on the command line nor listed.
    QList<QCommandLineOption> all() const {
        return {format,      measures, jobs,     timeout, passwordStdin, output,  filesFrom,
                null,        follow,   maxDepth, exclude, total,         summary, ocr,
                repetitions, noCache,  cacheDir, list,    shard,         merge,   unit,
                round,       rate,     currency, minimum, help,          version};
    }
};

// Only the action and the message are set; the options keep their defaults, so a caller must look
// at the action before using them.
ParsedArguments failure(const QString &text) {
    ParsedArguments parsed;
    parsed.action = ParsedArguments::Action::Fail;
    parsed.text = text;
    return parsed;
}

// The parser reports unknown names without their dashes; a one-letter name gets one dash back and
// a longer one two, so "x" becomes "-x" and "foo" becomes "--foo".
QString dashed(const QString &name) {
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// A whole number of at least 1, or nothing.
std::optional<int> positiveNumber(const QString &text) {
    // toInt fails on text that is not a whole number or lies outside the int range, so "abc",
    // "1.5" and a huge number all give nothing, as do "0" and "-3".
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 1 ? std::optional<int>(value) : std::nullopt;
}
// "K/N" with 0 <= K < N; an error message, or nothing.
std::optional<QString> parseShard(const QString &text, CliOptions &options) {
    // "3/8" splits into two parts and passes; "8/8" fails since K must be below N, "1/2/3" fails
    // because it has three parts, and "a/8" fails because toInt sets shardOk to false.
    const QStringList parts = text.split(QLatin1Char('/'));
    bool shardOk = false, shardsOk = false;
    const int shard = parts.size() == 2 ? parts.at(0).toInt(&shardOk) : -1;
    const int shards = parts.size() == 2 ? parts.at(1).toInt(&shardsOk) : 0;
    if (!shardOk || !shardsOk || shards < 1 || shard < 0 || shard >= shards)
        return QStringLiteral("--shard needs K/N, a shard K from 0 to N-1 of N shards, such as "
                              "0/8, not \"%1\".")
            .arg(text);
    // The options are changed only after every check has passed, so a refused value leaves them as
    // they were.
    options.shard = shard;
    options.shards = shards;
    return std::nullopt;
}

// What the modes allow; an error message, or nothing.
std::optional<QString> checkMode(const QCommandLineParser &parser, const OptionTable &table,
                                 const CliOptions &options) {
    // Each isSet gives a bool that adds as 0 or 1, so the sum is how many of the three modes were
    // given; any two of them fail here.
    if (parser.isSet(table.list) + parser.isSet(table.shard) + parser.isSet(table.merge) > 1)
        return QStringLiteral("Give one of --list, --shard and --merge.");
    // The mode is checked only after parseArguments has filled in the options, so the format, the
    // report lines and the paths are final when these rules read them.
    if (options.mode == CliMode::List) {
        if (parser.isSet(table.output) || parser.isSet(table.format))
            return QStringLiteral("--list prints the files on standard output; leave out "
                                  "--output and --format, and redirect the output to a file.");
        if (options.paths.contains(standardStreamName()))
            return QStringLiteral("--list cannot list a PDF read from standard input; give "
                                  "files and folders.");
    }
    // A shard's output must be JSON that --merge can read back, so a table, CSV, TSV or workbook
    // output is refused, and so is any totals line.
    if (isShard(options)) {
        if (options.format != ReportFormat::Json || options.outputWorkbook)
            return QStringLiteral("--shard writes JSON Lines for --merge: give --format json, "
                                  "or an --output name ending in .jsonl or .json.");
        if (options.lines != ReportLines::Files)
            return QStringLiteral("--shard writes the files' records for --merge; give --total "
                                  "or --summary to --merge instead.");
        // Repetitions compare each file with the earlier files of the whole list, which a single
        // shard does not hold.
        if (options.repetitions)
            return QStringLiteral("--repetitions compares every file with those before it in "
                                  "the whole list, which a shard does not see; count the list "
                                  "in one run for its repetitions.");
    }
    // A merge takes its counting settings from the parts, so each counting option that is set is
    // named in the refusal by its long name, the last of its names; for -d that is "max-depth".
    if (options.mode == CliMode::Merge) {
        for (const QCommandLineOption &option :
             {table.measures, table.timeout, table.passwordStdin, table.follow, table.maxDepth,
              table.exclude, table.ocr, table.repetitions, table.noCache, table.cacheDir,
              table.unit, table.round, table.rate, table.currency, table.minimum}) {
            if (parser.isSet(option))
                return QStringLiteral("--merge takes the counting options from the parts; "
                                      "give --%1 to the counts that write them.")
                    .arg(option.names().constLast());
        }
        if (options.paths.isEmpty())
            return QStringLiteral("--merge needs the parts that the --shard counts wrote.");
        // A merge has to read its parts, and the --files-from list, more than once, so neither may
        // come from standard input.
        if (options.paths.contains(standardStreamName()) ||
            options.filesFrom == standardStreamName())
            return QStringLiteral("--merge reads the parts and the list more than once; give "
                                  "them as files, not on standard input.");
    }
    // An empty --cache-dir value is refused, and so is --cache-dir given together with --no-cache,
    // since useCache is false then.
    if (parser.isSet(table.cacheDir)) {
        if (options.cacheFolder.isEmpty())
            return QStringLiteral("--cache-dir needs a folder, such as \"$TMPDIR/tallywick\".");
        if (!options.useCache)
            return QStringLiteral("--cache-dir names where the count cache is kept, and "
                                  "--no-cache leaves it unused; give one of them.");
    }
    return std::nullopt;
}

// The billing unit, the rounding and the rate; an error message, or nothing.
std::optional<QString> parseQuote(const QCommandLineParser &parser, const OptionTable &table,
                                  QuoteTerms &quote) {
    // These five options each have one name, so constFirst is that name; giving any of them twice
    // is refused, rather than letting the last value win.
    for (const QCommandLineOption &option :
         {table.unit, table.round, table.rate, table.currency, table.minimum}) {
        if (parser.values(option).size() > 1)
            return QStringLiteral("--%1 was given more than once; give it once.")
                .arg(option.names().constFirst());
    }
    const bool hasUnit = parser.isSet(table.unit);
    const bool hasRate = parser.isSet(table.rate);
    // The unit is stored before the other checks run; if a later check fails, the whole parse
    // fails anyway.
    if (hasUnit) {
        const QString value = parser.value(table.unit);
        quote.unit = billingUnitFromText(value);
        if (!quote.unit)
            return QStringLiteral("Unknown unit \"%1\". Use words, line55, line60, page1800, "
                                  "page1500, page1125, kchars, sheet40000 or pages, or a custom "
                                  "unit N:words, N:characters or N:charactersWithSpaces with N "
                                  "from 1 to %2.")
                .arg(value)
                .arg(MaximumUnitSize);
    }
    // --round without --unit is refused before its value is looked at, so "--round sideways" alone
    // reports the missing --unit.
    if (parser.isSet(table.round)) {
        if (!hasUnit)
            return QStringLiteral("--round tells how billing units are rounded; give --unit too.");
        const QString value = parser.value(table.round);
        if (value.compare(QLatin1String("up"), Qt::CaseInsensitive) == 0)
            quote.rounding = UnitRounding::StartedUnit;
        else if (value.compare(QLatin1String("exact"), Qt::CaseInsensitive) == 0)
            quote.rounding = UnitRounding::Exact;
        else
            return QStringLiteral("--round takes up (a started unit counts in full) or exact (to "
                                  "two decimals), not \"%1\".")
                .arg(value);
    }
    // The rules that tie rate, unit, currency and minimum together are checked before any amount
    // is parsed, so a bad rate given without --currency reports the missing currency first.
    if (hasRate && !hasUnit)
        return QStringLiteral("--rate is a price per billing unit; give --unit too.");
    if (hasRate && !parser.isSet(table.currency))
        return QStringLiteral("--rate needs its currency: give --currency too, such as "
                              "--currency EUR.");
    if (!hasRate && parser.isSet(table.currency))
        return QStringLiteral("--currency names the currency of --rate; give --rate too.");
    if (!hasRate && parser.isSet(table.minimum))
        return QStringLiteral("--minimum is the least a priced job costs; give --rate too.");
    // Without a rate there is nothing more to read: the unit and the rounding set above remain in
    // quote.
    if (!hasRate)
        return std::nullopt;

    const QString rateText = parser.value(table.rate);
    // The rate is kept as whatever parseDecimal returns for at most RateDecimals decimals; text
    // with more decimals or with a comma gives nothing and is refused.
    quote.rate = parseDecimal(rateText, RateDecimals);
    if (!quote.rate)
        return QStringLiteral("--rate needs an amount such as 1.25 or 0.085, with a dot and at "
                              "most %1 decimals, not \"%2\".")
            .arg(RateDecimals)
            .arg(rateText);
    const QString codeText = parser.value(table.currency);
    // currencyCode checks the code and returns the stored form, and that form is what goes into
    // quote.currency rather than the text as typed.
    const std::optional<QString> code = currencyCode(codeText);
    if (!code)
        return QStringLiteral("--currency needs an ISO 4217 code of three letters, such as EUR, "
                              "CHF, PLN or CZK, not \"%1\".")
            .arg(codeText);
    quote.currency = *code;
    // The minimum is read only when a rate is given, since the earlier check refused --minimum
    // without --rate, and it is parsed to two decimals.
    if (parser.isSet(table.minimum)) {
        const QString minimumText = parser.value(table.minimum);
        const std::optional<qint64> minimum = parseDecimal(minimumText, 2);
        if (!minimum)
            return QStringLiteral("--minimum needs an amount such as 30 or 30.00, with a dot and "
                                  "at most 2 decimals, not \"%1\".")
                .arg(minimumText);
        quote.minimumCents = *minimum;
    }
    return std::nullopt;
}
} // namespace

// The help text is built in three pieces: a fixed head, one entry for each option in all() order
// produced by optionHelp, and a fixed tail with the exit statuses.
QString usageText() {
    return QStringLiteral(
               "Usage: tallywick-count [OPTION]... PATH...\n"
               "Count the pages, words, characters, characters with spaces, paragraphs and\n"
               "lines of PDF files.\n"
               "\n"
               "A file is counted as given. A folder is searched, with the folders below it,\n"
               "for *.pdf files in any letter case; symbolic links to folders are not followed\n"
               "unless --follow is given. A PATH of \"-\" is one PDF read from standard input.\n"
               "Results come out in the order of the input. Files that could not be read get\n"
               "their row too, and are listed on standard error at the end.\n"
               "\n"
               "To share a count among machines, --list the files once, count each --shard\n"
               "K/N of the list anywhere, and --merge the parts into one report.\n"
               "\n"
               "Options:\n") +
           optionHelp(OptionTable().all()) +
           QStringLiteral("\n"
                          "A file name that begins with \"-\" can follow \"--\".\n"
                          "\n"
                          "Exit status:\n"
                          "  0    every file was read\n"
                          "  1    some files could not be read, or no PDF file was found,\n"
                          "       or --merge found a part missing or incomplete\n"
                          "  2    a usage error, a required tool is missing, the\n"
                          "       results could not be written, or --merge was given\n"
                          "       parts that do not belong together\n"
                          "  129  stopped by SIGHUP (the terminal went away)\n"
                          "  130  stopped by SIGINT (Ctrl+C)\n"
                          "  131  stopped by SIGQUIT (Ctrl+\\)\n"
                          "  141  stopped by SIGPIPE (the reader of the output went away)\n"
                          "  143  stopped by SIGTERM\n");
}

// TALLYWICK_VERSION is a macro that the build must define; the rest of the text is fixed.
QString versionText() {
    return QStringLiteral("tallywick-count ") + QLatin1String(TALLYWICK_VERSION) +
           QStringLiteral("\n"
                          "Copyright (C) 2026 the Tallywick developers.\n"
                          "License GPL-3.0-or-later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

// A core count of zero or less is taken as 1, so the cap never falls below 4; with 2 cores it is
// 8.
int maximumJobs(int cores) {
    return 4 * qMax(1, cores);
}

// Values are parsed and checked one option at a time, and the first refusal is returned as a Fail
// result with its message; the checks that combine several options come last, once all options are
// filled in.
ParsedArguments parseArguments(const QStringList &arguments, int cores) {
    const OptionTable table;
    QCommandLineParser parser;
    parser.addOptions(table.all());
    parser.addPositionalArgument(QStringLiteral("PATH"), QString());
    // --ocr may stand alone; the parser knows only options that always or
    // never take a value.
    QStringList given = arguments;
    // The loop stops at "--", so a file literally named "--ocr" given after it is left alone;
    // "--ocr eng" written as two words becomes the default marker followed by a path named "eng",
    // so languages must be given as --ocr=LANGS.
    for (QString &argument : given) {
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--ocr"))
            argument = QStringLiteral("--ocr=") + DefaultOcrMark;
    }
    // QCommandLineParser takes the first item of the list as the program name, so a name is put in
    // front of the arguments.
    if (!parser.parse(QStringList{QStringLiteral("tallywick-count")} + given)) {
        const QStringList unknown = parser.unknownOptionNames();
        // An unknown option gets a message that also explains "--"; any other parse error, such as
        // a missing value, uses the parser's own text.
        if (!unknown.isEmpty())
            return failure(QStringLiteral("Unknown option \"%1\". A file whose name begins with "
                                          "\"-\" can follow \"--\".")
                               .arg(dashed(unknown.first())));
        return failure(parser.errorText());
    }

    ParsedArguments parsed;
    // Help is looked at before version, so with both given the help is shown.
    if (parser.isSet(table.help)) {
        parsed.action = ParsedArguments::Action::ShowHelp;
        parsed.text = usageText();
        return parsed;
    }
    if (parser.isSet(table.version)) {
        parsed.action = ParsedArguments::Action::ShowVersion;
        parsed.text = versionText();
        return parsed;
    }

    // The options are filled in directly inside the result that is returned, so nothing has to be
    // copied at the end.
    CliOptions &options = parsed.options;
    // This default holds unless --jobs is given; with 0 cores reported it is 1.
    options.jobs = qMax(1, cores);
    options.passwordFromStdin = parser.isSet(table.passwordStdin);
    options.followLinks = parser.isSet(table.follow);
    options.useCache = !parser.isSet(table.noCache);
    options.repetitions = parser.isSet(table.repetitions);
    // Arguments after "--" are included here as paths, even if they begin with "-".
    options.paths = parser.positionalArguments();
    if (parser.isSet(table.list))
        options.mode = CliMode::List;
    // If --list and --merge are both given, Merge replaces List here, but checkMode refuses the
    // pair later in any case.
    if (parser.isSet(table.merge))
        options.mode = CliMode::Merge;
    if (parser.isSet(table.shard)) {
        if (const std::optional<QString> error = parseShard(parser.value(table.shard), options))
            return failure(*error);
    }
    if (parser.isSet(table.cacheDir))
        options.cacheFolder = parser.value(table.cacheDir);

    // A format given here can still be replaced by the one the --output name implies; if both are
    // given they must agree, which is checked further down.
    if (parser.isSet(table.format)) {
        const QString value = parser.value(table.format);
        const auto format = reportFormatFromName(value);
        if (!format)
            return failure(
                QStringLiteral("Unknown format \"%1\". Use table, tsv, csv or json.").arg(value));
        options.format = *format;
    }

    // Giving --measures replaces the default set of all six measures rather than adding to it.
    if (parser.isSet(table.measures)) {
        options.measures.clear();
        const QStringList keys =
            parser.value(table.measures).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &key : keys) {
            const auto measure = measureFromKey(key.trimmed());
            if (!measure)
                return failure(QStringLiteral("Unknown measure \"%1\". Choose from pages, words, "
                                              "characters, charactersWithSpaces, paragraphs, "
                                              "lines.")
                                   .arg(key.trimmed()));
            // A repeated key is kept once, so "words,words" gives a single measure.
            if (!options.measures.contains(*measure))
                options.measures << *measure;
        }
        if (options.measures.isEmpty())
            return failure(QStringLiteral("--measures needs a comma-separated list."));
        // The measures are sorted into the order of their enumeration, so the columns do not
        // follow the order in which the keys were typed.
        std::sort(options.measures.begin(), options.measures.end());
    }

    if (parser.isSet(table.jobs)) {
        const auto jobs = positiveNumber(parser.value(table.jobs));
        if (!jobs)
            return failure(QStringLiteral("--jobs needs a whole number of 1 or more."));
        // With 2 cores and --jobs 20, the cap is 8, so 8 is used and the note reports "20 lowered
        // to 8"; a value at or below the cap gives no note.
        options.jobs = qMin(*jobs, maximumJobs(cores));
        if (options.jobs < *jobs)
            parsed.note = QStringLiteral("--jobs %1 lowered to %2, 4 for each processor core; "
                                         "more would only add waiting processes.")
                              .arg(*jobs)
                              .arg(options.jobs);
    }

    if (parser.isSet(table.timeout)) {
        const QString value = parser.value(table.timeout);
        const auto seconds = positiveNumber(value);
        if (!seconds)
            return failure(
                QStringLiteral("--timeout needs a whole number of seconds, 1 or more, not \"%1\".")
                    .arg(value));
        options.timeoutSeconds = *seconds;
    }

    if (parser.isSet(table.maxDepth)) {
        const QString value = parser.value(table.maxDepth);
        const auto depth = positiveNumber(value);
        if (!depth)
            return failure(QStringLiteral("--max-depth needs a whole number of 1 or more, not "
                                          "\"%1\" (1 takes only the files directly in each "
                                          "folder given).")
                               .arg(value));
        // A file directly in a given folder lies at depth 1, in folder level 0.
        options.maxDepth = *depth - 1;
    }

    options.excludedNames = parser.values(table.exclude);
    // A QString compares equal to any empty string, so "--exclude=" or an empty quoted pattern is
    // refused here.
    if (options.excludedNames.contains(QString()))
        return failure(QStringLiteral("--exclude needs a pattern, such as '*.draft.pdf'."));

    // The billing terms are parsed into options.quote; any message parseQuote returns becomes the
    // failure.
    if (const std::optional<QString> error = parseQuote(parser, table, options.quote))
        return failure(*error);

    // --ocr was declared as taking a value, so a second "--ocr" adds a second value and is refused
    // here rather than being silently dropped.
    if (parser.isSet(table.ocr)) {
        if (parser.values(table.ocr).size() > 1)
            return failure(QStringLiteral("--ocr was given more than once; give it once."));
        const QStringList installed = installedOcrLanguages();
        QString languages = parser.value(table.ocr);
        // Only the bare --ocr, rewritten before parsing, carries the marker; the default languages
        // are then chosen from those that are installed.
        if (languages == DefaultOcrMark) {
            languages = defaultOcrLanguages(installed);
            if (languages.isEmpty())
                return failure(QStringLiteral("--ocr needs a language, and neither English nor the "
                                              "locale's language is installed; installed: %1. Give "
                                              "--ocr=LANGS, or install one with apt install "
                                              "tesseract-ocr-eng.")
                                   .arg(installed.isEmpty()
                                            ? QStringLiteral("none")
                                            : installed.join(QStringLiteral(", "))));
        }
        // Languages that are given and the defaults that were chosen both go through the same
        // check against the installed list.
        if (const QString problem = ocrLanguagesProblem(languages, installed); !problem.isEmpty())
            return failure(problem + QStringLiteral(". Give --ocr=LANGS with installed ones, or "
                                                    "install more with apt install "
                                                    "tesseract-ocr-LANG."));
        options.ocrLanguages = languages;
    }

    // --summary wins over --total when both are given.
    if (parser.isSet(table.summary))
        options.lines = ReportLines::TotalOnly;
    else if (parser.isSet(table.total))
        options.lines = ReportLines::FilesAndTotal;

    if (parser.isSet(table.output)) {
        const QString value = parser.value(table.output);
        if (value.isEmpty())
            return failure(QStringLiteral("--output needs a file name, or \"-\" for standard "
                                          "output."));
        // For "-" the output path stays empty and the format is left as --format or the default
        // set it.
        if (value != standardStreamName()) {
            options.outputPath = value;
            // The extension is matched without regard to letter case, so "out.XLSX" also counts as
            // a workbook.
            options.outputWorkbook = value.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive);
            const auto named = reportFormatFromPath(value);
            if (!named && !options.outputWorkbook)
                return failure(QStringLiteral("Cannot tell the format of \"%1\" from its name. "
                                              "Use a name ending in .csv, .tsv, .json, .txt or "
                                              ".xlsx.")
                                   .arg(value));
            // An .xlsx name leaves named empty, and empty never equals a format, so any --format
            // given with a workbook output is refused here.
            if (parser.isSet(table.format) && named != options.format)
                return failure(QStringLiteral("--format %1 does not match the name \"%2\". Leave "
                                              "out --format, or give --output a name that ends "
                                              "as the format does.")
                                   .arg(parser.value(table.format), value));
            // When the name implies a format and no --format was given, the name's format replaces
            // the default.
            if (named)
                options.format = *named;
        }
    }

    if (parser.isSet(table.filesFrom)) {
        options.filesFrom = parser.value(table.filesFrom);
        if (options.filesFrom.isEmpty())
            return failure(QStringLiteral("--files-from needs a file name, or \"-\" for standard "
                                          "input."));
    }
    options.nullSeparated = parser.isSet(table.null);
    // --null is allowed without --files-from only in list mode, where it separates the printed
    // file names.
    if (options.nullSeparated && options.filesFrom.isEmpty() && options.mode != CliMode::List)
        return failure(QStringLiteral("--null tells how the --files-from list is separated; "
                                      "give --files-from too."));

    // Standard input can be read once only.
    const qsizetype stdinPaths = options.paths.count(standardStreamName());
    // Each "-" path, --password-stdin and "--files-from -" all read standard input; a "-" path
    // together with --password-stdin gives 2 readers and is refused.
    const int stdinReaders = static_cast<int>(stdinPaths) + (options.passwordFromStdin ? 1 : 0) +
                             (options.filesFrom == standardStreamName() ? 1 : 0);
    if (stdinReaders > 1)
        return failure(QStringLiteral("Standard input can be read once only: give at most one "
                                      "of --password-stdin, --files-from - and the path \"-\"."));

    // The mode rules run last because they depend on the final format, report lines, paths and
    // cache settings set above.
    if (const std::optional<QString> error = checkMode(parser, table, options))
        return failure(*error);
    // Paths and a --files-from list are both ways of naming input; a run needs at least one of the
    // two.
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        return failure(QStringLiteral("No PDF file or folder given."));
    // Reached only when every check has passed; this is the one path that returns the Count
    // action.
    parsed.action = ParsedArguments::Action::Count;
    return parsed;
}
