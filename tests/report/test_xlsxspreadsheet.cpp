// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/xlsxspreadsheet.h"

#include "exporttargets.h"
#include "readback.h"
#include "support/failurereport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The same title text is used both in the table and in the width check, so the expected width
// always follows this string's length.
const QString CharactersWithSpaces = QStringLiteral("Characters (with spaces)");

// Saves the workbook and reads it back; fails the test when either fails.
XlsxContent saveAndRead(const XlsxSpreadsheet &sheet, const QString &path) {
    // saveAs gives an empty optional on success and a message on failure. qFail only records the
    // failure, so this helper still goes on to read the file back.
    const std::optional<QString> failure = sheet.saveAs(path);
    if (failure)
        QTest::qFail(qPrintable(*failure), __FILE__, __LINE__);
    return readXlsx(path);
}
} // namespace

class TestXlsxSpreadsheet : public QObject {
    Q_OBJECT
private:
    // initTestCase points TMPDIR here, and cleanup checks that this folder is empty after each
    // test. A temporary file that a save leaves behind therefore fails the test that made it.
    QTemporaryDir m_tmp; // the temporary folder of this process: must stay empty
    // The workbooks the tests write go here. Members are constructed before initTestCase changes
    // TMPDIR, so this folder is not inside m_tmp.
    QTemporaryDir m_work;

private slots:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        // On Unix QDir::tempPath follows TMPDIR, so from here on any temporary location Qt hands
        // out lies in m_tmp. The QCOMPARE confirms that Qt picked up the change.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        QCOMPARE(QDir::tempPath(), m_tmp.path());
    }

    // cleanup runs after every test function and every data row. Hidden entries are listed too, so
    // a dot-named temporary file is also caught.
    void cleanup() {
        QCOMPARE(
            QDir(m_tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // Titles and names are text, even when they look like a formula or a
    // number; measures are numbers; the columns fit their longest text.
    void tableReadBack() {
        // Each row is a file name and then three measures. The names look like a formula
        // (=1+1.pdf), like a number with leading zeros (0012), or carry non-ASCII and XML-special
        // characters, and each must come back as the same text. 2147483647 is the largest 32-bit
        // signed int.
        const TableSnapshot table{
            {QStringLiteral("Filename"), QStringLiteral("Pages"), CharactersWithSpaces,
             QStringLiteral("Lines")},
            {{QStringLiteral("=1+1.pdf"), QStringLiteral("12"), QStringLiteral("345"),
              QStringLiteral("-1")},
             {QStringLiteral("0012"), QStringLiteral("7"), QStringLiteral("0"),
              QStringLiteral("3")},
             {QString::fromUtf8("caf\xc3\xa9 <&> \"q\", x.pdf"), QStringLiteral("1234567"),
              QStringLiteral("2147483647"), QStringLiteral("0")}}};
        const QString path = m_work.filePath(QStringLiteral("table.xlsx"));
        // saveTableAsXlsx returns std::nullopt on success, so this comparison checks for success
        // and prints the message when the save fails.
        QCOMPARE(saveTableAsXlsx(table, path), std::nullopt);
        const XlsxContent book = readXlsx(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // The whole table goes onto one sheet, named Sheet1.
        QCOMPARE(book.sheets, QStringList{QStringLiteral("Sheet1")});

        const QStringList columns{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                                  QStringLiteral("D")};
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // Row 1 holds the titles. In the readback, type "s" marks a string cell and "n" a
            // number cell.
            const XlsxCell title = book.cells.value(columns.at(c) + QLatin1Char('1'));
            QCOMPARE(title.type, QStringLiteral("s"));
            QCOMPARE(title.value, table.columnTitles.at(c));
        }
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            // Data starts in sheet row 2 because row 1 holds the titles. With a zero-based r, r =
            // 0 maps to row 2 and r = 2 to row 4.
            const QString row = QString::number(r + 2);
            const XlsxCell name = book.cells.value(QLatin1Char('A') + row);
            QCOMPARE(name.type, QStringLiteral("s"));
            QCOMPARE(name.value, table.rows.at(r).at(0));
            // This guards "=1+1.pdf" in particular: it must be stored as text and not as a
            // formula.
            QVERIFY(!name.formula);
            for (qsizetype c = 1; c < columns.size(); ++c) {
                const XlsxCell measure = book.cells.value(columns.at(c) + row);
                QCOMPARE(measure.type, QStringLiteral("n"));
                // A measure reads back as the same digits, so "-1", "0012"-style text and
                // "2147483647" keep their exact form.
                QCOMPARE(measure.value, table.rows.at(r).at(c));
            }
        }
        // 4 title cells plus 3 rows of 4 cells make 16. Any extra cell written anywhere would
        // change this count.
        QCOMPARE(book.cells.size(), 16);

        // widths is keyed by the 1-based column number, and only the four columns in use have a
        // width.
        QCOMPARE(book.widths.keys(), (QList<int>{1, 2, 3, 4}));
        // These are the longest texts per column. For A it is the accented name, 19 QChars. For B,
        // "1234567" (7) beats "Pages" (5). For C, the 24-character title beats every measure. For
        // D, "Lines" (5) beats every value.
        const QList<qsizetype> longest{QString::fromUtf8("caf\xc3\xa9 <&> \"q\", x.pdf").size(),
                                       QStringLiteral("1234567").size(),
                                       CharactersWithSpaces.size(), QStringLiteral("Lines").size()};
        for (qsizetype c = 0; c < longest.size(); ++c) {
            // Each width must be at least its text length and at most 3 more. For example, column
            // C must lie between 24 and 27.
            const double width = book.widths.value(static_cast<int>(c + 1));
            QVERIFY2(width >= static_cast<double>(longest.at(c)) &&
                         width <= static_cast<double>(longest.at(c)) + 3,
                     qPrintable(QStringLiteral("column %1: %2").arg(c + 1).arg(width)));
        }
    }

    // setCellValue converts decimal numbers only and never makes a formula.
    void cellValues_data() {
        // Each row gives the text written, the cell type expected back and the value expected
        // back. Only plain digits, with an optional leading minus and decimal point, become
        // numbers. 1234567890123456789 stays text because it exceeds 2^53, so a double could not
        // hold it exactly.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("value");
        QTest::newRow("digits") << QStringLiteral("42") << QStringLiteral("n")
                                << QStringLiteral("42");
        QTest::newRow("negative") << QStringLiteral("-1") << QStringLiteral("n")
                                  << QStringLiteral("-1");
        QTest::newRow("decimal") << QStringLiteral("3.5") << QStringLiteral("n")
                                 << QStringLiteral("3.5");
        QTest::newRow("formula") << QStringLiteral("=SUM(1,2)") << QStringLiteral("s")
                                 << QStringLiteral("=SUM(1,2)");
        QTest::newRow("exponent") << QStringLiteral("1e5") << QStringLiteral("s")
                                  << QStringLiteral("1e5");
        QTest::newRow("plus sign")
            << QStringLiteral("+1") << QStringLiteral("s") << QStringLiteral("+1");
        QTest::newRow("trailing space")
            << QStringLiteral("12 ") << QStringLiteral("s") << QStringLiteral("12 ");
        QTest::newRow("beyond double precision")
            << QStringLiteral("1234567890123456789") << QStringLiteral("s")
            << QStringLiteral("1234567890123456789");
    }

    void cellValues() {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QString, value);
        // Each data row gets a fresh workbook. addWorkbook has to come first, since cell calls
        // without a workbook throw.
        XlsxSpreadsheet sheet;
        sheet.addWorkbook();
        // setCellValue takes the row and then the column, so row 3, column 2 lands in B3.
        sheet.setCellValue(3, 2, text);
        const XlsxContent book = saveAndRead(sheet, m_work.filePath(QStringLiteral("value.xlsx")));
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // B3 is the only key, which shows that the write created no other cell.
        QCOMPARE(book.cells.keys(), QStringList{QStringLiteral("B3")});
        QCOMPARE(book.cells.value(QStringLiteral("B3")).type, type);
        QCOMPARE(book.cells.value(QStringLiteral("B3")).value, value);
        // Even "=SUM(1,2)" must come back without a formula.
        QVERIFY(!book.cells.value(QStringLiteral("B3")).formula);
    }

    void namesOnlyAndEmptyTable_data() {
        // rows holds just a file name per row. cells lists every cell key the readback must hold,
        // in order, with the title cell A1 first.
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("three names") << QList<QStringList>{{QStringLiteral("a.pdf")},
                                                           {QStringLiteral("b.pdf")},
                                                           {QStringLiteral("c.pdf")}}
                                     << QStringList{QStringLiteral("A1"), QStringLiteral("A2"),
                                                    QStringLiteral("A3"), QStringLiteral("A4")};
        // With no rows at all, only the title cell is written.
        QTest::newRow("no rows") << QList<QStringList>{} << QStringList{QStringLiteral("A1")};
    }

    void namesOnlyAndEmptyTable() {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QStringList, cells);
        const QString path = m_work.filePath(QStringLiteral("names.xlsx"));
        // The braced TableSnapshot takes the single title "Filename" and the rows from the data.
        QCOMPARE(saveTableAsXlsx({{QStringLiteral("Filename")}, rows}, path), std::nullopt);
        const XlsxContent book = readXlsx(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // Comparing the full key list shows that nothing outside column A is written.
        QCOMPARE(book.cells.keys(), cells);
        QCOMPARE(book.cells.value(QStringLiteral("A1")).value, QStringLiteral("Filename"));
        for (qsizetype r = 0; r < rows.size(); ++r)
            QCOMPARE(book.cells.value(cells.at(r + 1)).value, rows.at(r).at(0));
    }

    // A title's own autofit fits the title; the final one fits everything.
    void autofitUsesContentAtTheTime() {
        XlsxSpreadsheet sheet;
        sheet.addWorkbook();
        // A column has no width until it has been fitted.
        QCOMPARE(sheet.columnWidth(1), std::nullopt);
        sheet.setCellText(1, 1, QStringLiteral("Filename"));
        // autofitColumn measures only what the column holds at this moment, here "Filename".
        sheet.autofitColumn(1);
        const double titleWidth = sheet.columnWidth(1).value_or(0);
        sheet.setCellText(2, 1, QStringLiteral("a much longer file name.pdf"));
        // Writing longer text afterwards does not refit the column. The width stays until the next
        // autofit.
        QCOMPARE(sheet.columnWidth(1), titleWidth);
        sheet.autofitColumns();
        // The final autofit measures "a much longer file name.pdf" (27 characters against 8 for
        // "Filename"), so the width grows by well over 10.
        QVERIFY(sheet.columnWidth(1).value_or(0) > titleWidth + 10);
        // Column 2 holds nothing, so autofitColumns leaves it without a width.
        QCOMPARE(sheet.columnWidth(2), std::nullopt);
    }

    void saveAsReplacesExistingFile() {
        const QString path = m_work.filePath(QStringLiteral("again.xlsx"));
        // The existing file is 100000 bytes of 'x', far larger than the new workbook. If the old
        // file were left in place or only partly overwritten, the readback would fail.
        writeAll(path, QByteArray(100000, 'x'));
        QCOMPARE(saveTableAsXlsx({{QStringLiteral("Filename")}, {{QStringLiteral("a.pdf")}}}, path),
                 std::nullopt);
        const XlsxContent book = readXlsx(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        QCOMPARE(book.cells.value(QStringLiteral("A2")).value, QStringLiteral("a.pdf"));
    }

    void unwritableTargetKeepsOldFile() {
        UnwritableTarget target("old workbook");
        const std::optional<QString> failure = saveTableAsXlsx(
            {{QStringLiteral("Filename")}, {{QStringLiteral("a.pdf")}}}, target.path());
        QVERIFY(failure);
        // The failure message has to name the path it could not write.
        QVERIFY2(failure->contains(target.path()), qPrintable(*failure));
        // The old file must still pass intact() after the failed save.
        QVERIFY(target.intact());
    }

    void callsNeedAWorkbook() {
        // This constructor takes the folder for shown workbooks and an opener. The opener here
        // always succeeds, so only the missing workbook can cause a failure.
        XlsxSpreadsheet sheet(m_work.path(), [](const QString &) { return true; });
        // Before addWorkbook, every call throws StepFailure instead of acting.
        QVERIFY_THROWS_EXCEPTION(StepFailure, sheet.setCellText(1, 1, QStringLiteral("x")));
        QVERIFY_THROWS_EXCEPTION(StepFailure, sheet.autofitColumns());
        QVERIFY_THROWS_EXCEPTION(StepFailure, sheet.setVisible());
        sheet.addWorkbook();
        // Rows and columns are 1-based, so row 0 is refused. 16384 is the last column an xlsx
        // sheet has, so 16385 is refused too.
        QVERIFY_THROWS_EXCEPTION(StepFailure, sheet.setCellValue(0, 1, QStringLiteral("1")));
        QVERIFY_THROWS_EXCEPTION(StepFailure, sheet.setCellValue(1, 16385, QStringLiteral("1")));
    }

    // Each workbook shown gets a new file of its own in the unsaved folder,
    // which is handed to the opener.
    void visibleSavesNewWorkbooks() {
        // Nothing creates this folder or its "data" parent beforehand, so setVisible must make
        // both.
        const QString folder = m_work.filePath(QStringLiteral("data/Unsaved Workbooks"));
        QStringList opened;
        // The opener records every path it is handed and reports success.
        const auto opener = [&](const QString &path) {
            opened << path;
            return true;
        };
        XlsxSpreadsheet first(folder, opener);
        first.addWorkbook();
        first.setCellText(1, 1, QStringLiteral("first"));
        // setVisible saves the workbook as a new file in the folder and hands that path to the
        // opener. visiblePath returns the same path afterwards.
        first.setVisible();
        XlsxSpreadsheet second(folder, opener);
        second.addWorkbook();
        second.setCellText(1, 1, QStringLiteral("second"));
        second.setVisible();

        // The opener receives the paths in the order setVisible was called, one per workbook.
        QCOMPARE(opened, (QStringList{first.visiblePath(), second.visiblePath()}));
        QVERIFY(first.visiblePath() != second.visiblePath());
        // absolutePath is the file's folder, which must be the folder given to the constructor.
        QCOMPARE(QFileInfo(first.visiblePath()).absolutePath(), folder);
        QVERIFY(first.visiblePath().endsWith(QLatin1String(".xlsx")));
        // Reading back each file shows it holds its own text, so the second save did not overwrite
        // the first.
        QCOMPARE(readXlsx(first.visiblePath()).cells.value(QStringLiteral("A1")).value,
                 QStringLiteral("first"));
        QCOMPARE(readXlsx(second.visiblePath()).cells.value(QStringLiteral("A1")).value,
                 QStringLiteral("second"));
    }

    void visibleFailures() {
        // Nothing opens the workbook: a failure, but the workbook stays.
        XlsxSpreadsheet unopened(m_work.filePath(QStringLiteral("unopened")),
                                 [](const QString &) { return false; });
        unopened.addWorkbook();
        QVERIFY_THROWS_EXCEPTION(StepFailure, unopened.setVisible());
        // The file is written before opening is tried, so it remains even though setVisible threw.
        QVERIFY(QFileInfo(unopened.visiblePath()).isFile());

        // The folder cannot be made: a file stands in its way.
        const QString blocked = m_work.filePath(QStringLiteral("blocked"));
        // A regular file named blocked makes it impossible to create any folder beneath that name.
        writeAll(blocked, "a file");
        bool openerCalled = false;
        XlsxSpreadsheet nowhere(blocked + QStringLiteral("/Unsaved Workbooks"),
                                [&](const QString &) { return openerCalled = true; });
        nowhere.addWorkbook();
        QVERIFY_THROWS_EXCEPTION(StepFailure, nowhere.setVisible());
        // When the save fails, the opener is never reached.
        QVERIFY(!openerCalled);
        QCOMPARE(readAll(blocked), QByteArray("a file"));
    }
};

// This macro builds a main that runs the private slots without a GUI application. The moc include
// is needed because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestXlsxSpreadsheet)
#include "test_xlsxspreadsheet.moc"
