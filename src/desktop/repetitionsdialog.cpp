// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/repetitionsdialog.h"

#include "report/reportformat.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

RepetitionsDialog::RepetitionsDialog(const QList<QuoteFile> &files, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("RepetitionsDialog"));
    setWindowTitle(QStringLiteral("Repetitions"));
    // Each quote file becomes a report row; a file whose repetitions were never read gets a
    // default-built Repetitions.
    QList<ReportRow> rows;
    rows.reserve(files.size());
    for (const QuoteFile &file : files) {
        FileResult result;
        result.counts = file.counts;
        result.repetitions = file.repetitions.value_or(Repetitions{});
        rows.append({file.name, file.name, result});
    }
    // The report's own columns, without its "Unreadable": a file that could
    // not be read has no sentences.
    m_snapshot =
        toTableSnapshot({Measure::Words}, rows, ReportLines::FilesAndTotal, {}, false, true);
    m_snapshot.columnTitles.removeLast();
    for (QStringList &row : m_snapshot.rows)
        row.removeLast();

    auto *table = new QTableWidget(this);
    table->setObjectName(QStringLiteral("RepetitionsTable"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setColumnCount(static_cast<int>(m_snapshot.columnTitles.size()));
    table->setHorizontalHeaderLabels(m_snapshot.columnTitles);
    table->setRowCount(static_cast<int>(m_snapshot.rows.size()));
    // The snapshot keeps plain numbers for table(), while each shown cell after the name is parsed
    // back and written in the dialog's locale, so "12345" shows as "12,345" in English.
    const QLocale here = locale();
    for (qsizetype r = 0; r < m_snapshot.rows.size(); ++r) {
        const QStringList &cells = m_snapshot.rows.at(r);
        for (qsizetype c = 0; c < cells.size(); ++c) {
            auto *item = new QTableWidgetItem(c == 0 ? cells.at(c)
                                                     : here.toString(cells.at(c).toLongLong()));
            // Numbers align right, and the names keep the default alignment.
            if (c > 0)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // The columns are fitted to their contents before the dialog is given its starting size.
    table->resizeColumnsToContents();

    auto *note = new QLabel(
        QStringLiteral("A segment is a sentence. A repetition is a segment seen before: within "
                       "the file, or in a file above it (across files). \"Price Quote...\" "
                       "charges repeated words at a weight of their own."),
        this);
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so rejected is the only signal the box needs.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(table, 1);
    layout->addWidget(note);
    layout->addWidget(buttons);
    resize(900, 400);
}
