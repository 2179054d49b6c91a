// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The number of terminal columns the text takes: two for each East Asian Wide
// or Fullwidth character (CJK ideographs, kana, Hangul syllables, fullwidth
// forms, most emoji), none for combining marks and format characters, one for
// everything else, including a byte that is not valid UTF-8.
qsizetype displayWidth(const QString &text);

// The text followed by spaces up to `width` columns; unchanged when it is
// already as wide.
QString padToWidth(const QString &text, qsizetype width);

// Spaces up to `width` columns, then the text.
QString padToWidthLeft(const QString &text, qsizetype width);
