// SPDX-License-Identifier: GPL-3.0-or-later
// The counting run behind "Start Counting": it asks for passwords when told
// to, hands the listed files to a counting job that takes what it can from the
// count cache, writes each result row in list order, shows the progress strip
// and ends with one message naming the files that could not be read. Esc, the
// strip's Stop or the password prompt's Stop end it early.

#include "desktop/mainwindow.h"

#include "desktop/listview.h"
#include "desktop/runstatus.h"
#include "engine/cachedcountingjob.h"
#include "files/readabilitycache.h"
#include "support/filehelpers.h"
#include "support/printablename.h"
#include "support/privatefolder.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {
QString notCountedText(int notCounted) {
    return notCounted == 1 ? QStringLiteral("Stopped. 1 file was not counted.")
                           : QStringLiteral("Stopped. %1 files were not counted.").arg(notCounted);
}
} // namespace

// The state of one counting run, from its start to its final message.
struct MainWindow::CountingRun {
    explicit CountingRun(GuardedProcedure &guarded) : procedure(guarded) {}

    GuardedProcedure &procedure;
    int total = 0;   // the input rows when the run began
    int counted = 0; // files whose row has been written
    bool countPages = true;
    QString unreadReport;
    QString pagesReport; // the files read that have pages without text
    // The password the user chose for all remaining files; it lives no longer
    // than the run.
    std::optional<QString> passwordForAll;
    bool stopRequested = false;
    bool abandoned = false; // the window is closing: nothing more is shown

    // The job under way and what it has delivered but the run has not taken.
    CachedCountingJob *job = nullptr;
    QList<FileResult> delivered;
    bool taking = false; // a result is being taken; those after it wait their turn
    bool jobFinished = false;
    QEventLoop *waiting = nullptr;

    void wake() {
        if (waiting)
            waiting->quit();
    }
};

void MainWindow::stopCounting() {
    if (!m_run || m_run->stopRequested)
        return;
    m_run->stopRequested = true;
    // A page read with OCR may take a minute: such a run ends at once, its
    // workers killed, rather than after the files under way.
    if (!m_runOcrLanguages.isEmpty()) {
        m_runStatus->showStoppingNow();
        if (m_run->job)
            m_run->job->abort();
        return;
    }
    m_runStatus->showStopping();
    if (m_run->job)
        m_run->job->stop();
}

void MainWindow::stopRunningCommand() {
    stopReadabilityCheck();
    stopCounting();
}

void MainWindow::countFiles() {
    GuardedProcedure run(Location::countingRun(), errorReport());
    if (m_isCounting)
        return;
    m_isCounting = true;
    // The check's extractions would only compete with the count for the
    // processor; the count reads every file anyway.
    stopReadabilityCheck();

    bool empty = false;
    run.step(104, [&] { empty = m_inputList->rowCount() == 0; });
    if (empty) {
        run.step(328, [&] { message(QStringLiteral("No files added.")); });
        m_isCounting = false;
        return;
    }

    CountingRun state(run);
    m_run = &state;
    m_runOcrLanguages = m_ocrCheck->isChecked() ? ocrLanguages() : QString();
    run.step(106, [&] { setBusyPointer(); });
    resetResultsTable(run, state.countPages);

    QStringList paths;
    run.step(152, [&] {
        paths = m_inputList->rowTexts();
        if (!m_privateFolder->isValid())
            m_privateFolder = std::make_unique<PrivateFolder>();
        if (!m_privateFolder->isValid())
            throw StepFailure(
                QStringLiteral("Cannot create a private folder for the extracted text in the "
                               "temporary folder; no file can be counted"));
    });
    if (!m_privateFolder->isValid())
        paths.clear();
    state.total = static_cast<int>(paths.size());
    const int jobs = qMax(1, QThread::idealThreadCount());

    // While passwords are asked for, the files go one at a time, each after
    // its own prompt; otherwise several are counted at once.
    for (int j = 0; j < paths.size(); ++j) {
        if (state.stopRequested || state.abandoned)
            break;
        setBusyPointer();
        if (!m_askPasswordCheck->isChecked()) {
            runCountingJob(state, paths.mid(j), QString(), j, jobs);
            break;
        }
        if (state.passwordForAll) {
            runCountingJob(state, paths.mid(j), *state.passwordForAll, j, jobs);
            break;
        }
        showProgress(QStringLiteral("Counting"), j + 1, state.total, paths.at(j));
        Dialogs::PasswordAnswer answer;
        run.step(166, [&] {
            answer = m_dialogs.askPassword(
                QStringLiteral("Enter password for file (") + paths.at(j) +
                    QStringLiteral("): \r\nNote: Leave this box blank if file is not password "
                                   "protected"),
                QStringLiteral("Input Password"));
        });
        if (state.abandoned)
            break;
        if (answer.action == Dialogs::PasswordAnswer::Action::Stop) {
            stopCounting();
            break;
        }
        // Cancel, like a blank answer, means the file has no password.
        const bool given = answer.action == Dialogs::PasswordAnswer::Action::Ok;
        const QString password = given ? answer.password : QString();
        if (given && answer.forAllRemaining) {
            state.passwordForAll = password;
            runCountingJob(state, paths.mid(j), password, j, jobs);
            break;
        }
        runCountingJob(state, {paths.at(j)}, password, j, 1);
    }

    hideProgress();
    m_run = nullptr;
    run.step(320, [&] { setDefaultPointer(); });
    if (state.abandoned) {
        m_isCounting = false;
        return;
    }

    run.step(322, [&] {
        if (!state.unreadReport.trimmed().isEmpty())
            state.unreadReport =
                QStringLiteral("\r\nThe following files could not be read:") + state.unreadReport;
        if (!state.pagesReport.isEmpty())
            state.unreadReport += QStringLiteral("\r\nSome pages of these files have no text; "
                                                 "tick \"Read scanned pages with OCR\" to read "
                                                 "them:") +
                                  state.pagesReport;
    });
    const int notCounted = state.total - state.counted;
    run.step(326, [&] {
        message((notCounted > 0 ? notCountedText(notCounted) : QStringLiteral("Done.")) +
                state.unreadReport);
    });
    m_isCounting = false;

    // Files added during the run are checked now; the closing message has
    // named the unreadable ones among those it counted.
    if (m_checkWanted) {
        m_checkWanted = false;
        const QSet<QString> counted(paths.cbegin(), paths.cend());
        const QStringList listed = m_inputList->rowTexts();
        if (std::any_of(listed.cbegin(), listed.cend(),
                        [&counted](const QString &path) { return !counted.contains(path); }))
            checkReadability();
    }
}

void MainWindow::runCountingJob(CountingRun &state, const QStringList &paths,
                                const QString &password, int firstIndex, int jobs) {
    QList<CountRequest> requests;
    for (const QString &path : paths)
        requests.append({path, password});
    // Files whose content was counted before, by this window or by any other
    // run of either program, come from the count cache.
    CountingContext context{m_tools, m_privateFolder->path()};
    context.workers = m_workers.get();
    // The readability check's results serve a count without a password even
    // when the count cache cannot be used; they were read without OCR.
    CountCacheThread *cache = m_countCache.get();
    if (m_runOcrLanguages.isEmpty()) {
        context.store = m_readabilityCache.get();
    } else {
        context.ocrLanguages = m_runOcrLanguages;
        if (!m_ocrCountCache || m_ocrCountCache->ocrLanguages() != m_runOcrLanguages)
            m_ocrCountCache =
                std::make_unique<CountCacheThread>(m_countCache->folder(), m_runOcrLanguages);
        cache = m_ocrCountCache.get();
    }
    CachedCountingJob job(context, requests, jobs, *cache);
    connect(&job, &CachedCountingJob::fileStarted, this, [&](int index, const QString &path) {
        showProgress(QStringLiteral("Counting"), firstIndex + index + 1, state.total, path);
    });
    connect(&job, &CachedCountingJob::ocrPageStarted, this, [&](int index, int page, int pages) {
        if (!state.stopRequested)
            m_runStatus->showOcrPage(page, pages, fileNamePart(paths.at(index)));
    });
    // Each result is taken as it comes, in whichever event loop is running
    // then: a modal dialog opened meanwhile runs one of its own, above the one
    // this run waits in.
    connect(&job, &CachedCountingJob::fileCounted, this, [&](int, const FileResult &result) {
        state.delivered.append(result);
        takeDeliveredResults(state);
    });
    connect(&job, &CachedCountingJob::finished, this, [&](bool) {
        state.jobFinished = true;
        state.wake();
    });

    state.job = &job;
    state.jobFinished = false;
    job.start();
    // The run goes on once the job has finished and every loop opened above
    // this one has ended.
    while (!state.jobFinished) {
        QEventLoop loop;
        state.waiting = &loop;
        const int exitCode = loop.exec();
        state.waiting = nullptr;
        // A loop that ends on its own means the application is quitting.
        if (exitCode != 0 && !state.abandoned) {
            state.abandoned = true;
            job.abort();
        }
    }
    takeDeliveredResults(state);
    state.job = nullptr;
}

void MainWindow::takeDeliveredResults(CountingRun &state) {
    // Taking a result may show a message, whose loop lets the next results
    // come; they wait until this one's row is written, so that the rows keep
    // the order of the list.
    if (state.taking)
        return;
    state.taking = true;
    while (!state.delivered.isEmpty()) {
        const FileResult result = state.delivered.takeFirst();
        if (!state.abandoned)
            takeResult(state, result);
    }
    state.taking = false;
}

void MainWindow::takeResult(CountingRun &state, const FileResult &result) {
    if (result.cancelled)
        return;
    GuardedProcedure &run = state.procedure;
    setBusyPointer();
    QString problem;
    if (result.unreadable != Unreadable::None) {
        problem = unreadSuffix(result.unreadable);
        state.unreadReport += QStringLiteral("\r\n") + printableName(result.path) + problem;
    }
    for (const FailureReport &failure : result.failures) {
        if (state.abandoned)
            return;
        errorReport().reportFailure(failure);
    }
    if (state.abandoned)
        return;
    const QString note = pagesWithoutTextNote(result);
    if (!note.isEmpty())
        state.pagesReport += QStringLiteral("\r\n") + printableName(result.path) +
                             QStringLiteral("  - ") + note + QLatin1Char('.');
    addResultRow(run, result.path, result.counts, problem, note, result.pagesWithoutText.size(),
                 result.ocrPages > 0);
    ++state.counted;
    setBusyPointer();
}

void MainWindow::abandonCounting() {
    if (!m_run)
        return;
    m_run->abandoned = true;
    if (m_run->job)
        m_run->job->abort();
    m_run->wake();
}

QList<Repetitions> MainWindow::readRepetitions(const QList<CountRequest> &requests) {
    CountingContext context{m_tools, m_privateFolder->path()};
    context.workers = m_workers.get();
    context.repetitions = true;
    if (!m_runOcrLanguages.isEmpty())
        context.ocrLanguages = m_runOcrLanguages;
    CachedCountingJob job(context, requests, qMax(1, QThread::idealThreadCount()), *m_countCache);
    // Results come in list order, as repetitions are told.
    RepetitionTally tally;
    QList<Repetitions> found;
    QEventLoop loop;
    connect(&job, &CachedCountingJob::fileStarted, this, [&](int index, const QString &path) {
        showProgress(QStringLiteral("Reading sentences"), index + 1,
                     static_cast<int>(requests.size()), path);
    });
    connect(&job, &CachedCountingJob::fileCounted, this,
            [&](int, const FileResult &result) { found << tally.add(result.segments); });
    connect(&job, &CachedCountingJob::finished, &loop, [&](bool) { loop.quit(); });
    job.start();
    loop.exec();
    hideProgress();
    return found;
}
