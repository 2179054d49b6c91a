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
#include <utility>

class QSqlError;
class QSqlQuery;
class QTimer;
struct OwnedResult;

// What decides whether stored counts still hold: the counting rules, the
// text extractor and the program itself, whose fixes can change figures too.
// Counts stored under other versions are never returned.
struct CountCacheVersions {
    QString rules;
    QString extractor;
    QString program;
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
    // Gets one line, at most once, when the cache cannot be used or stops
    // being used, or when a damaged cache file is set aside: what happened
    // and what to do. Nothing else is ever reported.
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
    QList<qint32> pagesWithoutText; // as FileResult holds them
    qint32 ocrPages = 0;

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
// cannot be made, a busy, damaged or full database) makes lookups miss and
// stores do nothing, with one line to the warn callback when the cache is
// given up.
//
// Nothing that another user could have placed is trusted or changed: the
// folder and every folder made on the way to it are owner-only, and a folder
// or file on the way that is a symbolic link, belongs to someone else or may
// be changed by others turns the cache off. A database that is not one of
// this cache's own is never written to. A damaged cache file of this user's
// own is renamed "counts.sqlite.damaged-<time>-<random>", with nothing ever
// replaced or deleted, and a fresh one is begun.
//
// Stores are queued and written together, in one transaction for up to a
// few thousand, by flush() or at destruction, and on a thread that runs an
// event loop within a second anyway; lookups see the queued ones. What is
// written together is taken as used at one moment, later than any write
// before it; within it, stores in the order they were made. A hit on a row
// whose use was recorded within the hour is not recorded again.
//
// One object is used only on the thread that made it; each thread makes its own.
class CountCache {
public:
    // $XDG_CACHE_HOME/Marbleton/Tallywick, whichever program asks.
    static QString defaultFolder();

    // Opens, or creates, the cache in `folder`. Each folder made on the way
    // is made owner-only. When `folder` lies within $XDG_CACHE_HOME, every
    // folder below that must be this user's own; otherwise `folder` itself.
    // `folder` is made owner-only when others may read it.
    CountCache(const QString &folder, CountCacheVersions versions, CountCacheOptions options = {});
    // Writes what is queued.
    ~CountCache();
    CountCache(const CountCache &) = delete;
    CountCache &operator=(const CountCache &) = delete;

    // True while the database is in use; false when every lookup misses.
    bool isOpen() const;

    // The file that `path` names now, and its counts when they are stored. An
    // unchanged file is known by its status data without being read; any
    // other is read once to hash its content. The key is invalid when the file
    // cannot be read; it is filled in even when the cache is not open. Stored
    // counts that no document can have (negative, words beyond characters,
    // more pages than the file has bytes...) are not found.
    CacheLookup lookup(const QString &path);

    // The file that `path` names now, and its counts when its status data
    // are known from an earlier count: the file itself is never read. The
    // key holds the identity, and a hash only when the status data were known;
    // nothing when the file cannot be examined.
    CacheLookup lookupByStatus(const QString &path);

    // Prepares for about `count` calls of lookupByStatus() to come. When
    // they are many beside the file states the cache knows, all those states
    // are read at once, with their counts, and the calls look there instead
    // of asking the database each time; a state that another program stores
    // meanwhile is then not found. Until endLookups().
    void beginLookups(qsizetype count);
    void endLookups();

    // The counts stored for the content that `key` holds, as a worker hashed
    // it. A file found so has its status data remembered, when they are
    // settled and the file is unchanged.
    std::optional<CachedCounts> lookupContent(const CacheKey &key);

    // Queues the counts of the file that `key` describes, all six of them.
    // Returns false, storing nothing, when the verdict says the document
    // needs a password (`Protected`, `InvalidPassword`): what it holds
    // depends on the password, not the content alone; or that it is
    // `Missing`, with no content to speak of. Also false when the key
    // is invalid, the file has changed since `key.identity` was taken, the
    // counts are ones no document can have, or the cache is not open.
    // A file found by its content alone has its status data remembered by
    // the next write; one whose counts were not found, with its counts.
    // The pages without text and those read with OCR are kept with them.
    bool store(const CacheKey &key, const FileCounts &counts, Unreadable verdict,
               const QList<qint32> &pagesWithoutText = {}, qint32 ocrPages = 0);

    // Writes the queued stores and uses in one transaction.
    void flush();

private:
    struct PendingStore {
        QByteArray contentHash;
        FileIdentity identity;
        bool withStatus = false;
        bool withCounts = false;
        FileCounts counts;
        QString verdict;
    };
    enum class Schema { Current, New, Rebuild, Foreign };

    bool open();
    bool openDatabase();
    bool readSchema(QSqlQuery &query, Schema &schema);
    QString notOurs() const;
    bool prepareSchema();
    bool enableWriteAheadLog(QSqlQuery &query);
    void close();
    // The path it was renamed to; empty when another program set it aside
    // first; nothing, with m_problem, when it could not be.
    std::optional<QString> setAside();
    bool failed(const QSqlError &error);
    void afterFailure();
    void stopUsing();
    std::optional<QByteArray> hashFromStatus(const FileIdentity &identity);
    std::optional<qint64> takeUseTime();
    bool writeStores(const QList<PendingStore> &stores, qint64 useTime);
    // The statement `sql`, prepared once for as long as the database is
    // open; none when it cannot be prepared. `sql` is made only then.
    QSqlQuery *statement(std::unique_ptr<QSqlQuery> &kept, const QString &sql);
    QSqlQuery *statement(std::unique_ptr<QSqlQuery> &kept, const std::function<QString()> &sql);
    std::optional<CachedCounts> findCounts(const QByteArray &contentHash, qint64 fileSize);
    std::optional<QByteArray> pendingHashFor(const FileIdentity &identity) const;
    std::optional<CachedCounts> pendingCountsFor(const QByteArray &contentHash);
    void queue(PendingStore pending);
    void flushSoon();
    bool roomToWrite(qsizetype stores) const;
    enum class Table { Counts, Statuses };
    // A hit on row `id`, whose use was last recorded as `lastUsed`.
    void noteUse(Table table, qint64 id, qint64 lastUsed);
    bool writeUses(qint64 useTime);
    void trim();
    void warnOnce(const QString &line);
    void warnUnused(const QString &reason);

    QString m_folder;
    QString m_databasePath;
    QString m_connection;
    CountCacheVersions m_versions;
    CountCacheOptions m_options;
    std::unique_ptr<OwnedResult> m_folderHandle; // the open folder, while it is in use
    std::optional<std::pair<quint64, quint64>> m_databaseFile; // device and inode
    bool m_open = false;
    bool m_registered = false; // counted among the process's open databases
    bool m_wasOpen = false;
    bool m_damaged = false;
    bool m_setAside = false;
    bool m_warned = false;
    QString m_problem;    // why the database was not opened
    QString m_stopReason; // why the cache is to be given up
    QString m_lastError;
    qsizetype m_storesSinceTrim = 0;
    qint64 m_largestLog = 0; // the largest the write-ahead log has been after a write
    struct PendingUse {
        Table table;
        qint64 id;
    };
    QList<PendingUse> m_pendingUses; // hits whose use time is not yet written
    QList<PendingStore> m_pendingStores;
    std::unique_ptr<QSqlQuery> m_findStatus;
    std::unique_ptr<QSqlQuery> m_findCounts;
    // Each for one row and for many at once.
    std::unique_ptr<QSqlQuery> m_rememberStatus[2];
    std::unique_ptr<QSqlQuery> m_storeCounts[2];
    std::unique_ptr<QSqlQuery> m_takeUseTime;
    std::unique_ptr<QSqlQuery> m_readUseTime;
    struct KnownStatuses;
    std::unique_ptr<KnownStatuses> m_known; // between beginLookups() and endLookups()
    std::unique_ptr<QTimer> m_flushTimer;
};
