// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/csvexport.h"

#include "report/reportformat.h"
#include "support/filehelpers.h"

#include <QStringList>

// Builds CSV text a line at a time, each field passed through csvField and each line ended in CR
// LF; csvBytes puts the title line first, then every row, and turns the whole text into bytes
// once.
QString csvLine(const QStringList &fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString &field : fields)
        quoted << csvField(field);
    return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
}

QByteArray csvBytes(const TableSnapshot &table) {
    QString text = csvLine(table.columnTitles);
    for (const QStringList &row : table.rows)
        text += csvLine(row);
    // Names that are not UTF-8 keep their bytes.
    return toNativePath(text);
}
