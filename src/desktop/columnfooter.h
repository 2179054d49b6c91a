// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QWidget>

class QTreeView;

// A line under a list that shows one text under each of the list's columns,
// kept in line with the header as columns are resized or the list scrolls
// sideways. The first column's text is left-aligned, the others right-aligned;
// a text wider than its column is cut short with "...", and the tooltip holds
// every text whole.
class ColumnFooter : public QWidget {
public:
    ColumnFooter(QTreeView *list, QWidget *parent);

    // One text per column, first column first; fewer texts leave the last
    // columns blank.
    void setTexts(const QStringList &texts, const QString &toolTip);
    QStringList texts() const { return m_texts; }
    // The width of a column that shows `text` whole in this line.
    int cellWidthFor(const QString &text) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTreeView *m_list;
    QStringList m_texts;
};
