// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/readabilitycache.h"
#include "files/readabilitycheck.h"
#include "fixtures.h"
#include "support/filehelpers.h"
#include "support/privatefolder.h"
#include "support/tooldeployment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

class TestReadabilityCheck : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    PrivateFolder m_scratch;
    QString m_readable;
    QString m_image;

    ReadabilityContext context(const QString &extractor) const {
        return {extractor, m_scratch.path(), 2};
    }
    static QStringList unreadable(const QStringList &paths, ReadabilityCache &cache,
                                  const ReadabilityContext &context) {
        const ReadabilityFindings findings = findUnreadableFiles(paths, cache, context);
        if (findings.interrupted)
            qFatal("the check was interrupted");
        return findings.unreadable;
    }
    QString pdftotext() const { return locateTools().pdftotext; }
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
        if (pdftotext().isEmpty())
            QSKIP("pdftotext is not installed");
        m_readable = m_fixtures.text(QStringLiteral("readable.pdf"),
                                     {QStringLiteral("Plenty of text on this page")});
        m_image = m_fixtures.image(QStringLiteral("image.pdf"));
    }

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
            rows, cache, context(pdftotext()), [&](int done, int total, const QString &) {
                QCOMPARE(total, rows.size());
                progress << done;
            });
        QVERIFY(!found.interrupted);
        QCOMPARE(found.unreadable,
                 (QStringList{sameNameImage, tiny, notPdf, missing, m_image, sameNameImage}));
        QCOMPARE(progress.last(), rows.size());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(QDir(m_scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    void unchangedFilesKeepTheirVerdict() {
        const QString kept = copy(m_readable, QStringLiteral("kept.pdf"));
        const QString keptImage = copy(m_image, QStringLiteral("keptimage.pdf"));
        const QString rewritten = copy(m_readable, QStringLiteral("rewritten.pdf"));
        const QString touched = copy(m_readable, QStringLiteral("touched.pdf"));
        ReadabilityCache cache;
        QCOMPARE(unreadable({kept, keptImage, rewritten, touched}, cache, context(pdftotext())),
                 QStringList{keptImage});

        copy(m_image, QStringLiteral("rewritten.pdf"));
        QFile file(touched);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-60),
                                 QFileDevice::FileModificationTime));
        file.close();

        // An extractor that never writes anything: only files that are
        // examined again can turn unreadable.
        qputenv("FAKETOOL_MODE", "fail");
        QCOMPARE(unreadable({kept, keptImage, rewritten, touched}, cache, context(fakeToolPath())),
                 (QStringList{keptImage, rewritten, touched}));
    }

    void aToolFailureIsNotKept() {
        const QString path = copy(m_readable, QStringLiteral("crashed.pdf"));
        ReadabilityCache cache;
        qputenv("FAKETOOL_MODE", "crash");
        QCOMPARE(unreadable({path}, cache, context(fakeToolPath())), QStringList{path});
        QCOMPARE(unreadable({path}, cache, context(QStringLiteral("/nonexistent/tool"))),
                 QStringList{path});
        QCOMPARE(unreadable({path}, cache, context(pdftotext())), QStringList());
    }

    void stampFollowsTheFile() {
        const QString path = copy(m_readable, QStringLiteral("stamped.pdf"));
        const FileStamp before = FileStamp::of(path);
        QVERIFY(before.valid);
        QCOMPARE(FileStamp::of(path), before);

        ReadabilityCache cache;
        cache.remember(path, before, true);
        QCOMPARE(cache.verdict(path, before), std::optional<bool>(true));
        QCOMPARE(cache.verdict(path + QStringLiteral("x"), before), std::nullopt);

        // Replaced by another file of the same size and time.
        const QString other = copy(m_readable, QStringLiteral("other.pdf"));
        QFile(other).setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime);
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(other, path));
        QCOMPARE(cache.verdict(path, FileStamp::of(path)), std::nullopt);

        QVERIFY(QFile::remove(path));
        QVERIFY(!FileStamp::of(path).valid);
        cache.remember(path, FileStamp::of(path), false);
        QCOMPARE(cache.verdict(path, FileStamp::of(path)), std::nullopt);
    }

    // Last, because quitting leaves the thread's later event loops ending at once.
    void quittingStopsTheExtractions() {
        const QString path = copy(m_readable, QStringLiteral("hanging.pdf"));
        ReadabilityCache cache;
        qputenv("FAKETOOL_MODE", "hang");
        QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
        QElapsedTimer clock;
        clock.start();
        const ReadabilityFindings found =
            findUnreadableFiles({path, path + QStringLiteral("2"), path + QStringLiteral("3")},
                                cache, context(fakeToolPath()));
        QVERIFY(found.interrupted);
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(cache.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestReadabilityCheck)
#include "test_readabilitycheck.moc"
