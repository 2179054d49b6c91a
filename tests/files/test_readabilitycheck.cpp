// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cachedcountingjob.h"
#include "engine/countcache.h"
#include "engine/countingversions.h"
#include "files/readabilitycache.h"
#include "files/readabilitycheck.h"
#include "fixtures.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/tooldeployment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// Runs findUnreadableFiles against the real worker and against a fake one whose behaviour is
// chosen by the FAKEWORKER_MODE variable, and checks ReadabilityCache, FileStamp and
// unreadableFilesMessage.
class TestReadabilityCheck : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    // Scratch folder handed to every check; verdictsInRowOrder expects it to be empty afterwards.
    PrivateFolder m_scratch;
    // Made once in initTestCase; tests that change files work on copies, so these two stay as
    // made.
    QString m_readable;
    QString m_image;

    // Tools as found, with only the worker replaced, so the same context serves the real worker,
    // the fake one or a missing one.
    ReadabilityContext context(const QString &worker) const {
        ToolSet tools = locateTools();
        tools.worker = worker;
        return {tools, m_scratch.path(), 2, nullptr, nullptr};
    }
    // Returns only the paths of the unreadable files, in the order found; an interrupted check
    // aborts the whole run, since no test using this helper expects one.
    static QStringList unreadable(const QStringList &paths, ReadabilityCache &cache,
                                  const ReadabilityContext &context) {
        const ReadabilityFindings findings = findUnreadableFiles(paths, cache, context);
        if (findings.interrupted)
            qFatal("the check was interrupted");
        QStringList unreadablePaths;
        for (const UnreadableFile &file : findings.unreadable)
            unreadablePaths << file.path;
        return unreadablePaths;
    }
    QString worker() const { return locateTools().worker; }
    // The target is removed first because QFile::copy does not overwrite an existing file; a
    // failed copy aborts the run.
    QString copy(const QString &source, const QString &relative) {
        const QString target = m_fixtures.path(relative);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        if (!QFile::copy(source, target))
            qFatal("cannot copy a fixture");
        return target;
    }

private slots:
    void initTestCase() {
        // Most tests need the real worker, so the run stops here without it.
        QVERIFY2(!worker().isEmpty(), "tallywick-worker is needed");
        m_readable = m_fixtures.text(QStringLiteral("readable.pdf"),
                                     {QStringLiteral("Plenty of text on this page")});
        m_image = m_fixtures.image(QStringLiteral("image.pdf"));
    }

    // Each row gets its own verdict, the repeated one too, in row order. The two readable copies
    // are absent, and a page holding only Hi counts as without text.
    void verdictsInRowOrder() {
        const QString tiny = m_fixtures.text(QStringLiteral("tiny.pdf"), {QStringLiteral("Hi")});
        const QString sameNameText = copy(m_readable, QStringLiteral("one/same.pdf"));
        const QString sameNameImage = copy(m_image, QStringLiteral("two/same.pdf"));
        const QString notPdf = m_fixtures.raw(QStringLiteral("notes.txt"), "plain words, no PDF");
        const QString missing = m_fixtures.path(QStringLiteral("gone.pdf"));

        ReadabilityCache cache;
        const QStringList rows{sameNameImage, m_readable, tiny,    sameNameText,
                               notPdf,        missing,    m_image, sameNameImage};
        QList<int> progress;
        const ReadabilityFindings found = findUnreadableFiles(
            rows, cache, context(worker()), [&](int done, int total, const QString &) {
                QCOMPARE(total, rows.size());
                progress << done;
            });
        QVERIFY(!found.interrupted);
        QCOMPARE(found.unreadable, (QList<UnreadableFile>{{sameNameImage, Unreadable::NoText},
                                                          {tiny, Unreadable::NoText},
                                                          {notPdf, Unreadable::Damaged},
                                                          {missing, Unreadable::Missing},
                                                          {m_image, Unreadable::NoText},
                                                          {sameNameImage, Unreadable::NoText}}));
        QCOMPARE(progress.last(), rows.size());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // The check must leave its scratch folder empty.
        QCOMPARE(QDir(m_scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void unchangedFilesKeepTheirVerdict() {
        const QString kept = copy(m_readable, QStringLiteral("kept.pdf"));
        const QString keptImage = copy(m_image, QStringLiteral("keptimage.pdf"));
        const QString rewritten = copy(m_readable, QStringLiteral("rewritten.pdf"));
        const QString touched = copy(m_readable, QStringLiteral("touched.pdf"));
        ReadabilityCache cache;
        // With the real worker, only the image copy is unreadable.
        QCOMPARE(unreadable({kept, keptImage, rewritten, touched}, cache, context(worker())),
                 QStringList{keptImage});

        // rewritten now has the image's content; touched keeps its content, but its modification
        // time moves back a minute, so both stamps change.
        copy(m_image, QStringLiteral("rewritten.pdf"));
        QFile file(touched);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();

        // A worker that fails on every file: only files that are examined
        // again, and a file new to the list, can turn unreadable.
        const QString added = copy(m_readable, QStringLiteral("added.pdf"));
        // The variable is inherited by worker processes started from now on, until it is unset.
        qputenv("FAKEWORKER_MODE", "exit");
        // kept is unchanged and keeps its verdict, so it is absent. rewritten, touched and added
        // are read again and fail. keptImage stays unreadable by its cached verdict. The result
        // keeps row order.
        QCOMPARE(unreadable({kept, rewritten, added, keptImage, touched}, cache,
                            context(fakeWorkerPath())),
                 (QStringList{rewritten, added, keptImage, touched}));
        qunsetenv("FAKEWORKER_MODE");
    }

    void aWorkerFailureIsNotKept() {
        const QString path = copy(m_readable, QStringLiteral("crashed.pdf"));
        ReadabilityCache cache;
        qputenv("FAKEWORKER_MODE", "crash");
        // A crash and a worker that cannot be started both make the file unreadable.
        QCOMPARE(unreadable({path}, cache, context(fakeWorkerPath())), QStringList{path});
        qunsetenv("FAKEWORKER_MODE");
        QCOMPARE(unreadable({path}, cache, context(QStringLiteral("/nonexistent/worker"))),
                 QStringList{path});
        // Neither failure was stored, so the real worker reads the file next.
        QCOMPARE(cache.size(), 0);
        QCOMPARE(unreadable({path}, cache, context(worker())), QStringList());
        // What the check counted is kept whole, for a count to use.
        const std::optional<FileResult> kept = cache.result(path, FileStamp::of(path));
        QVERIFY(kept);
        // One page; Plenty of text on this page is six words.
        QCOMPARE(kept->counts.pages, 1);
        QCOMPARE(kept->counts.words, 7); // and the page's form feed
    }

    // A count right after the check does not wait for a worker to fail on
    // the same file again: it takes the check's result, once; the next check
    // reads the file again.
    void aWorkerFailureServesTheNextCountOnce() {
        const QString path = copy(m_readable, QStringLiteral("crashes.pdf"));
        ReadabilityCache cache;
        qputenv("FAKEWORKER_MODE", "crash");
        QCOMPARE(unreadable({path}, cache, context(fakeWorkerPath())), QStringList{path});
        qunsetenv("FAKEWORKER_MODE");
        // A failure leaves no verdict behind.
        QCOMPARE(cache.verdict(path), std::nullopt);
        // lookUp hands out the failure held from the check, as Damaged with the worker's problem
        // text, and drops it at once.
        const std::optional<FileResult> failed = cache.lookUp({path, QString()});
        QVERIFY(failed);
        QCOMPARE(failed->unreadable, Unreadable::Damaged);
        QVERIFY2(failed->problem.contains(QStringLiteral("crashed")), qPrintable(failed->problem));
        QVERIFY(!cache.lookUp({path, QString()}));
        // Not for a file that changed since, nor past the next check.
        qputenv("FAKEWORKER_MODE", "crash");
        // A new failing check holds a failure again, but the file then gets the image's content,
        // so lookUp finds the stamp changed and returns nothing.
        QCOMPARE(unreadable({path}, cache, context(fakeWorkerPath())), QStringList{path});
        qunsetenv("FAKEWORKER_MODE");
        copy(m_image, QStringLiteral("crashes.pdf"));
        QVERIFY(!cache.lookUp({path, QString()}));
        qputenv("FAKEWORKER_MODE", "crash");
        // After one more failing check, a successful one replaces the held failure with the real
        // result: NoText, for the image content.
        QCOMPARE(unreadable({path}, cache, context(fakeWorkerPath())), QStringList{path});
        qunsetenv("FAKEWORKER_MODE");
        QCOMPARE(unreadable({path}, cache, context(worker())), QStringList{path});
        QCOMPARE(cache.lookUp({path, QString()})->unreadable, Unreadable::NoText);
    }

    void countsGoToTheCountCache() {
        const QString path = copy(m_readable, QStringLiteral("cached.pdf"));
        const QString copyOfIt = copy(m_readable, QStringLiteral("copy of cached.pdf"));
        // A file's status data stand for its content, and spare it the next
        // reading, only once its times are two seconds old.
        QTest::qSleep(2100);
        const QTemporaryDir cacheFolder;
        // Given to the check through the context; a separate CountCache on the same folder reads
        // it below.
        CountCacheThread countCache(cacheFolder.path());
        ReadabilityContext withCache = context(worker());
        withCache.countCache = &countCache;
        ReadabilityCache cache;
        QCOMPARE(unreadable({path, m_image}, cache, withCache), QStringList{m_image});

        // A later count in any program finds both, a copy of the content too.
        CountCache counts(cacheFolder.path(), countCacheVersions());
        // copyOfIt was never checked, yet it is found: the entry matches by content, and its
        // counts equal those the check kept.
        const std::optional<CachedCounts> readable = counts.lookup(copyOfIt).found;
        QVERIFY(readable);
        QCOMPARE(readable->verdict, Unreadable::None);
        QCOMPARE(readable->counts, cache.result(path, FileStamp::of(path))->counts);
        const std::optional<CachedCounts> image = counts.lookup(m_image).found;
        QVERIFY(image);
        QCOMPARE(image->verdict, Unreadable::NoText);
        // What the lookups learnt (the copy's status data) is written.
        counts.flush();

        // Files found there are not read again: a worker that fails on every
        // file changes nothing.
        ReadabilityCache fresh;
        qputenv("FAKEWORKER_MODE", "crash");
        withCache.tools.worker = fakeWorkerPath();
        QCOMPARE(unreadable({copyOfIt, m_image}, fresh, withCache), QStringList{m_image});
        qunsetenv("FAKEWORKER_MODE");
    }

    // Files without text keep the message they always had; the others are
    // named with their reasons, and a protected file brings the hint.
    void message_data() {
        // Every line ends in CRLF, and the support address line closes each nonempty message.
        QTest::addColumn<QList<UnreadableFile>>("files");
        QTest::addColumn<QString>("text");
        const QString image = QStringLiteral("\r\nThis program will extract text from a PDF but "
                                             "this program will not extract text within an "
                                             "image within a PDF.\r\n\r\n");
        const QString email =
            QStringLiteral("Email support@marbleton.example if you have any questions.");
        const QString hint = QStringLiteral("Tick the password box.");
        // No files give an empty message.
        QTest::newRow("none") << QList<UnreadableFile>() << QString();
        QTest::newRow("without text")
            << QList<UnreadableFile>{{QStringLiteral("/a/scan.pdf"), Unreadable::NoText},
                                     {QStringLiteral("/a/photo.pdf"), Unreadable::NoText}}
            << QStringLiteral("These files could not be read:\r\n\r\n/a/scan.pdf\r\n"
                              "/a/photo.pdf\r\n") +
                   image + email;
        QTest::newRow("other reasons")
            << QList<UnreadableFile>{{QStringLiteral("/a/notes.pdf"), Unreadable::Damaged},
                                     {QStringLiteral("/a/gone.pdf"), Unreadable::Missing}}
            << QStringLiteral("These files could not be read:\r\n\r\n"
                              "/a/notes.pdf  - damaged or not a PDF file.\r\n"
                              "/a/gone.pdf  - file not found or not readable.\r\n\r\n") +
                   email;
        // Files without text come first, with the image paragraph, then the others with their
        // reasons in list order. The password hint appears only because a file is Protected; the
        // other reasons row, which has none, lacks it.
        QTest::newRow("all kinds, in list order within each")
            << QList<UnreadableFile>{{QStringLiteral("/a/locked.pdf"), Unreadable::Protected},
                                     {QStringLiteral("/a/scan.pdf"), Unreadable::NoText},
                                     {QStringLiteral("/a/empty.pdf"), Unreadable::Damaged}}
            << QStringLiteral("These files could not be read:\r\n\r\n/a/scan.pdf\r\n") + image +
                   QStringLiteral("These files could not be read for other reasons:\r\n\r\n"
                                  "/a/locked.pdf  - password protected or text is protected.\r\n"
                                  "/a/empty.pdf  - damaged or not a PDF file.\r\n\r\n") +
                   hint + QStringLiteral("\r\n\r\n") + email;
    }
    void message() {
        QFETCH(QList<UnreadableFile>, files);
        QFETCH(QString, text);
        // The hint given here is the one the expected texts hold.
        QCOMPARE(unreadableFilesMessage(files, QStringLiteral("Tick the password box.")), text);
    }

    void stampFollowsTheFile() {
        const QString path = copy(m_readable, QStringLiteral("stamped.pdf"));
        // Two stamps of an unchanged file compare equal.
        const FileStamp before = FileStamp::of(path);
        QVERIFY(before.valid);
        QCOMPARE(FileStamp::of(path), before);

        ReadabilityCache cache;
        FileResult counted;
        counted.counts.words = 7;
        // Results are kept under both path and stamp; the same stamp under another path finds
        // nothing.
        cache.remember(path, before, counted);
        QCOMPARE(cache.result(path, before).value().counts.words, 7);
        QVERIFY(!cache.result(path + QStringLiteral("x"), before));

        // Replaced by another file of the same size and time.
        const QString other = copy(m_readable, QStringLiteral("other.pdf"));
        QFile(other).setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        QVERIFY(!cache.result(path, FileStamp::of(path)));

        // A missing file has an invalid stamp, and a result remembered under it is never found.
        QVERIFY(QFile::remove(path));
        QVERIFY(!FileStamp::of(path).valid);
        cache.remember(path, FileStamp::of(path), counted);
        QVERIFY(!cache.result(path, FileStamp::of(path)));
    }

    // Last, because quitting leaves the thread's later event loops ending at once.
    void quittingStopsTheReading() {
        const QString path = copy(m_readable, QStringLiteral("hanging.pdf"));
        ReadabilityCache cache;
        qputenv("FAKEWORKER_MODE", "hang");
        // After 300 ms, the running event loop is told to exit; the check, held up by a hanging
        // worker, must notice this and return interrupted.
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        QElapsedTimer clock;
        clock.start();
        const ReadabilityFindings found =
            findUnreadableFiles({path, path + QStringLiteral("2"), path + QStringLiteral("3")},
                                cache, context(fakeWorkerPath()));
        QVERIFY(found.interrupted);
        QVERIFY(clock.elapsed() < 20000);
        // Nothing from the interrupted run is cached.
        QCOMPARE(cache.size(), 0);
    }
};

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestReadabilityCheck)
#include "test_readabilitycheck.moc"
