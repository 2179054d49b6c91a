// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/tablesnapshot.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The results table as CSV (RFC 4180) in UTF-8 without a byte-order mark: a
// header line of the column titles ("Filename", then the measure titles),
// then one line per row; every line ends in CR LF. A field holding a comma, a
// double quote, CR or LF is quoted, its quotes doubled. Texts are written as
// they are: a name such as "=1+1.pdf" stays that text, and a name that is
// not UTF-8 keeps its bytes.
QByteArray csvBytes(const TableSnapshot &table);

// One line of such a file: the fields, quoted as above, then CR LF.
QString csvLine(const QStringList &fields);
