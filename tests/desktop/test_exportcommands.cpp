// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "exporttargets.h"
#include "readback.h"
#include "report/spreadsheet.h"
#include "scripteddialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Prefix of the overwrite question. The full text is this prefix, then the chosen path, then " ?",
// and it is shown with Yes and No.
const QString Overwrite = QStringLiteral("Are you sure you wish to overwrite ");
// First of two notices shown when the spreadsheet probe reports no application. Texts are compared
// whole, so any change to the wording must be made here too.
const QString NotInstalledFirst =
    QStringLiteral("Excel is not installed on this computer. You need to have it installed to use "
                   "this software without error.");
const QString NotInstalledSecond = QStringLiteral(
    "Excel is not installed on this computer. You need to have it installed to use this feature.");
// Third box after the two notices. Only a Yes answer leads on to a save dialog for the workbook;
// without one, nothing is written.
const QString SaveInstead =
    QStringLiteral("Would you like to save the results as an Excel workbook file instead?");
// Shown after every copy, even when the table is empty and the clipboard is left as it was. The
// single \r pairs are part of the exact text compared.
const QString Copied = QStringLiteral(
    "Results have been copied to the clipboard.\r\rClick a text area where you normally type and "
    "press Ctrl+V to paste the clipboard.");
} // namespace

// The three export buttons of the main window, every dialog scripted.
class TestExportCommands : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_data; // XDG_DATA_HOME: where unsaved workbooks go
    // The window is built with this folder as its application folder, and the tests save their
    // text and workbook files here. Checks on its entry list therefore depend on earlier tests
    // removing what they wrote.
    QTemporaryDir m_work;
    // Records every dialog the window shows in `shown` and answers them from the queued answers
    // and save choices. `init` empties all of these before each test.
    ScriptedDialogs m_dialogs;
    // One window serves every test in this case. It is built in initTestCase only after
    // XDG_DATA_HOME points at m_data.
    std::unique_ptr<MainWindow> m_form;

    // Fills the results list as a counting run would.
    void fillResults(const QStringList &titles, const QList<QStringList> &rows) {
        // Both rows and columns are removed first, so each call replaces the whole table. The
        // first cell of each row becomes the row text and the rest go to columns 1 onward. Every
        // row must have at least one cell.
        ListView *list = m_form->resultsList();
        list->removeAllRows();
        list->removeAllColumns();
        for (const QString &title : titles)
            list->addColumn(title);
        for (const QStringList &cells : rows) {
            const int row = list->addRow(cells.at(0));
            for (qsizetype c = 1; c < cells.size(); ++c)
                list->setSubItem(row, static_cast<int>(c), cells.at(c));
        }
    }

    // The two names differ in length (5 and 13 characters) so the clipboard padding shows. Words
    // holds 3456 and 89, whose text order and numeric order differ.
    void fillExample() {
        fillResults({QStringLiteral("Filename"), QStringLiteral("Pages"), QStringLiteral("Words")},
                    {{QStringLiteral("a.pdf"), QStringLiteral("12"), QStringLiteral("3456")},
                     {QStringLiteral("long name.pdf"), QStringLiteral("7"), QStringLiteral("89")}});
    }

    // The one "Application Error" box shown, checked for its procedure and step.
    void verifyOneFailure(const QString &location, int step) {
        QStringList reports;
        for (const ScriptedDialogs::Shown &shown : std::as_const(m_dialogs.shown)) {
            if (shown.caption == QLatin1String("Application Error"))
                reports << shown.text;
        }
        QCOMPARE(reports.size(), 1);
        const QString where = QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
                              QString::number(step) + QStringLiteral("\r\r");
        QVERIFY2(reports.first().contains(where), qPrintable(reports.first()));
    }

    // The message boxes that carry the application title, as (text, buttons).
    void verifyPlainMessage(const ScriptedDialogs::Shown &shown, const QString &text,
                            Dialogs::Buttons buttons) {
        // Checks the exact kind, text, caption, buttons and absence of an icon. The caption must
        // equal the window's own applicationTitle.
        QCOMPARE(shown.kind, QStringLiteral("message"));
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.caption, m_form->applicationTitle());
        QCOMPARE(shown.buttons, buttons);
        QCOMPARE(shown.icon, Dialogs::Icon::None);
    }

    // Hidden files are counted too, so a partly written or temporary workbook in the folder would
    // also show up.
    QStringList unsavedWorkbooks() const {
        return QDir(unsavedWorkbooksFolder()).entryList(QDir::Files | QDir::Hidden);
    }

private slots:
    void initTestCase() {
        // Must be set before anything asks for the unsaved-workbooks folder. The next line
        // confirms the folder now lies under m_data, so no test writes into the user's real data
        // folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        QVERIFY(unsavedWorkbooksFolder().startsWith(m_data.path()));
        m_form = std::make_unique<MainWindow>(m_dialogs, m_work.path(), ToolSet{});
    }

    void init() {
        // Each test starts with no recorded dialogs and nothing queued. Otherwise an answer or
        // save choice a test left unused would answer a dialog in the next test.
        m_dialogs.clear();
        m_dialogs.answers.clear();
        m_dialogs.saveChoices.clear();
        // spreadsheetNotOpened makes opening fail, so it is turned back on here for every other
        // test.
        m_dialogs.openFileSucceeds = true;
        // By default the probe reports that a spreadsheet application exists. The "missing" tests
        // replace it inside their own bodies.
        setSpreadsheetApplicationProbe([] { return true; });
        // Clears any busy pointer, so the check in cleanup sees only what the test itself left.
        m_form->setDefaultPointer();
    }

    // Every export, including those that fail or are cancelled, must hand the pointer back.
    void cleanup() { QVERIFY(!m_form->isBusy()); }

    // An empty probe is installed so the lambdas of this case are not left in place after it ends.
    void cleanupTestCase() { setSpreadsheetApplicationProbe({}); }

    // --- Save Results As Text File ---

    void textFileHoldsTheNames() {
        fillResults({QStringLiteral("Filename"), QStringLiteral("Pages"), QStringLiteral("Words")},
                    {{QStringLiteral("a.pdf"), QStringLiteral("1"), QStringLiteral("2")},
                     {QStringLiteral("b c.pdf"), QStringLiteral("3"), QStringLiteral("4")}});
        // A name typed without an extension is used as typed.
        const QString path = m_work.filePath(QStringLiteral("results"));
        // The single queued choice answers the save dialog. No answer is queued because the file
        // does not exist yet, so no question is expected.
        m_dialogs.saveChoices << path;
        // Clicking the named button also proves that the button is wired to the text export.
        childNamed<QPushButton>(*m_form, "PushButton6")->click();

        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.shown.at(0).kind, QStringLiteral("save"));
        QCOMPARE(m_dialogs.shown.at(0).text, QStringLiteral("Save"));
        QCOMPARE(m_dialogs.shown.at(0).extra, QStringLiteral("Text Files (*.txt);;All Files (*)"));
        // Only the Filename column is written, one row per line, each ending in CR LF, including
        // the last.
        QCOMPARE(readAll(path), QByteArray("a.pdf\r\nb c.pdf\r\n"));
        // No ".txt" is appended and nothing else is left beside the file.
        QCOMPARE(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("results")});
        QFile::remove(path);
    }

    void textFileCancelled() {
        fillExample();
        // No save choice is queued, so the dialog comes back cancelled and no file is created.
        m_form->saveResultsAsText();
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void textFileOverwriteQuestion_data() {
        QTest::addColumn<Dialogs::Answer>("answer");
        QTest::addColumn<QByteArray>("expected");
        // The old file is 500 bytes and the new text 22. Yes must leave only the new text, so no
        // tail of 'x' may remain after it.
        QTest::newRow("No keeps the file") << Dialogs::Answer::No << QByteArray(500, 'x');
        QTest::newRow("Yes replaces it whole")
            << Dialogs::Answer::Yes << QByteArray("a.pdf\r\nlong name.pdf\r\n");
    }

    void textFileOverwriteQuestion() {
        QFETCH(Dialogs::Answer, answer);
        QFETCH(QByteArray, expected);
        fillExample();
        const QString path = m_work.filePath(QStringLiteral("old.txt"));
        writeAll(path, QByteArray(500, 'x'));
        m_dialogs.saveChoices << path;
        m_dialogs.answers << answer;
        m_form->saveResultsAsText();

        // Entry 0 is the save dialog and entry 1 the overwrite question.
        QCOMPARE(m_dialogs.shown.size(), 2);
        verifyPlainMessage(m_dialogs.shown.at(1), Overwrite + path + QStringLiteral(" ?"),
                           Dialogs::Buttons::YesNo);
        QCOMPARE(readAll(path), expected);
        QFile::remove(path);
    }

    void textFileOfEmptyTable() {
        fillResults({QStringLiteral("Filename")}, {});
        const QString fresh = m_work.filePath(QStringLiteral("fresh.txt"));
        const QString old = m_work.filePath(QStringLiteral("old.txt"));
        writeAll(old, "old lines\r\n");
        // The first call saves to fresh.txt with no question. The second call picks old.txt, asks
        // whether to overwrite, and takes the queued Yes.
        m_dialogs.saveChoices << fresh << old;
        m_dialogs.answers << Dialogs::Answer::Yes;
        m_form->saveResultsAsText();
        m_form->saveResultsAsText();
        // Only the save over an existing file asks; the save to a new name does not.
        QCOMPARE(m_dialogs.messages(), QStringList{Overwrite + old + QStringLiteral(" ?")});
        // A table with no rows still creates the file, just with no bytes in it.
        QVERIFY(QFileInfo(fresh).isFile());
        QCOMPARE(readAll(fresh), QByteArray());
        // Yes truncates the old file to nothing, since there are no rows to write.
        QCOMPARE(readAll(old), QByteArray());
        QFile::remove(fresh);
        QFile::remove(old);
    }

    // One report for the file that cannot be created, none per row; the
    // user's file stays and the pointer comes back.
    void textFileUnwritable() {
        fillExample();
        // The target already holds "precious\r\n" but cannot be written to. intact() checks
        // afterwards that those bytes are unchanged.
        UnwritableTarget target("precious\r\n");
        m_dialogs.saveChoices << target.path();
        m_dialogs.answers << Dialogs::Answer::Yes;
        m_form->saveResultsAsText();
        // The single report names Location::saveText() at step 122.
        verifyOneFailure(Location::saveText(), 122);
        // Three dialogs: save, overwrite question and one error report. Writing each row does not
        // add a report of its own.
        QCOMPARE(m_dialogs.shown.size(), 3);
        QVERIFY(target.intact());
    }

    // --- Save Results As Excel File ---

    void spreadsheetMissing() {
        // The probe says no application is installed, so the button takes the notice path instead
        // of opening a workbook.
        setSpreadsheetApplicationProbe([] { return false; });
        fillExample();
        childNamed<QPushButton>(*m_form, "PushButton2")->click();
        // No answer is queued, so the offer is not taken up. No save dialog follows and no
        // workbook appears in the unsaved folder.
        QCOMPARE(m_dialogs.shown.size(), 3);
        verifyPlainMessage(m_dialogs.shown.at(0), NotInstalledFirst, Dialogs::Buttons::Ok);
        verifyPlainMessage(m_dialogs.shown.at(1), NotInstalledSecond, Dialogs::Buttons::Ok);
        verifyPlainMessage(m_dialogs.shown.at(2), SaveInstead, Dialogs::Buttons::YesNo);
        QCOMPARE(unsavedWorkbooks(), QStringList());

        // With nothing to save, nothing is offered.
        fillResults({QStringLiteral("Filename")}, {});
        m_dialogs.clear();
        m_form->saveResultsAsWorkbook();
        // With an empty table the two notices still appear, but the offer to save is skipped.
        QCOMPARE(m_dialogs.messages(), (QStringList{NotInstalledFirst, NotInstalledSecond}));
    }

    // Without a spreadsheet application the workbook is offered as a file,
    // which takes the chosen name only once it is complete. The dialog
    // suggests a name, in the folder of the last file saved.
    void spreadsheetMissingSavedToAFile() {
        setSpreadsheetApplicationProbe([] { return false; });
        // Stored settings are wiped so no last folder is remembered. The suggested name then falls
        // back to the home folder.
        QSettings(QStringLiteral("Marbleton"), QStringLiteral("Tallywick")).clear();
        fillExample();
        const QString chosen = m_work.filePath(QStringLiteral("counts"));
        // The name is typed without an extension and ".xlsx" is added to it.
        const QString path = chosen + QStringLiteral(".xlsx");
        m_dialogs.answers << Dialogs::Answer::Yes;
        m_dialogs.saveChoices << chosen;
        m_form->saveResultsAsWorkbook();
        // The two notices and the Yes/No offer come first, so the save dialog is entry 3.
        QCOMPARE(m_dialogs.shown.size(), 4);
        QCOMPARE(m_dialogs.shown.at(3).kind, QStringLiteral("save"));
        QCOMPARE(m_dialogs.shown.at(3).text, QStringLiteral("Save Workbook"));
        QCOMPARE(m_dialogs.shown.at(3).extra,
                 QStringLiteral("Excel Workbook (*.xlsx);;All Files (*)"));
        // For a save dialog, the caption field carries the suggested path.
        QCOMPARE(m_dialogs.shown.at(3).caption,
                 QDir::home().filePath(QStringLiteral("Tallywick results.xlsx")));
        const XlsxContent book = readXlsx(path);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        // Row 1 holds the titles, so A3 is the second data row. C2 is the Words cell of the first
        // row and is stored with type "n".
        QCOMPARE(book.cells.value(QStringLiteral("A3")).value, QStringLiteral("long name.pdf"));
        QCOMPARE(book.cells.value(QStringLiteral("C2")).value, QStringLiteral("3456"));
        QCOMPARE(book.cells.value(QStringLiteral("C2")).type, QStringLiteral("n"));

        // An existing file is kept unless the user agrees to replace it.
        const QByteArray before = readAll(path);
        fillResults({QStringLiteral("Filename")}, {{QStringLiteral("other.pdf")}});
        m_dialogs.clear();
        // Yes takes up the offer; No then answers the overwrite question.
        m_dialogs.answers << Dialogs::Answer::Yes << Dialogs::Answer::No;
        m_dialogs.saveChoices << path;
        m_form->saveResultsAsWorkbook();
        // After a save, the suggestion moves to the folder of the last file saved, here m_work.
        QCOMPARE(m_dialogs.shown.at(3).caption,
                 m_work.filePath(QStringLiteral("Tallywick results.xlsx")));
        QCOMPARE(m_dialogs.messages().last(), Overwrite + path + QStringLiteral(" ?"));
        QCOMPARE(readAll(path), before);
        m_dialogs.clear();
        // This time both Yes answers go through, so the file is replaced with the one-row table.
        m_dialogs.answers << Dialogs::Answer::Yes << Dialogs::Answer::Yes;
        m_dialogs.saveChoices << path;
        m_form->saveResultsAsWorkbook();
        QCOMPARE(readXlsx(path).cells.value(QStringLiteral("A2")).value,
                 QStringLiteral("other.pdf"));
        // Only the final workbook remains: two saves into this folder leave no working copy beside
        // it.
        QCOMPARE(QDir(m_work.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("counts.xlsx")});
    }

    // The exports follow the order the user sorted the table in.
    void exportsFollowTheShownOrder() {
        fillExample();
        // The window must be shown and exposed for the header click to reach it.
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        // A click at the middle of section 2 sorts by the Words column.
        QHeaderView *header = m_form->resultsList()->header();
        // Words, by value: 89 before 3456.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2,
                                 header->height() / 2));
        m_form->copyResults();
        // Sorted by value, 89 comes before 3456. Every column but the last is padded to its widest
        // cell: "a.pdf" gets 8 spaces to match 13 characters, and "7" gets one to match "12".
        // Titles are not copied.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("long name.pdf\t7 \t89\r\na.pdf        \t12\t3456\r\n"));
        const QString path = m_work.filePath(QStringLiteral("sorted.txt"));
        m_dialogs.saveChoices << path;
        m_form->saveResultsAsText();
        // The text file follows the same sorted order.
        QCOMPARE(readAll(path), QByteArray("long name.pdf\r\na.pdf\r\n"));
        QVERIFY(QFile::remove(path));
        m_form->hide();
    }

    void spreadsheetOfEmptyTable() {
        fillResults({QStringLiteral("Filename"), QStringLiteral("Pages")}, {});
        m_form->saveResultsAsWorkbook();
        // An empty table shows no dialog at all: no workbook is made and none is opened.
        QCOMPARE(m_dialogs.shown.size(), 0);
        QCOMPARE(unsavedWorkbooks(), QStringList());
    }

    // Each press shows a new workbook: titles and names as text, measures as
    // numbers with any "=" taken out.
    void spreadsheetShown() {
        // Cells starting with or holding "=" test how they are stored. The name "=1+1.pdf" stays
        // text, "=4" becomes 4, and "5=6" becomes 56.
        fillResults({QStringLiteral("Filename"), QStringLiteral("Pages"), QStringLiteral("Lines")},
                    {{QStringLiteral("=1+1.pdf"), QStringLiteral("12"), QStringLiteral("3")},
                     {QStringLiteral("b.pdf"), QStringLiteral("=4"), QStringLiteral("5=6")}});
        m_form->saveResultsAsWorkbook();
        QCOMPARE(m_dialogs.shown.size(), 1);
        // The openFile entry records, in `text`, the path of the workbook handed over to be
        // opened.
        QCOMPARE(m_dialogs.shown.at(0).kind, QStringLiteral("openFile"));
        const QString first = m_dialogs.shown.at(0).text;
        QCOMPARE(QFileInfo(first).absolutePath(), unsavedWorkbooksFolder());

        const XlsxContent book = readXlsx(first);
        QVERIFY2(book.error.isEmpty(), qPrintable(book.error));
        const QList<std::tuple<QString, QString, QString>> expected{
            {QStringLiteral("A1"), QStringLiteral("s"), QStringLiteral("Filename")},
            {QStringLiteral("B1"), QStringLiteral("s"), QStringLiteral("Pages")},
            {QStringLiteral("C1"), QStringLiteral("s"), QStringLiteral("Lines")},
            {QStringLiteral("A2"), QStringLiteral("s"), QStringLiteral("=1+1.pdf")},
            {QStringLiteral("B2"), QStringLiteral("n"), QStringLiteral("12")},
            {QStringLiteral("C2"), QStringLiteral("n"), QStringLiteral("3")},
            {QStringLiteral("A3"), QStringLiteral("s"), QStringLiteral("b.pdf")},
            {QStringLiteral("B3"), QStringLiteral("n"), QStringLiteral("4")},
            {QStringLiteral("C3"), QStringLiteral("n"), QStringLiteral("56")}};
        // Exactly these nine cells exist, each with the given type and value, and none of them is
        // stored as a formula.
        QCOMPARE(book.cells.size(), expected.size());
        for (const auto &[reference, type, value] : expected) {
            QCOMPARE(book.cells.value(reference).type, type);
            QCOMPARE(book.cells.value(reference).value, value);
            QVERIFY(!book.cells.value(reference).formula);
        }
        // The column with key 1 in widths must be at least 8 wide.
        QVERIFY(book.widths.value(1) >= 8);

        const QByteArray firstBytes = readAll(first);
        m_dialogs.clear();
        // A second press writes a new file under another name and leaves the bytes of the first
        // untouched.
        m_form->saveResultsAsWorkbook();
        QCOMPARE(m_dialogs.shown.size(), 1);
        QVERIFY(m_dialogs.shown.at(0).text != first);
        QCOMPARE(unsavedWorkbooks().size(), 2);
        QCOMPARE(readAll(first), firstBytes);
    }

    void spreadsheetNotOpened() {
        fillExample();
        // Opening the finished workbook fails, which must produce one report at step 136 of
        // Location::saveSpreadsheet().
        m_dialogs.openFileSucceeds = false;
        const qsizetype before = unsavedWorkbooks().size();
        m_form->saveResultsAsWorkbook();
        verifyOneFailure(Location::saveSpreadsheet(), 136);
        // The workbook was written before the open failed, so the folder holds one more file.
        QCOMPARE(unsavedWorkbooks().size(), before + 1);
    }

    // --- Copy Results To Clipboard ---

    void clipboardCopy() {
        fillExample();
        childNamed<QPushButton>(*m_form, "PushButton8")->click();
        // The unsorted table is copied in the order its rows were added.
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("a.pdf        \t12\t3456\r\nlong name.pdf\t7 \t89\r\n"));
        QCOMPARE(m_dialogs.shown.size(), 1);
        verifyPlainMessage(m_dialogs.shown.at(0), Copied, Dialogs::Buttons::Ok);
    }

    void clipboardOfEmptyTable() {
        fillResults({QStringLiteral("Filename"), QStringLiteral("Pages")}, {});
        // Seeded first, so the test can tell that an empty table leaves the clipboard alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("left alone"));
        m_form->copyResults();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("left alone"));
        QCOMPARE(m_dialogs.shown.size(), 1);
        verifyPlainMessage(m_dialogs.shown.at(0), Copied, Dialogs::Buttons::Ok);
    }
};

QTEST_MAIN(TestExportCommands)
#include "test_exportcommands.moc"
