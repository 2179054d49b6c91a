// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "report/measure.h"
#include "report/pricequote.h"
#include "report/tablesnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class ReportFormat { Table, Tsv, Csv, Json };

// "table", "tsv", "csv" or "json".
std::optional<ReportFormat> reportFormatFromName(const QString &name);

// By the file's extension: .txt is a table, .tsv, .csv and .json as named,
// and .jsonl is JSON too.
std::optional<ReportFormat> reportFormatFromPath(const QString &path);

// Which lines a report holds under its header.
enum class ReportLines {
    Files,         // one line per file (the table adds its totals line)
    FilesAndTotal, // one line per file, then the totals
    TotalOnly,     // the totals alone
};

struct ReportRow {
    QString shownName;    // how the file is named in tables and CSV
    QString absolutePath; // for JSON
    FileResult result;
};

// The whole report as UTF-8 bytes:
// - Table: columns under a header, padded by display width so that wide
//   (CJK) characters keep them aligned, a rule, and a totals line "Total (N
//   files)"; names are shown as printableName() shows them, so that a name
//   cannot act on a terminal or forge a line;
// - Tsv, Csv: the rows of toTableSnapshot with the names' exact bytes (also
//   those that are not UTF-8); CSV is quoted as RFC 4180 asks, with CR LF
//   line ends; a TSV field holding a tab, a line break or a double quote is
//   quoted the same way, and its lines end in LF;
// - Json: one object per line with path, file, the six measures (null when
//   not selected) and unreadable (null or the category name); the totals are
//   a last object {"total":true,"files":N, the six sums (null when not
//   selected),"unreadable":the number of unreadable files}.
//
// With a billing unit in `quote`, every format adds the file's units after
// the measures: a column titled for the unit ("Standard lines (55)"), or the
// JSON members "unit" (as billingUnitText writes it) and "units". With a rate
// too, a column "Price (EUR)", or the JSON members "price" and "currency".
// Units and prices are plain decimals (a dot, no group separators); the
// totals carry the sum of the units and the job's price (the files' prices,
// raised to the minimum charge when below it; JSON adds "minimum" when one
// is set). Without a unit the report is as it would be without `quote`.
//
// JSON records also carry "pagesWithoutText" (a count), "pagesWithoutTextList"
// (their numbers as ranges, "3-7,12") and "ocrPages". TSV, CSV and the rows
// of toTableSnapshot end with a column "Pages without text" (the count; empty
// in the totals) when `pagesColumn` is true; formatReport adds it also when
// some row has such a page.
//
// With `repetitions`, every format adds the file's repetitions after the
// quote's columns: the columns of repetitionTitles(), or in JSON a member
// "repetitions" {"segments", "repeatedSegments", "wordsWithinFile",
// "wordsAcrossFiles", "newWords"}; the totals carry the job's figures.
QByteArray formatReport(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows, ReportLines lines = ReportLines::Files,
                        const QuoteTerms &quote = {}, bool pagesColumn = false,
                        bool repetitions = false);

// "Segments", "Repeated segments", "Words repeated within file", "Words
// repeated across files", "New words".
QStringList repetitionTitles();

// Whether some row has a page without text.
bool anyPagesWithoutText(const QList<ReportRow> &rows);

// The sums of a report's rows, gathered one row at a time, so that a report
// too large to hold can be written as its rows stream past.
struct ReportTotals {
    qsizetype files = 0;
    qsizetype unreadable = 0;
    FileCounts sums;
    qint64 unitHundredths = 0; // with a billing unit: the files' units
    qint64 filesCents = 0;     // with a rate: the files' prices
    Repetitions repetitions;   // the job's, when repetitions were asked for
    qint64 newWords = 0;       // the sum of the files' new words

    void add(const ReportRow &row, const QuoteTerms &quote);
    // As quoteTotals() gives them for the rows added.
    QuoteTotals quoteTotals(const QuoteTerms &quote) const;
};

// The report in pieces, so that each row can be written as soon as it is
// known. For the formats where reportStreams() is true (TSV, CSV, JSON),
// reportHeader(), then reportRecord() of every row in order, then
// reportEnding() of all rows, are byte for byte what formatReport gives. A
// table is not written in pieces: its column widths depend on every row.
bool reportStreams(ReportFormat format);
QByteArray reportHeader(ReportFormat format, const QList<Measure> &measures,
                        const QuoteTerms &quote = {}, bool pagesColumn = false,
                        bool repetitions = false);
// Empty when `lines` asks for the totals only.
QByteArray reportRecord(ReportFormat format, const QList<Measure> &measures, const ReportRow &row,
                        ReportLines lines, const QuoteTerms &quote = {}, bool pagesColumn = false,
                        bool repetitions = false);
// The totals, when `lines` asks for them; empty otherwise.
QByteArray reportEnding(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows, ReportLines lines,
                        const QuoteTerms &quote = {}, bool pagesColumn = false,
                        bool repetitions = false);

// As above, from the totals of every row.
QByteArray reportEnding(ReportFormat format, const QList<Measure> &measures,
                        const ReportTotals &totals, ReportLines lines, const QuoteTerms &quote = {},
                        bool pagesColumn = false, bool repetitions = false);

// A table written in two passes over its rows, so that its rows need not be
// held: measure() every row, finish(), then header(), line() of every row in
// the same order, and ending(). Together they are byte for byte what
// formatReport() gives for a table.
class TableLayout {
public:
    TableLayout(QList<Measure> measures, ReportLines lines, QuoteTerms quote,
                bool repetitions = false);
    void measure(const ReportRow &row);
    void finish();
    QByteArray header() const;
    // Empty when the table shows the totals only.
    QByteArray line(const ReportRow &row) const;
    // The rule and the totals line.
    QByteArray ending() const;

private:
    QStringList cells(const ReportRow &row) const;
    void widen(const QStringList &cells);
    QByteArray render(const QStringList &line) const;

    QList<Measure> m_measures;
    ReportLines m_lines;
    QuoteTerms m_quote;
    bool m_repetitions = false;
    QStringList m_header;
    QStringList m_totalLine;
    QList<qsizetype> m_widths;
    ReportTotals m_totals;
};

// The rows as the machine formats and the counter's workbook hold them: a
// header of "Filename", the measure titles and "Unreadable"; then for each
// row its shown name, each selected measure as decimal text and its category
// name (empty when it was read); the totals row is "Total (N files)", the
// sums and an empty cell. The quote's columns, when it has a unit, come
// before "Unreadable".
TableSnapshot toTableSnapshot(const QList<Measure> &measures, const QList<ReportRow> &rows,
                              ReportLines lines = ReportLines::Files, const QuoteTerms &quote = {},
                              bool pagesColumn = false, bool repetitions = false);

// The title of the column of pages without text: "Pages without text".
QString pagesWithoutTextTitle();

// One CSV field, quoted when it holds a comma, a quote, CR or LF.
QString csvField(const QString &text);
