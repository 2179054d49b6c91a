// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "engine/fileidentity.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSqlError;
class QSqlQuery;

// What decides whether stored counts still hold: the counting rules and the
// text extractor. Counts stored under other versions are never returned.
struct CountCacheVersions {
    QString rules;
    QString extractor;
};

struct CountCacheOptions {
    // The cache keeps at most about this many documents, and as many file
    // states, dropping those used least recently.
    qsizetype maxRecords = 100000;
    // A file's status data stand for its content only once its modification
    // and change times are this far in the past: a file written again within
    // one tick of the file system's clock keeps its times. Two seconds cover
    // the coarsest clocks in use (FAT).
    std::chrono::milliseconds settleTime{2000};
    // Gets one line when the cache cannot be used or a damaged cache file is
    // set aside. Nothing else is ever reported.
    std::function<void(const QString &)> warn;
};

// One file as the cache sees it: which file, in which state, with which
// content.
struct CacheKey {
    QString path;
    FileIdentity identity;
    QByteArray contentHash;        // empty when the file could not be read
    bool hashedFromStatus = false; // the hash came from the status data alone
    // The content was hashed from a file whose times are old enough for its
    // status data to stand for that content from now on.
    bool statusSettled = false;

    bool isValid() const { return !contentHash.isEmpty(); }
};

// The stored outcome of counting one document's content.
struct CachedCounts {
    FileCounts counts;
    Unreadable verdict = Unreadable::None;

    bool operator==(const CachedCounts &) const = default;
};

struct CacheLookup {
    CacheKey key;
    std::optional<CachedCounts> found;
};

// The counts of documents counted before, kept in an SQLite database in the
// user's cache folder and keyed by a hash of the content, so that a copy or a
// renamed file is found too. Several objects, threads and programs may use
// one cache at the same time.
//
// The cache is never needed: every failure (a missing driver, a folder that
// cannot be made, a busy or damaged database) makes lookups miss and stores do
// nothing. A damaged or unreadable cache file is renamed with the suffix
// ".damaged" and a fresh one is begun.
//
// One object is used only on the thread that made it; each thread makes its own.
class CountCache {
public:
    // $XDG_CACHE_HOME/Marbleton/Tallywick, whichever program asks.
    static QString defaultFolder();

    // Opens, or creates, the cache in `folder`, which is made owner-only.
    CountCache(const QString &folder, CountCacheVersions versions, CountCacheOptions options = {});
    ~CountCache();
    CountCache(const CountCache &) = delete;
    CountCache &operator=(const CountCache &) = delete;

    // True while the database is in use; false when every lookup misses.
    bool isOpen() const;

    // The file that `path` names now, and its counts when they are stored. An
    // unchanged file is known by its status data without being read; any
    // other is read once to hash its content. The key is invalid when the file
    // cannot be read; it is filled in even when the cache is not open.
    CacheLookup lookup(const QString &path);

    // The file that `path` names now, and its counts when its status data
    // are known from an earlier count: the file itself is never read. The
    // key holds the identity, and a hash only when the status data were known;
    // nothing when the file cannot be examined.
    CacheLookup lookupByStatus(const QString &path);

    // The counts stored for the content that `key` holds, as a worker hashed
    // it. A file found so has its status data remembered, when they are
    // settled and the file is unchanged.
    std::optional<CachedCounts> lookupContent(const CacheKey &key);

    // Stores the counts of the file that `key` describes, all six of them.
    // Returns false, storing nothing, when the verdict says the document
    // needs a password (`Protected`, `InvalidPassword`): what it holds
    // depends on the password, not the content alone; or that it is
    // `Missing`, with no content to speak of. Also false when the key
    // is invalid, the file has changed since its lookup, or the cache is not
    // open.
    // A file found by its content alone has its status data remembered at
    // once; one whose counts were not found, with its counts.
    bool store(const CacheKey &key, const FileCounts &counts, Unreadable verdict);

private:
    bool open();
    bool openDatabase();
    bool enableWriteAheadLog(QSqlQuery &query);
    bool prepareSchema();
    void close();
    void setAside();
    bool failed(const QSqlError &error);
    void recoverIfDamaged();
    std::optional<QByteArray> hashFromStatus(const FileIdentity &identity);
    bool rememberStatus(const FileIdentity &identity, const QByteArray &contentHash);
    bool storeCounts(const QByteArray &contentHash, const FileCounts &counts,
                     const QString &verdict);
    // The statement `sql`, prepared once for as long as the database is
    // open; none when it cannot be prepared.
    QSqlQuery *statement(std::unique_ptr<QSqlQuery> &kept, const QString &sql);
    std::optional<CachedCounts> findCounts(const QByteArray &contentHash);
    enum class Table { Counts, Statuses };
    void noteUse(Table table, qint64 id);
    void recordUses();
    void trim();
    void warnOnce(const QString &message);

    QString m_folder;
    QString m_databasePath;
    QString m_connection;
    CountCacheVersions m_versions;
    CountCacheOptions m_options;
    std::optional<FileIdentity> m_databaseFile;
    bool m_open = false;
    bool m_damaged = false;
    bool m_setAside = false;
    bool m_warned = false;
    QString m_lastError;
    bool m_lastErrorUnopenable = false;
    qsizetype m_storesSinceTrim = 0;
    struct PendingUse {
        Table table;
        qint64 id;
    };
    QList<PendingUse> m_pendingUses; // hits whose use time is not yet written
    std::unique_ptr<QSqlQuery> m_findStatus;
    std::unique_ptr<QSqlQuery> m_findCounts;
    std::unique_ptr<QSqlQuery> m_rememberStatus;
    std::unique_ptr<QSqlQuery> m_storeCounts;
    std::unique_ptr<QSqlQuery> m_noteCountsUse;
    std::unique_ptr<QSqlQuery> m_noteStatusUse;
};
