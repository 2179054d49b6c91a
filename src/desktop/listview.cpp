// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/listview.h"

#include "support/failurereport.h"
#include "support/filehelpers.h"

#include <QCollator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSysInfo>

#include <algorithm>
#include <optional>

namespace {
// Widths arrive in twips and the header works in pixels, so each width is divided by this and
// rounded: 7000 twips become qRound(466.67), that is 467 pixels.
constexpr int TwipsPerPixel = 15;
// The one MIME type looked for, both while a drag moves over the list and when it is dropped, so
// both tests agree on what is accepted.
const QString UriListType = QStringLiteral("text/uri-list");

// The key code that the list's key-down event carries, as the commands know
// it (46 for Delete, the letters and digits by their own codes); 0 for the
// keys no command looks at.
int keyCodeOf(const QKeyEvent &event) {
    // Qt's codes for A to Z and 0 to 9 equal the upper-case ASCII codes (Qt::Key_A is 65), so they
    // pass on unchanged; shifted or lower-case letters give the same code.
    const int key = event.key();
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    return key == Qt::Key_Delete ? 46 : 0;
}

// The whole text must read as a 64-bit integer: "42" gives 42, while "3.5", "12 pages", the empty
// text or a number too large for qlonglong give nullopt.
std::optional<qlonglong> integerValue(const QString &text) {
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    return ok ? std::optional<qlonglong>(value) : std::nullopt;
}

// Numbers by value, other texts as people read them.
bool sortsBefore(const QString &mine, const QString &theirs) {
    // Only when both sides are whole numbers are they compared by value, so "-5" comes before
    // "30"; if either side is not a number, both go to the collator.
    const std::optional<qlonglong> a = integerValue(mine);
    const std::optional<qlonglong> b = integerValue(theirs);
    if (a && b)
        return *a < *b;
    // Built once, at the first comparison, and shared by every later call; numeric mode puts
    // "page2" before "page10", and case is ignored.
    static const QCollator collator = [] {
        QCollator made;
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    // A negative compare() means strictly before, so equal texts give false both ways, which is
    // the strict order that sorting expects.
    return collator.compare(mine, theirs) < 0;
}

// A row that sorts by sortsBefore().
class Row : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // QTreeWidget's sorting calls this for each pair of rows; an item not yet in a tree compares
    // by its first column.
    bool operator<(const QTreeWidgetItem &other) const override {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return sortsBefore(text(column), other.text(column));
    }
};

// A long title takes two lines, broken at the space nearest its middle, so
// that its column need not be wider than its numbers.
QString shownTitle(const QString &title) {
    // Titles of up to 16 characters are shown as given.
    constexpr qsizetype LongTitle = 16;
    if (title.size() <= LongTitle)
        return title;
    // Worked case: "Characters with spaces" has 22 characters, so middle is 11; the spaces at 10
    // and 15 are 1 and 4 away, so the break goes at 10: "Characters" over "with spaces".
    const qsizetype middle = title.size() / 2;
    qsizetype best = -1;
    for (qsizetype i = 0; i < title.size(); ++i) {
        // The strict < keeps the earlier of two spaces equally far from the middle.
        if (title.at(i) == QLatin1Char(' ') && (best < 0 || qAbs(i - middle) < qAbs(best - middle)))
            best = i;
    }
    // With no space at all (best stays -1), or only a leading one at 0, the title is kept whole
    // rather than given an empty first line.
    if (best <= 0)
        return title;
    QString shown = title;
    shown[best] = QLatin1Char('\n');
    return shown;
}

// Positions are reported as the caller gave them, counted from 1.
[[noreturn]] void outOfBounds(const char *what, int position) {
    throw StepFailure(
        QStringLiteral("Index out of bounds: %1 %2").arg(QLatin1String(what)).arg(position));
}
} // namespace

ListView::ListView(QWidget *parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are reordered only by sortItems() in sortAgain() and by sortRowAgain(), so a new row
    // stays at the end until one of them is called.
    setSortingEnabled(false);
    // A name cut short keeps its end: the file's own name, and ".pdf".
    setTextElideMode(Qt::ElideMiddle);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    // columnCount() answers from m_titles; the widget's own count is kept equal to it by
    // addColumn() and removeAllColumns().
    QTreeWidget::setColumnCount(0);
    setMouseTracking(true);
    // Tracking on the viewport as well, where the rows are drawn, lets moves without a pressed
    // button reach mouseMoveEvent() and so mouseMoved().
    viewport()->setMouseTracking(true);
    setAcceptsFileDrops(false);
    // While m_fitting is set the resize comes from resizeColumn() or fitFillingColumn() and is
    // ignored; any other resize is taken as the user's.
    connect(header(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (m_fitting)
            return;
        // The user dragged a line between titles.
        if (section == m_fillingColumn)
            m_draggedWidth = size;
        else
            fitFillingColumn();
    });
}

// The filling column and its minimum are left as they are, so they apply again to the next set of
// columns.
void ListView::removeAllColumns() {
    m_titles.clear();
    m_alignments.clear();
    // With no sort column, sortAgain() and sortRowAgain() do nothing until a title is clicked
    // again.
    m_sortColumn = -1;
    m_draggedWidth = 0;
    header()->setSortIndicatorShown(false);
    QTreeWidget::setColumnCount(0);
}

void ListView::setFillingColumn(int column) {
    // From the caller's count to the header's: 1 becomes section 0, and 0 becomes -1, no filling
    // column.
    m_fillingColumn = column - 1;
    // A width the user dragged for the previous filling column does not carry over.
    m_draggedWidth = 0;
    fitFillingColumn();
}

void ListView::setFillingMinimum(int width) {
    // An unchanged minimum returns early, without fitting the column again.
    if (width == m_fillingMinimum)
        return;
    m_fillingMinimum = width;
    fitFillingColumn();
}

void ListView::widenColumn(int column, int width) {
    if (column < 1 || column > columnCount())
        outOfBounds("column", column);
    // Only ever widens; a column already wider keeps its width.
    if (header()->sectionSize(column - 1) < width)
        resizeColumn(column - 1, width);
}

void ListView::resizeColumn(int section, int width) {
    // The flag makes the sectionResized handler skip this resize, so it is not recorded as a drag.
    m_fitting = true;
    header()->resizeSection(section, width);
    m_fitting = false;
    // Another column's new width changes what is left for the filling column.
    if (section != m_fillingColumn)
        fitFillingColumn();
}

// Worked case: a 500-pixel viewport with other visible columns of 120 and 80 leaves 300; if the
// user had dragged it to 450, it gets 450; hidden columns take no room.
void ListView::fitFillingColumn() {
    // Nothing to fit while there is no filling column or it has not been added yet; addColumn()
    // fits it when it arrives.
    if (m_fillingColumn < 0 || m_fillingColumn >= columnCount())
        return;
    int others = 0;
    for (int section = 0; section < header()->count(); ++section) {
        if (section != m_fillingColumn && !header()->isSectionHidden(section))
            others += header()->sectionSize(section);
    }
    // The largest of four: what is left, the dragged width, the set minimum and the header's own
    // smallest section.
    const int width = std::max({viewport()->width() - others, m_draggedWidth, m_fillingMinimum,
                                header()->minimumSectionSize()});
    // Returning here avoids a resize, and the sectionResized signal it would send, when nothing
    // changes.
    if (header()->sectionSize(m_fillingColumn) == width)
        return;
    m_fitting = true;
    header()->resizeSection(m_fillingColumn, width);
    m_fitting = false;
}

bool ListView::viewportEvent(QEvent *event) {
    const bool handled = QTreeWidget::viewportEvent(event);
    // After the base class has handled the resize, so the viewport's new width is the one used.
    if (event->type() == QEvent::Resize)
        fitFillingColumn();
    return handled;
}

void ListView::setColumnAlignment(int column, Qt::Alignment alignment) {
    if (column < 1 || column > columnCount())
        outOfBounds("column", column);
    // Kept by column from 0, so rows added or filled later get it too, in addRow() and
    // setSubItem().
    m_alignments.insert(column - 1, alignment);
    // Vertical centring is added so the text stays in the middle of the row's height.
    headerItem()->setTextAlignment(column - 1, alignment | Qt::AlignVCenter);
    // Rows already in the list are aligned now.
    for (int i = 0; i < topLevelItemCount(); ++i)
        topLevelItem(i)->setTextAlignment(column - 1, alignment | Qt::AlignVCenter);
}

void ListView::fitColumnsToTitles(int minimumWidth) {
    for (int column = 0; column < columnCount(); ++column) {
        // Each resizeColumn() fits the filling column again, so it ends up with what the others
        // leave.
        if (column != m_fillingColumn)
            resizeColumn(column, qMax(minimumWidth, header()->sectionSizeHint(column)));
    }
}

void ListView::setSortableByTitle(bool sortable) {
    // UniqueConnection keeps a second call with true from connecting twice, which would reverse
    // the order twice for each click.
    header()->setSectionsClickable(sortable);
    if (sortable)
        connect(header(), &QHeaderView::sectionClicked, this, &ListView::sortByTitle,
                Qt::UniqueConnection);
    else
        disconnect(header(), &QHeaderView::sectionClicked, this, &ListView::sortByTitle);
}

void ListView::sortByTitle(int section) {
    // Worked case: clicks on one title give ascending, descending, ascending; a click on another
    // title starts it at ascending.
    m_sortOrder = section == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                               : Qt::AscendingOrder;
    m_sortColumn = section;
    header()->setSortIndicatorShown(true);
    sortAgain();
    // Room for the arrow beside the title, so that it covers none of it.
    if (section != m_fillingColumn)
        widenColumn(section + 1, header()->sectionSizeHint(section));
}

void ListView::sortAgain() {
    // A sort column of -1, or one beyond the columns now present, leaves the order alone.
    if (m_sortColumn >= 0 && m_sortColumn < columnCount())
        sortItems(m_sortColumn, m_sortOrder);
}

void ListView::sortRowAgain(int row) {
    if (m_sortColumn < 0 || m_sortColumn >= columnCount())
        return;
    // The row is taken out first so the search never compares it with itself; rowItem() throws for
    // a position beyond the count.
    QTreeWidgetItem *item = takeTopLevelItem(indexOfTopLevelItem(rowItem(row)));
    const QString key = item->text(m_sortColumn);
    // After the rows it ties with, where sorting the whole list again, which
    // keeps ties in their order, would put it.
    const auto goesBefore = [&](int other) {
        const QString theirs = topLevelItem(other)->text(m_sortColumn);
        return m_sortOrder == Qt::AscendingOrder ? sortsBefore(key, theirs)
                                                 : sortsBefore(theirs, key);
    };
    int low = 0;
    int high = topLevelItemCount();
    while (low < high) {
        // Written this way so low + high cannot overflow.
        const int middle = low + (high - low) / 2;
        if (goesBefore(middle))
            high = middle;
        else
            low = middle + 1;
    }
    // low is the first row the key goes before, or the count when it goes before none, which
    // appends it.
    insertTopLevelItem(low, item);
}

void ListView::addColumn(const QString &title, int widthTwips) {
    // m_titles keeps the full title for columnTitle(); only the header shows the two-line form.
    m_titles.append(title);
    const int column = static_cast<int>(m_titles.size()) - 1;
    QTreeWidget::setColumnCount(column + 1);
    headerItem()->setText(column, shownTitle(title));
    // Zero or a negative width takes the header's default section size.
    const int width = widthTwips > 0 ? qRound(widthTwips / double(TwipsPerPixel))
                                     : header()->defaultSectionSize();
    resizeColumn(column, width);
    // resizeColumn() does not fit a section that is itself the filling one, so it is fitted here.
    if (column == m_fillingColumn)
        fitFillingColumn();
}

void ListView::setColumnWidthTwips(int column, int widthTwips) {
    if (column < 1 || column > columnCount())
        outOfBounds("column", column);
    // For the filling column this width is replaced at once by the fitted one.
    resizeColumn(column - 1, qRound(widthTwips / double(TwipsPerPixel)));
    if (column - 1 == m_fillingColumn)
        fitFillingColumn();
}

int ListView::columnCount() const {
    // The count of titles, which addColumn() and removeAllColumns() keep equal to the widget's.
    return static_cast<int>(m_titles.size());
}

QString ListView::columnTitle(int column) const {
    if (column < 1 || column > columnCount())
        outOfBounds("column", column);
    return m_titles.at(column - 1);
}

int ListView::addRow(const QString &text) {
    // The tree takes ownership of the item when it is added; a Row sorts through its own
    // operator<.
    auto *item = new Row(QStringList{text});
    // Not editable and never given children, so each row is a single line of the list.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    // Only the first column's alignment is applied here; the others get theirs when setSubItem()
    // fills them.
    if (m_alignments.contains(0))
        item->setTextAlignment(0, m_alignments.value(0) | Qt::AlignVCenter);
    addTopLevelItem(item);
    // The row was appended and is not sorted in, so its position is the new count.
    return topLevelItemCount();
}

int ListView::rowCount() const {
    return topLevelItemCount();
}

QTreeWidgetItem *ListView::rowItem(int row) const {
    if (row < 1 || row > rowCount())
        outOfBounds("row", row);
    // Positions follow the order shown, so after a sort row 1 is the top row as sorted.
    return topLevelItem(row - 1);
}

QString ListView::rowText(int row) const {
    return rowItem(row)->text(0);
}

QString ListView::subItem(int row, int index) const {
    QTreeWidgetItem *item = rowItem(row);
    // Index 0 and indexes at or past the column count throw; the row is checked first, so a bad
    // row is reported as a row.
    if (index < 1 || index >= columnCount())
        outOfBounds("sub-item", index);
    return item->text(index);
}

void ListView::setSubItem(int row, int index, const QString &text) {
    QTreeWidgetItem *item = rowItem(row);
    if (index < 1 || index >= columnCount())
        outOfBounds("sub-item", index);
    item->setText(index, text);
    if (m_alignments.contains(index))
        item->setTextAlignment(index, m_alignments.value(index) | Qt::AlignVCenter);
}

void ListView::removeRow(int row) {
    // Deleting the item takes it out of the list; later rows move up one position.
    delete rowItem(row);
}

void ListView::removeAllRows() {
    // Only rows go; the columns and their titles stay.
    clear();
}

QStringList ListView::rowTexts() const {
    QStringList texts;
    texts.reserve(rowCount());
    // Texts of the first column, in the order shown.
    for (int i = 0; i < topLevelItemCount(); ++i)
        texts.append(topLevelItem(i)->text(0));
    return texts;
}

int ListView::selectedRow() const {
    const QList<QTreeWidgetItem *> selected = selectedItems();
    // 0 stands for no selection, since positions start at 1.
    if (selected.isEmpty())
        return 0;
    return indexOfTopLevelItem(selected.first()) + 1;
}

QList<int> ListView::selectedRows() const {
    QList<int> rows;
    const QList<QTreeWidgetItem *> selected = selectedItems();
    for (QTreeWidgetItem *item : selected)
        rows.append(indexOfTopLevelItem(item) + 1);
    // Sorted so callers get ascending positions, whatever order selectedItems() returns them in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ListView::setAcceptsFileDrops(bool accept) {
    m_acceptsFileDrops = accept;
    setAcceptDrops(accept);
    // Drops arrive at the viewport, where the rows are drawn, so it must accept them as well as
    // the widget.
    viewport()->setAcceptDrops(accept);
    setDragDropMode(accept ? QAbstractItemView::DropOnly : QAbstractItemView::NoDragDrop);
    // No indicator, since a dropped file is not placed between particular rows.
    setDropIndicatorShown(false);
}

QStringList ListView::localPathsFromUriList(const QByteArray &uriList) {
    // The host name is read once and kept for every later call.
    static const QString thisHost = QSysInfo::machineHostName();
    QStringList paths;
    for (QByteArray line : uriList.split('\n')) {
        // Trimming also removes the carriage return of each CRLF-ended line of a URI list.
        line = line.trimmed();
        // Blank lines and lines starting with # carry no URI in a text/uri-list.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // The scheme is matched whatever its case, so "FILE:/" counts.
        if (!line.toLower().startsWith("file:/"))
            continue;
        // "file:/path" has no host part; "file:///path" an empty one.
        const bool hasHost = line.mid(5, 2) == "//";
        const QByteArray rest = line.mid(hasHost ? 7 : 5);
        const qsizetype slash = rest.indexOf('/');
        // A host with no slash after it names no path, so the URI is skipped.
        if (slash < 0)
            continue;
        const QString host = QString::fromUtf8(rest.left(slash));
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(thisHost, Qt::CaseInsensitive) != 0)
            continue;
        // Decoding the bytes ourselves keeps names that are not UTF-8 intact.
        const QByteArray native = QByteArray::fromPercentEncoding(rest.mid(slash));
        // An empty path or one with an encoded NUL cannot name a file and is skipped.
        if (!native.isEmpty() && !native.contains('\0'))
            paths.append(fromNativePath(native));
    }
    return paths;
}

QStringList ListView::droppedPaths(const QMimeData *mime) const {
    // Empty for every drag while drops are turned off, so dragMoveEvent() refuses it.
    if (!m_acceptsFileDrops || !mime || !mime->hasFormat(UriListType))
        return {};
    return localPathsFromUriList(mime->data(UriListType));
}

void ListView::mouseDoubleClickEvent(QMouseEvent *event) {
    // The base class first, so the row under the pointer is selected before the signal's handlers
    // read the selection.
    QTreeWidget::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void ListView::keyPressEvent(QKeyEvent *event) {
    // The signal goes out before the base class handles the key, so its handlers see the selection
    // as it was.
    const int code = keyCodeOf(*event);
    if (code != 0)
        emit keyDown(code);
    QTreeWidget::keyPressEvent(event);
}

void ListView::dragEnterEvent(QDragEnterEvent *event) {
    // A drag entering is tested as one moving over the list, so entry and move give the same
    // answer.
    dragMoveEvent(event);
}

// Anything but a list of local files is refused while it is dragged over.
void ListView::dragMoveEvent(QDragMoveEvent *event) {
    // The whole URI list is parsed on every move, so a drag is refused as long as it names no
    // local file.
    if (droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Copy, so the source of the drag keeps its files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ListView::dropEvent(QDropEvent *event) {
    const QStringList paths = droppedPaths(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // Sent only after the drop is accepted, and only with at least one path.
    emit pathsDropped(paths);
}

void ListView::mouseMoveEvent(QMouseEvent *event) {
    // The signal goes out before the base class handles the move.
    emit mouseMoved();
    QTreeWidget::mouseMoveEvent(event);
}
