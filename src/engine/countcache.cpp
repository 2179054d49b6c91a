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
#include <QSet>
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
#include <unordered_map>

namespace {
// Marks the database as this cache's own ("Taly"): a database without it is
// never written to, unless it is a new, empty one or the cache as it was
// before the mark.
constexpr int ApplicationId = 0x54616c79;
constexpr int SchemaVersion = 3;
constexpr int UnmarkedSchemaVersion = 1;
constexpr int BusyTimeoutMilliseconds = 5000;
// A transaction for every few thousand stores: one per store made a first
// count with the cache cost more than twice one without, and even one for
// every few hundred wrote most of the index of content hashes again each
// time, the hashes falling all over it. A use costs far less to write than
// a store, and many are written together.
constexpr qsizetype PendingLimit = 4096;
constexpr qsizetype PendingUseLimit = 8192;
// Rows written by one statement: each value is still bound on its own, but
// what a statement costs beside its values is paid once for this many rows.
constexpr qsizetype RowsPerStatement = 32;
constexpr qsizetype UsesPerStatement = 512;
// Below this many lookups, the known file states are not read all at once,
// nor when the cache knows more than this many times as many states as
// there are lookups to come: asking the database for each costs less.
constexpr qsizetype FewLookups = 64;
constexpr qsizetype KnownPerLookup = 4;
// A row used again this soon after its recorded use is not written again,
// as relatime treats access times: a count repeated within the hour then
// writes nothing at all, and the order of use holds to within an hour.
constexpr qint64 UseResolutionMilliseconds = 60 * 60 * 1000;
// After SQLite moves the write-ahead log into the database, the log is cut
// back to this size.
constexpr qint64 JournalSizeLimit = 1 << 20;
// On a thread with an event loop, what is queued is written at the latest
// this long after it was queued, should its owner not flush() sooner.
constexpr std::chrono::milliseconds FlushDelay{1000};
// What the log of one write is taken to need before one has been measured,
// and at least for each store in it: a counts row, a status row and their
// entries in the indexes, which in a large cache fall on pages of their own.
constexpr qint64 SmallestLogEstimate = 256 << 10;
constexpr qint64 LogPerStoreEstimate = 1 << 10;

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

// What, beside the content hash, keys a counts row: each part of the versions
// by its column. Every statement that writes or matches a key takes these
// two in this order.
QStringList versionColumns() {
    return {QStringLiteral("rules_version"), QStringLiteral("extractor_version"),
            QStringLiteral("program_version")};
}

QVariantList versionValues(const CountCacheVersions &versions) {
    return {versions.rules, versions.extractor, versions.program};
}

// "rules_version = ? AND ..." for the key's versions in `table`.
QString versionsMatch(const QString &table) {
    QStringList terms;
    for (const QString &column : versionColumns())
        terms.append(QStringLiteral("%1.%2 = ?").arg(table, column));
    return terms.join(QStringLiteral(" AND "));
}

// "(?, ?, ?), (?, ?, ?)" for `rows` rows of `columns` values each.
QString placeholderRows(qsizetype rows, qsizetype columns) {
    QStringList values(columns, QStringLiteral("?"));
    const QString row = QLatin1Char('(') + values.join(QStringLiteral(", ")) + QLatin1Char(')');
    return QStringList(rows, row).join(QStringLiteral(", "));
}

// A file's status data, as the statuses table holds them, as the first five
// values. The statements run for every file take their values by position:
// a name costs a lookup each time.
void bindIdentity(QSqlQuery &query, const FileIdentity &identity, int first = 0) {
    query.bindValue(first, static_cast<qint64>(identity.device));
    query.bindValue(first + 1, static_cast<qint64>(identity.inode));
    query.bindValue(first + 2, identity.size);
    query.bindValue(first + 3, identity.modified);
    query.bindValue(first + 4, identity.changed);
}

// The counts in columns `first` to `first` + 6 (six figures and the
// verdict) of the row `query` is on, when they are ones that a document of
// `fileSize` bytes can have.
std::optional<CachedCounts> countsFromRow(const QSqlQuery &query, int first, qint64 fileSize) {
    const std::optional<CachedCounts> verdict = verdictFromText(query.value(first + 6).toString());
    if (!verdict)
        return std::nullopt;
    // A figure that is not a whole number (text, a real, a blob) is not one.
    bool whole = true;
    const auto figure = [&](int column) {
        const QVariant value = query.value(first + column);
        whole = whole && value.typeId() == QMetaType::LongLong;
        return value.toLongLong();
    };
    CachedCounts found = *verdict;
    found.counts = {figure(0), figure(1), figure(2), figure(3), figure(4), figure(5)};
    if (!whole || !plausible(found.counts, fileSize) ||
        found.pagesWithoutText.size() > found.counts.pages || found.ocrPages > found.counts.pages)
        return std::nullopt;
    return found;
}

struct IdentityHash {
    size_t operator()(const FileIdentity &identity) const {
        return qHashMulti(0, identity.device, identity.inode, identity.size, identity.modified,
                          identity.changed);
    }
};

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

// The file states the database held as lookups began, each with the counts
// of its content under this cache's versions, when those are stored.
struct CountCache::KnownStatuses {
    struct Known {
        qint64 statusId = 0;
        qint64 statusUsed = 0;
        QByteArray contentHash;
        qint64 countsId = 0;
        qint64 countsUsed = 0;
        std::optional<CachedCounts> counts;
    };
    std::unordered_map<FileIdentity, Known, IdentityHash> byIdentity;
};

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
    // Read in one transaction, so that the marks and the tables all come from
    // one state of the file, even while another program is making it.
    if (!query.exec(QStringLiteral("BEGIN")))
        return failed(query.lastError());
    const bool read = readSchema(query, schema);
    query.exec(QStringLiteral("COMMIT"));
    if (!read)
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
        // The use times have no index: keeping one costs every store and
        // every use a second write, and only trimming, rare, needs the order.
        // The last use time handed out is kept in a table of one row instead.
        QStringList versionDefinitions;
        for (const QString &column : versionColumns())
            versionDefinitions.append(column + QStringLiteral(" TEXT NOT NULL"));
        const QStringList statements = {
            QStringLiteral("DROP TABLE IF EXISTS counts"),
            QStringLiteral("DROP TABLE IF EXISTS statuses"),
            QStringLiteral("DROP TABLE IF EXISTS use_clock"),
            QStringLiteral("CREATE TABLE counts (id INTEGER PRIMARY KEY,"
                           " content_hash BLOB NOT NULL, %1,"
                           " pages INTEGER NOT NULL, words INTEGER NOT NULL,"
                           " characters INTEGER NOT NULL,"
                           " characters_with_spaces INTEGER NOT NULL,"
                           " paragraphs INTEGER NOT NULL, lines INTEGER NOT NULL,"
                           " verdict TEXT NOT NULL, last_used INTEGER NOT NULL,"
                           " UNIQUE (content_hash, %2))")
                .arg(versionDefinitions.join(QStringLiteral(", ")),
                     versionColumns().join(QStringLiteral(", "))),
            QStringLiteral("CREATE TABLE statuses (id INTEGER PRIMARY KEY,"
                           " device INTEGER NOT NULL, inode INTEGER NOT NULL,"
                           " size INTEGER NOT NULL, modified INTEGER NOT NULL,"
                           " changed INTEGER NOT NULL, content_hash BLOB NOT NULL,"
                           " last_used INTEGER NOT NULL, UNIQUE (device, inode))"),
            QStringLiteral("CREATE TABLE use_clock (id INTEGER PRIMARY KEY CHECK (id = 1),"
                           " latest INTEGER NOT NULL)"),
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
    // checkpoints, so that it does not keep the room it once took. A
    // statement of many rows keeps what it changed until it is done, to be
    // undone alone should it fail; that stays in memory rather than in a
    // temporary file of its own, written page by page, for every statement.
    if (!enableWriteAheadLog(query) || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA journal_size_limit=%1").arg(JournalSizeLimit)) ||
        !query.exec(QStringLiteral("PRAGMA temp_store=MEMORY")))
        return failed(query.lastError());
    query.finish();
    return true;
}

void CountCache::close() {
    m_open = false;
    m_pendingUses.clear();
    m_pendingStores.clear();
    m_known.reset();
    m_findStatus.reset();
    m_findCounts.reset();
    for (std::unique_ptr<QSqlQuery> &query : m_rememberStatus)
        query.reset();
    for (std::unique_ptr<QSqlQuery> &query : m_storeCounts)
        query.reset();
    m_takeUseTime.reset();
    m_readUseTime.reset();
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
    return statement(kept, [&sql] { return sql; });
}

QSqlQuery *CountCache::statement(std::unique_ptr<QSqlQuery> &kept,
                                 const std::function<QString()> &sql) {
    if (!kept) {
        auto query = std::make_unique<QSqlQuery>(QSqlDatabase::database(m_connection, false));
        // Rows are read once, in order: Qt need not keep them.
        query->setForwardOnly(true);
        if (!query->prepare(sql())) {
            failed(query->lastError());
            return nullptr;
        }
        kept = std::move(query);
    }
    return kept.get();
}

std::optional<QByteArray> CountCache::hashFromStatus(const FileIdentity &identity) {
    QSqlQuery *const query = statement(
        m_findStatus,
        QStringLiteral("SELECT id, content_hash, last_used FROM statuses WHERE device = ? AND"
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
    const qint64 lastUsed = query->value(2).toLongLong();
    query->finish();
    noteUse(Table::Statuses, id, lastUsed);
    return hash;
}

std::optional<CachedCounts> CountCache::findCounts(const QByteArray &contentHash, qint64 fileSize) {
    QSqlQuery *const query = statement(m_findCounts, [] {
        return QStringLiteral("SELECT id, pages, words, characters, characters_with_spaces,"
                              " paragraphs, lines, verdict, last_used FROM counts WHERE"
                              " counts.content_hash = ? AND %1")
            .arg(versionsMatch(QStringLiteral("counts")));
    });
    if (!query)
        return std::nullopt;
    query->bindValue(0, contentHash);
    const QVariantList versions = versionValues(m_versions);
    for (qsizetype i = 0; i < versions.size(); ++i)
        query->bindValue(static_cast<int>(i) + 1, versions.at(i));
    if (!query->exec()) {
        failed(query->lastError());
        return std::nullopt;
    }
    if (!query->next()) {
        query->finish();
        return std::nullopt;
    }
    const qint64 id = query->value(0).toLongLong();
    const std::optional<CachedCounts> found = countsFromRow(*query, 1, fileSize);
    const qint64 lastUsed = query->value(8).toLongLong();
    query->finish();
    if (found)
        noteUse(Table::Counts, id, lastUsed);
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
    if (!hash && m_known) {
        // Matched on every part of the status data, as the query below does.
        const auto known = m_known->byIdentity.find(*identity);
        if (known == m_known->byIdentity.end())
            return result;
        result.key.contentHash = known->second.contentHash;
        result.key.hashedFromStatus = true;
        noteUse(Table::Statuses, known->second.statusId, known->second.statusUsed);
        result.found = pendingCountsFor(known->second.contentHash);
        if (!result.found && known->second.counts) {
            result.found = known->second.counts;
            noteUse(Table::Counts, known->second.countsId, known->second.countsUsed);
        }
        afterFailure();
        return result;
    }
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

void CountCache::beginLookups(qsizetype count) {
    m_known.reset();
    if (!m_open || count < FewLookups)
        return;
    // What is queued is written first: it is then found in the database,
    // rather than by going through the queue for every lookup.
    flush();
    if (!m_open)
        return;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM statuses")) || !query.next()) {
        failed(query.lastError());
        afterFailure();
        return;
    }
    if (query.value(0).toLongLong() > count * KnownPerLookup)
        return;
    // One query, rather than two for each file: the rows come back at a
    // fraction of the cost of asking for them one by one.
    query.prepare(QStringLiteral("SELECT s.device, s.inode, s.size, s.modified, s.changed, s.id,"
                                 " s.content_hash, s.last_used, c.id, c.pages, c.words,"
                                 " c.characters, c.characters_with_spaces, c.paragraphs, c.lines,"
                                 " c.verdict, c.last_used FROM statuses AS s LEFT JOIN counts AS c"
                                 " ON c.content_hash = s.content_hash AND %1")
                      .arg(versionsMatch(QStringLiteral("c"))));
    const QVariantList versions = versionValues(m_versions);
    for (qsizetype i = 0; i < versions.size(); ++i)
        query.bindValue(static_cast<int>(i), versions.at(i));
    if (!query.exec()) {
        failed(query.lastError());
        afterFailure();
        return;
    }
    auto known = std::make_unique<KnownStatuses>();
    while (query.next()) {
        // Status data that are not whole numbers match no file.
        qint64 parts[5] = {};
        bool whole = true;
        for (int column = 0; column < 5; ++column) {
            const QVariant value = query.value(column);
            whole = whole && value.typeId() == QMetaType::LongLong;
            parts[column] = value.toLongLong();
        }
        KnownStatuses::Known entry;
        entry.statusId = query.value(5).toLongLong();
        entry.contentHash = query.value(6).toByteArray();
        entry.statusUsed = query.value(7).toLongLong();
        if (!whole || entry.contentHash.isEmpty())
            continue;
        const FileIdentity identity{static_cast<quint64>(parts[0]), static_cast<quint64>(parts[1]),
                                    parts[2], parts[3], parts[4]};
        if (!query.isNull(8)) {
            entry.countsId = query.value(8).toLongLong();
            entry.counts = countsFromRow(query, 9, identity.size);
            entry.countsUsed = query.value(16).toLongLong();
        }
        known->byIdentity.insert_or_assign(identity, std::move(entry));
    }
    if (query.lastError().isValid()) {
        failed(query.lastError());
        afterFailure();
        return;
    }
    m_known = std::move(known);
}

void CountCache::endLookups() {
    m_known.reset();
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
    if (!roomToWrite(stores.size())) {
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
    const std::optional<qint64> useTime = takeUseTime();
    bool written = useTime && writeUses(*useTime) && writeStores(stores, *useTime);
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

std::optional<qint64> CountCache::takeUseTime() {
    // Use times only ever grow, across every program that shares the cache:
    // each write takes the next one under the write lock, once for all it
    // writes, rather than each row looking for the latest.
    QSqlQuery *const take = statement(
        m_takeUseTime, QStringLiteral("INSERT INTO use_clock (id, latest) VALUES (1, ?) ON"
                                      " CONFLICT (id) DO UPDATE SET latest = max(latest + 1,"
                                      " excluded.latest)"));
    QSqlQuery *const read =
        statement(m_readUseTime, QStringLiteral("SELECT latest FROM use_clock WHERE id = 1"));
    if (!take || !read)
        return std::nullopt;
    take->bindValue(0, nowMilliseconds());
    if (!take->exec() || !read->exec()) {
        failed(take->lastError().isValid() ? take->lastError() : read->lastError());
        return std::nullopt;
    }
    const qint64 latest = read->next() ? read->value(0).toLongLong() : nowMilliseconds();
    read->finish();
    return latest;
}

bool CountCache::writeStores(const QList<PendingStore> &stores, qint64 useTime) {
    // Rows are written many to a statement. Rows written together share a
    // use time; SQLite numbers them in the order written, which stands for
    // their order of use.
    const QVariantList versions = versionValues(m_versions);
    const auto countsStatement = [&](qsizetype rows) {
        std::unique_ptr<QSqlQuery> &kept = m_storeCounts[rows > 1 ? 1 : 0];
        const bool fresh = !kept;
        QSqlQuery *const query = statement(kept, [&] {
            return QStringLiteral("INSERT OR REPLACE INTO counts (content_hash, %1, pages, words,"
                                  " characters, characters_with_spaces, paragraphs, lines,"
                                  " verdict, last_used) SELECT column1, %2, column2, column3,"
                                  " column4, column5, column6, column7, column8, ? FROM (VALUES"
                                  " %3)")
                .arg(versionColumns().join(QStringLiteral(", ")),
                     QStringList(versions.size(), QStringLiteral("?")).join(QStringLiteral(", ")),
                     placeholderRows(rows, 8));
        });
        // The versions are the same for every row, and stay bound.
        for (qsizetype i = 0; query && fresh && i < versions.size(); ++i)
            query->bindValue(static_cast<int>(i), versions.at(i));
        return query;
    };
    const auto statusStatement = [&](qsizetype rows) {
        return statement(m_rememberStatus[rows > 1 ? 1 : 0], [rows] {
            return QStringLiteral("INSERT OR REPLACE INTO statuses (device, inode, size, modified,"
                                  " changed, content_hash, last_used) SELECT column1, column2,"
                                  " column3, column4, column5, column6, ? FROM (VALUES %1)")
                .arg(placeholderRows(rows, 6));
        });
    };
    const auto versionCount = static_cast<int>(versions.size());
    QList<const PendingStore *> counts, statuses;
    for (const PendingStore &pending : stores) {
        if (pending.withCounts)
            counts.append(&pending);
        if (pending.withStatus)
            statuses.append(&pending);
    }
    for (qsizetype first = 0; first < counts.size();) {
        const qsizetype rows = counts.size() - first >= RowsPerStatement ? RowsPerStatement : 1;
        QSqlQuery *const query = countsStatement(rows);
        if (!query)
            return false;
        query->bindValue(versionCount, useTime);
        for (qsizetype row = 0; row < rows; ++row) {
            const PendingStore &pending = *counts.at(first + row);
            const int at = versionCount + 1 + static_cast<int>(row) * 8;
            query->bindValue(at, pending.contentHash);
            query->bindValue(at + 1, pending.counts.pages);
            query->bindValue(at + 2, pending.counts.words);
            query->bindValue(at + 3, pending.counts.characters);
            query->bindValue(at + 4, pending.counts.charactersWithSpaces);
            query->bindValue(at + 5, pending.counts.paragraphs);
            query->bindValue(at + 6, pending.counts.lines);
            query->bindValue(at + 7, pending.verdict);
        }
        if (!query->exec())
            return failed(query->lastError());
        query->finish();
        first += rows;
    }
    for (qsizetype first = 0; first < statuses.size();) {
        const qsizetype rows = statuses.size() - first >= RowsPerStatement ? RowsPerStatement : 1;
        QSqlQuery *const query = statusStatement(rows);
        if (!query)
            return false;
        query->bindValue(0, useTime);
        for (qsizetype row = 0; row < rows; ++row) {
            const PendingStore &pending = *statuses.at(first + row);
            const int at = 1 + static_cast<int>(row) * 6;
            bindIdentity(*query, pending.identity, at);
            query->bindValue(at + 5, pending.contentHash);
        }
        if (!query->exec())
            return failed(query->lastError());
        query->finish();
        first += rows;
    }
    return true;
}

bool CountCache::roomToWrite(qsizetype stores) const {
    // A write that fails for want of room is undone and leaves nothing
    // behind; but once writes are in the log, moving them into the database
    // (SQLite does so every thousand pages, and as the last connection
    // closes) needs as much room again, and a log that cannot be moved
    // stays. So a write begins only with room for the largest log yet, or
    // what this one may take, three times over: the log, the write's growth
    // of it, and the move.
    struct statvfs room {};
    if (::fstatvfs(m_folderHandle->descriptor.get(), &room) != 0)
        return true;
    const qint64 free = static_cast<qint64>(room.f_bavail) * static_cast<qint64>(room.f_frsize);
    return free >= 3 * std::max({m_largestLog, SmallestLogEstimate, stores * LogPerStoreEstimate});
}

void CountCache::noteUse(Table table, qint64 id, qint64 lastUsed) {
    if (lastUsed > nowMilliseconds() - UseResolutionMilliseconds)
        return;
    m_pendingUses.append({table, id});
    if (m_pendingUses.size() >= PendingUseLimit)
        flush();
    else
        flushSoon();
}

bool CountCache::writeUses(qint64 useTime) {
    // One statement for many hits: the row numbers are this cache's own
    // whole numbers, written into it as they are, which costs SQLite less
    // than taking each as a bound value.
    const QList<PendingUse> uses = std::exchange(m_pendingUses, {});
    QSqlQuery update(QSqlDatabase::database(m_connection, false));
    for (const Table table : {Table::Counts, Table::Statuses}) {
        QSet<qint64> seen;
        QStringList ids;
        const auto write = [&] {
            if (ids.isEmpty())
                return true;
            const bool done =
                update.exec(QStringLiteral("UPDATE %1 SET last_used = %2 WHERE id IN (%3)")
                                .arg(table == Table::Counts ? QStringLiteral("counts")
                                                            : QStringLiteral("statuses"),
                                     QString::number(useTime), ids.join(QLatin1Char(','))));
            ids.clear();
            return done || failed(update.lastError());
        };
        for (const PendingUse &use : uses) {
            if (use.table != table || seen.contains(use.id))
                continue;
            seen.insert(use.id);
            ids.append(QString::number(use.id));
            if (ids.size() >= UsesPerStatement && !write())
                return false;
        }
        if (!write())
            return false;
    }
    return true;
}

void CountCache::trim() {
    // Without an index on the use times, finding the least used means
    // reading the whole table; it is done only when the table is over its
    // bound, and then down to a sixteenth below it, so that the next such
    // reading is that many stores away.
    m_storesSinceTrim = 0;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    const qint64 keep = m_options.maxRecords - m_options.maxRecords / 16;
    for (const char *table : {"counts", "statuses"}) {
        if (!query.exec(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))) ||
            !query.next()) {
            failed(query.lastError());
            return;
        }
        const qint64 rows = query.value(0).toLongLong();
        query.finish();
        if (rows <= m_options.maxRecords)
            continue;
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT id FROM %1 ORDER BY"
                                     " last_used, id LIMIT ?)")
                          .arg(QLatin1String(table)));
        query.bindValue(0, rows - keep);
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
