// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/pricequotedialog.h"

#include "desktop/savefolder.h"

#include "desktop/dialogs.h"
#include "report/csvexport.h"
#include "report/reportformat.h"
#include "report/xlsxspreadsheet.h"
#include "support/filehelpers.h"
#include "support/outputfile.h"
#include "support/settingsstore.h"

#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Translation tools commonly charge a repetition at 20 to 30% of a new word.
constexpr int DefaultRepetitionWeight = 30;

// The settings keys, in a group of their own.
QString settingKey(const char *name) {
    // Every key that restore() reads and remember() writes goes through this helper, so all of
    // them sit in one group: "Unit", for example, becomes "PriceQuote/Unit".
    return QStringLiteral("PriceQuote/") + QLatin1String(name);
}

// The order of this list is the order of the custom basis combo box, so a combo index and an index
// into this list mean the same basis. terms() and restore() rely on that. Pages is not in the
// list, so a custom unit can only be counted in words or characters. The function-local static
// builds the list once.
const QList<UnitBasis> &customBases() {
    static const QList<UnitBasis> bases{UnitBasis::Words, UnitBasis::Characters,
                                        UnitBasis::CharactersWithSpaces};
    return bases;
}

// Maps a unit's basis to the measure whose counts it uses. hasBasis() and the note in refresh()
// depend on this mapping. The return after the switch covers a basis value that matches no case.
Measure basisMeasure(UnitBasis basis) {
    switch (basis) {
    case UnitBasis::Words:
        return Measure::Words;
    case UnitBasis::Characters:
        return Measure::Characters;
    case UnitBasis::CharactersWithSpaces:
        return Measure::CharactersWithSpaces;
    case UnitBasis::Pages:
        return Measure::Pages;
    }
    return Measure::Words;
}

// Gives the lowercase phrase that follows the unit in the PDF's "Unit: ..., ..." sentence. Any
// rounding other than StartedUnit reads as exact.
QString roundingText(UnitRounding rounding) {
    return rounding == UnitRounding::StartedUnit ? QStringLiteral("a started unit counts in full")
                                                 : QStringLiteral("exact to two decimals");
}

// Uses the singular only for exactly one file: 1 gives "Total (1 file)", and 0 gives "Total (0
// files)".
QString totalTitle(qsizetype files) {
    return QStringLiteral("Total (%1 %2)")
        .arg(files)
        .arg(files == 1 ? QStringLiteral("file") : QStringLiteral("files"));
}
} // namespace

// Turns a results table into quote inputs. Column 0 holds the filename, which is why the column
// scan starts at 1. Any other column counts only when its title equals a measure's title exactly;
// the rest are ignored. A cell that is missing or not a number becomes 0. file.known records which
// measures had a column, even when the value is 0, so hasBasis() can tell "counted as zero" from
// "not counted at all".
QList<QuoteFile> quoteFilesFromTable(const TableSnapshot &table) {
    // Each entry pairs a column index with the measure it holds, found once and then reused for
    // every row.
    QList<std::pair<qsizetype, Measure>> columns;
    for (qsizetype c = 1; c < table.columnTitles.size(); ++c) {
        for (const Measure measure : allMeasures()) {
            if (table.columnTitles.at(c) == measureTitle(measure))
                columns.append({c, measure});
        }
    }
    QList<QuoteFile> files;
    files.reserve(table.rows.size());
    for (const QStringList &row : table.rows) {
        QuoteFile file;
        file.name = row.value(0);
        for (const auto &[column, measure] : columns) {
            const qint64 value = row.value(column).toLongLong();
            switch (measure) {
            case Measure::Pages:
                file.counts.pages = value;
                break;
            case Measure::Words:
                file.counts.words = value;
                break;
            case Measure::Characters:
                file.counts.characters = value;
                break;
            case Measure::CharactersWithSpaces:
                file.counts.charactersWithSpaces = value;
                break;
            case Measure::Paragraphs:
                file.counts.paragraphs = value;
                break;
            case Measure::Lines:
                file.counts.lines = value;
                break;
            }
            // The measure is marked as present whatever its value, including 0.
            file.known << measure;
        }
        files << file;
    }
    return files;
}

// Builds the HTML that writeQuotePdf() renders. It writes a heading, the optional header, today's
// date in the locale's long format, the unit and rounding, and the rate and minimum only when the
// terms carry a price. After that comes a table with one row per file and a totals row. Totals
// come from quoteTotals() over the same counts, in the same order, as the listed rows.
QString quoteDocumentHtml(const QString &header, const QuoteTerms &terms,
                          const QList<QuoteFile> &files, const QLocale &locale) {
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>Price quote</h2>");
    // A header of only whitespace is left out. Escaping comes before the newline replacement, so
    // the inserted "<br>" tags are not escaped themselves.
    if (!header.trimmed().isEmpty())
        html += QStringLiteral("<p>") +
                header.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")) +
                QStringLiteral("</p>");
    html += QStringLiteral("<p>Date: %1</p>")
                .arg(locale.toString(QDate::currentDate(), QLocale::LongFormat).toHtmlEscaped());
    // Without a unit there is nothing to count in, so the document ends right after the date.
    if (!terms.unit)
        return html + QStringLiteral("</body></html>");
    html += QStringLiteral("<p>Unit: %1, %2.</p>")
                .arg(terms.unit->definition.toHtmlEscaped(), roundingText(terms.rounding));
    if (terms.hasPrice()) {
        html += QStringLiteral("<p>Rate: %1 per unit.</p>")
                    .arg(localeRate(*terms.rate, terms.currency, locale).toHtmlEscaped());
        // The minimum line appears only when the minimum is positive; 0 means no minimum.
        if (terms.minimumCents > 0)
            html += QStringLiteral("<p>Minimum charge: %1.</p>")
                        .arg(localeMoney(terms.minimumCents, terms.currency, locale));
    }
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\"><tr>"
                           "<th align=\"left\">File</th><th align=\"right\">%1</th>")
                .arg(terms.unit->title.toHtmlEscaped());
    if (terms.hasPrice())
        html += QStringLiteral("<th align=\"right\">%1</th>").arg(terms.priceTitle());
    html += QStringLiteral("</tr>");
    // The counts are collected alongside the rows so that the totals below cover exactly the files
    // listed.
    QList<FileCounts> counts;
    counts.reserve(files.size());
    for (const QuoteFile &file : files) {
        counts << file.counts;
        html += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td>")
                    .arg(file.name.toHtmlEscaped(),
                         localeUnits(fileUnits(terms, file.counts), terms.rounding, locale));
        if (terms.hasPrice())
            html += QStringLiteral("<td align=\"right\">%1</td>")
                        .arg(localeDecimal(filePriceCents(terms, file.counts), 2, locale));
        html += QStringLiteral("</tr>");
    }
    const QuoteTotals totals = quoteTotals(terms, counts);
    html += QStringLiteral("<tr><th align=\"left\">%1</th><th align=\"right\">%2</th>")
                .arg(totalTitle(files.size()),
                     localeUnits(totals.unitHundredths, terms.rounding, locale));
    if (terms.hasPrice())
        html += QStringLiteral("<th align=\"right\">%1</th>")
                    .arg(localeDecimal(totals.jobCents, 2, locale));
    html += QStringLiteral("</tr></table>");
    // The bold total repeats jobCents with its currency. When the minimum charge replaced the
    // summed prices, it says so.
    if (terms.hasPrice())
        html +=
            QStringLiteral("<p><b>Total: %1</b>%2</p>")
                .arg(localeMoney(totals.jobCents, terms.currency, locale),
                     totals.minimumApplied ? QStringLiteral(" (the minimum charge)") : QString());
    return html + QStringLiteral("</body></html>");
}

// Renders the HTML to A4 PDF bytes in memory, then writes them to the path. Returns a message on
// failure and nullopt on success. The inner block ends the lifetime of the writer and document
// before the buffer's bytes are taken.
std::optional<QString> writeQuotePdf(const QString &html, const QString &path) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(QStringLiteral("Price quote"));
        writer.setCreator(QStringLiteral("Tallywick"));
        QTextDocument document;
        document.setHtml(html);
        // Laid out on the page itself, so that print() adds no page number
        // of its own: the quote's text is its words and no more.
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }
    // The chain stops at the first failing step (open, write, then commit), and the message names
    // the path in native form with the file's own error text.
    OutputFile file(path);
    if (!file.open() || !file.write(buffer.data()) || !file.commit())
        return QStringLiteral("Cannot write %1: %2")
            .arg(QDir::toNativeSeparators(path), file.errorString());
    return std::nullopt;
}

// Builds the form, the table and the buttons, then loads the saved settings with restore(). Only
// after that does it connect the change signals. If the signals were connected first, every setter
// inside restore() would call remember() with a half-loaded form and overwrite the rest of the
// saved settings.
PriceQuoteDialog::PriceQuoteDialog(Dialogs &dialogs, QList<QuoteFile> files, QWidget *parent)
    : QDialog(parent), m_dialogs(dialogs), m_files(std::move(files)) {
    setObjectName(QStringLiteral("PriceQuoteDialog"));
    setWindowTitle(QStringLiteral("Price Quote"));

    m_unit = new QComboBox(this);
    m_unit->setObjectName(QStringLiteral("QuoteUnit"));
    // Each preset item stores its unit id as data. The custom item, added last, stores an empty
    // string; terms() and refresh() test for that empty string, and restore() picks the custom
    // item by its position, count() - 1.
    for (const BillingUnit &unit : billingUnitPresets())
        m_unit->addItem(unit.title + QStringLiteral(": ") + unit.definition, unit.id);
    m_unit->addItem(QStringLiteral("Custom unit"), QString());
    m_customSize = new QSpinBox(this);
    m_customSize->setObjectName(QStringLiteral("QuoteCustomSize"));
    // restore() clamps a saved custom size to this same upper bound of 1000000.
    m_customSize->setRange(1, 1000000);
    m_customSize->setValue(250);
    m_customBasis = new QComboBox(this);
    m_customBasis->setObjectName(QStringLiteral("QuoteCustomBasis"));
    // Items are added in customBases() order, so the combo index maps straight back into that
    // list.
    for (const UnitBasis basis : customBases())
        m_customBasis->addItem(measureTitle(basisMeasure(basis)).toLower(), unitBasisKey(basis));
    auto *custom = new QHBoxLayout;
    custom->addWidget(m_customSize);
    custom->addWidget(m_customBasis, 1);

    m_rounding = new QComboBox(this);
    m_rounding->setObjectName(QStringLiteral("QuoteRounding"));
    // Index 0 means a started unit counts in full, and index 1 means exact. terms() and restore()
    // depend on these positions.
    m_rounding->addItem(QStringLiteral("A started unit counts in full"));
    m_rounding->addItem(QStringLiteral("Exact, to two decimals"));
    m_rate = new QLineEdit(this);
    m_rate->setObjectName(QStringLiteral("QuoteRate"));
    // The placeholder follows the dialog's locale, so a comma-decimal locale shows "1,25".
    m_rate->setPlaceholderText(locale().toString(1.25, 'f', 2));
    m_currency = new QLineEdit(this);
    m_currency->setObjectName(QStringLiteral("QuoteCurrency"));
    // Three characters fit an ISO 4217 code. terms() accepts the text only if currencyCode()
    // yields a code.
    m_currency->setMaxLength(3);
    m_currency->setPlaceholderText(QStringLiteral("EUR"));
    m_minimum = new QLineEdit(this);
    m_minimum->setObjectName(QStringLiteral("QuoteMinimum"));
    m_header = new QPlainTextEdit(this);
    m_header->setObjectName(QStringLiteral("QuoteHeader"));
    m_header->setPlaceholderText(QStringLiteral("Who quotes, and for whom"));
    m_header->setMaximumHeight(80);
    m_repetitionWeight = new QSpinBox(this);
    m_repetitionWeight->setObjectName(QStringLiteral("QuoteRepetitionWeight"));
    // The weight is a percentage from 0 to 100. refresh() enables it only when repetitions are
    // known.
    m_repetitionWeight->setRange(0, 100);
    m_repetitionWeight->setSuffix(QStringLiteral(" %"));
    m_repetitionWeight->setValue(DefaultRepetitionWeight);
    m_repetitions = new QLabel(this);
    m_repetitions->setObjectName(QStringLiteral("QuoteRepetitions"));
    m_repetitions->setWordWrap(true);
    auto *repetitions = new QHBoxLayout;
    repetitions->addWidget(m_repetitionWeight);
    repetitions->addWidget(m_repetitions, 1);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Unit:"), m_unit);
    form->addRow(QStringLiteral("Custom unit:"), custom);
    form->addRow(QStringLiteral("Rounding:"), m_rounding);
    form->addRow(QStringLiteral("Rate per unit:"), m_rate);
    form->addRow(QStringLiteral("Currency (ISO 4217):"), m_currency);
    form->addRow(QStringLiteral("Minimum charge:"), m_minimum);
    form->addRow(QStringLiteral("Repetitions charged at:"), repetitions);
    form->addRow(QStringLiteral("Header:"), m_header);

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("QuoteTable"));
    // The table is read-only, because refresh() clears and rebuilds it on every change.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("QuoteNote"));
    m_note->setWordWrap(true);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("QuoteTotal"));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    auto *pdf = buttons->addButton(QStringLiteral("Save as PDF..."), QDialogButtonBox::ActionRole);
    pdf->setObjectName(QStringLiteral("SaveQuotePdf"));
    auto *table = buttons->addButton(QStringLiteral("Save as .xlsx or .csv..."),
                                     QDialogButtonBox::ActionRole);
    table->setObjectName(QStringLiteral("SaveQuoteTable"));
    auto *copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("CopyQuote"));
    // The Close button emits rejected, so closing the dialog ends it with reject().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pdf, &QPushButton::clicked, this, [this] { savePdf(); });
    connect(table, &QPushButton::clicked, this, [this] { saveTable(); });
    connect(copy, &QPushButton::clicked, this, [this] { copyTable(); });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_note);
    layout->addWidget(m_total);
    layout->addWidget(buttons);
    resize(720, 600);

    // restore() runs before the connections below. Its own m_restoring flag also guards the
    // lambda.
    restore();
    // Each edit first saves every field, so settings always match the form. It then rebuilds the
    // table and totals. While restore() is filling the widgets, the lambda does nothing.
    const auto changed = [this] {
        if (m_restoring)
            return;
        remember();
        refresh();
    };
    connect(m_unit, &QComboBox::currentIndexChanged, this, changed);
    connect(m_customSize, &QSpinBox::valueChanged, this, changed);
    connect(m_customBasis, &QComboBox::currentIndexChanged, this, changed);
    connect(m_rounding, &QComboBox::currentIndexChanged, this, changed);
    connect(m_rate, &QLineEdit::textChanged, this, changed);
    connect(m_currency, &QLineEdit::textChanged, this, changed);
    connect(m_minimum, &QLineEdit::textChanged, this, changed);
    connect(m_header, &QPlainTextEdit::textChanged, this, changed);
    connect(m_repetitionWeight, &QSpinBox::valueChanged, this, changed);
    // One explicit refresh is needed, because restore() changed the widgets before any signal was
    // connected.
    refresh();
}

// Loads the saved form. A unit whose id is empty is a custom unit: the custom item is selected,
// its size is clamped to the spin box maximum, and a basis that is not in customBases() (indexOf
// gives -1) falls back to index 0. A preset id that is no longer found also falls back to index 0.
// If the text does not parse at all, the unit combo keeps its current item.
void PriceQuoteDialog::restore() {
    m_restoring = true;
    const QString unitText = SettingsStore::read(settingKey("Unit"), QStringLiteral("line55"));
    if (const std::optional<BillingUnit> unit = billingUnitFromText(unitText)) {
        if (unit->id.isEmpty()) {
            m_unit->setCurrentIndex(m_unit->count() - 1);
            m_customSize->setValue(static_cast<int>(qMin<qint64>(unit->size, 1000000)));
            m_customBasis->setCurrentIndex(
                static_cast<int>(qMax<qsizetype>(0, customBases().indexOf(unit->basis))));
        } else {
            m_unit->setCurrentIndex(qMax(0, m_unit->findData(unit->id)));
        }
    }
    // Only the stored value "exact" selects index 1. Anything else, including no value, selects
    // the started-unit rounding.
    m_rounding->setCurrentIndex(SettingsStore::read(settingKey("Rounding"), QStringLiteral("up")) ==
                                        QLatin1String("exact")
                                    ? 1
                                    : 0);
    const QLocale here = locale();
    // The rate is stored in plain form and shown in the dialog's locale. The last character of
    // localeRate's text is chopped off before display. Text that does not parse leaves the field
    // empty.
    if (const auto rate = parseDecimal(SettingsStore::read(settingKey("Rate"), {}), RateDecimals))
        m_rate->setText(localeRate(*rate, {}, here).chopped(1));
    m_currency->setText(SettingsStore::read(settingKey("Currency"), {}));
    if (const auto minimum = parseDecimal(SettingsStore::read(settingKey("Minimum"), {}), 2))
        m_minimum->setText(localeDecimal(*minimum, 2, here));
    m_header->setPlainText(SettingsStore::read(settingKey("Header"), {}));
    // A missing or non-numeric weight falls back to DefaultRepetitionWeight. A number outside
    // 0..100 is clamped by the spin box.
    bool isNumber = false;
    const int weight = SettingsStore::read(settingKey("RepetitionWeight"), {}).toInt(&isNumber);
    m_repetitionWeight->setValue(isNumber ? weight : DefaultRepetitionWeight);
    m_restoring = false;
}

// Saves every field in a form that does not depend on the locale. Rate and minimum are parsed from
// the locale text and written in plain form, so a later change of locale does not misread them.
// Text that does not parse is saved as empty, which restore() then leaves blank. The currency is
// trimmed and upper-cased before it is saved. The unit is saved only when terms() yields one.
void PriceQuoteDialog::remember() const {
    const QuoteTerms quote = terms();
    if (quote.unit)
        SettingsStore::save(settingKey("Unit"), billingUnitText(*quote.unit));
    SettingsStore::save(settingKey("Rounding"), quote.rounding == UnitRounding::Exact
                                                    ? QStringLiteral("exact")
                                                    : QStringLiteral("up"));
    const QLocale here = locale();
    const auto rate = parseLocaleDecimal(m_rate->text(), RateDecimals, here);
    SettingsStore::save(settingKey("Rate"), rate ? plainRate(*rate) : QString());
    SettingsStore::save(settingKey("Currency"), m_currency->text().trimmed().toUpper());
    const auto minimum = parseLocaleDecimal(m_minimum->text(), 2, here);
    SettingsStore::save(settingKey("Minimum"), minimum ? plainDecimal(*minimum, 2) : QString());
    SettingsStore::save(settingKey("Header"), headerText());
    SettingsStore::save(settingKey("RepetitionWeight"), QString::number(repetitionWeight()));
}

int PriceQuoteDialog::repetitionWeight() const {
    return m_repetitionWeight->value();
}

// Returns the files with their word counts weighted for repetitions. This happens only when there
// is at least one file, every file has repetitions, and the unit is counted in words; otherwise
// the files come back unchanged. The weighting works on a copy, so m_files keeps its raw counts
// and the weight can be changed again and again. Counts other than words are never touched.
QList<QuoteFile> PriceQuoteDialog::quotedFiles() const {
    const QuoteTerms quote = terms();
    const bool known = !m_files.isEmpty() &&
                       std::all_of(m_files.cbegin(), m_files.cend(), [](const QuoteFile &file) {
                           return file.repetitions.has_value();
                       });
    if (!known || !quote.unit || quote.unit->basis != UnitBasis::Words)
        return m_files;
    QList<QuoteFile> weighted = m_files;
    for (QuoteFile &file : weighted)
        file.counts.words = weightedWords(file.counts.words, *file.repetitions, repetitionWeight());
    return weighted;
}

QString PriceQuoteDialog::headerText() const {
    return m_header->toPlainText();
}

// Reads the terms from the widgets on every call. An empty item id means a custom unit, built from
// the selected basis (Words if the index is out of range) and the size. The rate, currency and
// minimum are set only when the rate parses and the currency gives a valid code. Otherwise the
// quote has no price and any minimum is ignored. A minimum that does not parse counts as 0.
QuoteTerms PriceQuoteDialog::terms() const {
    QuoteTerms quote;
    const QString id = m_unit->currentData().toString();
    if (id.isEmpty()) {
        const auto basis = customBases().value(m_customBasis->currentIndex(), UnitBasis::Words);
        quote.unit = customBillingUnit(basis, m_customSize->value());
    } else {
        quote.unit = billingUnitFromText(id);
    }
    quote.rounding =
        m_rounding->currentIndex() == 1 ? UnitRounding::Exact : UnitRounding::StartedUnit;
    const QLocale here = locale();
    const auto rate = parseLocaleDecimal(m_rate->text(), RateDecimals, here);
    const auto code = currencyCode(m_currency->text().trimmed());
    if (rate && code) {
        quote.rate = rate;
        quote.currency = *code;
        quote.minimumCents = parseLocaleDecimal(m_minimum->text(), 2, here).value_or(0);
    }
    return quote;
}

// A file can be quoted in the current unit only if its results had a column for the unit's basis
// measure. Each call rebuilds the terms from the widgets.
bool PriceQuoteDialog::hasBasis(const QuoteFile &file) const {
    const QuoteTerms quote = terms();
    return quote.unit && file.known.contains(basisMeasure(quote.unit->basis));
}

// Rebuilds everything the form drives. It enables the custom fields, shows the note about a
// missing measure, fills the table from quotedFiles(), writes the total line, and updates the
// repetition summary.
void PriceQuoteDialog::refresh() {
    const QuoteTerms quote = terms();
    const bool isCustom = m_unit->currentData().toString().isEmpty();
    m_customSize->setEnabled(isCustom);
    m_customBasis->setEnabled(isCustom);

    const QString missing = measureTitle(basisMeasure(quote.unit->basis));
    // all_of is true for an empty list, so with no files the note stays hidden.
    const bool counted = std::all_of(m_files.cbegin(), m_files.cend(),
                                     [this](const QuoteFile &file) { return hasBasis(file); });
    m_note->setText(counted ? QString()
                            : QStringLiteral("This unit is counted from \"%1\", which the results "
                                             "do not show. Tick \"%1\" and count again.")
                                  .arg(missing));
    m_note->setVisible(!counted);

    // The table has two columns, or three when the job is priced; the column count follows this
    // list of titles.
    QStringList titles{QStringLiteral("Filename"), quote.unit->title};
    if (quote.hasPrice())
        titles << quote.priceTitle();
    // Repaints are held off while clear() removes every item and header and the rows are filled
    // again.
    m_table->setUpdatesEnabled(false);
    m_table->clear();
    m_table->setColumnCount(static_cast<int>(titles.size()));
    m_table->setHorizontalHeaderLabels(titles);
    // The rows use the weighted files, so the units shown already include the repetition weight.
    const QList<QuoteFile> files = quotedFiles();
    m_table->setRowCount(static_cast<int>(files.size()));
    const QLocale here = locale();
    QList<FileCounts> counts;
    counts.reserve(files.size());
    for (qsizetype r = 0; r < files.size(); ++r) {
        const QuoteFile &file = files.at(r);
        counts << file.counts;
        const int row = static_cast<int>(r);
        m_table->setItem(row, 0, new QTableWidgetItem(file.name));
        auto *units =
            new QTableWidgetItem(localeUnits(fileUnits(quote, file.counts), quote.rounding, here));
        units->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 1, units);
        if (quote.hasPrice()) {
            auto *price =
                new QTableWidgetItem(localeDecimal(filePriceCents(quote, file.counts), 2, here));
            price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, 2, price);
        }
    }
    m_table->resizeColumnToContents(1);
    m_table->setColumnWidth(0, 320);
    m_table->setUpdatesEnabled(true);

    // The totals come from the same weighted counts as the rows. m_files.size() equals the number
    // of rows, because quotedFiles() never drops a file.
    const QuoteTotals totals = quoteTotals(quote, counts);
    QString total =
        QStringLiteral("%1: %2 %3")
            .arg(totalTitle(m_files.size()),
                 localeUnits(totals.unitHundredths, quote.rounding, here), quote.unit->title);
    if (quote.hasPrice())
        total += QStringLiteral(", %1%2").arg(
            localeMoney(totals.jobCents, quote.currency, here),
            totals.minimumApplied ? QStringLiteral(" (the minimum charge)") : QString());
    else
        total += QStringLiteral(". Give a rate and a currency code to price the job.");
    m_total->setText(total);
    showRepetitions();
}

// Enables the weight only when every file has repetition data. The segment and word figures are
// added up over all files. New words come from each file's raw word count in m_files, not from the
// weighted one. When the unit is not counted in words, a sentence is added saying the weight does
// not apply, which matches quotedFiles().
void PriceQuoteDialog::showRepetitions() {
    const bool known = !m_files.isEmpty() &&
                       std::all_of(m_files.cbegin(), m_files.cend(), [](const QuoteFile &file) {
                           return file.repetitions.has_value();
                       });
    m_repetitionWeight->setEnabled(known);
    if (!known) {
        m_repetitions->setText(QStringLiteral("of their words, once known: choose "
                                              "\"Repetitions...\" on the results first."));
        return;
    }
    Repetitions sums;
    qint64 newWords = 0;
    for (const QuoteFile &file : m_files) {
        sums.add(*file.repetitions);
        newWords += file.repetitions->newWords(file.counts.words);
    }
    const QLocale here = locale();
    const QuoteTerms quote = terms();
    m_repetitions->setText(
        QStringLiteral("of their words, for units of words. %1 of %2 segments repeated: %3 "
                       "words within files, %4 across files; %5 new words.%6")
            .arg(here.toString(sums.repeated), here.toString(sums.segments),
                 here.toString(sums.wordsWithin), here.toString(sums.wordsAcross),
                 here.toString(newWords),
                 quote.unit && quote.unit->basis == UnitBasis::Words
                     ? QString()
                     : QStringLiteral(" This unit is not counted in words: the weight does not "
                                      "apply.")));
}

// Turns each quoted file into a report row holding only its counts, with the name given as both
// fields. It then lays the rows out with the report's own table builder, so column titles and
// totals follow the report format under the current terms. The last column is then removed from
// the titles and from every row.
TableSnapshot PriceQuoteDialog::quoteTable() const {
    const QuoteTerms quote = terms();
    QList<ReportRow> rows;
    const QList<QuoteFile> files = quotedFiles();
    rows.reserve(files.size());
    for (const QuoteFile &file : files) {
        FileResult result;
        result.counts = file.counts;
        rows.append({file.name, file.name, result});
    }
    TableSnapshot table = toTableSnapshot({}, rows, ReportLines::FilesAndTotal, quote);
    // The quote has no "Unreadable" column: a file that could not be read
    // has no row in the results with counts to quote.
    table.columnTitles.removeLast();
    for (QStringList &row : table.rows)
        row.removeLast();
    return table;
}

// Suggests the file name inside the last save folder. An empty result means the user cancelled.
// The folder is remembered as soon as a path is chosen, even if the user then declines to
// overwrite. Answering No returns an empty path, which callers treat as a cancel.
QString PriceQuoteDialog::chooseTarget(const QString &title, const QStringList &filters,
                                       const QString &suggestedName) {
    const QString path =
        m_dialogs.chooseSaveFile(title, filters, QDir(saveFolder()).filePath(suggestedName));
    if (path.isEmpty())
        return path;
    rememberSaveFolder(path);
    if (!pathExists(path))
        return path;
    const Dialogs::Answer answer = m_dialogs.showMessage(
        QStringLiteral("Are you sure you wish to overwrite ") + path + QStringLiteral(" ?"),
        windowTitle(), Dialogs::Buttons::YesNo, Dialogs::Icon::Question);
    return answer == Dialogs::Answer::Yes ? path : QString();
}

// The PDF uses the same terms and weighted files as the table on screen. A write failure is shown
// with advice to pick another place.
void PriceQuoteDialog::savePdf() {
    const QString path =
        chooseTarget(QStringLiteral("Save Quote as PDF"), {QStringLiteral("PDF Files (*.pdf)")},
                     QStringLiteral("Price quote.pdf"));
    if (path.isEmpty())
        return;
    const QString html = quoteDocumentHtml(headerText(), terms(), quotedFiles(), locale());
    if (const std::optional<QString> failure = writeQuotePdf(html, path))
        m_dialogs.showMessage(*failure + QStringLiteral(". Choose another file or folder."),
                              windowTitle(), Dialogs::Buttons::Ok, Dialogs::Icon::Warning);
}

// The format follows only the extension. A name ending in ".csv", in any letter case, is written
// as CSV. Any other name, even one without an extension, is written as .xlsx.
void PriceQuoteDialog::saveTable() {
    const QString path = chooseTarget(
        QStringLiteral("Save Quote"),
        {QStringLiteral("Excel Workbook (*.xlsx)"), QStringLiteral("CSV Files (*.csv)")},
        QStringLiteral("Price quote.xlsx"));
    if (path.isEmpty())
        return;
    const TableSnapshot table = quoteTable();
    std::optional<QString> failure;
    if (path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)) {
        OutputFile file(path);
        if (!file.open() || !file.write(csvBytes(table)) || !file.commit())
            failure = QStringLiteral("Cannot write %1: %2")
                          .arg(QDir::toNativeSeparators(path), file.errorString());
    } else {
        failure = saveTableAsXlsx(table, path);
    }
    if (failure)
        m_dialogs.showMessage(*failure + QStringLiteral(". Choose another file or folder."),
                              windowTitle(), Dialogs::Buttons::Ok, Dialogs::Icon::Warning);
}

// Copies the quote table as tab-separated text: the titles first, then one line per row, with
// every line ending in a newline.
void PriceQuoteDialog::copyTable() {
    const TableSnapshot table = quoteTable();
    QString text = table.columnTitles.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QStringList &row : table.rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    QGuiApplication::clipboard()->setText(text);
}
