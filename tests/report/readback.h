// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Exported files read back by an independent reader (Python's zipfile, XML
// and csv modules), so that the tests do not check the program against
// itself.

struct XlsxCell {
    QString type; // "s" string, "n" number, or the cell's own type
    QString value;
    bool formula = false;
};

struct XlsxContent {
    QString error; // empty when the workbook could be read
    QStringList sheets;
    QMap<QString, XlsxCell> cells; // by reference, "A1"
    QMap<int, double> widths;      // by column from 1
};

XlsxContent readXlsx(const QString &path);

// The records, or nothing with `error` set when the file is not valid CSV.
QList<QStringList> readCsv(const QString &path, QString *error);
