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
QString jsonString(const QString &text) {
    // QJsonDocument escapes exactly as JSON asks; take the value out of an array.
    const QByteArray array =
        QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QList<qint64> sumsOf(const QList<Measure> &measures, const QList<ReportRow> &rows) {
    QList<qint64> sums(measures.size(), 0);
    for (const ReportRow &row : rows) {
        for (qsizetype m = 0; m < measures.size(); ++m)
            sums[m] = addToTotal(sums[m], measureValue(row.result.counts, measures.at(m)));
    }
    return sums;
}

QString totalTitle(qsizetype files) {
    return QStringLiteral("Total (%1 %2)")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}

QList<FileCounts> countsOf(const QList<ReportRow> &rows) {
    QList<FileCounts> counts;
    counts.reserve(rows.size());
    for (const ReportRow &row : rows)
        counts << row.result.counts;
    return counts;
}

// The titles of the quote's columns: the unit's, then the price's.
QStringList quoteTitles(const QuoteTerms &quote) {
    QStringList titles;
    if (quote.hasUnit())
        titles << quote.unit->title;
    if (quote.hasPrice())
        titles << quote.priceTitle();
    return titles;
}

QStringList quoteCells(const QuoteTerms &quote, const FileCounts &counts) {
    QStringList cells;
    if (quote.hasUnit())
        cells << plainUnits(fileUnits(quote, counts), quote.rounding);
    if (quote.hasPrice())
        cells << plainDecimal(filePriceCents(quote, counts), 2);
    return cells;
}

QStringList quoteTotalCells(const QuoteTerms &quote, const QList<ReportRow> &rows) {
    QStringList cells;
    if (!quote.hasUnit())
        return cells;
    const QuoteTotals totals = quoteTotals(quote, countsOf(rows));
    cells << plainUnits(totals.unitHundredths, quote.rounding);
    if (quote.hasPrice())
        cells << plainDecimal(totals.jobCents, 2);
    return cells;
}

QStringList repetitionCells(const Repetitions &found, qint64 words) {
    return {QString::number(found.segments), QString::number(found.repeated),
            QString::number(found.wordsWithin), QString::number(found.wordsAcross),
            QString::number(found.newWords(words))};
}

// The job's repetitions, and its new words as the sum of the files' own.
std::pair<Repetitions, qint64> repetitionTotals(const QList<ReportRow> &rows) {
    Repetitions sums;
    qint64 newWords = 0;
    for (const ReportRow &row : rows) {
        sums.add(row.result.repetitions);
        newWords += row.result.repetitions.newWords(row.result.counts.words);
    }
    return {sums, newWords};
}

QStringList repetitionTotalCells(const QList<ReportRow> &rows) {
    const auto [sums, newWords] = repetitionTotals(rows);
    QStringList cells = repetitionCells(sums, 0);
    cells.last() = QString::number(newWords);
    return cells;
}

QString jsonRepetitions(const Repetitions &found, qint64 newWords) {
    return QStringLiteral(",\"repetitions\":{\"segments\":%1,\"repeatedSegments\":%2,"
                          "\"wordsWithinFile\":%3,\"wordsAcrossFiles\":%4,\"newWords\":%5}")
        .arg(found.segments)
        .arg(found.repeated)
        .arg(found.wordsWithin)
        .arg(found.wordsAcross)
        .arg(newWords);
}

QByteArray formatTable(const QList<Measure> &measures, const QList<ReportRow> &rows,
                       ReportLines lines, const QuoteTerms &quote, bool repetitions) {
    QList<QStringList> cells;
    QStringList header{QStringLiteral("Filename")};
    for (const Measure measure : measures)
        header << measureTitle(measure);
    header << quoteTitles(quote);
    if (repetitions)
        header << repetitionTitles();
    cells << header;

    if (lines != ReportLines::TotalOnly) {
        for (const ReportRow &row : rows) {
            QStringList line{printableName(row.shownName)};
            for (const Measure measure : measures)
                line << QString::number(measureValue(row.result.counts, measure));
            line << quoteCells(quote, row.result.counts);
            if (repetitions)
                line << repetitionCells(row.result.repetitions, row.result.counts.words);
            cells << line;
        }
    }
    QStringList totalLine{totalTitle(rows.size())};
    for (const qint64 total : sumsOf(measures, rows))
        totalLine << QString::number(total);
    totalLine << quoteTotalCells(quote, rows);
    if (repetitions)
        totalLine << repetitionTotalCells(rows);

    QList<qsizetype> widths(header.size(), 0);
    for (const QStringList &line : std::as_const(cells) + QList<QStringList>{totalLine}) {
        for (qsizetype c = 0; c < line.size(); ++c)
            widths[c] = qMax(widths[c], displayWidth(line.at(c)));
    }

    const auto render = [&](const QStringList &line) {
        QString text = padToWidth(line.at(0), widths.at(0));
        for (qsizetype c = 1; c < line.size(); ++c)
            text += QStringLiteral("  ") + padToWidthLeft(line.at(c), widths.at(c));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString text;
    for (const QStringList &line : std::as_const(cells))
        text += render(line);
    if (lines != ReportLines::TotalOnly) {
        qsizetype ruleWidth = widths.at(0);
        for (qsizetype c = 1; c < widths.size(); ++c)
            ruleWidth += 2 + widths.at(c);
        text += QString(ruleWidth, QLatin1Char('-')) + QLatin1Char('\n');
    }
    text += render(totalLine);
    return text.toUtf8();
}

// A tab or a line break inside a name would break the columns, so such a
// name is quoted as CSV quotes it, which is how spreadsheets and Python's csv
// module read a tab-separated file.
QString tsvLine(const QStringList &cells) {
    QStringList fields;
    for (const QString &cell : cells) {
        if (!cell.contains(QLatin1Char('\t')) && !cell.contains(QLatin1Char('"')) &&
            !cell.contains(QLatin1Char('\r')) && !cell.contains(QLatin1Char('\n'))) {
            fields << cell;
            continue;
        }
        QString quoted = cell;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        fields << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

QString jsonMeasures(const QList<Measure> &measures, const FileCounts &counts) {
    QStringList members;
    for (const Measure measure : allMeasures()) {
        const QString value = measures.contains(measure)
                                  ? QString::number(measureValue(counts, measure))
                                  : QStringLiteral("null");
        members << jsonString(measureKey(measure)) + QLatin1Char(':') + value;
    }
    return members.join(QLatin1Char(','));
}

// The quote's members, each with a leading comma; empty without a unit.
QString jsonQuote(const QuoteTerms &quote, const QString &units, const QString &price) {
    if (!quote.hasUnit())
        return {};
    QString members = QStringLiteral(",\"unit\":") + jsonString(billingUnitText(*quote.unit)) +
                      QStringLiteral(",\"units\":") + units;
    if (quote.hasPrice())
        members += QStringLiteral(",\"price\":") + price + QStringLiteral(",\"currency\":") +
                   jsonString(quote.currency);
    return members;
}

QString jsonRecord(const QList<Measure> &measures, const ReportRow &row, const QuoteTerms &quote,
                   bool repetitions) {
    QStringList members;
    members << QStringLiteral("\"path\":") + jsonString(row.absolutePath);
    members << QStringLiteral("\"file\":") + jsonString(fileNamePart(row.absolutePath));
    members << jsonMeasures(measures, row.result.counts) +
                   jsonQuote(quote, plainUnits(fileUnits(quote, row.result.counts), quote.rounding),
                             plainDecimal(filePriceCents(quote, row.result.counts), 2));
    const QString category = unreadCategoryName(row.result.unreadable);
    members << QStringLiteral("\"unreadable\":") +
                   (category.isEmpty() ? QStringLiteral("null") : jsonString(category));
    members << QStringLiteral("\"pagesWithoutText\":%1,\"pagesWithoutTextList\":%2,\"ocrPages\":%3")
                   .arg(row.result.pagesWithoutText.size())
                   .arg(jsonString(pageRanges(row.result.pagesWithoutText)))
                   .arg(row.result.ocrPages);
    if (repetitions)
        members.last() += jsonRepetitions(row.result.repetitions,
                                          row.result.repetitions.newWords(row.result.counts.words));
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QStringLiteral("}\n");
}

QString jsonTotals(const QList<Measure> &measures, const QList<ReportRow> &rows,
                   const QuoteTerms &quote, bool repetitions) {
    FileCounts sums;
    qsizetype unreadable = 0;
    for (const ReportRow &row : rows) {
        const FileCounts &counts = row.result.counts;
        sums.pages = addToTotal(sums.pages, counts.pages);
        sums.words = addToTotal(sums.words, counts.words);
        sums.characters = addToTotal(sums.characters, counts.characters);
        sums.charactersWithSpaces =
            addToTotal(sums.charactersWithSpaces, counts.charactersWithSpaces);
        sums.paragraphs = addToTotal(sums.paragraphs, counts.paragraphs);
        sums.lines = addToTotal(sums.lines, counts.lines);
        if (row.result.unreadable != Unreadable::None)
            ++unreadable;
    }
    QString quoteMembers;
    if (quote.hasUnit()) {
        const QuoteTotals totals = quoteTotals(quote, countsOf(rows));
        quoteMembers = jsonQuote(quote, plainUnits(totals.unitHundredths, quote.rounding),
                                 plainDecimal(totals.jobCents, 2));
        if (quote.hasPrice() && quote.minimumCents > 0)
            quoteMembers += QStringLiteral(",\"minimum\":") + plainDecimal(quote.minimumCents, 2);
    }
    QString repetitionMembers;
    if (repetitions) {
        const auto [found, newWords] = repetitionTotals(rows);
        repetitionMembers = jsonRepetitions(found, newWords);
    }
    return QStringLiteral("{\"total\":true,\"files\":%1,%2%3,\"unreadable\":%4%5}\n")
        .arg(rows.size())
        .arg(jsonMeasures(measures, sums), quoteMembers)
        .arg(unreadable)
        .arg(repetitionMembers);
}

QStringList columnTitles(const QList<Measure> &measures, const QuoteTerms &quote, bool pagesColumn,
                         bool repetitions) {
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

QStringList totalCells(const QList<Measure> &measures, const QList<ReportRow> &rows,
                       const QuoteTerms &quote, bool pagesColumn, bool repetitions) {
    QStringList cells{totalTitle(rows.size())};
    for (const qint64 total : sumsOf(measures, rows))
        cells << QString::number(total);
    cells << quoteTotalCells(quote, rows);
    if (repetitions)
        cells << repetitionTotalCells(rows);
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
    if (lower.endsWith(QLatin1String(".txt")))
        return ReportFormat::Table;
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return std::nullopt;
    return reportFormatFromName(lower.mid(dot + 1));
}

QByteArray formatReport(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows, ReportLines lines, const QuoteTerms &quote,
                        bool pagesColumn, bool repetitions) {
    if (format == ReportFormat::Table)
        return formatTable(measures, rows, lines, quote, repetitions);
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
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const ReportRow &row) { return !row.result.pagesWithoutText.isEmpty(); });
}

QString pagesWithoutTextTitle() {
    return QStringLiteral("Pages without text");
}

bool reportStreams(ReportFormat format) {
    return format != ReportFormat::Table;
}

QByteArray reportHeader(ReportFormat format, const QList<Measure> &measures,
                        const QuoteTerms &quote, bool pagesColumn, bool repetitions) {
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
    if (lines == ReportLines::Files)
        return {};
    switch (format) {
    case ReportFormat::Tsv:
    case ReportFormat::Csv:
        return tableLine(format, totalCells(measures, rows, quote, pagesColumn, repetitions));
    case ReportFormat::Json:
        return jsonTotals(measures, rows, quote, repetitions).toUtf8();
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
    if (lines != ReportLines::TotalOnly) {
        for (const ReportRow &row : rows)
            table.rows << rowCells(measures, row, quote, pagesColumn, repetitions);
    }
    if (lines != ReportLines::Files)
        table.rows << totalCells(measures, rows, quote, pagesColumn, repetitions);
    return table;
}

QString csvField(const QString &text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
