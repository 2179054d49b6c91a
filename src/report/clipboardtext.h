// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/tablesnapshot.h"

#include <QString>

// The results as clipboard text: one line per row, no header. Each cell is
// followed by spaces up to its column's width (the longest cell text of that
// column, in UTF-16 code units; titles do not count) and a tab; then the
// line's final tab and the spaces before it are dropped and CR LF ends the
// line. An empty table gives an empty text.
QString clipboardText(const TableSnapshot &table);
