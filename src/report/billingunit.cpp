// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/billingunit.h"

#include <limits>

namespace {
BillingUnit preset(const char *id, UnitBasis basis, qint64 size, const char *title,
                   const char *definition) {
    // Ids are read as Latin-1, while titles and definitions are read as UTF-8.
    return {QString::fromLatin1(id), basis, size, QString::fromUtf8(title),
            QString::fromUtf8(definition)};
}

constexpr qint64 Largest = std::numeric_limits<qint64>::max();

// `whole` * 100 + `hundredths`, held at the largest qint64.
qint64 hundredthsOf(qint64 whole, qint64 hundredths) {
    // The check comes before the multiplication, so the result never overflows. Any whole above
    // (Largest - hundredths) / 100 would carry whole * 100 + hundredths past the qint64 maximum.
    if (whole > (Largest - hundredths) / 100)
        return Largest;
    return whole * 100 + hundredths;
}
} // namespace

QList<BillingUnit> billingUnitPresets() {
    // The list is rebuilt on each call. billingUnitFromText matches ids against it in this order.
    return {
        preset("words", UnitBasis::Words, 1, "Billed words", "one word"),
        preset("line55", UnitBasis::CharactersWithSpaces, 55, "Standard lines (55)",
               "one standard line of 55 characters with spaces"),
        preset("line60", UnitBasis::CharactersWithSpaces, 60, "Lines (60)",
               "one line of 60 characters with spaces"),
        preset("page1800", UnitBasis::CharactersWithSpaces, 1800, "Standard pages (1800)",
               "one standard page of 1,800 characters with spaces"),
        preset("page1500", UnitBasis::CharactersWithSpaces, 1500, "Standard pages (1500)",
               "one standard page of 1,500 characters with spaces"),
        preset("page1125", UnitBasis::CharactersWithSpaces, 1125, "Sworn pages (1125)",
               "one sworn translation page of 1,125 characters with spaces"),
        preset("kchars", UnitBasis::Characters, 1000, "Thousands of characters",
               "1,000 characters without spaces"),
        preset("sheet40000", UnitBasis::CharactersWithSpaces, 40000, "Author's sheets (40000)",
               "one author's sheet of 40,000 characters with spaces"),
        preset("pages", UnitBasis::Pages, 1, "Billed pages", "one page of the PDF"),
    };
}

QString unitBasisKey(UnitBasis basis) {
    switch (basis) {
    case UnitBasis::Words:
        return QStringLiteral("words");
    case UnitBasis::Characters:
        return QStringLiteral("characters");
    case UnitBasis::CharactersWithSpaces:
        return QStringLiteral("charactersWithSpaces");
    case UnitBasis::Pages:
        return QStringLiteral("pages");
    }
    // This is reached only for a value outside the four enumerators, and it gives an empty key.
    return {};
}

BillingUnit customBillingUnit(UnitBasis basis, qint64 size) {
    // A custom unit keeps an empty id, which billingUnitText uses to tell it from a preset.
    BillingUnit unit;
    unit.basis = basis;
    unit.size = size;
    switch (basis) {
    case UnitBasis::Words:
        unit.title = QStringLiteral("Units (%1 words)").arg(size);
        unit.definition = QStringLiteral("%1 words").arg(size);
        break;
    case UnitBasis::Characters:
        unit.title = QStringLiteral("Units (%1 characters)").arg(size);
        unit.definition = QStringLiteral("%1 characters without spaces").arg(size);
        break;
    case UnitBasis::CharactersWithSpaces:
        unit.title = QStringLiteral("Units (%1 characters with spaces)").arg(size);
        unit.definition = QStringLiteral("%1 characters with spaces").arg(size);
        break;
    case UnitBasis::Pages:
        unit.title = QStringLiteral("Units (%1 pages)").arg(size);
        unit.definition = QStringLiteral("%1 pages of the PDF").arg(size);
        break;
    }
    return unit;
}

std::optional<BillingUnit> billingUnitFromText(const QString &text) {
    const QString trimmed = text.trimmed();
    for (const BillingUnit &unit : billingUnitPresets()) {
        // Preset ids match case-insensitively after trimming, so " Line55 " gives the 55-character
        // line.
        if (unit.id.compare(trimmed, Qt::CaseInsensitive) == 0)
            return unit;
    }
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 size = trimmed.left(colon).toLongLong(&ok);
    // The number before the colon must parse and lie within 1..MaximumUnitSize. "250:words" gives
    // 250-word units, while "0:words" gives nothing.
    if (!ok || size < 1 || size > MaximumUnitSize)
        return std::nullopt;
    const QString basisKey = trimmed.mid(colon + 1);
    for (const UnitBasis basis :
         {UnitBasis::Words, UnitBasis::Characters, UnitBasis::CharactersWithSpaces}) {
        if (unitBasisKey(basis).compare(basisKey, Qt::CaseInsensitive) == 0)
            return customBillingUnit(basis, size);
    }
    return std::nullopt;
}

QString billingUnitText(const BillingUnit &unit) {
    if (!unit.id.isEmpty())
        return unit.id;
    // This writes the form billingUnitFromText reads back: 250 words gives "250:words".
    return QString::number(unit.size) + QLatin1Char(':') + unitBasisKey(unit.basis);
}

qint64 basisValue(const FileCounts &counts, UnitBasis basis) {
    switch (basis) {
    case UnitBasis::Words:
        return counts.words;
    case UnitBasis::Characters:
        return counts.characters;
    case UnitBasis::CharactersWithSpaces:
        return counts.charactersWithSpaces;
    case UnitBasis::Pages:
        return counts.pages;
    }
    return 0;
}

qint64 unitHundredths(const BillingUnit &unit, UnitRounding rounding, const FileCounts &counts) {
    // A negative count is taken as 0 and a size below 1 as 1, so the division is always defined.
    const qint64 measure = qMax<qint64>(0, basisValue(counts, unit.basis));
    const qint64 size = qMax<qint64>(1, unit.size);
    const qint64 whole = measure / size;
    const qint64 rest = measure % size;
    if (rounding == UnitRounding::StartedUnit)
        return hundredthsOf(whole + (rest > 0 ? 1 : 0), 0);
    // rest < size <= MaximumUnitSize, so rest * 200 stays far within qint64;
    // (2 * rest * 100 + size) / (2 * size) is rest * 100 / size rounded half up.
    const qint64 hundredths = (2 * rest * 100 + size) / (2 * size);
    // For 2,700 characters in 1,800-character pages, whole is 1 and rest is 900. That gives
    // (180,000 + 1,800) / 3,600 = 50 hundredths, for a total of 150.
    return hundredthsOf(whole, hundredths);
}
