// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/cachedcountingjob.h"

#include "engine/contenthash.h"
#include "engine/countingversions.h"

#include <QMetaObject>

// Reads and hashes the files and talks to the cache, away from the thread
// that owns the job: hashing reads whole files, and a store may wait for
// another program's write. Every call names its job, which is alive while the
// call runs: a job's destructor waits for the calls queued before it.
class CountCacheWorker : public QObject {
public:
    explicit CountCacheWorker(QString cacheFolder) : m_cacheFolder(std::move(cacheFolder)) {}

    void lookUpAll(CachedCountingJob *job, const QList<CountRequest> &requests) {
        const CurrentJob current(this, job);
        openCache();
        for (int index = 0; index < requests.size(); ++index) {
            if (job->m_cancelLookups)
                break;
            post(job, [index, lookup = lookUp(requests.at(index))](CachedCountingJob *target) {
                target->onLookedUp(index, lookup);
            });
        }
        post(job, [](CachedCountingJob *target) { target->onLookupsDone(); });
    }

    void store(CachedCountingJob *job, const CacheKey &key, const FileCounts &counts,
               Unreadable verdict) {
        const CurrentJob current(this, job);
        if (m_cache)
            m_cache->store(key, counts, verdict);
    }

    void close() { m_cache.reset(); }

private:
    // Warnings go to the job whose call is running; there is none as the
    // cache closes.
    struct CurrentJob {
        CurrentJob(CountCacheWorker *worker, CachedCountingJob *job) : m_worker(worker) {
            m_worker->m_currentJob = job;
        }
        ~CurrentJob() { m_worker->m_currentJob = nullptr; }
        CountCacheWorker *m_worker;
    };

    template <typename Call> static void post(CachedCountingJob *job, Call call) {
        QMetaObject::invokeMethod(
            job, [job, call] { call(job); }, Qt::QueuedConnection);
    }

    void openCache() {
        if (m_opened || m_cacheFolder.isEmpty())
            return;
        m_opened = true;
        const CountCacheVersions versions = countCacheVersions();
        CountCacheOptions options;
        options.warn = [this](const QString &line) { warn(line); };
        m_cache = std::make_unique<CountCache>(m_cacheFolder, versions, options);
    }

    void warn(const QString &line) {
        if (m_currentJob)
            post(m_currentJob, [line](CachedCountingJob *job) { emit job->cacheWarning(line); });
    }

    CachedCountingJob::Lookup lookUp(const CountRequest &request) {
        CachedCountingJob::Lookup lookup;
        // What a password opens is not a property of the content alone.
        if (m_cache && request.password.isEmpty()) {
            CacheLookup found = m_cache->lookup(request.path);
            lookup.key = std::move(found.key);
            lookup.found = std::move(found.found);
            return lookup;
        }
        lookup.key.path = request.path;
        if (const std::optional<ContentHash> content = hashFileContent(request.path)) {
            lookup.key.identity = content->identity;
            lookup.key.contentHash = content->digest;
        }
        return lookup;
    }

    const QString m_cacheFolder;
    bool m_opened = false;
    std::unique_ptr<CountCache> m_cache;
    CachedCountingJob *m_currentJob = nullptr;
};

CountCacheThread::CountCacheThread(QString cacheFolder)
    : m_folder(std::move(cacheFolder)), m_worker(new CountCacheWorker(m_folder)) {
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
    : QObject(parent), m_context(std::move(context)), m_requests(std::move(requests)), m_jobs(jobs),
      m_ownCacheThread(std::make_unique<CountCacheThread>(std::move(cacheFolder))),
      m_cacheThread(m_ownCacheThread.get()), m_keys(m_requests.size()), m_ready(m_requests.size()),
      m_started(m_requests.size(), false) {
    qRegisterMetaType<FileResult>();
}

CachedCountingJob::CachedCountingJob(CountingContext context, QList<CountRequest> requests,
                                     int jobs, CountCacheThread &cacheThread, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_requests(std::move(requests)), m_jobs(jobs),
      m_cacheThread(&cacheThread), m_keys(m_requests.size()), m_ready(m_requests.size()),
      m_started(m_requests.size(), false) {
    qRegisterMetaType<FileResult>();
}

CachedCountingJob::~CachedCountingJob() {
    m_cancelLookups = true;
    m_cancel.cancel();
    m_extractions.reset();
    if (m_ownCacheThread) {
        m_ownCacheThread.reset();
        return;
    }
    // The calls queued for this job must be over before it goes.
    QMetaObject::invokeMethod(
        m_cacheThread->m_worker, [] {}, Qt::BlockingQueuedConnection);
}

void CachedCountingJob::start() {
    if (m_requests.isEmpty()) {
        m_finished = true;
        emit finished(false);
        return;
    }
    CountCacheWorker *worker = m_cacheThread->m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, job = this, requests = m_requests] { worker->lookUpAll(job, requests); },
        Qt::QueuedConnection);
    // The first file's lookup begins now; whoever shows progress can say so
    // at once.
    startFile(0);
}

void CachedCountingJob::stop() {
    if (m_finished)
        return;
    m_stopping = true;
    m_cancelLookups = true;
    // Only the lookups use this token: the extractions under way go on.
    m_cancel.cancel();
    if (m_extractions)
        m_extractions->stop();
    finishIfDone();
}

void CachedCountingJob::abort() {
    m_stopping = true;
    m_cancelLookups = true;
    m_cancel.cancel();
    if (m_extractions)
        m_extractions->abort();
    for (std::optional<FileResult> &ready : m_ready)
        ready.reset();
    if (!m_finished) {
        m_finished = true;
        emit finished(true);
    }
}

void CachedCountingJob::onLookedUp(int index, const Lookup &lookup) {
    if (m_finished)
        return;
    m_keys[index] = lookup.key;
    if (lookup.found) {
        FileResult result;
        result.path = m_requests.at(index).path;
        result.counts = lookup.found->counts;
        result.unreadable = lookup.found->verdict;
        m_ready[index] = result;
        deliverReady();
        return;
    }
    if (lookup.key.isValid()) {
        const QByteArray content =
            lookup.key.contentHash + '\0' + m_requests.at(index).password.toUtf8();
        if (const auto first = m_extractedAs.constFind(content); first != m_extractedAs.cend()) {
            m_sameContent[*first].append(index);
            return;
        }
        m_extractedAs.insert(content, index);
    }
    m_toExtract.append(index);
}

void CachedCountingJob::onLookupsDone() {
    if (m_finished)
        return;
    m_lookupsDone = true;
    if (!m_stopping && !m_toExtract.isEmpty())
        startExtractions();
    else
        m_extractionsDone = true;
    finishIfDone();
}

void CachedCountingJob::startExtractions() {
    QList<CountRequest> requests;
    requests.reserve(m_toExtract.size());
    for (const int index : std::as_const(m_toExtract))
        requests.append(m_requests.at(index));
    m_extractions = std::make_unique<CountingJob>(m_context, requests, m_jobs);
    connect(m_extractions.get(), &CountingJob::fileStarted, this,
            [this](int extraction) { onExtractionStarted(extraction); });
    connect(m_extractions.get(), &CountingJob::fileCounted, this, &CachedCountingJob::onExtracted);
    connect(m_extractions.get(), &CountingJob::finished, this,
            &CachedCountingJob::onExtractionsFinished);
    m_extractions->start();
}

void CachedCountingJob::onExtractionStarted(int extraction) {
    if (!m_finished)
        startFile(m_toExtract.at(extraction));
}

void CachedCountingJob::onExtracted(int extraction, const FileResult &result) {
    if (m_finished)
        return;
    const int index = m_toExtract.at(extraction);
    if (worthStoring(index, result)) {
        CountCacheWorker *worker = m_cacheThread->m_worker;
        QMetaObject::invokeMethod(
            worker,
            [worker, job = this, key = m_keys.at(index), counts = result.counts,
             verdict = result.unreadable] { worker->store(job, key, counts, verdict); },
            Qt::QueuedConnection);
    }
    m_ready[index] = result;
    for (const int same : m_sameContent.value(index)) {
        FileResult copy = result;
        copy.path = m_requests.at(same).path;
        m_ready[same] = copy;
    }
    deliverReady();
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
           m_keys.at(index).isValid() && !result.cancelled && result.problem.isEmpty() &&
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
    m_finished = true;
    emit finished(!allDelivered);
}
