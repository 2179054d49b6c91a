// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/countingjob.h"

#include <QMetaObject>
#include <QPointer>

CountingJob::CountingJob(CountingContext context, QList<CountRequest> requests, int jobs,
                         QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_requests(std::move(requests)) {
    m_pool.setMaxThreadCount(qMax(1, jobs));
    qRegisterMetaType<FileResult>();
}

CountingJob::~CountingJob() {
    m_cancel.cancel();
    m_pool.waitForDone();
}

void CountingJob::start() {
    launchMore();
}

void CountingJob::stop() {
    m_stopping = true;
    launchMore();
}

void CountingJob::abort() {
    m_stopping = true;
    m_cancel.cancel();
    m_pool.waitForDone();
    m_ready.clear();
    if (!m_finished) {
        m_finished = true;
        emit finished(true);
    }
}

void CountingJob::launchMore() {
    while (!m_stopping && m_nextToLaunch < m_requests.size() &&
           m_running < m_pool.maxThreadCount()) {
        const int index = m_nextToLaunch++;
        ++m_running;
        emit fileStarted(index, m_requests.at(index).path);
        const CountRequest request = m_requests.at(index);
        QPointer<CountingJob> self(this);
        m_pool.start([this, self, index, request] {
            FileResult result = countFile(m_context, request.path, request.password, &m_cancel);
            QMetaObject::invokeMethod(
                this,
                [self, index, result] {
                    if (self)
                        self->onWorkerDone(index, result);
                },
                Qt::QueuedConnection);
        });
    }
    if (m_running == 0 && !m_finished && (m_stopping || m_nextToLaunch >= m_requests.size())) {
        m_finished = true;
        emit finished(m_nextToDeliver < m_requests.size());
    }
}

void CountingJob::onWorkerDone(int index, const FileResult &result) {
    if (m_finished)
        return;
    --m_running;
    m_ready.insert(index, result);
    deliverReady();
    launchMore();
}

void CountingJob::deliverReady() {
    while (m_ready.contains(m_nextToDeliver)) {
        const FileResult result = m_ready.take(m_nextToDeliver);
        const int index = m_nextToDeliver++;
        emit fileCounted(index, result);
        if (m_finished)
            return;
    }
}
