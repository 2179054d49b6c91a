// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/repetitiontally.h"
#include "report/billingunit.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

// Money and rates are held as whole numbers, never in binary floating point:
// amounts in cents (hundredths of the currency unit), rates per unit in
// ten-thousandths, so that a rate of 0.085 a word is exact too.
constexpr int RateDecimals = 4;

// A decimal written with a dot ("1.25", "12", "0.085") as a whole number of
// 10^-`decimals`: "1.25" with 2 decimals is 125. Nothing for a negative
// number, more decimals than `decimals`, a number too large for qint64, or
// anything that is not such a decimal.
std::optional<qint64> parseDecimal(const QString &text, int decimals);

// The same, as the user types it in `locale`: its decimal mark (a dot is
// taken too when the locale's mark is a comma), its group separators.
std::optional<qint64> parseLocaleDecimal(const QString &text, int decimals, const QLocale &locale);

// `value` 10^-`decimals` as plain text: a dot, no group separators, exactly
// `decimals` decimals ("1234.50").
QString plainDecimal(qint64 value, int decimals);

// A rate as plain text without trailing zeros beyond the cents: "1.55",
// "0.085", "2.00".
QString plainRate(qint64 rate);

// As the user's locale writes it: "1.234,56" in German.
QString localeDecimal(qint64 value, int decimals, const QLocale &locale);
// Cents with the currency: "1.234,56 EUR" in German, "1,234.56 EUR" in English.
QString localeMoney(qint64 cents, const QString &currency, const QLocale &locale);
QString localeRate(qint64 rate, const QString &currency, const QLocale &locale);

// An ISO 4217 code: three letters. Returns it in capitals, or nothing.
std::optional<QString> currencyCode(const QString &text);

// Units as plain text: a whole number when a started unit counts in full
// ("12"), two decimals otherwise ("12.34").
QString plainUnits(qint64 hundredths, UnitRounding rounding);
QString localeUnits(qint64 hundredths, UnitRounding rounding, const QLocale &locale);

// What a job is quoted by. Without a unit nothing is quoted; without a rate
// only the units are shown.
struct QuoteTerms {
    std::optional<BillingUnit> unit;
    UnitRounding rounding = UnitRounding::StartedUnit;
    std::optional<qint64> rate; // per unit, in ten-thousandths
    QString currency;           // set whenever rate is
    qint64 minimumCents = 0;    // the least a job costs; 0: none

    bool hasUnit() const { return unit.has_value(); }
    bool hasPrice() const { return unit.has_value() && rate.has_value(); }
    // "Price (EUR)"
    QString priceTitle() const;
};

// A file's units (in hundredths) and price (in cents): units times the rate,
// rounded half up to the cent. Held at the largest qint64 rather than
// overflowing.
qint64 fileUnits(const QuoteTerms &terms, const FileCounts &counts);
qint64 filePriceCents(const QuoteTerms &terms, const FileCounts &counts);

struct QuoteTotals {
    qint64 unitHundredths = 0; // the sum of the files' units
    qint64 filesCents = 0;     // the sum of the files' prices
    qint64 jobCents = 0;       // that sum, raised to the minimum charge when below it
    bool minimumApplied = false;
};

// The words that a quote by words charges for a file of `words` words with
// `repetitions`: its new words in full, and its repeated words (within the
// file and across files) at `weightPercent` percent, rounded half up.
qint64 weightedWords(qint64 words, const Repetitions &repetitions, int weightPercent);

QuoteTotals quoteTotals(const QuoteTerms &terms, const QList<FileCounts> &files);
