// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"
#include "engine/filecounter.h"
#include "engine/ocrreader.h"
#include "fixtures.h"
#include "support/privatefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>

#include <cmath>

// Pages without text found in real documents, some of whose pages are scans
// made at test time, and read with Tesseract when OCR is asked for.
class TestScannedPages : public QObject {
    Q_OBJECT
private:
    // Builds the PDF fixtures in initTestCase. The paths it returns are kept in the QString fields
    // below, so each fixture is made once and reused by every test.
    Fixtures m_fixtures;
    // Is the scratch folder of every count; initTestCase stops the whole test case if it could not
    // be made.
    PrivateFolder m_scratch;
    // Base context holding the located tools and the scratch folder. count and stopEndsOcrAtOnce
    // copy it, so OCR languages set for one call never leak into the next.
    CountingContext m_context;
    QString m_report, m_mixed, m_scan, m_longScan;

    // Counts one file with the given OCR languages. With the default empty value, as in
    // foundWithoutOcr, no page is reported as read by OCR.
    FileResult count(const QString &path, const QString &languages = {}) {
        CountingContext context = m_context;
        context.ocrLanguages = languages;
        return countFile(context, path, {});
    }

    // The worker processes that this test started and that still run.
    static int runningWorkers() {
        // Reads /proc, a Linux file system; where it is absent no entry opens and the count stays
        // 0.
        int found = 0;
        const QString me = QString::number(QCoreApplication::applicationPid());
        // Entries that are not processes, such as "self", which points at this test, either fail
        // to open or fail the parent check below.
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (name) state ppid ...
            const QByteArray line = stat.readAll();
            // The name in parentheses may hold spaces or ')', so the fields start after the last
            // ')' and its space. For "812 (worker) S 700 ..." the fields are "S", "700" and so on,
            // putting the state at 0 and the parent pid at 1.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            // A process counts only if its name starts with the worker prefix, its parent is this
            // test and it is not a zombie, which a killed but unreaped child would still be.
            if (line.contains("(tallywick-work") && fields.size() > 1 &&
                fields.at(1) == me.toLatin1() && fields.at(0) != "Z")
                ++found;
        }
        return found;
    }

private slots:
    // Runs once before the tests; the later fixtures are built from report, letter and picture, so
    // these calls must come first.
    void initTestCase() {
        QVERIFY(m_scratch.isValid());
        m_context.tools = locateTools();
        m_context.scratchFolder = m_scratch.path();
        m_report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("report.pdf"));
        const QString letter =
            m_fixtures.made(QStringLiteral("letter"), QStringLiteral("letter.pdf"));
        const QString picture = m_fixtures.image(QStringLiteral("picture.pdf"));
        // A text fixture whose single page carries an empty string, giving a page with nothing on
        // it.
        const QString blank = m_fixtures.text(QStringLiteral("blank.pdf"), {QString()});
        // A scan of page 1 of the report, so readWithOcr can compare its OCR words with the text
        // layer of that same page.
        m_scan = m_fixtures.scanned(m_report, 1, QStringLiteral("scan.pdf"));
        const QString withLogo =
            m_fixtures.overlaid(letter, picture, QStringLiteral("withlogo.pdf"));
        // Text, a scan, a blank page, text with an image, an image alone, text.
        m_mixed = m_fixtures.joined(QStringLiteral("mixed.pdf"), {{m_report, QStringLiteral("1")},
                                                                  {m_scan, QStringLiteral("1")},
                                                                  {blank, QStringLiteral("1")},
                                                                  {withLogo, QStringLiteral("1")},
                                                                  {picture, QStringLiteral("1")},
                                                                  {m_report, QStringLiteral("2")}});
        // Three scanned pages, so a stop during the first OCR page still leaves pages the job must
        // never start.
        m_longScan =
            m_fixtures.joined(QStringLiteral("longscan.pdf"), {{m_scan, QStringLiteral("1")},
                                                               {m_scan, QStringLiteral("1")},
                                                               {m_scan, QStringLiteral("1")}});
    }

    // Without OCR the pages without text are found, and nothing else is:
    // neither the blank page nor the page whose text has an image on it.
    void foundWithoutOcr() {
        const FileResult mixed = count(m_mixed);
        QCOMPARE(mixed.unreadable, Unreadable::None);
        QCOMPARE(mixed.pagesWithoutText, (QList<qint32>{2, 5}));
        QCOMPARE(mixed.ocrPages, 0);
        // The note counts the scan and the picture page but not the blank page, out of all six
        // pages.
        QCOMPARE(pagesWithoutTextNote(mixed),
                 QStringLiteral("2 of 6 pages have no text (scanned images?)"));
        // The pages with text keep their counts.
        const FileResult textOnly = count(m_fixtures.joined(
            QStringLiteral("textonly.pdf"),
            {{m_report, QStringLiteral("1")},
             {m_fixtures.path(QStringLiteral("withlogo.pdf")), QStringLiteral("1")},
             {m_report, QStringLiteral("2")}}));
        // The same text pages without the scan, the blank page and the picture give the same word
        // count, so those three pages add no words.
        QCOMPARE(textOnly.counts.words, mixed.counts.words);
        QVERIFY(textOnly.pagesWithoutText.isEmpty());

        const FileResult scan = count(m_scan);
        // With its only page lacking text, the whole file is NoText and the per-page note stays
        // empty.
        QCOMPARE(scan.unreadable, Unreadable::NoText);
        QCOMPARE(scan.pagesWithoutText, QList<qint32>{1});
        QVERIFY(pagesWithoutTextNote(scan).isEmpty());
    }

    // Read with OCR, the scan of a page gives about the words of its text
    // layer; a page OCR cannot read stays a page without text, with why.
    void readWithOcr_data() {
        QTest::addColumn<QString>("languages");
        QTest::addColumn<bool>("read");
        QTest::newRow("english") << QStringLiteral("eng") << true;
        // "zzz" has no installed language data, so OCR cannot load it.
        QTest::newRow("language data missing") << QStringLiteral("zzz") << false;
    }
    void readWithOcr() {
        QFETCH(QString, languages);
        QFETCH(bool, read);
        const FileResult scan = count(m_scan, languages);
        if (!read) {
            // A failed OCR leaves the file as if OCR were off, and ocrProblem names the page and
            // the language.
            QCOMPARE(scan.unreadable, Unreadable::NoText);
            QCOMPARE(scan.pagesWithoutText, QList<qint32>{1});
            QCOMPARE(scan.ocrProblem,
                     QStringLiteral("page 1: the OCR data for zzz could not be loaded"));
            return;
        }
        QCOMPARE(scan.unreadable, Unreadable::None);
        QCOMPARE(scan.ocrPages, 1);
        QVERIFY(scan.pagesWithoutText.isEmpty());
        // The first report page with its text layer is the reference the OCR words are judged
        // against.
        const FileResult page = count(
            m_fixtures.joined(QStringLiteral("page1.pdf"), {{m_report, QStringLiteral("1")}}));
        // The allowed gap is a twentieth of the text layer's words, rounded down: with 200 words,
        // OCR may give 190 to 210.
        QVERIFY2(std::abs(scan.counts.words - page.counts.words) <= page.counts.words / 20,
                 qPrintable(QStringLiteral("OCR %1 words, text layer %2")
                                .arg(scan.counts.words)
                                .arg(page.counts.words)));
    }

    // Stopping a job while it reads a page with OCR kills its workers at
    // once, whatever page they are on.
    void stopEndsOcrAtOnce() {
        CountingContext context = m_context;
        context.ocrLanguages = QStringLiteral("eng");
        CountingJob job(context, {{m_longScan, {}}}, 2);
        int pageStarted = 0;
        bool stopped = false;
        QEventLoop loop;
        // Abort is called on the first page start only. runningWorkers is checked before it, so
        // the final zero shows the workers were killed, not that none had started.
        connect(&job, &CountingJob::ocrPageStarted, &job, [&](int index, int page, int pages) {
            QCOMPARE(index, 0);
            QCOMPARE(pages, 3);
            QVERIFY(page >= 1 && page <= 3);
            if (++pageStarted == 1) {
                QVERIFY(runningWorkers() >= 1);
                job.abort();
            }
        });
        // An aborted job must deliver no result for its file.
        connect(&job, &CountingJob::fileCounted, &job, [] { QFAIL("nothing is delivered"); });
        connect(&job, &CountingJob::finished, &job, [&](bool wasStopped) {
            stopped = wasStopped;
            loop.quit();
        });
        // The job starts before the loop runs, and the loop returns only when finished quits it.
        job.start();
        loop.exec();
        QVERIFY(stopped);
        // After the abort no further OCR page is begun.
        QCOMPARE(pageStarted, 1);
        QCOMPARE(runningWorkers(), 0);
    }

    // For a German locale, German data is added after English. For French none is installed, so
    // English alone is chosen. The problem text names the first missing language and lists the
    // installed ones, and the order of the codes does not matter.
    void languages() {
        const QStringList installed{QStringLiteral("deu"), QStringLiteral("eng")};
        QCOMPARE(defaultOcrLanguages(installed, QLocale(QLocale::German, QLocale::Germany)),
                 QStringLiteral("eng+deu"));
        QCOMPARE(defaultOcrLanguages(installed, QLocale(QLocale::French, QLocale::France)),
                 QStringLiteral("eng"));
        QCOMPARE(ocrLanguagesProblem(QStringLiteral("eng+fra"), installed),
                 QStringLiteral("OCR language \"fra\" is not installed; installed: deu, eng"));
        QVERIFY(ocrLanguagesProblem(QStringLiteral("deu+eng"), installed).isEmpty());
        // Depends on English OCR data being installed on the machine that runs the tests.
        QVERIFY(installedOcrLanguages().contains(QStringLiteral("eng")));
    }
};

QTEST_GUILESS_MAIN(TestScannedPages)
#include "test_scannedpages.moc"
