// SPDX-License-Identifier: GPL-3.0-or-later
// The exports of the results table: "Save Results As Text File",
// "Save Results As Excel File" and "Copy Results To Clipboard". They read the
// table only, through resultsSnapshot().

#include "desktop/mainwindow.h"

#include "desktop/savefolder.h"

#include "report/clipboardtext.h"
#include "report/textexport.h"
#include "report/xlsxspreadsheet.h"
#include "support/filehelpers.h"
#include "support/settingsstore.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <memory>

namespace {
void letMessagesRun() {
    QCoreApplication::processEvents();
}

void throwIfFailed(const std::optional<QString> &failure) {
    if (failure)
        throw StepFailure(*failure);
}

// Asks whether a spreadsheet application can take the workbook, and tells the
// user when none can.
bool hasSpreadsheetProgram(MainWindow &form) {
    const bool installed = spreadsheetApplicationInstalled();
    if (!installed)
        form.message(QStringLiteral("Excel is not installed on this computer. You need to have it "
                                    "installed to use this software without error."));
    return installed;
}
} // namespace

// Save Results As Text File. The new file takes the chosen name only once it
// is complete, so a failed save never costs the user the file that was there;
// and a file that cannot be created is reported once, not once more for every
// row.
void MainWindow::saveResultsAsText() {
    GuardedProcedure run(Location::saveText(), errorReport());
    // Steps 100 to 104 set the dialog's options; the seam's save dialog has
    // them built in: no overwrite prompt of its own, an empty name on Cancel.
    QString chosen;
    run.step(106, [&] {
        chosen = dialogs().chooseSaveFile(
            QStringLiteral("Save"),
            {QStringLiteral("Text Files (*.txt)"), QStringLiteral("All Files (*)")}, saveFolder());
    });
    QString path;
    run.step(108, [&] { path = chosen; });
    if (path.isEmpty()) // 110
        return;
    rememberSaveFolder(path);

    Dialogs::Answer answer = Dialogs::Answer::No;
    bool exists = false;
    run.step(112, [&] { exists = pathExists(path); });
    if (exists) {
        run.step(114, [&] {
            answer = message(QStringLiteral("Are you sure you wish to overwrite ") + path +
                                 QStringLiteral(" ?"),
                             true);
        });
    } else {
        run.step(116, [&] { answer = Dialogs::Answer::Yes; });
    }
    if (answer != Dialogs::Answer::Yes) // 118
        return;

    run.step(120, [&] { setBusyPointer(); });
    resultsTextFile file(path);
    run.step(122, [&] { throwIfFailed(file.open()); });
    TableSnapshot table;
    run.step(124, [&] { table = resultsSnapshot(); });
    for (const QStringList &row : std::as_const(table.rows)) {
        run.step(126, [] { letMessagesRun(); });
        run.step(128, [&] { throwIfFailed(file.writeRow(row)); });
    }
    run.step(132, [&] { throwIfFailed(file.commit()); });
    run.step(134, [&] { setDefaultPointer(); });
}

// Save Results As Excel File: a new workbook, shown in the user's spreadsheet
// application and left for the user to save.
void MainWindow::saveResultsAsWorkbook() {
    GuardedProcedure run(Location::saveSpreadsheet(), errorReport());
    bool installed = false;
    run.step(100, [&] { installed = hasSpreadsheetProgram(*this); });
    if (!installed) {
        run.step(140, [&] {
            message(QStringLiteral("Excel is not installed on this computer. You need to have it "
                                   "installed to use this feature."));
        });
        offerWorkbookFile(run);
        return;
    }

    TableSnapshot table;
    bool empty = true;
    run.step(102, [&] {
        table = resultsSnapshot();
        empty = table.rows.isEmpty();
    });
    if (empty)
        return;

    run.step(104, [&] { setBusyPointer(); });
    std::unique_ptr<Spreadsheet> sheet;
    run.step(106, [&] {
        sheet = std::make_unique<XlsxSpreadsheet>(
            unsavedWorkbooksFolder(),
            [this](const QString &path) { return dialogs().openFile(path); });
    });
    bool ready = false;
    run.step(108, [&] {
        if (sheet) {
            sheet->addWorkbook();
            ready = true;
        }
    });
    // Without a workbook every further call would fail alike; one report of
    // the cause is enough.
    if (ready) {
        const int columns = static_cast<int>(table.columnTitles.size());
        for (int c = 1; c <= columns; ++c) {
            run.step(112, [] { letMessagesRun(); });
            run.step(114, [&] { sheet->setCellText(1, c, table.columnTitles.at(c - 1)); });
            run.step(116, [&] { sheet->autofitColumn(c); });
        }
        const int rows = static_cast<int>(table.rows.size());
        for (int r = 1; r <= rows; ++r) {
            const QStringList &cells = table.rows.at(r - 1);
            run.step(122, [] { letMessagesRun(); });
            for (int c = 1; c <= columns; ++c) {
                run.step(126, [] { letMessagesRun(); });
                run.step(128, [&] {
                    if (c == 1)
                        sheet->setCellText(r + 1, c, cells.value(0));
                    else
                        sheet->setCellValue(r + 1, c, cells.value(c - 1).remove(QLatin1Char('=')));
                });
            }
        }
        run.step(134, [&] { sheet->autofitColumns(); });
        run.step(136, [&] { sheet->setVisible(); });
    }
    run.step(138, [&] { setDefaultPointer(); });
}

// Without a spreadsheet application the workbook can still be written to a
// file of the user's choosing, to open elsewhere.
void MainWindow::offerWorkbookFile(GuardedProcedure &run) {
    TableSnapshot table;
    run.step(142, [&] { table = resultsSnapshot(); });
    if (table.rows.isEmpty())
        return;
    Dialogs::Answer answer = Dialogs::Answer::No;
    run.step(144, [&] {
        answer = message(QStringLiteral("Would you like to save the results as an Excel workbook "
                                        "file instead?"),
                         true);
    });
    if (answer != Dialogs::Answer::Yes)
        return;
    QString path;
    run.step(146, [&] {
        path = dialogs().chooseSaveFile(
            QStringLiteral("Save Workbook"),
            {QStringLiteral("Excel Workbook (*.xlsx)"), QStringLiteral("All Files (*)")},
            QDir(saveFolder()).filePath(QStringLiteral("Tallywick results.xlsx")));
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".xlsx");
    });
    if (path.isEmpty())
        return;
    rememberSaveFolder(path);
    answer = Dialogs::Answer::Yes;
    run.step(148, [&] {
        if (pathExists(path))
            answer = message(QStringLiteral("Are you sure you wish to overwrite ") + path +
                                 QStringLiteral(" ?"),
                             true);
    });
    if (answer != Dialogs::Answer::Yes)
        return;
    run.step(150, [&] { setBusyPointer(); });
    run.step(152, [&] { throwIfFailed(saveTableAsXlsx(table, path)); });
    run.step(154, [&] { setDefaultPointer(); });
}

// Copy Results To Clipboard. An empty table leaves the clipboard as it was;
// the hint is shown either way.
void MainWindow::copyResults() {
    GuardedProcedure run(Location::copyClipboard(), errorReport());
    run.step(100, [&] {
        const TableSnapshot table = resultsSnapshot();
        if (table.rows.isEmpty())
            return;
        const QString text = clipboardText(table);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
    run.step(102, [&] {
        message(
            QStringLiteral("Results have been copied to the clipboard.\r\rClick a text area where "
                           "you normally type and press Ctrl+V to paste the clipboard."));
    });
}
