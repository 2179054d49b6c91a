// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"
#include "engine/filecounter.h"
#include "engine/pagecount.h"
#include "fixtures.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Counting real PDFs in real worker processes, with pdftk for the pages of
// what Poppler cannot open.
Q_DECLARE_METATYPE(Unreadable)

namespace {
// What pdfinfo, which reads the document's own page count, says.
qint64 pdfinfoPages(const QString &path) {
    // Runs pdfinfo on the path as an independent witness to the page count, and waits up to 60 s
    // for it; a timeout gives -1.
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), {path});
    if (!pdfinfo.waitForFinished(60000))
        return -1;
    // Scans standard output line by line and takes the first line that starts with "Pages:";
    // mid(6) drops that six-character prefix, so "Pages:          4" yields 4 after trimming, and
    // an unparsable figure becomes 0.
    for (const QByteArray &line : pdfinfo.readAllStandardOutput().split('\n')) {
        if (line.startsWith("Pages:"))
            return line.mid(6).trimmed().toLongLong();
    }
    // -1 rather than 0 when no "Pages:" line was printed, so a missing answer cannot pass for a
    // document with no pages.
    return -1;
}
} // namespace

// Qt Test case whose fixtures are built once in initTestCase and shared by every slot; slots that
// change tools, timeout or part size copy m_context first, so later slots still see the located
// tools.
class TestFileCounter : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    // Its path becomes the counting context's working folder, which nothingIsLeftBehind expects to
    // be empty after every count.
    PrivateFolder m_scratch;
    // Filled in initTestCase; the count helper and every job that copies it start from these tools
    // and this folder.
    CountingContext m_context;
    // Fixture paths made once in initTestCase: a four-page report, a three-page scanned document,
    // and two encrypted copies of the report.
    QString m_report, m_image, m_userProtected, m_ownerProtected;

    // Counts one file in this process with the shared context; the password defaults to an empty
    // string, which the password rows treat as none given.
    FileResult count(const QString &path, const QString &password = {}) {
        return countFile(m_context, path, password);
    }
    // Eight pages that end and begin in every way a line can: text, blank
    // pages, CJK and punctuation on both sides of a page break.
    QString partsDocument() {
        // The reference for every part test: its figures when read whole are what any split into
        // parts must add up to.
        return m_fixtures.text(
            QStringLiteral("parts.pdf"),
            {QStringLiteral("Title page"), QString(), QStringLiteral("「東京」 Tower|中文。"),
             QStringLiteral("。end of it"), QStringLiteral("   spaced  out||Привет, мир"),
             QString(), QStringLiteral("ﬁne x\u200by"), QStringLiteral("last")});
    }
    // Documents whose page count a tool could be fooled into giving wrongly.
    // The spoofs are titles and bookmarks that hold a line of their own.
    QString spoofed(const QString &kind) {
        // The newline puts a whole "NumberOfPages: 99999" line into a title or bookmark, so a
        // line-based report would hold a second, false page count.
        const QString spoof = QStringLiteral("Plan\nNumberOfPages: 99999");
        if (kind == QLatin1String("titled"))
            return m_fixtures.made(QStringLiteral("text"), QStringLiteral("titled.pdf"),
                                   {QStringLiteral("--page"), QStringLiteral("One"),
                                    QStringLiteral("--page"), QStringLiteral("Two"),
                                    QStringLiteral("--title"), spoof});
        // Three pages, with the same false line in the title and in two bookmarks;
        // pageCountFallback expects qpdf to find no page tree here and pdftk the three pages.
        if (kind == QLatin1String("lost tree"))
            return m_fixtures.made(QStringLiteral("losttree"), QStringLiteral("losttree.pdf"),
                                   {QStringLiteral("--pages"), QStringLiteral("3"),
                                    QStringLiteral("--title"), spoof, QStringLiteral("--bookmark"),
                                    spoof, QStringLiteral("--bookmark"), spoof});
        // A page tree that claims 99999 pages in a file of about a kilobyte; the tests expect a
        // tool that counts pages to find 1.
        if (kind == QLatin1String("huge claim"))
            return m_fixtures.made(QStringLiteral("falsecount"), QStringLiteral("huge-claim.pdf"),
                                   {QStringLiteral("--count"), QStringLiteral("99999")});
        // A claim of 3 pages that the file is large enough to hold, though pdftk counts only 1
        // page in it.
        if (kind == QLatin1String("small claim"))
            return m_fixtures.made(QStringLiteral("falsecount"), QStringLiteral("small-claim.pdf"),
                                   {QStringLiteral("--count"), QStringLiteral("3")});
        // Any other kind, such as "report", falls back to the four-page report.
        return m_report;
    }
    // The tools that `which` names: "both", "qpdf", "pdftk", or "broken qpdf"
    // (a qpdf that fails) with pdftk.
    ToolSet toolsFor(const QString &which) const {
        // Starts from the located tools; an emptied path is read as that tool being absent, and
        // "both" leaves both tools as found.
        ToolSet tools = m_context.tools;
        if (which == QLatin1String("pdftk"))
            tools.qpdf.clear();
        else if (which == QLatin1String("qpdf"))
            tools.pdftk.clear();
        else if (which == QLatin1String("broken qpdf"))
            tools.qpdf = fakeToolPath();
        return tools;
    }
    // Every result of a job over `requests`, in the order delivered.
    QList<FileResult> countAll(const CountingContext &context, const QList<CountRequest> &requests,
                               int jobs) {
        // The job runs asynchronously; the lambda captures results by reference, which holds
        // because this function blocks on the spy until the job is done.
        CountingJob job(context, requests, jobs);
        QList<FileResult> results;
        connect(&job, &CountingJob::fileCounted, this,
                [&](int, const FileResult &result) { results << result; });
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        // qFatal ends the whole run rather than letting a caller compare results from a job that
        // never finished.
        if (!finished.wait(60000))
            qFatal("a counting job did not finish");
        return results;
    }

private slots:
    void initTestCase() {
        // Every count here uses the located tools and the private scratch folder.
        m_context = {locateTools(), m_scratch.path()};
        // Fails early and by name when a required tool is missing, instead of failing later
        // through confusing counts.
        QVERIFY2(m_context.tools.hasRequired(), "tallywick-worker is needed");
        QVERIFY2(!m_context.tools.qpdf.isEmpty(), "qpdf is needed");
        QVERIFY2(!m_context.tools.pdftk.isEmpty(), "pdftk is needed");
        m_report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("report.pdf"));
        m_image = m_fixtures.image(QStringLiteral("scan.pdf"), 3);
        // User password "secret", owner password "boss"; the rows in passwords_data rely on these
        // two exact strings.
        m_userProtected = m_fixtures.encrypted(m_report, QStringLiteral("user.pdf"),
                                               QStringLiteral("secret"), QStringLiteral("boss"));
        // No user password, only an owner password, so the file opens without one.
        m_ownerProtected = m_fixtures.encrypted(m_report, QStringLiteral("owner.pdf"), QString(),
                                                QStringLiteral("boss"));
    }

    // The whole FileCounts tuple is compared at once, so a change to how words, characters or
    // lines are tallied from pdftotext's output shows up here first; no problem text and no
    // failure reports are expected for a plain text page.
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
        // An outline whose /Count is 6 must not be taken for the page count; the document has 9
        // pages.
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
        // Both the counter and pdfinfo must agree with the row, so a fixture that is wrong fails
        // here as well as a wrong count.
        QCOMPARE(count(path).counts.pages, pages);
        QCOMPARE(pdfinfoPages(path), pages);
    }

    void imageOnlyHasNoText() {
        // A scanned document has pages but no text, so it is marked NoText while its pages are
        // still counted.
        const FileResult result = count(m_image);
        QCOMPARE(result.unreadable, Unreadable::NoText);
        // Three form feeds on one line: one word of three characters.
        QCOMPARE(result.counts, (FileCounts{3, 1, 3, 3, 0, 0}));
    }

    // Each row names the fixture, the password given, the expected classification and the page
    // count, which is 4 in every row.
    void passwords_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Unreadable>("unreadable");
        QTest::addColumn<qint64>("pages");
        // The page tree's count can be read without the password.
        QTest::newRow("user password, none given")
            << QStringLiteral("user") << QString() << Unreadable::Protected << qint64(4);
        // A wrong password is told apart from none at all: InvalidPassword rather than Protected.
        QTest::newRow("user password, wrong") << QStringLiteral("user") << QStringLiteral("guess")
                                              << Unreadable::InvalidPassword << qint64(4);
        QTest::newRow("user password, right")
            << QStringLiteral("user") << QStringLiteral("secret") << Unreadable::None << qint64(4);
        QTest::newRow("user file, owner password")
            << QStringLiteral("user") << QStringLiteral("boss") << Unreadable::None << qint64(4);
        // The owner-only file opens with no password, the owner password or any other string.
        QTest::newRow("owner only, none given")
            << QStringLiteral("owner") << QString() << Unreadable::None << qint64(4);
        QTest::newRow("owner only, owner password")
            << QStringLiteral("owner") << QStringLiteral("boss") << Unreadable::None << qint64(4);
        QTest::newRow("owner only, another password given")
            << QStringLiteral("owner") << QStringLiteral("guess") << Unreadable::None << qint64(4);
    }
    // Whenever the file is readable, all its figures must match the unencrypted report, so
    // decryption adds or loses nothing.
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

    void toolkitFallbackTakesThePasswordOnStandardInput_data() {
        QTest::addColumn<QString>("tools");
        QTest::newRow("qpdf") << QStringLiteral("qpdf");
        QTest::newRow("pdftk") << QStringLiteral("pdftk");
    }
    // Calls the page-count fallback directly on the user-protected file with each tool alone.
    void toolkitFallbackTakesThePasswordOnStandardInput() {
        QFETCH(QString, tools);
        CollectingFailureSink failures;
        // A fresh path in the scratch folder for the tool's report; the test later requires that
        // nothing remains there.
        const QString report = m_scratch.uniqueFilePath(QStringLiteral(".report"));
        QCOMPARE(pageCountFromToolkit(toolsFor(tools), m_userProtected, QStringLiteral("secret"),
                                      report, failures),
                 4);
        // With no password, or with a wrong one, the answer is 0 pages and not a failure report.
        QCOMPARE(
            pageCountFromToolkit(toolsFor(tools), m_userProtected, QString(), report, failures), 0);
        QCOMPARE(pageCountFromToolkit(toolsFor(tools), m_userProtected, QStringLiteral("guess"),
                                      report, failures),
                 0);
        // None of the three calls may report a failure; a file that cannot be opened only gives 0.
        QVERIFY(failures.reports().isEmpty());
        // Whether or not a report file was written, none may be left at that path.
        QVERIFY(!QFile::exists(report));
    }

    // qpdf is asked first, the toolkit when qpdf is missing or gives no count
    // that fits the file. Neither a line that a title or bookmark adds to the
    // toolkit's report nor a page tree's claim that the file is too small to
    // hold gives a page count.
    void pageCountFallback_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("tools");
        QTest::addColumn<qint64>("pages");
        // Each row gives the fixture, which tools stay available and the page count that
        // pageCountFromToolkit must return.
        QTest::newRow("report, qpdf")
            << QStringLiteral("report") << QStringLiteral("qpdf") << qint64(4);
        QTest::newRow("report, pdftk after a failing qpdf")
            << QStringLiteral("report") << QStringLiteral("broken qpdf") << qint64(4);
        // qpdf prints the page tree's /Count; the toolkit counts the pages.
        QTest::newRow("a claim of 3 pages, qpdf first")
            << QStringLiteral("small claim") << QStringLiteral("both") << qint64(3);
        QTest::newRow("a claim of 3 pages, pdftk")
            << QStringLiteral("small claim") << QStringLiteral("pdftk") << qint64(1);
        // 99999 pages cannot fit in about a kilobyte, so qpdf's answer is thrown away and, with no
        // toolkit, the result is 0.
        QTest::newRow("a claim of 99999 pages in 1 KB, qpdf")
            << QStringLiteral("huge claim") << QStringLiteral("qpdf") << qint64(0);
        QTest::newRow("a claim of 99999 pages in 1 KB, then pdftk")
            << QStringLiteral("huge claim") << QStringLiteral("both") << qint64(1);
        // Both tools must ignore the title's false line and give the 2 real pages.
        QTest::newRow("a title's false line, qpdf")
            << QStringLiteral("titled") << QStringLiteral("qpdf") << qint64(2);
        QTest::newRow("a title's false line, pdftk")
            << QStringLiteral("titled") << QStringLiteral("pdftk") << qint64(2);
        // Cut before its page tree: qpdf finds none, pdftk the pages.
        QTest::newRow("lost tree, qpdf")
            << QStringLiteral("lost tree") << QStringLiteral("qpdf") << qint64(0);
        QTest::newRow("lost tree with false lines, then pdftk")
            << QStringLiteral("lost tree") << QStringLiteral("both") << qint64(3);
    }
    void pageCountFallback() {
        QFETCH(QString, document);
        QFETCH(QString, tools);
        QFETCH(qint64, pages);
        CollectingFailureSink failures;
        const QString report = m_scratch.uniqueFilePath(QStringLiteral(".report"));
        // No password, so only the page tree and the counted pages decide the result.
        QCOMPARE(
            pageCountFromToolkit(toolsFor(tools), spoofed(document), QString(), report, failures),
            pages);
        // Refusing a claim that does not fit, or a false line, is not reported as a failure.
        QVERIFY(failures.reports().isEmpty());
        QVERIFY(!QFile::exists(report));
    }

    // Through the counting job: a file that Poppler cannot read (here the
    // worker crashes on it) is damaged, with the pages that the tools find.
    void damagedFilesGetThePagesTheToolsFind() {
        CountingContext context = m_context;
        // Replacing the worker makes Poppler's side fail, so only the tool fallback can supply
        // pages.
        context.tools.worker = fakeWorkerPath();
        QList<CountRequest> requests;
        for (const QString &kind : {QStringLiteral("titled"), QStringLiteral("lost tree"),
                                    QStringLiteral("huge claim")}) {
            const QString source = spoofed(kind);
            // Copies get a crash-me- name; the fake worker is expected to crash on each of them.
            const QString copy =
                m_fixtures.path(QStringLiteral("crash-me-") + QFileInfo(source).fileName());
            QVERIFY(QFile::copy(source, copy));
            requests.append({copy, {}});
        }
        // Two workers, three files; results come back in request order regardless.
        const QList<FileResult> results = countAll(context, requests, 2);
        QCOMPARE(results.size(), 3);
        QList<qint64> pages;
        for (const FileResult &result : results) {
            QCOMPARE(result.unreadable, Unreadable::Damaged);
            pages << result.counts.pages;
        }
        // Titled, lost tree and huge claim, in request order: the same counts pageCountFallback
        // expects when both tools are available.
        QCOMPARE(pages, (QList<qint64>{2, 3, 1}));
    }

    void toolkitReportLines() {
        CollectingFailureSink failures;
        // Carriage-return line endings are accepted, and the figure after "NumberOfPages:" is
        // taken.
        QCOMPARE(
            parseNumberOfPages("InfoBegin\r\nNumberOfPages: 12\r\nPageMediaBegin\r\n", failures),
            12);
        // Later lines may come from the document's bookmarks.
        QCOMPARE(parseNumberOfPages("NumberOfPages: 3\nBookmarkTitle: x\nNumberOfPages: 99999\n",
                                    failures),
                 3);
        // A report with no such line gives 0 pages and no failure report.
        QCOMPARE(parseNumberOfPages("InfoBegin\n", failures), 0);
        QVERIFY(failures.reports().isEmpty());
        // A line that is present but not a number gives 0 and exactly one failure report, at the
        // page-count location.
        QCOMPARE(parseNumberOfPages("NumberOfPages: many\n", failures), 0);
        QCOMPARE(failures.reports().size(), 1);
        QCOMPARE(failures.reports().first().location, Location::pagesCount());
        QCOMPARE(failures.reports().first().step, 132);
        // Found by fuzzing: a huge figure once turned into a negative count.
        QCOMPARE(parseNumberOfPages("NumberOfPages: 1e19\n", failures), 0);
        // Each out-of-range figure adds one more report, so the two lines bring the total to 3.
        QCOMPARE(parseNumberOfPages("NumberOfPages: -3e12\n", failures), 0);
        QCOMPARE(failures.reports().size(), 3);
    }

    // Rows for what qpdf prints: only a single line holding a non-negative integer no larger than
    // 2147483647 counts.
    void qpdfPageCountLine_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<qint64>("pages");
        QTest::newRow("a count") << QByteArray("4\n") << qint64(4);
        // 2147483647 is the largest 32-bit signed integer and is accepted; one more is rejected as
        // 0.
        QTest::newRow("the largest") << QByteArray("2147483647\n") << qint64(2147483647);
        QTest::newRow("too large") << QByteArray("2147483648\n") << qint64(0);
        QTest::newRow("nothing") << QByteArray() << qint64(0);
        QTest::newRow("negative") << QByteArray("-3\n") << qint64(0);
        QTest::newRow("words") << QByteArray("4 pages\n") << qint64(0);
        // More than one line is rejected rather than taking the first figure.
        QTest::newRow("two lines") << QByteArray("4\n5\n") << qint64(0);
    }
    void qpdfPageCountLine() {
        QFETCH(QByteArray, output);
        QFETCH(qint64, pages);
        QCOMPARE(parseShownPageCount(output), pages);
    }

    // The rows need at least 4 bytes a page: 250 pages fit in 1000 bytes but not in 999, and 1
    // page does not fit in 3 bytes.
    void pageCountsMustFitTheFile_data() {
        QTest::addColumn<qint64>("pages");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<bool>("fits");
        // Zero pages fit even an empty file, while any negative count is rejected.
        QTest::newRow("none") << qint64(0) << qint64(0) << true;
        QTest::newRow("at the least size") << qint64(250) << qint64(1000) << true;
        QTest::newRow("a byte too small") << qint64(250) << qint64(999) << false;
        QTest::newRow("99999 in 1.6 KB") << qint64(99999) << qint64(1596) << false;
        QTest::newRow("a page in 3 bytes") << qint64(1) << qint64(3) << false;
        QTest::newRow("negative") << qint64(-1) << qint64(1000) << false;
    }
    void pageCountsMustFitTheFile() {
        QFETCH(qint64, pages);
        QFETCH(qint64, fileSize);
        QFETCH(bool, fits);
        QCOMPARE(pageCountFitsFile(pages, fileSize), fits);
    }

    // Each row gives what to create, the expected classification and the start of the problem
    // text.
    void filesThatCannotBeRead_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Unreadable>("unreadable");
        QTest::addColumn<QString>("problem");
        QTest::newRow("zero bytes") << QStringLiteral("empty") << Unreadable::Damaged
                                    << QStringLiteral("not a PDF file, or damaged beyond repair");
        QTest::newRow("not a PDF") << QStringLiteral("html") << Unreadable::Damaged
                                   << QStringLiteral("not a PDF file, or damaged beyond repair");
        QTest::newRow("header only") << QStringLiteral("header") << Unreadable::Damaged
                                     << QStringLiteral("not a PDF file, or damaged beyond repair");
        // gone.pdf is never created, so its path does not exist.
        QTest::newRow("vanished") << QStringLiteral("gone") << Unreadable::Missing
                                  << QStringLiteral("file not found");
        QTest::newRow("a folder") << QStringLiteral("folder") << Unreadable::Missing
                                  << QStringLiteral("a folder, not a file");
        // Opening a FIFO for reading would wait for a writer for ever.
        QTest::newRow("a FIFO") << QStringLiteral("fifo") << Unreadable::Missing
                                << QStringLiteral("not a regular file");
    }
    void filesThatCannotBeRead() {
        QFETCH(QString, kind);
        QFETCH(Unreadable, unreadable);
        QFETCH(QString, problem);
        // The path is built for every kind; only the kinds listed below create something there.
        QString path = m_fixtures.path(kind + QStringLiteral(".pdf"));
        if (kind == QLatin1String("empty"))
            m_fixtures.raw(QStringLiteral("empty.pdf"), {});
        else if (kind == QLatin1String("html"))
            m_fixtures.raw(QStringLiteral("html.pdf"), "<html>hello</html>\n");
        else if (kind == QLatin1String("header"))
            m_fixtures.raw(QStringLiteral("header.pdf"), "%PDF-1.4\n%garbage\n");
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(path));
        else if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Giving a password must not change how an unreadable file is classified, so each case
        // runs without and with one.
        for (const QString &password : {QString(), QStringLiteral("pw")}) {
            const FileResult result = count(path, password);
            QCOMPARE(result.unreadable, unreadable);
            // startsWith lets the message carry more detail after the fixed opening, and the full
            // message is printed when it does not match.
            QVERIFY2(result.problem.startsWith(problem), qPrintable(result.problem));
            // No figure at all, not even pages, for a file that cannot be read.
            QCOMPARE(result.counts, FileCounts{});
        }
    }

    // Half of the report's bytes: the test requires no failure reports and no more pages than the
    // whole file, and accepts any classification.
    void truncatedFileDoesNoHarm() {
        QFile source(m_report);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const FileResult result =
            count(m_fixtures.raw(QStringLiteral("truncated.pdf"), bytes.left(bytes.size() / 2)));
        QVERIFY(result.failures.isEmpty());
        QVERIFY(result.counts.pages <= 4);
    }

    void crashOrHangIsDamagedAndTheRunGoesOn_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("problem");
        QTest::newRow("crash") << QStringLiteral("crash") << QStringLiteral("the reader crashed");
        QTest::newRow("hang") << QStringLiteral("hang")
                              << QStringLiteral("reading took longer than 1 s");
        QTest::newRow("exit") << QStringLiteral("exit")
                              << QStringLiteral("the reader stopped with exit code 1");
        QTest::newRow("nonsense") << QStringLiteral("garble")
                                  << QStringLiteral(
                                         "the reader gave an answer that makes no sense");
        QTest::newRow("out of memory")
            << QStringLiteral("oom") << QStringLiteral("needs more memory than a reader may use");
    }
    void crashOrHangIsDamagedAndTheRunGoesOn() {
        QFETCH(QString, mode);
        QFETCH(QString, problem);
        // Named from the mode so the fake worker acts out that mode on it; the report's bytes are
        // copied so the tools can still count its pages.
        const QString bad = m_fixtures.path(mode + QStringLiteral("-me.pdf"));
        QVERIFY(QFile::copy(m_report, bad));
        CountingContext context = m_context;
        context.tools.worker = fakeWorkerPath();
        context.timeout = std::chrono::seconds(1);
        // The bad file appears twice, around a good one, so a failure must not spoil the files
        // after it or the next failure.
        QList<CountRequest> requests{{bad, {}}, {m_report, {}}, {bad, {}}, {m_image, {}}};
        const QList<FileResult> results = countAll(context, requests, 2);
        QCOMPARE(results.size(), 4);
        for (const int i : {0, 2}) {
            QCOMPARE(results.at(i).unreadable, Unreadable::Damaged);
            QCOMPARE(results.at(i).problem, problem);
            // The toolkit still tells the pages of a file Poppler cannot read.
            QCOMPARE(results.at(i).counts, (FileCounts{4, 0, 0, 0, 0, 0}));
        }
        // Good files between bad ones get exactly what they get when counted alone.
        QCOMPARE(results.at(1).counts, count(m_report).counts);
        QCOMPARE(results.at(3).unreadable, Unreadable::NoText);
    }

    // One page a part splits the eight pages into 8 parts, three a part into 3, 3 and 2, and four
    // a part into two halves for one worker.
    void longDocumentsAreReadInParts_data() {
        QTest::addColumn<int>("pagesPerPart");
        QTest::addColumn<int>("jobs");
        QTest::newRow("one page a part, two workers") << 1 << 2;
        QTest::newRow("three pages a part, two workers") << 3 << 2;
        QTest::newRow("four pages a part, one worker") << 4 << 1;
    }
    void longDocumentsAreReadInParts() {
        QFETCH(int, pagesPerPart);
        QFETCH(int, jobs);
        const QString path = partsDocument();
        const FileResult whole = count(path);
        // Guards the fixture itself: eight pages and enough words that a part which loses text
        // would show.
        QCOMPARE(whole.counts.pages, 8);
        QVERIFY(whole.counts.words > 10);
        CountingContext context = m_context;
        context.pagesPerPart = pagesPerPart;
        // The report between two copies of the split document checks that one file's parts are
        // never mixed with another file's results.
        QList<CountRequest> requests{{path, {}}, {m_report, {}}, {path, {}}};
        const QList<FileResult> results = countAll(context, requests, jobs);
        QCOMPARE(results.size(), 3);
        // Counting in parts must give the same figures as reading whole, including across page
        // breaks that fall mid-sentence.
        QCOMPARE(results.at(0).counts, whole.counts);
        QCOMPARE(results.at(0).unreadable, Unreadable::None);
        QCOMPARE(results.at(1).counts, count(m_report).counts);
        QCOMPARE(results.at(2).counts, whole.counts);
    }

    // With workers to spare, the last file is shared among them; its figures
    // are those of reading it whole.
    void lastFileIsSharedByIdleWorkers() {
        const QString path = partsDocument();
        // Declared before the job, so the pool outlives the job that borrows it through
        // context.workers.
        WorkerPool workers(m_context.tools.worker, 2);
        CountingContext context = m_context;
        context.workers = &workers;
        // Each opened signal is counted; more than one means the single file was read by more than
        // one opening.
        QSignalSpy parts(&workers, &WorkerPool::opened);
        // One file and two workers, so the spare worker can take part of it.
        const QList<FileResult> results = countAll(context, {{path, {}}}, 2);
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.at(0).counts, count(path).counts);
        QCOMPARE(results.at(0).unreadable, Unreadable::None);
        QVERIFY(parts.size() > 1);
    }

    void aPartThatCrashesSpoilsOnlyItsFile() {
        // The crash-late name tells the fake worker to crash on this file, so one of its parts
        // fails after others succeed.
        const QString path = m_fixtures.path(QStringLiteral("crash-late.pdf"));
        QVERIFY(QFile::copy(m_report, path));
        CountingContext context = m_context;
        context.tools.worker = fakeWorkerPath();
        // One page a part, so the file is split into many parts and a single failed part must
        // spoil the whole file.
        context.pagesPerPart = 1;
        QList<CountRequest> requests{{path, {}}, {m_report, {}}};
        const QList<FileResult> results = countAll(context, requests, 2);
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.at(0).unreadable, Unreadable::Damaged);
        QCOMPARE(results.at(0).problem, QStringLiteral("the reader crashed"));
        // Only the tools' page count survives; no partial text from parts that succeeded is kept.
        QCOMPARE(results.at(0).counts, (FileCounts{4, 0, 0, 0, 0, 0}));
        // The second file is counted fully despite sharing the run with the failed one.
        QCOMPARE(results.at(1).counts, count(m_report).counts);
    }

    void nameThatIsNotUtf8() {
        // A name whose bytes are not valid UTF-8, built from the fixture folder's native encoding.
        const QByteArray native = QFile::encodeName(m_fixtures.dir()) + "/r\xe9sum\xe9.pdf";
        QVERIFY(QFile::copy(
            m_report, QFile::decodeName(QFile::encodeName(m_fixtures.dir()) + "/plain-copy.pdf")));
        // Renamed with the C call so the raw bytes reach the file system unchanged.
        QCOMPARE(::rename((QFile::encodeName(m_fixtures.dir()) + "/plain-copy.pdf").constData(),
                          native.constData()),
                 0);
        // fromNativePath turns the raw bytes into the path that countFile is given; the result
        // must match the report exactly.
        const FileResult result = count(fromNativePath(native));
        QCOMPARE(result.unreadable, Unreadable::None);
        QCOMPARE(result.counts, count(m_report).counts);
        ::unlink(native.constData());
    }

    void nothingIsLeftBehind() {
        // Counting writes nothing beside the user's files and clears its own folder.
        const QStringList before = QDir(m_fixtures.dir()).entryList(QDir::Files);
        // Includes a protected file with no password and a text-less file, so those paths must
        // clean up too.
        count(m_report);
        count(m_userProtected);
        count(m_image);
        QCOMPARE(QDir(m_fixtures.dir()).entryList(QDir::Files), before);
        // The scratch folder must hold no files or folders of any kind after counting.
        QCOMPARE(QDir(m_scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Two workers over five files, one of them missing; delivery must still follow the input
    // order.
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
            // Each result carries the path of the request at its index.
            QCOMPARE(result.path, paths.at(index));
        });
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        QVERIFY(finished.wait(120000));
        QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
        // The missing file yields 0 pages while the others keep their counts.
        QCOMPARE(pages, (QList<qint64>{4, 3, 4, 0, 3}));
        // The flag is false when the job ran to the end; stoppedJobFinishesTheCurrentFile expects
        // true after stop().
        QCOMPARE(finished.first().first().toBool(), false);
    }

    // One worker, six copies of the report, and stop() called from inside the first delivery.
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
        // Only the file being counted when stop() was called is delivered; no more are started.
        QCOMPARE(delivered, 1);
        QCOMPARE(finished.first().first().toBool(), true);
    }
};

// A core application without a GUI, whose event loop the signal spies and counting jobs need.
QTEST_GUILESS_MAIN(TestFileCounter)
#include "test_filecounter.moc"
