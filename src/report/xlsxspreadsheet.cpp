// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/xlsxspreadsheet.h"

#include "support/failurereport.h"
#include "support/outputfile.h"
#include "support/privatefolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <algorithm>

namespace {
// Largest one-based row and column accepted by cellAt and autofitColumn; saveAs subtracts one for
// libxlsxwriter's zero-based positions.
constexpr int MaxRows = LXW_ROW_MAX;
constexpr int MaxColumns = LXW_COL_MAX;
// Upper bound of an autofitted width in character units; longer content is held at it.
constexpr double MaxColumnWidth = 255.0;

// CJK, Hangul and fullwidth code point ranges that displayWidth counts as two characters.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// How many average characters of the sheet's font the text takes up: the
// column width unit. East Asian wide characters take two.
double displayWidth(const QString &text) {
    double width = 0;
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF counts once; "漢字ab" gives 2 + 2 +
    // 1 + 1 = 6.
    for (const char32_t c : text.toUcs4())
        width += isWide(c) ? 2 : 1;
    return width;
}

// Decimal numbers only: a spreadsheet would also read dates, percentages and
// currency from typed text, but the measures are plain numbers and anything
// else is better left as the user's text. More than 15 digits would not
// survive a double unchanged.
std::optional<double> asNumber(const QString &text) {
    // Anchored at both ends: "12", "-1", "3.5" and "0012" match; "+1", ".5", "1.", "1e3" and " 12"
    // stay text.
    static const QRegularExpression decimal(QStringLiteral("\\A-?[0-9]+(\\.[0-9]+)?\\z"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    // Counts digits only, not the sign or the point: "-123.45" has 5, while "1234567890123456" has
    // 16 and is kept as text.
    const auto digits =
        std::count_if(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit(); });
    if (digits > 15)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QString lxwError(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

// A name nobody has used in the folder yet, claimed by creating the file, so
// that two exports in the same second never share a workbook.
std::optional<QString> claimUniqueName(const QDir &folder, QString *error) {
    const QString stem =
        QStringLiteral("Tallywick results ") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    // Attempt 1 takes the plain stem, attempt 2 adds " (2)", and so on up to " (1000)".
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const QString name = attempt == 1 ? stem + QStringLiteral(".xlsx")
                                          : stem + QStringLiteral(" (%1).xlsx").arg(attempt);
        QFile file(folder.filePath(name));
        // NewOnly fails when the name already exists, so a name is claimed only by the export that
        // creates it; the empty file is closed when `file` goes out of scope and is later replaced
        // by saveAs.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        // A failure on a name that does not exist is not a collision, so further names would fail
        // alike and the error is passed back.
        if (!file.exists()) {
            *error = file.errorString();
            return std::nullopt;
        }
    }
    *error = QStringLiteral("no free name left");
    return std::nullopt;
}
} // namespace

XlsxSpreadsheet::XlsxSpreadsheet(QString unsavedFolder, Opener open)
    : m_unsavedFolder(std::move(unsavedFolder)), m_open(std::move(open)) {}

void XlsxSpreadsheet::addWorkbook() {
    // Starting a workbook discards all cells, widths and the previous visible path; files already
    // written stay.
    m_hasWorkbook = true;
    m_cells.clear();
    m_widths.clear();
    m_visiblePath.clear();
}

void XlsxSpreadsheet::requireWorkbook() const {
    if (!m_hasWorkbook)
        throw StepFailure(QStringLiteral("No workbook has been added."));
}

XlsxSpreadsheet::Cell &XlsxSpreadsheet::cellAt(int row, int column) {
    requireWorkbook();
    if (row < 1 || row > MaxRows || column < 1 || column > MaxColumns)
        throw StepFailure(
            QStringLiteral("Cell (%1, %2) lies outside the sheet.").arg(row).arg(column));
    // operator[] creates an empty cell on first use, so writing the same position twice keeps only
    // the last value.
    return m_cells[{row, column}];
}

void XlsxSpreadsheet::setCellText(int row, int column, const QString &text) {
    cellAt(row, column) = {text, std::nullopt};
}

void XlsxSpreadsheet::setCellValue(int row, int column, const QString &text) {
    // The original text is kept beside the number; fit measures that text, so "3.50" is sized as
    // four characters.
    cellAt(row, column) = {text, asNumber(text)};
}

void XlsxSpreadsheet::fit(int column) {
    double widest = 0;
    // Scans every stored cell, since the map is ordered by row first and a column's cells are
    // spread across it.
    for (const auto &[position, cell] : m_cells) {
        if (position.second == column)
            widest = std::max(widest, displayWidth(cell.text));
    }
    // A column without content keeps the width it has, as a spreadsheet's
    // autofit leaves an empty column alone.
    if (widest > 0)
        m_widths[column] = std::min(MaxColumnWidth, widest + 1.0);
}

void XlsxSpreadsheet::autofitColumn(int column) {
    requireWorkbook();
    if (column < 1 || column > MaxColumns)
        throw StepFailure(QStringLiteral("Column %1 lies outside the sheet.").arg(column));
    fit(column);
}

void XlsxSpreadsheet::autofitColumns() {
    requireWorkbook();
    int previous = 0;
    // Columns come in the map's row-major order, so one column may be fitted once per row; fit
    // gives the same width each time.
    for (const auto &entry : m_cells) {
        const int column = entry.first.second;
        if (column != previous)
            fit(column);
        previous = column;
    }
}

std::optional<double> XlsxSpreadsheet::columnWidth(int column) const {
    const auto found = m_widths.find(column);
    return found == m_widths.end() ? std::nullopt : std::optional<double>(found->second);
}

std::optional<QString> XlsxSpreadsheet::saveAs(const QString &path,
                                               const std::function<bool()> &shouldStop) const {
    // Returns problems as text: setVisible turns them into a StepFailure and saveTableAsXlsx
    // passes them on.
    if (!m_hasWorkbook)
        return QStringLiteral("No workbook has been added.");

    // libxlsxwriter writes to a named file and keeps its parts in temporary
    // files; both go into a private folder that is gone when this returns.
    PrivateFolder scratch;
    if (!scratch.isValid())
        return QStringLiteral("Cannot create a temporary folder in %1.").arg(QDir::tempPath());
    // options.tmpdir points into this buffer, which lives until the function returns, after
    // workbook_close.
    QByteArray scratchPath = QFile::encodeName(scratch.path());
    const QString bookPath = scratch.path() + QStringLiteral("/book.xlsx");

    lxw_workbook_options options{};
    options.constant_memory = LXW_FALSE;
    options.tmpdir = scratchPath.data();
    options.use_zip64 = LXW_FALSE;
    // The workbook is built inside the scratch folder; only once it is complete are its bytes
    // copied to `path`.
    lxw_workbook *workbook = workbook_new_opt(QFile::encodeName(bookPath).constData(), &options);
    if (!workbook)
        return QStringLiteral("Cannot start a new workbook.");

    lxw_error failed = LXW_NO_ERROR;
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    if (!sheet)
        failed = LXW_ERROR_MEMORY_MALLOC_FAILED;
    // Stops at the first failed write; the remaining cells and widths are skipped, but the
    // workbook is still closed below.
    for (auto cell = m_cells.cbegin(); sheet && failed == LXW_NO_ERROR && cell != m_cells.cend();
         ++cell) {
        // Zero-based for libxlsxwriter: cell (1, 1) becomes (0, 0).
        const auto row = static_cast<lxw_row_t>(cell->first.first - 1);
        const auto column = static_cast<lxw_col_t>(cell->first.second - 1);
        if (cell->second.number)
            failed = worksheet_write_number(sheet, row, column, *cell->second.number, nullptr);
        else
            failed = worksheet_write_string(sheet, row, column,
                                            cell->second.text.toUtf8().constData(), nullptr);
    }
    for (auto width = m_widths.cbegin();
         sheet && failed == LXW_NO_ERROR && width != m_widths.cend(); ++width) {
        const auto column = static_cast<lxw_col_t>(width->first - 1);
        failed = worksheet_set_column(sheet, column, column, width->second, nullptr);
    }
    // The workbook is freed by closing it, also after a failure.
    const lxw_error closed = workbook_close(workbook);
    if (failed != LXW_NO_ERROR)
        return QStringLiteral("Cannot fill the workbook: ") + lxwError(failed);
    if (closed != LXW_NO_ERROR)
        return QStringLiteral("Cannot write the workbook: ") + lxwError(closed);

    QFile book(bookPath);
    if (!book.open(QIODevice::ReadOnly))
        return QStringLiteral("Cannot read the new workbook: ") + book.errorString();
    const QByteArray bytes = book.readAll();

    // The bytes pass through OutputFile, so an existing file at `path` is replaced only after a
    // complete write; shouldStop reaches open() for a FIFO target.
    OutputFile target(path);
    if (!target.open(shouldStop) || !target.write(bytes) || !target.commit())
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path), target.errorString());
    return std::nullopt;
}

void XlsxSpreadsheet::setVisible() {
    requireWorkbook();
    // Without a folder there is nowhere to keep the workbook, and without an opener nothing can
    // show it.
    if (m_unsavedFolder.isEmpty() || !m_open)
        throw StepFailure(
            QStringLiteral("There is no spreadsheet application to show the workbook."));
    if (!QDir().mkpath(m_unsavedFolder))
        throw StepFailure(QStringLiteral("Cannot create the folder %1.")
                              .arg(QDir::toNativeSeparators(m_unsavedFolder)));
    QString error;
    const std::optional<QString> path = claimUniqueName(QDir(m_unsavedFolder), &error);
    if (!path)
        throw StepFailure(QStringLiteral("Cannot create a workbook in %1: %2")
                              .arg(QDir::toNativeSeparators(m_unsavedFolder), error));
    // A failed save removes the claimed name, so no empty or partial workbook is left in the
    // folder.
    if (const std::optional<QString> failure = saveAs(*path)) {
        QFile::remove(*path);
        throw StepFailure(*failure);
    }
    // Recorded before opening, so visiblePath() names the saved file even when the opener then
    // fails.
    m_visiblePath = *path;
    if (!m_open(*path))
        throw StepFailure(
            QStringLiteral("No application could open %1.").arg(QDir::toNativeSeparators(*path)));
}

std::optional<QString> saveTableAsXlsx(const TableSnapshot &table, const QString &path,
                                       const std::function<bool()> &shouldStop) {
    XlsxSpreadsheet sheet;
    try {
        sheet.addWorkbook();
        for (qsizetype c = 0; c < table.columnTitles.size(); ++c)
            sheet.setCellText(1, static_cast<int>(c + 1), table.columnTitles.at(c));
        // Table row r goes to sheet row r + 2, below the titles in row 1; its cell c goes to
        // column c + 1.
        for (qsizetype r = 0; r < table.rows.size(); ++r) {
            const QStringList &cells = table.rows.at(r);
            for (qsizetype c = 0; c < cells.size(); ++c) {
                const int row = static_cast<int>(r + 2);
                const int column = static_cast<int>(c + 1);
                // The first cell, the file name, stays text, so a name like "0012" or "=1+1.pdf"
                // is kept as it is; the measures become numbers when they are decimals.
                if (c == 0)
                    sheet.setCellText(row, column, cells.at(c));
                else
                    sheet.setCellValue(row, column, cells.at(c));
            }
        }
        sheet.autofitColumns();
    } catch (const StepFailure &failure) {
        return failure.description();
    }
    return sheet.saveAs(path, shouldStop);
}
