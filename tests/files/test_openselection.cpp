// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/openselection.h"

#include <QTest>

namespace {
// Builds the list from UTF-8 literals, so the rows can be written as plain strings.
QStringList list(std::initializer_list<const char *> texts) {
    QStringList result;
    for (const char *text : texts)
        result << QString::fromUtf8(text);
    return result;
}
} // namespace

// Table-driven checks of joinSelectedFile and rowsFromOpenSelection.
class TestOpenSelection : public QObject {
    Q_OBJECT
private slots:
    // The rows show that a separator is added only when the folder does not already end in one, as
    // a drive root and / do; leadingRun is 2 in the Windows rows and 1 in the POSIX ones.
    void joinSelectedFile_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("leadingRun");
        QTest::addColumn<QString>("joined");
        QTest::newRow("folder") << "C:\\Docs"
                                << "a.pdf"
                                << "\\" << 2 << "C:\\Docs\\a.pdf";
        QTest::newRow("drive root") << "C:\\"
                                    << "a.pdf"
                                    << "\\" << 2 << "C:\\a.pdf";
        QTest::newRow("network share") << "\\\\server\\share"
                                       << "a.pdf"
                                       << "\\" << 2 << "\\\\server\\share\\a.pdf";
        QTest::newRow("posix folder") << "/home/ann"
                                      << "a.pdf"
                                      << "/" << 1 << "/home/ann/a.pdf";
        QTest::newRow("posix root") << "/"
                                    << "a.pdf"
                                    << "/" << 1 << "/a.pdf";
    }
    void joinSelectedFile() {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, separator);
        QFETCH(int, leadingRun);
        QFETCH(QString, joined);
        // The leading :: reaches the free function, since this slot has the same name.
        QCOMPARE(::joinSelectedFile(folder, name, separator.at(0), leadingRun), joined);
    }

    // Each chosen path comes back unchanged, even with a doubled slash, and in the order given; a
    // cancelled dialog gives no rows.
    void rowsFromOpenSelection_data() {
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("cancel") << QStringList() << QStringList();
        QTest::newRow("one file is taken as it is")
            << list({"/data//odd.pdf"}) << list({"/data//odd.pdf"});
        QTest::newRow("several files in the dialog's order")
            << list({"/data/b.pdf", "/data/a b.PDF"}) << list({"/data/b.pdf", "/data/a b.PDF"});
        QTest::newRow("several files at the root")
            << list({"/z.pdf", "/a.pdf"}) << list({"/z.pdf", "/a.pdf"});
    }
    void rowsFromOpenSelection() {
        QFETCH(QStringList, chosen);
        QFETCH(QStringList, rows);
        // Again, :: selects the free function over the slot of the same name.
        QCOMPARE(::rowsFromOpenSelection(chosen), rows);
    }
};

QTEST_GUILESS_MAIN(TestOpenSelection)
#include "test_openselection.moc"
