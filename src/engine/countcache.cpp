// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countcache.h"

#include "engine/contenthash.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>

namespace {
constexpr int SchemaVersion = 1;
constexpr int BusyTimeoutMilliseconds = 5000;
constexpr qsizetype PendingUsesLimit = 64;

// SQLite's primary result codes: another connection holds a lock; a file
// that is not a sound database, or that cannot be opened as one.
constexpr int SqliteBusy = 5;
constexpr int SqlitePermission = 3;
constexpr int SqliteReadOnly = 8;
constexpr int SqliteCorrupt = 11;
constexpr int SqliteCannotOpen = 14;
constexpr int SqliteNotADatabase = 26;

QAtomicInt nextConnection;

int sqliteCode(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // Qt asks SQLite for extended result codes; the primary code is the low byte.
    return ok ? (code & 0xff) : -1;
}

bool meansDamage(const QSqlError &error) {
    const int code = sqliteCode(error);
    return code == SqliteCorrupt || code == SqliteNotADatabase;
}

bool meansUnopenable(const QSqlError &error) {
    const int code = sqliteCode(error);
    return code == SqliteCannotOpen || code == SqlitePermission || code == SqliteReadOnly;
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
QString nextUseTime(const char *table) {
    return QStringLiteral("max(:now, coalesce((SELECT max(last_used) FROM %1), 0) + 1)")
        .arg(QLatin1String(table));
}

// A file's status data, as the statuses table holds them.
void bindIdentity(QSqlQuery &query, const FileIdentity &identity) {
    query.bindValue(QStringLiteral(":device"), static_cast<qint64>(identity.device));
    query.bindValue(QStringLiteral(":inode"), static_cast<qint64>(identity.inode));
    query.bindValue(QStringLiteral(":size"), identity.size);
    query.bindValue(QStringLiteral(":modified"), identity.modified);
    query.bindValue(QStringLiteral(":changed"), identity.changed);
}

bool makeOwnerOnlyFolder(const QString &folder) {
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return false;
    return QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ExeOwner);
}

void renameReplacing(const QString &from, const QString &to) {
    if (!QFileInfo::exists(from))
        return;
    if (QFileInfo(to).isDir())
        QDir(to).removeRecursively();
    else
        QFile::remove(to);
    QFile::rename(from, to);
}
} // namespace

QString CountCache::defaultFolder() {
    // Named here rather than through the application's own names, so that
    // every program and worker process finds the same cache.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Marbleton/Tallywick");
}

CountCache::CountCache(const QString &folder, CountCacheVersions versions,
                       CountCacheOptions options)
    : m_folder(folder), m_databasePath(folder + QStringLiteral("/counts.sqlite")),
      m_connection(
          QStringLiteral("tallywick-count-cache-%1").arg(nextConnection.fetchAndAddRelaxed(1))),
      m_versions(std::move(versions)), m_options(std::move(options)) {
    m_options.maxRecords = qMax<qsizetype>(1, m_options.maxRecords);
    open();
}

CountCache::~CountCache() {
    recordUses();
    close();
}

bool CountCache::isOpen() const {
    return m_open;
}

bool CountCache::open() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        warnOnce(QStringLiteral("Qt's SQLite driver is missing"));
        return false;
    }
    if (!makeOwnerOnlyFolder(m_folder)) {
        warnOnce(QStringLiteral("its folder cannot be made owner-only"));
        return false;
    }
    if (!openDatabase())
        return false;
    trim();
    recoverIfDamaged();
    return m_open;
}

bool CountCache::openDatabase() {
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        database.setDatabaseName(m_databasePath);
        database.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMilliseconds));
        if (database.open()) {
            m_open = true;
            m_databaseFile = fileIdentity(m_databasePath);
            if (prepareSchema())
                return true;
        } else {
            failed(database.lastError());
        }
    }
    if (!m_damaged && m_lastErrorUnopenable && QFileInfo::exists(m_databasePath))
        m_damaged = true;
    if (m_damaged) {
        recoverIfDamaged();
        return m_open;
    }
    close();
    warnOnce(m_lastError);
    return false;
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

bool CountCache::prepareSchema() {
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // WAL lets readers go on while one program writes; a lost last write on
    // power failure costs only a recount.
    if (!enableWriteAheadLog(query) || !query.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) ||
        !query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return failed(query.lastError());
    if (query.value(0).toInt() == SchemaVersion)
        return true;
    query.finish();

    // Another program may be making the same tables; the first one to take
    // the write lock does it and the other finds them made.
    const QStringList statements = {
        QStringLiteral("BEGIN IMMEDIATE"),
        QStringLiteral("DROP TABLE IF EXISTS counts"),
        QStringLiteral("DROP TABLE IF EXISTS statuses"),
        QStringLiteral("CREATE TABLE counts (id INTEGER PRIMARY KEY,"
                       " content_hash BLOB NOT NULL, rules_version TEXT NOT NULL,"
                       " extractor_version TEXT NOT NULL, pages INTEGER NOT NULL,"
                       " words INTEGER NOT NULL, characters INTEGER NOT NULL,"
                       " characters_with_spaces INTEGER NOT NULL, paragraphs INTEGER NOT NULL,"
                       " lines INTEGER NOT NULL, verdict TEXT NOT NULL,"
                       " last_used INTEGER NOT NULL,"
                       " UNIQUE (content_hash, rules_version, extractor_version))"),
        QStringLiteral("CREATE INDEX counts_by_use ON counts (last_used)"),
        QStringLiteral("CREATE TABLE statuses (id INTEGER PRIMARY KEY,"
                       " device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,"
                       " modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
                       " content_hash BLOB NOT NULL, last_used INTEGER NOT NULL,"
                       " UNIQUE (device, inode))"),
        QStringLiteral("CREATE INDEX statuses_by_use ON statuses (last_used)"),
        QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion),
        QStringLiteral("COMMIT"),
    };
    if (!query.exec(statements.first()))
        return failed(query.lastError());
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const QSqlError error = query.lastError();
        query.exec(QStringLiteral("ROLLBACK"));
        return failed(error);
    }
    if (query.value(0).toInt() == SchemaVersion) {
        query.finish();
        query.exec(QStringLiteral("ROLLBACK"));
        return true;
    }
    query.finish();
    for (qsizetype i = 1; i < statements.size(); ++i) {
        if (!query.exec(statements.at(i))) {
            const QSqlError error = query.lastError();
            query.exec(QStringLiteral("ROLLBACK"));
            return failed(error);
        }
    }
    return true;
}

void CountCache::close() {
    m_open = false;
    m_pendingUses.clear();
    m_findStatus.reset();
    m_findCounts.reset();
    m_rememberStatus.reset();
    m_storeCounts.reset();
    m_noteCountsUse.reset();
    m_noteStatusUse.reset();
    if (!QSqlDatabase::contains(m_connection))
        return;
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void CountCache::setAside() {
    // Only the file this object opened: another program may already have set
    // it aside and begun a sound one.
    const std::optional<FileIdentity> current = fileIdentity(m_databasePath);
    const bool sameFile =
        !m_databaseFile || !current ||
        (current->device == m_databaseFile->device && current->inode == m_databaseFile->inode);
    if (!sameFile)
        return;
    const QString damaged = m_databasePath + QStringLiteral(".damaged");
    renameReplacing(m_databasePath, damaged);
    renameReplacing(m_databasePath + QStringLiteral("-wal"), damaged + QStringLiteral("-wal"));
    renameReplacing(m_databasePath + QStringLiteral("-shm"), damaged + QStringLiteral("-shm"));
    if (m_options.warn)
        m_options.warn(QStringLiteral("The count cache %1 was damaged or unreadable; it was set "
                                      "aside as %2 and a new one begun.")
                           .arg(m_databasePath, damaged));
}

bool CountCache::failed(const QSqlError &error) {
    m_lastError = error.text();
    m_lastErrorUnopenable = meansUnopenable(error);
    if (meansDamage(error))
        m_damaged = true;
    return false;
}

void CountCache::recoverIfDamaged() {
    if (!m_damaged)
        return;
    m_damaged = false;
    close();
    if (m_setAside)
        return;
    m_setAside = true;
    setAside();
    openDatabase();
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
    QSqlQuery *const query =
        statement(m_findStatus,
                  QStringLiteral("SELECT id, content_hash FROM statuses WHERE device = :device AND"
                                 " inode = :inode AND size = :size AND modified = :modified AND"
                                 " changed = :changed"));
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
                                 " changed, content_hash, last_used) VALUES (:device, :inode,"
                                 " :size, :modified, :changed, :hash, %1)")
                      .arg(nextUseTime("statuses")));
    if (!query)
        return false;
    bindIdentity(*query, identity);
    query->bindValue(QStringLiteral(":hash"), contentHash);
    query->bindValue(QStringLiteral(":now"), nowMilliseconds());
    if (!query->exec())
        return failed(query->lastError());
    query->finish();
    return true;
}

std::optional<CachedCounts> CountCache::findCounts(const QByteArray &contentHash) {
    QSqlQuery *const query = statement(
        m_findCounts, QStringLiteral("SELECT id, pages, words, characters, characters_with_spaces,"
                                     " paragraphs, lines, verdict FROM counts WHERE content_hash ="
                                     " :hash AND rules_version = :rules AND extractor_version ="
                                     " :extractor"));
    if (!query)
        return std::nullopt;
    query->bindValue(QStringLiteral(":hash"), contentHash);
    query->bindValue(QStringLiteral(":rules"), m_versions.rules);
    query->bindValue(QStringLiteral(":extractor"), m_versions.extractor);
    if (!query->exec()) {
        failed(query->lastError());
        return std::nullopt;
    }
    if (!query->next()) {
        query->finish();
        return std::nullopt;
    }
    const qint64 id = query->value(0).toLongLong();
    const std::optional<Unreadable> verdict = verdictNamed(query->value(7).toString());
    CachedCounts found;
    found.counts = {query->value(1).toLongLong(), query->value(2).toLongLong(),
                    query->value(3).toLongLong(), query->value(4).toLongLong(),
                    query->value(5).toLongLong(), query->value(6).toLongLong()};
    query->finish();
    if (!verdict)
        return std::nullopt;
    found.verdict = *verdict;
    noteUse(Table::Counts, id);
    return found;
}

CacheLookup CountCache::lookup(const QString &path) {
    CacheLookup result;
    result.key.path = path;
    const std::optional<FileIdentity> identity = fileIdentity(path);
    if (!identity)
        return result;
    if (m_open) {
        if (const std::optional<QByteArray> hash = hashFromStatus(*identity)) {
            result.key.identity = *identity;
            result.key.contentHash = *hash;
            result.key.hashedFromStatus = true;
        }
    }
    if (!result.key.isValid()) {
        const qint64 startedAt = nowNanoseconds();
        const std::optional<ContentHash> content = hashFileContent(path);
        if (!content) {
            recoverIfDamaged();
            return result;
        }
        result.key.identity = content->identity;
        result.key.contentHash = content->digest;
        const qint64 settledBefore =
            startedAt - std::chrono::nanoseconds(m_options.settleTime).count();
        result.key.statusSettled = content->identity.modified <= settledBefore &&
                                   content->identity.changed <= settledBefore;
    }
    if (m_open)
        result.found = findCounts(result.key.contentHash);
    // A copy or a renamed file is known by its status data from now on; a
    // file whose counts are missing, once they are stored, in the same write.
    if (result.found && result.key.statusSettled)
        rememberStatus(result.key.identity, result.key.contentHash);
    recoverIfDamaged();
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
    if (const std::optional<QByteArray> hash = hashFromStatus(*identity)) {
        result.key.contentHash = *hash;
        result.key.hashedFromStatus = true;
        result.found = findCounts(*hash);
    }
    recoverIfDamaged();
    return result;
}

std::optional<CachedCounts> CountCache::lookupContent(const CacheKey &key) {
    if (!m_open || !key.isValid())
        return std::nullopt;
    std::optional<CachedCounts> found = findCounts(key.contentHash);
    // A copy or a renamed file is known by its status data from now on.
    if (found && key.statusSettled && fileIdentity(key.path) == key.identity)
        rememberStatus(key.identity, key.contentHash);
    recoverIfDamaged();
    return found;
}

bool CountCache::storeCounts(const QByteArray &contentHash, const FileCounts &counts,
                             const QString &verdict) {
    QSqlQuery *const query = statement(
        m_storeCounts, QStringLiteral("INSERT OR REPLACE INTO counts (content_hash, rules_version,"
                                      " extractor_version, pages, words, characters,"
                                      " characters_with_spaces, paragraphs, lines, verdict,"
                                      " last_used) VALUES (:hash, :rules, :extractor, :pages,"
                                      " :words, :characters, :charactersWithSpaces, :paragraphs,"
                                      " :lines, :verdict, %1)")
                           .arg(nextUseTime("counts")));
    if (!query)
        return false;
    query->bindValue(QStringLiteral(":hash"), contentHash);
    query->bindValue(QStringLiteral(":rules"), m_versions.rules);
    query->bindValue(QStringLiteral(":extractor"), m_versions.extractor);
    query->bindValue(QStringLiteral(":pages"), counts.pages);
    query->bindValue(QStringLiteral(":words"), counts.words);
    query->bindValue(QStringLiteral(":characters"), counts.characters);
    query->bindValue(QStringLiteral(":charactersWithSpaces"), counts.charactersWithSpaces);
    query->bindValue(QStringLiteral(":paragraphs"), counts.paragraphs);
    query->bindValue(QStringLiteral(":lines"), counts.lines);
    query->bindValue(QStringLiteral(":verdict"), verdict);
    query->bindValue(QStringLiteral(":now"), nowMilliseconds());
    if (!query->exec())
        return failed(query->lastError());
    query->finish();
    return true;
}

bool CountCache::store(const CacheKey &key, const FileCounts &counts, Unreadable verdict) {
    const std::optional<QString> verdictText = verdictName(verdict);
    if (!verdictText || !key.isValid() || !m_open)
        return false;
    // The counts belong to the content that was hashed only if the file has
    // not been written since.
    if (fileIdentity(key.path) != key.identity)
        return false;
    const bool withStatus = key.statusSettled;
    QSqlQuery transaction(QSqlDatabase::database(m_connection, false));
    if (withStatus && !transaction.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return failed(transaction.lastError());
    bool stored = storeCounts(key.contentHash, counts, *verdictText);
    if (stored && withStatus)
        stored = rememberStatus(key.identity, key.contentHash);
    if (withStatus) {
        if (stored && !transaction.exec(QStringLiteral("COMMIT")))
            stored = failed(transaction.lastError());
        if (!stored)
            transaction.exec(QStringLiteral("ROLLBACK"));
    }
    // Trimming in steps of a sixteenth keeps the cache within that much of
    // its bound without paying for a trim on every store.
    if (stored && ++m_storesSinceTrim >= qMax<qsizetype>(1, m_options.maxRecords / 16))
        trim();
    recoverIfDamaged();
    return stored && m_open;
}

void CountCache::noteUse(Table table, qint64 id) {
    m_pendingUses.append({table, id});
    if (m_pendingUses.size() >= PendingUsesLimit)
        recordUses();
}

void CountCache::recordUses() {
    if (m_pendingUses.isEmpty() || !m_open)
        return;
    // One transaction for many hits: a hit then costs no write of its own.
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        failed(query.lastError());
        m_pendingUses.clear();
        return;
    }
    const auto useStatement = [this](std::unique_ptr<QSqlQuery> &kept, const char *table) {
        return statement(kept, QStringLiteral("UPDATE %1 SET last_used = %2 WHERE id = :id")
                                   .arg(QLatin1String(table), nextUseTime(table)));
    };
    QSqlQuery *const countsUse = useStatement(m_noteCountsUse, "counts");
    QSqlQuery *const statusUse = useStatement(m_noteStatusUse, "statuses");
    for (const PendingUse &use : std::as_const(m_pendingUses)) {
        QSqlQuery *const update = use.table == Table::Counts ? countsUse : statusUse;
        if (!update)
            break;
        update->bindValue(QStringLiteral(":now"), nowMilliseconds());
        update->bindValue(QStringLiteral(":id"), use.id);
        if (!update->exec()) {
            failed(update->lastError());
            break;
        }
        update->finish();
    }
    m_pendingUses.clear();
    if (!query.exec(QStringLiteral("COMMIT"))) {
        failed(query.lastError());
        query.exec(QStringLiteral("ROLLBACK"));
    }
}

void CountCache::trim() {
    m_storesSinceTrim = 0;
    recordUses();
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

void CountCache::warnOnce(const QString &reason) {
    if (m_warned || !m_options.warn)
        return;
    m_warned = true;
    m_options.warn(QStringLiteral("The count cache in %1 is not used: %2").arg(m_folder, reason));
}
