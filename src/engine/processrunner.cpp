// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/processrunner.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

// The flag is set before the signal, so a waiter that connects late still sees the request when it
// checks isCancelled() after connecting.
void CancelToken::cancel() {
    m_cancelled = true;
    emit cancelRequested();
}

ProcessOutcome runAndWait(const QString &program, const QStringList &arguments,
                          const QByteArray &standardInput, const CancelToken *cancel,
                          std::chrono::milliseconds timeLimit) {
    ProcessOutcome outcome;
    // A token that is already cancelled returns Cancelled without starting the program: exit code
    // 0 and both outputs empty.
    if (cancel && cancel->isCancelled()) {
        outcome.status = ProcessOutcome::Status::Cancelled;
        return outcome;
    }

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.start();
    // The wait for the start has no time limit; on failure, standardError carries Qt's error text
    // in the local 8-bit encoding.
    if (!process.waitForStarted(-1)) {
        outcome.status = ProcessOutcome::Status::FailedToStart;
        outcome.standardError = process.errorString().toLocal8Bit();
        return outcome;
    }
    if (!standardInput.isEmpty())
        process.write(standardInput);
    // Closing the write channel gives the child the end of its input, so a program that reads
    // standard input to its end does not wait forever.
    process.closeWriteChannel();

    bool cancelled = false;
    bool timedOut = false;
    QEventLoop loop;
    QTimer deadline;
    // A zero or negative limit starts no timer.
    if (timeLimit.count() > 0) {
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &process, [&] {
            timedOut = true;
            process.kill();
        });
        deadline.start(timeLimit);
    }
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    if (cancel) {
        // The connection's context is the process, so the kill runs on this
        // thread, inside the loop below.
        QObject::connect(cancel, &CancelToken::cancelRequested, &process, [&] {
            cancelled = true;
            process.kill();
        });
        // Checked again after connecting, because a cancel that came between the first check and
        // the connection emitted its signal to no receiver.
        if (cancel->isCancelled()) {
            cancelled = true;
            process.kill();
        }
    }
    // A process that has already ended would leave the loop waiting for a finished signal that
    // never comes.
    if (process.state() != QProcess::NotRunning)
        loop.exec();

    outcome.standardOutput = process.readAllStandardOutput();
    outcome.standardError = process.readAllStandardError();
    outcome.exitCode = process.exitCode();
    // A killed process reports CrashExit, so cancelling and timing out are checked first, with
    // cancelling winning when both happened.
    if (cancelled)
        outcome.status = ProcessOutcome::Status::Cancelled;
    else if (timedOut)
        outcome.status = ProcessOutcome::Status::TimedOut;
    else if (process.exitStatus() == QProcess::CrashExit)
        outcome.status = ProcessOutcome::Status::Crashed;
    else
        outcome.status = ProcessOutcome::Status::Finished;
    return outcome;
}

QString describeAbnormalEnd(const QString &toolName, const ProcessOutcome &outcome) {
    switch (outcome.status) {
    case ProcessOutcome::Status::Finished:
        return {};
    case ProcessOutcome::Status::FailedToStart:
        return toolName + QStringLiteral(" could not be started");
    case ProcessOutcome::Status::Crashed:
        return toolName + QStringLiteral(" crashed");
    case ProcessOutcome::Status::Cancelled:
        return toolName + QStringLiteral(" was stopped");
    case ProcessOutcome::Status::TimedOut:
        return toolName + QStringLiteral(" took too long and was stopped");
    }
    // Reached only for a value outside the enum.
    return {};
}
