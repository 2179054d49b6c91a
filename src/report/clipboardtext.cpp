// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/clipboardtext.h"

#include <QList>

// Lays the rows out as tab-separated, space-padded text: the column count is the largest of the
// titles' and any row's, a missing cell reads as empty, and widths come from row cells only.
// Example: rows {"a","bb"} and {"ccc","d"} give widths 3 and 2, so the first line is "a  ", a tab,
// "bb", CR LF.
QString clipboardText(const TableSnapshot &table) {
    if (table.rows.isEmpty())
        return {};
    qsizetype columns = table.columnTitles.size();
    for (const QStringList &row : table.rows)
        columns = qMax(columns, row.size());

    QList<qsizetype> widths(columns, 0);
    for (qsizetype c = 0; c < columns; ++c) {
        for (const QStringList &row : table.rows)
            widths[c] = qMax(widths.at(c), row.value(c).size());
    }

    QString text;
    for (const QStringList &row : table.rows) {
        for (qsizetype c = 0; c < columns; ++c) {
            const QString cell = row.value(c);
            text += cell;
            text += QString(widths.at(c) - cell.size(), QLatin1Char(' '));
            text += QLatin1Char('\t');
        }
        // Spaces only: a tab before an empty last cell stays.
        text.chop(1);
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        text += QStringLiteral("\r\n");
    }
    return text;
}
