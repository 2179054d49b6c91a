// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/countcache.h"
#include "engine/countingjob.h"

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
    // `cacheFolder` as CachedCountingJob takes it.
    explicit CountCacheThread(QString cacheFolder);
    ~CountCacheThread();
    CountCacheThread(const CountCacheThread &) = delete;
    CountCacheThread &operator=(const CountCacheThread &) = delete;

    QString folder() const { return m_folder; }

private:
    friend class CachedCountingJob;
    QString m_folder;
    std::unique_ptr<CountCacheReplies> m_replies; // lives on the thread that made this
    QThread m_thread;
    CountCacheWorker *m_worker; // lives on m_thread
};

// Counts a list of files as CountingJob does, with the same signals, and
// extracts as little as it can:
// - a file whose content the count cache already holds (under the current
//   counting rules and extractor) is not extracted; its result is what
//   counting it would give, under its own path;
// - files with the same content (a path listed twice, copies) are extracted
//   once, and each gets its own result;
// - every complete result of a file without a password is stored in the
//   cache: read, or read as holding no text, with its pages counted.
// A request with a password is never looked up in the cache nor stored.
//
// Each file's content is read and hashed, on a thread of the job's own,
// before the extractions begin. A cache that cannot be used only means that
// nothing is found in it. Results come in input order, each as soon as it and
// every one before it are ready.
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

private:
    friend class CountCacheWorker;

    CachedCountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                      std::unique_ptr<CountCacheThread> ownCacheThread,
                      CountCacheThread *cacheThread, QObject *parent);
    void onLookedUp(int index, const Lookup &lookup);
    void onLookupsDone();
    void startExtractions();
    void onExtractionStarted(int extraction);
    void onExtracted(int extraction, const FileResult &result);
    void onExtractionsFinished();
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
    CancelToken m_cancel;

    QList<CacheKey> m_keys;                   // by input index
    QList<std::optional<FileResult>> m_ready; // by input index, until delivered
    QList<bool> m_started;                    // by input index
    QHash<QByteArray, int> m_extractedAs;     // content (and password) -> input index
    QList<int> m_toExtract;                   // input indexes, in order
    QHash<int, QList<int>> m_sameContent;     // input index -> later ones it stands for
    std::unique_ptr<CountingJob> m_extractions;
    int m_nextToDeliver = 0;
    bool m_lookupsDone = false;
    bool m_extractionsDone = false;
    bool m_stopping = false;
    bool m_finished = false;
};
