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
struct WorkerTimeLimit {
    std::chrono::milliseconds fixed{60000};
    std::chrono::milliseconds perPage{2000};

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
// request at a time. A worker is started when a request needs one. A worker
// that crashes, exceeds its time or answers nonsense is killed, its request
// fails, and a fresh worker takes its place at the next request. Passwords
// reach the workers only through their input pipes. Lives on one thread,
// whose event loop must run; workers die with the pool and with the program.
class WorkerPool : public QObject {
    Q_OBJECT
public:
    WorkerPool(QString program, int size, WorkerTimeLimit limit, QObject *parent = nullptr);
    ~WorkerPool() override;

    int idleCount() const;
    int busyCount() const;

    // Hands `request` to an idle worker. Its id must be unique among the
    // requests under way. Returns false, doing nothing, when none is idle.
    bool send(const WorkerRequest &request);

    // Kills every worker at once; the requests under way are dropped
    // without an answer.
    void killAll();

signals:
    // Exactly once for every request sent, unless killAll() dropped it.
    void answered(quint32 id, const WorkerOutcome &outcome);

private:
    struct Worker;

    Worker *idleWorker();
    void startWorker(Worker &worker);
    void readMessages(Worker &worker);
    void failRequest(Worker &worker, const QString &failure);
    void finishRequest(Worker &worker, const WorkerReply &reply);
    void retire(Worker &worker);

    QString m_program;
    WorkerTimeLimit m_limit;
    QList<std::shared_ptr<Worker>> m_workers;
    quint64 m_generation = 0; // failures queued before killAll() are dropped
};

Q_DECLARE_METATYPE(WorkerOutcome)
