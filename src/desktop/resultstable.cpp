// The results table: its columns, chosen by the ticked measures when a run
// starts, one row per counted file, and the commands that clear it and take
// rows off it. The exports read it through resultsSnapshot().

#include "desktop/mainwindow.h"

#include "desktop/listview.h"
#include "report/measure.h"
#include "support/filehelpers.h"
#include "support/settingsstore.h"

#include <QTreeWidgetItem>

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
}

void MainWindow::addResultRow(GuardedProcedure &run, const QString &pdfPath,
                              const FileCounts &counts) {
    int row = 0;
    if (!run.step(282, [&] { row = m_resultsList->addRow(fileNamePart(pdfPath)); }))
        return;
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
}

void MainWindow::clearResults() {
    GuardedProcedure run(Location::clearResults(), errorReport());
    run.step(100, [&] { m_resultsList->removeAllRows(); });
}

void MainWindow::removeSelectedResult() {
    if (isBusy())
        return;
    const int row = m_resultsList->selectedRow();
    if (m_resultsList->rowCount() == 0 || row == 0)
        return;
    m_resultsList->removeRow(row);
}

TableSnapshot MainWindow::resultsSnapshot() const {
    TableSnapshot snapshot;
    const int columns = m_resultsList->columnCount();
    for (int c = 1; c <= columns; ++c)
        snapshot.columnTitles.append(m_resultsList->columnTitle(c));
    for (int i = 0; i < m_resultsList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_resultsList->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < qMax(columns, 1); ++c)
            cells.append(item->text(c));
        snapshot.rows.append(cells);
    }
    return snapshot;
}
