// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"

#include <QList>
#include <QString>

#include <optional>

// The six measures, in the fixed order of the results columns.
enum class Measure { Pages, Words, Characters, CharactersWithSpaces, Paragraphs, Lines };

QList<Measure> allMeasures();

// The column title: "Pages", "Words", "Characters", "Characters (with
// spaces)", "Paragraphs", "Lines".
QString measureTitle(Measure measure);

// The name used on the command line and in JSON: "pages", "words",
// "characters", "charactersWithSpaces", "paragraphs", "lines".
QString measureKey(Measure measure);
std::optional<Measure> measureFromKey(const QString &key);

// The settings key of the measure: "Column2" to "Column7".
QString measureSettingsKey(Measure measure);

qint64 measureValue(const FileCounts &counts, Measure measure);

// `sum` + `count` for the totals, held at the largest (or smallest) number a
// qint64 holds where the sum would overflow: counts kept in the cache or
// handed over by a tool may be as large as any qint64.
qint64 addToTotal(qint64 sum, qint64 count);
