// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

// A request to stop, shared between the thread that asks and the workers that
// run child processes. Cancelling kills any child that is being waited for.
class CancelToken : public QObject {
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

signals:
    void cancelRequested();

private:
    std::atomic<bool> m_cancelled{false};
};

struct ProcessOutcome {
    enum class Status { Finished, FailedToStart, Crashed, Cancelled, TimedOut };
    Status status = Status::FailedToStart;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    bool finishedWithCode(int code) const { return status == Status::Finished && exitCode == code; }
};

// Starts `program` with an argument list (no shell is involved), writes
// `standardInput` to it and waits for its end while the calling thread's
// event loop keeps running. A program that cannot be started returns at once
// with FailedToStart; one that runs longer than `timeLimit` (when that is
// not zero) is killed and TimedOut. Works on any thread.
ProcessOutcome runAndWait(const QString &program, const QStringList &arguments,
                          const QByteArray &standardInput = {}, const CancelToken *cancel = nullptr,
                          std::chrono::milliseconds timeLimit = {});

// One line for the user describing an outcome that is not a normal end, e.g.
// "pdftk crashed"; empty for a normal end.
QString describeAbnormalEnd(const QString &toolName, const ProcessOutcome &outcome);
