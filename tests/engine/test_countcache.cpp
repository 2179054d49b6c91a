// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countcache.h"
#include "fixtures.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>

Q_DECLARE_METATYPE(Unreadable)

namespace {
const CountCacheVersions Versions{QStringLiteral("rules 1"), QStringLiteral("poppler 22.12.0")};
const FileCounts Counts{4, 478, 2319, 2753, 8, 52};

CountCacheOptions trustingStatus() {
    CountCacheOptions options;
    options.settleTime = std::chrono::milliseconds(0);
    return options;
}

// Distinct counts for the n-th file of a batch.
FileCounts countsFor(int n) {
    return {n, n * 2, n * 3, n * 4, n * 5, n * 6};
}

// Writes new bytes of the same length over the file, without truncating it,
// until its status data differ: within one tick of the file system's clock
// they would not.
void rewriteInPlace(const QString &path, char fill) {
    const std::optional<FileIdentity> before = fileIdentity(path);
    for (int attempt = 0; attempt < 500 && fileIdentity(path) == before; ++attempt) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes(file.size(), fill);
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        if (fileIdentity(path) == before)
            QThread::msleep(2);
    }
    QVERIFY(fileIdentity(path) != before);
}

// Run as `test_countcache store-helper CACHE FOLDER COUNT`: waits for a line
// on standard input, then looks up and stores FOLDER/0 ... FOLDER/COUNT-1.
// Prints how many were stored; exits 1 when any store failed.
int runStoreHelper(const QString &cacheFolder, const QString &folder, int count) {
    std::string go;
    std::getline(std::cin, go);
    CountCacheOptions options = trustingStatus();
    options.warn = [](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); };
    CountCache cache(cacheFolder, Versions, options);
    int stored = 0;
    for (int n = 0; n < count; ++n) {
        const CacheLookup found = cache.lookup(folder + QLatin1Char('/') + QString::number(n));
        if (cache.store(found.key, countsFor(n), Unreadable::None))
            ++stored;
    }
    std::printf("%d\n", stored);
    return stored == count ? 0 : 1;
}
} // namespace

class TestCountCache : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    int m_serial = 0;

    // A path for a folder that does not exist yet.
    QString newCacheFolder() { return m_fixtures.path(QStringLiteral("cache%1").arg(++m_serial)); }
    // A new file of its own content.
    QString newFile(const QByteArray &content = {}) {
        const QString name = QStringLiteral("file%1.pdf").arg(++m_serial);
        return m_fixtures.raw(name, content.isEmpty() ? "%PDF-1.4 " + name.toUtf8() : content);
    }
    static bool storeCounts(CountCache &cache, const QString &path, const FileCounts &counts,
                            Unreadable verdict = Unreadable::None) {
        return cache.store(cache.lookup(path).key, counts, verdict);
    }

private slots:
    void hitsForTheSameContent_data() {
        QTest::addColumn<QString>("reachedAs");
        QTest::newRow("the same file") << QStringLiteral("same");
        QTest::newRow("a copy") << QStringLiteral("copy");
        QTest::newRow("the file renamed") << QStringLiteral("renamed");
        QTest::newRow("a symbolic link") << QStringLiteral("link");
    }
    void hitsForTheSameContent() {
        QFETCH(QString, reachedAs);
        const QString folder = newCacheFolder();
        const QString original = newFile();
        {
            CountCache cache(folder, Versions);
            QVERIFY(cache.isOpen());
            QVERIFY(storeCounts(cache, original, Counts));
        }
        QString path = original;
        const QString other = original + QStringLiteral(".other.pdf");
        if (reachedAs == QLatin1String("copy"))
            QVERIFY(QFile::copy(original, path = other));
        else if (reachedAs == QLatin1String("renamed"))
            QVERIFY(QFile::rename(original, path = other));
        else if (reachedAs == QLatin1String("link"))
            QVERIFY(QFile::link(original, path = other));

        CountCache cache(folder, Versions, trustingStatus());
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.found);
        QCOMPARE(*found.found, (CachedCounts{Counts, Unreadable::None}));
        // From then on the file is known by its status data, without being read.
        QVERIFY(cache.lookup(path).key.hashedFromStatus);
    }

    void missesAfterAChange_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten in place, same size") << QStringLiteral("rewrite");
        QTest::newRow("rewritten, modification time put back") << QStringLiteral("backdate");
        QTest::newRow("replaced by another file") << QStringLiteral("replace");
        QTest::newRow("other counting rules") << QStringLiteral("rules");
        QTest::newRow("other extractor") << QStringLiteral("extractor");
    }
    void missesAfterAChange() {
        QFETCH(QString, change);
        const QString folder = newCacheFolder();
        const QString path = newFile(QByteArray(3000, 'a'));
        {
            CountCache cache(folder, Versions, trustingStatus());
            QVERIFY(storeCounts(cache, path, Counts));
            const CacheLookup again = cache.lookup(path);
            QVERIFY(again.found);
            QVERIFY(again.key.hashedFromStatus);
        }
        CountCacheVersions versions = Versions;
        if (change == QLatin1String("rewrite")) {
            rewriteInPlace(path, 'b');
        } else if (change == QLatin1String("backdate")) {
            // As archivers and synchronising tools do.
            const QByteArray native = QFile::encodeName(path);
            struct stat before {};
            QCOMPARE(::stat(native.constData(), &before), 0);
            rewriteInPlace(path, 'b');
            const struct timespec times[2] = {before.st_atim, before.st_mtim};
            QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
            QCOMPARE(fileIdentity(path)->modified,
                     before.st_mtim.tv_sec * 1000000000 + before.st_mtim.tv_nsec);
        } else if (change == QLatin1String("replace")) {
            const QString replacement = newFile(QByteArray(3000, 'c'));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(replacement, path));
        } else if (change == QLatin1String("rules")) {
            versions.rules = QStringLiteral("rules 2");
        } else {
            versions.extractor = QStringLiteral("poppler 23.02.0");
        }

        CountCache cache(folder, versions, trustingStatus());
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.key.isValid());
        QVERIFY(!found.found);
    }

    // Status data that a write within the same clock tick would leave as they
    // are must not stand for the content.
    void recentFilesAreReadAgain_data() {
        QTest::addColumn<int>("settleMilliseconds");
        QTest::addColumn<bool>("hashedFromStatus");
        QTest::newRow("written just now") << 2000 << false;
        QTest::newRow("settled") << 0 << true;
    }
    void recentFilesAreReadAgain() {
        QFETCH(int, settleMilliseconds);
        QFETCH(bool, hashedFromStatus);
        CountCacheOptions options;
        options.settleTime = std::chrono::milliseconds(settleMilliseconds);
        CountCache cache(newCacheFolder(), Versions, options);
        const QString path = newFile();
        QVERIFY(storeCounts(cache, path, Counts));
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.found);
        QCOMPARE(found.key.hashedFromStatus, hashedFromStatus);
    }

    void fileChangedWhileCountedIsNotStored() {
        CountCache cache(newCacheFolder(), Versions, trustingStatus());
        const QString path = newFile(QByteArray(100, 'a'));
        const CacheKey key = cache.lookup(path).key;
        rewriteInPlace(path, 'b');
        QVERIFY(!cache.store(key, Counts, Unreadable::None));
        QVERIFY(!cache.lookup(path).found);
        rewriteInPlace(path, 'a');
        QVERIFY(!cache.lookup(path).found);
    }

    void documentsNeedingAPasswordAreNeverStored_data() {
        QTest::addColumn<Unreadable>("verdict");
        QTest::addColumn<bool>("stored");
        QTest::newRow("protected") << Unreadable::Protected << false;
        QTest::newRow("invalid password") << Unreadable::InvalidPassword << false;
        QTest::newRow("missing") << Unreadable::Missing << false;
        QTest::newRow("no text") << Unreadable::NoText << true;
        QTest::newRow("damaged") << Unreadable::Damaged << true;
        QTest::newRow("readable") << Unreadable::None << true;
    }
    void documentsNeedingAPasswordAreNeverStored() {
        QFETCH(Unreadable, verdict);
        QFETCH(bool, stored);
        const QString folder = newCacheFolder();
        const QString path = newFile();
        {
            CountCache cache(folder, Versions);
            QCOMPARE(storeCounts(cache, path, Counts, verdict), stored);
        }
        CountCache cache(folder, Versions);
        const CacheLookup found = cache.lookup(path);
        QCOMPARE(found.found.has_value(), stored);
        if (stored)
            QCOMPARE(found.found->verdict, verdict);
    }

    void damagedCacheFileIsSetAside_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("damaged pages") << QStringLiteral("pages");
        QTest::newRow("a folder in its place") << QStringLiteral("folder");
    }
    void damagedCacheFileIsSetAside() {
        QFETCH(QString, damage);
        const QString folder = newCacheFolder();
        const QString database = folder + QStringLiteral("/counts.sqlite");
        const QString path = newFile();
        {
            CountCache cache(folder, Versions);
            QVERIFY(storeCounts(cache, path, Counts));
            for (int n = 0; n < 200; ++n)
                QVERIFY(storeCounts(cache, newFile(), countsFor(n)));
        }
        if (damage == QLatin1String("folder")) {
            QVERIFY(QFile::remove(database));
            QVERIFY(QDir().mkdir(database));
        } else {
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 from = damage == QLatin1String("pages") ? 4096 : 0;
            QVERIFY(file.size() > from + 4096);
            QVERIFY(file.seek(from));
            file.write(QByteArray(file.size() - from, '\x5a'));
        }

        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        CountCache cache(folder, Versions, options);
        QVERIFY(!cache.lookup(path).found);
        QVERIFY(cache.isOpen());
        QVERIFY(QFileInfo::exists(database + QStringLiteral(".damaged")));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QStringLiteral("counts.sqlite.damaged")));
        QVERIFY(storeCounts(cache, path, Counts));
        QVERIFY(cache.lookup(path).found);
    }

    void unusableFolderOnlyMisses() {
        const QString folder = newFile(); // a file where the folder should be
        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        CountCache cache(folder, Versions, options);
        QVERIFY(!cache.isOpen());
        const QString path = newFile();
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.key.isValid());
        QVERIFY(!found.found);
        QVERIFY(!cache.store(found.key, Counts, Unreadable::None));
        QCOMPARE(warnings.size(), 1);
    }

    void twoProcessesStoreAtOnce() {
        const int perProcess = 150;
        const QString cacheFolder = newCacheFolder();
        QList<QString> folders;
        for (const QString &name : {QStringLiteral("batchA"), QStringLiteral("batchB")}) {
            folders.append(m_fixtures.path(name));
            QVERIFY(QDir().mkpath(folders.last()));
            for (int n = 0; n < perProcess; ++n)
                m_fixtures.raw(name + QLatin1Char('/') + QString::number(n),
                               name.toUtf8() + QByteArray::number(n));
        }
        QProcess helpers[2];
        for (int i = 0; i < 2; ++i) {
            helpers[i].start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("store-helper"), cacheFolder, folders.at(i),
                              QString::number(perProcess)});
            QVERIFY(helpers[i].waitForStarted());
        }
        for (QProcess &helper : helpers)
            helper.write("go\n");
        for (QProcess &helper : helpers)
            QVERIFY(helper.waitForBytesWritten());
        for (QProcess &helper : helpers) {
            QVERIFY(helper.waitForFinished(120000));
            QCOMPARE(helper.readAllStandardError(), QByteArray());
            QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray::number(perProcess));
            QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
            QCOMPARE(helper.exitCode(), 0);
        }

        CountCache cache(cacheFolder, Versions);
        for (const QString &folder : folders) {
            for (int n = 0; n < perProcess; ++n) {
                const CacheLookup found =
                    cache.lookup(folder + QLatin1Char('/') + QString::number(n));
                QVERIFY(found.found);
                QCOMPARE(found.found->counts, countsFor(n));
            }
        }
    }

    void leastRecentlyUsedAreTrimmed_data() {
        QTest::addColumn<qsizetype>("boundWhileStoring");
        QTest::newRow("while storing") << qsizetype(3);
        QTest::newRow("on opening") << qsizetype(100);
    }
    void leastRecentlyUsedAreTrimmed() {
        QFETCH(qsizetype, boundWhileStoring);
        const QString folder = newCacheFolder();
        const QString a = newFile(), b = newFile(), c = newFile(), d = newFile();
        {
            CountCacheOptions options;
            options.maxRecords = boundWhileStoring;
            CountCache cache(folder, Versions, options);
            QVERIFY(storeCounts(cache, a, Counts));
            QVERIFY(storeCounts(cache, b, Counts));
            QVERIFY(storeCounts(cache, c, Counts));
            QVERIFY(cache.lookup(a).found);
            QVERIFY(storeCounts(cache, d, Counts));
        }
        CountCacheOptions options;
        options.maxRecords = 3;
        CountCache cache(folder, Versions, options);
        QVERIFY(!cache.lookup(b).found);
        for (const QString &kept : {a, c, d})
            QVERIFY(cache.lookup(kept).found);
    }

    void defaultFolderIsTheUsersOwnerOnlyCacheFolder_data() {
        QTest::addColumn<bool>("existsOpenToAll");
        QTest::newRow("new") << false;
        QTest::newRow("existing, open to all") << true;
    }
    void defaultFolderIsTheUsersOwnerOnlyCacheFolder() {
        QFETCH(bool, existsOpenToAll);
        const QString cacheHome = newCacheFolder();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        const QString folder = CountCache::defaultFolder();
        qunsetenv("XDG_CACHE_HOME");
        QCOMPARE(folder, cacheHome + QStringLiteral("/Marbleton/Tallywick"));
        if (existsOpenToAll) {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        }
        CountCache cache(folder, Versions);
        QVERIFY(cache.isOpen());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0700u);
    }
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc == 5 && qstrcmp(argv[1], "store-helper") == 0)
        return runStoreHelper(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toInt());
    TestCountCache test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_countcache.moc"
