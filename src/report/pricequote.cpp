// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/pricequote.h"

#include "report/measure.h"

#include <limits>

namespace {
// Parses and writes decimal amounts held as scaled whole numbers, and prices files by a billing
// unit. Parsing splits at the dot, checks the digits and scales by a power of ten; formatting
// divides and zero-pads the remainder. A file's units come from unitHundredths and its price from
// units times rate taken in 128 bits, and quoteTotals sums both with saturation before applying
// the minimum charge. Largest caps a price that does not fit in qint64.
constexpr qint64 Largest = std::numeric_limits<qint64>::max();

qint64 powerOfTen(int decimals) {
    qint64 power = 1;
    for (int i = 0; i < decimals; ++i)
        power *= 10;
    return power;
}

// Gives the text back only when every character is an ASCII digit, otherwise empty; callers
// compare the result with the input, so an empty input passes here and has to be rejected
// separately.
QString digitsOnly(const QString &text) {
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    }
    return text;
}
} // namespace

std::optional<qint64> parseDecimal(const QString &text, int decimals) {
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const QString whole = dot < 0 ? text : text.left(dot);
    QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    // Rejects empty text and a lone dot, a trailing dot ("12."), any sign, space or second dot,
    // and too many decimals; a leading dot is taken, ".5" reading as 0.5.
    if ((whole.isEmpty() && fraction.isEmpty()) || (dot >= 0 && fraction.isEmpty()) ||
        digitsOnly(whole) != whole || digitsOnly(fraction) != fraction ||
        fraction.size() > decimals)
        return std::nullopt;
    // Pads the fraction on the right to the scale: "0.5" with 4 decimals gives "5000", so the
    // value is 5000.
    fraction = fraction.leftJustified(decimals, QLatin1Char('0'));
    bool ok = true;
    const qint64 wholeValue = whole.isEmpty() ? 0 : whole.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const qint64 fractionValue = fraction.isEmpty() ? 0 : fraction.toLongLong();
    qint64 scaled = 0;
    // Example: "1.25" with 2 decimals is 1 × 100 + 25 = 125; a whole part too large for the scale
    // is refused here rather than wrapping.
    if (qMulOverflow(wholeValue, powerOfTen(decimals), &scaled) ||
        qAddOverflow(scaled, fractionValue, &scaled))
        return std::nullopt;
    return scaled;
}

std::optional<qint64> parseLocaleDecimal(const QString &text, int decimals, const QLocale &locale) {
    QString plain = text.trimmed();
    const QString point = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    if (point != QLatin1String(".")) {
        // "1.234,56" and "1234.56" are both meant by someone typing in German.
        if (plain.contains(point)) {
            // The group separator is removed only when the locale's mark is present: in German
            // "1.234" has no comma, so its dot stays a decimal point, and with 2 decimals it is
            // refused for having three.
            if (!group.isEmpty())
                plain.remove(group);
            plain.replace(point, QStringLiteral("."));
        }
    } else if (!group.isEmpty()) {
        plain.remove(group);
    }
    // Some locales group with a non-breaking space; people type a plain one.
    plain.remove(QLatin1Char(' '));
    return parseDecimal(plain, decimals);
}

QString plainDecimal(qint64 value, int decimals) {
    const qint64 power = powerOfTen(decimals);
    // Integer division and remainder split the scaled value: 123450 with 2 decimals gives "1234"
    // and "50".
    const QString whole = QString::number(value / power);
    if (decimals == 0)
        return whole;
    return whole + QLatin1Char('.') +
           QString::number(value % power).rightJustified(decimals, QLatin1Char('0'));
}

QString plainRate(qint64 rate) {
    QString text = plainDecimal(rate, RateDecimals);
    // Keep the cents, drop the zeros after them.
    while (text.endsWith(QLatin1Char('0')) && text.size() - text.indexOf(QLatin1Char('.')) - 1 > 2)
        text.chop(1);
    return text;
}

QString localeDecimal(qint64 value, int decimals, const QLocale &locale) {
    const qint64 power = powerOfTen(decimals);
    // Only the whole part gets the locale's grouping; the decimals stay plain zero-padded digits.
    const QString whole = locale.toString(value / power);
    if (decimals == 0)
        return whole;
    return whole + locale.decimalPoint() +
           QString::number(value % power).rightJustified(decimals, QLatin1Char('0'));
}

QString localeMoney(qint64 cents, const QString &currency, const QLocale &locale) {
    return localeDecimal(cents, 2, locale) + QChar(0x00A0) + currency;
}

QString localeRate(qint64 rate, const QString &currency, const QLocale &locale) {
    const QString plain = plainRate(rate);
    // Counts the decimals plainRate kept and divides the rate down to them: 850 (0.085) keeps
    // three, giving 85 at 3 decimals, "0,085" in German; 20000 keeps two, giving 200, "2,00".
    const int decimals = static_cast<int>(plain.size() - plain.indexOf(QLatin1Char('.')) - 1);
    qint64 scaled = rate;
    for (int i = decimals; i < RateDecimals; ++i)
        scaled /= 10;
    return localeDecimal(scaled, decimals, locale) + QChar(0x00A0) + currency;
}

std::optional<QString> currencyCode(const QString &text) {
    if (text.size() != 3)
        return std::nullopt;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('z'))))
            return std::nullopt;
    }
    // Only ASCII letters count, in either case: "eur" gives "EUR".
    return text.toUpper();
}

QString plainUnits(qint64 hundredths, UnitRounding rounding) {
    if (rounding == UnitRounding::StartedUnit)
        return QString::number(hundredths / 100);
    return plainDecimal(hundredths, 2);
}

QString localeUnits(qint64 hundredths, UnitRounding rounding, const QLocale &locale) {
    if (rounding == UnitRounding::StartedUnit)
        return localeDecimal(hundredths / 100, 0, locale);
    return localeDecimal(hundredths, 2, locale);
}

QString QuoteTerms::priceTitle() const {
    return QStringLiteral("Price (%1)").arg(currency);
}

qint64 fileUnits(const QuoteTerms &terms, const FileCounts &counts) {
    if (!terms.unit)
        return 0;
    return unitHundredths(*terms.unit, terms.rounding, counts);
}

qint64 filePriceCents(const QuoteTerms &terms, const FileCounts &counts) {
    if (!terms.hasPrice())
        return 0;
    // Units in 10^-2 times the rate in 10^-4 is the price in 10^-6 of the
    // currency unit; 10^4 of those make a cent. The product can pass 2^63,
    // so it is taken in 128 bits.
    const __int128 millionths =
        static_cast<__int128>(fileUnits(terms, counts)) * static_cast<__int128>(*terms.rate);
    // Adding 5000 before dividing rounds half up: 12.34 units at 0.085 is 1234 × 850 = 1048900
    // millionths, giving 105 cents.
    const __int128 cents = (millionths + 5000) / 10000;
    return cents > Largest ? Largest : static_cast<qint64>(cents);
}

QuoteTotals quoteTotals(const QuoteTerms &terms, const QList<FileCounts> &files) {
    QuoteTotals totals;
    for (const FileCounts &counts : files) {
        totals.unitHundredths = addToTotal(totals.unitHundredths, fileUnits(terms, counts));
        totals.filesCents = addToTotal(totals.filesCents, filePriceCents(terms, counts));
    }
    totals.jobCents = totals.filesCents;
    // The minimum needs a rate, not only a unit; a minimum of 0 never raises a sum of zero or
    // more.
    if (terms.hasPrice() && totals.filesCents < terms.minimumCents) {
        totals.jobCents = terms.minimumCents;
        totals.minimumApplied = true;
    }
    return totals;
}

qint64 weightedWords(qint64 words, const Repetitions &repetitions, int weightPercent) {
    const qint64 repeated = qMin(words, repetitions.wordsWithin + repetitions.wordsAcross);
    // Repeated words are capped at the file's words and the weight at 0 to 100: 333 repeated words
    // at 30% add (9990 + 50) / 100 = 100.
    return repetitions.newWords(words) + (repeated * qBound(0, weightPercent, 100) + 50) / 100;
}
