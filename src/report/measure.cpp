// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/measure.h"

#include <QtNumeric>

#include <limits>

// Maps each of the six measures to its column title, its command-line and JSON key and its value
// in a file's counts, each through a switch over the enum, and adds counts to totals without
// overflowing. measureFromKey searches by comparing against measureKey, so every key parses back
// to the measure it came from.
QList<Measure> allMeasures() {
    return {Measure::Pages,      Measure::Words, Measure::Characters, Measure::CharactersWithSpaces,
            Measure::Paragraphs, Measure::Lines};
}

QString measureTitle(Measure measure) {
    switch (measure) {
    case Measure::Pages:
        return QStringLiteral("Pages");
    case Measure::Words:
        return QStringLiteral("Words");
    case Measure::Characters:
        return QStringLiteral("Characters");
    case Measure::CharactersWithSpaces:
        return QStringLiteral("Characters (with spaces)");
    case Measure::Paragraphs:
        return QStringLiteral("Paragraphs");
    case Measure::Lines:
        return QStringLiteral("Lines");
    }
    // Reached only for a value outside the enum's six.
    return {};
}

QString measureKey(Measure measure) {
    switch (measure) {
    case Measure::Pages:
        return QStringLiteral("pages");
    case Measure::Words:
        return QStringLiteral("words");
    case Measure::Characters:
        return QStringLiteral("characters");
    case Measure::CharactersWithSpaces:
        return QStringLiteral("charactersWithSpaces");
    case Measure::Paragraphs:
        return QStringLiteral("paragraphs");
    case Measure::Lines:
        return QStringLiteral("lines");
    }
    return {};
}

std::optional<Measure> measureFromKey(const QString &key) {
    for (const Measure measure : allMeasures()) {
        // Case does not count: "WORDS" and "Words" both give Words.
        if (measureKey(measure).compare(key, Qt::CaseInsensitive) == 0)
            return measure;
    }
    return std::nullopt;
}

QString measureSettingsKey(Measure measure) {
    // Tied to the enum's order: Pages (0) gives "Column2", Lines (5) "Column7"; reordering the
    // enum renames the saved settings.
    return QStringLiteral("Column") + QString::number(static_cast<int>(measure) + 2);
}

qint64 measureValue(const FileCounts &counts, Measure measure) {
    switch (measure) {
    case Measure::Pages:
        return counts.pages;
    case Measure::Words:
        return counts.words;
    case Measure::Characters:
        return counts.characters;
    case Measure::CharactersWithSpaces:
        return counts.charactersWithSpaces;
    case Measure::Paragraphs:
        return counts.paragraphs;
    case Measure::Lines:
        return counts.lines;
    }
    return 0;
}

qint64 addToTotal(qint64 sum, qint64 count) {
    qint64 total = 0;
    // The direction follows the sign of count: adding 1 to the largest qint64 overflows upward and
    // stays the largest; a negative count can only overflow downward.
    if (qAddOverflow(sum, count, &total))
        return count > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return total;
}
