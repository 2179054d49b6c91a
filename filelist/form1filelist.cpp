/*
 * Implements Form1's input-list commands: adding PDF files from a dialog, every PDF under a chosen
 * folder, dropped files and folders, or the stored sample list, and removing rows by double-click
 * or key. Each adding command appends rows to ListView1 and ends by calling
 * CheckByCodeNotPreviewTextbox, which runs findUnreadableFiles over every row with the shared
 * readability cache and private folder, then shows one message naming the unreadable files.
 * Commands run their actions as numbered steps of a GuardedProcedure tied to the window's error
 * report. The busy state is the wait pointer itself, so removing and clearing are refused while it
 * shows.
 */
#include "shell/form1.h"

#include "counting/filehelpers.h"
#include "filelist/folderwalk.h"
#include "filelist/openselection.h"
#include "filelist/readabilitycache.h"
#include "filelist/readabilitycheck.h"
#include "filelist/samplelist.h"
#include "shell/listview.h"
#include "shell/privatefolder.h"
#include "shell/settingsstore.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace {
// Settings key under which RecordSampleList stores the scrambled sample paths and
// PushButton11_Click reads them back.
const QString SnapshotKey = QStringLiteral("Snapshot");
// Key code that ListView1_KeyDown treats as a removal request; any other code is ignored.
constexpr int DeleteKey = 46;

// Walks run on the interface thread; the window keeps repainting and taking
// clicks between folders.
void letEventsRun() {
    // Because events are processed here, a click can be handled before a walk returns; the removal
    // and clearing commands refuse to act while the wait pointer shows.
    QCoreApplication::processEvents();
}

// Appends in the given order without looking for rows already listed, so adding the same file
// twice gives two rows.
void appendRows(ListView &list, const QStringList &paths) {
    for (const QString &path : paths)
        list.addRow(path);
}

QString samplesFolder(const Form1 &form) {
    return form.applicationFolder() + QStringLiteral("/Samples");
}

// Shared by double-click and the delete key; a selectedRow() of 0 means nothing is selected.
void removeSelectedRow(Form1 &form) {
    if (form.isBusy() || form.ListView1->rowCount() == 0)
        return;
    // With no row selected every row stays.
    const int row = form.ListView1->selectedRow();
    if (row > 0)
        form.ListView1->removeRow(row);
}
} // namespace

void Form1::PushButton1_Click() {
    GuardedProcedure run(Location::addFiles(), errorReport());
    QStringList chosen;
    run.step(100, [&] {
        chosen = m_dialogs.chooseOpenFiles(
            QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"),
            QStringLiteral("PDF Files (*.pdf)"));
    });
    run.step(102, [&] { appendRows(*ListView1, RowsFromOpenSelection(chosen)); });
    // The check runs over every row of the list, not only the rows just added.
    run.step(104, [&] { CheckByCodeNotPreviewTextbox(); });
}

void Form1::PushButton3_Click() {
    GuardedProcedure run(Location::clearInputList(), errorReport());
    // isBusy reads the pointer shape, so clearing is refused exactly while a walk, check or
    // counting run shows the wait pointer.
    run.step(100, [&] {
        if (!isBusy())
            ListView1->removeAllRows();
    });
}

void Form1::ListView1_DblClick() {
    removeSelectedRow(*this);
}

void Form1::ListView1_KeyDown(int keyCode) {
    if (keyCode == DeleteKey)
        removeSelectedRow(*this);
}

void Form1::PushButton4_Click() {
    GuardedProcedure run(Location::addFolder(), errorReport());
    const QString extension = QStringLiteral("pdf");
    // The same extension is stored and builds the walk's pattern, here "*.pdf".
    run.step(100, [&] { SettingsStore::save(QStringLiteral("Extension"), extension); });

    QString folder;
    run.step(102, [&] {
        // The dialog starts at the folder chosen last time, as held in the LastFolder setting.
        folder = m_dialogs.chooseFolder(QStringLiteral("Please select folder:"),
                                        SettingsStore::read(QStringLiteral("LastFolder"), {}));
    });
    // An empty result skips the walk and the LastFolder update, but the readability check at step
    // 114 still runs.
    if (!folder.isEmpty()) {
        run.step(104, [&] { SettingsStore::save(QStringLiteral("LastFolder"), folder); });
        run.step(106, [&] { setBusyPointer(); });
        TreeListing listing;
        run.step(108, [&] {
            // The walk hands its own problems to the error report and lets events run between
            // folders; only listing.files is used here.
            listing = listFilesInTree(folder, QStringLiteral("*.") + extension, errorReport(),
                                      letEventsRun);
        });
        run.step(110, [&] { appendRows(*ListView1, listing.files); });
        run.step(112, [&] { setDefaultPointer(); });
    }
    run.step(114, [&] { CheckByCodeNotPreviewTextbox(); });
}

void Form1::ListView1_OLEDragDrop(const QStringList &paths) {
    for (const QString &path : paths) {
        // A path that cannot be examined is skipped; the others still count.
        try {
            // Folders are walked with "*.*", so a dropped folder adds every file under it, not
            // only PDF files, and a dropped file is added whatever its extension.
            if (IsFolder(path))
                appendRows(*ListView1,
                           listFilesInTree(path, QStringLiteral("*.*"), errorReport(), letEventsRun)
                               .files);
            else
                ListView1->addRow(path);
        } catch (const std::exception &) {
        }
    }
    // One check covers the whole drop, after all its paths are listed.
    CheckByCodeNotPreviewTextbox();
}

void Form1::CheckByCodeNotPreviewTextbox() {
    GuardedProcedure run(Location::readabilityCheck(), errorReport());
    run.step(100, [&] { setBusyPointer(); });

    // Rows added while the check runs are examined by their own command's check.
    QStringList rows;
    run.step(102, [&] { rows = ListView1->rowTexts(); });

    ReadabilityFindings findings;
    run.step(104, [&] {
        // An empty list needs no private folder and leaves the findings at their defaults.
        if (rows.isEmpty())
            return;
        // An invalid private folder is replaced once; if the new one is invalid too, the step
        // fails and no file is checked.
        if (!m_privateFolder->isValid())
            m_privateFolder = std::make_unique<PrivateFolder>();
        if (!m_privateFolder->isValid())
            throw StepFailure(QStringLiteral("Cannot create a private folder for the extracted "
                                             "text in the temporary folder; no file can be "
                                             "checked"));
        const ReadabilityContext context{m_tools.pdftotext, m_privateFolder->path(),
                                         qMax(1, QThread::idealThreadCount())};
        findings = findUnreadableFiles(
            rows, *m_readabilityCache, context, [this](int done, int total, const QString &path) {
                // The activity is not "Counting", so the run status shows no stop button during
                // the check.
                showProgress(QStringLiteral("Checking"), done, total, path);
            });
    });
    hideProgress();
    run.step(106, [&] { setDefaultPointer(); });
    // An interrupted check shows no message at all, not even a partial list.
    if (findings.interrupted)
        return;

    run.step(108, [&] {
        const QString text = unreadableFilesMessage(findings.unreadable);
        if (!text.isEmpty())
            message(text);
    });
}

void Form1::RecordSampleList() {
    const QString folder = samplesFolder(*this);
    QStringList paths;
    // Only names directly inside the Samples folder are listed; each becomes a full path with the
    // platform separator before the list is scrambled and saved.
    const QStringList names = ListFilesInFolder(folder, QStringLiteral("*.*"));
    for (const QString &name : names)
        paths.append(folder + pathSeparator() + name);
    SettingsStore::save(SnapshotKey, StoredSampleList(paths));
}

void Form1::PushButton11_Click() {
    GuardedProcedure run(Location::loadSamples(), errorReport());

    QStringList samples;
    run.step(100, [&] {
        // "False" is what is read when no snapshot was ever stored; it goes through the same
        // decoding as a real snapshot.
        samples = SampleListFromStored(SettingsStore::read(SnapshotKey, QStringLiteral("False")));
    });
    run.step(102, [&] {
        const QStringList texts = ListView1->rowTexts();
        // The set starts with the listed rows and grows as samples are added, so neither an
        // existing row nor a repeat inside the stored list is added twice.
        QSet<QString> listed(texts.begin(), texts.end());
        for (const QString &path : std::as_const(samples)) {
            if (!PathExists(path) || listed.contains(path))
                continue;
            ListView1->addRow(path);
            listed.insert(path);
        }
    });

    Dialogs::Answer answer = Dialogs::Answer::No;
    run.step(104, [&] {
        // Only a Yes answer opens the Samples folder; if this step fails, answer keeps its No.
        answer = message(QStringLiteral("Would you like this software to open the folder where "
                                        "these sample files are stored (so that you can view "
                                        "them before working with them)?"),
                         true);
    });
    if (answer == Dialogs::Answer::Yes)
        run.step(106, [&] { m_dialogs.openFolder(samplesFolder(*this)); });

    run.step(108, [&] { CheckByCodeNotPreviewTextbox(); });
}
