// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/processrunner.h"
#include "fixtures.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    // A program path that does not exist must give FailedToStart.
    void missingProgramReturnsAtOnce() {
        const ProcessOutcome outcome =
            runAndWait(QStringLiteral("/nonexistent/pdftotext"), {QStringLiteral("x")});
        QCOMPARE(outcome.status, ProcessOutcome::Status::FailedToStart);
    }

    void argumentsReachTheChildUntouched() {
        // No shell: quotes, spaces and a leading dash stay one argument each.
        const QStringList arguments{QStringLiteral("-n"), QStringLiteral("a \"b\" $HOME; c")};
        // -n makes echo drop its trailing newline, so the output must be the second argument byte
        // for byte, with $HOME and the semicolon left as written.
        const ProcessOutcome outcome = runAndWait(QStringLiteral("echo"), arguments);
        QVERIFY(outcome.finishedWithCode(0));
        QCOMPARE(outcome.standardOutput, QByteArray("a \"b\" $HOME; c"));
    }

    void standardInputIsPassed() {
        // The third argument is written to the child's standard input, and cat must return it
        // unchanged.
        const ProcessOutcome outcome =
            runAndWait(QStringLiteral("cat"), {}, QByteArray("secret\n"));
        QCOMPARE(outcome.standardOutput, QByteArray("secret\n"));
    }

    void crashIsReportedAsCrash() {
        // The mode is set only around the call and unset straight after, so later tests run the
        // fake tool without it.
        qputenv("FAKETOOL_MODE", "crash");
        const ProcessOutcome outcome = runAndWait(fakeToolPath(), {});
        qunsetenv("FAKETOOL_MODE");
        QCOMPARE(outcome.status, ProcessOutcome::Status::Crashed);
        QCOMPARE(describeAbnormalEnd(QStringLiteral("pdftotext"), outcome),
                 QStringLiteral("pdftotext crashed"));
    }

    void cancellingKillsAHangingChild() {
        qputenv("FAKETOOL_MODE", "hang");
        CancelToken cancel;
        bool ticked = false;
        // The event loop keeps running while the runner waits.
        QTimer::singleShot(50, [&] { ticked = true; });
        QTimer::singleShot(300, &cancel, &CancelToken::cancel);
        QElapsedTimer timer;
        timer.start();
        const ProcessOutcome outcome = runAndWait(fakeToolPath(), {}, {}, &cancel);
        qunsetenv("FAKETOOL_MODE");
        QCOMPARE(outcome.status, ProcessOutcome::Status::Cancelled);
        QVERIFY(ticked);
        QVERIFY(timer.elapsed() < 60000);
    }

    // A 200 ms limit with no cancel token must stop a hanging child and report TimedOut.
    void aChildThatRunsTooLongIsKilled() {
        qputenv("FAKETOOL_MODE", "hang");
        const ProcessOutcome outcome =
            runAndWait(fakeToolPath(), {}, {}, nullptr, std::chrono::milliseconds(200));
        qunsetenv("FAKETOOL_MODE");
        QCOMPARE(outcome.status, ProcessOutcome::Status::TimedOut);
        QCOMPARE(describeAbnormalEnd(QStringLiteral("pdftk"), outcome),
                 QStringLiteral("pdftk took too long and was stopped"));
    }

    void cancellingFromAnotherThread() {
        qputenv("FAKETOOL_MODE", "hang");
        CancelToken cancel;
        ProcessOutcome outcome;
        // runAndWait runs on a worker thread while this thread cancels after 200 ms. outcome is
        // read only after wait returns, when the worker's write to it is complete.
        QThread *worker =
            QThread::create([&] { outcome = runAndWait(fakeToolPath(), {}, {}, &cancel); });
        worker->start();
        QTest::qWait(200);
        cancel.cancel();
        QVERIFY(worker->wait(60000));
        delete worker;
        qunsetenv("FAKETOOL_MODE");
        QCOMPARE(outcome.status, ProcessOutcome::Status::Cancelled);
    }
};

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "test_processrunner.moc"
