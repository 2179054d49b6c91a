// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/mainwindow.h"

#include "desktop/errorbox.h"
#include "desktop/helptext.h"
#include "desktop/listview.h"
#include "desktop/pricequotedialog.h"
#include "desktop/repetitionsdialog.h"
#include "engine/ocrreader.h"
#include "fixtures.h"
#include "scripteddialogs.h"
#include "support/privatefolder.h"
#include "support/settingsstore.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <algorithm>
#include <functional>
#include <memory>

// The main window, driven offscreen with every dialog scripted, counting
// generated PDFs with the real tools.
namespace {
// The reason texts that the closing message puts after each unreadable file's path, each one
// starting with "  - ".
const QString NoText =
    QStringLiteral("  - text unreadable. Please view the file yourself to see if "
                   "it is really a scanned image of text and not proper PDF "
                   "text.");
const QString Protected = QStringLiteral("  - password protected or text is protected.");
const QString InvalidPassword = QStringLiteral("  - invalid password or no password protected.");
const QString Damaged = QStringLiteral("  - damaged or not a PDF file.");
const QString Missing = QStringLiteral("  - file not found or not readable.");
// The heading that follows the status word in the closing message, before the list of unreadable
// files.
const QString Unread = QStringLiteral("\r\nThe following files could not be read:");
// A marker in a test's answer list that countingRun turns into a Cancel action instead of a typed
// password.
const QString Cancel = QStringLiteral("<cancel>");
// Every result title in table order; the settings Column2 to Column7 switch titles 1 to 6, while
// Filename is always shown.
const QStringList AllTitles = {QStringLiteral("Filename"),
                               QStringLiteral("Pages"),
                               QStringLiteral("Words"),
                               QStringLiteral("Characters"),
                               QStringLiteral("Characters (with spaces)"),
                               QStringLiteral("Paragraphs"),
                               QStringLiteral("Lines")};

// A 32x32 cursor file with its hot spot at (hotX, hotY).
QByteArray cursorFile(quint16 hotX, quint16 hotY) {
    // The image part begins with a 40-byte header whose fields are written little-endian at fixed
    // offsets.
    const int side = 32;
    QByteArray image(40, '\0');
    qToLittleEndian<quint32>(40, image.data());
    qToLittleEndian<qint32>(side, image.data() + 4);
    qToLittleEndian<qint32>(2 * side, image.data() + 8); // colour and mask
    qToLittleEndian<quint16>(1, image.data() + 12);
    qToLittleEndian<quint16>(32, image.data() + 14);
    // Each of the 32 x 32 pixels takes the same four bytes, and a block of 128 zero bytes follows
    // them.
    for (int i = 0; i < side * side; ++i)
        image.append("\x20\x40\xc0\xff", 4);
    image.append(QByteArray(side * 4, '\0'));
    // The 22-byte file header carries the hot spot at offsets 10 and 12, the image size at 14, and
    // at 18 the value 22, the offset at which the image begins right after this header.
    QByteArray file(22, '\0');
    qToLittleEndian<quint16>(2, file.data() + 2);
    qToLittleEndian<quint16>(1, file.data() + 4);
    file[6] = char(side);
    file[7] = char(side);
    qToLittleEndian<quint16>(hotX, file.data() + 10);
    qToLittleEndian<quint16>(hotY, file.data() + 12);
    qToLittleEndian<quint32>(quint32(image.size()), file.data() + 14);
    qToLittleEndian<quint32>(22, file.data() + 18);
    return file + image;
}

// Missing parent folders are created first; a failed QVERIFY or QCOMPARE returns from this helper
// only, but the test is still marked as failed.
void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private:
    // Builds the PDF documents the tests count and owns the folder they are written to.
    Fixtures m_fixtures;
    // The application folder used when a test passes none; it holds no skin or cursor file, so the
    // window starts plain.
    QTemporaryDir m_applicationFolder;
    // Records every dialog the window shows and hands out the queued answers; init replaces it
    // before each test.
    ScriptedDialogs m_dialogs;
    // Rebuilt by startForm and destroyed by cleanup, so no window, run or dialog carries over
    // between tests.
    std::unique_ptr<MainWindow> m_form;
    // Also drives withPaths, which replaces each <name> placeholder in an expected message with
    // the matching path.
    QHash<QString, QString> m_files; // fixture name -> path
    // The expected result row for hello.pdf with every column shown, filled in by initTestCase.
    QStringList m_helloRow;
    // Replaced in init, which deletes the previous cache folder together with its contents.
    std::unique_ptr<QTemporaryDir> m_cacheHome;

    // An empty argument means the default empty application folder; assigning to m_form destroys
    // any earlier window before the new one is used.
    MainWindow &startForm(const QString &applicationFolder = QString()) {
        m_form = std::make_unique<MainWindow>(
            m_dialogs, applicationFolder.isEmpty() ? m_applicationFolder.path() : applicationFolder,
            locateTools());
        m_form->load();
        return *m_form;
    }
    // A name missing from m_files is used as a path by itself, which lets a test add documents
    // that m_fixtures builds on the spot.
    void addInputs(const QStringList &names) {
        for (const QString &name : names)
            m_form->inputList()->addRow(m_files.value(name, name));
    }
    // Runs `action` once, the first time a results row appears.
    void onFirstResultRow(std::function<void()> action) {
        // The flag is shared because the lambda is copied into the connection; later inserted rows
        // find it set and do nothing.
        auto fired = std::make_shared<bool>(false);
        // The window is the context object, so the connection goes away with the window rather
        // than outliving it.
        connect(m_form->resultsList()->model(), &QAbstractItemModel::rowsInserted, m_form.get(),
                [fired, action] {
                    if (!*fired) {
                        *fired = true;
                        action();
                    }
                });
    }
    QString lastMessage() const {
        // value() returns an empty string when no message was shown, where indexing at -1 would be
        // out of range.
        return m_dialogs.messages().value(m_dialogs.messages().size() - 1);
    }
    QString withPaths(QString text) const {
        // Each <key> in the text becomes that fixture's full path, so expected messages can be
        // written before the paths are known.
        for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
            text.replace(QLatin1Char('<') + it.key() + QLatin1Char('>'), it.value());
        return text;
    }

private slots:
    void initTestCase() {
        // The real worker tool must be present, since these tests count generated PDFs with it.
        QVERIFY2(locateTools().hasRequired(), "tallywick-worker is needed");
        // A closed window must not end the other tests' event loops.
        QApplication::setQuitOnLastWindowClosed(false);
        const QString hello =
            m_fixtures.text(QStringLiteral("hello.pdf"), {QStringLiteral("Hello world")});
        m_files.insert(QStringLiteral("hello"), hello);
        m_files.insert(QStringLiteral("scan"), m_fixtures.image(QStringLiteral("scan.pdf")));
        // This name holds a line end and an escape sequence; its contents are a copy of the
        // scanned document, so its row looks like the scan's.
        m_files.insert(QStringLiteral("forged"),
                       m_fixtures.path(QStringLiteral("scan.pdf  - fine\n\x1b[2Jx.pdf")));
        QVERIFY(QFile::copy(m_files.value(QStringLiteral("scan")),
                            m_files.value(QStringLiteral("forged"))));
        // The locked copy of hello.pdf opens with "secret" as the user password or "boss" as the
        // owner password, as the countingRun rows show.
        m_files.insert(QStringLiteral("locked"),
                       m_fixtures.encrypted(hello, QStringLiteral("locked.pdf"),
                                            QStringLiteral("secret"), QStringLiteral("boss")));
        m_files.insert(QStringLiteral("notes"),
                       m_fixtures.raw(QStringLiteral("notes.pdf"), "not a PDF at all\n"));
        // gone.pdf is only a path inside the fixtures folder; nothing is ever written there, so it
        // stays missing.
        m_files.insert(QStringLiteral("gone"), m_fixtures.path(QStringLiteral("gone.pdf")));
        // slow1 and slow2 are the documents other tests put early in the list to keep the workers
        // busy for a while.
        for (int i = 1; i <= 2; ++i)
            m_files.insert(QStringLiteral("slow%1").arg(i),
                           m_fixtures.bomb(QStringLiteral("slow%1.pdf").arg(i), 8, 40 + i));
        // Six small documents with different text, for runs that need several quick files.
        for (int i = 1; i <= 6; ++i)
            m_files.insert(QStringLiteral("copy%1").arg(i),
                           m_fixtures.text(QStringLiteral("copy%1.pdf").arg(i),
                                           {QStringLiteral("Copy %1").arg(i)}));
        // "Hello world", a blank line and the page's form feed.
        m_helloRow = {QStringLiteral("hello.pdf"), QStringLiteral("1"),  QStringLiteral("3"),
                      QStringLiteral("11"),        QStringLiteral("12"), QStringLiteral("1"),
                      QStringLiteral("3")};
    }

    void init() {
        // Wipes the application's stored settings so that each test starts from the state of a
        // first launch.
        QSettings(QStringLiteral("Marbleton"), QStringLiteral("Tallywick")).clear();
        // A fresh recorder per test: no shown dialogs and no answers left over from the previous
        // test.
        m_dialogs = ScriptedDialogs();
        // An empty count cache for each test, so that every run extracts.
        m_cacheHome = std::make_unique<QTemporaryDir>();
        // Set in the process environment before the test's window is started.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome->path()));
    }

    // Destroying the window here also ends anything it left open, before the next test's init
    // runs.
    void cleanup() { m_form.reset(); }

    void freshStore() {
        MainWindow &form = startForm();
        // A first start shows no dialog at all, not even for settings that are missing.
        QCOMPARE(m_dialogs.shown.size(), 0);
        QCOMPARE(form.windowTitle(), QStringLiteral("Tallywick"));
        QCOMPARE(form.applicationTitle(), QStringLiteral("Tallywick"));
        // With nothing stored, the window opens at its default size of 1065 by 383.
        QCOMPARE(form.size(), QSize(1065, 383));
        QCOMPARE(form.inputList()->columnTitle(1), QStringLiteral("PDF File(s)"));
        // The results list has no columns until a run builds them from the settings.
        QCOMPARE(form.resultsList()->columnCount(), 0);
        for (QCheckBox *box :
             {childNamed<QCheckBox>(form, "Check1"), childNamed<QCheckBox>(form, "Check3"),
              childNamed<QCheckBox>(form, "Check4"), childNamed<QCheckBox>(form, "Check5"),
              childNamed<QCheckBox>(form, "Check6"), childNamed<QCheckBox>(form, "Check7")})
            QVERIFY2(box->isChecked(), qPrintable(box->objectName()));
        // The password prompt box, Check2, is the only box left unticked on a fresh store.
        QVERIFY(!childNamed<QCheckBox>(form, "Check2")->isChecked());
        // Ticking at start-up went through the change path: the keys now exist.
        for (int i = 2; i <= 7; ++i)
            QCOMPARE(SettingsStore::read(QStringLiteral("Column%1").arg(i), QString()),
                     QStringLiteral("1"));
        // Check2 is not written at start-up: reading it with "none" as the default still returns
        // "none".
        QCOMPARE(SettingsStore::read(QStringLiteral("Check2"), QStringLiteral("none")),
                 QStringLiteral("none"));

        // Clicking the box saves "1" at once, without waiting for a run.
        QTest::mouseClick(childNamed<QCheckBox>(form, "Check2"), Qt::LeftButton);
        QCOMPARE(SettingsStore::read(QStringLiteral("Check2"), QString()), QStringLiteral("1"));
    }

    void storedPasswordOption_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("ticked") << QStringLiteral("1") << true << QStringList();
        QTest::newRow("unticked") << QStringLiteral("0") << false << QStringList();
        // A stored value that is not a number is reported with the setting's name and its value,
        // and the box stays unticked.
        QTest::newRow("not a number")
            << QStringLiteral("yes") << false
            << QStringList{QStringLiteral(
                   "Type mismatch: the setting \"Check2\" holds \"yes\", which is not a number\r\n"
                   "in Quillory2021/08/31.Form1.Form_Load at line 136\r\r"
                   "Please email screenshot of this message to support@marbleton.example")};
    }
    void storedPasswordOption() {
        QFETCH(QString, stored);
        QFETCH(bool, ticked);
        QFETCH(QStringList, messages);
        // Saved before startForm, because load is what reads the setting.
        SettingsStore::save(QStringLiteral("Check2"), stored);
        MainWindow &form = startForm();
        // The box must match the stored value, and the messages shown must be exactly the listed
        // ones, none for the valid values.
        QCOMPARE(childNamed<QCheckBox>(form, "Check2")->isChecked(), ticked);
        QCOMPARE(m_dialogs.messages(), messages);
        // The other boxes are still restored after a failed step.
        QVERIFY(childNamed<QCheckBox>(form, "Check7")->isChecked());
    }

    // The boxes compare the stored text with "1"; the run reads it as a number.
    void resultColumnsFollowTheSettings_data() {
        QTest::addColumn<QStringList>("stored"); // key=value pairs
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("fresh store") << QStringList() << AllTitles << m_helloRow << QStringList();
        QTest::newRow("Lines off") << QStringList{QStringLiteral("Column7=0")}
                                   << AllTitles.mid(0, 6) << m_helloRow.mid(0, 6) << QStringList();
        // "01" is not the text "1", so its box starts unticked, yet as a number it is 1, so the
        // run still shows the Lines column.
        QTest::newRow("\"01\" counts") << QStringList{QStringLiteral("Column7=01")} << AllTitles
                                       << m_helloRow << QStringList();
        // With title 4 hidden, titles 5 and 6 move one place left in both the header and the row.
        QTest::newRow("Characters (with spaces) off, later columns move left")
            << QStringList{QStringLiteral("Column5=0")}
            << QStringList{AllTitles[0], AllTitles[1], AllTitles[2],
                           AllTitles[3], AllTitles[5], AllTitles[6]}
            << QStringList{m_helloRow[0], m_helloRow[1], m_helloRow[2],
                           m_helloRow[3], m_helloRow[5], m_helloRow[6]}
            << QStringList();
        // With every switchable column off, only Filename is left in the titles and the row.
        QTest::newRow("all off") << QStringList{QStringLiteral("Column2=0"),
                                                QStringLiteral("Column3=0"),
                                                QStringLiteral("Column4=0"),
                                                QStringLiteral("Column5=0"),
                                                QStringLiteral("Column6=0"),
                                                QStringLiteral("Column7=0")}
                                 << AllTitles.mid(0, 1) << m_helloRow.mid(0, 1) << QStringList();
        // A bad value is reported during the run, by the count button's handler, and its column is
        // shown anyway.
        QTest::newRow("not a number: reported, column shown")
            << QStringList{QStringLiteral("Column5=many")} << AllTitles << m_helloRow
            << QStringList{QStringLiteral(
                   "Type mismatch: the setting \"Column5\" holds \"many\", which is not a "
                   "number\r\n"
                   "in Quillory2021/08/31.Form1.PushButton7_Click at line 118\r\r"
                   "Please email screenshot of this message to support@marbleton.example")};
    }
    void resultColumnsFollowTheSettings() {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, row);
        QFETCH(QStringList, errors);
        // Each pair is split at its first "=": the part before it is the key, and the rest is the
        // value.
        for (const QString &pair : stored)
            SettingsStore::save(pair.section(QLatin1Char('='), 0, 0),
                                pair.section(QLatin1Char('='), 1));
        MainWindow &form = startForm();
        // For the "01" case: the box starts unticked, and loading the window leaves the stored
        // text unchanged.
        if (stored.contains(QStringLiteral("Column7=01"))) {
            QVERIFY(!childNamed<QCheckBox>(form, "Check7")->isChecked());
            QCOMPARE(SettingsStore::read(QStringLiteral("Column7"), QString()),
                     QStringLiteral("01"));
        }
        addInputs({QStringLiteral("hello")});
        form.countFiles();
        const TableSnapshot table = form.resultsSnapshot();
        QCOMPARE(table.columnTitles, titles);
        QCOMPARE(table.rows, QList<QStringList>{row});
        // The setting's error is shown before the run's closing "Done.".
        QCOMPARE(m_dialogs.messages(), errors + QStringList{QStringLiteral("Done.")});
        // Every title shows whole.
        const QHeaderView *header = form.resultsList()->header();
        for (int column = 1; column < header->count(); ++column)
            QVERIFY(header->sectionSize(column) >= header->sectionSizeHint(column));
    }

    void untickingLinesDropsItsColumnAtTheNextRun() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("hello")});
        form.countFiles();
        QCOMPARE(form.resultsSnapshot().columnTitles, AllTitles);

        // Unticking Check7 stores "0" for Column7 at once.
        QTest::mouseClick(childNamed<QCheckBox>(form, "Check7"), Qt::LeftButton);
        QCOMPARE(SettingsStore::read(QStringLiteral("Column7"), QString()), QStringLiteral("0"));
        QCOMPARE(form.resultsSnapshot().columnTitles, AllTitles); // the table waits for a run
        form.countFiles();
        // The next run rebuilds the table without Lines, and the row loses its last cell to match.
        QCOMPARE(form.resultsSnapshot().columnTitles, AllTitles.mid(0, 6));
        QCOMPARE(form.resultsSnapshot().rows, QList<QStringList>{m_helloRow.mid(0, 6)});
    }

    // The OCR box and its languages are remembered; a scanned page is named
    // in its row and in the closing message, read with OCR when the box is
    // ticked, with the strip saying which page, and Stop ends it at once.
    void scannedPages() {
        // OCR off and an empty language list are stored before load, so the window starts with
        // both.
        SettingsStore::save(QStringLiteral("OcrCheck"), QStringLiteral("0"));
        SettingsStore::save(QStringLiteral("OcrLanguages"), QString());
        MainWindow &form = startForm();
        auto *box = childNamed<QCheckBox>(form, "OcrCheck");
        auto *languages = childNamed<QPushButton>(form, "OcrLanguagesButton");
        QCOMPARE(box->text(), QStringLiteral("Read scanned pages with OCR"));
        QVERIFY(!box->isChecked());
        // With no stored languages the button shows the default chosen from the installed ones.
        QCOMPARE(languages->text(), defaultOcrLanguages(installedOcrLanguages()));
        // Two scripted inputs for two clicks: the first names an uninstalled language and is
        // refused with a message, and the second is accepted.
        m_dialogs.inputs.enqueue(QStringLiteral("eng+xyz"));
        m_dialogs.inputs.enqueue(QStringLiteral("eng"));
        languages->click();
        QCOMPARE(lastMessage(),
                 QStringLiteral("OCR language \"xyz\" is not installed; installed: %1. Choose "
                                "installed ones, or install more with \"apt install "
                                "tesseract-ocr-LANG\".")
                     .arg(installedOcrLanguages().join(QStringLiteral(", "))));
        // The second click takes "eng", stores it and puts it on the button.
        languages->click();
        QCOMPARE(SettingsStore::read(QStringLiteral("OcrLanguages"), QString()),
                 QStringLiteral("eng"));
        QCOMPARE(languages->text(), QStringLiteral("eng"));

        // One page of hello.pdf with text, followed by one page made as a scanned image of it: two
        // pages, one of them without text.
        const QString mixed =
            m_fixtures.joined(QStringLiteral("mixed.pdf"),
                              {{m_files.value(QStringLiteral("hello")), QStringLiteral("1")},
                               {m_fixtures.scanned(m_files.value(QStringLiteral("hello")), 1,
                                                   QStringLiteral("helloscan.pdf")),
                                QStringLiteral("1")}});
        addInputs({mixed});
        // Clears the messages from the language prompts, so lastMessage only sees this run's
        // message.
        m_dialogs.clear();
        form.countFiles();
        const QString note = QStringLiteral("1 of 2 pages has no text (scanned image?)");
        // The row's tooltip and the closing message both name the page count without text; the
        // message puts it after the path, ending with a period.
        QVERIFY(form.resultsList()->topLevelItem(0)->toolTip(0).endsWith(note));
        QVERIFY(lastMessage().endsWith(QStringLiteral("\r\n") + mixed + QStringLiteral("  - ") +
                                       note + QLatin1Char('.')));
        // The last cell is the "Pages without text" count, 1 here because OCR is off.
        QCOMPARE(form.resultsSnapshot().rows.first().last(), QStringLiteral("1"));

        box->setChecked(true);
        // Ticking the box stores "1" immediately.
        QCOMPARE(SettingsStore::read(QStringLiteral("OcrCheck"), QString()), QStringLiteral("1"));
        QStringList strip;
        // countFiles returns only after the run has ended, so a 20 ms timer samples the strip
        // while the run is still going.
        QTimer watch;
        bool stop = false;
        connect(&watch, &QTimer::timeout, &form, [&] {
            // The strip's tooltip holds its whole text.
            for (const QFrame *frame : form.findChildren<QFrame *>()) {
                // Each distinct strip text is kept once, in the order it first appears.
                if (frame->toolTip().startsWith(QLatin1String("Reading")) &&
                    !strip.contains(frame->toolTip()))
                    strip << frame->toolTip();
            }
            // In the third run the timer stops the run as soon as the strip has been seen.
            if (stop && !strip.isEmpty())
                form.stopRunningCommand();
        });
        watch.start(20);
        form.countFiles();
        // Only page 2 is read with OCR; page 1 already has text, so the strip shows just one text.
        QCOMPARE(strip, QStringList{QStringLiteral("Reading page 2 of 2 with OCR: mixed.pdf")});
        // A file read with OCR is marked " (OCR)" after its path in the tooltip.
        QVERIFY(form.resultsList()->topLevelItem(0)->toolTip(0).startsWith(
            mixed + QStringLiteral(" (OCR)")));
        QCOMPARE(lastMessage(), QStringLiteral("Done."));
        // With its scanned page read, the file has no page without text left.
        QCOMPARE(form.resultsSnapshot().rows.first().last(), QStringLiteral("0"));

        // Stop arrives during the OCR read, so that file is not counted and the results list ends
        // up empty.
        stop = true;
        strip.clear();
        form.countFiles();
        QCOMPARE(strip.size(), 1);
        QCOMPARE(lastMessage(), QStringLiteral("Stopped. 1 file was not counted."));
        QCOMPARE(form.resultsList()->topLevelItemCount(), 0);
    }

    void countingRun_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("message");
        // Without the password only the page tree's count can be read.
        const QStringList locked = {QStringLiteral("locked.pdf"), QStringLiteral("1"),
                                    QStringLiteral("0"),          QStringLiteral("0"),
                                    QStringLiteral("0"),          QStringLiteral("0"),
                                    QStringLiteral("0")};
        // Unlocked, the copy counts exactly like hello.pdf and only its name differs.
        QStringList unlocked = m_helloRow;
        unlocked[0] = QStringLiteral("locked.pdf");
        // One form feed: one word of one character, no line.
        const QStringList scanRow = {QStringLiteral("scan.pdf"), QStringLiteral("1"),
                                     QStringLiteral("1"),        QStringLiteral("1"),
                                     QStringLiteral("1"),        QStringLiteral("0"),
                                     QStringLiteral("0")};

        QTest::newRow("readable") << QStringList{QStringLiteral("hello")} << false << QStringList()
                                  << QList<QStringList>{m_helloRow} << QStringLiteral("Done.");
        QTest::newRow("image only")
            << QStringList{QStringLiteral("scan")} << false << QStringList()
            << QList<QStringList>{scanRow}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<scan>") + NoText;
        // With Check2 off no prompt is shown, and the file is reported as protected.
        QTest::newRow("protected, not asked")
            << QStringList{QStringLiteral("locked")} << false << QStringList()
            << QList<QStringList>{locked}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<locked>") + Protected;
        // Cancelling the prompt ends the same way as not being asked.
        QTest::newRow("protected, prompt cancelled")
            << QStringList{QStringLiteral("locked")} << true << QStringList{Cancel}
            << QList<QStringList>{locked}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<locked>") + Protected;
        // A wrong password gives a message of its own, different from the one for a file that was
        // never unlocked.
        QTest::newRow("protected, wrong password")
            << QStringList{QStringLiteral("locked")} << true << QStringList{QStringLiteral("guess")}
            << QList<QStringList>{locked}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<locked>") + InvalidPassword;
        // Either password opens the file, and the run ends with a plain "Done.".
        QTest::newRow("protected, user password")
            << QStringList{QStringLiteral("locked")} << true
            << QStringList{QStringLiteral("secret")} << QList<QStringList>{unlocked}
            << QStringLiteral("Done.");
        QTest::newRow("protected, owner password")
            << QStringList{QStringLiteral("locked")} << true << QStringList{QStringLiteral("boss")}
            << QList<QStringList>{unlocked} << QStringLiteral("Done.");
        // A name cannot forge a line of the list or steer a terminal.
        QTest::newRow("name with a line end and an escape sequence")
            << QStringList{QStringLiteral("forged")} << false << QStringList()
            << QList<QStringList>{{QStringLiteral("scan.pdf  - fine\n\x1b[2Jx.pdf"),
                                   QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1"),
                                   QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")}}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n$'") + m_fixtures.dir() +
                   QStringLiteral("/scan.pdf  - fine\\n\\033[2Jx.pdf'") + NoText;
        // The same file twice gives two rows; the unreadable files are listed in list order.
        QTest::newRow("several at once, in list order")
            << QStringList{QStringLiteral("scan"), QStringLiteral("hello"),
                           QStringLiteral("locked"), QStringLiteral("hello")}
            << false << QStringList() << QList<QStringList>{scanRow, m_helloRow, locked, m_helloRow}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<scan>") + NoText +
                   QStringLiteral("\r\n<locked>") + Protected;
        // A file that is not a PDF reads as zero pages and zero of everything else.
        const QStringList notesRow = {QStringLiteral("notes.pdf"), QStringLiteral("0"),
                                      QStringLiteral("0"),         QStringLiteral("0"),
                                      QStringLiteral("0"),         QStringLiteral("0"),
                                      QStringLiteral("0")};
        // A missing file gets the same row of zeros but a different reason in the message.
        QStringList goneRow = notesRow;
        goneRow[0] = QStringLiteral("gone.pdf");
        QTest::newRow("damaged and missing")
            << QStringList{QStringLiteral("notes"), QStringLiteral("hello"), QStringLiteral("gone")}
            << false << QStringList() << QList<QStringList>{notesRow, m_helloRow, goneRow}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<notes>") + Damaged +
                   QStringLiteral("\r\n<gone>") + Missing;
        // Three files, three prompts: "guess" fails on the first locked file, Cancel on hello.pdf
        // is harmless, and "secret" opens the second locked file.
        QTest::newRow("one prompt per file, in list order")
            << QStringList{QStringLiteral("locked"), QStringLiteral("hello"),
                           QStringLiteral("locked")}
            << true << QStringList{QStringLiteral("guess"), Cancel, QStringLiteral("secret")}
            << QList<QStringList>{locked, m_helloRow, unlocked}
            << QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<locked>") + InvalidPassword;
    }
    void countingRun() {
        QFETCH(QStringList, files);
        QFETCH(bool, prompt);
        QFETCH(QStringList, answers);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, message);
        // Check2 decides whether prompts appear, and it is stored before load reads it.
        SettingsStore::save(QStringLiteral("Check2"),
                            prompt ? QStringLiteral("1") : QStringLiteral("0"));
        MainWindow &form = startForm();
        QCOMPARE(childNamed<QCheckBox>(form, "Check2")->isChecked(), prompt);
        addInputs(files);
        // Answers are queued in the order the prompts will come; Cancel maps to the cancel action,
        // anything else to a typed password.
        for (const QString &answer : answers)
            m_dialogs.passwords.enqueue(
                answer == Cancel ? passwordAction(Dialogs::PasswordAnswer::Action::Cancel)
                                 : passwordAnswer(answer));
        // Only dialogs from the run itself are compared below.
        m_dialogs.clear();

        form.countFiles();

        // The exports name the pages without text, as a scan has them.
        QStringList titles = AllTitles;
        QList<QStringList> expectedRows = rows;
        const auto isScan = [](const QStringList &row) {
            return row.first().startsWith(QLatin1String("scan.pdf"));
        };
        // When a scan row is present the snapshot gains a "Pages without text" column, 1 for the
        // scan and 0 for every other row.
        if (std::any_of(rows.cbegin(), rows.cend(), isScan)) {
            titles << QStringLiteral("Pages without text");
            for (QStringList &row : expectedRows)
                row << (isScan(row) ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QCOMPARE(form.resultsSnapshot().columnTitles, titles);
        QCOMPARE(form.resultsSnapshot().rows, expectedRows);
        QStringList prompts;
        // Every password prompt must carry the same caption and masked input; their texts are
        // gathered for comparison.
        for (const ScriptedDialogs::Shown &shown : std::as_const(m_dialogs.shown)) {
            if (shown.kind != QLatin1String("password"))
                continue;
            QCOMPARE(shown.caption, QStringLiteral("Input Password"));
            QVERIFY2(shown.masked, "the password is typed unseen");
            prompts << shown.text;
        }
        QStringList expectedPrompts;
        // With prompts on, every file in the list is asked about, protected or not, each time
        // naming its own path.
        if (prompt) {
            for (const QString &file : files)
                expectedPrompts << QStringLiteral("Enter password for file (") + m_files[file] +
                                       QStringLiteral("): \r\nNote: Leave this box blank if file "
                                                      "is not password protected");
        }
        QCOMPARE(prompts, expectedPrompts);
        // Exactly one message per run; <name> placeholders are replaced with the fixture paths
        // first.
        QCOMPARE(m_dialogs.messages(), QStringList{withPaths(message)});
        // The last dialog is the closing message: the application caption, an OK button and no
        // icon.
        const ScriptedDialogs::Shown &last = m_dialogs.shown.last();
        QCOMPARE(last.caption, QStringLiteral("Tallywick"));
        QCOMPARE(last.buttons, Dialogs::Buttons::Ok);
        QCOMPARE(last.icon, Dialogs::Icon::None);
        QVERIFY(!form.isBusy());
        QVERIFY(!form.isCounting());
        // A run leaves the input list untouched.
        QCOMPARE(form.inputList()->rowCount(), files.size());
    }

    // A second count of unchanged files takes their counts from the count
    // cache; the worker notes every file it is asked to read.
    void unchangedFilesAreNotExtractedAgain() {
        QTemporaryDir folder;
        const QString log = folder.filePath(QStringLiteral("runs"));
        // The fake worker writes a line for each file it is asked to read to the file named here.
        qputenv("FAKEWORKER_LOG", QFile::encodeName(log));
        // The variable is unset when the test returns, even on a failed check, so later tests use
        // no log.
        const auto restoreLog = qScopeGuard([] { qunsetenv("FAKEWORKER_LOG"); });
        ToolSet tools = locateTools();
        // Only the worker is replaced by the fake one; the other tools are found as usual.
        tools.worker = fakeWorkerPath();
        m_form = std::make_unique<MainWindow>(m_dialogs, m_applicationFolder.path(), tools);
        m_form->load();
        addInputs({QStringLiteral("hello"), QStringLiteral("copy1")});
        // Counts the ".pdf " entries logged since the last call, then deletes the log so the next
        // call starts from zero.
        const auto extractions = [&log] {
            QFile runs(log);
            const QByteArray text = runs.open(QIODevice::ReadOnly) ? runs.readAll() : QByteArray();
            runs.remove();
            return text.count(".pdf ");
        };

        m_form->countFiles();
        const QList<QStringList> rows = m_form->resultsSnapshot().rows;
        QCOMPARE(rows.first(), m_helloRow);
        // The first run extracts both files, because init gave this test an empty count cache.
        QCOMPARE(extractions(), 2);
        m_form->countFiles();
        QCOMPARE(m_form->resultsSnapshot().rows, rows);
        // The second run reads both unchanged files from the cache, and its rows are the same.
        QCOMPARE(extractions(), 0);
        QCOMPARE(m_dialogs.messages(),
                 (QStringList{QStringLiteral("Done."), QStringLiteral("Done.")}));
    }

    void emptyListLeavesTheTableAsItWas() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("hello")});
        form.countFiles();
        const TableSnapshot before = form.resultsSnapshot();
        form.inputList()->removeAllRows();
        // A changed column setting would alter the table if a run went ahead; with no files it
        // must not.
        SettingsStore::save(QStringLiteral("Column3"), QStringLiteral("0"));
        m_dialogs.clear();

        form.countFiles();

        // An empty list gives only this message, and the table keeps the old titles and rows.
        QCOMPARE(m_dialogs.messages(), QStringList{QStringLiteral("No files added.")});
        QCOMPARE(m_dialogs.shown.first().caption, QStringLiteral("Tallywick"));
        QCOMPARE(form.resultsSnapshot().columnTitles, before.columnTitles);
        QCOMPARE(form.resultsSnapshot().rows, before.rows);
        QVERIFY(!form.isCounting());
        QVERIFY(!form.isBusy());
    }

    void secondStartDuringARunDoesNothing() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3")});
        bool checked = false;
        // A zero timer fires from the event loop the run keeps turning, while countFiles has not
        // returned yet.
        QTimer::singleShot(0, &form, [&] {
            QVERIFY(form.isCounting());
            QVERIFY(form.isBusy());
            // The window takes clicks during the run, and shows where it is.
            const auto *status =
                form.inputList()->findChild<QWidget *>(QStringLiteral("RunStatus"));
            QVERIFY(status && status->isVisibleTo(&form));
            // The latest file started: with several at once, not always the first.
            QVERIFY2(QRegularExpression(QStringLiteral("^Counting ([123]) of 3: copy\\1\\.pdf$"))
                         .match(status->toolTip())
                         .hasMatch(),
                     qPrintable(status->toolTip()));
            const qsizetype shownBefore = m_dialogs.shown.size();
            // A second click on the count button during a run shows no dialog and starts nothing,
            // and the run carries on.
            QTest::mouseClick(childNamed<QPushButton>(form, "PushButton7"), Qt::LeftButton);
            QCOMPARE(m_dialogs.shown.size(), shownBefore);
            QVERIFY(form.isCounting());
            checked = true;
        });
        form.countFiles();
        // Confirms the timer really fired during the run, so its checks were not skipped.
        QVERIFY(checked);
        QCOMPARE(m_dialogs.messages(), QStringList{QStringLiteral("Done.")});
        QCOMPARE(form.resultsList()->rowTexts(),
                 (QStringList{QStringLiteral("copy1.pdf"), QStringLiteral("copy2.pdf"),
                              QStringLiteral("copy3.pdf")}));
        // The status strip is hidden once the run has ended.
        QVERIFY(form.inputList()->findChild<QWidget *>(QStringLiteral("RunStatus"))->isHidden());
    }

    // A modal dialog opened during a run (Ctrl+O, then Cancel or a file)
    // runs an event loop of its own: the run's rows keep coming meanwhile, in
    // list order, and the run still ends with every row and its message. A
    // file added meanwhile is checked once the run has ended.
    void aDialogOpenedDuringARunLosesNothing_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<bool>("waitForARow");    // the dialog stays open until a row comes
        QTest::addColumn<QStringList>("checked"); // the unreadable files the check names
        QTest::newRow("cancelled while the workers are busy")
            << QStringList() << false << QStringList();
        QTest::newRow("a file chosen once a row came")
            << QStringList{QStringLiteral("hello")} << true << QStringList{QStringLiteral("scan")};
    }
    void aDialogOpenedDuringARunLosesNothing() {
        QFETCH(QStringList, chosen);
        QFETCH(bool, waitForARow);
        QFETCH(QStringList, checked);
        MainWindow &form = startForm();
        // The slow documents keep the workers busy while the dialog is open.
        const QStringList files = {
            QStringLiteral("scan"),  QStringLiteral("slow1"), QStringLiteral("slow2"),
            QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3"),
            QStringLiteral("copy4"), QStringLiteral("copy5"), QStringLiteral("copy6")};
        addInputs(files);
        QStringList chosenPaths;
        for (const QString &name : chosen)
            chosenPaths << m_files[name];
        // One scripted answer for the open dialog: an empty list stands for Cancel, otherwise the
        // chosen paths.
        m_dialogs.openChoices.enqueue(chosenPaths);
        auto *status = form.inputList()->findChild<QWidget *>(QStringLiteral("RunStatus"));
        bool workersBusy = false;
        bool rowCameWhileOpen = false;
        // This hook runs while a scripted dialog counts as open; runModalLoopUntil turns the event
        // loop until the condition holds and reports whether it did.
        m_dialogs.whileOpen = [&](const ScriptedDialogs::Shown &dialog) {
            if (dialog.kind != QLatin1String("open"))
                return;
            // Both slow documents are being read: the third file has begun.
            const QRegularExpression started(QStringLiteral("^Counting ([0-9]+) of 9"));
            workersBusy = ScriptedDialogs::runModalLoopUntil([&] {
                const QRegularExpressionMatch match = started.match(status->toolTip());
                return match.hasMatch() && match.captured(1).toInt() >= 3;
            });
            if (!waitForARow)
                return;
            // The row count taken before waiting, so that only a row arriving while the dialog is
            // open counts.
            const int rows = form.resultsList()->rowCount();
            rowCameWhileOpen = ScriptedDialogs::runModalLoopUntil(
                [&] { return form.resultsList()->rowCount() > rows; });
        };
        // Ctrl+O comes from the event loop, as a key press does. The check of
        // the list waits for the run.
        bool checkWaited = false;
        onFirstResultRow([&] {
            // The zero timer runs addFiles from the event loop instead of inside the rowsInserted
            // handler.
            QTimer::singleShot(0, &form, [&] {
                form.addFiles();
                // Right after addFiles returns, the run must still be going and the check of the
                // added file not started yet.
                checkWaited = form.isCounting() && !form.isCheckingReadability();
            });
        });
        m_dialogs.clear();

        form.countFiles();

        QVERIFY(workersBusy);
        QCOMPARE(rowCameWhileOpen, waitForARow);
        QVERIFY(checkWaited);
        QStringList rows;
        // The expected rows follow the input list's order, whatever order the workers finish in.
        for (const QString &name : files)
            rows << QFileInfo(m_files[name]).fileName();
        QCOMPARE(form.resultsList()->rowTexts(), rows);
        QStringList expected = {
            withPaths(QStringLiteral("Done.") + Unread + QStringLiteral("\r\n<scan>") + NoText)};
        // The check lists each unreadable file on its own line, then a blank line and the closing
        // explanation.
        if (!checked.isEmpty()) {
            QString check = QStringLiteral("These files could not be read:\r\n\r\n");
            for (const QString &name : checked)
                check += m_files[name] + QStringLiteral("\r\n");
            expected << check + QStringLiteral("\r\nThis program will extract text from a PDF but "
                                               "this program will not extract text within an image "
                                               "within a PDF.\r\n\r\nEmail "
                                               "support@marbleton.example if you have any "
                                               "questions.");
        }
        QCOMPARE(m_dialogs.messages(), expected);
        // The chosen file has been added to the input list by the time the run ends.
        QCOMPARE(form.inputList()->rowCount(), files.size() + chosen.size());
        QVERIFY(!form.isCounting());
        QVERIFY(!form.isCheckingReadability());
        QVERIFY(!form.isBusy());
    }

    void stopEndsTheRunAfterTheCurrentFile_data() {
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("escape");
        // With Check2 on, prompting makes the run read one file at a time; with it off, several
        // are read at once.
        QTest::newRow("stop control, one file at a time") << true << false;
        QTest::newRow("Esc, several files at once") << false << true;
    }
    void stopEndsTheRunAfterTheCurrentFile() {
        QFETCH(bool, prompt);
        QFETCH(bool, escape);
        SettingsStore::save(QStringLiteral("Check2"),
                            prompt ? QStringLiteral("1") : QStringLiteral("0"));
        MainWindow &form = startForm();
        // Two slow documents behind the first keep both workers busy, so
        // that the files after them are still waiting when Stop comes.
        const QStringList files = {QStringLiteral("scan"),  QStringLiteral("slow1"),
                                   QStringLiteral("slow2"), QStringLiteral("copy1"),
                                   QStringLiteral("copy2"), QStringLiteral("copy3")};
        addInputs(files);
        // A key click only reaches the list if the window is shown and active.
        if (escape) {
            form.show();
            QApplication::setActiveWindow(&form);
            QVERIFY(QTest::qWaitForWindowActive(&form));
        }
        // Stop comes as soon as the first result row appears.
        onFirstResultRow([&] {
            if (escape)
                QTest::keyClick(form.resultsList(), Qt::Key_Escape);
            else
                QTest::mouseClick(
                    form.inputList()->findChild<QToolButton *>(QStringLiteral("StopButton")),
                    Qt::LeftButton);
        });
        form.countFiles();

        const QStringList counted = form.resultsList()->rowTexts();
        QVERIFY(!counted.isEmpty());
        // The scan is first in the list and always has its row before Stop.
        QCOMPARE(counted.first(), QStringLiteral("scan.pdf"));
        // When files are read one at a time, nothing after the first file is counted.
        if (prompt)
            QCOMPARE(counted.size(), 1);
        QVERIFY(counted.size() < files.size());
        const qsizetype notCounted = files.size() - counted.size();
        // One uncounted file is worded in the singular; for example, 5 uncounted give "Stopped. 5
        // files were not counted.".
        const QString stopped =
            notCounted == 1 ? QStringLiteral("Stopped. 1 file was not counted.")
                            : QStringLiteral("Stopped. %1 files were not counted.").arg(notCounted);
        QCOMPARE(m_dialogs.messages(),
                 QStringList{withPaths(stopped + Unread + QStringLiteral("\r\n<scan>") + NoText)});
        QVERIFY(!form.isCounting());
        // The next run counts everything again.
        m_dialogs.passwords.clear();
        m_dialogs.clear();
        form.countFiles();
        // A stopped run does not stop the next one: all six files are counted.
        QCOMPARE(form.resultsList()->rowCount(), files.size());
    }

    void closingDuringARunEndsItQuietly() {
        MainWindow &form = startForm();
        form.show();
        addInputs({QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3"),
                   QStringLiteral("copy4"), QStringLiteral("copy5"), QStringLiteral("copy6")});
        // The window's private folder exists while the window lives.
        const QString privateFolder = form.privateFolder().path();
        QVERIFY(QFileInfo::exists(privateFolder));
        // Closing the window at the first result row ends the run.
        onFirstResultRow([&] { form.close(); });
        m_dialogs.clear();
        form.countFiles();
        // A run ended by closing shows no dialog, not even its closing message.
        QVERIFY(m_dialogs.shown.isEmpty());
        QVERIFY(!form.isCounting());
        QVERIFY(form.resultsList()->rowCount() < 6);
        // Destroying the window deletes its private folder as well.
        m_form.reset();
        QVERIFY(!QFileInfo::exists(privateFolder));
    }

    void resultRowRemovalAndClearing() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3")});
        form.countFiles();
        form.resultsList()->setCurrentItem(form.resultsList()->topLevelItem(1));

        // While the busy pointer is shown, removing selected rows does nothing.
        form.setBusyPointer();
        form.removeSelectedResults();
        QCOMPARE(form.resultsList()->rowCount(), 3);
        form.setDefaultPointer();
        form.removeSelectedResults();
        QCOMPARE(form.resultsList()->rowTexts(),
                 (QStringList{QStringLiteral("copy1.pdf"), QStringLiteral("copy3.pdf")}));
        // With no selection, removal removes nothing.
        form.resultsList()->clearSelection();
        form.removeSelectedResults();
        QCOMPARE(form.resultsList()->rowCount(), 2);

        // "Clear List" has no busy guard and keeps the columns.
        form.setBusyPointer();
        form.clearResults();
        QCOMPARE(form.resultsList()->rowCount(), 0);
        // Clearing removes every row but keeps all the column titles.
        QCOMPARE(form.resultsSnapshot().columnTitles, AllTitles);
    }

    void applicationFolderSkinAndHandCursor() {
        QTemporaryDir folder;
        // A skin style sheet in a subfolder and a hand cursor file at the top of the application
        // folder; the cursor's hot spot is (9, 2).
        writeFile(folder.filePath(QStringLiteral("x/o.cjs")), "QPushButton { color: #203040; }");
        writeFile(folder.filePath(QStringLiteral("HAND-M.CUR")), cursorFile(9, 2));
        MainWindow &form = startForm(folder.path());
        QCOMPARE(m_dialogs.shown.size(), 0);
        // Under this skin the window background takes the button colour, and the style sheet text
        // is applied.
        QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
        QVERIFY(form.styleSheet().contains(QStringLiteral("#203040")));

        // Sends a move event straight to the widget, so the pointer shape changes without a real
        // mouse.
        auto moveOver = [](QWidget *widget) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)),
                             Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
        };
        // Over a button, the hand cursor from the file is used, with the hot spot the file gives.
        moveOver(childNamed<QPushButton>(form, "PushButton1"));
        QCOMPARE(form.cursor().shape(), Qt::BitmapCursor);
        QCOMPARE(form.cursor().hotSpot(), QPoint(9, 2));
        // Over a frame, the pointer is the ordinary arrow again.
        moveOver(childNamed<QGroupBox>(form, "Frame2"));
        QCOMPARE(form.cursor().shape(), Qt::ArrowCursor);
        // Moving over a button while busy leaves the window in its busy state.
        form.setBusyPointer();
        moveOver(childNamed<QPushButton>(form, "PushButton1"));
        QVERIFY(form.isBusy());

        // The first window goes before the second is built on the same folder, now with a broken
        // cursor file and no skin.
        m_form.reset();
        writeFile(folder.filePath(QStringLiteral("HAND-M.CUR")), "not a cursor");
        QFile::remove(folder.filePath(QStringLiteral("x/o.cjs")));
        MainWindow &plain = startForm(folder.path());
        // Without the skin, the window background is white.
        QCOMPARE(plain.palette().color(QPalette::Window), QColor(Qt::white));
        QCOMPARE(m_dialogs.messages().size(), 1);
        // The unreadable cursor file is reported once, from the load step, and the window still
        // opens.
        QVERIFY(m_dialogs.messages().first().contains(
            QStringLiteral("\r\nin Quillory2021/08/31.Form1.Form_Load at line 104\r\r")));
        moveOver(childNamed<QPushButton>(plain, "PushButton1"));
        // With no usable hand cursor, buttons keep the arrow.
        QCOMPARE(plain.cursor().shape(), Qt::ArrowCursor);
    }

    void errorReport_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("text");
        QTest::newRow("description")
            << QStringLiteral("Path not found")
            << QStringLiteral("Path not found\r\nin Quillory2021/08/31.Form1.Form_Load at line 100"
                              "\r\rPlease email screenshot of this message to "
                              "support@marbleton.example");
        // With an empty description, the text starts directly with the line end before the place.
        QTest::newRow("empty description")
            << QString()
            << QStringLiteral("\r\nin Quillory2021/08/31.Form1.Form_Load at line 100\r\rPlease "
                              "email screenshot of this message to support@marbleton.example");
    }
    void errorReport() {
        QFETCH(QString, description);
        QFETCH(QString, text);
        ErrorBox box(m_dialogs);
        box.reportFailure(
            {QStringLiteral("in Quillory2021/08/31.Form1.Form_Load "), 100, description});
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.shown.first().text, text);
        QCOMPARE(m_dialogs.shown.first().caption, QStringLiteral("Application Error"));
        QCOMPARE(m_dialogs.shown.first().icon, Dialogs::Icon::Warning);
        QCOMPARE(m_dialogs.shown.first().buttons, Dialogs::Buttons::Ok);
    }

    void help() {
        MainWindow &form = startForm();
        // Help is shown even while the busy pointer is up.
        form.setBusyPointer();
        QTest::mouseClick(childNamed<QPushButton>(form, "PushButton5"), Qt::LeftButton);
        QCOMPARE(m_dialogs.shown.size(), 1);
        const ScriptedDialogs::Shown &shown = m_dialogs.shown.first();
        QCOMPARE(shown.text,
                 QStringLiteral("This program will:\r\rextract text from a PDF. This text is "
                                "usually typed into the PDF using the keyboard.\r\rThis program "
                                "will not:\r\rextract text that is inside an image. Even though "
                                "the image is embedded within a PDF file, it is still an image "
                                "and \"unreadable\"."));
        QCOMPARE(shown.caption, QStringLiteral("Tallywick"));
        QCOMPARE(shown.icon, Dialogs::Icon::None);
        QCOMPARE(shown.buttons, Dialogs::Buttons::Ok);
    }

    void applicationTitle_data() {
        QTest::addColumn<QString>("productName");
        QTest::addColumn<QString>("title");
        QTest::newRow("no space") << QStringLiteral("Tallywick") << QStringLiteral("Tallywick");
        const QString first37 = QStringLiteral("Marbleton Stoneworks Counting Toolkit");
        QCOMPARE(first37.size(), 37);
        // Spaces at 38 and 44: the first cut leaves 43 characters, the second 37.
        QTest::newRow("cut until 40 or fewer")
            << first37 + QStringLiteral(" Suite Edition") << first37;
        // A name of 21 characters still loses its last word: the first cut is made whatever the
        // length.
        QTest::newRow("short name loses its last word")
            << QStringLiteral("Tallywick PDF Counter") << QStringLiteral("Tallywick PDF");
        // After the first cut no space is left, so the 45 characters stay although that is over
        // 40.
        QTest::newRow("no space left to cut at")
            << QString(45, QLatin1Char('x')) + QStringLiteral(" tail")
            << QString(45, QLatin1Char('x'));
    }
    void applicationTitle() {
        QFETCH(QString, productName);
        QFETCH(QString, title);
        QCOMPARE(MainWindow::applicationTitleFor(productName), title);
    }

    // --- The window's size and place ---

    void openingGeometry_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("expected");
        const QRect wide(0, 0, 1920, 1080);
        const QRect second(1920, 0, 1280, 1024);
        // The default size, 1065 by 383, centred on the first screen.
        QRect centred(0, 0, 1065, 383);
        centred.moveCenter(wide.center());
        QRect shrunk(0, 0, 917, 383); // a 1400x900 screen at a scale factor of 1.5
        // On a 933 by 600 screen the width shrinks to 917, and the window is centred there.
        shrunk.moveCenter(QRect(0, 0, 933, 600).center());

        QTest::newRow("nothing saved") << QRect() << QList<QRect>{wide} << centred;
        // A saved place that lies fully on a second screen is kept as it was.
        QTest::newRow("saved, on the second screen")
            << QRect(2000, 100, 1100, 700) << QList<QRect>{wide, second}
            << QRect(2000, 100, 1100, 700);
        // A saved place on a screen that is gone falls back to the centred default.
        QTest::newRow("saved, its screen gone")
            << QRect(2000, 100, 1100, 700) << QList<QRect>{wide} << centred;
        // The right edge at 2600 lies past 1920, so the saved place is dropped, not moved back
        // onto the screen.
        QTest::newRow("saved, partly off the screen")
            << QRect(1500, 100, 1100, 700) << QList<QRect>{wide} << centred;
        // A saved size below the 700 by 300 minimum passed to openingGeometry is dropped as well.
        QTest::newRow("saved, smaller than the minimum")
            << QRect(10, 10, 300, 100) << QList<QRect>{wide} << centred;
        QTest::newRow("small screen") << QRect() << QList<QRect>{QRect(0, 0, 933, 600)} << shrunk;
    }
    void openingGeometry() {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, expected);
        QCOMPARE(MainWindow::openingGeometry(saved, screens, QSize(700, 300)), expected);
    }

    void windowGrowsAndShrinksWithTheUser() {
        MainWindow &form = startForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Small enough for a 1400x900 screen at a scale factor of 1.5.
        const QSize minimum = form.minimumSize();
        // The minimum must fit a 917 by 383 area.
        QVERIFY2(minimum.width() <= 917 && minimum.height() <= 383,
                 qPrintable(QStringLiteral("%1x%2").arg(minimum.width()).arg(minimum.height())));
        QVERIFY(minimum.width() >= 600);
        // The width has no practical upper bound.
        QVERIFY(form.maximumWidth() > 2000);

        const QList<QPushButton *> buttons = form.findChildren<QPushButton *>();
        for (const QSize size : {QSize(1400, 800), minimum, MainWindow::preferredSize()}) {
            form.resize(size);
            // Resizing may take effect later, so the size is polled until it matches.
            QTRY_COMPARE(form.size(), size);
            QApplication::processEvents();
            // The halves share the width; the lists take the height that is left.
            if (size.width() >= MainWindow::preferredSize().width())
                QVERIFY2(qAbs(form.inputList()->width() - form.resultsList()->width()) <= 2,
                         qPrintable(QStringLiteral("%1 %2")
                                        .arg(form.inputList()->width())
                                        .arg(form.resultsList()->width())));
            // The input list lies entirely to the left of the results list.
            QVERIFY(form.inputList()->geometry().right() < form.resultsList()->geometry().left());
            QVERIFY(form.inputList()->height() >= 60);
            for (QPushButton *button : buttons) {
                // At every size, each button's text fits its width and the button lies inside the
                // window.
                QVERIFY2(button->width() >=
                             QFontMetrics(button->font()).horizontalAdvance(button->text()),
                         qPrintable(button->text()));
                QVERIFY(form.rect().contains(button->geometry()));
            }
        }
        const QWidget *help = childNamed<QWidget>(form, "PushButton5");
        const QWidget *count = childNamed<QWidget>(form, "PushButton7");
        // The help button sits above the input list, the count button above the results list, and
        // Frame1 above the count button.
        QVERIFY(help->geometry().bottom() < form.inputList()->geometry().top());
        QVERIFY(count->geometry().bottom() < form.resultsList()->geometry().top());
        QVERIFY(childNamed<QWidget>(form, "Frame1")->geometry().bottom() < count->geometry().top());
    }

    void placeIsRemembered() {
        MainWindow &form = startForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QRect screen = form.screen()->availableGeometry();
        // A place 3 and 4 pixels inside the available area, slightly larger than the minimum size.
        const QRect chosen(screen.left() + 3, screen.top() + 4, form.minimumWidth() + 10,
                           form.minimumHeight() + 20);
        form.setGeometry(chosen);
        QTRY_COMPARE(form.geometry(), chosen);
        form.close();
        // Closing stores the place as "x,y,width,height".
        QCOMPARE(SettingsStore::read(QStringLiteral("WindowGeometry"), QString()),
                 QStringLiteral("%1,%2,%3,%4")
                     .arg(chosen.x())
                     .arg(chosen.y())
                     .arg(chosen.width())
                     .arg(chosen.height()));

        // Restored where it fits the screen (the test screen may be too small
        // for it; then the window opens as without a remembered place).
        MainWindow &again = startForm();
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        if (screen.contains(chosen))
            QCOMPARE(again.geometry(), chosen);
        else
            QCOMPARE(again.size(),
                     MainWindow::openingGeometry({}, {screen}, again.minimumSize()).size());
        QVERIFY(!again.isMaximized());

        // Closed maximised, it opens maximised, and keeps the place it had.
        again.showMaximized();
        QTRY_VERIFY(again.isMaximized());
        const QRect normal = again.normalGeometry();
        again.close();
        // Closing while maximised stores "1" for WindowMaximized.
        QCOMPARE(SettingsStore::read(QStringLiteral("WindowMaximized"), QString()),
                 QStringLiteral("1"));
        MainWindow &maximised = startForm();
        maximised.show();
        QVERIFY(QTest::qWaitForWindowExposed(&maximised));
        QTRY_VERIFY(maximised.isMaximized());
        // Reopened maximised, the window keeps the size its normal place had.
        QCOMPARE(maximised.normalGeometry().size(), normal.size());
    }

    // --- The results ---

    void resultsColumnsFitTheirTitles() {
        MainWindow &form = startForm();
        form.resize(MainWindow::preferredSize());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        addInputs({QStringLiteral("hello")});
        form.countFiles();
        const QHeaderView *header = form.resultsList()->header();
        int total = 0;
        // Each column is at least as wide as its title needs, and together they fit the list
        // without scrolling sideways.
        for (int column = 0; column < header->count(); ++column) {
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(AllTitles.at(column)));
            total += header->sectionSize(column);
        }
        QVERIFY(total <= form.resultsList()->viewport()->width());
        // The name column keeps at least 60 pixels.
        QVERIFY(header->sectionSize(0) >= 60);
        // The titles stay whole for the exports.
        QCOMPARE(form.resultsSnapshot().columnTitles, AllTitles);
    }

    // The name columns take the width the window gives them, and the user
    // can drag them wider, past the list's edge; the list then scrolls
    // sideways, its totals with it.
    void nameColumnsTakeTheWidth() {
        MainWindow &form = startForm();
        form.resize(MainWindow::preferredSize());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        addInputs({QStringLiteral("hello"), QStringLiteral("scan")});
        form.countFiles();
        // The summed width of every column after the first, the name column.
        const auto others = [](const QHeaderView *header) {
            int width = 0;
            for (int column = 1; column < header->count(); ++column)
                width += header->sectionSize(column);
            return width;
        };
        // The list is filled exactly when the name column plus the other columns equal the
        // viewport's width.
        const auto fills = [&](ListView *list) {
            return list->header()->sectionSize(0) + others(list->header()) ==
                   list->viewport()->width();
        };
        ListView *inputs = form.inputList();
        ListView *results = form.resultsList();
        QVERIFY(fills(inputs));
        QVERIFY(fills(results));
        const int before = results->header()->sectionSize(0);
        // The 300 extra pixels go to the name column, and the list is still filled exactly.
        form.resize(form.width() + 300, form.height());
        QTRY_VERIFY(results->header()->sectionSize(0) > before);
        QTRY_VERIFY(fills(results));
        QVERIFY(fills(inputs));

        // Dragged wider than the list, a name column stays so, even as the
        // window narrows.
        const int dragged = results->viewport()->width() + 200;
        results->header()->resizeSection(0, dragged);
        form.resize(MainWindow::preferredSize());
        QTRY_COMPARE(form.size(), MainWindow::preferredSize());
        QApplication::processEvents();
        // Narrowing the window keeps the dragged width, and the list can now scroll sideways.
        QCOMPARE(results->header()->sectionSize(0), dragged);
        QVERIFY(results->horizontalScrollBar()->maximum() > 0);

        // A sorted column makes room for the arrow beside its title.
        QTest::mouseClick(results->header()->viewport(), Qt::LeftButton, {},
                          QPoint(results->header()->sectionViewportPosition(2) + 5,
                                 results->header()->height() / 2));
        QVERIFY(results->isSorted());
        QVERIFY(results->header()->isSortIndicatorShown());
        QVERIFY(results->header()->sectionSize(2) >= results->header()->sectionSizeHint(2));
    }

    void resultsShowPathsProblemsAndTotals() {
        // The default locale is fixed for this test and set back to C at the end.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        MainWindow &form = startForm();
        addInputs({QStringLiteral("hello"), QStringLiteral("scan"), QStringLiteral("hello")});
        form.countFiles();
        ListView *list = form.resultsList();
        QCOMPARE(list->rowCount(), 3);
        const QTreeWidgetItem *hello = list->topLevelItem(0);
        const QTreeWidgetItem *scan = list->topLevelItem(1);
        // Every cell of a row, not only the name, shows the file's full path as its tooltip.
        QCOMPARE(hello->toolTip(0), m_files[QStringLiteral("hello")]);
        QCOMPARE(hello->toolTip(3), m_files[QStringLiteral("hello")]);
        // Only unreadable rows get an icon on the name.
        QVERIFY(hello->icon(0).isNull());
        QVERIFY(!scan->icon(0).isNull());
        // The tooltip adds the reason on a new line, without the "  - " lead and starting with a
        // capital.
        QCOMPARE(scan->toolTip(0), m_files[QStringLiteral("scan")] +
                                       QStringLiteral("\nCould not be read: text unreadable. "
                                                      "Please view the file yourself to see if it "
                                                      "is really a scanned image of text and not "
                                                      "proper PDF text."));
        // Count columns are right-aligned; the name column is not.
        for (int column = 1; column < 7; ++column)
            QVERIFY(hello->textAlignment(column) & Qt::AlignRight);
        QVERIFY(!(hello->textAlignment(0) & Qt::AlignRight));

        QCOMPARE(form.resultsTotals(),
                 (QStringList{QStringLiteral("Total (3 files)"), QStringLiteral("3"),
                              QStringLiteral("7"), QStringLiteral("23"), QStringLiteral("25"),
                              QStringLiteral("2"), QStringLiteral("6")}));
        // The totals are written as the rows are, and their columns widen
        // to show them whole, in the rows and in the line under them.
        const int wordsWidth = list->header()->sectionSize(2);
        // Row 2 is the scan; its words become 123456789012, so the words total is
        // 3+123456789012+3=123456789018.
        list->setSubItem(2, 2, QStringLiteral("123456789012"));
        QCOMPARE(form.resultsTotals().at(2), QStringLiteral("123456789018"));
        QCOMPARE(list->subItem(2, 2), QStringLiteral("123456789012"));
        QVERIFY(list->header()->sectionSize(2) > wordsWidth);
        QVERIFY(list->header()->sectionSize(2) >=
                list->fontMetrics().horizontalAdvance(QStringLiteral("123456789018")));
        list->setCurrentItem(list->topLevelItem(0));
        // Removing the first hello row leaves 123456789012+3=123456789015 and "2 files".
        form.removeSelectedResults();
        QCOMPARE(form.resultsTotals().first(), QStringLiteral("Total (2 files)"));
        QCOMPARE(form.resultsTotals().at(2), QStringLiteral("123456789015"));
        QLocale::setDefault(QLocale::c());
    }

    // "Repetitions..." on the results reads the files again for their
    // sentences, shows them in a dialog of their own, and the quote then
    // charges the repeated words of a unit of words at its weight.
    void repetitionsFromTheResultsMenu() {
        const QString first = m_fixtures.text(
            QStringLiteral("rep1.pdf"), {QStringLiteral("Keep the pump dry.||Keep the pump dry.")});
        const QString second = m_fixtures.text(
            QStringLiteral("rep2.pdf"), {QStringLiteral("Keep the pump dry.||Open the valve.")});
        MainWindow &form = startForm();
        addInputs({first, second});
        form.countFiles();
        // Before the menu is used, the quote has no repetition data for the file.
        QVERIFY(!form.quoteFiles().value(0).repetitions);
        m_dialogs.clear();
        childNamed<QAction>(form, "RepetitionsAction")->trigger();
        auto *shown = form.findChild<RepetitionsDialog *>();
        QVERIFY(shown);
        // Each measure of the totals row is the sum of the two file rows: 9+8=17, 2+2=4, 1+1=2,
        // 4+0=4, 0+4=4, 5+4=9.
        QCOMPARE(shown->table().rows,
                 (QList<QStringList>{{QStringLiteral("rep1.pdf"), QStringLiteral("9"),
                                      QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("4"),
                                      QStringLiteral("0"), QStringLiteral("5")},
                                     {QStringLiteral("rep2.pdf"), QStringLiteral("8"),
                                      QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0"),
                                      QStringLiteral("4"), QStringLiteral("4")},
                                     {QStringLiteral("Total (2 files)"), QStringLiteral("17"),
                                      QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("4"),
                                      QStringLiteral("4"), QStringLiteral("9")}}));
        shown->close();
        // Showing the repetitions dialog gives no message box.
        QVERIFY(m_dialogs.messages().isEmpty());

        childNamed<QPushButton>(form, "PriceQuoteButton")->click();
        auto *quote = form.findChild<PriceQuoteDialog *>();
        QVERIFY(quote);
        auto *units = childNamed<QComboBox>(*quote, "QuoteUnit");
        units->setCurrentIndex(units->findData(QStringLiteral("words")));
        // Repeated words are weighted at 30 by default.
        QCOMPARE(quote->repetitionWeight(), 30);
        // 5 new words and 4 repeated at 30%: 6; 4 new and 4 repeated: 5.
        QCOMPARE(quote->quoteTable().rows.value(2).value(1), QStringLiteral("11"));
        quote->close();
    }

    void priceQuoteWithoutResultsSaysSo() {
        MainWindow &form = startForm();
        childNamed<QPushButton>(form, "PriceQuoteButton")->click();
        QCOMPARE(m_dialogs.messages(),
                 QStringList{QStringLiteral(
                     "No results to quote yet. Add PDF files and count them first.")});
        QVERIFY(!form.findChild<PriceQuoteDialog *>());
    }

    // The quote is by the file's own measures, whichever columns the table
    // shows: here only the words, while the units come from the characters
    // with spaces or the pages that an earlier run showed.
    void priceQuoteUsesMeasuresTheTableHides_data() {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("basisColumn"); // in a table of every measure
        QTest::addColumn<int>("size");
        // Standard lines come from the characters-with-spaces column, 55 per unit; pages count one
        // per unit.
        QTest::newRow("standard lines") << QStringLiteral("line55") << 4 << 55;
        QTest::newRow("pages") << QStringLiteral("pages") << 1 << 1;
    }
    void priceQuoteUsesMeasuresTheTableHides() {
        QFETCH(QString, unit);
        QFETCH(int, basisColumn);
        QFETCH(int, size);
        const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog. ");
        // Two pages, with five and four copies of the sentence.
        const QString pdf = m_fixtures.text(QStringLiteral("quote.pdf"),
                                            {sentence.repeated(5), sentence.repeated(4)});
        MainWindow &form = startForm();
        addInputs({pdf});
        form.countFiles();
        const qint64 basis = form.resultsSnapshot().rows.value(0).value(basisColumn).toLongLong();
        // More than one unit, so rounding up is tested.
        QVERIFY(basis > size); // more than one unit

        // These clicks untick every box but Words, so the next run shows only Filename and Words.
        for (const char *box : {"Check1", "Check4", "Check5", "Check6", "Check7"})
            QTest::mouseClick(childNamed<QCheckBox>(form, box), Qt::LeftButton);
        form.countFiles();
        QCOMPARE(form.resultsSnapshot().columnTitles,
                 (QStringList{QStringLiteral("Filename"), QStringLiteral("Words")}));

        childNamed<QPushButton>(form, "PriceQuoteButton")->click();
        auto *dialog = form.findChild<PriceQuoteDialog *>();
        QVERIFY(dialog);
        auto *units = childNamed<QComboBox>(*dialog, "QuoteUnit");
        units->setCurrentIndex(units->findData(unit));
        // No note is shown, even though the table hides the basis measure.
        QVERIFY(childNamed<QLabel>(*dialog, "QuoteNote")->isHidden());
        QCOMPARE(
            dialog->quoteTable().rows.value(0),
            (QStringList{QStringLiteral("quote.pdf"), QString::number((basis + size - 1) / size)}));
        dialog->close();
    }

    void clickingATitleSortsTheRows() {
        MainWindow &form = startForm();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        addInputs({QStringLiteral("copy2"), QStringLiteral("hello"), QStringLiteral("scan"),
                   QStringLiteral("copy1")});
        form.countFiles();
        ListView *list = form.resultsList();
        QHeaderView *header = list->header();
        const auto clickTitle = [&](int column) {
            QTest::mouseClick(
                header->viewport(), Qt::LeftButton, {},
                QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                       header->height() / 2));
        };
        // Characters: 11 for hello.pdf, 6 for copyN.pdf, 1 for scan.pdf; by
        // value, not as text.
        clickTitle(3);
        QCOMPARE(list->rowTexts(),
                 (QStringList{QStringLiteral("scan.pdf"), QStringLiteral("copy2.pdf"),
                              QStringLiteral("copy1.pdf"), QStringLiteral("hello.pdf")}));
        // A second click reverses the order, and hello with 11 comes first.
        clickTitle(3);
        QCOMPARE(list->rowTexts().first(), QStringLiteral("hello.pdf"));
        clickTitle(0);
        // By Filename the order is alphabetical.
        QCOMPARE(list->rowTexts(),
                 (QStringList{QStringLiteral("copy1.pdf"), QStringLiteral("copy2.pdf"),
                              QStringLiteral("hello.pdf"), QStringLiteral("scan.pdf")}));
        // The exports read the rows as shown.
        QCOMPARE(form.resultsSnapshot().rows.first().first(), QStringLiteral("copy1.pdf"));
        // A new run shows the list's order again.
        form.countFiles();
        QCOMPARE(list->rowTexts().first(), QStringLiteral("copy2.pdf"));
    }

    void contextMenuActsOnTheSelectedRows() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3")});
        form.countFiles();
        ListView *list = form.resultsList();
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(2)->setSelected(true);
        // The selected rows' full paths, in row order.
        QCOMPARE(form.selectedResultPaths(),
                 (QStringList{m_files[QStringLiteral("copy1")], m_files[QStringLiteral("copy3")]}));
        // Each action must exist and be enabled before it is triggered.
        const auto trigger = [&](const char *name) {
            QAction *action = form.resultsMenu()->findChild<QAction *>(QLatin1String(name));
            QVERIFY2(action && action->isEnabled(), name);
            action->trigger();
        };
        m_dialogs.clear();
        // Opening acts once per selected file, two openFile requests; showing the folder gives one
        // openFolder.
        trigger("OpenResultAction");
        trigger("ShowInFolderAction");
        QCOMPARE(m_dialogs.shown.size(), 3);
        QCOMPARE(m_dialogs.shown.at(0).kind, QStringLiteral("openFile"));
        QCOMPARE(m_dialogs.shown.at(0).text, m_files[QStringLiteral("copy1")]);
        QCOMPARE(m_dialogs.shown.at(1).text, m_files[QStringLiteral("copy3")]);
        // Both files are in one folder: it is shown once.
        QCOMPARE(m_dialogs.shown.at(2).kind, QStringLiteral("openFolder"));
        QCOMPARE(m_dialogs.shown.at(2).text, m_fixtures.dir());

        m_dialogs.clear();
        // Opening now fails; each action then shows a message naming the file or the folder.
        m_dialogs.openFileSucceeds = false;
        m_dialogs.openFolderSucceeds = false;
        list->clearSelection();
        list->topLevelItem(1)->setSelected(true);
        trigger("OpenResultAction");
        trigger("ShowInFolderAction");
        QCOMPARE(m_dialogs.messages(),
                 (QStringList{QStringLiteral("No program could be started to open ") +
                                  m_files[QStringLiteral("copy2")] + QStringLiteral("."),
                              QStringLiteral("No file manager could be started to show the "
                                             "folder ") +
                                  m_fixtures.dir() + QStringLiteral(".")}));

        trigger("CopyPathAction");
        // Copying the path puts the selected file's full path on the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), m_files[QStringLiteral("copy2")]);
        // Row 2 stays selected and row 1 is added to the selection, so removal leaves only copy3.
        list->topLevelItem(0)->setSelected(true);
        trigger("RemoveResultsAction");
        QCOMPARE(list->rowTexts(), QStringList{QStringLiteral("copy3.pdf")});
    }

    void deleteRemovesTheSelectedResults() {
        MainWindow &form = startForm();
        addInputs({QStringLiteral("copy1"), QStringLiteral("copy2"), QStringLiteral("copy3")});
        form.countFiles();
        ListView *list = form.resultsList();
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        // While busy, Delete leaves the rows alone.
        form.setBusyPointer();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->rowCount(), 3);
        form.setDefaultPointer();
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(list->rowTexts(), QStringList{QStringLiteral("copy3.pdf")});
    }

    // --- Passwords ---

    void passwordForAllRemainingFiles() {
        SettingsStore::save(QStringLiteral("Check2"), QStringLiteral("1"));
        MainWindow &form = startForm();
        addInputs({QStringLiteral("hello"), QStringLiteral("locked"), QStringLiteral("locked"),
                   QStringLiteral("locked")});
        // The blank answer covers hello.pdf; "secret" with the second argument set is then used
        // for the remaining locked files, so two prompts serve four files.
        m_dialogs.passwords << passwordAnswer(QString())
                            << passwordAnswer(QStringLiteral("secret"), true);
        m_dialogs.clear();
        form.countFiles();
        QStringList prompts;
        for (const ScriptedDialogs::Shown &shown : std::as_const(m_dialogs.shown)) {
            if (shown.kind == QLatin1String("password"))
                prompts << shown.text;
        }
        // The second prompt names the locked file.
        QCOMPARE(prompts.size(), 2);
        QVERIFY(prompts.at(1).contains(m_files[QStringLiteral("locked")]));
        QCOMPARE(m_dialogs.messages(), QStringList{QStringLiteral("Done.")});
        QStringList unlocked = m_helloRow;
        unlocked[0] = QStringLiteral("locked.pdf");
        QCOMPARE(form.resultsSnapshot().rows,
                 (QList<QStringList>{m_helloRow, unlocked, unlocked, unlocked}));

        // The password went with the run: the next one asks again.
        m_dialogs.clear();
        form.countFiles();
        QCOMPARE(m_dialogs.shown.first().kind, QStringLiteral("password"));
    }

    void stopFromThePasswordPrompt() {
        SettingsStore::save(QStringLiteral("Check2"), QStringLiteral("1"));
        MainWindow &form = startForm();
        addInputs({QStringLiteral("locked"), QStringLiteral("hello"), QStringLiteral("hello")});
        // "guess" fails on the locked file, and Stop at the next prompt ends the run before either
        // hello.pdf.
        m_dialogs.passwords << passwordAnswer(QStringLiteral("guess"))
                            << passwordAction(Dialogs::PasswordAnswer::Action::Stop);
        m_dialogs.clear();
        form.countFiles();
        QCOMPARE(form.resultsList()->rowTexts(), QStringList{QStringLiteral("locked.pdf")});
        // The two hello.pdf files were not counted, and the locked file is still listed as
        // unreadable.
        QCOMPARE(m_dialogs.messages(),
                 QStringList{withPaths(QStringLiteral("Stopped. 2 files were not counted.") +
                                       Unread + QStringLiteral("\r\n<locked>") + InvalidPassword)});
        QVERIFY(!form.isCounting());
        QVERIFY(!form.isBusy());
    }

    // --- The keyboard ---

    void tabOrderFollowsTheScreen() {
        MainWindow &form = startForm();
        const QStringList expected = {QStringLiteral("PushButton5"),
                                      QStringLiteral("ListView1"),
                                      QStringLiteral("PushButton1"),
                                      QStringLiteral("PushButton4"),
                                      QStringLiteral("PushButton3"),
                                      QStringLiteral("PushButton11"),
                                      QStringLiteral("Check2"),
                                      QStringLiteral("OcrCheck"),
                                      QStringLiteral("OcrLanguagesButton"),
                                      QStringLiteral("Check1"),
                                      QStringLiteral("Check5"),
                                      QStringLiteral("Check3"),
                                      QStringLiteral("Check6"),
                                      QStringLiteral("Check4"),
                                      QStringLiteral("Check7"),
                                      QStringLiteral("PushButton7"),
                                      QStringLiteral("ListView2"),
                                      QStringLiteral("PushButton6"),
                                      QStringLiteral("PushButton2"),
                                      QStringLiteral("PushButton8"),
                                      QStringLiteral("PushButton9"),
                                      QStringLiteral("PriceQuoteButton")};
        QStringList order;
        QWidget *widget = childNamed<QWidget>(form, "PushButton5");
        // Walks the focus chain, skipping widgets that Tab cannot reach.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            order << widget->objectName();
            do
                widget = widget->nextInFocusChain();
            while (widget->focusPolicy() == Qt::NoFocus || !(widget->focusPolicy() & Qt::TabFocus));
        }
        QCOMPARE(order, expected);
        // The chain closes: after the last control comes the first again.
        QCOMPARE(widget->objectName(), expected.first());
    }

    void enterPressesTheFocusedButton() {
        MainWindow &form = startForm();
        auto *help = childNamed<QPushButton>(form, "PushButton5");
        // Return presses the focused button and shows help; keypad Enter does the same once more.
        QTest::keyClick(help, Qt::Key_Return);
        QTRY_COMPARE(m_dialogs.messages(), QStringList{helpText()});
        QTest::keyClick(help, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(m_dialogs.messages().size(), 2);
    }

    void shortcuts_data() {
        QTest::addColumn<QKeyCombination>("keys");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown"); // the kind of dialog, or the message
        QTest::newRow("Ctrl+O") << QKeyCombination(Qt::ControlModifier, Qt::Key_O)
                                << QStringLiteral("PushButton1") << QStringLiteral("open");
        QTest::newRow("Ctrl+Shift+O")
            << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_O)
            << QStringLiteral("PushButton4") << QStringLiteral("folder");
        QTest::newRow("Ctrl+Return")
            << QKeyCombination(Qt::ControlModifier, Qt::Key_Return) << QStringLiteral("PushButton7")
            << QStringLiteral("No files added.");
        QTest::newRow("F1") << QKeyCombination(Qt::NoModifier, Qt::Key_F1)
                            << QStringLiteral("PushButton5") << helpText();
    }
    void shortcuts() {
        QFETCH(QKeyCombination, keys);
        QFETCH(QString, button);
        QFETCH(QString, shown);
        MainWindow &form = startForm();
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        const auto *target = form.findChild<QPushButton *>(button);
        // A button's tooltip is its text followed by the shortcut in the platform's own notation,
        // in brackets.
        QCOMPARE(target->toolTip(),
                 QStringLiteral("%1 (%2)").arg(
                     target->text(), QKeySequence(keys).toString(QKeySequence::NativeText)));
        QTest::keyClick(&form, keys.key(), keys.keyboardModifiers());
        QTRY_VERIFY(!m_dialogs.shown.isEmpty());
        const ScriptedDialogs::Shown &first = m_dialogs.shown.first();
        // A message dialog is compared by its text, any other dialog by its kind.
        QCOMPARE(first.kind == QLatin1String("message") ? first.text : first.kind, shown);
    }

    void ctrlQClosesTheWindow() {
        MainWindow &form = startForm();
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // With no run going, Ctrl+Q closes the window without asking.
        QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(m_dialogs.shown.size(), 0);
    }

    // During a count, Ctrl+Q asks first; No lets the run end as it would.
    void ctrlQDuringACountAsks_data() {
        QTest::addColumn<bool>("quit");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void ctrlQDuringACountAsks() {
        QFETCH(bool, quit);
        MainWindow &form = startForm();
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The slow documents keep the run going until the key has come.
        const QStringList files = {QStringLiteral("copy1"), QStringLiteral("slow1"),
                                   QStringLiteral("slow2"), QStringLiteral("copy2")};
        addInputs(files);
        // The answer to the question Ctrl+Q asks during a run.
        m_dialogs.answers.enqueue(quit ? Dialogs::Answer::Yes : Dialogs::Answer::No);
        onFirstResultRow([&] {
            // The key press comes from the event loop, once the first row has arrived.
            QTimer::singleShot(0, &form,
                               [&] { QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier); });
        });
        form.countFiles();
        const QString question =
            QStringLiteral("Counting is not finished yet. Do you want to stop it and quit?");
        QCOMPARE(m_dialogs.shown.first().buttons, Dialogs::Buttons::YesNo);
        if (quit) {
            // Yes quits at once: the question is the only message, and the window is hidden.
            QCOMPARE(m_dialogs.messages(), QStringList{question});
            QVERIFY(!form.isVisible());
        } else {
            // No lets the run finish, with all four rows and "Done.".
            QCOMPARE(m_dialogs.messages(), (QStringList{question, QStringLiteral("Done.")}));
            QVERIFY(form.isVisible());
            QCOMPARE(form.resultsList()->rowCount(), files.size());
        }
        QVERIFY(!form.isCounting());
    }
};

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
