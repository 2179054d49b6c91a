// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countcache.h"

#include "engine/contenthash.h"
#include "support/filehelpers.h"
#include "support/ownedfiles.h"
#include "support/printablename.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInt>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {
// Marks the database as this cache's own ("Taly"): a database without it is
// never written to, unless it is a new, empty one or the cache as it was
// before the mark.
constexpr int ApplicationId = 0x54616c79;
constexpr int SchemaVersion = 2;
constexpr int UnmarkedSchemaVersion = 1;
constexpr int BusyTimeoutMilliseconds = 5000;
// A transaction for every few hundred stores and uses: one per store made a
// first count with the cache cost more than twice one without.
constexpr qsizetype PendingLimit = 256;
// After SQLite moves the write-ahead log into the database, the log is cut
// back to this size.
constexpr qint64 JournalSizeLimit = 1 << 20;
// On a thread with an event loop, what is queued is written at the latest
// this long after it was queued, should its owner not flush() sooner.
constexpr std::chrono::milliseconds FlushDelay{1000};
// What the log of one write is taken to need before one has been measured.
constexpr qint64 SmallestLogEstimate = 256 << 10;

const QString DatabaseName = QStringLiteral("counts.sqlite");
// The files SQLite keeps beside the database, by their suffixes.
const QStringList Companions = {QStringLiteral("-wal"), QStringLiteral("-shm"),
                                QStringLiteral("-journal")};

// No document comes near this many of anything.
constexpr qint64 MostPlausibleFigure = qint64(1) << 48;
constexpr qint64 MostPages = std::numeric_limits<qint32>::max();

// SQLite's primary result codes.
constexpr int SqlitePermission = 3;
constexpr int SqliteBusy = 5;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteIoError = 10;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteFull = 13;
constexpr int SqliteCannotOpen = 14;
constexpr int SqliteNotADatabase = 26;

QAtomicInt nextConnection;

int sqliteCode(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Qt asks SQLite for extended result codes; the primary code is the low byte.
    return ok ? (code & 0xff) : -1;
}

// The verdicts worth keeping, by the names they are stored under. Whatever
// a password decides is not a property of the content, and a missing file
// has no content.
std::optional<QString> verdictName(Unreadable verdict) {
    switch (verdict) {
    case Unreadable::None:
        return QStringLiteral("readable");
    case Unreadable::NoText:
        return QStringLiteral("no-text");
    case Unreadable::Damaged:
        return QStringLiteral("damaged");
    case Unreadable::Protected:
    case Unreadable::InvalidPassword:
    case Unreadable::Missing:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Unreadable> verdictNamed(const QString &name) {
    for (const Unreadable verdict : {Unreadable::None, Unreadable::NoText, Unreadable::Damaged}) {
        if (verdictName(verdict) == name)
            return verdict;
    }
    return std::nullopt;
}

// The verdict column holds the verdict's name, followed, for a document with
// pages without text or pages read with OCR, by " pages=3-7,12 ocr=2".
QString verdictText(const QString &name, const QList<qint32> &pages, qint32 ocrPages) {
    if (pages.isEmpty() && ocrPages == 0)
        return name;
    return QStringLiteral("%1 pages=%2 ocr=%3").arg(name, pageRanges(pages)).arg(ocrPages);
}

std::optional<CachedCounts> verdictFromText(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(' '));
    const std::optional<Unreadable> verdict = verdictNamed(parts.constFirst());
    if (!verdict || (parts.size() != 1 && parts.size() != 3))
        return std::nullopt;
    CachedCounts found;
    found.verdict = *verdict;
    if (parts.size() == 1)
        return found;
    if (!parts.at(1).startsWith(QLatin1String("pages=")) ||
        !parts.at(2).startsWith(QLatin1String("ocr=")))
        return std::nullopt;
    const std::optional<QList<qint32>> pages = pagesFromRanges(QStringView(parts.at(1)).mid(6));
    if (!pages)
        return std::nullopt;
    found.pagesWithoutText = *pages;
    bool ok = true;
    found.ocrPages = parts.at(2).mid(4).toInt(&ok);
    if (!ok || found.ocrPages < 0)
        return std::nullopt;
    return found;
}

// Counts that some document of `fileSize` bytes can have. Anything else was
// put there by hand or by damage, and is never taken for a document's counts.
bool plausible(const FileCounts &counts, qint64 fileSize) {
    for (const qint64 figure : {counts.pages, counts.words, counts.characters,
                                counts.charactersWithSpaces, counts.paragraphs, counts.lines}) {
        if (figure < 0 || figure > MostPlausibleFigure)
            return false;
    }
    // Every page takes more than one byte of the file, however packed.
    return counts.pages <= MostPages && counts.pages <= fileSize &&
           counts.words <= counts.characters && counts.characters <= counts.charactersWithSpaces;
}

qint64 nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qint64 nowMilliseconds() {
    return nowNanoseconds() / 1000000;
}

// Use times are strictly increasing across every program that shares the
// cache, so that the order of use survives several uses within one
// millisecond.
QString nextUseTime(const char *table, const QString &now = QStringLiteral(":now")) {
    return QStringLiteral("max(%1, coalesce((SELECT max(last_used) FROM %2), 0) + 1)")
        .arg(now, QLatin1String(table));
}

// A file's status data, as the statuses table holds them, as the first five
// values. The statements run for every file take their values by position:
// a name costs a lookup each time.
void bindIdentity(QSqlQuery &query, const FileIdentity &identity) {
    query.bindValue(0, static_cast<qint64>(identity.device));
    query.bindValue(1, static_cast<qint64>(identity.inode));
    query.bindValue(2, identity.size);
    query.bindValue(3, identity.modified);
    query.bindValue(4, identity.changed);
}

// What the first bytes of a database file say about it, before SQLite reads
// it: SQLite itself may write as it opens a file (to finish a transaction).
enum class Header { Empty, Garbage, Ours, Unmarked, Foreign };

quint32 bigEndian(const char *bytes) {
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

Header readHeader(int descriptor) {
    // The layout of the first 100 bytes is fixed by SQLite's file format.
    char bytes[100];
    const ssize_t got = ::pread(descriptor, bytes, sizeof bytes, 0);
    if (got == 0)
        return Header::Empty;
    if (got < static_cast<ssize_t>(sizeof bytes) || std::memcmp(bytes, "SQLite format 3", 16) != 0)
        return Header::Garbage;
    const quint32 userVersion = bigEndian(bytes + 60);
    const quint32 applicationId = bigEndian(bytes + 68);
    if (applicationId == static_cast<quint32>(ApplicationId))
        return Header::Ours;
    if (applicationId == 0 && userVersion <= UnmarkedSchemaVersion)
        return Header::Unmarked;
    return Header::Foreign;
}

QString cacheHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

// A new name for a damaged file that nothing has yet.
QString setAsideName() {
    return QStringLiteral("%1.damaged-%2-%3")
        .arg(DatabaseName, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")),
             QString::number(QRandomGenerator::global()->generate() & 0xffffff, 16));
}

std::pair<quint64, quint64> fileKey(const struct stat &info) {
    return {static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

bool sameFile(const std::optional<std::pair<quint64, quint64>> &known, const struct stat &info) {
    return known && *known == fileKey(info);
}

// The database files that objects of this process have open through SQLite,
// with how many each. POSIX locks belong to the process: closing any other
// descriptor of such a file would drop the locks SQLite holds on it.
struct OpenDatabases {
    QMutex mutex;
    QHash<std::pair<quint64, quint64>, int> connections;
};

OpenDatabases &openDatabases() {
    static OpenDatabases databases;
    return databases;
}
} // namespace

QString CountCache::defaultFolder() {
    // Named here rather than through the application's own names, so that
    // every program and worker process finds the same cache.
    return cacheHome() + QStringLiteral("/Marbleton/Tallywick");
}

CountCache::CountCache(const QString &folder, CountCacheVersions versions,
                       CountCacheOptions options)
    : m_folder(folder), m_databasePath(folder + QLatin1Char('/') + DatabaseName),
      m_connection(
          QStringLiteral("tallywick-count-cache-%1").arg(nextConnection.fetchAndAddRelaxed(1))),
      m_versions(std::move(versions)), m_options(std::move(options)) {
    m_options.maxRecords = qMax<qsizetype>(1, m_options.maxRecords);
    open();
}

CountCache::~CountCache() {
    flush();
    close();
}

bool CountCache::isOpen() const {
    return m_open;
}

bool CountCache::open() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        warnUnused(QStringLiteral("Qt's SQLite driver is missing; install it (Qt 6's QSQLITE "
                                  "plugin) to keep counts between runs"));
        return false;
    }
    auto folder = std::make_unique<OwnedResult>(openOwnedFolder(m_folder, cacheHome()));
    if (!folder->isOpen()) {
        warnUnused(folder->explanation());
        return false;
    }
    m_folderHandle = std::move(folder);
    if (!openDatabase() && !m_damaged) {
        warnUnused(m_problem);
        return false;
    }
    if (m_open)
        trim();
    afterFailure();
    m_wasOpen = m_open;
    return m_open;
}

bool CountCache::openDatabase() {
    m_problem.clear();
    m_lastError.clear();
    // SQLite opens its companion files by name and follows links; each one
    // there must be a file of this user's own as much as the database.
    for (const QString &suffix : Companions) {
        const OwnedResult companion =
            examineOwnedFile(*m_folderHandle, m_folder, DatabaseName + suffix);
        if (companion.problem != OwnedProblem::None) {
            m_problem = companion.explanation();
            return false;
        }
    }
    Header header = Header::Garbage;
    {
        OpenDatabases &inProcess = openDatabases();
        const QMutexLocker locker(&inProcess.mutex);
        struct stat info {};
        const QByteArray name = toNativePath(DatabaseName);
        if (::fstatat(m_folderHandle->descriptor.get(), name.constData(), &info,
                      AT_SYMLINK_NOFOLLOW) == 0 &&
            inProcess.connections.contains(fileKey(info))) {
            // Another object of this process has it open through SQLite: it was
            // found to be this cache's own, and another descriptor of it, once
            // closed, would drop the locks SQLite holds on it for that object.
            const OwnedResult file = examineOwnedFile(*m_folderHandle, m_folder, DatabaseName);
            if (file.problem != OwnedProblem::None) {
                m_problem = file.explanation();
                return false;
            }
            header = Header::Ours;
        } else {
            const OwnedResult file = openOwnedFile(*m_folderHandle, m_folder, DatabaseName);
            if (!file.isOpen()) {
                m_problem = file.explanation();
                return false;
            }
            if (::fstat(file.descriptor.get(), &info) != 0) {
                m_problem = QStringLiteral("%1 cannot be examined (%2)")
                                .arg(printableName(m_databasePath),
                                     QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            header = readHeader(file.descriptor.get());
        }
        m_databaseFile = fileKey(info);
        if (header == Header::Garbage) {
            m_damaged = true;
            return false;
        }
        if (header == Header::Foreign) {
            m_problem = notOurs();
            return false;
        }
        ++inProcess.connections[*m_databaseFile];
        m_registered = true;
    }
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        database.setDatabaseName(m_databasePath);
        database.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMilliseconds));
        if (!database.open()) {
            failed(database.lastError());
            m_problem = m_lastError;
            close();
            return false;
        }
    }
    m_open = true;
    if (prepareSchema())
        return true;
    if (!m_damaged) {
        if (m_problem.isEmpty())
            m_problem = m_stopReason.isEmpty() ? m_lastError : m_stopReason;
        m_stopReason.clear();
        close();
    }
    return false;
}

QString CountCache::notOurs() const {
    return QStringLiteral("%1 is another program's database, not a Tallywick count cache, and "
                          "is left as it is; move it away to let a new cache begin")
        .arg(printableName(m_databasePath));
}

bool CountCache::enableWriteAheadLog(QSqlQuery &query) {
    // SQLite does not wait for the moment alone with the file that turning
    // WAL on needs, as it waits for its other locks: a program that opens a
    // new cache just as another does fails at once. It tries again for as
    // long as it would wait for a lock.
    const QDeadlineTimer deadline(BusyTimeoutMilliseconds);
    for (;;) {
        if (query.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return true;
        if (sqliteCode(query.lastError()) != SqliteBusy || deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

bool CountCache::readSchema(QSqlQuery &query, Schema &schema) {
    if (!query.exec(QStringLiteral("PRAGMA application_id")) || !query.next())
        return failed(query.lastError());
    const int applicationId = query.value(0).toInt();
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failed(query.lastError());
    const int userVersion = query.value(0).toInt();
    if (!query.exec(QStringLiteral("SELECT type, name FROM sqlite_master")))
        return failed(query.lastError());
    int objects = 0;
    QStringList tables;
    while (query.next()) {
        ++objects;
        if (query.value(0).toString() == QLatin1String("table"))
            tables.append(query.value(1).toString());
    }
    query.finish();
    tables.sort();
    if (applicationId == ApplicationId)
        schema = userVersion == SchemaVersion ? Schema::Current : Schema::Rebuild;
    else if (applicationId == 0 && userVersion == 0 && objects == 0)
        schema = Schema::New;
    else if (applicationId == 0 && userVersion == UnmarkedSchemaVersion &&
             tables == QStringList{QStringLiteral("counts"), QStringLiteral("statuses")})
        schema = Schema::Rebuild;
    else
        schema = Schema::Foreign;
    return true;
}

bool CountCache::prepareSchema() {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // Nothing is written, not even the journal mode, before the database is
    // known to be this cache's own or new.
    Schema schema = Schema::Foreign;
    if (!readSchema(query, schema))
        return false;
    if (schema == Schema::Foreign) {
        m_problem = notOurs();
        return false;
    }
    if (schema != Schema::Current) {
        // Another program may be making the same tables; the first one to
        // take the write lock does it and the other finds them made.
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failed(query.lastError());
        if (!readSchema(query, schema) || schema == Schema::Foreign) {
            if (schema == Schema::Foreign)
                m_problem = notOurs();
            query.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        const QStringList statements = {
            QStringLiteral("DROP TABLE IF EXISTS counts"),
            QStringLiteral("DROP TABLE IF EXISTS statuses"),
            QStringLiteral("CREATE TABLE counts (id INTEGER PRIMARY KEY,"
                           " content_hash BLOB NOT NULL, rules_version TEXT NOT NULL,"
                           " extractor_version TEXT NOT NULL, program_version TEXT NOT NULL,"
                           " pages INTEGER NOT NULL, words INTEGER NOT NULL,"
                           " characters INTEGER NOT NULL,"
                           " characters_with_spaces INTEGER NOT NULL,"
                           " paragraphs INTEGER NOT NULL, lines INTEGER NOT NULL,"
                           " verdict TEXT NOT NULL, last_used INTEGER NOT NULL,"
                           " UNIQUE (content_hash, rules_version, extractor_version,"
                           " program_version))"),
            QStringLiteral("CREATE INDEX counts_by_use ON counts (last_used)"),
            QStringLiteral("CREATE TABLE statuses (id INTEGER PRIMARY KEY,"
                           " device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                           " size INTEGER NOT NULL, modified INTEGER NOT NULL,"
                           " changed INTEGER NOT NULL, content_hash BLOB NOT NULL,"
                           " last_used INTEGER NOT NULL, UNIQUE (device, inode))"),
            QStringLiteral("CREATE INDEX statuses_by_use ON statuses (last_used)"),
            QStringLiteral("PRAGMA application_id = %1").arg(ApplicationId),
            QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion),
        };
        if (schema == Schema::Current) {
            query.exec(QStringLiteral("ROLLBACK"));
        } else {
            for (const QString &sql : statements) {
                if (!query.exec(sql)) {
                    const QSqlError error = query.lastError();
                    query.exec(QStringLiteral("ROLLBACK"));
                    return failed(error);
                }
            }
            if (!query.exec(QStringLiteral("COMMIT"))) {
                const QSqlError error = query.lastError();
                query.exec(QStringLiteral("ROLLBACK"));
                return failed(error);
            }
        }
    }
    // WAL lets readers go on while one program writes; a lost last write on
    // power failure costs only a recount. The log is cut back after the
    // checkpoints, so that it does not keep the room it once took.
    if (!enableWriteAheadLog(query) || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(JournalSizeLimit)))
        return failed(query.lastError());
    query.finish();
    return true;
}

void CountCache::close() {
    m_open = false;
    m_pendingUses.clear();
    m_pendingStores.clear();
    m_findStatus.reset();
    m_findCounts.reset();
    m_rememberStatus.reset();
    m_storeCounts.reset();
    m_noteCountsUse.reset();
    m_noteStatusUse.reset();
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    if (m_registered) {
        m_registered = false;
        OpenDatabases &inProcess = openDatabases();
        const QMutexLocker locker(&inProcess.mutex);
        if (--inProcess.connections[*m_databaseFile] == 0)
            inProcess.connections.remove(*m_databaseFile);
    }
}

std::optional<QString> CountCache::setAside() {
    // Only the file this object opened, and only by renaming it: another
    // program may already have set it aside and begun a sound one. SQLite's
    // files that go with it go with it, or a new database would take up
    // the old one's log.
    const auto explained = [this](int error) {
        m_problem =
            QStringLiteral("%1 is damaged or unreadable and could not be set aside "
                           "(%2); move it away to let a new cache begin")
                .arg(printableName(m_databasePath), QString::fromLocal8Bit(std::strerror(error)));
        return std::nullopt;
    };
    QList<std::pair<QString, struct stat>> moving;
    for (const QString &suffix : QStringList{QString()} + Companions) {
        const OwnedResult found =
            examineOwnedFile(*m_folderHandle, m_folder, DatabaseName + suffix);
        if (found.problem != OwnedProblem::None) {
            m_problem = found.explanation();
            return std::nullopt;
        }
        struct stat info {};
        const bool exists = ::fstatat(m_folderHandle->descriptor.get(),
                                      toNativePath(DatabaseName + suffix).constData(), &info,
                                      AT_SYMLINK_NOFOLLOW) == 0;
        // Gone, or another file now: another program set it aside first.
        if (suffix.isEmpty() && (!exists || !sameFile(m_databaseFile, info)))
            return QString();
        if (exists)
            moving.append({suffix, info});
    }
    QString newName = setAsideName();
    for (const auto &[suffix, info] : std::as_const(moving)) {
        int error = renameWithoutReplacing(*m_folderHandle, DatabaseName + suffix, newName + suffix,
                                           info.st_dev, info.st_ino);
        // Another program setting aside a file in the same second may have
        // drawn the same name.
        for (int retry = 0; error == EEXIST && suffix.isEmpty() && retry < 3; ++retry) {
            newName = setAsideName();
            error = renameWithoutReplacing(*m_folderHandle, DatabaseName, newName, info.st_dev,
                                           info.st_ino);
        }
        if (error != 0)
            return explained(error);
    }
    return m_folder + QLatin1Char('/') + newName;
}

bool CountCache::failed(const QSqlError &error) {
    m_lastError = error.text();
    switch (sqliteCode(error)) {
    case SqliteCorrupt:
    case SqliteNotADatabase:
        m_damaged = true;
        break;
    case SqliteFull:
        m_stopReason =
            OwnedResult{Descriptor(), OwnedProblem::FileSystemFull, m_folder, 0}.explanation();
        break;
    case SqliteReadOnly: {
        // Said to be a read-only file system only when it is one: SQLite says
        // "read-only" of a database moved away while open, too.
        struct statvfs system {};
        if (m_folderHandle && ::fstatvfs(m_folderHandle->descriptor.get(), &system) == 0 &&
            (system.f_flag & ST_RDONLY) != 0)
            m_stopReason = OwnedResult{Descriptor(), OwnedProblem::ReadOnlyFileSystem, m_folder, 0}
                               .explanation();
        else
            m_stopReason = QStringLiteral("%1 cannot be written (%2)")
                               .arg(printableName(m_databasePath), error.text());
        break;
    }
    case SqliteIoError:
    case SqliteCannotOpen:
    case SqlitePermission:
        m_stopReason = QStringLiteral("%1 cannot be read or written (%2)")
                           .arg(printableName(m_databasePath), error.text());
        break;
    default:
        break;
    }
    return false;
}

void CountCache::afterFailure() {
    if (!m_stopReason.isEmpty()) {
        stopUsing();
        return;
    }
    if (!m_damaged)
        return;
    m_damaged = false;
    close();
    if (m_setAside) {
        warnUnused(QStringLiteral("%1 was damaged again; move it away to let a new cache begin")
                       .arg(printableName(m_databasePath)));
        return;
    }
    m_setAside = true;
    const std::optional<QString> newName = setAside();
    if (!newName) {
        warnUnused(m_problem);
        return;
    }
    if (newName->isEmpty()) {
        // Another program set it aside and said so; this one goes on with
        // the cache begun in its place.
        if (openDatabase())
            trim();
        else if (!m_damaged)
            warnUnused(m_problem);
        m_damaged = false;
        return;
    }
    const QString setAsideLine = QStringLiteral("The count cache %1 was damaged or unreadable; "
                                                "it was set aside as %2")
                                     .arg(printableName(m_databasePath), printableName(*newName));
    if (openDatabase()) {
        trim();
        warnOnce(setAsideLine + QStringLiteral(" and a new one begun."));
        return;
    }
    close();
    warnOnce(setAsideLine +
             QStringLiteral(", and no new one could be begun: %1.")
                 .arg(m_damaged ? QStringLiteral("the new one was damaged too") : m_problem));
    m_damaged = false;
}

void CountCache::stopUsing() {
    // What failed is undone, and the log is emptied into the database and
    // cut back to nothing, so that closing the last connection removes it.
    const QString reason = std::exchange(m_stopReason, QString());
    if (m_open) {
        QSqlQuery query(QSqlDatabase::database(m_connection, false));
        query.exec(QStringLiteral("ROLLBACK"));
        query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    close();
    warnUnused(reason);
}

QSqlQuery *CountCache::statement(std::unique_ptr<QSqlQuery> &kept, const QString &sql) {
    if (!kept) {
        auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        if (!query->prepare(sql)) {
            failed(query->lastError());
            return nullptr;
        }
        kept = std::move(query);
    }
    return kept.get();
}

std::optional<QByteArray> CountCache::hashFromStatus(const FileIdentity &identity) {
    QSqlQuery *const query = statement(
        m_findStatus, QStringLiteral("SELECT id, content_hash FROM statuses WHERE device = ? AND"
                                     " inode = ? AND size = ? AND modified = ? AND changed = ?"));
    if (!query)
        return std::nullopt;
    bindIdentity(*query, identity);
    if (!query->exec()) {
        failed(query->lastError());
        return std::nullopt;
    }
    if (!query->next()) {
        query->finish();
        return std::nullopt;
    }
    const qint64 id = query->value(0).toLongLong();
    const QByteArray hash = query->value(1).toByteArray();
    query->finish();
    noteUse(Table::Statuses, id);
    return hash;
}

bool CountCache::rememberStatus(const FileIdentity &identity, const QByteArray &contentHash) {
    QSqlQuery *const query =
        statement(m_rememberStatus,
                  QStringLiteral("INSERT OR REPLACE INTO statuses (device, inode, size, modified,"
                                 " changed, content_hash, last_used) VALUES (?, ?, ?, ?, ?, ?, %1)")
                      .arg(nextUseTime("statuses", QStringLiteral("?"))));
    if (!query)
        return false;
    bindIdentity(*query, identity);
    query->bindValue(5, contentHash);
    query->bindValue(6, nowMilliseconds());
    if (!query->exec())
        return failed(query->lastError());
    query->finish();
    return true;
}

std::optional<CachedCounts> CountCache::findCounts(const QByteArray &contentHash, qint64 fileSize) {
    QSqlQuery *const query = statement(
        m_findCounts, QStringLiteral("SELECT id, pages, words, characters, characters_with_spaces,"
                                     " paragraphs, lines, verdict FROM counts WHERE content_hash ="
                                     " ? AND rules_version = ? AND extractor_version = ? AND"
                                     " program_version = ?"));
    if (!query)
        return std::nullopt;
    query->bindValue(0, contentHash);
    query->bindValue(1, m_versions.rules);
    query->bindValue(2, m_versions.extractor);
    query->bindValue(3, m_versions.program);
    if (!query->exec()) {
        failed(query->lastError());
        return std::nullopt;
    }
    if (!query->next()) {
        query->finish();
        return std::nullopt;
    }
    const qint64 id = query->value(0).toLongLong();
    const std::optional<CachedCounts> verdict = verdictFromText(query->value(7).toString());
    // A figure that is not a whole number (text, a real, a blob) is not one.
    bool whole = true;
    const auto figure = [&](int column) {
        const QVariant value = query->value(column);
        whole = whole && value.typeId() == QMetaType::LongLong;
        return value.toLongLong();
    };
    if (!verdict)
        return std::nullopt;
    CachedCounts found = *verdict;
    found.counts = {figure(1), figure(2), figure(3), figure(4), figure(5), figure(6)};
    query->finish();
    if (!whole || !plausible(found.counts, fileSize) ||
        found.pagesWithoutText.size() > found.counts.pages || found.ocrPages > found.counts.pages)
        return std::nullopt;
    noteUse(Table::Counts, id);
    return found;
}

std::optional<QByteArray> CountCache::pendingHashFor(const FileIdentity &identity) const {
    for (qsizetype i = m_pendingStores.size() - 1; i >= 0; --i) {
        const PendingStore &pending = m_pendingStores.at(i);
        if (pending.withStatus && pending.identity == identity)
            return pending.contentHash;
    }
    return std::nullopt;
}

std::optional<CachedCounts> CountCache::pendingCountsFor(const QByteArray &contentHash) {
    for (qsizetype i = m_pendingStores.size() - 1; i >= 0; --i) {
        const PendingStore &pending = m_pendingStores.at(i);
        if (!pending.withCounts || pending.contentHash != contentHash)
            continue;
        CachedCounts found = *verdictFromText(pending.verdict);
        found.counts = pending.counts;
        // Written last, it counts as the one used last.
        m_pendingStores.move(i, m_pendingStores.size() - 1);
        return found;
    }
    return std::nullopt;
}

CacheLookup CountCache::lookup(const QString &path) {
    CacheLookup result = lookupByStatus(path);
    if (result.key.isValid())
        return result;
    const qint64 startedAt = nowNanoseconds();
    const std::optional<ContentHash> content = hashFileContent(path);
    if (!content)
        return result;
    result.key.identity = content->identity;
    result.key.contentHash = content->digest;
    const qint64 settledBefore = startedAt - std::chrono::nanoseconds(m_options.settleTime).count();
    result.key.statusSettled =
        content->identity.modified <= settledBefore && content->identity.changed <= settledBefore;
    result.found = lookupContent(result.key);
    return result;
}

CacheLookup CountCache::lookupByStatus(const QString &path) {
    CacheLookup result;
    result.key.path = path;
    const std::optional<FileIdentity> identity = fileIdentity(path);
    if (!identity)
        return result;
    result.key.identity = *identity;
    if (!m_open)
        return result;
    std::optional<QByteArray> hash = pendingHashFor(*identity);
    if (!hash)
        hash = hashFromStatus(*identity);
    if (hash) {
        result.key.contentHash = *hash;
        result.key.hashedFromStatus = true;
        result.found = pendingCountsFor(*hash);
        if (!result.found)
            result.found = findCounts(*hash, identity->size);
    }
    afterFailure();
    return result;
}

std::optional<CachedCounts> CountCache::lookupContent(const CacheKey &key) {
    if (!m_open || !key.isValid())
        return std::nullopt;
    std::optional<CachedCounts> found = pendingCountsFor(key.contentHash);
    if (!found)
        found = findCounts(key.contentHash, key.identity.size);
    // A copy or a renamed file is known by its status data from now on.
    if (found && key.statusSettled && m_open && fileIdentity(key.path) == key.identity)
        queue({key.contentHash, key.identity, true, false, {}, {}});
    afterFailure();
    return found;
}

bool CountCache::storeCounts(const QByteArray &contentHash, const FileCounts &counts,
                             const QString &verdict) {
    QSqlQuery *const query = statement(
        m_storeCounts,
        QStringLiteral("INSERT OR REPLACE INTO counts (content_hash, rules_version,"
                       " extractor_version, program_version, pages, words, characters,"
                       " characters_with_spaces, paragraphs, lines, verdict, last_used) VALUES"
                       " (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %1)")
            .arg(nextUseTime("counts", QStringLiteral("?"))));
    if (!query)
        return false;
    query->bindValue(0, contentHash);
    query->bindValue(1, m_versions.rules);
    query->bindValue(2, m_versions.extractor);
    query->bindValue(3, m_versions.program);
    query->bindValue(4, counts.pages);
    query->bindValue(5, counts.words);
    query->bindValue(6, counts.characters);
    query->bindValue(7, counts.charactersWithSpaces);
    query->bindValue(8, counts.paragraphs);
    query->bindValue(9, counts.lines);
    query->bindValue(10, verdict);
    query->bindValue(11, nowMilliseconds());
    if (!query->exec())
        return failed(query->lastError());
    query->finish();
    return true;
}

bool CountCache::store(const CacheKey &key, const FileCounts &counts, Unreadable verdict,
                       const QList<qint32> &pagesWithoutText, qint32 ocrPages) {
    const std::optional<QString> name = verdictName(verdict);
    if (!name || !key.isValid() || !m_open || !plausible(counts, key.identity.size))
        return false;
    const QString verdictWithPages = verdictText(*name, pagesWithoutText, ocrPages);
    // The counts belong to the content that was hashed only if the file has
    // not been written since.
    if (fileIdentity(key.path) != key.identity)
        return false;
    queue({key.contentHash, key.identity, key.statusSettled, true, counts, verdictWithPages});
    return m_open;
}

void CountCache::queue(PendingStore pending) {
    m_pendingStores.append(std::move(pending));
    if (m_pendingStores.size() >= PendingLimit)
        flush();
    else
        flushSoon();
}

void CountCache::flushSoon() {
    // Only a thread that runs an event loop gets the timer's call; any other
    // relies on flush() and the destructor.
    if (!QAbstractEventDispatcher::instance())
        return;
    if (!m_flushTimer) {
        m_flushTimer = std::make_unique<QTimer>();
        m_flushTimer->setSingleShot(true);
        m_flushTimer->setInterval(FlushDelay);
        m_flushTimer->callOnTimeout([this] { flush(); });
    }
    if (!m_flushTimer->isActive())
        m_flushTimer->start();
}

void CountCache::flush() {
    if (m_flushTimer)
        m_flushTimer->stop();
    if (!m_open || (m_pendingStores.isEmpty() && m_pendingUses.isEmpty()))
        return;
    const QList<PendingStore> stores = std::exchange(m_pendingStores, {});
    if (!roomToWrite()) {
        m_stopReason =
            OwnedResult{Descriptor(), OwnedProblem::FileSystemFull, m_folder, 0}.explanation();
        afterFailure();
        return;
    }
    QSqlQuery transaction(QSqlDatabase::database(m_connection, false));
    if (!transaction.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        failed(transaction.lastError());
        m_pendingUses.clear();
        afterFailure();
        return;
    }
    bool written = writeUses();
    for (const PendingStore &pending : stores) {
        if (!written)
            break;
        if (pending.withCounts)
            written = storeCounts(pending.contentHash, pending.counts, pending.verdict);
        if (written && pending.withStatus)
            written = rememberStatus(pending.identity, pending.contentHash);
    }
    if (written && !transaction.exec(QStringLiteral("COMMIT")))
        written = failed(transaction.lastError());
    if (!written)
        transaction.exec(QStringLiteral("ROLLBACK"));
    // Trimming in steps of a sixteenth keeps the cache within that much of
    // its bound without paying for a trim on every write.
    m_storesSinceTrim += stores.size();
    if (written && m_storesSinceTrim >= qMax<qsizetype>(1, m_options.maxRecords / 16))
        trim();
    struct stat log {};
    if (written && ::fstatat(m_folderHandle->descriptor.get(),
                             toNativePath(DatabaseName + QStringLiteral("-wal")).constData(), &log,
                             AT_SYMLINK_NOFOLLOW) == 0)
        m_largestLog = qMax<qint64>(m_largestLog, log.st_size);
    afterFailure();
}

bool CountCache::roomToWrite() const {
    // A write that fails for want of room is undone and leaves nothing
    // behind; but once writes are in the log, moving them into the database
    // (SQLite does so every thousand pages, and as the last connection
    // closes) needs as much room again, and a log that cannot be moved
    // stays. So a write begins only with room for the largest log yet three
    // times over: the log, the write's growth of it, and the move.
    struct statvfs room {};
    if (::fstatvfs(m_folderHandle->descriptor.get(), &room) != 0)
        return true;
    const qint64 free = static_cast<qint64>(room.f_bavail) * static_cast<qint64>(room.f_frsize);
    return free >= 3 * qMax(m_largestLog, SmallestLogEstimate);
}

void CountCache::noteUse(Table table, qint64 id) {
    m_pendingUses.append({table, id});
    if (m_pendingUses.size() >= PendingLimit)
        flush();
    else
        flushSoon();
}

bool CountCache::writeUses() {
    // One transaction for many hits: a hit then costs no write of its own.
    const auto useStatement = [this](std::unique_ptr<QSqlQuery> &kept, const char *table) {
        return statement(kept, QStringLiteral("UPDATE %1 SET last_used = %2 WHERE id = :id")
                                   .arg(QLatin1String(table), nextUseTime(table)));
    };
    const QList<PendingUse> uses = std::exchange(m_pendingUses, {});
    if (uses.isEmpty())
        return true;
    QSqlQuery *const countsUse = useStatement(m_noteCountsUse, "counts");
    QSqlQuery *const statusUse = useStatement(m_noteStatusUse, "statuses");
    for (const PendingUse &use : uses) {
        QSqlQuery *const update = use.table == Table::Counts ? countsUse : statusUse;
        if (!update)
            return false;
        update->bindValue(QStringLiteral(":now"), nowMilliseconds());
        update->bindValue(QStringLiteral(":id"), use.id);
        if (!update->exec())
            return failed(update->lastError());
        update->finish();
    }
    return true;
}

void CountCache::trim() {
    m_storesSinceTrim = 0;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    for (const char *table : {"counts", "statuses"}) {
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 ORDER BY"
                                     " last_used DESC LIMIT -1 OFFSET :keep)")
                          .arg(QLatin1String(table)));
        query.bindValue(QStringLiteral(":keep"), static_cast<qint64>(m_options.maxRecords));
        if (!query.exec())
            failed(query.lastError());
    }
}

void CountCache::warnOnce(const QString &line) {
    if (m_warned || !m_options.warn)
        return;
    m_warned = true;
    m_options.warn(line);
}

void CountCache::warnUnused(const QString &reason) {
    warnOnce(QStringLiteral("The count cache in %1 is %2: %3.")
                 .arg(printableName(m_folder),
                      m_wasOpen ? QStringLiteral("no longer used") : QStringLiteral("not used"),
                      reason));
}
