// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/outputfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

// Writing a whole file: a regular file is replaced only once the new one is
// complete, a device or a FIFO is written into, and a symbolic link leads to
// the file that is written and stays a link.
class TestOutputFile : public QObject {
    Q_OBJECT
private:
    // Every test works in this folder, and init empties it before each test. leftovers() therefore
    // only sees what the current test made.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    static QByteArray read(const QString &file) {
        QFile in(file);
        // A missing file reads as "(missing)", which differs from every content the tests write,
        // so a lost file cannot pass a comparison.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("(missing)");
    }

    static void writeFile(const QString &file, const QByteArray &bytes) {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    // Entries other than the test's own names: what a write left behind.
    QStringList leftovers() const {
        // These are the names the tests create on purpose, given relative to m_dir. Anything else
        // in m_dir or sub/, such as a temporary file, counts as a leftover.
        static const QStringList own{QStringLiteral("out.csv"), QStringLiteral("real.csv"),
                                     QStringLiteral("sub"),     QStringLiteral("sub/real.csv"),
                                     QStringLiteral("sub/hop"), QStringLiteral("sub/later.csv"),
                                     QStringLiteral("device")};
        QStringList found;
        // Only the top folder, shown by the empty string, and sub/ are scanned.
        for (const QString &folder : {QString(), QStringLiteral("sub/")}) {
            const QStringList names = QDir(m_dir.filePath(folder))
                                          .entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
            for (const QString &name : names) {
                if (!own.contains(folder + name))
                    found << folder + name;
            }
        }
        return found;
    }

    static mode_t typeOf(const QString &file) {
        struct stat info {};
        // lstat does not follow links, so a link reports S_IFLNK rather than its target's type. A
        // failed lstat gives 0, which matches no file type.
        return ::lstat(QFile::encodeName(file).constData(), &info) == 0 ? (info.st_mode & S_IFMT)
                                                                        : 0;
    }

    // A character device of the test's own, so that a fault cannot replace
    // one that the system uses. Only root can make one; anyone else gets the
    // system's, which they cannot replace.
    QString characterDevice(const QString &name, unsigned int minor, const QString &system) {
        // Making a device node with mknod needs root.
        if (::geteuid() != 0)
            return system;
        const QString node = path(name);
        // The device is made from major 1 and the row's minor. The data rows pair 3 with /dev/null
        // and 7 with /dev/full, which are also the fallbacks.
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, minor)) != 0)
            return system;
        return node;
    }

private slots:
    void init() {
        // removeRecursively removes m_dir itself, so mkpath has to recreate it.
        QDir(m_dir.path()).removeRecursively();
        QDir().mkpath(m_dir.path());
    }

    // Where --output points: what it names after the write, and what the
    // file it leads to holds.
    void replacesOnlyOnCommit_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("target"); // what the written name leads to
        QTest::newRow("new name") << QStringLiteral("new") << QStringLiteral("out.csv");
        QTest::newRow("regular file") << QStringLiteral("file") << QStringLiteral("out.csv");
        QTest::newRow("link to a file") << QStringLiteral("link") << QStringLiteral("real.csv");
        QTest::newRow("relative links in a chain")
            << QStringLiteral("chain") << QStringLiteral("sub/real.csv");
        QTest::newRow("link to a name not yet there")
            << QStringLiteral("dangling") << QStringLiteral("sub/later.csv");
    }
    void replacesOnlyOnCommit() {
        QFETCH(QString, kind);
        QFETCH(QString, target);
        // sub is made in every row, so the chain and dangling rows have a folder to point into.
        QVERIFY(QDir().mkpath(path(QStringLiteral("sub"))));
        const QString name = path(QStringLiteral("out.csv"));
        // For "new" and "dangling" nothing exists at the target yet, so before reads as
        // "(missing)".
        if (kind != QLatin1String("new") && kind != QLatin1String("dangling"))
            writeFile(path(target), "old\n");
        if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(path(target), name));
        if (kind == QLatin1String("chain")) {
            // Link targets resolve relative to the link's own folder. sub/hop leads to
            // sub/real.csv, and out.csv leads to sub/hop, so the chain ends at sub/real.csv.
            QVERIFY(QFile::link(QStringLiteral("real.csv"), path(QStringLiteral("sub/hop"))));
            QVERIFY(QFile::link(QStringLiteral("sub/hop"), name));
        }
        if (kind == QLatin1String("dangling"))
            QVERIFY(QFile::link(QStringLiteral("sub/later.csv"), name));
        const QByteArray before = read(path(target));

        OutputFile file(name);
        QVERIFY2(file.open(), qPrintable(file.errorString()));
        QVERIFY(file.write("new\n"));
        // Before commit the target still holds its old bytes, or is still missing.
        QCOMPARE(read(path(target)), before);
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
        QCOMPARE(read(path(target)), QByteArray("new\n"));
        // After commit the target is a regular file holding the new bytes.
        QCOMPARE(typeOf(path(target)), mode_t(S_IFREG));
        if (path(target) != name)
            QCOMPARE(typeOf(name), mode_t(S_IFLNK));
        // Neither folder may keep a temporary file once the commit is done.
        QCOMPARE(leftovers(), QStringList());
    }

    void abandonedWriteKeepsTheOldFile() {
        writeFile(path(QStringLiteral("out.csv")), "old\n");
        {
            // The OutputFile is destroyed at the end of this block without a commit.
            OutputFile file(path(QStringLiteral("out.csv")));
            QVERIFY(file.open());
            QVERIFY(file.write("half"));
        }
        QCOMPARE(read(path(QStringLiteral("out.csv"))), QByteArray("old\n"));
        // Giving up on the write leaves no partial or temporary file behind.
        QCOMPARE(leftovers(), QStringList());
    }

    // A link to a device is written through and neither the link nor the
    // device is replaced by a regular file.
    void deviceIsWrittenInto_data() {
        QTest::addColumn<unsigned int>("minor");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("failure");
        // /dev/null takes every write. /dev/full refuses writes with ENOSPC, whose system text is
        // the failure expected.
        QTest::newRow("null") << 3u << QStringLiteral("/dev/null") << QString();
        QTest::newRow("full") << 7u << QStringLiteral("/dev/full")
                              << QStringLiteral("No space left on device");
    }
    void deviceIsWrittenInto() {
        QFETCH(unsigned int, minor);
        QFETCH(QString, system);
        QFETCH(QString, failure);
        const QString device = characterDevice(QStringLiteral("device"), minor, system);
        const QString link = path(QStringLiteral("out.csv"));
        QVERIFY(QFile::link(device, link));
        OutputFile file(link);
        QVERIFY2(file.open(), qPrintable(file.errorString()));
        // commit only runs if write succeeded. Either one may be where the /dev/full error turns
        // up.
        const bool written = file.write(QByteArray(64 * 1024, 'x')) && file.commit();
        QCOMPARE(written, failure.isEmpty());
        // On failure, errorString carries the system's text for the error.
        if (!written)
            QCOMPARE(file.errorString(), failure);
        // The device is still a character device and the link is still a link, so neither was
        // replaced by a regular file.
        QCOMPARE(typeOf(device), mode_t(S_IFCHR));
        QCOMPARE(typeOf(link), mode_t(S_IFLNK));
        QCOMPARE(leftovers(), QStringList());
    }

    void fifoIsWrittenIntoOnceItsReaderComes() {
        const QString fifo = path(QStringLiteral("pipe.csv"));
        // mkfifo returns 0 on success, so the comparison also proves the FIFO exists.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QByteArray received;
        std::thread reader([&] {
            // The writer waits for this reader.
            QThread::msleep(200);
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDONLY);
            char buffer[256];
            ssize_t got = 0;
            // Reading continues until end of file, which arrives once the writer closes its end.
            while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
                received.append(buffer, got);
            ::close(fd);
        });
        OutputFile file(fifo);
        const bool written = file.open() && file.write("a,b\n") && file.commit();
        // The reader is joined before anything is checked, so received is complete and no thread
        // outlives the test.
        reader.join();
        QVERIFY2(written, qPrintable(file.errorString()));
        QCOMPARE(received, QByteArray("a,b\n"));
        // The FIFO keeps its type and is not replaced by a regular file.
        QCOMPARE(typeOf(fifo), mode_t(S_IFIFO));
    }

    void fifoWithoutReaderCanBeGivenUp() {
        const QString fifo = path(QStringLiteral("pipe.csv"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        int asked = 0;
        OutputFile file(fifo);
        // open asks the callback each time it is still waiting for a reader, and a true answer
        // gives up. ++asked > 2 is false for 1 and 2 and true for 3, so open fails after the third
        // question.
        QVERIFY(!file.open([&asked] { return ++asked > 2; }));
        QCOMPARE(asked, 3);
        // Giving up leaves the FIFO in place as a FIFO.
        QCOMPARE(typeOf(fifo), mode_t(S_IFIFO));
    }

    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("failure");
        // The rows cover a folder at the name, a link that points to itself, and a path whose
        // folder is missing. The last has no fixed text, so only a non-empty message is checked.
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
        QTest::newRow("link loop")
            << QStringLiteral("loop") << QStringLiteral("Too many levels of symbolic links");
        QTest::newRow("folder that does not exist")
            << QStringLiteral("missing folder") << QString();
    }
    void refused() {
        QFETCH(QString, kind);
        QFETCH(QString, failure);
        QString name = path(QStringLiteral("out.csv"));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(name));
        if (kind == QLatin1String("loop"))
            QVERIFY(QFile::link(QStringLiteral("out.csv"), name));
        if (kind == QLatin1String("missing folder"))
            name = path(QStringLiteral("nowhere/out.csv"));
        OutputFile file(name);
        QVERIFY(!file.open());
        QVERIFY(!file.errorString().isEmpty());
        if (!failure.isEmpty())
            QCOMPARE(file.errorString(), failure);
        // After a failed open, both write and commit fail as well.
        QVERIFY(!file.write("x"));
        QVERIFY(!file.commit());
    }
};

QTEST_GUILESS_MAIN(TestOutputFile)
#include "test_outputfile.moc"
