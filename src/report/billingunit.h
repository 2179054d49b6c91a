// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"

#include <QList>
#include <QString>

#include <optional>

// What a billing unit is counted from.
enum class UnitBasis { Words, Characters, CharactersWithSpaces, Pages };

// How a file's measure becomes units: a started unit counts in full (as the
// court-fee laws that price by the line or page say), or the exact quotient
// rounded half up to two decimals.
enum class UnitRounding { StartedUnit, Exact };

// A unit that a translation job is billed by: `size` of the basis make one
// unit. A preset has an id ("line55"); a custom unit has none.
struct BillingUnit {
    QString id;
    UnitBasis basis = UnitBasis::Words;
    qint64 size = 1;
    QString title;      // the column title, plural: "Standard lines (55)"
    QString definition; // one sentence for the quote: "one line of 55 characters with spaces"

    bool operator==(const BillingUnit &other) const {
        return id == other.id && basis == other.basis && size == other.size;
    }
};

// The largest `size` a custom unit may have.
constexpr qint64 MaximumUnitSize = 1000000000;

// words, line55, line60, page1800, page1500, page1125, kchars, sheet40000,
// pages, in that order.
QList<BillingUnit> billingUnitPresets();

// A preset by its id, or a custom unit written "N:words", "N:characters" or
// "N:charactersWithSpaces" (N from 1 to MaximumUnitSize); letter case does
// not count. Nothing for any other text.
std::optional<BillingUnit> billingUnitFromText(const QString &text);

// A custom unit of `size` of `basis`.
BillingUnit customBillingUnit(UnitBasis basis, qint64 size);

// How the unit is written on the command line: its id, or "N:basis".
QString billingUnitText(const BillingUnit &unit);

// The basis as written after "N:": "words", "characters",
// "charactersWithSpaces", "pages".
QString unitBasisKey(UnitBasis basis);

// The file's measure that the unit is counted from.
qint64 basisValue(const FileCounts &counts, UnitBasis basis);

// The file's units in hundredths of a unit (1234 is 12.34 units), from the
// exact measure: a whole number of units when a started unit counts in full,
// otherwise the quotient rounded half up to the hundredth. Held at the
// largest qint64 rather than overflowing.
qint64 unitHundredths(const BillingUnit &unit, UnitRounding rounding, const FileCounts &counts);
