// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"
#include "engine/filecounter.h"
#include "engine/pagecount.h"
#include "fixtures.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

// Counting real PDFs with the real tools: pdftotext, pdfinfo and pdftk.
Q_DECLARE_METATYPE(Unreadable)

class TestFileCounter : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    PrivateFolder m_scratch;
    CountingContext m_context;
    QString m_report, m_image, m_userProtected, m_ownerProtected;

    FileResult count(const QString &path, const QString &password = {}) {
        return countFile(m_context, path, password);
    }

private slots:
    void initTestCase() {
        m_context = {locateTools(), m_scratch.path(), true};
        QVERIFY2(m_context.tools.hasRequired(), "pdftotext and pdfinfo are needed");
        QVERIFY2(!m_context.tools.pdftk.isEmpty(), "pdftk is needed");
        m_report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("report.pdf"));
        m_image = m_fixtures.image(QStringLiteral("scan.pdf"), 3);
        m_userProtected = m_fixtures.encrypted(m_report, QStringLiteral("user.pdf"),
                                               QStringLiteral("secret"), QStringLiteral("boss"));
        m_ownerProtected = m_fixtures.encrypted(m_report, QStringLiteral("owner.pdf"), QString(),
                                                QStringLiteral("boss"));
    }

    void knownWords() {
        // pdftotext writes "Hello world", a blank line and the page's form feed.
        const FileResult result =
            count(m_fixtures.text(QStringLiteral("hello.pdf"), {QStringLiteral("Hello world")}));
        QCOMPARE(result.unreadable, Unreadable::None);
        QCOMPARE(result.counts, (FileCounts{1, 3, 11, 12, 1, 3}));
        QVERIFY(result.problem.isEmpty());
        QVERIFY(result.failures.isEmpty());
    }

    void pagesAreTheTruePageCount_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("multi-page report") << QStringLiteral("report") << qint64(4);
        QTest::newRow("object streams") << QStringLiteral("objstm") << qint64(4);
        QTest::newRow("outline with /Count 6") << QStringLiteral("outline") << qint64(9);
        QTest::newRow("scanned pages") << QStringLiteral("image") << qint64(3);
    }
    void pagesAreTheTruePageCount() {
        QFETCH(QString, kind);
        QFETCH(qint64, pages);
        QString path = m_report;
        if (kind == QLatin1String("objstm"))
            path = m_fixtures.objectStreams(m_report, QStringLiteral("objstm.pdf"));
        else if (kind == QLatin1String("outline"))
            path = m_fixtures.outline(QStringLiteral("outline.pdf"), 9);
        else if (kind == QLatin1String("image"))
            path = m_image;
        QCOMPARE(count(path).counts.pages, pages);
        // pdfinfo alone gives the same.
        CollectingFailureSink failures;
        ToolSet pdfinfoOnly = m_context.tools;
        pdfinfoOnly.pdftk.clear();
        QCOMPARE(countPages(pdfinfoOnly, path, {}, m_scratch.uniqueFilePath(QStringLiteral(".r")),
                            failures),
                 pages);
    }

    void imageOnlyHasNoText() {
        const FileResult result = count(m_image);
        QCOMPARE(result.unreadable, Unreadable::NoText);
        // Three form feeds on one line: one word of three characters.
        QCOMPARE(result.counts, (FileCounts{3, 1, 3, 3, 0, 0}));
    }

    void passwords_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Unreadable>("unreadable");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("user password, none given")
            << QStringLiteral("user") << QString() << Unreadable::Protected << qint64(0);
        QTest::newRow("user password, wrong") << QStringLiteral("user") << QStringLiteral("guess")
                                              << Unreadable::InvalidPassword << qint64(0);
        QTest::newRow("user password, right")
            << QStringLiteral("user") << QStringLiteral("secret") << Unreadable::None << qint64(4);
        QTest::newRow("user file, owner password")
            << QStringLiteral("user") << QStringLiteral("boss") << Unreadable::None << qint64(4);
        QTest::newRow("owner only, none given")
            << QStringLiteral("owner") << QString() << Unreadable::None << qint64(4);
        QTest::newRow("owner only, owner password")
            << QStringLiteral("owner") << QStringLiteral("boss") << Unreadable::None << qint64(4);
    }
    void passwords() {
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(Unreadable, unreadable);
        QFETCH(qint64, pages);
        const FileResult result =
            count(file == QLatin1String("user") ? m_userProtected : m_ownerProtected, password);
        QCOMPARE(result.unreadable, unreadable);
        QCOMPARE(result.counts.pages, pages);
        if (unreadable == Unreadable::None)
            QCOMPARE(result.counts, count(m_report).counts);
    }

    void toolkitFallbackTakesThePasswordOnStandardInput() {
        CollectingFailureSink failures;
        const QString report = m_scratch.uniqueFilePath(QStringLiteral(".report"));
        QCOMPARE(pageCountFromToolkit(m_context.tools, m_userProtected, QStringLiteral("secret"),
                                      report, failures),
                 4);
        QCOMPARE(
            pageCountFromToolkit(m_context.tools, m_userProtected, QString(), report, failures), 0);
        QCOMPARE(pageCountFromToolkit(m_context.tools, m_userProtected, QStringLiteral("guess"),
                                      report, failures),
                 0);
        QVERIFY(failures.reports().isEmpty());
        QVERIFY(!QFile::exists(report));
    }

    void toolkitReportLines() {
        CollectingFailureSink failures;
        QCOMPARE(
            parseNumberOfPages("InfoBegin\r\nNumberOfPages: 12\r\nPageMediaBegin\r\n", failures),
            12);
        QCOMPARE(parseNumberOfPages("NumberOfPages: 3\nNumberOfPages: 5\n", failures), 5);
        QCOMPARE(parseNumberOfPages("InfoBegin\n", failures), 0);
        QVERIFY(failures.reports().isEmpty());
        QCOMPARE(parseNumberOfPages("NumberOfPages: many\n", failures), 0);
        QCOMPARE(failures.reports().size(), 1);
        QCOMPARE(failures.reports().first().location, Location::pagesCount());
        // Found by fuzzing: a huge figure once turned into a negative count.
        QCOMPARE(parseNumberOfPages("NumberOfPages: 1e19\n", failures), 0);
        QCOMPARE(parseNumberOfPages("NumberOfPages: -3e12\n", failures), 0);
        QCOMPARE(failures.reports().size(), 3);
        QCOMPARE(parsePdfinfoPages("Title: x\nPages:          17\nEncrypted: no\n"), qint64(17));
        QVERIFY(!parsePdfinfoPages("Title: Pages: 3\n"));
    }

    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("zero bytes") << QByteArray();
        QTest::newRow("not a PDF") << QByteArray("<html>hello</html>\n");
        QTest::newRow("header only") << QByteArray("%PDF-1.4\n%garbage\n");
    }
    void badFiles() {
        QFETCH(QByteArray, bytes);
        const FileResult result = count(m_fixtures.raw(QStringLiteral("bad.pdf"), bytes));
        QCOMPARE(result.unreadable, Unreadable::Protected);
        QCOMPARE(result.counts, FileCounts{});
        QVERIFY2(result.problem.startsWith(QStringLiteral("pdftotext: ")),
                 qPrintable(result.problem));
    }

    void truncatedFileDoesNoHarm() {
        QFile source(m_report);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const FileResult result =
            count(m_fixtures.raw(QStringLiteral("truncated.pdf"), bytes.left(bytes.size() / 2)));
        QVERIFY(result.failures.isEmpty());
        QVERIFY(result.counts.pages <= 4);
    }

    void vanishedFile() {
        const FileResult result = count(m_fixtures.path(QStringLiteral("gone.pdf")));
        QCOMPARE(result.unreadable, Unreadable::Protected);
        QCOMPARE(result.problem, QStringLiteral("file not found"));
        QCOMPARE(
            count(m_fixtures.path(QStringLiteral("gone.pdf")), QStringLiteral("pw")).unreadable,
            Unreadable::InvalidPassword);
    }

    void crashingExtractor() {
        CountingContext broken = m_context;
        broken.tools.pdftotext = fakeToolPath();
        qputenv("FAKETOOL_MODE", "crash");
        const FileResult result = countFile(broken, m_report, {});
        qunsetenv("FAKETOOL_MODE");
        QCOMPARE(result.problem, QStringLiteral("pdftotext crashed"));
        QCOMPARE(result.unreadable, Unreadable::Protected);
        QCOMPARE(result.counts.pages, 4); // pdfinfo still tells the pages
    }

    void nameThatIsNotUtf8() {
        const QByteArray native = QFile::encodeName(m_fixtures.dir()) + "/r\xe9sum\xe9.pdf";
        QVERIFY(QFile::copy(
            m_report, QFile::decodeName(QFile::encodeName(m_fixtures.dir()) + "/plain-copy.pdf")));
        QCOMPARE(::rename((QFile::encodeName(m_fixtures.dir()) + "/plain-copy.pdf").constData(),
                          native.constData()),
                 0);
        const FileResult result = count(fromNativePath(native));
        QCOMPARE(result.unreadable, Unreadable::None);
        QCOMPARE(result.counts, count(m_report).counts);
        ::unlink(native.constData());
    }

    void nothingIsLeftBehind() {
        // Counting writes nothing beside the user's files and clears its own folder.
        const QStringList before = QDir(m_fixtures.dir()).entryList(QDir::Files);
        count(m_report);
        count(m_userProtected);
        count(m_image);
        QCOMPARE(QDir(m_fixtures.dir()).entryList(QDir::Files), before);
        QCOMPARE(QDir(m_scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void jobDeliversInInputOrder() {
        QList<CountRequest> requests;
        const QStringList paths{m_report, m_image, m_report,
                                m_fixtures.path(QStringLiteral("gone.pdf")), m_image};
        for (const QString &path : paths)
            requests.append({path, {}});
        CountingJob job(m_context, requests, 2);
        QList<int> order;
        QList<qint64> pages;
        connect(&job, &CountingJob::fileCounted, this, [&](int index, const FileResult &result) {
            order << index;
            pages << result.counts.pages;
            QCOMPARE(result.path, paths.at(index));
        });
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        QVERIFY(finished.wait(120000));
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        QCOMPARE(pages, (QList<qint64>{4, 3, 4, 0, 3}));
        QCOMPARE(finished.first().first().toBool(), false);
    }

    void stoppedJobFinishesTheCurrentFile() {
        QList<CountRequest> requests;
        for (int i = 0; i < 6; ++i)
            requests.append({m_report, {}});
        CountingJob job(m_context, requests, 1);
        int delivered = 0;
        connect(&job, &CountingJob::fileCounted, this, [&](int, const FileResult &result) {
            ++delivered;
            QCOMPARE(result.counts.pages, 4);
            job.stop();
        });
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        QVERIFY(finished.wait(120000));
        QCOMPARE(delivered, 1);
        QCOMPARE(finished.first().first().toBool(), true);
    }
};

QTEST_GUILESS_MAIN(TestFileCounter)
#include "test_filecounter.moc"
