// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cachedcountingjob.h"

#include "engine/countingversions.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMetaObject>

#include <utility>

// Lives on the thread that made the cache thread, and hands what the cache
// thread found to the job it is for, as long as that job exists. A job
// therefore never waits for the cache thread as it goes, and the stores it
// queued are made after it.
class CountCacheReplies : public QObject {
public:
    quint64 add(CachedCountingJob *job) {
        m_jobs.insert(++m_lastId, job);
        return m_lastId;
    }
    void remove(quint64 id) { m_jobs.remove(id); }

    // Called on any thread; `call` runs on this object's thread, if at all.
    template <typename Call> void post(quint64 id, Call call) {
        QMetaObject::invokeMethod(
            this,
            [this, id, call] {
                if (CachedCountingJob *job = m_jobs.value(id))
                    call(job);
            },
            Qt::QueuedConnection);
    }

private:
    QHash<quint64, CachedCountingJob *> m_jobs;
    quint64 m_lastId = 0;
};

namespace {
constexpr qsizetype LookupBatch = 256;
constexpr qint64 LookupBatchMilliseconds = 2;
// Results go to the cache thread in batches too: a hand-over wakes it, and
// waking it for every small file costs more than storing the file's counts.
constexpr qsizetype StoreBatch = 128;
constexpr qint64 StoreBatchMilliseconds = 1000;
} // namespace

// Talks to the cache away from the thread that owns the jobs: a lookup
// examines the file, and a store may wait for another program's write. Jobs
// are named by their number with the replies.
class CountCacheWorker : public QObject {
public:
    CountCacheWorker(QString cacheFolder, QString ocrLanguages, CountCacheReplies *replies)
        : m_cacheFolder(std::move(cacheFolder)), m_ocrLanguages(std::move(ocrLanguages)),
          m_replies(replies) {}

    void lookUpAll(quint64 job, const std::shared_ptr<const std::atomic<bool>> &cancelled,
                   const QList<CountRequest> &requests) {
        const CurrentJob current(this, job);
        openCache();
        // Lookups go to the job in batches: a hand-over between threads costs
        // about as much as a lookup itself. The first goes at once, so that
        // the reading begins, and none waits long.
        QList<CachedCountingJob::Lookup> batch;
        int first = 0;
        QElapsedTimer batchAge;
        const auto handOver = [&](int next) {
            if (batch.isEmpty())
                return;
            m_replies->post(job, [first, lookups = std::move(batch)](CachedCountingJob *target) {
                for (qsizetype i = 0; i < lookups.size(); ++i)
                    target->onLookedUp(first + static_cast<int>(i), lookups.at(i));
            });
            batch = {};
            first = next;
        };
        for (int index = 0; index < requests.size(); ++index) {
            if (*cancelled)
                break;
            if (batch.isEmpty())
                batchAge.start();
            batch.append(lookUp(requests.at(index)));
            if (index == 0 || batch.size() >= LookupBatch ||
                batchAge.elapsed() >= LookupBatchMilliseconds)
                handOver(index + 1);
            // For the rest, the cache may read at once what it knows.
            if (index == 0 && m_cache)
                m_cache->beginLookups(requests.size() - 1);
        }
        handOver(0);
        if (m_cache)
            m_cache->endLookups();
        m_replies->post(job, [](CachedCountingJob *target) { target->onLookupsDone(); });
    }

    void lookUpContent(quint64 job, int extraction, const CacheKey &key) {
        const CurrentJob current(this, job);
        std::optional<CachedCounts> found;
        if (m_cache)
            found = m_cache->lookupContent(key);
        m_replies->post(job, [extraction, found](CachedCountingJob *target) {
            target->onContentLookedUp(extraction, found);
        });
    }

    void store(quint64 job, const QList<CachedCountingJob::Store> &stores) {
        const CurrentJob current(this, job);
        if (!m_cache)
            return;
        for (const CachedCountingJob::Store &one : stores)
            m_cache->store(one.key, one.counts, one.verdict, one.pagesWithoutText, one.ocrPages);
    }

    // Writes what is queued, and then tells the job.
    void flush(quint64 job) {
        {
            const CurrentJob current(this, job);
            if (m_cache)
                m_cache->flush();
        }
        m_replies->post(job, [](CachedCountingJob *target) { target->onStoresWritten(); });
    }

    void close() { m_cache.reset(); }

private:
    // Warnings go to the job whose call is running, while it exists; there
    // is none as the cache closes.
    struct CurrentJob {
        CurrentJob(CountCacheWorker *worker, quint64 job) : m_worker(worker) {
            m_worker->m_currentJob = job;
        }
        ~CurrentJob() { m_worker->m_currentJob = 0; }
        CountCacheWorker *m_worker;
    };

    void openCache() {
        if (m_opened || m_cacheFolder.isEmpty())
            return;
        m_opened = true;
        const CountCacheVersions versions = countCacheVersions(m_ocrLanguages);
        CountCacheOptions options;
        options.warn = [this](const QString &line) { warn(line); };
        m_cache = std::make_unique<CountCache>(m_cacheFolder, versions, options);
    }

    void warn(const QString &line) {
        if (m_currentJob != 0)
            m_replies->post(m_currentJob,
                            [line](CachedCountingJob *job) { emit job->cacheWarning(line); });
    }

    // Only the file's status data are examined here; its content is hashed
    // by the worker that reads it, so that counts are only ever kept under
    // the content they were counted from.
    CachedCountingJob::Lookup lookUp(const CountRequest &request) {
        CachedCountingJob::Lookup lookup;
        // What a password opens is not a property of the content alone.
        if (m_cache && request.password.isEmpty()) {
            CacheLookup found = m_cache->lookupByStatus(request.path);
            lookup.key = std::move(found.key);
            lookup.found = std::move(found.found);
            return lookup;
        }
        lookup.key.path = request.path;
        if (const std::optional<FileIdentity> identity = fileIdentity(request.path))
            lookup.key.identity = *identity;
        return lookup;
    }

    const QString m_cacheFolder;
    const QString m_ocrLanguages;
    CountCacheReplies *const m_replies;
    bool m_opened = false;
    std::unique_ptr<CountCache> m_cache;
    quint64 m_currentJob = 0;
};

CountCacheThread::CountCacheThread(QString cacheFolder, QString ocrLanguages)
    : m_folder(std::move(cacheFolder)), m_ocrLanguages(std::move(ocrLanguages)),
      m_replies(std::make_unique<CountCacheReplies>()),
      m_worker(new CountCacheWorker(m_folder, m_ocrLanguages, m_replies.get())) {
    m_worker->moveToThread(&m_thread);
    m_thread.start();
}

CountCacheThread::~CountCacheThread() {
    // After the stores still queued: the cache records its last uses as it closes.
    CountCacheWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker] {
            worker->close();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;
}

CachedCountingJob::CachedCountingJob(CountingContext context, QList<CountRequest> requests,
                                     int jobs, QString cacheFolder, QObject *parent)
    : CachedCountingJob(
          context, std::move(requests), jobs,
          std::make_unique<CountCacheThread>(std::move(cacheFolder), context.ocrLanguages), nullptr,
          parent) {}

CachedCountingJob::CachedCountingJob(CountingContext context, QList<CountRequest> requests,
                                     int jobs, CountCacheThread &cacheThread, QObject *parent)
    : CachedCountingJob(std::move(context), std::move(requests), jobs, nullptr, &cacheThread,
                        parent) {}

CachedCountingJob::CachedCountingJob(CountingContext context, QList<CountRequest> requests,
                                     int jobs, std::unique_ptr<CountCacheThread> ownCacheThread,
                                     CountCacheThread *cacheThread, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_requests(std::move(requests)), m_jobs(jobs),
      m_ownCacheThread(std::move(ownCacheThread)),
      m_cacheThread(m_ownCacheThread ? m_ownCacheThread.get() : cacheThread),
      m_replyId(m_cacheThread->m_replies->add(this)), m_ready(m_requests.size()),
      m_started(m_requests.size(), false) {
    qRegisterMetaType<FileResult>();
}

CachedCountingJob::~CachedCountingJob() {
    *m_cancelLookups = true;
    m_extractions.reset();
    m_cacheThread->m_replies->remove(m_replyId);
    // A cache thread of the job's own closes after the stores queued for it.
    m_ownCacheThread.reset();
}

void CachedCountingJob::start() {
    if (m_requests.isEmpty()) {
        m_finished = true;
        emit finished(false);
        return;
    }
    CountingContext context = m_context;
    context.hashContent = !m_cacheThread->folder().isEmpty();
    context.holdForContent = context.hashContent;
    m_extractions = std::make_unique<CountingJob>(context, QList<CountRequest>(), m_jobs);
    m_extractions->expectMoreRequests();
    connect(m_extractions.get(), &CountingJob::fileStarted, this,
            [this](int extraction) { onExtractionStarted(extraction); });
    connect(m_extractions.get(), &CountingJob::contentRead, this,
            &CachedCountingJob::onContentRead);
    connect(m_extractions.get(), &CountingJob::fileCounted, this, &CachedCountingJob::onExtracted);
    connect(m_extractions.get(), &CountingJob::ocrPageStarted, this,
            [this](int extraction, int page, int pageCount) {
                if (!m_finished)
                    emit ocrPageStarted(m_toExtract.at(extraction), page, pageCount);
            });
    connect(m_extractions.get(), &CountingJob::finished, this,
            &CachedCountingJob::onExtractionsFinished);
    m_extractions->start();

    CountCacheWorker *worker = m_cacheThread->m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, job = m_replyId, cancelled = m_cancelLookups, requests = m_requests] {
            worker->lookUpAll(job, cancelled, requests);
        },
        Qt::QueuedConnection);
    // The first file's lookup begins now; whoever shows progress can say so
    // at once.
    startFile(0);
}

void CachedCountingJob::stop() {
    if (m_finished)
        return;
    m_stopping = true;
    // The lookups end; the extractions under way go on.
    *m_cancelLookups = true;
    if (m_extractions)
        m_extractions->stop();
    finishIfDone();
}

void CachedCountingJob::abort() {
    m_stopping = true;
    *m_cancelLookups = true;
    if (m_extractions)
        m_extractions->abort();
    for (std::optional<FileResult> &ready : m_ready)
        ready.reset();
    if (!m_finished) {
        m_finished = true;
        emit finished(true);
    }
}

namespace {
// A file in one state, as a lookup found it: the same path listed twice, or
// two names of one file, are the same file while their status data agree.
QByteArray fileStateKey(const FileIdentity &identity, const QString &password) {
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << identity.device << identity.inode << identity.size << identity.modified
        << identity.changed << password;
    return key;
}
} // namespace

void CachedCountingJob::onLookedUp(int index, const Lookup &lookup) {
    if (m_finished || m_stopping)
        return;
    // A result kept has no sentences: with repetitions, the file is read.
    if (lookup.found && !m_context.repetitions) {
        FileResult result;
        result.path = m_requests.at(index).path;
        result.counts = lookup.found->counts;
        result.unreadable = lookup.found->verdict;
        result.pagesWithoutText = lookup.found->pagesWithoutText;
        result.ocrPages = lookup.found->ocrPages;
        m_ready[index] = result;
        deliverReady();
        return;
    }
    if (lookup.key.identity.inode != 0 || lookup.key.identity.device != 0) {
        const QByteArray state = fileStateKey(lookup.key.identity, m_requests.at(index).password);
        if (const auto first = m_extractedAs.constFind(state); first != m_extractedAs.cend()) {
            m_sameFile[*first].append(index);
            return;
        }
        m_extractedAs.insert(state, index);
    }
    m_toExtract.append(index);
    m_extractions->append(m_requests.at(index));
}

void CachedCountingJob::onLookupsDone() {
    if (m_finished)
        return;
    m_lookupsDone = true;
    if (m_extractions)
        m_extractions->endOfRequests();
    if (!m_stopping)
        emit lookupsDone();
    finishIfDone();
}

void CachedCountingJob::onExtractionStarted(int extraction) {
    if (!m_finished)
        startFile(m_toExtract.at(extraction));
}

void CachedCountingJob::onContentRead(int extraction, const ReadContent &content) {
    if (m_finished)
        return;
    const int index = m_toExtract.at(extraction);
    // A copy of a file of this job takes that file's result. With
    // repetitions it is read like any other file: the results are not held
    // for their copies, as their sentences would fill the memory.
    if (const auto first = m_firstWithContent.constFind(content.hash);
        !m_context.repetitions && first != m_firstWithContent.cend() && *first != index) {
        // It is stored under its own name too, so that its status data are
        // known next time.
        m_copyContent.insert(extraction, content);
        if (const auto counted = m_resultOf.constFind(*first); counted != m_resultOf.cend())
            resolveCopy(extraction, *counted);
        else
            m_copiesWaiting[*first].append(extraction);
        return;
    }
    if (!m_context.repetitions)
        m_firstWithContent.insert(content.hash, index);
    CacheKey key;
    key.path = m_requests.at(index).path;
    key.identity = content.identity;
    key.contentHash = content.hash;
    key.statusSettled = content.settled;
    CountCacheWorker *worker = m_cacheThread->m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, job = m_replyId, extraction, key] { worker->lookUpContent(job, extraction, key); },
        Qt::QueuedConnection);
}

void CachedCountingJob::onContentLookedUp(int extraction,
                                          const std::optional<CachedCounts> &found) {
    if (m_finished || !m_extractions)
        return;
    if (!found || m_context.repetitions) {
        m_extractions->proceed(extraction);
        return;
    }
    FileResult result;
    result.counts = found->counts;
    result.unreadable = found->verdict;
    result.pagesWithoutText = found->pagesWithoutText;
    result.ocrPages = found->ocrPages;
    m_extractions->resolve(extraction, result);
}

void CachedCountingJob::onExtracted(int extraction, const FileResult &result) {
    if (m_finished)
        return;
    const int index = m_toExtract.at(extraction);
    if (worthStoring(index, result)) {
        Store store;
        store.key.path = m_requests.at(index).path;
        store.key.identity = result.content.identity;
        store.key.contentHash = result.content.hash;
        store.key.statusSettled = result.content.settled;
        store.counts = result.counts;
        store.verdict = result.unreadable;
        store.pagesWithoutText = result.pagesWithoutText;
        store.ocrPages = result.ocrPages;
        if (m_stores.isEmpty())
            m_storesAge.start();
        m_stores.append(store);
        if (m_stores.size() >= StoreBatch || m_storesAge.elapsed() >= StoreBatchMilliseconds)
            sendStores();
    }
    FileResult counted = result;
    counted.content = {};
    m_ready[index] = counted;
    for (const int same : m_sameFile.take(index)) {
        FileResult copy = counted;
        copy.path = m_requests.at(same).path;
        m_ready[same] = copy;
    }
    if (m_firstWithContent.value(result.content.hash, -1) == index &&
        !result.content.hash.isEmpty()) {
        m_resultOf.insert(index, counted);
        for (const int copy : m_copiesWaiting.take(index))
            resolveCopy(copy, counted);
    } else {
        // Read to no result that its copies could share (a worker failed, or
        // the file changed): they are read themselves, and so are copies met
        // from now on.
        m_firstWithContent.removeIf([index](const auto &first) { return first.value() == index; });
        for (const int copy : m_copiesWaiting.take(index))
            m_extractions->proceed(copy);
    }
    deliverReady();
}

void CachedCountingJob::resolveCopy(int extraction, const FileResult &original) {
    FileResult copy = original;
    copy.content = m_copyContent.take(extraction);
    m_extractions->resolve(extraction, copy);
}

void CachedCountingJob::onExtractionsFinished() {
    if (m_finished)
        return;
    m_extractionsDone = true;
    finishIfDone();
}

bool CachedCountingJob::worthStoring(int index, const FileResult &result) const {
    // Only what counting the content alone decides, complete: no stopped or
    // failed step, no tool that could not do its work, every count taken.
    return !m_cacheThread->folder().isEmpty() && m_requests.at(index).password.isEmpty() &&
           !result.content.hash.isEmpty() && !result.cancelled && result.problem.isEmpty() &&
           result.failures.isEmpty() &&
           (result.unreadable == Unreadable::None || result.unreadable == Unreadable::NoText);
}

void CachedCountingJob::startFile(int index) {
    if (m_started.at(index))
        return;
    m_started[index] = true;
    emit fileStarted(index, m_requests.at(index).path);
}

void CachedCountingJob::deliverReady() {
    while (!m_finished && m_nextToDeliver < m_requests.size() && m_ready.at(m_nextToDeliver)) {
        const int index = m_nextToDeliver++;
        const FileResult result = *m_ready.at(index);
        m_ready[index].reset();
        startFile(index);
        if (m_finished)
            return;
        emit fileCounted(index, result);
    }
    finishIfDone();
}

void CachedCountingJob::finishIfDone() {
    if (m_finished)
        return;
    const bool allDelivered = m_nextToDeliver >= m_requests.size();
    if (!allDelivered && !(m_stopping && m_lookupsDone && m_extractionsDone))
        return;
    // The job ends once what it stored is written, so that whatever comes
    // next finds it, and a failure to write it reaches this job's owner.
    if (!m_storesWritten) {
        if (!m_writingStores) {
            m_writingStores = true;
            sendStores();
            CountCacheWorker *worker = m_cacheThread->m_worker;
            QMetaObject::invokeMethod(
                worker, [worker, job = m_replyId] { worker->flush(job); }, Qt::QueuedConnection);
        }
        return;
    }
    m_finished = true;
    emit finished(!allDelivered);
}

void CachedCountingJob::sendStores() {
    if (m_stores.isEmpty())
        return;
    CountCacheWorker *worker = m_cacheThread->m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, job = m_replyId, stores = std::exchange(m_stores, {})] {
            worker->store(job, stores);
        },
        Qt::QueuedConnection);
}

void CachedCountingJob::onStoresWritten() {
    m_storesWritten = true;
    finishIfDone();
}
