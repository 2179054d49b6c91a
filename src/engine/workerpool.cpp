// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/workerpool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace {
// Enough of a worker's last words to name why it ended.
constexpr qsizetype ErrorTailSize = 4096;
constexpr qsizetype ReasonLength = 200;

QString lastLine(const QByteArray &output) {
    const QList<QByteArray> lines = output.split('\n');
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = QString::fromLocal8Bit(line->trimmed());
        if (!text.isEmpty())
            return text.left(ReasonLength);
    }
    return {};
}

QString seconds(std::chrono::milliseconds time) {
    return QString::number((time.count() + 999) / 1000);
}

// Writes to a worker's pipe with SIGPIPE held back, so that a worker that
// died cannot raise the signal in a program that takes it to mean that its
// own output went away. A worker that died gives its request's failure when
// its end is noticed.
void writeToWorker(int pipe, const QByteArray &bytes) {
    sigset_t brokenPipe, before;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &brokenPipe, &before);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done =
            ::write(pipe, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0 && errno == EPIPE) {
            const timespec now{0, 0};
            sigtimedwait(&brokenPipe, nullptr, &now);
        }
        if (done <= 0)
            break;
        written += done;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
} // namespace

namespace {
// Beyond an OCR page's own limit, for drawing the page and handing it over.
constexpr std::chrono::milliseconds OcrPageGrace{30000};
} // namespace

struct WorkerPool::Worker {
    QProcess *process = nullptr;
    int requests = -1; // the pipe to the worker's standard input
    QByteArray received;
    QByteArray errorTail;
    std::optional<quint32> request; // the request under way
    WorkerTimeLimit limit;
    std::chrono::milliseconds allowed{0};
    QElapsedTimer clock;
    QTimer deadline;
    QTimer idle;
};

WorkerPool::WorkerPool(QString program, int size, QObject *parent)
    : QObject(parent), m_program(std::move(program)) {
    qRegisterMetaType<WorkerOutcome>();
    for (int i = 0; i < qMax(1, size); ++i) {
        auto worker = std::make_shared<Worker>();
        Worker *raw = worker.get();
        worker->deadline.setSingleShot(true);
        connect(&worker->deadline, &QTimer::timeout, this, [this, raw] {
            failRequest(*raw,
                        QStringLiteral("reading took longer than %1 s").arg(seconds(raw->allowed)));
        });
        worker->idle.setSingleShot(true);
        connect(&worker->idle, &QTimer::timeout, this, [this, raw] {
            if (!raw->request)
                retire(*raw);
        });
        m_workers.append(worker);
    }
}

WorkerPool::~WorkerPool() {
    for (const std::shared_ptr<Worker> &worker : std::as_const(m_workers)) {
        if (!worker->process)
            continue;
        QProcess *process = worker->process;
        worker->process = nullptr;
        disconnect(process, nullptr, this, nullptr);
        ::close(worker->requests);
        process->kill();
        process->waitForFinished(5000);
        delete process;
    }
}

int WorkerPool::idleCount() const {
    return static_cast<int>(
        std::count_if(m_workers.cbegin(), m_workers.cend(),
                      [](const std::shared_ptr<Worker> &worker) { return !worker->request; }));
}

WorkerPool::Worker *WorkerPool::idleWorker() {
    // A worker that is running already is preferred: it has nothing to load.
    Worker *found = nullptr;
    for (const std::shared_ptr<Worker> &worker : std::as_const(m_workers)) {
        if (worker->request)
            continue;
        if (worker->process)
            return worker.get();
        if (!found)
            found = worker.get();
    }
    return found;
}

std::optional<quint32> WorkerPool::send(WorkerRequest request, WorkerTimeLimit limit) {
    Worker *worker = idleWorker();
    if (!worker)
        return std::nullopt;
    request.id = m_nextId++;
    worker->request = request.id;
    worker->limit = limit;
    worker->allowed = limit.fixed;
    worker->idle.stop();
    worker->clock.start();
    worker->deadline.start(worker->allowed);
    if (!worker->process)
        startWorker(*worker);
    if (worker->process)
        writeToWorker(worker->requests, encodeWorkerMessage(request));
    return request.id;
}

void WorkerPool::cancel(quint32 id) {
    for (const std::shared_ptr<Worker> &worker : std::as_const(m_workers)) {
        if (worker->request == id) {
            worker->request.reset();
            retire(*worker);
            QMetaObject::invokeMethod(
                this, [this] { emit workerFreed(); }, Qt::QueuedConnection);
        }
    }
}

void WorkerPool::startWorker(Worker &worker) {
    // The requests go through a pipe of the pool's own rather than through
    // QProcess, whose writes ignore SIGPIPE for the whole program.
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        failRequest(worker, QStringLiteral("the reader could not be started: ") +
                                QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto *process = new QProcess(this);
    worker.process = process;
    worker.requests = pipe[1];
    process->setStandardInputFile(QProcess::nullDevice());
    // The pool keeps every core busy with a worker each: Tesseract is to read
    // a page on its worker's one thread, not start more of its own. OpenMP
    // reads the limit as the worker loads, before any code of its own runs.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->setChildProcessModifier([input = pipe[0]] { ::dup2(input, STDIN_FILENO); });
    Worker *raw = &worker;
    connect(process, &QProcess::readyReadStandardOutput, this, [this, raw] { readMessages(*raw); });
    connect(process, &QProcess::readyReadStandardError, this, [raw] {
        raw->errorTail += raw->process->readAllStandardError();
        if (raw->errorTail.size() > ErrorTailSize)
            raw->errorTail = raw->errorTail.right(ErrorTailSize);
    });
    connect(process, &QProcess::finished, this,
            [this, raw](int exitCode, QProcess::ExitStatus status) {
                readMessages(*raw);
                if (!raw->process)
                    return;
                raw->errorTail += raw->process->readAllStandardError();
                const QString said = lastLine(raw->errorTail);
                QString failure =
                    status == QProcess::CrashExit
                        ? QStringLiteral("the reader crashed")
                        : QStringLiteral("the reader stopped with exit code %1").arg(exitCode);
                if (!said.isEmpty())
                    failure += QStringLiteral(" (") + said + QLatin1Char(')');
                failRequest(*raw, failure);
            });
    connect(process, &QProcess::errorOccurred, this, [this, raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && raw->process)
            failRequest(*raw, QStringLiteral("the reader could not be started: ") +
                                  raw->process->errorString());
    });
    // The worker checks that its parent still lives once it can die with it.
    process->start(m_program, {QString::number(QCoreApplication::applicationPid())});
    ::close(pipe[0]);
}

void WorkerPool::readMessages(Worker &worker) {
    if (!worker.process)
        return;
    worker.received += worker.process->readAllStandardOutput();
    while (worker.process) {
        const DecodedWorkerMessage decoded = decodeWorkerMessage(worker.received);
        if (decoded.status == DecodedWorkerMessage::Status::Incomplete)
            return;
        if (decoded.status == DecodedWorkerMessage::Status::Invalid) {
            failRequest(worker, QStringLiteral("the reader gave an answer that makes no sense"));
            return;
        }
        worker.received.remove(0, decoded.frameSize);
        if (const auto *opened = std::get_if<WorkerOpened>(&decoded.message);
            opened && worker.request == opened->id) {
            worker.allowed = worker.limit.forPages(opened->lastPage - opened->firstPage + 1);
            const auto spent = std::chrono::milliseconds(worker.clock.elapsed());
            worker.deadline.start(std::max(std::chrono::milliseconds(0), worker.allowed - spent));
            emit this->opened(opened->id, *opened);
            continue;
        }
        if (const auto *progress = std::get_if<WorkerProgress>(&decoded.message);
            progress && worker.request == progress->id) {
            // The worker gives up on the page itself when its time is up;
            // this is for a worker that cannot.
            const auto spent = std::chrono::milliseconds(worker.clock.elapsed());
            const auto left = std::max(std::chrono::milliseconds(0), worker.allowed - spent);
            const auto page = worker.limit.ocrPage + OcrPageGrace;
            if (left < page) {
                worker.allowed = spent + page;
                worker.deadline.start(page);
            }
            emit progressed(progress->id, *progress);
            continue;
        }
        if (const auto *reply = std::get_if<WorkerReply>(&decoded.message);
            reply && worker.request == reply->id) {
            // A worker that says it ends takes no further request.
            if (reply->workerEnds)
                retire(worker);
            finishRequest(worker, *reply);
            continue;
        }
        failRequest(worker, QStringLiteral("the reader gave an answer that makes no sense"));
        return;
    }
}

void WorkerPool::failRequest(Worker &worker, const QString &failure) {
    const std::optional<quint32> request = worker.request;
    worker.request.reset();
    retire(worker);
    if (!request)
        return;
    // Answered from the event loop, never from inside send(), so that the
    // caller's state is settled when the answer comes.
    const quint32 id = *request;
    QMetaObject::invokeMethod(
        this,
        [this, id, failure] {
            emit answered(id, {std::nullopt, failure});
            emit workerFreed();
        },
        Qt::QueuedConnection);
}

void WorkerPool::finishRequest(Worker &worker, const WorkerReply &reply) {
    worker.deadline.stop();
    worker.request.reset();
    if (m_idleLimit.count() > 0)
        worker.idle.start(m_idleLimit);
    emit answered(reply.id, {reply, {}});
    emit workerFreed();
}

void WorkerPool::retire(Worker &worker) {
    worker.deadline.stop();
    worker.idle.stop();
    worker.received.clear();
    worker.errorTail.clear();
    if (!worker.process)
        return;
    QProcess *process = worker.process;
    worker.process = nullptr;
    disconnect(process, nullptr, this, nullptr);
    ::close(worker.requests);
    worker.requests = -1;
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(5000);
    }
    process->deleteLater();
}
