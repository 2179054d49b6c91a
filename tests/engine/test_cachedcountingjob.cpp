// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cachedcountingjob.h"
#include "fixtures.h"
#include "support/privatefolder.h"

#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

// The counting job with the count cache, on real PDFs with the real tools.
class TestCachedCountingJob : public QObject {
    Q_OBJECT
private:
    // Holds the test documents; made() and image() create PDFs in it, path() only names a place in
    // it and raw() writes given bytes under a name relative to its folder.
    Fixtures m_fixtures;
    // Scratch folder, always passed as the second member of each CountingContext built here.
    PrivateFolder m_scratch;
    // Found once in initTestCase; the crash tests change the worker only in copies of it, never
    // here.
    ToolSet m_tools;
    // m_copy is a byte copy of m_letter, so the two are different files with the same content.
    QString m_letter, m_scan, m_copy;

    // What one run of a job reported, in the order its signals came; stopped keeps its value of
    // true until finished sets it.
    struct Outcome {
        QList<int> indexes;
        QList<FileResult> results;
        QStringList warnings;
        bool stopped = true;
    };

    // Runs a CachedCountingJob over paths to its end in a local event loop and collects its
    // signals, each request having an empty second member. Without a given context it counts with
    // the real tools and the scratch folder; jobs is passed to the job as is, 2 by default, and
    // the tests below use 1 to have files read in input order.
    Outcome count(const QStringList &paths, const QString &cacheFolder,
                  std::optional<CountingContext> given = {}, int jobs = 2) {
        QList<CountRequest> requests;
        for (const QString &path : paths)
            requests.append({path, QString()});
        const CountingContext context = given.value_or(CountingContext{m_tools, m_scratch.path()});
        CachedCountingJob job(context, requests, jobs, cacheFolder);
        Outcome outcome;
        // Returns only on finished, so a job that never emits it hangs the test here.
        QEventLoop loop;
        // The lambdas capture outcome by reference; job is the sender and is destroyed when the
        // function returns, which drops these connections.
        connect(&job, &CachedCountingJob::fileCounted, this,
                [&](int index, const FileResult &result) {
                    outcome.indexes << index;
                    outcome.results << result;
                });
        connect(&job, &CachedCountingJob::cacheWarning, this,
                [&](const QString &line) { outcome.warnings << line; });
        connect(&job, &CachedCountingJob::finished, this, [&](bool stopped) {
            outcome.stopped = stopped;
            loop.quit();
        });
        job.start();
        loop.exec();
        return outcome;
    }

    // Compares what a count must agree on: failures only by their number, and content not at all,
    // so a copy whose hash or identity differs can still match.
    static void compareResults(const FileResult &actual, const FileResult &expected) {
        QCOMPARE(actual.path, expected.path);
        QCOMPARE(actual.counts, expected.counts);
        QCOMPARE(actual.unreadable, expected.unreadable);
        QCOMPARE(actual.problem, expected.problem);
        QCOMPARE(actual.failures.size(), expected.failures.size());
        QCOMPARE(actual.cancelled, expected.cancelled);
    }

private slots:
    // Fails the whole test case at once if the worker tool cannot be found, since every test here
    // runs the real tools.
    void initTestCase() {
        m_tools = locateTools();
        QVERIFY2(m_tools.hasRequired(), "tallywick-worker is needed");
        m_letter = m_fixtures.made(QStringLiteral("letter"), QStringLiteral("letter.pdf"));
        m_scan = m_fixtures.image(QStringLiteral("scan.pdf"), 2);
        m_copy = m_fixtures.path(QStringLiteral("copy.pdf"));
        QVERIFY(QFile::copy(m_letter, m_copy));
    }

    // Whether a file's counts come from an extraction, from a copy's
    // extraction or from the cache, and whether the cache can be used at all,
    // every row is what counting that file alone gives, in input order.
    void everyRowIsWhatCountingGives_data() {
        QTest::addColumn<QString>("cache");
        QTest::newRow("filled cache") << QStringLiteral("filled");
        QTest::newRow("no cache") << QString();
        QTest::newRow("cache that cannot be made") << QStringLiteral("unusable");
    }
    // With a filled cache the letter and the scan are counted once beforehand into the same
    // folder; with an unusable one the folder path runs through a regular file, so the folder
    // cannot be made; an empty folder means the job runs with no cache at all.
    void everyRowIsWhatCountingGives() {
        QFETCH(QString, cache);
        QTemporaryDir home;
        QString folder;
        if (cache == QLatin1String("filled")) {
            folder = home.filePath(QStringLiteral("cache"));
            const Outcome filling = count({m_letter, m_scan}, folder);
            QVERIFY(!filling.stopped);
            QVERIFY(filling.warnings.isEmpty());
        } else if (cache == QLatin1String("unusable")) {
            QVERIFY(QFile(home.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly));
            folder = home.filePath(QStringLiteral("file/cache"));
        }

        const QString missing = m_fixtures.path(QStringLiteral("missing.pdf"));
        // Nobody writes to the FIFO: hashing it would wait for ever.
        const QString fifo = m_fixtures.path(QStringLiteral("fifo.pdf"));
        QVERIFY(QFile::exists(fifo) || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        // m_copy appears twice and m_letter once, all three with the same content, beside a
        // missing file and a FIFO, so duplicates, a file that cannot be opened and one that would
        // block a reader all meet in one run.
        const QStringList paths{m_copy, missing, m_scan, fifo, m_letter, m_copy};
        const Outcome outcome = count(paths, folder);
        QVERIFY(!outcome.stopped);
        // One row per path, with indexes reported in input order even though two workers count
        // them.
        QCOMPARE(outcome.indexes, (QList<int>{0, 1, 2, 3, 4, 5}));
        const CountingContext context{m_tools, m_scratch.path()};
        // Each row is checked against counting that path alone, with no cache and no other file in
        // the run.
        for (qsizetype i = 0; i < paths.size(); ++i)
            compareResults(outcome.results.at(i), countFile(context, paths.at(i), QString()));
        // Only the unusable folder warns, and just once for the whole run.
        QCOMPARE(outcome.warnings.size(), cache == QLatin1String("unusable") ? 1 : 0);
    }

    // A long copy of content counted before, in an earlier run or earlier
    // in the same run, is known from its first part and read no further:
    // the worker here crashes on any later part of it.
    void aLongCopyIsReadNoFurtherThanItsFirstPart_data() {
        QTest::addColumn<bool>("sameRun");
        QTest::newRow("counted in an earlier run") << false;
        QTest::newRow("counted earlier in the run") << true;
    }
    // With one page per part, the copy could only reach its full counts by being matched on its
    // first part to content already counted, in the earlier run or earlier in this one.
    void aLongCopyIsReadNoFurtherThanItsFirstPart() {
        QFETCH(bool, sameRun);
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("cache"));
        const QString report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("r.pdf"));
        const QString copy = m_fixtures.path(QStringLiteral("copy-crash-late.pdf"));
        // QFile::copy does not overwrite, so a copy left from an earlier run is removed first.
        QFile::remove(copy);
        QVERIFY(QFile::copy(report, copy));
        CountingContext context{m_tools, m_scratch.path()};
        // One page per part: the 4-page report is read in four parts, so the copy is matched after
        // its first one.
        context.pagesPerPart = 1;
        context.tools.worker = fakeWorkerPath();
        if (!sameRun)
            QVERIFY(!count({report}, folder, context).stopped);
        const QStringList paths = sameRun ? QStringList{report, copy} : QStringList{copy};
        // One worker, so that the original is read first.
        const Outcome outcome = count(paths, folder, context, 1);
        QVERIFY(!outcome.stopped);
        // The expected row is what the real tools give for the report, under the copy's path.
        FileResult expected = countFile({m_tools, m_scratch.path()}, report, QString());
        expected.path = copy;
        expected.content = {};
        compareResults(outcome.results.last(), expected);
        // 4 pages shows the whole document was counted, not only the single page of its first
        // part.
        QCOMPARE(outcome.results.last().counts.pages, 4);
    }

    // A copy waits for its original's result; when the original gives none
    // (its reader crashed), the copy is read itself rather than waiting on.
    void aCopyOfAFileThatFailsIsReadItself() {
        // Two byte copies of the report; with one worker the original is read first, its reader
        // crashes and it is reported as Damaged, and the copy must then be counted on its own
        // rather than wait on a result that never comes.
        QTemporaryDir home;
        const QString report = m_fixtures.made(QStringLiteral("report"), QStringLiteral("r.pdf"));
        const QString original = m_fixtures.path(QStringLiteral("original-crash-late.pdf"));
        const QString copy = m_fixtures.path(QStringLiteral("plain-copy.pdf"));
        // Removed first, since QFile::copy does not overwrite an existing file.
        for (const QString &path : {original, copy}) {
            QFile::remove(path);
            QVERIFY(QFile::copy(report, path));
        }
        CountingContext context{m_tools, m_scratch.path()};
        // One page per part, as in the test above, with the fake worker in place of the real one.
        context.pagesPerPart = 1;
        context.tools.worker = fakeWorkerPath();
        const Outcome outcome =
            count({original, copy}, home.filePath(QStringLiteral("cache")), context, 1);
        QVERIFY(!outcome.stopped);
        QCOMPARE(outcome.results.size(), 2);
        QCOMPARE(outcome.results.first().unreadable, Unreadable::Damaged);
        FileResult expected = countFile({m_tools, m_scratch.path()}, report, QString());
        expected.path = copy;
        compareResults(outcome.results.last(), expected);
    }

    // Only a job with a cache has the workers hash what they read.
    void withoutACacheNothingIsHashed_data() {
        QTest::addColumn<bool>("hash");
        QTest::newRow("hashed") << true;
        QTest::newRow("not hashed") << false;
    }
    // Uses the plain CountingJob with hashContent set directly: the hash is 32 bytes only when
    // asked for and empty otherwise, while the file identity is filled either way.
    void withoutACacheNothingIsHashed() {
        QFETCH(bool, hash);
        CountingContext context{m_tools, m_scratch.path()};
        context.hashContent = hash;
        CountingJob job(context, {{m_letter, QString()}}, 1);
        QSignalSpy counted(&job, &CountingJob::fileCounted);
        QSignalSpy finished(&job, &CountingJob::finished);
        job.start();
        QVERIFY(finished.wait(60000));
        // The FileResult is the second argument of the first fileCounted signal.
        const auto result = counted.first().at(1).value<FileResult>();
        QCOMPARE(result.content.hash.size(), hash ? 32 : 0);
        QCOMPARE(result.content.identity, fileIdentity(m_letter));
    }

    // With no requests, finished(false) is emitted within start() itself, so the spy holds it
    // without any event loop being run.
    void nothingToCountFinishesAtOnce() {
        CachedCountingJob job({m_tools, m_scratch.path()}, {}, 2, QString());
        QSignalSpy finished(&job, &CachedCountingJob::finished);
        job.start();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toBool(), false);
    }
};

QTEST_GUILESS_MAIN(TestCachedCountingJob)
#include "test_cachedcountingjob.moc"
