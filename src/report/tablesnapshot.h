// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the exports read of the results table: the column titles, and for each
// row its cell texts (the "Filename" text first, then the measure texts).
struct TableSnapshot {
    QStringList columnTitles;
    QList<QStringList> rows;
};
