// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/listview.h"
#include "desktop/mainwindow.h"
#include "desktop/startuparguments.h"
#include "fixtures.h"
#include "scripteddialogs.h"
#include "support/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Lets the test's data column and QFETCH hold DesktopArguments::Action.
Q_DECLARE_METATYPE(DesktopArguments::Action)

// tallywick FILE|FOLDER..., --help and --version.
class TestStartupArguments : public QObject {
    Q_OBJECT
private:
    struct ProgramRun {
        // Kept at -1 when the run times out or crashes, so both fail the exit code checks.
        int exitCode = -1;
        QByteArray out, err;
    };

    // The desktop program itself, with no display to find.
    static ProgramRun runProgram(const QStringList &arguments, bool offscreen) {
        // Removing the display variables means any attempt to open a window has nothing to connect
        // to. offscreen gives such runs a platform plugin that needs no display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (offscreen)
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(TALLYWICK_BINARY_DIR "/tallywick"), arguments);
        // After 60 seconds without an exit, the default ProgramRun is returned, with -1 and empty
        // output.
        if (!process.waitForFinished(60000))
            return {};
        // A crash reports -1 rather than whatever exit code QProcess holds.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

private slots:
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<DesktopArguments::Action>("action");
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("text");
        using Action = DesktopArguments::Action;
        // No arguments means Open with no paths and no text.
        QTest::newRow("nothing") << QStringList() << Action::Open << QStringList() << QString();
        QTest::newRow("files and folders")
            << QStringList{QStringLiteral("a.pdf"), QStringLiteral("jobs/")} << Action::Open
            << QStringList{QStringLiteral("a.pdf"), QStringLiteral("jobs/")} << QString();
        // After "--", "-x.pdf" is taken as a path even though it starts with a dash.
        QTest::newRow("a name after --")
            << QStringList{QStringLiteral("--"), QStringLiteral("-x.pdf")} << Action::Open
            << QStringList{QStringLiteral("-x.pdf")} << QString();
        // --version wins over the path before it: no paths are kept, and the text starts with the
        // version line.
        QTest::newRow("version") << QStringList{QStringLiteral("a.pdf"),
                                                QStringLiteral("--version")}
                                 << Action::ShowVersion << QStringList()
                                 << QStringLiteral("tallywick " TALLYWICK_VERSION "\n");
        // -h wins even after "-platform", which is not accepted as an option here.
        QTest::newRow("help wins over a bad option")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("-h")} << Action::ShowHelp
            << QStringList() << QStringLiteral("Usage: tallywick [OPTION]... [FILE|FOLDER]...\n");
        // An unknown option gives Fail and drops the path that follows it.
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--bogus"), QStringLiteral("a.pdf")} << Action::Fail
            << QStringList() << QStringLiteral("Unknown option \"--bogus\"");
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(DesktopArguments::Action, action);
        QFETCH(QStringList, paths);
        QFETCH(QString, text);
        const DesktopArguments parsed = parseDesktopArguments(arguments);
        QCOMPARE(parsed.action, action);
        QCOMPARE(parsed.paths, paths);
        // Only the start of the text is checked, since help and error texts may go on; on failure
        // the whole text is printed.
        QVERIFY2(parsed.text.startsWith(text), qPrintable(parsed.text));
    }

    void startupPathsFillTheList() {
        // Reading and counting the files needs the worker tool, so the test stops early without
        // it.
        QVERIFY2(locateTools().hasRequired(), "tallywick-worker is needed");
        // Clears the stored settings so nothing left by earlier runs changes the list or the
        // messages.
        QSettings(QStringLiteral("Marbleton"), QStringLiteral("Tallywick")).clear();
        Fixtures fixtures;
        const QString text = fixtures.text(QStringLiteral("text.pdf"),
                                           {QStringLiteral("A page with plenty of words on it")});
        const QString image = fixtures.image(QStringLiteral("image.pdf"));
        // The folder holds one.pdf, sub/two.PDF and notes.txt, to check subfolders, upper-case
        // extensions and non-PDF files.
        QVERIFY(QDir(fixtures.dir()).mkpath(QStringLiteral("folder/sub")));
        QVERIFY(QFile::copy(text, fixtures.path(QStringLiteral("folder/one.pdf"))));
        QVERIFY(QFile::copy(text, fixtures.path(QStringLiteral("folder/sub/two.PDF"))));
        QVERIFY(QFile::copy(text, fixtures.path(QStringLiteral("folder/notes.txt"))));

        ScriptedDialogs dialogs;
        // ScriptedDialogs answers questions from its script and records each message shown.
        MainWindow form(dialogs, fixtures.path(QStringLiteral("app")), locateTools());
        form.load();
        // Drops whatever load showed, so only the messages caused by the startup paths are counted
        // below.
        dialogs.clear();
        const QString previous = QDir::currentPath();
        // Relative startup paths are resolved against the current folder, which is restored right
        // after.
        QDir::setCurrent(fixtures.dir());
        // A file given twice, or again within a folder, is listed once.
        openStartupPaths(form, {QStringLiteral("image.pdf"), QStringLiteral("folder/one.pdf"),
                                QStringLiteral("./image.pdf"), QStringLiteral("folder/"),
                                QStringLiteral("gone.pdf")});
        QDir::setCurrent(previous);

        const QString gone = fixtures.path(QStringLiteral("gone.pdf"));
        // The order follows the arguments, with the folder's PDFs in the folder's place. notes.txt
        // is left out, and gone.pdf is listed although it does not exist. The second image.pdf and
        // the folder's one.pdf are skipped.
        QCOMPARE(form.inputList()->rowTexts(),
                 (QStringList{image, fixtures.path(QStringLiteral("folder/one.pdf")),
                              fixtures.path(QStringLiteral("folder/sub/two.PDF")), gone}));
        // Four rows were added, and the two repeats are reported as already listed.
        QCOMPARE(form.inputCountText(),
                 QStringLiteral("4 files listed; 2 were listed already and were not added again"));
        // The readability check follows, as after every addition.
        const QStringList messages = dialogs.messages();
        // One combined message reports every file that could not be read.
        QCOMPARE(messages.size(), 1);
        // The image fixture is in the first group; the missing file is in the "other reasons"
        // group with its own explanation.
        QVERIFY2(
            messages.first().startsWith(QStringLiteral("These files could not be read:\r\n\r\n") +
                                        image + QStringLiteral("\r\n\r\n")),
            qPrintable(messages.first()));
        QVERIFY2(messages.first().contains(
                     QStringLiteral("These files could not be read for other reasons:\r\n\r\n") +
                     gone + QStringLiteral("  - file not found or not readable.\r\n")),
                 qPrintable(messages.first()));

        dialogs.clear();
        // An empty list adds no rows and shows no dialog, not even the readability check.
        openStartupPaths(form, {});
        QCOMPARE(form.inputList()->rowCount(), 4);
        QVERIFY(dialogs.shown.isEmpty());
    }

    // --help and --version need no display; a bad option ends before a window opens.
    void theProgramAnswersWithoutAWindow() {
        // Run with no platform at all, so --help must answer before any GUI setup.
        const ProgramRun help = runProgram({QStringLiteral("--help")}, false);
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.startsWith("Usage: tallywick [OPTION]... [FILE|FOLDER]...\n"));
        QVERIFY(help.out.contains("-h, --help"));
        QVERIFY(help.out.contains("      --version"));

        const ProgramRun version = runProgram({QStringLiteral("--version")}, false);
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("tallywick " TALLYWICK_VERSION "\n"));

        // Run offscreen so that a GUI start would not itself fail. The error must still come
        // before a window, with exit code 2.
        const ProgramRun bad = runProgram({QStringLiteral("--bogus")}, true);
        QCOMPARE(bad.exitCode, 2);
        // The error line is either the first line of stderr or follows other output on it.
        QVERIFY2(bad.err.contains("\ntallywick: Unknown option \"--bogus\"") ||
                     bad.err.startsWith("tallywick: Unknown option \"--bogus\""),
                 bad.err.constData());
        // Errors go to stderr only.
        QVERIFY(bad.out.isEmpty());
    }

    // A stop signal closes the window as the user would: the private folder
    // goes. A start removes what a killed run left in the temporary folder.
    void stopSignalsCloseTheProgram_data() {
        // Each row sends one stop signal; all are expected to end the program with exit code 0.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGQUIT") << int(SIGQUIT);
        QTest::newRow("SIGPIPE") << int(SIGPIPE);
    }
    void stopSignalsCloseTheProgram() {
        QFETCH(int, signal);
        QTemporaryDir temporary;
        // A process that has already exited supplies a pid with nothing running, so the folder
        // named after it looks left behind by a killed run.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const QString stale =
            temporary.filePath(QStringLiteral("tallywick-%1-Xy12Zw").arg(gone.processId()));
        QVERIFY(gone.waitForFinished());
        QVERIFY(QDir().mkpath(stale));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Points the program's temporary and runtime folders into the test folder, so its private
        // folder can be watched and is removed with the test.
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temporary.filePath(QStringLiteral("run")));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(TALLYWICK_BINARY_DIR "/tallywick"), QStringList());
        QVERIFY(program.waitForStarted());
        // Lists the names in the test folder that start with "tallywick-".
        const auto entries = [&temporary] {
            return QDir(temporary.path())
                .entryList({QStringLiteral("tallywick-*")},
                           QDir::AllEntries | QDir::NoDotAndDotDot);
        };
        // Its own private folder, and the stale one gone.
        QTRY_VERIFY_WITH_TIMEOUT(entries().size() == 1 && !entries().contains(fileNamePart(stale)),
                                 20000);
        // The signal is caught once the window is there.
        const auto caught = [&program, signal] {
            // The SigCgt line of /proc/PID/status is a hex mask of the signals the process
            // catches; signal n is bit n-1. For example, SIGTERM (15) is bit 14, value 0x4000.
            QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
            if (!status.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("SigCgt:"))
                    return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1) !=
                           0;
            }
            return false;
        };
        // The signal is sent only once it is caught. Sent earlier, it would end the process by its
        // default action, and the window would not close.
        QTRY_VERIFY_WITH_TIMEOUT(caught(), 20000);
        QVERIFY(program.processId() > 0);
        // kill returns 0 when the signal was delivered to the process.
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        QVERIFY(program.waitForFinished(20000));
        // A caught signal ends the program like closing the window: a normal exit with code 0.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The private folder is removed on the way out, leaving no "tallywick-" entry.
        QCOMPARE(entries(), QStringList());
    }
};

QTEST_MAIN(TestStartupArguments)
#include "test_startuparguments.moc"
