// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countcache.h"
#include "fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

// Needed for Unreadable to be a column type of a data-driven test.
Q_DECLARE_METATYPE(Unreadable)

namespace {
// The three version strings, in the order rules, extractor, program, that a cache is keyed on;
// missesAfterAChange changes one at a time and expects a miss.
const CountCacheVersions Versions{QStringLiteral("rules 1"), QStringLiteral("poppler 22.12.0"),
                                  QStringLiteral("tallywick 1.0.0")};
// The first member is pages: the file in implausibleRowsAreMisses is 3000 bytes, so 4 pages is
// plausible there and 3001 is not.
const FileCounts Counts{4, 478, 2319, 2753, 8, 52};

// A settle time of zero lets a file written just now be known by its status data without being
// read again; the tests that expect hashedFromStatus need it.
CountCacheOptions trustingStatus() {
    CountCacheOptions options;
    options.settleTime = std::chrono::milliseconds(0);
    return options;
}

// Distinct counts for the n-th file of a batch, of one page.
FileCounts countsFor(int n) {
    // Each member is n times its own factor, so n = 3 gives {1, 6, 9, 12, 15, 18} and files of
    // different n never share counts.
    return {1, n * 2, n * 3, n * 4, n * 5, n * 6};
}

// Runs SQL on the database `path` through a connection of its own; the
// value of the last statement's first column, if any.
QVariant runSql(const QString &path, const QStringList &statements) {
    // The counter gives each call a new connection name, so no call clashes with one made before
    // it.
    static int serial = 0;
    const QString name = QStringLiteral("test-connection-%1").arg(++serial);
    QVariant value;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(path);
        if (!database.open())
            QTest::qFail(qPrintable(database.lastError().text()), __FILE__, __LINE__);
        QSqlQuery query(database);
        for (const QString &statement : statements) {
            if (!query.exec(statement))
                QTest::qFail(qPrintable(query.lastError().text()), __FILE__, __LINE__);
        }
        // Reads the result of the last statement only; if it returns no row the value stays
        // invalid.
        if (query.next())
            value = query.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Everything below `root` as lstat sees it, links not followed: type, mode,
// owner and link count, with each file's content and each link's target.
QMap<QString, QByteArray> snapshot(const QString &root) {
    // Keys are paths relative to root, beginning with its slash; an entry that vanishes between
    // listing and lstat is left out.
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            continue;
        QByteArray &entry = entries[path.mid(root.size())];
        // Mode in octal, owner and link count, then a content hash for a regular file or the
        // target for a link, so a replaced, rewritten, hard-linked or repointed entry shows as a
        // changed value.
        entry = QByteArray::number(info.st_mode, 8) + ' ' + QByteArray::number(info.st_uid) + ' ' +
                QByteArray::number(info.st_nlink) + ' ';
        if (S_ISLNK(info.st_mode)) {
            entry += QFile::encodeName(QFile::symLinkTarget(path));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
    }
    return entries;
}

// A database of another program's, as most programs leave one.
void makeForeignDatabase(const QString &path, const QStringList &extra = {}) {
    runSql(path, QStringList{QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text)"),
                             QStringLiteral("INSERT INTO notes (text) VALUES ('keep me')")} +
                     extra);
}

// chmod after mkpath gives the exact mode whatever the umask is, and also changes a folder that
// existed already.
void makeFolder(const QString &path, mode_t mode) {
    QVERIFY(QDir().mkpath(path));
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// A small file system of the test's own, mounted as long as the object lives;
// only root may mount one.
class SmallFileSystem {
public:
    // A 1 MiB tmpfs with an owner-only root; when mount fails, as it does for anyone but root,
    // m_mounted stays false and the test skips.
    explicit SmallFileSystem(const QString &path) : m_path(path) {
        QDir().mkpath(path);
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0,
                            "size=1m,mode=0700") == 0;
    }
    // A lazy unmount, so it goes through even while a file on it is still open.
    ~SmallFileSystem() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool isMounted() const { return m_mounted; }
    // Remounts in place as read-only: the files on it stay and any later write fails.
    bool makeReadOnly() {
        return ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr,
                       MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    QString m_path;
    bool m_mounted = false;
};

// Writes new bytes of the same length over the file, without truncating it,
// until its status data differ: within one tick of the file system's clock
// they would not.
void rewriteInPlace(const QString &path, char fill) {
    // At most 500 tries with a 2 ms pause after each one that changed nothing, then the test fails
    // if the identity still matches.
    const std::optional<FileIdentity> before = fileIdentity(path);
    for (int attempt = 0; attempt < 500 && fileIdentity(path) == before; ++attempt) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The same length as the file, so its size alone cannot show the rewrite.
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
        // The key from the lookup is stored under whether or not the lookup found anything.
        if (cache.store(found.key, countsFor(n), Unreadable::None))
            ++stored;
    }
    std::printf("%d\n", stored);
    return stored == count ? 0 : 1;
}
} // namespace

// Each test opens caches in folders of its own and makes new files, so no test finds another's
// records.
class TestCountCache : public QObject {
    Q_OBJECT
private:
    Fixtures m_fixtures;
    // Only ever grows, so each cache folder and file name made from it is new within the run.
    int m_serial = 0;

    // A path for a folder that does not exist yet.
    QString newCacheFolder() { return m_fixtures.path(QStringLiteral("cache%1").arg(++m_serial)); }
    // A new file of its own content.
    QString newFile(const QByteArray &content = {}) {
        const QString name = QStringLiteral("file%1.pdf").arg(++m_serial);
        // The default content holds the file's own name, so no two files made here share content.
        return m_fixtures.raw(name, content.isEmpty() ? "%PDF-1.4 " + name.toUtf8() : content);
    }
    // Looks the file up for its key and stores under that key, as a counting run would.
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
    // The first cache is closed before the second opens, so the hit comes from what was written to
    // disk. After a copy, a rename or a link, the same content must still be found; the second
    // lookup then finds the file by its status data.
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
        // path is assigned inside the call, so it changes only in the matching row; in the same
        // row it stays the original.
        if (reachedAs == QLatin1String("copy"))
            QVERIFY(QFile::copy(original, path = other));
        else if (reachedAs == QLatin1String("renamed"))
            QVERIFY(QFile::rename(original, path = other));
        else if (reachedAs == QLatin1String("link"))
            QVERIFY(QFile::link(original, path = other));

        CountCache cache(folder, Versions, trustingStatus());
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.found);
        QCOMPARE(*found.found, (CachedCounts{Counts, Unreadable::None, {}, 0}));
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
        QTest::newRow("other program version") << QStringLiteral("program");
    }
    // The first cache stores and sees a status hit; each row then changes the file or one version
    // string, and a fresh cache must miss while still giving a valid key.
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
            // The time is compared in nanoseconds: seconds times 1000000000 plus the nanosecond
            // part, so 5 s and 7 ns gives 5000000007.
            QCOMPARE(fileIdentity(path)->modified,
                     before.st_mtim.tv_sec * 1000000000 + before.st_mtim.tv_nsec);
        } else if (change == QLatin1String("replace")) {
            // Same size, other bytes, and made before the original is removed, so the path ends up
            // on another inode.
            const QString replacement = newFile(QByteArray(3000, 'c'));
            QVERIFY(QFile::remove(path));
            QVERIFY(QFile::rename(replacement, path));
        } else if (change == QLatin1String("rules")) {
            versions.rules = QStringLiteral("rules 2");
        } else if (change == QLatin1String("program")) {
            versions.program = QStringLiteral("tallywick 1.0.1");
        } else {
            versions.extractor = QStringLiteral("poppler 23.02.0");
        }

        CountCache cache(folder, versions, trustingStatus());
        const CacheLookup found = cache.lookup(path);
        QVERIFY(found.key.isValid());
        QVERIFY(!found.found);
    }

    // With the known file states read at once, a file is found by its status
    // data only while all of them are as they were: the content may be the
    // same, but nothing says so without reading it.
    void statesReadAtOnceMissAfterAChange_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("unchanged") << QStringLiteral("none");
        QTest::newRow("modification time") << QStringLiteral("mtime");
        QTest::newRow("change time") << QStringLiteral("ctime");
        QTest::newRow("size") << QStringLiteral("size");
        QTest::newRow("inode, a copy put in its place") << QStringLiteral("inode");
    }
    void statesReadAtOnceMissAfterAChange() {
        QFETCH(QString, change);
        const QString folder = newCacheFolder();
        const QString path = newFile(QByteArray(3000, 'k'));
        {
            CountCache cache(folder, Versions, trustingStatus());
            QVERIFY(storeCounts(cache, path, Counts));
        }
        const QByteArray native = QFile::encodeName(path);
        const std::optional<FileIdentity> before = fileIdentity(path);
        // Within one tick of the file system's clock a change keeps the times.
        for (int attempt = 0; attempt < 500 && fileIdentity(path) == before; ++attempt) {
            if (change == QLatin1String("none")) {
                break;
            } else if (change == QLatin1String("mtime")) {
                // Sets only the modification time, to 1000000000 seconds plus the attempt number
                // so that each try gives a new value; UTIME_OMIT leaves the access time as it is.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000 + attempt, 0}};
                QCOMPARE(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
            } else if (change == QLatin1String("ctime")) {
                // Alternates between two modes so that every call is a real change and moves the
                // change time.
                QCOMPARE(::chmod(native.constData(), attempt % 2 == 0 ? 0600 : 0644), 0);
            } else if (change == QLatin1String("size")) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::Append));
                // One byte more per try, so the size grows each time.
                QCOMPARE(file.write(" "), 1);
            } else {
                // A byte copy renamed over the path: the same content on a new inode.
                const QString copy = path + QStringLiteral(".copy");
                QVERIFY(QFile::copy(path, copy));
                QCOMPARE(::rename(QFile::encodeName(copy).constData(), native.constData()), 0);
            }
            if (fileIdentity(path) == before)
                QThread::msleep(2);
        }
        // Only the unchanged row may keep the identity it had.
        QCOMPARE(fileIdentity(path) == before, change == QLatin1String("none"));

        CountCache cache(folder, Versions, trustingStatus());
        // The database tables are emptied only after beginLookups, so a hit in the next lookup
        // cannot have come from them.
        cache.beginLookups(1000);
        // What is found now comes from what was read at once, not from the
        // database.
        runSql(folder + QStringLiteral("/counts.sqlite"),
               {QStringLiteral("DELETE FROM statuses"), QStringLiteral("DELETE FROM counts")});
        const CacheLookup found = cache.lookupByStatus(path);
        cache.endLookups();
        const bool unchanged = change == QLatin1String("none");
        QCOMPARE(found.key.hashedFromStatus, unchanged);
        QCOMPARE(found.found.has_value(), unchanged);
        if (unchanged)
            QCOMPARE(*found.found, (CachedCounts{Counts, Unreadable::None, {}, 0}));
        // Without what was read at once, the database is asked, and holds nothing now.
        QVERIFY(!cache.lookupByStatus(path).found);
    }

    // Status data that a write within the same clock tick would leave as they
    // are must not stand for the content.
    void recentFilesAreReadAgain_data() {
        QTest::addColumn<int>("settleMilliseconds");
        QTest::addColumn<bool>("hashedFromStatus");
        QTest::newRow("written just now") << 2000 << false;
        QTest::newRow("settled") << 0 << true;
    }
    // The file is written just before the store, so a settle time of 2000 ms still counts it as
    // recent and it is read again, while a settle time of 0 lets its status data stand for the
    // content.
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

    // The key is taken before the rewrite, so store() finds that the file has changed since and
    // refuses it.
    void fileChangedWhileCountedIsNotStored() {
        CountCache cache(newCacheFolder(), Versions, trustingStatus());
        const QString path = newFile(QByteArray(100, 'a'));
        const CacheKey key = cache.lookup(path).key;
        rewriteInPlace(path, 'b');
        QVERIFY(!cache.store(key, Counts, Unreadable::None));
        QVERIFY(!cache.lookup(path).found);
        // The old bytes are back, yet nothing was stored for them, so the lookup still misses.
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
    // Protected, InvalidPassword and Missing are refused by store() and absent after reopening;
    // every other verdict is kept as it was given.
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

    // Only by a new name that nothing has: what another user may have put
    // in the way is never replaced, followed or deleted.
    void damagedCacheFileIsSetAside_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("not a database") << QStringLiteral("garbage");
        QTest::newRow("damaged pages") << QStringLiteral("pages");
        QTest::newRow("a link where it was once set aside, to a folder of files")
            << QStringLiteral("planted");
    }
    // The 200 extra records make the file larger than two 4096-byte blocks: "garbage" overwrites
    // it from byte 0, header included, while "pages" keeps the first 4096 bytes and overwrites the
    // rest.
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
        // A folder outside the cache that must come out of the test unchanged.
        const QString elsewhere = m_fixtures.path(QStringLiteral("elsewhere%1").arg(++m_serial));
        {
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Byte 0 in the "garbage" and "planted" rows, 4096 in "pages".
            const qint64 from = damage == QLatin1String("pages") ? 4096 : 0;
            QVERIFY(file.size() > from + 4096);
            QVERIFY(file.seek(from));
            file.write(QByteArray(file.size() - from, '\x5a'));
        }
        QFile damaged(database);
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        const QByteArray damagedBytes = damaged.readAll();
        damaged.close();
        // Takes the name ending in .damaged with a link to a folder of files, so setting aside
        // must find another name and leave both the link and its target alone.
        if (damage == QLatin1String("planted")) {
            makeFolder(elsewhere + QStringLiteral("/inner"), 0755);
            m_fixtures.raw(QStringLiteral("elsewhere%1/kept.txt").arg(m_serial), "kept");
            QVERIFY(QFile::link(elsewhere, database + QStringLiteral(".damaged")));
        }
        const QMap<QString, QByteArray> before = snapshot(elsewhere);

        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        {
            CountCache cache(folder, Versions, options);
            QVERIFY(!cache.lookup(path).found);
            QVERIFY(cache.isOpen());
            QVERIFY(storeCounts(cache, path, Counts));
            QVERIFY(cache.lookup(path).found);
        }
        // The planted link matches the pattern too, so exactly one name more than expected must
        // appear.
        const QStringList setAside = QDir(folder).entryList({QStringLiteral("counts.sqlite.*")},
                                                            QDir::AllEntries | QDir::System);
        const QStringList expected = damage == QLatin1String("planted")
                                         ? QStringList{QStringLiteral("counts.sqlite.damaged")}
                                         : QStringList();
        QCOMPARE(setAside.size(), expected.size() + 1);
        // The set difference leaves just the name the cache chose.
        const QString newName = (QSet<QString>(setAside.begin(), setAside.end()) -
                                 QSet<QString>(expected.begin(), expected.end()))
                                    .values()
                                    .first();
        QVERIFY2(newName.startsWith(QStringLiteral("counts.sqlite.damaged-")), qPrintable(newName));
        QFile kept(folder + QLatin1Char('/') + newName);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The set-aside file keeps the damaged bytes exactly.
        QCOMPARE(kept.readAll(), damagedBytes);
        QCOMPARE(warnings,
                 QStringList{QStringLiteral("The count cache %1 was damaged or unreadable; it was "
                                            "set aside as %2/%3 and a new one begun.")
                                 .arg(database, folder, newName)});
        // Nothing under elsewhere was replaced, followed or deleted.
        QCOMPARE(snapshot(elsewhere), before);
        if (damage == QLatin1String("planted"))
            QCOMPARE(QFile::symLinkTarget(database + QStringLiteral(".damaged")), elsewhere);

        // The next run goes on with the new cache.
        warnings.clear();
        // The next open finds the new database sound, so it gives no warning.
        CountCache next(folder, Versions, options);
        QVERIFY(next.isOpen());
        QVERIFY(next.lookup(path).found);
        QCOMPARE(warnings, QStringList());
    }

    // Whatever is not this user's own, or is not a count cache, turns the
    // cache off with one line, and is left exactly as it was.
    void refusesWhatIsNotItsOwn_data() {
        // Warning texts use <home>, which the test replaces with the real cache home; each text
        // need only appear within the single warning line.
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("warning");
        const QString home = QStringLiteral("<home>/Marbleton");
        const QString folder = home + QStringLiteral("/Tallywick");
        const QString database = folder + QStringLiteral("/counts.sqlite");
        QTest::newRow("a file in the folder's place")
            << QStringLiteral("file") << folder + QStringLiteral(" is not a folder; move it away");
        QTest::newRow("folder writable by all")
            << QStringLiteral("world-writable")
            << QStringLiteral("other users may change %1; make it yours alone (chmod go-w %1)")
                   .arg(folder);
        QTest::newRow("folder writable by its group")
            << QStringLiteral("group-writable")
            << QStringLiteral("other users may change %1; make it yours alone (chmod go-w %1)")
                   .arg(folder);
        QTest::newRow("a folder on the way writable by all")
            << QStringLiteral("world-writable parent")
            << QStringLiteral("other users may change %1").arg(home);
        QTest::newRow("the folder a link")
            << QStringLiteral("link") << folder + QStringLiteral(" is a symbolic link");
        QTest::newRow("a folder on the way a link")
            << QStringLiteral("link parent") << home + QStringLiteral(" is a symbolic link");
        QTest::newRow("a folder of another user")
            << QStringLiteral("other owner") << folder + QStringLiteral(" belongs to another user");
        QTest::newRow("the database a link to another program's")
            << QStringLiteral("database link")
            << database + QStringLiteral(" is a symbolic link, and no link is followed there; "
                                         "remove the link (what it leads to is not touched)");
        QTest::newRow("another program's database")
            << QStringLiteral("foreign")
            << database + QStringLiteral(" is another program's database, not a Tallywick count "
                                         "cache, and is left as it is; move it away to let a "
                                         "new cache begin");
        QTest::newRow("another program's marked database")
            << QStringLiteral("foreign marked")
            << database + QStringLiteral(" is another program's database");
        QTest::newRow("a folder in the database's place")
            << QStringLiteral("database folder")
            << database + QStringLiteral(" is not a regular file; move it away");
        QTest::newRow("the database with another name")
            << QStringLiteral("hard link")
            << database + QStringLiteral(" has other names (hard links); move it away");
        QTest::newRow("its log a link")
            << QStringLiteral("log link") << database + QStringLiteral("-wal is a symbolic link");
    }
    // Builds a cache home with two folder levels inside a sandbox and spoils one thing per row;
    // elsewhere holds a folder with a file and another program's database, for links to point at.
    void refusesWhatIsNotItsOwn() {
        QFETCH(QString, place);
        QFETCH(QString, warning);
        if (place == QLatin1String("other owner") && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        const QString sandbox = newCacheFolder();
        const QString cacheHome = sandbox + QStringLiteral("/cache");
        const QString home = cacheHome + QStringLiteral("/Marbleton");
        const QString folder = home + QStringLiteral("/Tallywick");
        const QString database = folder + QStringLiteral("/counts.sqlite");
        const QString elsewhere = sandbox + QStringLiteral("/elsewhere");
        makeFolder(elsewhere + QStringLiteral("/target"), 0700);
        // raw() takes a path relative to the fixtures folder, so the prefix and its slash are
        // dropped.
        m_fixtures.raw(elsewhere.mid(m_fixtures.dir().size() + 1) + QStringLiteral("/target/a"),
                       "a file");
        makeForeignDatabase(elsewhere + QStringLiteral("/other.sqlite"));
        makeFolder(cacheHome, 0700);
        // The home folder is made world-writable in its own row only and owner-only in all others.
        if (place == QLatin1String("link parent"))
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/target"), home));
        else
            makeFolder(home, place == QLatin1String("world-writable parent") ? 0777 : 0700);
        // In the "link parent" row the folder is left alone, since the linked home already leads
        // to the target folder.
        if (place == QLatin1String("file"))
            m_fixtures.raw(folder.mid(m_fixtures.dir().size() + 1), "not a folder");
        else if (place == QLatin1String("link"))
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/target"), folder));
        else if (place != QLatin1String("link parent"))
            makeFolder(folder, place == QLatin1String("world-writable")   ? 0777
                               : place == QLatin1String("group-writable") ? 0770
                                                                          : 0700);
        // Each row spoils one thing: a changed owner, a link to the other database, a foreign
        // database, one with its own application_id and user_version, a folder or a hard link
        // where the database goes, or a link where its -wal log goes.
        if (place == QLatin1String("other owner"))
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        else if (place == QLatin1String("database link"))
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/other.sqlite"), database));
        else if (place == QLatin1String("foreign"))
            makeForeignDatabase(database);
        else if (place == QLatin1String("foreign marked"))
            makeForeignDatabase(database, {QStringLiteral("PRAGMA application_id = 305419896"),
                                           QStringLiteral("PRAGMA user_version = 7")});
        else if (place == QLatin1String("database folder"))
            makeFolder(database, 0700);
        else if (place == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(elsewhere + QStringLiteral("/other.sqlite")),
                            QFile::encodeName(database)),
                     0);
        else if (place == QLatin1String("log link"))
            QVERIFY(QFile::link(elsewhere + QStringLiteral("/target/a"),
                                database + QStringLiteral("-wal")));
        // Taken once the setup is done; after the cache has run, the sandbox must match it entry
        // for entry.
        const QMap<QString, QByteArray> before = snapshot(sandbox);

        const QByteArray oldHome = qgetenv("XDG_CACHE_HOME");
        // defaultFolder reads XDG_CACHE_HOME, which is pointed at the sandbox and set back once
        // the cache is constructed.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        {
            CountCache cache(CountCache::defaultFolder(), Versions, options);
            qputenv("XDG_CACHE_HOME", oldHome);
            // Refused, yet a lookup still gives a valid key; store() then fails and flush() must
            // write nothing, as the final snapshot shows.
            QVERIFY(!cache.isOpen());
            const QString path = newFile();
            const CacheLookup found = cache.lookup(path);
            QVERIFY(found.key.isValid());
            QVERIFY(!found.found);
            QVERIFY(!cache.store(found.key, Counts, Unreadable::None));
            cache.flush();
        }
        // Exactly one warning, opening with the shared prefix that names the folder.
        QCOMPARE(warnings.size(), 1);
        const QString prefix = QStringLiteral("The count cache in %1 is not used: ").arg(folder);
        QVERIFY2(warnings.first().startsWith(prefix), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(
                     QString(warning).replace(QStringLiteral("<home>"), cacheHome)),
                 qPrintable(warnings.first()));
        QCOMPARE(snapshot(sandbox), before);
    }
    // Two processes of this same binary each store 150 files into one cache at the same time; each
    // must store every one with no warnings, and afterwards all 300 are found with their own
    // counts.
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
        // Each helper runs this binary in store-helper mode on its own batch folder.
        QProcess helpers[2];
        for (int i = 0; i < 2; ++i) {
            helpers[i].start(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("store-helper"), cacheFolder, folders.at(i),
                              QString::number(perProcess)});
            QVERIFY(helpers[i].waitForStarted());
        }
        // Released only after both have started, so their stores overlap.
        for (QProcess &helper : helpers)
            helper.write("go\n");
        for (QProcess &helper : helpers)
            QVERIFY(helper.waitForBytesWritten());
        for (QProcess &helper : helpers) {
            QVERIFY(helper.waitForFinished(120000));
            // Empty standard error means neither cache gave a warning.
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
    // Stores a, b and c, then looks up a, so b is the least recently used. With a bound of 3,
    // storing d trims b at once; with 100 nothing is trimmed then, and reopening with a bound of 3
    // must trim b on opening.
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
            // This lookup counts as a use of a, leaving b the oldest.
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
        QTest::addColumn<bool>("existsReadableByAll");
        QTest::newRow("new") << false;
        QTest::newRow("existing, readable by all") << true;
    }
    // The default folder is the cache home plus two folder levels. When nothing exists yet, every
    // level made is owner-only; when the cache's own folder exists readable by all, it must be
    // tightened to 0700, and only it is checked.
    void defaultFolderIsTheUsersOwnerOnlyCacheFolder() {
        QFETCH(bool, existsReadableByAll);
        const QString cacheHome = newCacheFolder();
        const QByteArray oldHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        // defaultFolder reads XDG_CACHE_HOME, which is set back once the cache has been
        // constructed.
        const QString folder = CountCache::defaultFolder();
        QCOMPARE(folder, cacheHome + QStringLiteral("/Marbleton/Tallywick"));
        if (existsReadableByAll) {
            makeFolder(cacheHome + QStringLiteral("/Marbleton"), 0700);
            makeFolder(folder, 0755);
        }
        CountCache cache(folder, Versions);
        qputenv("XDG_CACHE_HOME", oldHome);
        QVERIFY(cache.isOpen());
        // Every folder made on the way, and the cache's own, are owner-only.
        const QStringList made =
            existsReadableByAll
                ? QStringList{folder}
                : QStringList{cacheHome, cacheHome + QStringLiteral("/Marbleton"), folder};
        for (const QString &path : made) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QCOMPARE(info.st_mode & 0777, 0700u);
        }
    }

    // As the cache was before it was marked as its own: it is taken up and
    // begun anew.
    void formerCacheIsRebuilt() {
        // A database with the cache's table and index names, user_version 1 and WAL but no
        // application_id; it must be taken up with no warning, work after reopening and carry a
        // nonzero application_id afterwards.
        const QString folder = newCacheFolder();
        makeFolder(folder, 0700);
        const QString database = folder + QStringLiteral("/counts.sqlite");
        runSql(database,
               {QStringLiteral("CREATE TABLE counts (id INTEGER PRIMARY KEY, content_hash BLOB)"),
                QStringLiteral("CREATE INDEX counts_by_use ON counts (id)"),
                QStringLiteral("CREATE TABLE statuses (id INTEGER PRIMARY KEY, inode INTEGER)"),
                QStringLiteral("PRAGMA user_version = 1"),
                QStringLiteral("PRAGMA journal_mode = WAL")});
        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        const QString path = newFile();
        {
            CountCache cache(folder, Versions, options);
            QVERIFY(cache.isOpen());
            QVERIFY(storeCounts(cache, path, Counts));
        }
        CountCache cache(folder, Versions, options);
        QVERIFY(cache.lookup(path).found);
        QCOMPARE(warnings, QStringList());
        QVERIFY(runSql(database, {QStringLiteral("PRAGMA application_id")}).toInt() != 0);
    }

    // Rows edited by hand, or damaged, are never taken for a document's counts.
    void implausibleRowsAreMisses_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("found");
        QTest::newRow("as stored") << QStringLiteral("words = words") << true;
        QTest::newRow("negative") << QStringLiteral("lines = -1") << false;
        QTest::newRow("more pages than bytes") << QStringLiteral("pages = 3001") << false;
        QTest::newRow("more words than characters")
            << QStringLiteral("words = characters + 1") << false;
        QTest::newRow("more characters than with spaces")
            << QStringLiteral("characters = characters_with_spaces + 1") << false;
        QTest::newRow("beyond any document")
            << QStringLiteral("paragraphs = 281474976710657") << false;
        QTest::newRow("not a number") << QStringLiteral("paragraphs = 'many'") << false;
        QTest::newRow("a fraction") << QStringLiteral("lines = 52.5") << false;
        QTest::newRow("an unknown verdict") << QStringLiteral("verdict = 'fine'") << false;
    }
    // Each row edits every stored row by SQL, and a fresh cache must miss for all of them except
    // the no-op "words = words".
    void implausibleRowsAreMisses() {
        QFETCH(QString, change);
        QFETCH(bool, found);
        const QString folder = newCacheFolder();
        const QString path = newFile(QByteArray(3000, 'p'));
        {
            CountCache cache(folder, Versions);
            QVERIFY(storeCounts(cache, path, Counts));
            const CacheKey key = cache.lookup(path).key;
            // A negative count and 3001 pages for a 3000-byte file are refused by store() itself,
            // before anything is written.
            QVERIFY(!cache.store(key, {4, 478, 2319, 2753, 8, -52}, Unreadable::None));
            QVERIFY(!cache.store(key, {3001, 478, 2319, 2753, 8, 52}, Unreadable::None));
        }
        // The change is applied to every row of the counts table.
        runSql(folder + QStringLiteral("/counts.sqlite"),
               {QStringLiteral("UPDATE counts SET %1").arg(change)});
        CountCache cache(folder, Versions);
        QCOMPARE(cache.lookup(path).found.has_value(), found);
    }

    // Stores wait in a queue, which is written in one transaction for many.
    void queuedStoresAreWritten_data() {
        QTest::addColumn<QString>("when");
        QTest::newRow("by flush()") << QStringLiteral("flush");
        QTest::newRow("soon, by the event loop") << QStringLiteral("soon");
        QTest::newRow("as the cache goes") << QStringLiteral("destruction");
    }
    // 600 stores go into the queue; allThere sees them only once they are written. flush() writes
    // them at once; in the "soon" row they are first missing and then written by the event loop
    // within 10 s; in the last row only the destructor writes them.
    void queuedStoresAreWritten() {
        QFETCH(QString, when);
        const QString folder = newCacheFolder();
        QStringList files;
        for (int n = 0; n < 600; ++n)
            files.append(newFile());
        // Opens a cache of its own each time, so it sees only what is in the database and never
        // the other cache's queue.
        const auto allThere = [&] {
            CountCache other(folder, Versions);
            for (int n = 0; n < files.size(); ++n) {
                const CacheLookup found = other.lookup(files.at(n));
                if (!found.found || found.found->counts != countsFor(n))
                    return false;
            }
            return true;
        };
        {
            CountCache cache(folder, Versions, trustingStatus());
            for (int n = 0; n < files.size(); ++n)
                QVERIFY(storeCounts(cache, files.at(n), countsFor(n)));
            // Queued ones are found before they are written.
            QCOMPARE(cache.lookup(files.last()).found->counts, countsFor(int(files.size()) - 1));
            if (when == QLatin1String("flush")) {
                cache.flush();
                QVERIFY(allThere());
            } else if (when == QLatin1String("soon")) {
                QVERIFY(!allThere());
                // QTRY_VERIFY_WITH_TIMEOUT runs the event loop while it waits, which lets the
                // queued stores be written.
                QTRY_VERIFY_WITH_TIMEOUT(allThere(), 10000);
            }
        }
        // Holds in every row once the cache is gone.
        QVERIFY(allThere());
    }

    // A full or read-only file system is said as such, once, and the cache
    // leaves no log of its own behind.
    void fullFileSystemStopsTheCache() {
        // Each store keeps one file's key with a new content hash, so each one adds a record and
        // the database grows until the 1 MiB file system fills and the cache shuts itself, within
        // 100000 stores.
        SmallFileSystem small(m_fixtures.path(QStringLiteral("small%1").arg(++m_serial)));
        if (!small.isMounted())
            QSKIP("mounting a small file system (tmpfs) is not permitted here; run as root");
        const QString folder = m_fixtures.path(QStringLiteral("small%1/cache").arg(m_serial));
        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        {
            CountCache cache(folder, Versions, options);
            QVERIFY(cache.isOpen());
            // A valid key from one real file, reused with a new content hash in the loop below.
            CacheKey key = cache.lookup(newFile()).key;
            // Keys as a worker's reply fills them: the hash of what it read.
            for (int n = 0; n < 100000 && cache.isOpen(); ++n) {
                key.contentHash =
                    QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Sha256);
                cache.store(key, Counts, Unreadable::None);
            }
            QVERIFY(!cache.isOpen());
        }
        QCOMPARE(
            warnings,
            QStringList{
                QStringLiteral("The count cache in %1 is no longer used: the file "
                               "system that holds %1 is full or nearly so; free some space there.")
                    .arg(folder)});
        // No file named counts.sqlite- followed by anything may be left behind in the folder.
        QCOMPARE(QDir(folder).entryList({QStringLiteral("counts.sqlite-*")},
                                        QDir::AllEntries | QDir::System),
                 QStringList());
    }

    void readOnlyFileSystemIsNamed_data() {
        QTest::addColumn<bool>("madeBefore");
        QTest::addColumn<QString>("readOnly");
        QTest::newRow("cache made before") << true << QStringLiteral("/cache/counts.sqlite");
        QTest::newRow("no cache yet") << false << QStringLiteral("/cache");
    }
    // With a cache made before, the database file is named as being on the read-only file system;
    // with none yet, the folder it would be made in is named instead.
    void readOnlyFileSystemIsNamed() {
        QFETCH(bool, madeBefore);
        QFETCH(QString, readOnly);
        const QString mounted = m_fixtures.path(QStringLiteral("small%1").arg(++m_serial));
        SmallFileSystem small(mounted);
        if (!small.isMounted())
            QSKIP("mounting a small file system (tmpfs) is not permitted here; run as root");
        const QString folder = mounted + QStringLiteral("/cache");
        if (madeBefore) {
            CountCache cache(folder, Versions);
            QVERIFY(storeCounts(cache, newFile(), Counts));
        }
        // Remounted read-only only after the first cache is closed, so its records are already on
        // disk.
        QVERIFY(small.makeReadOnly());
        QStringList warnings;
        CountCacheOptions options;
        options.warn = [&](const QString &line) { warnings.append(line); };
        CountCache cache(folder, Versions, options);
        QVERIFY(!cache.isOpen());
        QCOMPARE(warnings, QStringList{QStringLiteral("The count cache in %1 is not used: %2 is "
                                                      "on a read-only file system; use a folder "
                                                      "on a writable one.")
                                           .arg(folder, mounted + readOnly)});
    }
};

// A QCoreApplication is made before anything else, since the tests use its event loop and
// applicationFilePath.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Called as store-helper with three arguments (argc 5 includes the program's own name), the
    // binary acts as one helper of twoProcessesStoreAtOnce instead of running the tests.
    if (argc == 5 && qstrcmp(argv[1], "store-helper") == 0)
        return runStoreHelper(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                              QString::fromLocal8Bit(argv[4]).toInt());
    TestCountCache test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_countcache.moc"
