// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "files/samplelist.h"
#include "fixtures.h"
#include "scripteddialogs.h"
#include "support/settingsstore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include <csignal>
#include <unistd.h>

namespace {
// Every plain message must carry this caption. It is written out here rather than taken from the
// window.
const QString Title = QStringLiteral("Tallywick");

// The check's message, written out here rather than taken from the code:
// files whose text could not be found, then the others with their reasons.
QString unreadableMessage(const QStringList &paths, const QStringList &others = {},
                          bool anyProtected = false) {
    // With only `others`, the second heading and the image note are both left out. For example,
    // ({}, {p + Damaged}) gives the first heading, that single line, a blank line, then the
    // closing line.
    QString text = QStringLiteral("These files could not be read:\r\n\r\n");
    for (const QString &path : paths)
        text += path + QStringLiteral("\r\n");
    if (!paths.isEmpty())
        text += QStringLiteral("\r\nThis program will extract text from a PDF but this program "
                               "will not extract text within an image within a PDF.\r\n\r\n");
    if (!others.isEmpty()) {
        if (!paths.isEmpty())
            text += QStringLiteral("These files could not be read for other reasons:\r\n\r\n");
        for (const QString &line : others)
            text += line + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    if (anyProtected)
        text += QStringLiteral("To count a password-protected file, tick \"Prompt for password "
                               "because PDF files are password protected\" under \"Option\", "
                               "then press \"Start Counting\".\r\n\r\n");
    return text + QStringLiteral("Email support@marbleton.example if you have any questions.");
}

// Each reason follows the path after two spaces and a dash.
const QString Damaged = QStringLiteral("  - damaged or not a PDF file.");

// The child processes of this program named `name` that are running.
QList<qint64> childrenNamed(const QString &name) {
    // Looks up processes by parent process id, so only workers started by this test run are
    // counted.
    return childProcesses(::getpid(), name);
}

int runningChildren(const QString &name) {
    return static_cast<int>(childrenNamed(name).size());
}

// Asked before every sample load, whatever the answer turns out to be.
const QString SamplesQuestion =
    QStringLiteral("Would you like this software to open the folder where these sample files are "
                   "stored (so that you can view them before working with them)?");
} // namespace

class TestInputListCommands : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    QString m_text;  // a PDF with text
    QString m_image; // an image-only PDF
    // Recreated for each test in init, so every test starts with an empty work folder.
    std::unique_ptr<QTemporaryDir> m_work;
    std::unique_ptr<QTemporaryDir> m_cacheHome;
    ScriptedDialogs m_dialogs;
    // Destroyed in cleanup and replaced by openWindow, which also runs the window's load().
    std::unique_ptr<MainWindow> m_form;

    QString work(const QString &relative) const { return m_work->filePath(relative); }

    // Places a copy of `source` (or the given bytes) at a path below the work folder.
    QString place(const QString &relative, const QString &source) {
        const QString target = work(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            qFatal("cannot copy a fixture");
        return target;
    }
    // WriteOnly truncates an existing file. A short write counts as failure.
    QString placeBytes(const QString &relative, const QByteArray &bytes) {
        const QString target = work(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write a fixture");
        return target;
    }

    MainWindow &openWindow(const QString &applicationFolder, const ToolSet &tools = locateTools()) {
        // The old window is destroyed first, so two windows and their workers never coexist.
        // Dialogs shown during load() are cleared, so tests see only their own.
        m_form.reset();
        m_form = std::make_unique<MainWindow>(m_dialogs, applicationFolder, tools);
        m_form->load();
        m_dialogs.clear();
        return *m_form;
    }

    // Same checks as in the export tests, with the caption fixed to Title.
    void verifyShownMessage(int index, const QString &text, Dialogs::Buttons buttons) {
        QVERIFY(index < m_dialogs.shown.size());
        const ScriptedDialogs::Shown &shown = m_dialogs.shown.at(index);
        QCOMPARE(shown.kind, QStringLiteral("message"));
        QCOMPARE(shown.text, text);
        QCOMPARE(shown.caption, Title);
        QCOMPARE(shown.buttons, buttons);
        QCOMPARE(shown.icon, Dialogs::Icon::None);
    }

    QStringList resolve(const QStringList &names) const {
        // "text" maps to the PDF with text; any other name maps to the image-only PDF.
        QStringList paths;
        for (const QString &name : names)
            paths << (name == QLatin1String("text") ? m_text : m_image);
        return paths;
    }

private slots:
    void initTestCase() {
        // The real worker must be present, since the checks below read actual PDFs.
        QVERIFY2(locateTools().hasRequired(), "tallywick-worker is needed");
        m_text = m_fixtures.text(QStringLiteral("text.pdf"),
                                 {QStringLiteral("A page with plenty of words on it")});
        m_image = m_fixtures.image(QStringLiteral("image.pdf"));
    }

    void init() {
        // Clears LastFolder, Extension and Snapshot left by earlier tests.
        QSettings(QStringLiteral("Marbleton"), QStringLiteral("Tallywick")).clear();
        m_work = std::make_unique<QTemporaryDir>();
        // An empty count cache for each test, so that every check reads.
        m_cacheHome = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome->path()));
        // A fresh object also resets openFolderSucceeds, which samplesFolderThatCannotBeOpened
        // turns off.
        m_dialogs = ScriptedDialogs();
        // The "app" folder is never created, so this window finds no Samples folder.
        openWindow(work(QStringLiteral("app")));
    }

    void cleanup() { m_form.reset(); }

    void addFiles_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("unreadable");
        QTest::addColumn<QString>("countLine"); // under the list
        const QString text = QStringLiteral("text");
        const QString image = QStringLiteral("image");
        // Cancelling still checks the files already listed, so the image is reported again.
        QTest::newRow("cancel checks the list again")
            << QStringList{image} << QStringList() << QStringList{image} << QStringList{image}
            << QStringLiteral("1 file listed");
        QTest::newRow("cancel on an empty list")
            << QStringList() << QStringList() << QStringList() << QStringList()
            << QStringLiteral("No files listed");
        QTest::newRow("one file") << QStringList() << QStringList{text} << QStringList{text}
                                  << QStringList() << QStringLiteral("1 file listed");
        QTest::newRow("several files in the dialog's order")
            << QStringList() << QStringList{image, text} << QStringList{image, text}
            << QStringList{image} << QStringLiteral("2 files listed");
        // The listed text file keeps its place, only the image is appended, and the count line
        // mentions the skipped duplicate.
        QTest::newRow("a file listed already is not listed again")
            << QStringList{text} << QStringList{image, text} << QStringList{text, image}
            << QStringList{image}
            << QStringLiteral("2 files listed; 1 was listed already and was not added again");
    }
    void addFiles() {
        QFETCH(QStringList, before);
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, unreadable);
        QFETCH(QString, countLine);
        for (const QString &path : resolve(before))
            m_form->inputList()->addRow(path);
        // An empty choice stands for a cancelled dialog.
        m_dialogs.openChoices.enqueue(resolve(chosen));

        m_form->addFiles();

        QCOMPARE(m_form->inputList()->rowTexts(), resolve(rows));
        QCOMPARE(m_dialogs.shown.first().kind, QStringLiteral("open"));
        QCOMPARE(m_dialogs.shown.first().text,
                 QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
        QCOMPARE(m_dialogs.shown.first().extra, QStringLiteral("PDF Files (*.pdf)"));
        // The open dialog alone, plus one report when any listed file is unreadable.
        QCOMPARE(m_dialogs.shown.size(), unreadable.isEmpty() ? 1 : 2);
        if (!unreadable.isEmpty())
            verifyShownMessage(1, unreadableMessage(resolve(unreadable)), Dialogs::Buttons::Ok);
        QVERIFY(!m_form->isBusy());
        QCOMPARE(m_form->inputCountText(), countLine);
        // The label may be updated only after events run, so it is polled with QTRY rather than
        // read once.
        QTRY_COMPARE(childNamed<QLabel>(*m_form, "InputCount")->text(), countLine);
    }

    void removingRows_data() {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("busy");
        // Rows are numbered from 1 here; 0 means that no row is selected.
        QTest::addColumn<int>("selected");
        QTest::addColumn<QStringList>("left");
        const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        const QString clear = QStringLiteral("clear");
        const QString doubleClick = QStringLiteral("double-click");
        const QString deleteKey = QStringLiteral("key 46");
        // Clearing ignores the selection, but a busy pointer blocks clearing as it does every
        // other removal.
        QTest::newRow("clear") << abc << clear << false << 2 << QStringList();
        QTest::newRow("clear while busy") << abc << clear << true << 2 << abc;
        QTest::newRow("double-click")
            << abc << doubleClick << false << 2 << QStringList{abc[0], abc[2]};
        QTest::newRow("double-click while busy") << abc << doubleClick << true << 2 << abc;
        QTest::newRow("double-click with nothing selected")
            << abc << doubleClick << false << 0 << abc;
        QTest::newRow("double-click on an empty list")
            << QStringList() << doubleClick << false << 0 << QStringList();
        // Code 46 removes the selected third row, while code 8 in "another key" leaves the list
        // unchanged.
        QTest::newRow("delete") << abc << deleteKey << false << 3 << QStringList{abc[0], abc[1]};
        QTest::newRow("delete while busy") << abc << deleteKey << true << 3 << abc;
        QTest::newRow("delete with nothing selected") << abc << deleteKey << false << 0 << abc;
        QTest::newRow("another key") << abc << QStringLiteral("key 8") << false << 2 << abc;
    }
    void removingRows() {
        QFETCH(QStringList, rows);
        QFETCH(QString, action);
        QFETCH(bool, busy);
        QFETCH(int, selected);
        QFETCH(QStringList, left);
        for (const QString &row : rows)
            m_form->inputList()->addRow(row);
        if (selected > 0)
            m_form->inputList()->topLevelItem(selected - 1)->setSelected(true);
        if (busy)
            m_form->setBusyPointer();

        if (action == QLatin1String("clear"))
            m_form->clearInputs();
        else if (action == QLatin1String("double-click"))
            m_form->removeSelectedInputs();
        else
            m_form->handleInputListKey(action.mid(4).toInt());

        QCOMPARE(m_form->inputList()->rowTexts(), left);
        // No removal asks a question or shows a message.
        QCOMPARE(m_dialogs.shown.size(), 0);
    }

    void folderScanAddsPdfFilesBreadthFirst() {
        const QString root = work(QStringLiteral("tree"));
        place(QStringLiteral("tree/b.pdf"), m_text);
        place(QStringLiteral("tree/A.PDF"), m_text);
        place(QStringLiteral("tree/~lock.pdf"), m_text);
        place(QStringLiteral("tree/.hidden.pdf"), m_text);
        place(QStringLiteral("tree/notes.txt"), m_text);
        place(QStringLiteral("tree/sub1/deep/e.pdf"), m_text);
        place(QStringLiteral("tree/sub1/c.pdf"), m_text);
        place(QStringLiteral("tree/sub2/d.Pdf"), m_text);
        QVERIFY(QFile::link(root, work(QStringLiteral("tree/sub1/loop"))));
        SettingsStore::save(QStringLiteral("LastFolder"), QStringLiteral("/chosen/before"));
        m_dialogs.folderChoices.enqueue(root);

        m_form->addFolder();

        // The order is breadth first: the root's files, then those one level down, then "deep".
        // Within a level, "A.PDF" comes between ".hidden.pdf" and "b.pdf". Extension case is
        // ignored, dot files are kept, and "~lock.pdf", notes.txt and the loop link add nothing.
        QStringList expected;
        for (const char *name :
             {".hidden.pdf", "A.PDF", "b.pdf", "sub1/c.pdf", "sub2/d.Pdf", "sub1/deep/e.pdf"})
            expected << root + QLatin1Char('/') + QLatin1String(name);
        QCOMPARE(m_form->inputList()->rowTexts(), expected);
        QCOMPARE(m_dialogs.shown.size(), 1);
        QCOMPARE(m_dialogs.shown.first().kind, QStringLiteral("folder"));
        QCOMPARE(m_dialogs.shown.first().text, QStringLiteral("Please select folder:"));
        // The folder dialog starts at the stored LastFolder.
        QCOMPARE(m_dialogs.shown.first().extra, QStringLiteral("/chosen/before"));
        // The chosen root becomes the new LastFolder, and "pdf" is stored as the Extension.
        QCOMPARE(SettingsStore::read(QStringLiteral("LastFolder"), {}), root);
        QCOMPARE(SettingsStore::read(QStringLiteral("Extension"), {}), QStringLiteral("pdf"));
        QVERIFY(!m_form->isBusy());
    }

    void folderScanCancelled() {
        m_form->inputList()->addRow(m_image);
        SettingsStore::save(QStringLiteral("LastFolder"), QStringLiteral("/chosen/before"));

        // No folder choice is queued, so the dialog is cancelled.
        m_form->addFolder();

        QCOMPARE(m_form->inputList()->rowTexts(), QStringList{m_image});
        QCOMPARE(SettingsStore::read(QStringLiteral("LastFolder"), {}),
                 QStringLiteral("/chosen/before"));
        // Extension is stored as "pdf" even though the dialog was cancelled, while LastFolder
        // keeps its old value.
        QCOMPARE(SettingsStore::read(QStringLiteral("Extension"), {}), QStringLiteral("pdf"));
        QCOMPARE(m_dialogs.shown.size(), 2);
        // A cancelled scan still checks the list already there, so the image file is reported.
        verifyShownMessage(1, unreadableMessage({m_image}), Dialogs::Buttons::Ok);
    }

    void folderScanSkipsAnUnreadableSubfolder() {
        // The superuser can read the folder despite its permissions, so the case would not hold.
        if (::geteuid() == 0)
            QSKIP("folder permissions do not bind the superuser");
        const QString root = work(QStringLiteral("tree"));
        place(QStringLiteral("tree/a.pdf"), m_text);
        place(QStringLiteral("tree/locked/x.pdf"), m_text);
        place(QStringLiteral("tree/locked/inner/y.pdf"), m_text);
        place(QStringLiteral("tree/open/z.pdf"), m_text);
        const QString locked = work(QStringLiteral("tree/locked"));
        // Permissions are restored however the test ends, so the temporary folder can be removed.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QVERIFY(QFile::setPermissions(locked, {}));
        m_dialogs.folderChoices.enqueue(root);

        m_form->addFolder();

        // The locked folder and everything below it are skipped without any message; only the
        // folder dialog was shown.
        QCOMPARE(
            m_form->inputList()->rowTexts(),
            (QStringList{root + QStringLiteral("/a.pdf"), root + QStringLiteral("/open/z.pdf")}));
        QCOMPARE(m_dialogs.shown.size(), 1);
    }

    void dropFilesAndFolders() {
        const QString first = work(QStringLiteral("first"));
        place(QStringLiteral("first/x.pdf"), m_text);
        placeBytes(QStringLiteral("first/notes.txt"), "notes, not a PDF");
        place(QStringLiteral("first/~tmp.pdf"), m_text);
        placeBytes(QStringLiteral("first/.hidden.txt"), "hidden, not a PDF");
        place(QStringLiteral("first/sub/y.pdf"), m_text);
        // A link back to the dropped folder; nothing under it may be listed.
        QVERIFY(QFile::link(first, work(QStringLiteral("first/sub/back"))));
        const QString loose = placeBytes(QStringLiteral("loose.doc"), "a loose file");
        const QString photo = placeBytes(QStringLiteral("photo.JPG"), "\xff\xd8\xff\xe0");
        const QString scan = place(QStringLiteral("scan.PDF"), m_image);
        const QString second = work(QStringLiteral("second"));
        place(QStringLiteral("second/z.pdf"), m_text);

        // PDFs only, as the add dialog takes them; a file already listed is
        // not listed again.
        m_form->addDroppedPaths({first, loose, scan, photo, second + QLatin1Char('/'),
                                 first + QStringLiteral("/x.pdf")});

        // Folders are walked and only their PDFs are kept. The trailing slash on `second` makes no
        // difference, and "scan.PDF" is taken despite the case of its extension.
        const QStringList expected{first + QStringLiteral("/x.pdf"),
                                   first + QStringLiteral("/sub/y.pdf"), scan,
                                   second + QStringLiteral("/z.pdf")};
        QCOMPARE(m_form->inputList()->rowTexts(), expected);
        QCOMPARE(m_form->inputCountText(),
                 QStringLiteral("4 files listed; 1 was listed already and was not added again"));
        // First the list of files left out, then the check report for the image-only scan.
        QCOMPARE(m_dialogs.shown.size(), 2);
        // The left-out names are joined by CR LF, with nothing after the last one.
        verifyShownMessage(0,
                           QStringLiteral("Only PDF files can be added. These were left "
                                          "out:\r\n\r\n") +
                               loose + QStringLiteral("\r\n") + photo,
                           Dialogs::Buttons::Ok);
        verifyShownMessage(1, unreadableMessage({scan}), Dialogs::Buttons::Ok);
    }

    // Closing the window ends a walk under way, and no check follows.
    void closingEndsTheWalk() {
        for (const char *name : {"tree/a.pdf", "tree/one/b.pdf", "tree/one/two/c.pdf"})
            place(QLatin1String(name), m_image);
        // The zero-delay timer fires once the walk lets events run, so the window closes while the
        // walk is still under way.
        QTimer::singleShot(0, m_form.get(), [this] { m_form->close(); });

        m_form->addDroppedPaths({work(QStringLiteral("tree"))});

        QVERIFY(m_form->isClosing());
        // The walk stops and lists nothing, and no check report follows.
        QCOMPARE(m_form->inputList()->rowTexts(), QStringList());
        QCOMPARE(m_dialogs.shown.size(), 0);
    }

    // A name cannot forge lines of the message: it is shown as ls shows it.
    void checkShowsNamesEscaped() {
        // The name holds a newline character.
        const QString forged = place(QStringLiteral("evil\nok.pdf"), m_image);
        m_form->addDroppedPaths({forged});
        QCOMPARE(m_dialogs.shown.size(), 1);
        // The newline appears in the message as the two characters \n inside $'...'.
        verifyShownMessage(0,
                           unreadableMessage({QStringLiteral("$'") + work(QStringLiteral("evil")) +
                                              QStringLiteral("\\nok.pdf'")}),
                           Dialogs::Buttons::Ok);
    }

    // Only a file whose text could not be found is said to hold an image;
    // the others get the reasons a count's closing message gives, and a
    // protected file the way to give its password.
    void checkNamesTheReason() {
        // An encrypted copy of the text PDF, made with two passwords.
        const QString locked = m_fixtures.encrypted(
            m_text, QStringLiteral("locked.pdf"), QStringLiteral("secret"), QStringLiteral("boss"));
        const QString fake = placeBytes(QStringLiteral("fake.pdf"), "not a PDF at all\n");
        const QString empty = placeBytes(QStringLiteral("empty.pdf"), QByteArray());
        // Never created, so the check finds nothing at this path.
        const QString gone = work(QStringLiteral("gone.pdf"));
        m_dialogs.openChoices.enqueue({locked, m_image, fake, m_text, empty, gone});

        m_form->addFiles();

        // Only the image falls under "could not be read"; the readable text PDF is not named. The
        // rest follow in the order chosen, and the locked file adds the password hint.
        QCOMPARE(m_dialogs.messages(),
                 QStringList{unreadableMessage(
                     {m_image},
                     {locked + QStringLiteral("  - password protected or text is protected."),
                      fake + Damaged, empty + Damaged,
                      gone + QStringLiteral("  - file not found or not readable.")},
                     true)});
    }

    void checkNamesEachFileByItsPath() {
        const QString imageCopy = place(QStringLiteral("one/same.pdf"), m_image);
        const QString textCopy = place(QStringLiteral("two/same.pdf"), m_text);
        // imageCopy is chosen twice but listed once. Each copy gets the verdict of its own file,
        // not of its name.
        m_dialogs.openChoices.enqueue({imageCopy, textCopy, imageCopy});

        m_form->addFiles();

        QCOMPARE(m_form->inputList()->rowTexts(), (QStringList{imageCopy, textCopy}));
        QCOMPARE(m_dialogs.shown.size(), 2);
        verifyShownMessage(1, unreadableMessage({imageCopy}), Dialogs::Buttons::Ok);
        // Nothing is written beside the user's files or under their name.
        QCOMPARE(QDir(work(QStringLiteral("one"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("same.pdf")});
        QCOMPARE(QDir(work(QStringLiteral("two"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("same.pdf")});
        // Nothing named after the PDF appears in the temporary folder either.
        QVERIFY(!QFile::exists(QDir::temp().filePath(QStringLiteral("same.txt"))));
    }

    void checkReusesVerdictsOfUnchangedFiles() {
        // The worker is reached through a link, so that it can be swapped
        // for one that never reads anything.
        const QString worker = work(QStringLiteral("worker"));
        // The window starts the worker through this link. Replacing the link target changes what
        // later checks run.
        QVERIFY(QFile::link(locateTools().worker, worker));
        ToolSet tools = locateTools();
        tools.worker = worker;
        MainWindow &form = openWindow(work(QStringLiteral("app")), tools);
        const QString kept = place(QStringLiteral("kept.pdf"), m_text);
        // Content of its own: a copy of a file already read is not read again.
        const QString later =
            m_fixtures.text(QStringLiteral("later.pdf"), {QStringLiteral("Words added later")});
        m_dialogs.openChoices.enqueue({kept});
        form.addFiles();
        // kept is readable with the real worker and is not reported.
        QCOMPARE(m_dialogs.messages(), QStringList());

        QVERIFY(QFile::remove(worker));
        // The fake worker, in "exit" mode, reads nothing, so every file it is given comes back
        // damaged.
        QVERIFY(QFile::link(fakeWorkerPath(), worker));
        qputenv("FAKEWORKER_MODE", "exit");
        const auto restoreMode = qScopeGuard([] { qunsetenv("FAKEWORKER_MODE"); });
        // The window keeps its workers; the ones it starts next are the new kind.
        for (const qint64 pid : childrenNamed(QStringLiteral("worker")))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        QTRY_COMPARE(runningChildren(QStringLiteral("worker")), 0);
        m_dialogs.openChoices.enqueue({later});
        form.addFiles();
        // kept is unchanged, so its stored verdict is used and it is not reported. later is new,
        // goes to the fake worker, and is reported as damaged.
        QCOMPARE(m_dialogs.messages(), QStringList{unreadableMessage({}, {later + Damaged})});

        // kept now holds other bytes, so it no longer counts as unchanged.
        place(QStringLiteral("kept.pdf"), m_image);
        m_dialogs.clear();
        // No open choice is queued, so the dialog is cancelled, but the list is still checked.
        form.addFiles();
        // The changed kept is read again by the fake worker and reported damaged along with later.
        QCOMPARE(m_dialogs.messages(),
                 QStringList{unreadableMessage({}, {kept + Damaged, later + Damaged})});
    }

    void samplesRecordedOnceAndLoaded() {
        const QString app = work(QStringLiteral("installed"));
        const QString letter = place(QStringLiteral("installed/Samples/letter.pdf"), m_text);
        const QString report = place(QStringLiteral("installed/Samples/report.pdf"), m_text);
        const QString scanned = place(QStringLiteral("installed/Samples/scanned.pdf"), m_image);
        MainWindow &form = openWindow(app);
        // load() recorded the Samples files it found, in name order.
        const QString recorded = SettingsStore::read(QStringLiteral("Snapshot"), {});
        QCOMPARE(sampleListFromStored(recorded), (QStringList{letter, report, scanned}));

        // report is deleted, added.pdf is new, and scanned is already listed.
        QVERIFY(QFile::remove(report));
        place(QStringLiteral("installed/Samples/added.pdf"), m_text);
        form.inputList()->addRow(scanned);
        m_dialogs.answers.enqueue(Dialogs::Answer::Yes);
        form.loadSamples();

        // Only samples in the recording that still exist and are not yet listed are added. report
        // is gone, and added.pdf was not recorded, so only letter is added, after scanned.
        QCOMPARE(form.inputList()->rowTexts(), (QStringList{scanned, letter}));
        QCOMPARE(m_dialogs.shown.size(), 3);
        verifyShownMessage(0, SamplesQuestion, Dialogs::Buttons::YesNo);
        // A Yes answer opens the Samples folder before the files are loaded.
        QCOMPARE(m_dialogs.shown.at(1).kind, QStringLiteral("openFolder"));
        QCOMPARE(m_dialogs.shown.at(1).text, app + QStringLiteral("/Samples"));
        verifyShownMessage(2, unreadableMessage({scanned}), Dialogs::Buttons::Ok);

        m_dialogs.clear();
        m_dialogs.answers.enqueue(Dialogs::Answer::No);
        form.loadSamples();
        // After a No the folder is not opened. The list is unchanged because both samples are
        // already listed, but it is checked again.
        QCOMPARE(form.inputList()->rowTexts(), (QStringList{scanned, letter}));
        QCOMPARE(m_dialogs.shown.size(), 2);
        verifyShownMessage(0, SamplesQuestion, Dialogs::Buttons::YesNo);
        verifyShownMessage(1, unreadableMessage({scanned}), Dialogs::Buttons::Ok);

        // A later start keeps the first recording.
        openWindow(app);
        QCOMPARE(SettingsStore::read(QStringLiteral("Snapshot"), {}), recorded);
    }

    void samplesFolderThatCannotBeOpened() {
        const QString app = work(QStringLiteral("nofilemanager"));
        place(QStringLiteral("nofilemanager/Samples/letter.pdf"), m_text);
        MainWindow &form = openWindow(app);
        m_dialogs.answers.enqueue(Dialogs::Answer::Yes);
        // Opening the folder fails, so a message naming the folder follows the attempt.
        m_dialogs.openFolderSucceeds = false;
        form.loadSamples();
        QCOMPARE(m_dialogs.shown.size(), 3);
        verifyShownMessage(0, SamplesQuestion, Dialogs::Buttons::YesNo);
        QCOMPARE(m_dialogs.shown.at(1).kind, QStringLiteral("openFolder"));
        verifyShownMessage(2,
                           QStringLiteral("The folder could not be opened: no file manager could "
                                          "be started. The sample files are in this folder:\r\n") +
                               app + QStringLiteral("/Samples"),
                           Dialogs::Buttons::Ok);
    }

    // The check ends at once, its hanging workers with it, whether the user
    // stops it or starts a count.
    void stoppingTheCheckEndsItsTools_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("the strip's Stop") << QStringLiteral("stop");
        QTest::newRow("Esc") << QStringLiteral("escape");
        QTest::newRow("a count starts") << QStringLiteral("count");
    }
    void stoppingTheCheckEndsItsTools() {
        QFETCH(QString, how);
        // In "hang" mode the fake worker never finishes, so the check lasts until something stops
        // it.
        ToolSet tools = locateTools();
        tools.worker = fakeWorkerPath();
        qputenv("FAKEWORKER_MODE", "hang");
        const auto restoreMode = qScopeGuard([] { qunsetenv("FAKEWORKER_MODE"); });
        MainWindow &form = openWindow(work(QStringLiteral("app")), tools);
        form.show();
        // The window must be active for the Escape key to reach the list.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        for (const QString &name : {QStringLiteral("a.pdf"), QStringLiteral("b.pdf")})
            form.inputList()->addRow(place(name, m_text));

        bool stopped = false;
        bool stripShown = false;
        int leftDuringCount = -1;
        QTimer poll;
        // The poll runs every 20 ms inside the event loop while checkReadability has not yet
        // returned.
        poll.setInterval(20);
        QElapsedTimer waited;
        waited.start();
        connect(&poll, &QTimer::timeout, &form, [&] {
            // Waits until at least one fake worker has started.
            if (runningChildren(QStringLiteral("fakeworker")) == 0)
                return;
            // A check that lasts shows its strip after a moment.
            auto *status = form.inputList()->findChild<QWidget *>(QStringLiteral("RunStatus"));
            stripShown = status && status->isVisible();
            // Waits up to 10 s for the strip to appear, then acts regardless. If the strip never
            // appears, stripShown stays false and the test fails.
            if (!stripShown && waited.elapsed() < 10000)
                return;
            poll.stop();
            if (how == QLatin1String("stop")) {
                QTest::mouseClick(
                    form.inputList()->findChild<QToolButton *>(QStringLiteral("StopButton")),
                    Qt::LeftButton);
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(form.inputList(), Qt::Key_Escape);
            } else {
                // Switched to "exit" so the workers the count starts finish at once.
                qputenv("FAKEWORKER_MODE", "exit");
                form.countFiles();
                // The check has not yet returned, but its tools are gone.
                leftDuringCount = runningChildren(QStringLiteral("fakeworker"));
            }
            stopped = true;
        });
        poll.start();
        // Returns only once the check has ended; the poll lambda does its work meanwhile.
        form.checkReadability();

        QVERIFY(stopped);
        QVERIFY(stripShown);
        // The hanging workers are gone, so ending the check also ends its processes.
        QCOMPARE(runningChildren(QStringLiteral("fakeworker")), 0);
        QVERIFY(!form.isCheckingReadability());
        QVERIFY(!form.isBusy());
        QVERIFY(form.inputList()->findChild<QWidget *>(QStringLiteral("RunStatus"))->isHidden());
        // Starting a count must replace the check: only the count's closing message appears, and
        // both files get a result row.
        if (how == QLatin1String("count")) {
            QCOMPARE(leftDuringCount, 0);
            QVERIFY2(m_dialogs.messages().size() == 1,
                     qPrintable(m_dialogs.messages().join(QStringLiteral("\n---\n"))));
            QVERIFY2(m_dialogs.messages().first().startsWith(QStringLiteral("Done.")),
                     qPrintable(m_dialogs.messages().join(QStringLiteral("\n---\n"))));
            QCOMPARE(form.resultsList()->rowCount(), 2);
        } else {
            QCOMPARE(m_dialogs.messages(), QStringList());
        }
    }

    void samplesWithoutTheirFolder() {
        const QString app = work(QStringLiteral("bare"));
        MainWindow &form = openWindow(app);
        // Reading with a non-empty default still gives an empty string, since load() found no
        // Samples folder.
        QCOMPARE(SettingsStore::read(QStringLiteral("Snapshot"), QStringLiteral("missing")),
                 QString());
        // No answer is queued; the question is still asked, but nothing is listed.
        form.loadSamples();
        QCOMPARE(form.inputList()->rowCount(), 0);
        QCOMPARE(m_dialogs.messages(), QStringList{SamplesQuestion});

        // Recording waits for a start that finds samples.
        const QString letter = place(QStringLiteral("bare/Samples/letter.pdf"), m_text);
        // This start finds letter.pdf and records it, because no list with samples was recorded
        // before.
        openWindow(app);
        QCOMPARE(sampleListFromStored(SettingsStore::read(QStringLiteral("Snapshot"), {})),
                 QStringList{letter});
    }
};

QTEST_MAIN(TestInputListCommands)
#include "test_inputlistcommands.moc"
