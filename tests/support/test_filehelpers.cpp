// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

class TestFileHelpers : public QObject {
    Q_OBJECT
private slots:
    void pathParts_data() {
        // Each row gives a path, its expected file name and the path without its last extension.
        // Dots in folders and all but the last dot in the name are kept, and a name with no dot is
        // unchanged.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("withoutExtension");
        QTest::newRow("plain") << QStringLiteral("/docs/a.pdf") << QStringLiteral("a.pdf")
                               << QStringLiteral("/docs/a");
        QTest::newRow("dot in folder")
            << QStringLiteral("/v1.2/report.pdf") << QStringLiteral("report.pdf")
            << QStringLiteral("/v1.2/report");
        QTest::newRow("two dots") << QStringLiteral("/d/report.v2.pdf")
                                  << QStringLiteral("report.v2.pdf")
                                  << QStringLiteral("/d/report.v2");
        QTest::newRow("no folder")
            << QStringLiteral("a.pdf") << QStringLiteral("a.pdf") << QStringLiteral("a");
        QTest::newRow("no dot") << QStringLiteral("/docs/readme") << QStringLiteral("readme")
                                << QStringLiteral("/docs/readme");
    }
    void pathParts() {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, withoutExtension);
        QCOMPARE(fileNamePart(path), name);
        QCOMPARE(pathWithoutExtension(path), withoutExtension);
    }

    void fixPathSlashes_data() {
        // The rows use C++ escapes. A doubled separator inside the path becomes one, and a run of
        // three becomes two, so each pair is merged once rather than the whole run. The run at the
        // start is set to leadingRun separators: this keeps a network path's two backslashes and
        // turns a single leading backslash into two.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QChar>("separator");
        QTest::addColumn<int>("leadingRun");
        QTest::addColumn<QString>("expected");
        const QChar back = QLatin1Char('\\');
        const QChar slash = QLatin1Char('/');
        QTest::newRow("windows root join")
            << QStringLiteral("C:\\\\a.pdf") << back << 2 << QStringLiteral("C:\\a.pdf");
        QTest::newRow("network path kept") << QStringLiteral("\\\\srv\\share\\\\a.pdf") << back << 2
                                           << QStringLiteral("\\\\srv\\share\\a.pdf");
        QTest::newRow("three become two")
            << QStringLiteral("C:\\a\\\\\\b") << back << 2 << QStringLiteral("C:\\a\\\\b");
        QTest::newRow("single leading becomes two")
            << QStringLiteral("\\a") << back << 2 << QStringLiteral("\\\\a");
        QTest::newRow("posix root join")
            << QStringLiteral("//a.pdf") << slash << 1 << QStringLiteral("/a.pdf");
        QTest::newRow("posix folder join")
            << QStringLiteral("/home/u//a.pdf") << slash << 1 << QStringLiteral("/home/u/a.pdf");
    }
    void fixPathSlashes() {
        QFETCH(QString, path);
        QFETCH(QChar, separator);
        QFETCH(int, leadingRun);
        QFETCH(QString, expected);
        // The leading :: calls the free function and not this slot, which has the same name.
        QCOMPARE(::fixPathSlashes(path, separator, leadingRun), expected);
    }

    void sizesAndExistence() {
        QTemporaryDir dir;
        // One file holds twelve bytes and one is empty, so a size of 0 can be told apart from a
        // real size.
        const QString twelve = dir.filePath(QStringLiteral("twelve.txt"));
        const QString empty = dir.filePath(QStringLiteral("empty.txt"));
        QFile file(twelve);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("123456789012");
        file.close();
        QFile emptyFile(empty);
        QVERIFY(emptyFile.open(QIODevice::WriteOnly));
        emptyFile.close();

        QCOMPARE(fileSize(twelve), 12);
        QCOMPARE(fileSize(empty), 0);
        // A missing file has size 0, just like an empty one.
        QCOMPARE(fileSize(dir.filePath(QStringLiteral("missing"))), 0);
        QVERIFY(pathExists(twelve));
        QVERIFY(!pathExists(dir.filePath(QStringLiteral("no/such/file"))));
        QVERIFY(isOpenableFile(twelve));
        // A folder exists but is not an openable file.
        QVERIFY(!isOpenableFile(dir.path()));
        QVERIFY(isFolderPath(dir.path()));
        QVERIFY(!isFolderPath(twelve));

        // Removing a file depends on its folder's permissions and not the file's own, so the file
        // is removed even though it is read-only for its owner.
        QFile::setPermissions(twelve, QFile::ReadOwner);
        removeFileQuietly(twelve);
        QVERIFY(!pathExists(twelve));
        removeFileQuietly(twelve); // a missing file is no error
    }

    void namesThatAreNotUtf8KeepTheirBytes() {
        QTemporaryDir dir;
        // The name's bytes 0xE9 and 0xFF are not valid UTF-8. The file is therefore made with
        // POSIX calls using these exact bytes rather than with a QString name.
        const QByteArray native = QFile::encodeName(dir.path()) + "/caf\xe9 \xff.pdf";
        const int fd = ::open(native.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        // Qt cannot name this file to remove it with its folder.
        const auto removeFile = qScopeGuard([&native] { ::unlink(native.constData()); });
        QCOMPARE(::write(fd, "abc", 3), 3);
        ::close(fd);

        // fromNativePath must give a QString that toNativePath turns back into the very same
        // bytes. isPlainPath is false for such a path.
        const QString path = fromNativePath(native);
        QCOMPARE(toNativePath(path), native);
        QVERIFY(!isPlainPath(path));
        QVERIFY(pathExists(path));
        QCOMPARE(fileSize(path), 3);
        // Only the ASCII start of the name is checked, since the rest has no fixed text form.
        QVERIFY(fileNamePart(path).startsWith(QStringLiteral("caf")));

        // A path of valid Unicode, including a character outside the BMP, makes the round trip
        // unchanged and counts as plain.
        const QString plain = QStringLiteral("/tmp/caf\u00e9 \U0001F600.pdf");
        QCOMPARE(fromNativePath(toNativePath(plain)), plain);
        QVERIFY(isPlainPath(plain));
    }

    void hiddenNamesHaveTheHiddenBit() {
        QTemporaryDir dir;
        const QString hidden = dir.filePath(QStringLiteral(".secret.pdf"));
        QFile file(hidden);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // fileAttributes gives 2 for a dot-named file, 16 for a folder and -1 for a path that does
        // not exist.
        QCOMPARE(fileAttributes(hidden), 2);
        QCOMPARE(fileAttributes(dir.path()), 16);
        QCOMPARE(fileAttributes(dir.filePath(QStringLiteral("missing"))), -1);
    }
};

QTEST_GUILESS_MAIN(TestFileHelpers)
#include "test_filehelpers.moc"
