// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/workerservice.h"

#include "engine/utf8textmeasurer.h"
#include "support/filehelpers.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <new>

#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {
// A page with fewer printable characters than this has no text of its own.
constexpr qint64 MinimumPrintable = 6;
// Pages are drawn for OCR at the resolution scans are usually made at.
constexpr int OcrDpi = 300;
// A page larger than A2 is drawn at a lower resolution: text on it is large,
// and the picture stays well within the worker's memory.
constexpr double OcrMaxPixels = 35e6;

DocumentStatus statusOf(PopplerTextExtractor::OpenStatus status) {
    switch (status) {
    case PopplerTextExtractor::OpenStatus::Ok:
        return DocumentStatus::Ok;
    case PopplerTextExtractor::OpenStatus::NeedsPassword:
        return DocumentStatus::NeedsPassword;
    case PopplerTextExtractor::OpenStatus::WrongPassword:
        return DocumentStatus::WrongPassword;
    case PopplerTextExtractor::OpenStatus::Damaged:
        return DocumentStatus::Damaged;
    case PopplerTextExtractor::OpenStatus::Missing:
        return DocumentStatus::Missing;
    }
    return DocumentStatus::Damaged;
}

// The extractor only knows that it could not open a regular file; the user
// wants to know why.
QString whyMissing(const QByteArray &path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return QStringLiteral("file not found");
        return QStringLiteral("cannot be examined: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode))
        return QStringLiteral("a folder, not a file");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (::access(path.constData(), R_OK) != 0)
        return QStringLiteral("cannot be read: ") + QString::fromLocal8Bit(std::strerror(errno));
    return QStringLiteral("vanished while it was opened");
}

bool writeAll(int descriptor, const QByteArray &bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::write(descriptor, bytes.constData() + written,
                                     static_cast<size_t>(bytes.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        written += done;
    }
    return true;
}

// A file's status data stand for its content only once its modification and
// change times are this far in the past: two seconds cover the coarsest file
// system clocks in use (FAT).
constexpr qint64 SettleNanoseconds = 2'000'000'000;

qint64 nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool sameFile(const FileIdentity &a, const FileIdentity &b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified == b.modified;
}

// The next request usually follows an answer within a fraction of a
// millisecond. A worker that sleeps meanwhile lets its processor go idle, and
// a processor woken from idle, on a virtual machine above all, reads the next
// document markedly slower: a third slower on the one we measured. So
// the worker watches its input for a moment before it sleeps, and gives way
// at every turn to whatever else wants the processor.
void watchInputBriefly(int input) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
    pollfd waiting{input, POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 0 && std::chrono::steady_clock::now() < until)
        ::sched_yield();
}
} // namespace

WorkerService::WorkerService(std::function<void()> afterEachPage)
    : m_afterEachPage(std::move(afterEachPage)) {}

DocumentStatus WorkerService::open(const WorkerRequest &request) {
    const QString path = fromNativePath(request.path);
    const std::optional<FileIdentity> identity = fileIdentity(path);
    if (m_openStatus == DocumentStatus::Ok && identity && identity == m_openIdentity &&
        request.path == m_openPath && request.password == m_openPassword)
        return m_openStatus;
    m_openPath = request.path;
    m_openPassword = request.password;
    m_openIdentity = identity;
    m_openedAt = nowNanoseconds();
    m_openStatus = statusOf(m_extractor.open(path, request.password));
    return m_openStatus;
}

bool WorkerService::unchangedSinceOpened(const QByteArray &path) const {
    // Written to, or replaced by another file under the same name: either way
    // the figures would not be those of one state of the file that is named.
    const std::optional<FileIdentity> opened = m_extractor.openIdentity();
    const std::optional<FileIdentity> named = fileIdentity(fromNativePath(path));
    return opened && named && m_openIdentity && sameFile(*opened, *m_openIdentity) &&
           sameFile(*named, *m_openIdentity);
}

WorkerReply WorkerService::handle(const WorkerRequest &request,
                                  const std::function<void(const WorkerOpened &)> &opened,
                                  const std::function<void(const WorkerProgress &)> &progress) {
    WorkerReply reply;
    reply.id = request.id;
    reply.status = open(request);
    reply.pageCount = qMax(0, m_extractor.pageCount());
    switch (reply.status) {
    case DocumentStatus::Ok:
        break;
    case DocumentStatus::Damaged: {
        reply.reason = QStringLiteral("not a PDF file, or damaged beyond repair");
        const QString error = m_extractor.firstError().trimmed();
        if (!error.isEmpty())
            reply.reason += QStringLiteral(" (") + error + QLatin1Char(')');
        return reply;
    }
    case DocumentStatus::Missing:
        reply.reason = whyMissing(request.path);
        return reply;
    case DocumentStatus::NeedsPassword:
    case DocumentStatus::WrongPassword:
        return reply;
    }

    if (reply.pageCount == 0) {
        reply.status = DocumentStatus::Damaged;
        reply.reason = QStringLiteral("no pages");
        return reply;
    }
    const auto changed = [&reply] {
        reply.status = DocumentStatus::Damaged;
        reply.content = {};
        reply.reason = QStringLiteral("changed while it was read");
        return reply;
    };
    if (const std::optional<FileIdentity> identity = m_extractor.openIdentity()) {
        reply.content.identity = *identity;
        const qint64 settledBefore = m_openedAt - SettleNanoseconds;
        reply.content.settled =
            identity->modified <= settledBefore && identity->changed <= settledBefore;
    } else {
        return changed();
    }
    if (request.hashContent) {
        const std::optional<QByteArray> hash = m_extractor.contentHash();
        if (!hash)
            return changed();
        reply.content.hash = *hash;
    }

    const qint32 first = request.firstPage;
    qint32 last = request.lastPage == 0 ? reply.pageCount : qMin(request.lastPage, reply.pageCount);
    if (request.pageLimit > 0 && last - first >= request.pageLimit)
        last = first + request.pageLimit - 1;
    if (first > last)
        return reply;
    if (opened)
        opened({request.id, reply.pageCount, first, last, reply.content});
    // Each page is measured alone, so that its own figures are known; the
    // figures of pages cut at their ends join exactly.
    Utf8TextMeasurer page;
    PartialMeasures figures;
    std::optional<SegmentHasher> sentences;
    if (request.segments) {
        sentences.emplace();
        // The paragraph open at the end of the page before belongs to the
        // part before, which follows it into these pages.
        if (first > 1) {
            m_extractor.extract(first - 1, first - 1,
                                [&sentences](QByteArrayView piece) { sentences->addText(piece); });
            sentences->skipOpenParagraph();
        }
    }
    const auto pageRead = [&](int number) {
        PartialMeasures own = page.partial();
        page = Utf8TextMeasurer();
        if (own.printable < MinimumPrintable && m_extractor.drawsImage(number)) {
            if (request.ocrLanguages.isEmpty() ||
                !readWithOcr(request, number, reply, own, progress,
                             sentences ? &*sentences : nullptr))
                reply.pagesWithoutText.append(number);
        }
        figures.append(own);
        if (m_afterEachPage)
            m_afterEachPage();
    };
    m_extractor.extract(
        first, last,
        [&page, &sentences](QByteArrayView piece) {
            page.addText(piece);
            if (sentences)
                sentences->addText(piece);
        },
        {}, pageRead);
    if (sentences) {
        for (int next = last + 1; next <= reply.pageCount && sentences->paragraphOpen(); ++next)
            m_extractor.extract(next, next,
                                [&sentences](QByteArrayView piece) { sentences->addText(piece); });
        reply.segments = sentences->finish();
    }
    if (!unchangedSinceOpened(request.path))
        return changed();
    reply.firstPage = first;
    reply.lastPage = last;
    reply.figures = figures;
    return reply;
}

bool WorkerService::readWithOcr(const WorkerRequest &request, int number, WorkerReply &reply,
                                PartialMeasures &own,
                                const std::function<void(const WorkerProgress &)> &progress,
                                SegmentHasher *sentences) {
    if (progress)
        progress({request.id, number, reply.pageCount});
    const PopplerTextExtractor::GreyPage grey =
        m_extractor.renderGrey(number, OcrDpi, OcrMaxPixels);
    QString failure = QStringLiteral("page %1 could not be drawn for OCR").arg(number);
    std::optional<QByteArray> text;
    if (!grey.pixels.isEmpty())
        text = m_ocr.read(request.ocrLanguages, reinterpret_cast<const uchar *>(grey.pixels.data()),
                          grey.width, grey.height, grey.rowBytes, static_cast<int>(grey.dpi),
                          std::chrono::milliseconds(request.ocrPageMilliseconds), &failure);
    if (!text) {
        if (reply.ocrProblem.isEmpty())
            reply.ocrProblem = QStringLiteral("page %1: %2").arg(number).arg(failure);
        return false;
    }
    // Written as the extractor writes a page: CR LF after every line, a form
    // feed at its end.
    QByteArray lines = text->trimmed();
    lines.replace("\n", "\r\n");
    Utf8TextMeasurer read;
    read.addText(lines);
    read.addText("\r\n\f");
    const PartialMeasures recognised = read.partial();
    if (recognised.printable < MinimumPrintable)
        return false;
    own = recognised;
    ++reply.ocrPages;
    if (sentences) {
        sentences->addText(lines);
        sentences->addText("\r\n\f");
    }
    return true;
}

void prepareWorkerProcess(quint64 memoryLimit, qint64 parent) {
#ifdef Q_OS_LINUX
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A parent that died before the line above sends no signal; requests it
    // left in the pipe would still be read.
    if (parent > 0 && ::getppid() != parent)
        ::_exit(1);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGQUIT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // A cap only ever lowers the limits: the user's own, from ulimit or
    // prlimit, may be tighter, and a soft limit may be raised by anyone.
    rlimit limit{};
    if (memoryLimit > 0 && ::getrlimit(RLIMIT_AS, &limit) == 0) {
        limit.rlim_max = std::min<rlim_t>(limit.rlim_max, memoryLimit);
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, limit.rlim_max);
        ::setrlimit(RLIMIT_AS, &limit);
    }
}

qint64 workerParent(int argc, char **argv) {
    if (argc < 2)
        return 0;
    bool ok = false;
    const qint64 parent = QByteArray(argv[1]).toLongLong(&ok);
    return ok && parent > 0 ? parent : 0;
}

int serveWorkerRequests(int input, int output,
                        const std::function<void(const WorkerRequest &)> &beforeEach,
                        const std::function<void()> &afterEachPage) {
    WorkerService service(afterEachPage);
    QByteArray pending;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // Poppler does not give back what it held when an allocation fails, so
    // the reply to a document that used up the memory is written with this.
    auto reserve = std::make_unique_for_overwrite<char[]>(std::size_t(1) << 20);
    for (;;) {
        for (;;) {
            const DecodedWorkerMessage decoded = decodeWorkerMessage(pending);
            if (decoded.status == DecodedWorkerMessage::Status::Incomplete)
                break;
            const auto *request = std::get_if<WorkerRequest>(&decoded.message);
            if (decoded.status == DecodedWorkerMessage::Status::Invalid || !request)
                return 1;
            WorkerReply reply;
            bool outOfMemory = false;
            try {
                if (beforeEach)
                    beforeEach(*request);
                reply = service.handle(
                    *request,
                    [output](const WorkerOpened &opened) {
                        writeAll(output, encodeWorkerMessage(opened));
                    },
                    [output](const WorkerProgress &progress) {
                        writeAll(output, encodeWorkerMessage(progress));
                    });
            } catch (const std::bad_alloc &) {
                reserve.reset();
                // The document's state cannot be trusted after this; the
                // parent starts a fresh worker.
                reply = WorkerReply{};
                reply.id = request->id;
                reply.status = DocumentStatus::Damaged;
                reply.reason = QStringLiteral("needs more memory than a reader may use");
                reply.workerEnds = true;
                outOfMemory = true;
            }
            if (!writeAll(output, encodeWorkerMessage(reply)))
                return 1;
            if (outOfMemory)
                return 3;
            pending.remove(0, decoded.frameSize);
        }
        watchInputBriefly(input);
        const ssize_t got = ::read(input, buffer.data(), static_cast<size_t>(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got == 0 && pending.isEmpty() ? 0 : 1;
        pending.append(buffer.constData(), got);
    }
}
