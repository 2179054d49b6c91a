// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "engine/processrunner.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>

struct CountRequest {
    QString path;
    QString password;
};

// Counts a list of files on worker threads, at most `jobs` at a time, and
// hands the results back in input order, whatever order they finish in.
// The signals are emitted on the thread that owns the job.
class CountingJob : public QObject {
    Q_OBJECT
public:
    CountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                QObject *parent = nullptr);
    ~CountingJob() override;

    void start();

    // Starts no further file; files already under way finish and are
    // delivered. `finished(true)` follows.
    void stop();

    // Stops at once: running tools are killed and nothing more is delivered
    // except `finished(true)`.
    void abort();

    int total() const { return static_cast<int>(m_requests.size()); }

signals:
    // A file is being counted now (in input order).
    void fileStarted(int index, const QString &path);
    void fileCounted(int index, const FileResult &result);
    void finished(bool stopped);

private:
    void launchMore();
    void onWorkerDone(int index, const FileResult &result);
    void deliverReady();

    CountingContext m_context;
    QList<CountRequest> m_requests;
    QThreadPool m_pool;
    CancelToken m_cancel;
    QHash<int, FileResult> m_ready;
    int m_nextToLaunch = 0;
    int m_nextToDeliver = 0;
    int m_running = 0;
    bool m_stopping = false;
    bool m_finished = false;
};
