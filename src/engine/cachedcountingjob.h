// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/countcache.h"
#include "engine/countingjob.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class CountCacheReplies;
class CountCacheWorker;

// A thread with the count cache open on it, for jobs that run one after
// another or side by side to share, so that the cache is opened once rather
// than for each job. The cache is opened at the first look-up, and closed,
// after every store still queued, when this object goes. The jobs that use it
// live on the thread that made it.
class CountCacheThread {
public:
    // `cacheFolder` as CachedCountingJob takes it; the results it keeps and
    // finds are those read with OCR in `ocrLanguages` (empty: without OCR).
    explicit CountCacheThread(QString cacheFolder, QString ocrLanguages = {});
    ~CountCacheThread();
    CountCacheThread(const CountCacheThread &) = delete;
    CountCacheThread &operator=(const CountCacheThread &) = delete;

    QString folder() const { return m_folder; }
    QString ocrLanguages() const { return m_ocrLanguages; }

private:
    friend class CachedCountingJob;
    QString m_folder;
    QString m_ocrLanguages;
    std::unique_ptr<CountCacheReplies> m_replies; // lives on the thread that made this
    QThread m_thread;
    CountCacheWorker *m_worker; // lives on m_thread
};

// Counts a list of files as CountingJob does, with the same signals, and
// extracts as little as it can:
// - a file whose status data (device, inode, size, times) the count cache
//   knows from an earlier count is not read at all; its result is what
//   counting it would give, under its own path;
// - any other file is read by a worker, which hashes the very bytes it
//   counts; a file of several parts whose content the cache, or an earlier
//   file of the job, already counted (a copy, a renamed file) is read no
//   further than its first part;
// - a file listed twice is extracted once, and each row gets its result;
// - every complete result of a file without a password is stored in the
//   cache under the hash of the content it was counted from: read, or read
//   as holding no text, with its pages counted.
// A request with a password is never looked up in the cache nor stored, and
// without a cache nothing is hashed.
//
// The cache is consulted on a thread of its own, file by file, and files are
// read as soon as their lookup misses. A cache that cannot be used only means
// that nothing is found in it. Results come in input order, each as soon as
// it and every one before it are ready.
class CachedCountingJob : public QObject {
    Q_OBJECT
public:
    // `cacheFolder` holds the count cache (CountCache::defaultFolder() for
    // the user's own); empty: no cache is read or written.
    CachedCountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                      QString cacheFolder, QObject *parent = nullptr);
    // Uses the cache open on `cacheThread`, which must outlive the job.
    CachedCountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                      CountCacheThread &cacheThread, QObject *parent = nullptr);
    ~CachedCountingJob() override;

    void start();

    // Starts no further file; files already being extracted finish, and the
    // results ready in order up to the first file not counted are delivered.
    // `finished(true)` follows, unless every file was delivered.
    void stop();

    // Stops at once: running tools are killed and nothing more is delivered
    // except `finished(true)`.
    void abort();

    int total() const { return static_cast<int>(m_requests.size()); }

signals:
    // A file is being counted now, once for each file: the first as the job
    // starts, a file that is extracted as its extraction begins, any other
    // (taken from the cache or from a file of the same content) just before
    // its result.
    void fileStarted(int index, const QString &path);
    void fileCounted(int index, const FileResult &result);
    // File `index` begins to read page `page` of `pageCount` with OCR.
    void ocrPageStarted(int index, int page, int pageCount);
    // Every file has been looked up, and those to be extracted are with the
    // workers: the thread that owns the job has time to spare until their
    // results come. Not emitted when the job is stopped first.
    void lookupsDone();
    void finished(bool stopped);
    // One line when the cache cannot be used or had to be set aside.
    void cacheWarning(const QString &line);

public:
    // What the cache thread found for one file.
    struct Lookup {
        CacheKey key;
        std::optional<CachedCounts> found;
    };
    // What the cache thread is to store for one file.
    struct Store {
        CacheKey key;
        FileCounts counts;
        Unreadable verdict = Unreadable::None;
        QList<qint32> pagesWithoutText;
        qint32 ocrPages = 0;
    };

private:
    friend class CountCacheWorker;

    CachedCountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                      std::unique_ptr<CountCacheThread> ownCacheThread,
                      CountCacheThread *cacheThread, QObject *parent);
    void onLookedUp(int index, const Lookup &lookup);
    void onLookupsDone();
    void onExtractionStarted(int extraction);
    void onContentRead(int extraction, const ReadContent &content);
    void onContentLookedUp(int extraction, const std::optional<CachedCounts> &found);
    void onExtracted(int extraction, const FileResult &result);
    void resolveCopy(int extraction, const FileResult &original);
    void onExtractionsFinished();
    void sendStores();
    void onStoresWritten();
    bool worthStoring(int index, const FileResult &result) const;
    void deliverReady();
    void finishIfDone();
    void startFile(int index);

    CountingContext m_context;
    QList<CountRequest> m_requests;
    int m_jobs;
    std::unique_ptr<CountCacheThread> m_ownCacheThread;
    CountCacheThread *m_cacheThread;
    quint64 m_replyId; // with the cache thread's replies
    std::shared_ptr<std::atomic<bool>> m_cancelLookups = std::make_shared<std::atomic<bool>>(false);

    QList<std::optional<FileResult>> m_ready;  // by input index, until delivered
    QList<bool> m_started;                     // by input index
    QHash<QByteArray, int> m_extractedAs;      // file state (and password) -> input index
    QList<int> m_toExtract;                    // input indexes, in order
    QHash<int, QList<int>> m_sameFile;         // input index -> later ones it stands for
    QHash<QByteArray, int> m_firstWithContent; // content hash -> input index
    QHash<int, FileResult> m_resultOf;         // of those first ones, once counted
    QHash<int, QList<int>> m_copiesWaiting;    // input index -> extractions of its copies
    QHash<int, ReadContent> m_copyContent;     // extraction of a copy -> what it read
    std::unique_ptr<CountingJob> m_extractions;
    int m_nextToDeliver = 0;
    bool m_lookupsDone = false;
    QList<Store> m_stores; // not yet handed to the cache thread
    QElapsedTimer m_storesAge;
    bool m_writingStores = false;
    bool m_storesWritten = false;
    bool m_extractionsDone = false;
    bool m_stopping = false;
    bool m_finished = false;
};
