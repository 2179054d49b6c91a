// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/filecounter.h"
#include "report/measure.h"
#include "report/pricequote.h"
#include "report/tablesnapshot.h"

#include <QDialog>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTableWidget;

// One counted file as the quote sees it: the measures the results table
// shows, and which of them those are.
struct QuoteFile {
    QString name;
    FileCounts counts;
    QList<Measure> known;
    // Once the results have been read for repetitions.
    std::optional<Repetitions> repetitions{};
};

// The files of the results table, as resultsSnapshot() gives it: a column
// titled as a measure fills that measure.
QList<QuoteFile> quoteFilesFromTable(const TableSnapshot &table);

// The quote as a printable document, in `locale`: the header text, the date,
// the unit's definition, the rate, one row per file and the total. Written
// as HTML for QTextDocument.
QString quoteDocumentHtml(const QString &header, const QuoteTerms &terms,
                          const QList<QuoteFile> &files, const QLocale &locale);

// Writes the document as a PDF made by Qt's own PDF writer, A4, replacing a
// file at `path` only once the new one is complete. Nothing on success,
// otherwise what went wrong.
std::optional<QString> writeQuotePdf(const QString &html, const QString &path);

// The "Price Quote" dialog: the unit (a preset or a custom one), the
// rounding, the rate, the currency, the minimum charge and a free header,
// remembered in the settings group "PriceQuote"; the counted files with
// their units and prices and the job's total, in the user's locale; and Save
// as PDF, Save as .xlsx or .csv, Copy. Every file dialog and message goes
// through `dialogs`. It works on the files given; nothing is counted again.
// When every file's repetitions are known, they are shown, and a unit of
// words charges the repeated words at the weight chosen (30% by default).
class PriceQuoteDialog : public QDialog {
    Q_OBJECT
public:
    PriceQuoteDialog(Dialogs &dialogs, QList<QuoteFile> files, QWidget *parent = nullptr);

    // The terms as the controls give them: a rate only when the rate and the
    // currency are both valid.
    QuoteTerms terms() const;
    // The quote with plain numbers (a dot, no group separators): "Filename",
    // the unit's title, "Price (CUR)"; the files, then "Total (N files)".
    TableSnapshot quoteTable() const;
    // The percentage of their words that repetitions are charged at.
    int repetitionWeight() const;
    QString headerText() const;

    void savePdf();
    void saveTable();
    void copyTable();

private:
    void refresh();
    void remember() const;
    void restore();
    // The path chosen, once the user agreed to replace a file there; empty
    // otherwise.
    // The file chosen in a save dialog that opens at `suggestedName` in the
    // last folder saved to; empty when the user cancels or keeps the file
    // that is there.
    QString chooseTarget(const QString &title, const QStringList &filters,
                         const QString &suggestedName);
    bool hasBasis(const QuoteFile &file) const;
    void showRepetitions();
    // The files as quoted: with repetitions known and a unit of words, each
    // file's words weighted.
    QList<QuoteFile> quotedFiles() const;

    Dialogs &m_dialogs;
    QList<QuoteFile> m_files;
    QComboBox *m_unit = nullptr;
    QSpinBox *m_customSize = nullptr;
    QComboBox *m_customBasis = nullptr;
    QComboBox *m_rounding = nullptr;
    QLineEdit *m_rate = nullptr;
    QLineEdit *m_currency = nullptr;
    QLineEdit *m_minimum = nullptr;
    QPlainTextEdit *m_header = nullptr;
    QTableWidget *m_table = nullptr;
    QLabel *m_total = nullptr;
    QLabel *m_note = nullptr;
    QSpinBox *m_repetitionWeight = nullptr;
    QLabel *m_repetitions = nullptr;
    bool m_restoring = false;
};
