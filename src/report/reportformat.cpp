#include "report/reportformat.h"

#include "report/csvexport.h"
#include "support/filehelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QStringList>

namespace {
QString withoutControls(QString text) {
    for (QChar &c : text) {
        if (c.unicode() < 32 || c.unicode() == 127)
            c = QLatin1Char('?');
    }
    return text;
}

QString jsonString(const QString &text) {
    // QJsonDocument escapes exactly as JSON asks; take the value out of an array.
    const QByteArray array =
        QJsonDocument(QJsonArray{QJsonValue(text)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QByteArray formatTable(const QList<Measure> &measures, const QList<ReportRow> &rows) {
    QList<QStringList> cells;
    QStringList header{QStringLiteral("Filename")};
    for (const Measure measure : measures)
        header << measureTitle(measure);
    cells << header;

    QList<qint64> totals(measures.size(), 0);
    for (const ReportRow &row : rows) {
        QStringList line{withoutControls(row.shownName)};
        for (qsizetype m = 0; m < measures.size(); ++m) {
            const qint64 value = measureValue(row.result.counts, measures.at(m));
            totals[m] += value;
            line << QString::number(value);
        }
        cells << line;
    }
    QStringList totalLine{
        QStringLiteral("Total (%1 %2)")
            .arg(rows.size())
            .arg(rows.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))};
    for (const qint64 total : totals)
        totalLine << QString::number(total);

    QList<qsizetype> widths(header.size(), 0);
    for (const QStringList &line : std::as_const(cells) + QList<QStringList>{totalLine}) {
        for (qsizetype c = 0; c < line.size(); ++c)
            widths[c] = qMax(widths[c], line.at(c).size());
    }

    const auto render = [&](const QStringList &line) {
        QString text = line.at(0).leftJustified(widths.at(0));
        for (qsizetype c = 1; c < line.size(); ++c)
            text += QStringLiteral("  ") + line.at(c).rightJustified(widths.at(c));
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString text;
    for (const QStringList &line : std::as_const(cells))
        text += render(line);
    qsizetype ruleWidth = widths.at(0);
    for (qsizetype c = 1; c < widths.size(); ++c)
        ruleWidth += 2 + widths.at(c);
    text += QString(ruleWidth, QLatin1Char('-')) + QLatin1Char('\n');
    text += render(totalLine);
    return text.toUtf8();
}

QByteArray formatTsv(const TableSnapshot &table) {
    // Tabs and line breaks inside a name would break the columns.
    const auto field = [](QString text) {
        return text.replace(QLatin1Char('\t'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QLatin1Char('\n'), QLatin1Char(' '));
    };
    QString text;
    for (const QStringList &line : QList<QStringList>{table.columnTitles} + table.rows) {
        QStringList fields;
        for (const QString &cell : line)
            fields << field(cell);
        text += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text.toUtf8();
}

QByteArray formatJson(const QList<Measure> &measures, const QList<ReportRow> &rows) {
    QString text;
    for (const ReportRow &row : rows) {
        QStringList members;
        members << QStringLiteral("\"path\":") + jsonString(row.absolutePath);
        members << QStringLiteral("\"file\":") + jsonString(fileNamePart(row.absolutePath));
        for (const Measure measure : allMeasures()) {
            const QString value = measures.contains(measure)
                                      ? QString::number(measureValue(row.result.counts, measure))
                                      : QStringLiteral("null");
            members << jsonString(measureKey(measure)) + QLatin1Char(':') + value;
        }
        const QString category = unreadCategoryName(row.result.unreadable);
        members << QStringLiteral("\"unreadable\":") +
                       (category.isEmpty() ? QStringLiteral("null") : jsonString(category));
        text += QLatin1Char('{') + members.join(QLatin1Char(',')) + QStringLiteral("}\n");
    }
    return text.toUtf8();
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
                        const QList<ReportRow> &rows) {
    switch (format) {
    case ReportFormat::Table:
        return formatTable(measures, rows);
    case ReportFormat::Tsv:
        return formatTsv(toTableSnapshot(measures, rows));
    case ReportFormat::Csv:
        return csvBytes(toTableSnapshot(measures, rows));
    case ReportFormat::Json:
        return formatJson(measures, rows);
    }
    return {};
}

TableSnapshot toTableSnapshot(const QList<Measure> &measures, const QList<ReportRow> &rows) {
    TableSnapshot table;
    table.columnTitles << QStringLiteral("Filename");
    for (const Measure measure : measures)
        table.columnTitles << measureTitle(measure);
    for (const ReportRow &row : rows) {
        QStringList cells{row.shownName};
        for (const Measure measure : measures)
            cells << QString::number(measureValue(row.result.counts, measure));
        table.rows << cells;
    }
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
