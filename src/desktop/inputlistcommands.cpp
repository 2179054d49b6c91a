// SPDX-License-Identifier: GPL-3.0-or-later
// The input list: "Add PDF File(s)", "Add All PDF File(s) In Folder",
// dropped files and folders, "Load Sample/Example Files", "Clear List" and
// removing rows. Every addition ends with the readability check, which names
// the listed files whose text cannot be read.

#include "desktop/mainwindow.h"

#include "desktop/listview.h"
#include "engine/processrunner.h"
#include "files/folderwalk.h"
#include "files/listedfiles.h"
#include "files/openselection.h"
#include "files/readabilitycache.h"
#include "files/readabilitycheck.h"
#include "files/samplelist.h"
#include "support/filehelpers.h"
#include "support/printablename.h"
#include "support/privatefolder.h"
#include "support/settingsstore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QThread>

#include <algorithm>

namespace {
const QString SnapshotKey = QStringLiteral("Snapshot");
constexpr int DeleteKey = 46;

// Walks run on the interface thread; the window keeps repainting and taking
// clicks between folders.
void letEventsRun() {
    QCoreApplication::processEvents();
}

// A walk that the closing window ends with what it has found.
WalkOptions stopOnClose(const MainWindow &form) {
    WalkOptions options;
    options.shouldStop = [&form] { return form.isClosing(); };
    return options;
}

// Whether a file named so is taken as a PDF, as the add dialog's filter and
// the folder search take it.
bool hasPdfName(const QString &path) {
    return path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive);
}

QString samplesFolder(const MainWindow &form) {
    return samplesFolderFor(form.applicationFolder());
}

void removeSelectedRow(MainWindow &form) {
    if (form.isBusy() || form.inputList()->rowCount() == 0)
        return;
    // With no row selected every row stays.
    const int row = form.inputList()->selectedRow();
    if (row > 0)
        form.inputList()->removeRow(row);
}
} // namespace

void MainWindow::addFiles() {
    GuardedProcedure run(Location::addFiles(), errorReport());
    QStringList chosen;
    run.step(100, [&] {
        chosen = m_dialogs.chooseOpenFiles(
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
            QStringLiteral("PDF Files (*.pdf)"));
    });
    int skipped = 0;
    run.step(102, [&] { skipped = addToInputList(rowsFromOpenSelection(chosen)); });
    noteSkippedFiles(skipped);
    run.step(104, [&] { checkReadability(); });
}

void MainWindow::clearInputs() {
    GuardedProcedure run(Location::clearInputList(), errorReport());
    run.step(100, [&] {
        if (!isBusy()) {
            m_inputList->removeAllRows();
            noteSkippedFiles(0);
        }
    });
}

int MainWindow::addToInputList(const QStringList &paths) {
    if (paths.isEmpty())
        return 0;
    const ListedFiles::Addition addition = m_listedFiles.add(m_inputList->rowTexts(), paths);
    for (const QString &path : addition.added)
        m_inputList->addRow(path);
    return addition.skipped;
}

void MainWindow::noteSkippedFiles(int skipped) {
    m_skippedFiles = skipped;
    showInputCount();
}

void MainWindow::removeSelectedInputs() {
    removeSelectedRow(*this);
}

void MainWindow::handleInputListKey(int keyCode) {
    if (keyCode == DeleteKey)
        removeSelectedRow(*this);
}

void MainWindow::addFolder() {
    GuardedProcedure run(Location::addFolder(), errorReport());
    const QString extension = QStringLiteral("pdf");
    run.step(100, [&] { SettingsStore::save(QStringLiteral("Extension"), extension); });

    QString folder;
    int skipped = 0;
    run.step(102, [&] {
        folder = m_dialogs.chooseFolder(QStringLiteral("Please select folder:"),
                                        SettingsStore::read(QStringLiteral("LastFolder"), {}));
    });
    if (!folder.isEmpty()) {
        run.step(104, [&] { SettingsStore::save(QStringLiteral("LastFolder"), folder); });
        run.step(106, [&] { setBusyPointer(); });
        TreeListing listing;
        run.step(108, [&] {
            listing = listFilesInTree(folder, QStringLiteral("*.") + extension, errorReport(),
                                      letEventsRun, stopOnClose(*this));
        });
        run.step(110, [&] { skipped = addToInputList(listing.files); });
        run.step(112, [&] { setDefaultPointer(); });
    }
    noteSkippedFiles(skipped);
    run.step(114, [&] { checkReadability(); });
}

void MainWindow::addDroppedPaths(const QStringList &paths) {
    // PDFs only, as the add dialog and the folder search take them; a folder
    // gives the PDFs in it and below it.
    int skipped = 0;
    QStringList leftOut;
    QStringList files;
    const auto addFiles = [&] {
        skipped += addToInputList(files);
        files.clear();
    };
    for (const QString &path : paths) {
        // A path that cannot be examined is skipped; the others still count.
        try {
            if (isFolderPath(path)) {
                addFiles();
                skipped +=
                    addToInputList(listFilesInTree(path, QStringLiteral("*.pdf"), errorReport(),
                                                   letEventsRun, stopOnClose(*this))
                                       .files);
            } else if (hasPdfName(path)) {
                files << path;
            } else {
                leftOut << printableName(path);
            }
        } catch (const std::exception &) {
        }
    }
    addFiles();
    noteSkippedFiles(skipped);
    if (!leftOut.isEmpty())
        message(QStringLiteral("Only PDF files can be added. These were left out:\r\n\r\n") +
                leftOut.join(QStringLiteral("\r\n")));
    checkReadability();
}

void MainWindow::checkReadability() {
    if (m_closing)
        return;
    // One check at a time, and none while a count runs: they would share the
    // workers, and this one, started from a dialog's event loop above theirs,
    // would hold their end until its own. An addition meanwhile is checked
    // once they are over.
    if (m_isCounting || isCheckingReadability()) {
        m_checkWanted = true;
        return;
    }
    GuardedProcedure run(Location::readabilityCheck(), errorReport());
    run.step(100, [&] { setBusyPointer(); });

    // Stop, Esc or a count that starts cancels this; the window may close
    // meanwhile, so the token lives here rather than in the window.
    CancelToken stop;
    m_checkStops.append(&stop);
    QStringList rows;
    ReadabilityFindings findings;
    // Rows added while the list is checked are checked with it, once the
    // files it began with are judged; those are not read again.
    do {
        m_checkWanted = false;
        run.step(102, [&] { rows = m_inputList->rowTexts(); });
        findings = {};
        run.step(104, [&] {
            if (rows.isEmpty())
                return;
            if (!m_privateFolder->isValid())
                m_privateFolder = std::make_unique<PrivateFolder>();
            if (!m_privateFolder->isValid())
                throw StepFailure(QStringLiteral("Cannot create a private folder for the "
                                                 "extracted text in the temporary folder; no "
                                                 "file can be checked"));
            const ReadabilityContext context{m_tools, m_privateFolder->path(),
                                             qMax(1, QThread::idealThreadCount()), m_workers.get(),
                                             m_countCache.get()};
            // The strip, and its Stop, show once the check has lasted a
            // moment; adding a file or two is over sooner. Esc stops it
            // either way.
            showProgress(QStringLiteral("Checking"), 0, static_cast<int>(rows.size()), QString(),
                         true);
            findings = findUnreadableFiles(
                rows, *m_readabilityCache, context,
                [this, &stop](int done, int total, const QString &path) {
                    // Verdicts of stopped extractions still arrive; a count
                    // may hold the strip by then.
                    if (!stop.isCancelled())
                        showProgress(QStringLiteral("Checking"), done, total, path, true);
                },
                &stop);
        });
    } while (m_checkWanted && !stop.isCancelled() && !findings.interrupted && !m_closing);
    m_checkStops.removeOne(&stop);
    if (!stop.isCancelled() && !m_run)
        hideProgress();
    run.step(106, [&] { setDefaultPointer(); });
    if (findings.interrupted)
        return;

    run.step(108, [&] {
        // A name must not be able to forge lines of the message.
        QList<UnreadableFile> shown;
        for (const UnreadableFile &file : std::as_const(findings.unreadable))
            shown.append({printableName(file.path), file.reason});
        const QString text = unreadableFilesMessage(
            shown,
            QStringLiteral("To count a password-protected file, tick \"%1\" under \"%2\", "
                           "then press \"%3\".")
                .arg(m_askPasswordCheck->text(), m_optionsFrame->title(), m_countButton->text()));
        if (!text.isEmpty())
            message(text);
    });
}

bool MainWindow::isCheckingReadability() const {
    return std::any_of(m_checkStops.cbegin(), m_checkStops.cend(),
                       [](const CancelToken *stop) { return !stop->isCancelled(); });
}

void MainWindow::stopReadabilityCheck() {
    // The files added meanwhile are left unchecked too: the user stopped
    // checking, or a count reads them all.
    m_checkWanted = false;
    for (CancelToken *stop : std::as_const(m_checkStops)) {
        if (!stop->isCancelled())
            stop->cancel();
    }
    // The strip belongs to a count if one is under way.
    if (!m_checkStops.isEmpty() && !m_run)
        hideProgress();
}

void MainWindow::recordSampleList() {
    const QString folder = samplesFolder(*this);
    QStringList paths;
    const QStringList names = listFilesInFolder(folder, QStringLiteral("*.*"));
    for (const QString &name : names)
        paths.append(folder + pathSeparator() + name);
    SettingsStore::save(SnapshotKey, storedSampleList(paths));
}

void MainWindow::loadSamples() {
    GuardedProcedure run(Location::loadSamples(), errorReport());

    QStringList samples;
    run.step(100, [&] {
        samples = sampleListFromStored(SettingsStore::read(SnapshotKey, QStringLiteral("False")));
    });
    int skipped = 0;
    run.step(102, [&] {
        QStringList present;
        for (const QString &path : std::as_const(samples)) {
            if (pathExists(path))
                present << path;
        }
        skipped = addToInputList(present);
    });
    noteSkippedFiles(skipped);

    Dialogs::Answer answer = Dialogs::Answer::No;
    run.step(104, [&] {
        answer = message(QStringLiteral("Would you like this software to open the folder where "
                                        "these sample files are stored (so that you can view "
                                        "them before working with them)?"),
                         true);
    });
    if (answer == Dialogs::Answer::Yes) {
        run.step(106, [&] {
            const QString folder = samplesFolder(*this);
            if (!m_dialogs.openFolder(folder))
                message(QStringLiteral("The folder could not be opened: no file manager could be "
                                       "started. The sample files are in this folder:\r\n") +
                        folder);
        });
    }

    run.step(108, [&] { checkReadability(); });
}
