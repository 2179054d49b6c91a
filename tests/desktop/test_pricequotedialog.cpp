// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/pricequotedialog.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include "fixtures.h"

// The price quote dialog: its figures in a
// locale with a decimal comma, and its remembered settings.
class TestPriceQuoteDialog : public QObject {
    Q_OBJECT
private:
    // Set as XDG_CONFIG_HOME before any dialog is built, so the dialogs in every test read and
    // write their remembered settings here and not in the user's real configuration.
    QTemporaryDir m_config; // XDG_CONFIG_HOME: the settings store
    // Holds the printed quote PDF and is passed to runCounter as both of its directory arguments.
    QTemporaryDir m_work;
    ScriptedDialogs m_dialogs;

    // Two files whose counts drive every worked figure below: 173 words and 969 characters, and
    // 478 words and 2753 characters.
    static QList<QuoteFile> files() {
        const TableSnapshot table{
            {QStringLiteral("Filename"), QStringLiteral("Words"),
             QStringLiteral("Characters (with spaces)")},
            {{QStringLiteral("letter.pdf"), QStringLiteral("173"), QStringLiteral("969")},
             {QStringLiteral("report.pdf"), QStringLiteral("478"), QStringLiteral("2753")}}};
        return quoteFilesFromTable(table);
    }

    // Rate and minimum are typed as text, so they are parsed in the German default locale: "1,55"
    // is one euro fifty-five. The currency goes in lower case; settingsAreRemembered shows it
    // comes back as "EUR".
    static void fill(PriceQuoteDialog &dialog, const char *rate, const char *minimum) {
        auto *unit = childNamed<QComboBox>(dialog, "QuoteUnit");
        unit->setCurrentIndex(unit->findData(QStringLiteral("line55")));
        childNamed<QLineEdit>(dialog, "QuoteRate")->setText(QString::fromLatin1(rate));
        childNamed<QLineEdit>(dialog, "QuoteCurrency")->setText(QStringLiteral("eur"));
        childNamed<QLineEdit>(dialog, "QuoteMinimum")->setText(QString::fromLatin1(minimum));
    }

private slots:
    void initTestCase() {
        // Both must happen before the first dialog exists: the settings path for the store, and
        // the default locale for how typed amounts are parsed and how label figures are formatted.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }

    // 969 and 2753 characters with spaces are 18 and 51 started lines; at
    // 1,55 a line 27,90 and 79,05, together 106,95, under the minimum of 150.
    void figuresInTheUsersLocale() {
        PriceQuoteDialog dialog(m_dialogs, files());
        fill(dialog, "1,55", "150");
        QCOMPARE(childNamed<QLabel>(dialog, "QuoteTotal")->text(),
                 QStringLiteral("Total (2 files): 69 Standard lines (55), 150,00\u00a0EUR (the "
                                "minimum charge)"));
        // The table, unlike the label, writes its numbers with a decimal point whatever the
        // locale. Row 2 is the total row after the two files, and it shows the minimum 150.00
        // rather than the sum 106.95.
        const TableSnapshot table = dialog.quoteTable();
        QCOMPARE(table.columnTitles,
                 (QStringList{QStringLiteral("Filename"), QStringLiteral("Standard lines (55)"),
                              QStringLiteral("Price (EUR)")}));
        QCOMPARE(table.rows.value(0), (QStringList{QStringLiteral("letter.pdf"),
                                                   QStringLiteral("18"), QStringLiteral("27.90")}));
        QCOMPARE(table.rows.value(2),
                 (QStringList{QStringLiteral("Total (2 files)"), QStringLiteral("69"),
                              QStringLiteral("150.00")}));

        // Rounding index 1 keeps the fractions: 969 / 55 = 17.618, shown as 17,62, and 17.618 ×
        // 1,55 = 27.31. With the minimum cleared, the total is the plain sum 27.31 + 77.58 =
        // 104.89.
        childNamed<QComboBox>(dialog, "QuoteRounding")->setCurrentIndex(1);
        childNamed<QLineEdit>(dialog, "QuoteMinimum")->clear();
        // 17,62 and 50,05 lines: 27,31 and 77,58.
        QCOMPARE(childNamed<QLabel>(dialog, "QuoteTotal")->text(),
                 QStringLiteral("Total (2 files): 67,67 Standard lines (55), 104,89\u00a0EUR"));
        // The copy is tab separated, with one line for each row including the total, a newline
        // after the last, and decimal points.
        childNamed<QPushButton>(dialog, "CopyQuote")->click();
        QCOMPARE(QApplication::clipboard()->text(),
                 QStringLiteral("Filename\tStandard lines (55)\tPrice (EUR)\n"
                                "letter.pdf\t17.62\t27.31\n"
                                "report.pdf\t50.05\t77.58\n"
                                "Total (2 files)\t67.67\t104.89\n"));
    }

    // With every file's repetitions known, a unit of words charges the
    // repeated words at the weight: 143 new and 30 repeated words at 30% are
    // 152; 378 and 100 are 408. Other units, and unknown repetitions, are
    // quoted as before.
    void repetitionsWeighTheWords() {
        QList<QuoteFile> known = files();
        known[0].repetitions = Repetitions{10, 3, 20, 10};
        known[1].repetitions = Repetitions{40, 5, 0, 100};
        PriceQuoteDialog dialog(m_dialogs, known);
        auto *unit = childNamed<QComboBox>(dialog, "QuoteUnit");
        unit->setCurrentIndex(unit->findData(QStringLiteral("words")));
        // Rounding is set explicitly here, so the whole-number figures below do not depend on any
        // rounding left in the store by an earlier dialog.
        childNamed<QComboBox>(dialog, "QuoteRounding")->setCurrentIndex(0);
        auto *weight = childNamed<QSpinBox>(dialog, "QuoteRepetitionWeight");
        weight->setValue(30);
        // Reads column 1 of every row, the total row included. It asks for a fresh quoteTable on
        // each call, so it reflects the current weight and unit.
        const auto units = [&dialog] {
            QStringList column;
            for (const QStringList &row : dialog.quoteTable().rows)
                column << row.value(1);
            return column;
        };
        QCOMPARE(units(), (QStringList{QStringLiteral("152"), QStringLiteral("408"),
                                       QStringLiteral("560")}));
        // A weight of 100 charges repeated words in full, so the figures fall back to the plain
        // counts: 173 + 478 = 651.
        weight->setValue(100);
        QCOMPARE(units(), (QStringList{QStringLiteral("173"), QStringLiteral("478"),
                                       QStringLiteral("651")}));
        // A line unit ignores the weight: the started lines are 18, 51 and 69, as in the first
        // test.
        unit->setCurrentIndex(unit->findData(QStringLiteral("line55")));
        QCOMPARE(units(),
                 (QStringList{QStringLiteral("18"), QStringLiteral("51"), QStringLiteral("69")}));

        PriceQuoteDialog unknown(m_dialogs, files());
        // Without repetitions the weight cannot be set, and the label names the "Repetitions..."
        // command instead.
        QVERIFY(!childNamed<QSpinBox>(unknown, "QuoteRepetitionWeight")->isEnabled());
        QVERIFY(childNamed<QLabel>(unknown, "QuoteRepetitions")
                    ->text()
                    .contains(QStringLiteral("\"Repetitions...\"")));
    }

    // The printed quote is a document like any other: counted by Tallywick,
    // its words are the words of its text, and the form feed that ends its
    // page, as for every PDF.
    void thePrintedQuoteCountsAsItReads() {
        QuoteTerms terms;
        terms.unit = billingUnitFromText(QStringLiteral("line55"));
        // The rate is kept in ten-thousandths of the currency, so 15500 is 1,55, just as 0,085 is
        // kept as 850 below. The minimum is kept in cents, so 15000 is 150,00.
        terms.rate = 15500;
        terms.currency = QStringLiteral("EUR");
        terms.minimumCents = 15000;
        const QString html = quoteDocumentHtml(QStringLiteral("Marbleton Translations\nfor ACME"),
                                               terms, files(), QLocale());
        const QString pdf = m_work.filePath(QStringLiteral("quote.pdf"));
        // A result that tests false means the PDF was written.
        QVERIFY(!writeQuotePdf(html, pdf));
        QTextDocument document;
        document.setHtml(html);
        // Counts the words the reader sees: the plain text split at runs of whitespace, with empty
        // pieces dropped.
        const qsizetype words =
            document.toPlainText()
                .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                .size();
        const CounterRun run = runCounter(
            counterProgram(), {QStringLiteral("--format=json"), QStringLiteral("--no-cache"), pdf},
            m_work.path(), m_work.path());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject counted = jsonLines(run.out).value(0);
        // One page means one form feed, hence exactly one word more than the text.
        QCOMPARE(counted.value(QStringLiteral("pages")).toInt(), 1);
        QCOMPARE(counted.value(QStringLiteral("words")).toInt(), words + 1);
    }

    // The inner scope ends the first dialog before the second is built, so the second dialog can
    // only have its values from the settings store.
    void settingsAreRemembered() {
        {
            PriceQuoteDialog dialog(m_dialogs, files());
            fill(dialog, "0,085", "30");
            childNamed<QPlainTextEdit>(dialog, "QuoteHeader")->setPlainText(QStringLiteral("Ann"));
        }
        PriceQuoteDialog again(m_dialogs, files());
        // "0,085" was stored as 850 and the minimum "30" as 3000 cents.
        QCOMPARE(again.terms().rate, qint64(850));
        QCOMPARE(again.terms().currency, QStringLiteral("EUR"));
        QCOMPARE(again.terms().minimumCents, qint64(3000));
        QCOMPARE(again.headerText(), QStringLiteral("Ann"));
        QCOMPARE(billingUnitText(*again.terms().unit), QStringLiteral("line55"));
    }
};

// Creates the QApplication that the widgets and the clipboard need, then runs the slots in the
// order they are declared.
QTEST_MAIN(TestPriceQuoteDialog)
#include "test_pricequotedialog.moc"
