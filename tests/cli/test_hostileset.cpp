// SPDX-License-Identifier: GPL-3.0-or-later
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// tallywick-count on PDFs made to hurt a reader (an error flood, a text bomb,
// deep nesting, an empty and a truncated file), on a FIFO and on a file that
// goes away while it waits: each gets its row and its verdict, the run ends,
// memory stays within a limit, and the private folder goes with the run.
class TestHostileSet : public QObject {
    Q_OBJECT
private:
    // What one file of the set must come out as.
    struct Expected {
        QString file;
        QString unreadable; // empty: read
        QList<int> counts;  // pages, words, characters, with spaces, paragraphs, lines
        QByteArray said;    // its line on stderr; empty: none
    };

    Fixtures m_fixtures;
    QString m_letter;

    static QList<int> countsOf(const QJsonObject &row) {
        QList<int> counts;
        for (const char *key :
             {"pages", "words", "characters", "charactersWithSpaces", "paragraphs", "lines"})
            counts << row.value(QLatin1String(key)).toInt(-1);
        return counts;
    }

private slots:
    void initTestCase() {
        QVERIFY(QDir().mkpath(m_fixtures.path(QStringLiteral("set"))));
        m_fixtures.made(QStringLiteral("flood"), QStringLiteral("set/flood.pdf"));
        // 2.7 GB of text if it were written out; reading the first 64 pages
        // takes far longer than the time allowed, with 190 MB for a page.
        m_fixtures.bomb(QStringLiteral("set/bomb.pdf"), 4400, 200);
        m_fixtures.made(QStringLiteral("nesting"), QStringLiteral("set/nesting.pdf"));
        m_fixtures.made(QStringLiteral("empty"), QStringLiteral("set/empty.pdf"));
        m_fixtures.made(QStringLiteral("truncated"), QStringLiteral("set/truncated.pdf"));
        m_letter = m_fixtures.made(QStringLiteral("letter"), QStringLiteral("set/good.pdf"));
        QCOMPARE(
            ::mkfifo(QFile::encodeName(m_fixtures.path(QStringLiteral("set/x.pdf"))).constData(),
                     0600),
            0);
    }

    // Counted one file at a time, the file after the bomb is deleted while
    // the bomb is read. The cache is bypassed with --no-cache and with a
    // password, where every file is opened to be hashed.
    void everyFileGetsItsRowAndTheRunEnds_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("count cache") << QStringList() << QByteArray();
        QTest::newRow("no cache") << QStringList{QStringLiteral("--no-cache")} << QByteArray();
        QTest::newRow("a password")
            << QStringList{QStringLiteral("--password-stdin")} << QByteArray("any password\n");
    }
    void everyFileGetsItsRowAndTheRunEnds() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, input);
        // Content of its own, so that no cache can know it.
        const QString gone = m_fixtures.text(
            QStringLiteral("set/gone.pdf"),
            {QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(" goes away")});
        QTemporaryDir temporary;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        QProcess counter;
        counter.setProcessEnvironment(env);
        counter.setWorkingDirectory(m_fixtures.dir());
        const QStringList arguments =
            QStringList{QStringLiteral("--jobs=1"), QStringLiteral("--timeout=20"),
                        QStringLiteral("--format=json")} +
            options + QStringList{QStringLiteral("set")};
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer reserves terabytes of address space up front.
        counter.start(counterProgram(), arguments);
#else
        // A worker may take up to 2 GiB; here none gets past 1 GiB.
        counter.start(
            QStringLiteral("prlimit"),
            QStringList{QStringLiteral("--as=1073741824"), QStringLiteral("--"), counterProgram()} +
                arguments);
#endif
        QVERIFY(counter.waitForStarted());
        counter.write(input);
        counter.closeWriteChannel();
        // The one worker starts with the first file, the bomb.
        QTRY_VERIFY_WITH_TIMEOUT(
            !childProcesses(counter.processId(), QStringLiteral("tallywick-worke")).isEmpty(),
            60000);
        QVERIFY(QFile::remove(gone));
        QVERIFY2(counter.waitForFinished(120000), "the run did not end");
        const QByteArray out = counter.readAllStandardOutput();
        const QByteArray err = counter.readAllStandardError();

        QCOMPARE(counter.exitStatus(), QProcess::NormalExit);
        QCOMPARE(counter.exitCode(), 1);
        const QList<int> none{0, 0, 0, 0, 0, 0};
        const QList<Expected> expected{
            {QStringLiteral("bomb.pdf"),
             QStringLiteral("damaged"),
             {4400, 0, 0, 0, 0, 0},
             "set/bomb.pdf: reading took longer than 20 s\n"},
            {QStringLiteral("empty.pdf"), QStringLiteral("damaged"), none,
             "set/empty.pdf: not a PDF file, or damaged beyond repair"},
            {QStringLiteral("flood.pdf"), QString(), {1, 6, 24, 28, 1, 3}, {}},
            {QStringLiteral("gone.pdf"), QStringLiteral("missing"), none,
             "set/gone.pdf: file not found\n"},
            {QStringLiteral("good.pdf"), QString(), {1, 173, 818, 969, 2, 24}, {}},
            {QStringLiteral("nesting.pdf"), QString(), {1, 5, 23, 26, 1, 3}, {}},
            {QStringLiteral("truncated.pdf"), QStringLiteral("damaged"), none,
             "set/truncated.pdf: not a PDF file, or damaged beyond repair"},
            {QStringLiteral("x.pdf"), QStringLiteral("missing"), none,
             "set/x.pdf: not a regular file\n"},
        };
        const QList<QJsonObject> rows = jsonLines(out);
        QCOMPARE(rows.size(), expected.size());
        QByteArray unread = "The following files could not be read:\n";
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QJsonObject &row = rows.at(i);
            const Expected &file = expected.at(i);
            QCOMPARE(row.value(QStringLiteral("file")).toString(), file.file);
            QCOMPARE(row.value(QStringLiteral("unreadable")).toString(), file.unreadable);
            QCOMPARE(countsOf(row), file.counts);
            if (!file.said.isEmpty())
                QVERIFY2(err.count("tallywick-count: " + file.said) == 1, err.constData());
            if (file.unreadable == QLatin1String("damaged"))
                unread += "set/" + file.file.toUtf8() + "  - damaged or not a PDF file.\n";
            else if (file.unreadable == QLatin1String("missing"))
                unread += "set/" + file.file.toUtf8() + "  - file not found or not readable.\n";
        }
        QVERIFY2(err.endsWith(unread), err.constData());
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Neither a title that holds a false "Pages:" line nor a password given
    // for a document that needs none changes what is counted.
    void countsAreTheDocumentsOwn_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("input");
        const QStringList pages{QStringLiteral("--page"), QStringLiteral("First page"),
                                QStringLiteral("--page"), QStringLiteral("Second page")};
        const QString plain =
            m_fixtures.made(QStringLiteral("text"), QStringLiteral("plain.pdf"), pages);
        QTest::newRow("a title with a false page count")
            << m_fixtures.made(QStringLiteral("text"), QStringLiteral("titled.pdf"),
                               pages + QStringList{QStringLiteral("--title"),
                                                   QStringLiteral("Plan\nPages: 99")})
            << QByteArray();
        QTest::newRow("owner password only, a wrong password given")
            << m_fixtures.encrypted(plain, QStringLiteral("owner.pdf"), QString(),
                                    QStringLiteral("boss"))
            << QByteArray("guess\n");
    }
    void countsAreTheDocumentsOwn() {
        QFETCH(QString, file);
        QFETCH(QByteArray, input);
        QTemporaryDir temporary;
        QStringList arguments{QStringLiteral("--format=json"), QStringLiteral("--no-cache")};
        if (!input.isEmpty())
            arguments << QStringLiteral("--password-stdin");
        const CounterRun result = runCounter(counterProgram(), arguments + QStringList{file},
                                             m_fixtures.dir(), temporary.path(), input);
        QCOMPARE(result.exitCode, 0);
        const CounterRun plain = runCounter(
            counterProgram(), {QStringLiteral("--format=json"), QStringLiteral("plain.pdf")},
            m_fixtures.dir(), temporary.path());
        const QList<QJsonObject> rows = jsonLines(result.out);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().value(QStringLiteral("unreadable")).isNull());
        QCOMPARE(countsOf(rows.first()), countsOf(jsonLines(plain.out).first()));
        QCOMPARE(rows.first().value(QStringLiteral("pages")).toInt(), 2);
    }

    // Documents in which Poppler finds no page are damaged, with the pages
    // that qpdf or else pdftk find; a title or a bookmark that adds a false
    // "NumberOfPages:" line to pdftk's report, and a page tree that claims
    // more pages than the file can hold, change nothing.
    void documentsWithoutPagesAreDamaged_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pages");
        const QString spoof = QStringLiteral("Plan\nNumberOfPages: 99999");
        QTest::newRow("no pages at all")
            << m_fixtures.made(QStringLiteral("zeropages"), QStringLiteral("zero.pdf")) << 0;
        // Cut before its page tree: qpdf finds no tree either, pdftk the pages.
        QTest::newRow("page tree cut off, with false lines")
            << m_fixtures.made(QStringLiteral("losttree"), QStringLiteral("lost.pdf"),
                               {QStringLiteral("--pages"), QStringLiteral("3"),
                                QStringLiteral("--title"), spoof, QStringLiteral("--bookmark"),
                                spoof})
            << 3;
        // qpdf prints the claim, which the file is too small to hold.
        QTest::newRow("a page tree that claims 99999 pages")
            << m_fixtures.made(QStringLiteral("falsecount"), QStringLiteral("claim.pdf"),
                               {QStringLiteral("--count"), QStringLiteral("99999")})
            << 1;
    }
    void documentsWithoutPagesAreDamaged() {
        QFETCH(QString, file);
        QFETCH(int, pages);
        QTemporaryDir temporary;
        const CounterRun result = runCounter(
            counterProgram(), {QStringLiteral("--format=json"), QStringLiteral("--no-cache"), file},
            m_fixtures.dir(), temporary.path());
        const QList<QJsonObject> rows = jsonLines(result.out);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().value(QStringLiteral("pages")).toInt() != 99999);
        QCOMPARE(rows.first().value(QStringLiteral("unreadable")).toString(),
                 QStringLiteral("damaged"));
        QVERIFY2(result.err.contains("no pages"), result.err.constData());
        QCOMPARE(rows.first().value(QStringLiteral("pages")).toInt(), pages);
        QCOMPARE(result.exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestHostileSet)
#include "test_hostileset.moc"
