// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/filehelpers.h"
#include "support/printablename.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Names shown on a terminal and in plain-text lists: nothing in a name may
// act on the terminal or start a line of its own.
class TestPrintableName : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a name with the exact text expected back, so a change to the quoting shows up
    // as a difference in one row.
    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Spaces and single quotes alone leave a name as it is, without any $'...' quoting.
        QTest::newRow("plain") << QStringLiteral("report 2024 'final'.pdf")
                               << QStringLiteral("report 2024 'final'.pdf");
        // Accented, wide and beyond-the-BMP characters are printable, so they stay as themselves
        // rather than becoming escapes.
        QTest::newRow("wide and accented") << QStringLiteral("caf\u00e9 \u65e5\U0001F600.pdf")
                                           << QStringLiteral("caf\u00e9 \u65e5\U0001F600.pdf");
        // Once a name holds anything that must be escaped, the whole name is wrapped in bash's
        // $'...' form, and the line end becomes \n.
        QTest::newRow("line end") << QStringLiteral("new\nline.pdf")
                                  << QStringLiteral("$'new\\nline.pdf'");
        // ESC becomes the octal \033 and BEL becomes \a, so none of the sequence reaches the
        // terminal.
        QTest::newRow("escape sequence") << QStringLiteral("\x1b]0;owned\x07\x1b[2J.pdf")
                                         << QStringLiteral("$'\\033]0;owned\\a\\033[2J.pdf'");
        // Inside $'...' a single quote needs \' and a backslash needs \\, which the source spells
        // with doubled backslashes.
        QTest::newRow("quote and backslash beside a tab")
            << QStringLiteral("it's\\\t.pdf") << QStringLiteral("$'it\\'s\\\\\\t.pdf'");
        QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("$'a\\rb'");
        QTest::newRow("delete") << QStringLiteral("a\x7f") << QStringLiteral("$'a\\177'");
        // A C1 control is escaped as its two UTF-8 bytes in octal, \302\233, and not as one
        // character.
        QTest::newRow("C1 control sequence introducer")
            << QStringLiteral("a\u009b2J") << QStringLiteral("$'a\\302\\2332J'");
        QTest::newRow("line separator")
            << QStringLiteral("a\u2028b") << QStringLiteral("$'a\\342\\200\\250b'");
        QTest::newRow("right-to-left override")
            << QStringLiteral("invoice\u202Efdp.exe")
            << QStringLiteral("$'invoice\\342\\200\\256fdp.exe'");
        // fromNativePath keeps a byte that is not UTF-8, and it comes back as its own octal
        // escape, \351.
        QTest::newRow("byte that is not UTF-8")
            << fromNativePath("caf\xe9.pdf") << QStringLiteral("$'caf\\351.pdf'");
        // Found by fuzzing: the low half of U+5B89B looks like a held byte.
        QTest::newRow("character beyond the BMP beside bytes that are not UTF-8")
            << fromNativePath("\x81\xf1\x9b\xa2\x9b\xa2'")
            << QStringLiteral("$'\\201\U0005B89B\\242\\''");
        // The literal is split in two because "\x017" would read as one hex escape; likewise the
        // output uses three octal digits, since \17 would swallow the 7.
        QTest::newRow("octal escape before a digit") << QStringLiteral("\x01"
                                                                       "7")
                                                     << QStringLiteral("$'\\0017'");
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // printableName is compared as a whole string, so any extra quoting or escaping fails the
        // row.
        QCOMPARE(printableName(name), shown);
    }

    // What is shown, pasted into a shell, names the file again, byte for byte.
    void quotedFormIsTheShellsOwn_data() {
        // Raw file-name bytes, turned into a QString with fromNativePath just as a real name read
        // from disk would be.
        QTest::addColumn<QByteArray>("native");
        // The string is split before "9" because 9 is a hex digit and would join the \x01 escape.
        QTest::newRow("controls and quotes") << QByteArray("a'\\\n\t\x1b[1m\x7f z\x01"
                                                           "9");
        QTest::newRow("not UTF-8") << QByteArray("\xff\xe9.pdf");
        QTest::newRow("C1 and separators") << QByteArray("\xc2\x9b\xe2\x80\xa8\xe2\x80\xae");
    }
    void quotedFormIsTheShellsOwn() {
        QFETCH(QByteArray, native);
        const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
        if (bash.isEmpty())
            QSKIP("bash is not installed");
        const QString shown = printableName(fromNativePath(native));
        // A shown name must stay on one line, whatever bytes the file name holds.
        QVERIFY(!shown.contains(QLatin1Char('\n')));
        QProcess shell;
        // The shown form is appended to the script unquoted, so bash itself must parse the
        // quoting; printf %s prints it without adding a newline.
        shell.start(bash, {QStringLiteral("-c"), QStringLiteral("printf %s ") + shown});
        QVERIFY(shell.waitForFinished());
        // The output is compared as bytes, so a single lost or changed byte in the round trip
        // fails.
        QCOMPARE(shell.readAllStandardOutput(), native);
    }
};

QTEST_GUILESS_MAIN(TestPrintableName)
#include "test_printablename.moc"
