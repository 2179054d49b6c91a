// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"

#include "engine/pagecount.h"
#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QMetaObject>
#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>

namespace {
// An OCR page's limit grows and shrinks with the time given for a file, the
// usual minute giving it two.
WorkerTimeLimit timeLimitFor(const CountingContext &context) {
    WorkerTimeLimit limit;
    if (context.timeout.count() > 0) {
        limit.fixed = context.timeout;
        limit.perPage = std::chrono::milliseconds(0);
        limit.ocrPage = std::chrono::duration_cast<std::chrono::milliseconds>(context.timeout) * 2;
    }
    return limit;
}

constexpr int OcrPagesPerPart = 4;

QString reportPath(const QString &scratchFolder) {
    return scratchFolder + QStringLiteral("/pages-") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".report");
}
} // namespace

// A file under way: its parts' figures as they come, in page order.
struct CountingJob::FileState {
    FileResult result;
    qint32 pageCount = 0;
    QList<std::optional<PartialMeasures>> parts{std::nullopt};
    int partsLeft = 1;
    bool split = false;  // the parts after the first are known
    int sharedBy = 1;    // the workers its parts after the first are meant for
    bool failed = false; // the file is unreadable; its other parts do not matter
    // A worker crashed, ran out of time or could not start: the result says
    // as much about the worker as about the file, and is not kept.
    bool workerFailed = false;
    std::optional<ReadContent> content;        // as the first part to tell it found
    QList<qint32> pagesWithoutText;            // of the parts read so far, in any order
    QHash<int, QList<SegmentFigure>> segments; // of each part read so far
    // Held for its owner's word on its content: the split it waits to make.
    std::optional<std::pair<qint32, qint32>> heldSplit;
};

CountingJob::CountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                         QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_requests(std::move(requests)),
      m_jobs(qMax(1, jobs)), m_timeLimit(timeLimitFor(m_context)) {
    qRegisterMetaType<FileResult>();
    m_context.pagesPerPart = qMax(1, m_context.pagesPerPart);
    // A page read with OCR takes seconds: a scan is shared among the workers
    // in parts of a few pages, so that every core reads some.
    if (!m_context.ocrLanguages.isEmpty())
        m_context.pagesPerPart = qMin(m_context.pagesPerPart, OcrPagesPerPart);
    m_workers = m_context.workers;
    if (!m_workers) {
        m_ownWorkers = std::make_unique<WorkerPool>(m_context.tools.worker, m_jobs);
        m_workers = m_ownWorkers.get();
    }
    m_toolThreads.setMaxThreadCount(m_jobs);
    connect(m_workers, &WorkerPool::opened, this, &CountingJob::onOpened);
    connect(m_workers, &WorkerPool::answered, this, &CountingJob::onAnswer);
    connect(m_workers, &WorkerPool::progressed, this, &CountingJob::onProgress);
    // A worker freed by another job's answer may take this job's next part.
    connect(m_workers, &WorkerPool::workerFreed, this, &CountingJob::launchMore,
            Qt::QueuedConnection);
}

CountingJob::~CountingJob() {
    cancelParts();
    m_cancel.cancel();
    m_toolThreads.waitForDone();
}

void CountingJob::start() {
    launchMore();
}

void CountingJob::expectMoreRequests() {
    m_moreRequests = true;
}

void CountingJob::append(const CountRequest &request) {
    m_requests.append(request);
    launchMore();
}

void CountingJob::endOfRequests() {
    m_moreRequests = false;
    launchMore();
}

void CountingJob::proceed(int index) {
    const std::shared_ptr<FileState> file = m_files.value(index);
    if (m_finished || !file || !file->heldSplit)
        return;
    const auto [pageCount, firstPartEnd] = *file->heldSplit;
    file->heldSplit.reset();
    if (!file->split && !file->failed)
        splitFile(*file, index, pageCount, firstPartEnd);
    // Its first part may be all there was to read, and read already.
    if (file->partsLeft == 0 && !file->failed)
        settleFile(index);
    launchMore();
}

void CountingJob::resolve(int index, const FileResult &result) {
    const std::shared_ptr<FileState> file = m_files.take(index);
    if (m_finished || !file)
        return;
    // Answers still to come for its parts find no file and are dropped.
    m_parts.removeIf([index](const Part &part) { return part.file == index; });
    FileResult resolved = result;
    resolved.path = m_requests.at(index).path;
    // What was read of it, when the answer does not say: its copies may share it.
    if (resolved.content.hash.isEmpty() && file->content)
        resolved.content = *file->content;
    if (m_context.store)
        m_context.store->keep(m_requests.at(index), resolved);
    complete(index, resolved);
    launchMore();
}

void CountingJob::stop() {
    m_stopping = true;
    launchMore();
}

void CountingJob::abort() {
    if (m_finished)
        return;
    m_stopping = true;
    m_finished = true;
    cancelParts();
    m_cancel.cancel();
    m_toolThreads.clear();
    m_toolThreads.waitForDone();
    m_files.clear();
    m_parts.clear();
    m_ready.clear();
    emit finished(true);
}

void CountingJob::cancelParts() {
    const QList<quint32> sent = m_sent.keys();
    m_sent.clear();
    for (const quint32 id : sent)
        m_workers->cancel(id);
}

void CountingJob::launchMore() {
    while (!m_finished && m_sent.size() < m_jobs && m_workers->idleCount() > 0) {
        if (!m_parts.isEmpty()) {
            if (!sendPart(m_parts.takeFirst()))
                break;
        } else if (!startNextFile()) {
            break;
        }
    }
    finishIfDone();
}

bool CountingJob::startNextFile() {
    if (m_stopping || m_nextToLaunch >= m_requests.size())
        return false;
    const int index = m_nextToLaunch++;
    const CountRequest request = m_requests.at(index);
    emit fileStarted(index, request.path);
    if (m_finished)
        return false;
    if (m_context.store) {
        if (std::optional<FileResult> kept = m_context.store->lookUp(request)) {
            kept->path = request.path;
            complete(index, *kept);
            return !m_finished;
        }
    }
    auto file = std::make_shared<FileState>();
    file->result.path = request.path;
    m_files.insert(index, file);
    // The last file, with workers to spare, is shared among them: its first
    // part is its first page, and the page count that comes with it divides
    // the rest evenly.
    qint32 firstPartPages = m_context.pagesPerPart;
    const int spare = qMin(m_jobs - static_cast<int>(m_sent.size()), m_workers->idleCount()) - 1;
    if (spare > 0 && m_nextToLaunch >= m_requests.size() && !m_moreRequests && m_parts.isEmpty()) {
        file->sharedBy = spare + 1;
        firstPartPages = 1;
    }
    sendPart({index, 1, 0, firstPartPages, 0});
    return true;
}

bool CountingJob::sendPart(const Part &part) {
    const CountRequest &file = m_requests.at(part.file);
    WorkerRequest request;
    request.path = toNativePath(file.path);
    request.password = file.password;
    request.firstPage = part.firstPage;
    request.lastPage = part.lastPage;
    request.pageLimit = part.pageLimit;
    request.hashContent = m_context.hashContent && file.password.isEmpty();
    request.ocrLanguages = m_context.ocrLanguages;
    request.segments = m_context.repetitions;
    request.ocrPageMilliseconds = static_cast<qint32>(
        qMin<qint64>(m_timeLimit.ocrPage.count(), std::numeric_limits<qint32>::max()));
    const std::optional<quint32> id = m_workers->send(request, m_timeLimit);
    if (id)
        m_sent.insert(*id, part);
    else
        m_parts.prepend(part);
    return id.has_value();
}

void CountingJob::onAnswer(quint32 id, const WorkerOutcome &outcome) {
    if (m_finished || !m_sent.contains(id))
        return;
    const Part part = m_sent.take(id);
    // Answers for a file that failed already are dropped.
    if (const std::shared_ptr<FileState> file = m_files.value(part.file); file && !file->failed) {
        --file->partsLeft;
        if (outcome.reply) {
            takeReply(*file, part, *outcome.reply);
        } else {
            file->workerFailed = true;
            failFile(part.file, Unreadable::Damaged, outcome.failure);
        }
    }
    launchMore();
}

void CountingJob::takeReply(FileState &file, const Part &part, const WorkerReply &reply) {
    const bool firstPart = part.index == 0;
    switch (reply.status) {
    case DocumentStatus::Ok:
        break;
    case DocumentStatus::NeedsPassword:
    case DocumentStatus::WrongPassword:
        file.result.counts.pages = reply.pageCount;
        failFile(part.file,
                 reply.status == DocumentStatus::NeedsPassword ? Unreadable::Protected
                                                               : Unreadable::InvalidPassword,
                 {});
        return;
    case DocumentStatus::Damaged:
    case DocumentStatus::Missing:
        failFile(part.file,
                 reply.status == DocumentStatus::Damaged ? Unreadable::Damaged
                                                         : Unreadable::Missing,
                 firstPart ? reply.reason : QStringLiteral("changed while it was read"));
        return;
    }

    if (!takeContent(file, part.file, reply.content))
        return;
    // A file held for word on its content keeps waiting for it: its first
    // part is all that is read of a copy whose counts are known.
    if (firstPart && !file.split && !file.heldSplit)
        splitFile(file, part.file, reply.pageCount, reply.lastPage);
    const qint32 pageCount = file.heldSplit ? file.heldSplit->first : file.pageCount;
    if (reply.pageCount != pageCount ||
        (!firstPart && (reply.firstPage != part.firstPage || reply.lastPage != part.lastPage))) {
        failFile(part.file, Unreadable::Damaged, QStringLiteral("changed while it was read"));
        return;
    }
    file.parts[part.index] = reply.figures;
    file.pagesWithoutText += reply.pagesWithoutText;
    if (!reply.segments.isEmpty())
        file.segments.insert(part.index, reply.segments);
    file.result.ocrPages += reply.ocrPages;
    if (file.result.ocrProblem.isEmpty())
        file.result.ocrProblem = reply.ocrProblem;
    if (file.partsLeft == 0 && !file.heldSplit)
        settleFile(part.file);
}

void CountingJob::onProgress(quint32 id, const WorkerProgress &progress) {
    if (m_finished || !m_sent.contains(id))
        return;
    emit ocrPageStarted(m_sent.value(id).file, progress.page, progress.pageCount);
}

void CountingJob::onOpened(quint32 id, const WorkerOpened &opened) {
    if (m_finished || !m_sent.contains(id))
        return;
    const Part part = m_sent.value(id);
    const std::shared_ptr<FileState> file = m_files.value(part.file);
    if (part.index != 0 || !file || file->split || file->failed)
        return;
    if (!takeContent(*file, part.file, opened.content))
        return;
    // A file of several parts waits for word on its content: found before,
    // it is not read any further.
    if (m_context.holdForContent && !opened.content.hash.isEmpty() &&
        opened.lastPage < opened.pageCount) {
        file->heldSplit = std::make_pair(opened.pageCount, opened.lastPage);
        emit contentRead(part.file, opened.content);
        return;
    }
    // The other parts need not wait for the first to be read.
    splitFile(*file, part.file, opened.pageCount, opened.lastPage);
    launchMore();
}

bool CountingJob::takeContent(FileState &file, int index, const ReadContent &content) {
    // Every part must have been read from the same state of the same file;
    // one that was replaced or written to in between mixes two documents.
    if (!file.content) {
        file.content = content;
        return true;
    }
    if (file.content->sameAs(content))
        return true;
    failFile(index, Unreadable::Damaged, QStringLiteral("changed while it was read"));
    return false;
}

void CountingJob::splitFile(FileState &file, int index, qint32 pageCount, qint32 firstPartEnd) {
    file.split = true;
    file.pageCount = pageCount;
    file.result.counts.pages = pageCount;
    qint32 partPages = m_context.pagesPerPart;
    if (const qint32 pagesLeft = pageCount - firstPartEnd; file.sharedBy > 1 && pagesLeft > 0)
        partPages = qMin(partPages, (pagesLeft + file.sharedBy - 1) / file.sharedBy);
    QList<Part> rest;
    for (qint32 first = firstPartEnd + 1; firstPartEnd > 0 && first <= pageCount;
         first += partPages) {
        const auto last =
            static_cast<qint32>(qMin<qint64>(qint64(first) + partPages - 1, pageCount));
        rest.append({index, first, last, 0, static_cast<int>(rest.size()) + 1});
    }
    file.parts.resize(rest.size() + 1);
    file.partsLeft += static_cast<int>(rest.size());
    // The parts of a file under way go before the next file, so that it is
    // done soon and its result is not held up.
    m_parts = rest + m_parts;
}

void CountingJob::failFile(int index, Unreadable verdict, const QString &problem) {
    const std::shared_ptr<FileState> file = m_files.value(index);
    if (!file || file->failed)
        return;
    file->failed = true;
    file->result.unreadable = verdict;
    file->result.problem = problem;
    file->result.counts = {file->result.counts.pages, 0, 0, 0, 0, 0};
    file->result.ocrPages = 0;
    file->result.ocrProblem.clear();
    file->pagesWithoutText.clear();
    file->segments.clear();
    m_parts.removeIf([index](const Part &part) { return part.file == index; });
    // Its other parts would only keep workers from the files that follow.
    for (auto sent = m_sent.begin(); sent != m_sent.end();) {
        if (sent->file == index) {
            m_workers->cancel(sent.key());
            sent = m_sent.erase(sent);
        } else {
            ++sent;
        }
    }
    // A document that cannot be opened may still tell the tools its pages.
    if (verdict == Unreadable::Damaged && file->pageCount == 0 &&
        (!m_context.tools.qpdf.isEmpty() || !m_context.tools.pdftk.isEmpty())) {
        countPagesWithToolkit(index);
        return;
    }
    settleFile(index);
}

void CountingJob::countPagesWithToolkit(int index) {
    ++m_toolsRunning;
    const CountRequest request = m_requests.at(index);
    const ToolSet tools = m_context.tools;
    const QString scratchFolder = m_context.scratchFolder;
    const CancelToken *cancel = &m_cancel;
    // qpdf and the toolkit may hang on what made Poppler give up. The toolkit
    // is slow to start, so the two get the usual time whatever the workers get.
    const std::chrono::milliseconds timeLimit = WorkerTimeLimit{}.fixed;
    QPointer<CountingJob> self(this);
    m_toolThreads.start([this, self, index, request, tools, scratchFolder, cancel, timeLimit] {
        CollectingFailureSink failures;
        QString link;
        const QString visible = toolVisiblePath(request.path, scratchFolder, &link);
        const qint64 pages =
            pageCountFromToolkit(tools, visible, request.password, reportPath(scratchFolder),
                                 failures, cancel, timeLimit);
        if (!link.isEmpty())
            removeFileQuietly(link);
        const QList<FailureReport> reports = failures.reports();
        QMetaObject::invokeMethod(
            this,
            [self, index, pages, reports] {
                if (!self || self->m_finished)
                    return;
                --self->m_toolsRunning;
                if (const std::shared_ptr<FileState> file = self->m_files.value(index)) {
                    file->result.counts.pages = pages;
                    file->result.failures += reports;
                }
                self->settleFile(index);
                self->launchMore();
            },
            Qt::QueuedConnection);
    });
}

void CountingJob::settleFile(int index) {
    const std::shared_ptr<FileState> file = m_files.take(index);
    if (!file)
        return;
    FileResult result = file->result;
    if (file->content && !file->failed)
        result.content = *file->content;
    if (result.unreadable == Unreadable::None) {
        PartialMeasures whole;
        for (const std::optional<PartialMeasures> &part : std::as_const(file->parts))
            whole.append(part.value_or(PartialMeasures{}));
        const TextMeasures measures = whole.result();
        result.counts.words = measures.words;
        result.counts.characters = measures.characters;
        result.counts.charactersWithSpaces = measures.charactersWithSpaces;
        result.counts.paragraphs = measures.paragraphs;
        result.counts.lines = measures.lines;
        if (whole.noText())
            result.unreadable = Unreadable::NoText;
        result.pagesWithoutText = file->pagesWithoutText;
        std::sort(result.pagesWithoutText.begin(), result.pagesWithoutText.end());
        for (qsizetype part = 0; part < file->parts.size(); ++part)
            result.segments += file->segments.value(int(part));
    }
    if (m_context.store && !file->workerFailed)
        m_context.store->keep(m_requests.at(index), result);
    complete(index, result);
}

void CountingJob::complete(int index, const FileResult &result) {
    m_ready.insert(index, result);
    deliverReady();
}

void CountingJob::deliverReady() {
    while (!m_finished && m_ready.contains(m_nextToDeliver)) {
        const FileResult result = m_ready.take(m_nextToDeliver);
        const int index = m_nextToDeliver++;
        emit fileCounted(index, result);
    }
}

void CountingJob::finishIfDone() {
    if (m_finished || !m_files.isEmpty() || m_toolsRunning > 0 || !m_ready.isEmpty())
        return;
    if (!m_stopping && (m_moreRequests || m_nextToLaunch < m_requests.size()))
        return;
    m_finished = true;
    // Parts of files settled early may still be read; nobody waits for them.
    cancelParts();
    emit finished(m_nextToDeliver < m_requests.size());
}
