// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/billingunit.h"
#include "report/pricequote.h"
#include "report/reportformat.h"

#include <QTest>

#include <limits>

// Billing units, rates and prices on hand-computed figures, and the quote's
// columns in the counter's reports.
class TestPriceQuote : public QObject {
    Q_OBJECT
private:
    // Builds counts with only pages, words and both character measures set. Pages defaults to 1,
    // so the units rows pass 4 to tell the "pages" unit apart from a single page.
    static FileCounts counts(qint64 words, qint64 characters, qint64 withSpaces, qint64 pages = 1) {
        FileCounts counts;
        counts.pages = pages;
        counts.words = words;
        counts.characters = characters;
        counts.charactersWithSpaces = withSpaces;
        return counts;
    }

    // The text must name a known unit, because the result is dereferenced right after the
    // assertion.
    static BillingUnit unit(const char *text) {
        const auto found = billingUnitFromText(QString::fromLatin1(text));
        Q_ASSERT(found);
        return *found;
    }

    // Terms left at the default rate of -1 carry a unit and a rounding but no rate and no
    // currency. Any rate of zero or more also sets the currency to EUR. Rates are in
    // ten-thousandths of the currency, so 15500 is 1.55, and the minimum is in cents.
    static QuoteTerms terms(const char *unitText, UnitRounding rounding, qint64 rate = -1,
                            qint64 minimumCents = 0) {
        QuoteTerms terms;
        terms.unit = unit(unitText);
        terms.rounding = rounding;
        if (rate >= 0) {
            terms.rate = rate;
            terms.currency = QStringLiteral("EUR");
        }
        terms.minimumCents = minimumCents;
        return terms;
    }

private slots:
    // Each row gives a unit text, whether it parses, and the expected basis and size. For rows
    // that fail, the basis and size are zeros that the test never reads.
    void unitsFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        QTest::addColumn<int>("basis");
        QTest::addColumn<qint64>("size");
        // A preset name maps to its own basis and size: "line55" counts characters with spaces in
        // blocks of 55.
        QTest::newRow("preset") << "line55" << true
                                << static_cast<int>(UnitBasis::CharactersWithSpaces) << qint64(55);
        // Letter case is ignored, so "KChars" gives the same thousand-character unit as "kchars".
        QTest::newRow("letter case")
            << "KChars" << true << static_cast<int>(UnitBasis::Characters) << qint64(1000);
        // A custom unit is written as size, colon, basis name.
        QTest::newRow("custom words")
            << "250:words" << true << static_cast<int>(UnitBasis::Words) << qint64(250);
        QTest::newRow("custom with spaces")
            << "1650:charactersWithSpaces" << true
            << static_cast<int>(UnitBasis::CharactersWithSpaces) << qint64(1650);
        // A size of zero is refused, as is one past a billion. Only the listed bases and presets
        // are known, so "line56" is not read as 56-character lines.
        QTest::newRow("zero") << "0:words" << false << 0 << qint64(0);
        QTest::newRow("too large") << "1000000001:characters" << false << 0 << qint64(0);
        QTest::newRow("unknown basis") << "5:lines" << false << 0 << qint64(0);
        QTest::newRow("unknown preset") << "line56" << false << 0 << qint64(0);
    }
    void unitsFromText() {
        QFETCH(QString, text);
        QFETCH(bool, known);
        QFETCH(int, basis);
        QFETCH(qint64, size);
        const auto found = billingUnitFromText(text);
        QCOMPARE(found.has_value(), known);
        if (!known)
            return;
        QCOMPARE(static_cast<int>(found->basis), basis);
        QCOMPARE(found->size, size);
        // The text written for a parsed unit must parse back to an equal unit, so the text form
        // loses nothing.
        QCOMPARE(billingUnitFromText(billingUnitText(*found)), found);
    }

    // 969 characters with spaces are 17.618... standard lines; 818 characters
    // without spaces 0.818 thousands.
    void units_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("rounding");
        // Units are compared in hundredths, so 17.62 lines is 1762.
        QTest::addColumn<qint64>("hundredths");
        // Rounding modes travel through the data table as ints and are cast back in units().
        const int up = static_cast<int>(UnitRounding::StartedUnit);
        const int exact = static_cast<int>(UnitRounding::Exact);
        // Started units round any fraction up: 17.618 lines bill as 18, or 1800.
        QTest::newRow("line55 started") << "line55" << up << qint64(1800);
        // Exact rounding keeps two decimals, half up: 17.618 becomes 17.62.
        QTest::newRow("line55 exact") << "line55" << exact << qint64(1762);
        QTest::newRow("line60 exact") << "line60" << exact << qint64(1615); // 16.15
        // 818 / 1000 = 0.818 is one started thousand, or 0.82 exact.
        QTest::newRow("kchars started") << "kchars" << up << qint64(100);
        QTest::newRow("kchars exact") << "kchars" << exact << qint64(82);
        // The page unit reads characters with spaces: 969 / 1800 is about 0.54, which is one
        // started page.
        QTest::newRow("page1800 started") << "page1800" << up << qint64(100);
        // The word unit counts each of the 173 words as one unit.
        QTest::newRow("words") << "words" << up << qint64(17300);
        // The pages unit takes the page count, 4 here, not a character measure.
        QTest::newRow("pages") << "pages" << exact << qint64(400);
        // 173 / 8 = 21.625: half up to 21.63.
        QTest::newRow("half up") << "8:words" << exact << qint64(2163);
    }
    void units() {
        QFETCH(QString, unit);
        QFETCH(int, rounding);
        QFETCH(qint64, hundredths);
        const auto billing = billingUnitFromText(unit);
        QVERIFY(billing);
        // Every row measures the same file: 4 pages, 173 words, 818 characters and 969 with
        // spaces.
        QCOMPARE(
            unitHundredths(*billing, static_cast<UnitRounding>(rounding), counts(173, 818, 969, 4)),
            hundredths);
    }

    // Exact multiples bill no extra unit: 3600 / 1800 is 2 pages, or 200. One more character
    // starts a third page, giving 300, while exact rounding of 2.0006 stays at 200. An empty file
    // bills zero, not one started unit.
    void exactMultiplesAndEmptyFiles() {
        const BillingUnit page = unit("page1800");
        QCOMPARE(unitHundredths(page, UnitRounding::StartedUnit, counts(0, 0, 3600)), 200);
        QCOMPARE(unitHundredths(page, UnitRounding::StartedUnit, counts(0, 0, 3601)), 300);
        QCOMPARE(unitHundredths(page, UnitRounding::Exact, counts(0, 0, 3601)), 200);
        QCOMPARE(unitHundredths(page, UnitRounding::StartedUnit, counts(0, 0, 0)), 0);
        // A hundredths count for the largest word count would be a hundred times past the qint64
        // range. The result instead stops at the largest value.
        const qint64 largest = std::numeric_limits<qint64>::max();
        QCOMPARE(unitHundredths(unit("words"), UnitRounding::Exact, counts(largest, 0, 0)),
                 largest);
    }

    void prices_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("rounding");
        // Rates are in ten-thousandths, so 15500 is 1.55 and 850 is 0.085. Prices are in cents.
        QTest::addColumn<qint64>("rate");
        QTest::addColumn<qint64>("cents");
        const int up = static_cast<int>(UnitRounding::StartedUnit);
        const int exact = static_cast<int>(UnitRounding::Exact);
        // 18 lines at 1.55
        QTest::newRow("lines started") << "line55" << up << qint64(15500) << qint64(2790);
        // 17.62 lines at 1.25 = 22.025, half up to 22.03
        QTest::newRow("lines exact") << "line55" << exact << qint64(12500) << qint64(2203);
        // 173 words at 0.085 = 14.705, half up to 14.71
        QTest::newRow("words") << "words" << up << qint64(850) << qint64(1471);
        // 0.82 thousands at 0.0001 = 0.000082: under half a cent
        QTest::newRow("below half a cent") << "kchars" << exact << qint64(1) << qint64(0);
    }
    void prices() {
        QFETCH(QString, unit);
        QFETCH(int, rounding);
        QFETCH(qint64, rate);
        QFETCH(qint64, cents);
        QuoteTerms quote;
        quote.unit = billingUnitFromText(unit);
        quote.rounding = static_cast<UnitRounding>(rounding);
        quote.rate = rate;
        quote.currency = QStringLiteral("EUR");
        // The price multiplies the units already rounded to hundredths. Exact lines therefore use
        // 17.62: 17.62 × 1.25 = 22.025 becomes 22.03, where 17.618 × 1.25 = 22.0225 would have
        // given 22.02.
        QCOMPARE(filePriceCents(quote, counts(173, 818, 969)), cents);
    }

    // The files are rounded one by one: 3 files of 0.005 each are 0.03, not 0.02.
    void minimumCharge() {
        // A rate of 50 is 0.005 per word, so each one-word file costs half a cent, rounded up to a
        // whole cent.
        QuoteTerms quote = terms("words", UnitRounding::StartedUnit, 50, 0);
        const QList<FileCounts> files{counts(1, 0, 0), counts(1, 0, 0), counts(1, 0, 0)};
        QuoteTotals totals = quoteTotals(quote, files);
        // Units add up across files: three single words are 300 hundredths.
        QCOMPARE(totals.unitHundredths, 300);
        QCOMPARE(totals.filesCents, 3);
        // With no minimum, the job costs what the files cost.
        QCOMPARE(totals.jobCents, 3);
        QVERIFY(!totals.minimumApplied);

        // A 30.00 minimum raises the job's price and sets minimumApplied. The files' own sum stays
        // at 3 cents.
        quote.minimumCents = 3000;
        totals = quoteTotals(quote, files);
        QCOMPARE(totals.filesCents, 3);
        QCOMPARE(totals.jobCents, 3000);
        QVERIFY(totals.minimumApplied);

        // A minimum below the files' sum changes nothing, since the minimum only ever raises the
        // price.
        quote.minimumCents = 2;
        QCOMPARE(quoteTotals(quote, files).jobCents, 3);
    }

    void parseDecimals_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<qint64>("value"); // -1: not a number
        // The decimals argument is the scale: "1.25" with 2 decimals is 125 hundredths.
        QTest::newRow("cents") << "1.25" << 2 << qint64(125);
        QTest::newRow("whole") << "12" << 2 << qint64(1200);
        // With 4 decimals, "0.085" is 850 ten-thousandths, the rate scale used in the price rows.
        QTest::newRow("rate") << "0.085" << 4 << qint64(850);
        // Fewer decimals than the scale are padded with zeros.
        QTest::newRow("one decimal") << "1.5" << 2 << qint64(150);
        // Extra decimals are refused rather than rounded.
        QTest::newRow("too many decimals") << "1.255" << 2 << qint64(-1);
        // Minus signs, commas, a trailing dot, empty text and exponents are all refused.
        QTest::newRow("negative") << "-1" << 2 << qint64(-1);
        QTest::newRow("comma") << "1,25" << 2 << qint64(-1);
        QTest::newRow("dot alone") << "1." << 2 << qint64(-1);
        QTest::newRow("empty") << "" << 2 << qint64(-1);
        QTest::newRow("exponent") << "1e3" << 2 << qint64(-1);
        // Twenty nines are past qint64 and are refused rather than wrapping.
        QTest::newRow("too large") << "99999999999999999999" << 2 << qint64(-1);
    }
    void parseDecimals() {
        QFETCH(QString, text);
        QFETCH(int, decimals);
        QFETCH(qint64, value);
        const auto parsed = parseDecimal(text, decimals);
        // value_or(-1) turns a refused text into -1, so one column covers both outcomes.
        QCOMPARE(parsed.value_or(-1), value);
    }

    void decimalCommaLocale() {
        const QLocale german(QLocale::German, QLocale::Germany);
        // German groups thousands with dots and uses a comma as the decimal mark.
        QCOMPARE(parseLocaleDecimal(QStringLiteral("1.234,56"), 2, german), qint64(123456));
        QCOMPARE(parseLocaleDecimal(QStringLiteral("0,085"), 4, german), qint64(850));
        // Under German, a text with one dot and one decimal still reads as one and a half, not as
        // a grouped 15.
        QCOMPARE(parseLocaleDecimal(QStringLiteral("1.5"), 2, german), qint64(150));
        // The amount uses the locale's grouping and decimal mark and is joined to the currency
        // code by a no-break space.
        QCOMPARE(localeMoney(123456, QStringLiteral("EUR"), german),
                 QStringLiteral("1.234,56\u00a0EUR"));
        QCOMPARE(localeRate(850, QStringLiteral("EUR"), german), QStringLiteral("0,085\u00a0EUR"));
        // Exact units show two decimals. Started units show whole numbers, so 690000 hundredths is
        // 6.900.
        QCOMPARE(localeUnits(1762, UnitRounding::Exact, german), QStringLiteral("17,62"));
        QCOMPARE(localeUnits(690000, UnitRounding::StartedUnit, german), QStringLiteral("6.900"));
        const QLocale english(QLocale::English, QLocale::UnitedStates);
        QCOMPARE(localeMoney(123456, QStringLiteral("USD"), english),
                 QStringLiteral("1,234.56\u00a0USD"));
        // The plain forms ignore the locale: no grouping, a dot as decimal mark, and a leading
        // zero for amounts under one.
        QCOMPARE(plainDecimal(123456, 2), QStringLiteral("1234.56"));
        QCOMPARE(plainDecimal(5, 2), QStringLiteral("0.05"));
        // Rates drop trailing zeros of their four decimals: 15500 shows as 1.55, while 850 keeps
        // its third decimal as 0.085.
        QCOMPARE(plainRate(15500), QStringLiteral("1.55"));
        QCOMPARE(plainRate(850), QStringLiteral("0.085"));
    }

    void currencyCodes() {
        // Lower case is accepted and returned upper case. Four letters, the euro sign and a code
        // with a digit are all refused.
        QCOMPARE(currencyCode(QStringLiteral("chf")), QStringLiteral("CHF"));
        QVERIFY(!currencyCode(QStringLiteral("EURO")));
        QVERIFY(!currencyCode(QStringLiteral("\u20ac")));
        QVERIFY(!currencyCode(QStringLiteral("E1R")));
    }

    // The unit's and the price's columns come after the measures; the totals
    // carry the job's price, raised to the minimum.
    void reportColumns_data() {
        QTest::addColumn<ReportFormat>("format");
        QTest::addColumn<QByteArray>("expected");
        // Both files use 55-character lines. a.pdf has 969 characters with spaces, 18 started
        // lines at 1.55 = 27.90. b.pdf has 50, one line at 1.55. The files sum to 29.45, so the
        // 40.00 minimum sets the total.
        QTest::newRow("csv") << ReportFormat::Csv
                             << QByteArray("Filename,Words,Standard lines (55),Price "
                                           "(EUR),Unreadable\r\n"
                                           "a.pdf,173,18,27.90,\r\n"
                                           "b.pdf,10,1,1.55,\r\n"
                                           "Total (2 files),183,19,40.00,\r\n");
        // JSON prints null for measures not asked for. The price and minimum appear as numbers
        // with two decimals, and the minimum appears only in the total.
        QTest::newRow("json")
            << ReportFormat::Json
            << QByteArray("{\"path\":\"/w/a.pdf\",\"file\":\"a.pdf\",\"pages\":null,"
                          "\"words\":173,\"characters\":null,\"charactersWithSpaces\":null,"
                          "\"paragraphs\":null,\"lines\":null,\"unit\":\"line55\",\"units\":18,"
                          "\"price\":27.90,\"currency\":\"EUR\",\"unreadable\":null,"
                          "\"pagesWithoutText\":0,\"pagesWithoutTextList\":\"\",\"ocrPages\":0}\n"
                          "{\"path\":\"/w/b.pdf\",\"file\":\"b.pdf\",\"pages\":null,"
                          "\"words\":10,\"characters\":null,\"charactersWithSpaces\":null,"
                          "\"paragraphs\":null,\"lines\":null,\"unit\":\"line55\",\"units\":1,"
                          "\"price\":1.55,\"currency\":\"EUR\",\"unreadable\":null,"
                          "\"pagesWithoutText\":0,\"pagesWithoutTextList\":\"\",\"ocrPages\":0}\n"
                          "{\"total\":true,\"files\":2,\"pages\":null,\"words\":183,"
                          "\"characters\":null,\"charactersWithSpaces\":null,"
                          "\"paragraphs\":null,\"lines\":null,\"unit\":\"line55\",\"units\":19,"
                          "\"price\":40.00,\"currency\":\"EUR\",\"minimum\":40.00,"
                          "\"unreadable\":0}\n");
        // Number columns are right-aligned under their headers, and a dashed rule sets off the
        // total.
        QTest::newRow("table") << ReportFormat::Table
                               << QByteArray("Filename         Words  Standard lines (55)  "
                                             "Price (EUR)\n"
                                             "a.pdf              173                   18        "
                                             "27.90\n"
                                             "b.pdf               10                    1         "
                                             "1.55\n"
                                             "---------------------------------------------------"
                                             "-----\n"
                                             "Total (2 files)    183                   19        "
                                             "40.00\n");
    }
    void reportColumns() {
        QFETCH(ReportFormat, format);
        QFETCH(QByteArray, expected);
        FileResult first;
        // Only Words is asked for, so the character counts set here print as null in JSON.
        first.counts = counts(173, 818, 969);
        FileResult second;
        second.counts = counts(10, 40, 50);
        const QList<ReportRow> rows{{QStringLiteral("a.pdf"), QStringLiteral("/w/a.pdf"), first},
                                    {QStringLiteral("b.pdf"), QStringLiteral("/w/b.pdf"), second}};
        // The terms bill started 55-character lines at 1.55 with a 40.00 minimum.
        const QByteArray report =
            formatReport(format, {Measure::Words}, rows, ReportLines::FilesAndTotal,
                         terms("line55", UnitRounding::StartedUnit, 15500, 4000));
        QCOMPARE(report, expected);
    }
};

QTEST_GUILESS_MAIN(TestPriceQuote)
#include "test_pricequote.moc"
