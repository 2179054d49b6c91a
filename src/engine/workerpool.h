// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/workerprotocol.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// How long one request may take: `fixed` plus `perPage` for each page it
// reads, counted from the moment it is sent. Until the worker says how many
// pages it reads, `fixed` alone holds.
// A page read with OCR has `ocrPage` from the moment the worker says it
// begins it, on top of the time still left.
struct WorkerTimeLimit {
    std::chrono::milliseconds fixed{60000};
    std::chrono::milliseconds perPage{2000};
    std::chrono::milliseconds ocrPage{120000};

    std::chrono::milliseconds forPages(qint64 pages) const { return fixed + perPage * pages; }
};

// What became of one request: the worker's reply, or, when there is none,
// one line for the user saying why (the worker crashed, ran out of time,
// could not be started).
struct WorkerOutcome {
    std::optional<WorkerReply> reply;
    QString failure;
};

// Long-lived worker processes, at most `size` of them, each reading one
// request at a time. A worker is started when a request needs one, and one
// left idle for longer than the idle limit is stopped. A worker that
// crashes, exceeds its time or answers nonsense is killed, its request
// fails, and a fresh worker takes its place at the next request. Passwords
// reach the workers only through their input pipes. Several jobs may share a
// pool, one after the other or at once; each knows its requests by their ids.
// Lives on one thread, whose event loop must run; workers die with the pool
// and with the program.
class WorkerPool : public QObject {
    Q_OBJECT
public:
    WorkerPool(QString program, int size, QObject *parent = nullptr);
    ~WorkerPool() override;

    int idleCount() const;

    // How long a worker may wait for work before it is stopped; zero keeps
    // it for as long as the pool lives.
    void setIdleLimit(std::chrono::milliseconds limit) { m_idleLimit = limit; }

    // Hands `request` to an idle worker under a new id, which it returns, and
    // gives it `limit` to answer. Nothing, doing nothing, when none is idle.
    std::optional<quint32> send(WorkerRequest request, WorkerTimeLimit limit);

    // Drops request `id`: its worker is killed at once and it gets no answer.
    void cancel(quint32 id);

signals:
    // The document of request `id` is open and its pages are being read.
    void opened(quint32 id, const WorkerOpened &opened);
    // Request `id` begins to read a page with OCR.
    void progressed(quint32 id, const WorkerProgress &progress);
    // Exactly once for every request sent, unless it was cancelled.
    void answered(quint32 id, const WorkerOutcome &outcome);
    // A worker may take a request again: its request was answered or
    // cancelled. Every job sharing the pool hears it, not only the one whose
    // request it was, so that none waits for a worker that is free.
    void workerFreed();

private:
    struct Worker;

    Worker *idleWorker();
    void startWorker(Worker &worker);
    void readMessages(Worker &worker);
    void failRequest(Worker &worker, const QString &failure);
    void finishRequest(Worker &worker, const WorkerReply &reply);
    void retire(Worker &worker);

    QString m_program;
    std::chrono::milliseconds m_idleLimit{0};
    QList<std::shared_ptr<Worker>> m_workers;
    quint32 m_nextId = 1;
};

Q_DECLARE_METATYPE(WorkerOutcome)
