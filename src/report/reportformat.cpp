// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/reportformat.h"

#include "report/csvexport.h"
#include "report/displaywidth.h"
#include "support/filehelpers.h"
#include "support/printablename.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {
// Turns counted files into report text in four formats. The tab-separated, CSV and JSON Lines
// formats stream: reportHeader, then reportRecord for each row, then reportEnding with a
// ReportTotals built by add() row by row, so a streamed total matches one summed from a whole
// list. The aligned table is laid out by TableLayout in two passes, since its widths depend on
// every row: measure() each row, finish(), then header(), line() for each row and ending().
// columnTitles, rowCells and totalCells give cells in the same order, and toTableSnapshot gathers
// those cells into a TableSnapshot.
QString jsonString(const QString &text) {
    // Most names need no escaping: those are quoted as they are, which is
    // what QJsonDocument gives for them, at a fraction of its cost.
    bool plain = true;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // Control characters, the quote, the backslash, DEL and every non-ASCII unit take the slow
        // path.
        if (unit < 0x20 || unit == u'"' || unit == u'\\' || unit >= 0x7f) {
            plain = false;
            break;
        }
    }
    if (plain)
        return QLatin1Char('"') + text + QLatin1Char('"');
    // QJsonDocument escapes exactly as JSON asks; take the value out of an array.
    const QByteArray array =
        QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets: a"b gives ["a\"b"], and the slice is "a\"b" with its quotes.
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QList<qint64> sumsOf(const QList<Measure> &measures, const ReportTotals &totals) {
    QList<qint64> sums;
    sums.reserve(measures.size());
    // The sums come in the order of the chosen measures, as the columns do.
    for (const Measure measure : measures)
        sums << measureValue(totals.sums, measure);
    return sums;
}

ReportTotals totalsOf(const QList<ReportRow> &rows, const QuoteTerms &quote) {
    ReportTotals totals;
    // Sums through ReportTotals::add, the same path a streamed report takes, so both give the same
    // total line.
    for (const ReportRow &row : rows)
        totals.add(row, quote);
    return totals;
}

QString totalTitle(qsizetype files) {
    // One file gives "Total (1 file)"; zero or many take the plural, "Total (0 files)".
    return QStringLiteral("Total (%1 %2)")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

// The titles of the quote's columns: the unit's, then the price's.
QStringList quoteTitles(const QuoteTerms &quote) {
    QStringList titles;
    // These titles come in the order of quoteCells and quoteTotalCells; a price needs a unit too,
    // so it never stands alone.
    if (quote.hasUnit())
        titles << quote.unit->title;
    if (quote.hasPrice())
        titles << quote.priceTitle();
    return titles;
}

QStringList quoteCells(const QuoteTerms &quote, const FileCounts &counts) {
    QStringList cells;
    // Units as plainUnits writes them, the price as cents with two decimals: 105 cents is "1.05".
    if (quote.hasUnit())
        cells << plainUnits(fileUnits(quote, counts), quote.rounding);
    if (quote.hasPrice())
        cells << plainDecimal(filePriceCents(quote, counts), 2);
    return cells;
}

QStringList quoteTotalCells(const QuoteTerms &quote, const ReportTotals &sums) {
    QStringList cells;
    if (!quote.hasUnit())
        return cells;
    // The price cell is the job's price after the minimum charge, so it can exceed the sum of the
    // file prices above it.
    const QuoteTotals totals = sums.quoteTotals(quote);
    cells << plainUnits(totals.unitHundredths, quote.rounding);
    if (quote.hasPrice())
        cells << plainDecimal(totals.jobCents, 2);
    return cells;
}

QStringList repetitionCells(const Repetitions &found, qint64 words) {
    // Five cells in the order of repetitionTitles; the last is the file's new words out of
    // `words`.
    return {QString::number(found.segments), QString::number(found.repeated),
            QString::number(found.wordsWithin), QString::number(found.wordsAcross),
            QString::number(found.newWords(words))};
}

// The job's repetitions; its new words are the sum of the files' own.
QStringList repetitionTotalCells(const ReportTotals &totals) {
    // The 0 words are a placeholder: the last cell is overwritten right after.
    QStringList cells = repetitionCells(totals.repetitions, 0);
    cells.last() = QString::number(totals.newWords);
    return cells;
}

QString jsonRepetitions(const Repetitions &found, qint64 newWords) {
    // The leading comma lets this follow the previous member directly; new words are passed in
    // because a file's and the total's are found differently.
    return QStringLiteral(",\"repetitions\":{\"segments\":%1,\"repeatedSegments\":%2,"
                          "\"wordsWithinFile\":%3,\"wordsAcrossFiles\":%4,\"newWords\":%5}")
        .arg(found.segments)
        .arg(found.repeated)
        .arg(found.wordsWithin)
        .arg(found.wordsAcross)
        .arg(newWords);
}

// A tab or a line break inside a name would break the columns, so such a
// name is quoted as CSV quotes it, which is how spreadsheets and Python's csv
// module read a tab-separated file.
QString tsvLine(const QStringList &cells) {
    QStringList fields;
    for (const QString &cell : cells) {
        // A comma alone leaves a cell bare here, unlike csvField, since commas do not split TSV
        // columns.
        if (!cell.contains(QLatin1Char('\t')) && !cell.contains(QLatin1Char('"')) &&
            !cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n'))) {
            fields << cell;
            continue;
        }
        QString quoted = cell;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        fields << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // Lines end in LF only, where CSV lines end in CR LF.
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

QString jsonMeasures(const QList<Measure> &measures, const FileCounts &counts) {
    // Built in one string: a merge writes a million of these.
    QString members;
    members.reserve(160);
    // All six keys appear, in allMeasures order, whatever was chosen: unchosen ones are null, so
    // every record has the same members. With only Words chosen, a record reads
    // "pages":null,"words":42 and so on. No braces: the caller wraps the members.
    for (const Measure measure : allMeasures()) {
        if (!members.isEmpty())
            members += QLatin1Char(',');
        members += jsonString(measureKey(measure));
        members += QLatin1Char(':');
        if (measures.contains(measure))
            members += QString::number(measureValue(counts, measure));
        else
            members += QLatin1String("null");
    }
    return members;
}

// The quote's members, each with a leading comma; empty without a unit.
QString jsonQuote(const QuoteTerms &quote, const QString &units, const QString &price) {
    if (!quote.hasUnit())
        return {};
    // The unit is written as on the command line, its id or "N:basis"; units and price arrive
    // already formatted and go in unquoted, as JSON numbers.
    QString members = QStringLiteral(",\"unit\":") + jsonString(billingUnitText(*quote.unit)) +
                      QStringLiteral(",\"units\":") + units;
    if (quote.hasPrice())
        members += QStringLiteral(",\"price\":") + price + QStringLiteral(",\"currency\":") +
                   jsonString(quote.currency);
    return members;
}

QString jsonRecord(const QList<Measure> &measures, const ReportRow &row, const QuoteTerms &quote,
                   bool repetitions) {
    QString text;
    // Room for the path twice (as path and as file name) plus the fixed members, so the string
    // seldom grows.
    text.reserve(row.absolutePath.size() * 2 + 200);
    text += QLatin1String("{\"path\":");
    text += jsonString(row.absolutePath);
    text += QLatin1String(",\"file\":");
    text += jsonString(fileNamePart(row.absolutePath));
    text += QLatin1Char(',');
    text += jsonMeasures(measures, row.result.counts);
    if (quote.hasUnit())
        text += jsonQuote(quote, plainUnits(fileUnits(quote, row.result.counts), quote.rounding),
                          plainDecimal(filePriceCents(quote, row.result.counts), 2));
    const QString category = unreadCategoryName(row.result.unreadable);
    text += QLatin1String(",\"unreadable\":");
    // An empty category name is written as null rather than as an empty string.
    text += category.isEmpty() ? QStringLiteral("null") : jsonString(category);
    // The pages without text appear twice: as a count and as one string of ranges from pageRanges.
    text += QStringLiteral(",\"pagesWithoutText\":%1,\"pagesWithoutTextList\":%2,\"ocrPages\":%3")
                .arg(row.result.pagesWithoutText.size())
                .arg(jsonString(pageRanges(row.result.pagesWithoutText)))
                .arg(row.result.ocrPages);
    if (repetitions)
        text += jsonRepetitions(row.result.repetitions,
                                row.result.repetitions.newWords(row.result.counts.words));
    // Each record is one line, as JSON Lines asks.
    text += QLatin1String("}\n");
    return text;
}

QString jsonTotals(const QList<Measure> &measures, const ReportTotals &totals,
                   const QuoteTerms &quote, bool repetitions) {
    QString quoteMembers;
    if (quote.hasUnit()) {
        const QuoteTotals quoted = totals.quoteTotals(quote);
        // The total's price is the job's, after the minimum charge; the minimum itself is listed
        // only when a price is quoted and the minimum is above zero.
        quoteMembers = jsonQuote(quote, plainUnits(quoted.unitHundredths, quote.rounding),
                                 plainDecimal(quoted.jobCents, 2));
        if (quote.hasPrice() && quote.minimumCents > 0)
            quoteMembers += QStringLiteral(",\"minimum\":") + plainDecimal(quote.minimumCents, 2);
    }
    const QString repetitionMembers =
        repetitions ? jsonRepetitions(totals.repetitions, totals.newWords) : QString();
    // The two-argument arg fills %2 and %3 in one pass; "total":true sets this line apart from the
    // file records.
    return QStringLiteral("{\"total\":true,\"files\":%1,%2%3,\"unreadable\":%4%5}\n")
        .arg(totals.files)
        .arg(jsonMeasures(measures, totals.sums), quoteMembers)
        .arg(totals.unreadable)
        .arg(repetitionMembers);
}

QStringList columnTitles(const QList<Measure> &measures, const QuoteTerms &quote, bool pagesColumn,
                         bool repetitions) {
    // Filename, the chosen measures, the quote, the repetitions, Unreadable, and the
    // pages-without-text column last; rowCells and totalCells follow this order cell for cell.
    QStringList titles{QStringLiteral("Filename")};
    for (const Measure measure : measures)
        titles << measureTitle(measure);
    titles << quoteTitles(quote);
    if (repetitions)
        titles << repetitionTitles();
    titles << QStringLiteral("Unreadable");
    if (pagesColumn)
        titles << pagesWithoutTextTitle();
    return titles;
}

QStringList rowCells(const QList<Measure> &measures, const ReportRow &row, const QuoteTerms &quote,
                     bool pagesColumn, bool repetitions) {
    // The name goes in as shown, not through printableName as in the aligned table.
    QStringList cells{row.shownName};
    for (const Measure measure : measures)
        cells << QString::number(measureValue(row.result.counts, measure));
    cells << quoteCells(quote, row.result.counts);
    if (repetitions)
        cells << repetitionCells(row.result.repetitions, row.result.counts.words);
    cells << unreadCategoryName(row.result.unreadable);
    if (pagesColumn)
        cells << QString::number(row.result.pagesWithoutText.size());
    return cells;
}

QStringList totalCells(const QList<Measure> &measures, const ReportTotals &totals,
                       const QuoteTerms &quote, bool pagesColumn, bool repetitions) {
    QStringList cells{totalTitle(totals.files)};
    for (const qint64 total : sumsOf(measures, totals))
        cells << QString::number(total);
    cells << quoteTotalCells(quote, totals);
    if (repetitions)
        cells << repetitionTotalCells(totals);
    // Empty cells under Unreadable and the pages column keep the total line as long as the header.
    cells << QString();
    if (pagesColumn)
        cells << QString();
    return cells;
}

// One line of TSV or CSV.
QByteArray tableLine(ReportFormat format, const QStringList &cells) {
    // Names that are not UTF-8 keep their bytes.
    return toNativePath(format == ReportFormat::Csv ? csvLine(cells) : tsvLine(cells));
}
} // namespace

std::optional<ReportFormat> reportFormatFromName(const QString &name) {
    // Exact names only, in any case: "CSV" gives Csv, "text" nothing.
    const QString lower = name.toLower();
    if (lower == QLatin1String("table"))
        return ReportFormat::Table;
    if (lower == QLatin1String("tsv"))
        return ReportFormat::Tsv;
    if (lower == QLatin1String("csv"))
        return ReportFormat::Csv;
    if (lower == QLatin1String("json"))
        return ReportFormat::Json;
    return std::nullopt;
}

std::optional<ReportFormat> reportFormatFromPath(const QString &path) {
    const QString lower = path.toLower();
    // The extension decides, in any case; .txt and .jsonl are matched first since they are not
    // format names.
    if (lower.endsWith(QLatin1String(".txt")))
        return ReportFormat::Table;
    // JSON Lines, as the parts of a sharded count are often named.
    if (lower.endsWith(QLatin1String(".jsonl")))
        return ReportFormat::Json;
    // Otherwise the text after the last dot is taken as a format name: "out.CSV" gives Csv,
    // "a.tar.gz" nothing, and "dir.v/file" tries "v/file" and gets nothing.
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    return reportFormatFromName(lower.mid(dot + 1));
}

QByteArray formatReport(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows, ReportLines lines, const QuoteTerms &quote,
                        bool pagesColumn, bool repetitions) {
    if (format == ReportFormat::Table) {
        // The aligned table needs every row measured before any line is written, so the rows are
        // walked twice.
        TableLayout table(measures, lines, quote, repetitions);
        for (const ReportRow &row : rows)
            table.measure(row);
        table.finish();
        QByteArray text = table.header();
        for (const ReportRow &row : rows)
            text += table.line(row);
        return text + table.ending();
    }
    // Only the streamed formats get the pages column, shown when asked for or when any row has
    // pages without text; the aligned table has no such column.
    pagesColumn = pagesColumn || anyPagesWithoutText(rows);
    QByteArray report = reportHeader(format, measures, quote, pagesColumn, repetitions);
    for (const ReportRow &row : rows)
        report += reportRecord(format, measures, row, lines, quote, pagesColumn, repetitions);
    return report + reportEnding(format, measures, rows, lines, quote, pagesColumn, repetitions);
}

QStringList repetitionTitles() {
    return {QStringLiteral("Segments"), QStringLiteral("Repeated segments"),
            QStringLiteral("Words repeated within file"),
            QStringLiteral("Words repeated across files"), QStringLiteral("New words")};
}

bool anyPagesWithoutText(const QList<ReportRow> &rows) {
    // False for an empty list.
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const ReportRow &row) { return !row.result.pagesWithoutText.isEmpty(); });
}

QString pagesWithoutTextTitle() {
    return QStringLiteral("Pages without text");
}

bool reportStreams(ReportFormat format) {
    // Every format but the aligned table can be written a row at a time.
    return format != ReportFormat::Table;
}

QByteArray reportHeader(ReportFormat format, const QList<Measure> &measures,
                        const QuoteTerms &quote, bool pagesColumn, bool repetitions) {
    // Only TSV and CSV open with a title line; JSON Lines has none.
    switch (format) {
    case ReportFormat::Tsv:
    case ReportFormat::Csv:
        return tableLine(format, columnTitles(measures, quote, pagesColumn, repetitions));
    case ReportFormat::Table:
    case ReportFormat::Json:
        break;
    }
    return {};
}

QByteArray reportRecord(ReportFormat format, const QList<Measure> &measures, const ReportRow &row,
                        ReportLines lines, const QuoteTerms &quote, bool pagesColumn,
                        bool repetitions) {
    // With only the total asked for, no file lines are written in any format; the aligned table
    // gives nothing here, since TableLayout writes its own lines.
    if (lines == ReportLines::TotalOnly)
        return {};
    switch (format) {
    case ReportFormat::Tsv:
    case ReportFormat::Csv:
        return tableLine(format, rowCells(measures, row, quote, pagesColumn, repetitions));
    case ReportFormat::Json:
        return jsonRecord(measures, row, quote, repetitions).toUtf8();
    case ReportFormat::Table:
        break;
    }
    return {};
}

QByteArray reportEnding(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows, ReportLines lines, const QuoteTerms &quote,
                        bool pagesColumn, bool repetitions) {
    // Checked before summing, so a files-only report does not walk the rows for nothing.
    if (lines == ReportLines::Files)
        return {};
    // Sums the rows and hands over to the overload that takes totals, which streamed reports call
    // with totals kept while writing.
    return reportEnding(format, measures, totalsOf(rows, quote), lines, quote, pagesColumn,
                        repetitions);
}

QByteArray reportEnding(ReportFormat format, const QList<Measure> &measures,
                        const ReportTotals &totals, ReportLines lines, const QuoteTerms &quote,
                        bool pagesColumn, bool repetitions) {
    // The same test again, as streaming callers come here directly.
    if (lines == ReportLines::Files)
        return {};
    switch (format) {
    case ReportFormat::Tsv:
    case ReportFormat::Csv:
        return tableLine(format, totalCells(measures, totals, quote, pagesColumn, repetitions));
    case ReportFormat::Json:
        return jsonTotals(measures, totals, quote, repetitions).toUtf8();
    case ReportFormat::Table:
        break;
    }
    return {};
}

TableSnapshot toTableSnapshot(const QList<Measure> &measures, const QList<ReportRow> &rows,
                              ReportLines lines, const QuoteTerms &quote, bool pagesColumn,
                              bool repetitions) {
    TableSnapshot table;
    table.columnTitles = columnTitles(measures, quote, pagesColumn, repetitions);
    // Rows and total follow ReportLines as the streamed formats do: no file rows for the total
    // alone, no total line for the files alone.
    if (lines != ReportLines::TotalOnly) {
        for (const ReportRow &row : rows)
            table.rows << rowCells(measures, row, quote, pagesColumn, repetitions);
    }
    if (lines != ReportLines::Files)
        table.rows << totalCells(measures, totalsOf(rows, quote), quote, pagesColumn, repetitions);
    return table;
}

QString csvField(const QString &text) {
    // Only a comma, quote, CR or LF calls for quoting: a,"b" becomes "a,""b""" with its quotes
    // doubled.
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void ReportTotals::add(const ReportRow &row, const QuoteTerms &quote) {
    const FileCounts &counts = row.result.counts;
    // Every row counts as a file, readable or not; each measure is summed with saturation, so one
    // huge count cannot wrap the total.
    ++files;
    sums.pages = addToTotal(sums.pages, counts.pages);
    sums.words = addToTotal(sums.words, counts.words);
    sums.characters = addToTotal(sums.characters, counts.characters);
    sums.charactersWithSpaces = addToTotal(sums.charactersWithSpaces, counts.charactersWithSpaces);
    sums.paragraphs = addToTotal(sums.paragraphs, counts.paragraphs);
    sums.lines = addToTotal(sums.lines, counts.lines);
    if (row.result.unreadable != Unreadable::None)
        ++unreadable;
    repetitions.add(row.result.repetitions);
    newWords = addToTotal(newWords, row.result.repetitions.newWords(counts.words));
    // Quote sums are kept only with a unit; without a rate filePriceCents adds 0.
    if (quote.hasUnit()) {
        unitHundredths = addToTotal(unitHundredths, fileUnits(quote, counts));
        filesCents = addToTotal(filesCents, filePriceCents(quote, counts));
    }
}

QuoteTotals ReportTotals::quoteTotals(const QuoteTerms &quote) const {
    // The same sums as ::quoteTotals() makes of every file's counts.
    QuoteTotals totals;
    totals.unitHundredths = unitHundredths;
    totals.filesCents = filesCents;
    totals.jobCents = filesCents;
    // The minimum is applied only when a rate is quoted.
    if (quote.hasPrice() && filesCents < quote.minimumCents) {
        totals.jobCents = quote.minimumCents;
        totals.minimumApplied = true;
    }
    return totals;
}

TableLayout::TableLayout(QList<Measure> measures, ReportLines lines, QuoteTerms quote,
                         bool repetitions)
    : m_measures(std::move(measures)), m_lines(lines), m_quote(std::move(quote)),
      m_repetitions(repetitions) {
    // The header has no Unreadable or pages-without-text column, unlike columnTitles; every later
    // line must have as many cells as it, since widen indexes m_widths by cell.
    m_header << QStringLiteral("Filename");
    for (const Measure measure : std::as_const(m_measures))
        m_header << measureTitle(measure);
    m_header << quoteTitles(m_quote);
    if (m_repetitions)
        m_header << repetitionTitles();
    m_widths.fill(0, m_header.size());
    widen(m_header);
}

void TableLayout::widen(const QStringList &cells) {
    for (qsizetype c = 0; c < cells.size(); ++c)
        m_widths[c] = qMax(m_widths[c], displayWidth(cells.at(c)));
}

QStringList TableLayout::cells(const ReportRow &row) const {
    // The name goes through printableName, unlike the TSV and CSV cells.
    QStringList line{printableName(row.shownName)};
    for (const Measure measure : m_measures)
        line << QString::number(measureValue(row.result.counts, measure));
    line << quoteCells(m_quote, row.result.counts);
    if (m_repetitions)
        line << repetitionCells(row.result.repetitions, row.result.counts.words);
    return line;
}

void TableLayout::measure(const ReportRow &row) {
    // Totals take every row, even when only the total is printed; widths come only from rows that
    // will be printed.
    m_totals.add(row, m_quote);
    if (m_lines != ReportLines::TotalOnly)
        widen(cells(row));
}

void TableLayout::finish() {
    // Must run after the last measure() and before any output: the total line widens the columns,
    // and header() and line() read those widths.
    m_totalLine = QStringList{totalTitle(m_totals.files)};
    for (const qint64 total : sumsOf(m_measures, m_totals))
        m_totalLine << QString::number(total);
    m_totalLine << quoteTotalCells(m_quote, m_totals);
    if (m_repetitions)
        m_totalLine << repetitionTotalCells(m_totals);
    widen(m_totalLine);
}

QByteArray TableLayout::render(const QStringList &line) const {
    // The name is left-aligned, every other cell right-aligned, with two spaces between; widths
    // {4,3} and cells "a","12" give "a      12".
    QString text = padToWidth(line.at(0), m_widths.at(0));
    for (qsizetype c = 1; c < line.size(); ++c)
        text += QStringLiteral("  ") + padToWidthLeft(line.at(c), m_widths.at(c));
    // Trailing spaces come off, as when the last cells are empty.
    while (text.endsWith(QLatin1Char(' ')))
        text.chop(1);
    return (text + QLatin1Char('\n')).toUtf8();
}

QByteArray TableLayout::header() const {
    return render(m_header);
}

QByteArray TableLayout::line(const ReportRow &row) const {
    // Nothing when only the total is asked for, matching reportRecord.
    if (m_lines == ReportLines::TotalOnly)
        return {};
    return render(cells(row));
}

QByteArray TableLayout::ending() const {
    QByteArray text;
    // With the total alone there is no rule, only the total line.
    if (m_lines != ReportLines::TotalOnly) {
        // The rule spans the full line: the first width plus two spaces and a width for each other
        // column, so widths {4,3} give 9 dashes.
        qsizetype ruleWidth = m_widths.at(0);
        for (qsizetype c = 1; c < m_widths.size(); ++c)
            ruleWidth += 2 + m_widths.at(c);
        text = QByteArray(ruleWidth, '-') + '\n';
    }
    return text + render(m_totalLine);
}
