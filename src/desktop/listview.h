// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTreeWidget>

// A report-view list: a header of column titles above rows of texts. Rows and
// columns are addressed from 1, as the commands that use the lists count
// them. Widths are given in twips (15 twips to a pixel). A title longer than
// 16 characters shows on two lines; columnTitle() gives it as it was added.
class ListView : public QTreeWidget {
    Q_OBJECT
public:
    explicit ListView(QWidget *parent = nullptr);

    void removeAllColumns();
    void addColumn(const QString &title, int widthTwips = 0); // 0: the list's default width
    // Aligns a column's cells and title, e.g. numbers to the right.
    void setColumnAlignment(int column, Qt::Alignment alignment);
    // Sizes each column but the filling one to its title, but no narrower
    // than `minimumWidth` pixels. A column the rows are sorted by widens to
    // make room for the sort arrow beside its title.
    void fitColumnsToTitles(int minimumWidth = 0);
    void setColumnWidthTwips(int column, int widthTwips); // throws StepFailure beyond the count
    // Makes a column at least `width` pixels wide (throws StepFailure beyond
    // the count).
    void widenColumn(int column, int width);

    // The column that takes the width the other columns leave in the list,
    // and no less than the filling minimum: as the window is resized, or the
    // others change. The user can still drag it wider, past the list's edge
    // (the list then scrolls sideways), and it keeps that width while the
    // list is narrower. Its width given by setColumnWidthTwips() counts for
    // nothing once it fills. 0: none. Kept when the columns are replaced.
    void setFillingColumn(int column);
    void setFillingMinimum(int width);
    int columnCount() const;
    QString columnTitle(int column) const; // throws StepFailure beyond the count

    int addRow(const QString &text); // returns the new row's position
    int rowCount() const;
    QString rowText(int row) const;            // throws StepFailure beyond the count
    QString subItem(int row, int index) const; // index 1 is the second column; throws beyond
    void setSubItem(int row, int index, const QString &text); // throws beyond the counts
    void removeRow(int row);                                  // throws beyond the count
    void removeAllRows();
    QStringList rowTexts() const;

    // The selected row's position, or 0 when none is selected.
    int selectedRow() const;
    // The positions of every selected row, in ascending order.
    QList<int> selectedRows() const;

    // Lets the user sort the rows by clicking a column's title: ascending at
    // the first click, then alternating. Numbers sort by value, other texts
    // in the user's alphabetical order with digits by value. Rows are then
    // addressed in the order shown.
    void setSortableByTitle(bool sortable);
    // Whether the rows are sorted by a column; they keep the order they were
    // added in otherwise.
    bool isSorted() const { return m_sortColumn >= 0; }
    // Puts the rows back in the sorted order after rows were added or changed;
    // nothing when the rows are not sorted.
    void sortAgain();
    // The same for one row (throws StepFailure beyond the count): it moves
    // where sortAgain() would put it, at the cost of finding its place.
    void sortRowAgain(int row);

    // Whether drops of files are taken. Only a list of URIs (text/uri-list)
    // naming at least one local file is accepted; other data is refused on
    // drag-over.
    void setAcceptsFileDrops(bool accept);

    // The local paths named by a text/uri-list, in order: file:///path,
    // file://localhost/path, file://<this host>/path and file:/path. Names
    // that are not valid UTF-8 keep their bytes (see fromNativePath); URIs of
    // other hosts and schemes are left out.
    static QStringList localPathsFromUriList(const QByteArray &uriList);

signals:
    void doubleClicked();
    void keyDown(int keyCode); // 46 for the Delete key
    // Dropped local paths, in the order of the drop data.
    void pathsDropped(const QStringList &paths);
    void mouseMoved();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    QTreeWidgetItem *rowItem(int row) const; // throws StepFailure beyond the count
    QStringList droppedPaths(const QMimeData *mime) const;

    void sortByTitle(int section);
    // Resizes a section as the program, not the user, does.
    void resizeColumn(int section, int width);
    void fitFillingColumn();

    QStringList m_titles;
    QHash<int, Qt::Alignment> m_alignments; // by column, from 0
    bool m_acceptsFileDrops = false;
    int m_sortColumn = -1;    // from 0; -1: the order the rows were added in
    int m_fillingColumn = -1; // from 0; -1: none
    int m_fillingMinimum = 0;
    int m_draggedWidth = 0; // of the filling column, by the user; 0: never dragged
    bool m_fitting = false; // a section is being resized by the program
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
