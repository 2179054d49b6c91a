// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

// A spreadsheet application driven the way the results command drives it:
// one new workbook, its active sheet filled cell by cell, the columns fitted
// to their content, and the result handed to the user. Rows and columns are
// numbered from 1, the row first.
//
// Every call either does what it says or throws StepFailure with a
// description of what went wrong, so that a guarded procedure can report it
// and go on. The backend on Linux writes an .xlsx workbook; a Windows backend
// can drive the spreadsheet application through automation behind the same
// calls.
class Spreadsheet {
public:
    virtual ~Spreadsheet() = default;

    // Adds a new, empty workbook; its first sheet becomes the active sheet.
    virtual void addWorkbook() = 0;

    // Sets a cell of the active sheet to `text` as text: never a number,
    // never a formula, whatever it looks like ("=1+1.pdf", "0012").
    virtual void setCellText(int row, int column, const QString &text) = 0;

    // Sets a cell of the active sheet to `text` converted as a spreadsheet
    // converts what is typed into it, except that nothing becomes a formula:
    // a decimal number ("12", "-1", "3.5") is stored as a number, anything else
    // as text.
    virtual void setCellValue(int row, int column, const QString &text) = 0;

    // Fits the width of one column, or of every column, to the content that
    // the active sheet holds at the moment of the call.
    virtual void autofitColumn(int column) = 0;
    virtual void autofitColumns() = 0;

    // Shows the workbook to the user in their spreadsheet application. The
    // workbook stays unsaved from the user's point of view: the user chooses
    // where to keep it.
    virtual void setVisible() = 0;
};

// Whether the desktop has an application registered to open .xlsx
// workbooks, as `xdg-mime query default` tells. False when xdg-mime is
// missing, fails or does not answer within a few seconds.
bool isXlsxApplicationRegistered();

// The question the spreadsheet command asks before anything else. It asks
// isXlsxApplicationRegistered() unless a test has put its own answer in place
// with setSpreadsheetApplicationProbe(); an empty probe restores the default.
bool spreadsheetApplicationInstalled();
void setSpreadsheetApplicationProbe(std::function<bool()> probe);

// The per-user folder where workbooks that the user has not saved yet are
// kept: "Unsaved Workbooks" in the application's local data folder. Empty
// when the system names no such folder.
QString unsavedWorkbooksFolder();
