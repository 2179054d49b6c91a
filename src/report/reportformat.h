#pragma once

#include "engine/filecounter.h"
#include "report/measure.h"
#include "report/tablesnapshot.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

enum class ReportFormat { Table, Tsv, Csv, Json };

// "table", "tsv", "csv" or "json".
std::optional<ReportFormat> reportFormatFromName(const QString &name);

// By the file's extension: .txt is a table, .tsv, .csv and .json as named.
std::optional<ReportFormat> reportFormatFromPath(const QString &path);

struct ReportRow {
    QString shownName;    // how the file is named in tables and CSV
    QString absolutePath; // for JSON
    FileResult result;
};

// The whole report as UTF-8 bytes:
// - Table: aligned columns under a header, with a totals line;
// - Tsv, Csv: a header "Filename" and the selected measure titles, then one
//   line per file (CSV quoted as RFC 4180 asks, with CR LF line ends);
// - Json: one object per line with path, file, the six measures (null when
//   not selected) and unreadable (null or the category name).
QByteArray formatReport(ReportFormat format, const QList<Measure> &measures,
                        const QList<ReportRow> &rows);

// The rows as the exports read them: "Filename" and the measure titles, then
// for each row its shown name and each selected measure as decimal text.
TableSnapshot toTableSnapshot(const QList<Measure> &measures, const QList<ReportRow> &rows);

// One CSV field, quoted when it holds a comma, a quote, CR or LF.
QString csvField(const QString &text);
