// SPDX-License-Identifier: GPL-3.0-or-later
// The results table: its columns, chosen by the ticked measures when a run
// starts, one row per counted file, the totals line under it, and the
// commands that clear it, take rows off it and act on a row's file. The
// exports read it through resultsSnapshot(), in the order the rows are shown;
// the price quote reads every measure of each row, shown or not.

#include "desktop/mainwindow.h"

#include "desktop/columnfooter.h"
#include "desktop/listview.h"
#include "desktop/pricequotedialog.h"
#include "desktop/repetitionsdialog.h"
#include "report/measure.h"
#include "report/reportformat.h"
#include "support/filehelpers.h"
#include "support/settingsstore.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QStyle>
#include <QTreeWidgetItem>

namespace {
// Where a row keeps the full path of its file, and all its measures: the
// columns show only the ticked ones, and a quote may be by any other.
constexpr int PathRole = Qt::UserRole;
constexpr int CountsRole = Qt::UserRole + 1;
constexpr int PagesWithoutTextRole = Qt::UserRole + 2;
// Once read for repetitions: segments, repeated, words within, words across.
constexpr int RepetitionsRole = Qt::UserRole + 3;
} // namespace

void MainWindow::resetResultsTable(GuardedProcedure &run, bool &countPages) {
    run.step(108, [&] { m_resultsList->removeAllColumns(); });
    run.step(110, [&] { m_resultsList->addColumn(QStringLiteral("Filename")); });
    run.step(112, [&] { m_measureList.clear(); });
    countPages = false;
    const QList<Measure> measures = allMeasures();
    for (qsizetype i = 0; i < measures.size(); ++i) {
        const Measure measure = measures.at(i);
        const QString key = measureSettingsKey(measure);
        // A value that is not a number is reported, and its column is shown.
        bool counted = true;
        run.step(118, [&] {
            const QString text = SettingsStore::read(key, QStringLiteral("1"));
            bool isNumber = false;
            const double value = text.toDouble(&isNumber);
            if (!isNumber)
                throw StepFailure(settingTypeMismatch(key, text));
            counted = value == 1.0;
        });
        if (!counted)
            continue;
        const QString title = measureTitle(measure);
        const int addStep = 122 + 4 * static_cast<int>(i);
        run.step(addStep, [&] {
            m_resultsList->addColumn(title, measure == Measure::CharactersWithSpaces ? 2500 : 0);
        });
        run.step(addStep + 2, [&] { m_measureList.append(title); });
        if (measure == Measure::Pages)
            countPages = true;
    }
    run.step(148, [&] { m_resultsList->removeAllRows(); });
    for (int column = 2; column <= m_resultsList->columnCount(); ++column)
        m_resultsList->setColumnAlignment(column, Qt::AlignRight);
    // The measure columns fit their titles, and widen as their totals grow
    // (see fitResultColumnsTo); the names take whatever width they leave.
    m_resultsList->fitColumnsToTitles();
}

void MainWindow::addResultRow(GuardedProcedure &run, const QString &pdfPath,
                              const FileCounts &counts, const QString &problem, const QString &note,
                              qsizetype pagesWithoutText, bool readWithOcr) {
    const QTreeWidgetItem *item = nullptr;
    {
        // Every cell set would otherwise add up the table again.
        m_addingResultRow = true;
        const auto summed = qScopeGuard([this] { m_addingResultRow = false; });
        item = fillResultRow(run, pdfPath, counts, problem, note, pagesWithoutText, readWithOcr);
    }
    const int columns = m_resultsList->columnCount();
    if (!item || m_resultsSums.size() != qMax(columns, 1)) {
        updateResultsTotals();
        return;
    }
    for (int c = 1; c < columns; ++c)
        m_resultsSums[c] = addToTotal(m_resultsSums.at(c), item->text(c).toLongLong());
    showResultsTotals();
}

const QTreeWidgetItem *MainWindow::fillResultRow(GuardedProcedure &run, const QString &pdfPath,
                                                 const FileCounts &counts, const QString &problem,
                                                 const QString &note, qsizetype pagesWithoutText,
                                                 bool readWithOcr) {
    int row = 0;
    if (!run.step(282, [&] { row = m_resultsList->addRow(fileNamePart(pdfPath)); }))
        return nullptr;
    QTreeWidgetItem *item = m_resultsList->topLevelItem(row - 1);
    item->setData(0, PathRole, pdfPath);
    item->setData(0, CountsRole, QVariant::fromValue(counts));
    item->setData(0, PagesWithoutTextRole, pagesWithoutText);
    QString tip = pdfPath;
    if (readWithOcr)
        tip += QStringLiteral(" (OCR)");
    if (!note.isEmpty()) {
        tip += QLatin1Char('\n') + note;
        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    if (!problem.isEmpty()) {
        QString reason = problem.trimmed();
        if (reason.startsWith(QLatin1String("- ")))
            reason.remove(0, 2);
        tip += QStringLiteral("\nCould not be read: ") + reason;
        item->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
    }
    const QList<Measure> measures = allMeasures();
    const int columns = m_resultsList->columnCount();
    for (int k = 2; k <= columns; ++k) {
        QString title;
        run.step(288, [&] {
            if (k - 2 >= m_measureList.size())
                throw StepFailure(QStringLiteral("Subscript out of range: measure %1").arg(k - 1));
            title = m_measureList.at(k - 2);
        });
        for (qsizetype m = 0; m < measures.size(); ++m) {
            if (title != measureTitle(measures.at(m)))
                continue;
            run.step(290 + 4 * static_cast<int>(m), [&] {
                m_resultsList->setSubItem(row, k - 1,
                                          QString::number(measureValue(counts, measures.at(m))));
            });
        }
    }
    for (int column = 0; column < qMax(1, columns); ++column)
        item->setToolTip(column, tip);
    m_resultsList->sortRowAgain(row);
    return item;
}

void MainWindow::clearResults() {
    GuardedProcedure run(Location::clearResults(), errorReport());
    run.step(100, [&] { m_resultsList->removeAllRows(); });
}

void MainWindow::removeSelectedResults() {
    if (isBusy())
        return;
    const QList<int> rows = m_resultsList->selectedRows();
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        m_resultsList->removeRow(*row);
}

QStringList MainWindow::selectedResultPaths() const {
    QStringList paths;
    for (const int row : m_resultsList->selectedRows())
        paths.append(m_resultsList->topLevelItem(row - 1)->data(0, PathRole).toString());
    return paths;
}

void MainWindow::openSelectedResult() {
    for (const QString &path : selectedResultPaths()) {
        if (!m_dialogs.openFile(path))
            message(QStringLiteral("No program could be started to open ") + path +
                    QStringLiteral("."));
    }
}

void MainWindow::showSelectedResultInFolder() {
    QStringList folders;
    for (const QString &path : selectedResultPaths()) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : std::as_const(folders)) {
        if (!m_dialogs.openFolder(folder))
            message(QStringLiteral("No file manager could be started to show the folder ") +
                    folder + QStringLiteral("."));
    }
}

void MainWindow::copySelectedResultPaths() {
    const QStringList paths = selectedResultPaths();
    if (!paths.isEmpty())
        QGuiApplication::clipboard()->setText(paths.join(QLatin1Char('\n')));
}

void MainWindow::showResultsMenu(const QPoint &position) {
    QTreeWidgetItem *item = m_resultsList->itemAt(position);
    if (!item)
        return;
    // A right click on a row outside the selection acts on that row alone.
    if (!item->isSelected())
        m_resultsList->setCurrentItem(item);
    m_removeResultsAction->setEnabled(!isBusy());
    m_resultsMenu->popup(m_resultsList->viewport()->mapToGlobal(position));
}

QStringList MainWindow::resultsTotals() const {
    return m_resultsTotals->texts();
}

void MainWindow::updateResultsTotals() {
    if (m_addingResultRow)
        return;
    const int columns = m_resultsList->columnCount();
    const int rows = m_resultsList->topLevelItemCount();
    m_resultsSums = QList<qlonglong>(qMax(columns, 1), 0);
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem *item = m_resultsList->topLevelItem(i);
        for (int c = 1; c < columns; ++c)
            m_resultsSums[c] = addToTotal(m_resultsSums.at(c), item->text(c).toLongLong());
    }
    showResultsTotals();
}

void MainWindow::showResultsTotals() {
    const int columns = m_resultsList->columnCount();
    if (columns == 0) {
        m_resultsTotals->hide();
        return;
    }
    const int rows = m_resultsList->topLevelItemCount();
    const QString files =
        rows == 1 ? QStringLiteral("Total (1 file)") : QStringLiteral("Total (%1 files)").arg(rows);
    QStringList texts = {files};
    QStringList described = {files};
    for (int c = 1; c < columns; ++c) {
        // As the rows write their numbers.
        texts.append(QString::number(m_resultsSums.at(c)));
        described.append(m_resultsList->columnTitle(c + 1) + QStringLiteral(": ") + texts.last());
    }
    m_resultsTotals->setTexts(texts, described.join(QStringLiteral("\n")));
    m_resultsTotals->show();
    fitResultColumnsTo(texts);
}

void MainWindow::fitResultColumnsTo(const QStringList &totals) {
    // The totals are the widest numbers of their columns: each column is made
    // wide enough for its total, in the rows' font and in the line's, so
    // that neither is ever cut short.
    const QFontMetrics rowFont = m_resultsList->fontMetrics();
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_resultsList) + 1);
    const auto needed = [&](const QString &text) {
        return qMax(rowFont.horizontalAdvance(text) + cellMargin,
                    m_resultsTotals->cellWidthFor(text)) +
               1;
    };
    const int columns = qMin(m_resultsList->columnCount(), static_cast<int>(totals.size()));
    if (columns > 0)
        m_resultsList->setFillingMinimum(needed(totals.first()));
    for (int c = 1; c < columns; ++c)
        m_resultsList->widenColumn(c + 1, needed(totals.at(c)));
}

QList<QuoteFile> MainWindow::quoteFiles() const {
    QList<QuoteFile> files;
    const int rows = m_resultsList->topLevelItemCount();
    files.reserve(rows);
    for (int i = 0; i < rows; ++i) {
        const QTreeWidgetItem *item = m_resultsList->topLevelItem(i);
        // Every run counts all the measures; the boxes only choose the columns.
        QuoteFile file{item->text(0), item->data(0, CountsRole).value<FileCounts>(), allMeasures()};
        const QVariantList repetitions = item->data(0, RepetitionsRole).toList();
        if (repetitions.size() == 4)
            file.repetitions =
                Repetitions{repetitions[0].toLongLong(), repetitions[1].toLongLong(),
                            repetitions[2].toLongLong(), repetitions[3].toLongLong()};
        files.append(file);
    }
    return files;
}

void MainWindow::showPriceQuote() {
    QList<QuoteFile> files = quoteFiles();
    if (files.isEmpty()) {
        message(QStringLiteral("No results to quote yet. Add PDF files and count them first."));
        return;
    }
    // Window-modal and not waited for, as a counting run may still be adding
    // rows; the quote keeps the ones it was given.
    auto *dialog = new PriceQuoteDialog(m_dialogs, std::move(files), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void MainWindow::showRepetitions() {
    const int rowCount = m_resultsList->topLevelItemCount();
    if (rowCount == 0) {
        message(QStringLiteral("No results yet. Add PDF files and count them first."));
        return;
    }
    if (isBusy()) {
        message(QStringLiteral("Wait until the count has ended, then choose \"Repetitions...\" "
                               "again."));
        return;
    }
    QList<CountRequest> requests;
    for (int i = 0; i < rowCount; ++i)
        requests.append({m_resultsList->topLevelItem(i)->data(0, PathRole).toString(), {}});
    const QList<Repetitions> found = readRepetitions(requests);
    if (found.size() != rowCount)
        return;
    for (int i = 0; i < rowCount; ++i) {
        const Repetitions &file = found.at(i);
        m_resultsList->topLevelItem(i)->setData(
            0, RepetitionsRole,
            QVariantList{file.segments, file.repeated, file.wordsWithin, file.wordsAcross});
    }
    auto *dialog = new RepetitionsDialog(quoteFiles(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

TableSnapshot MainWindow::resultsSnapshot() const {
    TableSnapshot snapshot;
    const int columns = m_resultsList->columnCount();
    for (int c = 1; c <= columns; ++c)
        snapshot.columnTitles.append(m_resultsList->columnTitle(c));
    // The exports name the pages without text only when a row has some, or
    // OCR was asked for; otherwise they stay as they always were.
    bool pagesColumn = !m_runOcrLanguages.isEmpty();
    for (int i = 0; i < m_resultsList->topLevelItemCount() && !pagesColumn; ++i)
        pagesColumn =
            m_resultsList->topLevelItem(i)->data(0, PagesWithoutTextRole).toLongLong() > 0;
    if (pagesColumn)
        snapshot.columnTitles.append(pagesWithoutTextTitle());
    for (int i = 0; i < m_resultsList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_resultsList->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < qMax(columns, 1); ++c)
            cells.append(item->text(c));
        if (pagesColumn)
            cells.append(QString::number(item->data(0, PagesWithoutTextRole).toLongLong()));
        snapshot.rows.append(cells);
    }
    return snapshot;
}
