// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "engine/partialmeasures.h"
#include "engine/processrunner.h"
#include "engine/workerpool.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <memory>

// Counts a list of files in worker processes, at most `jobs` parts at a time,
// and hands the results back in input order, whatever order they finish in.
// A file of many pages is read in parts by every idle worker, and the parts'
// figures are joined exactly. A file whose reading crashes or runs out of
// time is reported as damaged, and the run goes on. The signals are emitted
// on the thread that owns the job, whose event loop must run.
class CountingJob : public QObject {
    Q_OBJECT
public:
    CountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                QObject *parent = nullptr);
    ~CountingJob() override;

    void start();

    // Makes the job wait, once its requests are done, for more to be
    // appended, until endOfRequests(). Called before start().
    void expectMoreRequests();
    // Counts `request` after those before it, under the next index.
    void append(const CountRequest &request);
    void endOfRequests();

    // With holdForContent: file `index`, whose content was told by
    // contentRead(), goes on to be read whole.
    void proceed(int index);
    // File `index` gets `result` without being read further: its parts not
    // yet read are dropped. Nothing when the file is done already.
    void resolve(int index, const FileResult &result);

    // Starts no further file; files already under way finish and are
    // delivered. `finished(true)` follows.
    void stop();

    // Stops at once: the job's workers and running tools are killed and
    // nothing more is delivered except `finished(true)`.
    void abort();

    int total() const { return static_cast<int>(m_requests.size()); }

signals:
    // A file is being counted now (in input order).
    void fileStarted(int index, const QString &path);
    void fileCounted(int index, const FileResult &result);
    // File `index` begins to read page `page` of `pageCount` with OCR.
    void ocrPageStarted(int index, int page, int pageCount);
    // The first part of file `index`, a file of several parts, is open and
    // its content hashed; the file waits for proceed() or resolve() (only
    // with holdForContent).
    void contentRead(int index, const ReadContent &content);
    void finished(bool stopped);

private:
    struct FileState;
    struct Part {
        int file = 0;
        qint32 firstPage = 1;
        qint32 lastPage = 0;
        qint32 pageLimit = 0;
        int index = 0; // among the file's parts
    };

    void launchMore();
    bool startNextFile();
    bool sendPart(const Part &part);
    void cancelParts();
    void onOpened(quint32 id, const WorkerOpened &opened);
    void onProgress(quint32 id, const WorkerProgress &progress);
    void splitFile(FileState &file, int index, qint32 pageCount, qint32 firstPartEnd);
    bool takeContent(FileState &file, int index, const ReadContent &content);
    void onAnswer(quint32 id, const WorkerOutcome &outcome);
    void takeReply(FileState &file, const Part &part, const WorkerReply &reply);
    void failFile(int index, Unreadable verdict, const QString &problem);
    void settleFile(int index);
    void countPagesWithToolkit(int index);
    void complete(int index, const FileResult &result);
    void deliverReady();
    void finishIfDone();

    CountingContext m_context;
    QList<CountRequest> m_requests;
    int m_jobs = 1;
    WorkerTimeLimit m_timeLimit;
    std::unique_ptr<WorkerPool> m_ownWorkers;
    WorkerPool *m_workers = nullptr;
    QThreadPool m_toolThreads;
    CancelToken m_cancel;
    QHash<int, std::shared_ptr<FileState>> m_files; // under way
    QList<Part> m_parts;                            // waiting for a worker
    QHash<quint32, Part> m_sent;                    // with a worker
    quint32 m_nextId = 1;
    int m_toolsRunning = 0;
    QHash<int, FileResult> m_ready;
    int m_nextToLaunch = 0;
    int m_nextToDeliver = 0;
    bool m_moreRequests = false; // more may be appended
    bool m_stopping = false;
    bool m_finished = false;
};
