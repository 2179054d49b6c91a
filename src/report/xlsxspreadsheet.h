// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/spreadsheet.h"
#include "report/tablesnapshot.h"

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

// The spreadsheet as an .xlsx workbook written with libxlsxwriter. The cells
// are held in memory until the workbook is saved; the workbook has one sheet,
// "Sheet1".
class XlsxSpreadsheet : public Spreadsheet {
public:
    // Hands a saved workbook to the user's spreadsheet application; false when
    // nothing could be started to open it.
    using Opener = std::function<bool(const QString &path)>;

    // `unsavedFolder` is where setVisible() keeps the workbook, `open` shows it.
    // Either may be empty for a workbook that is only ever saved with saveAs().
    explicit XlsxSpreadsheet(QString unsavedFolder = {}, Opener open = {});

    void addWorkbook() override;
    void setCellText(int row, int column, const QString &text) override;
    void setCellValue(int row, int column, const QString &text) override;
    void autofitColumn(int column) override;
    void autofitColumns() override;

    // Saves the workbook under a new, unique name in the unsaved-workbooks
    // folder, never replacing a file there, and opens it. Throws StepFailure
    // when the folder cannot be written or nothing can open the workbook (the
    // saved file then stays for the user to find).
    void setVisible() override;

    // Writes the workbook to `path` as OutputFile writes a file: an existing
    // file there is replaced only once the new workbook is complete; on
    // failure it stays as it was, and nothing is left behind in the temporary
    // folder. `shouldStop` is asked while a FIFO waits for its reader (see
    // OutputFile::open). Returns nothing on
    // success, otherwise a description of the failure.
    std::optional<QString> saveAs(const QString &path,
                                  const std::function<bool()> &shouldStop = {}) const;

    // Where setVisible() saved the workbook; empty until then.
    QString visiblePath() const { return m_visiblePath; }

    // The column width in the sheet's character units, as the last autofit
    // left it; nothing when the column has its default width.
    std::optional<double> columnWidth(int column) const;

private:
    struct Cell {
        QString text;
        std::optional<double> number;
    };

    void requireWorkbook() const;
    Cell &cellAt(int row, int column);
    void fit(int column);

    QString m_unsavedFolder;
    Opener m_open;
    bool m_hasWorkbook = false;
    std::map<std::pair<int, int>, Cell> m_cells; // by (row, column)
    std::map<int, double> m_widths;
    QString m_visiblePath;
};

// The results table as a workbook at `path`: the column titles in row 1, then
// one row per table row; names and titles as text, measures as numbers.
// Returns nothing on success, otherwise a description of the failure.
std::optional<QString> saveTableAsXlsx(const TableSnapshot &table, const QString &path,
                                       const std::function<bool()> &shouldStop = {});
