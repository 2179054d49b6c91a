// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/columnfooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTreeView>

namespace {
constexpr int Padding = 4;
}

ColumnFooter::ColumnFooter(QTreeView *list, QWidget *parent) : QWidget(parent), m_list(list) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Every signal that moves, resizes or adds a section, or scrolls the list sideways, leads to a
    // repaint.
    const auto repaint = [this] { update(); };
    connect(list->header(), &QHeaderView::sectionResized, this, repaint);
    connect(list->header(), &QHeaderView::geometriesChanged, this, repaint);
    connect(list->header(), &QHeaderView::sectionCountChanged, this, repaint);
    connect(list->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

void ColumnFooter::setTexts(const QStringList &texts, const QString &toolTip) {
    m_texts = texts;
    setToolTip(toolTip);
    update();
}

int ColumnFooter::cellWidthFor(const QString &text) const {
    // With Padding 4, a text 60 px wide needs a cell 68 px wide.
    return fontMetrics().horizontalAdvance(text) + 2 * Padding;
}

QSize ColumnFooter::sizeHint() const {
    // A width of 0 leaves the width to the layout. The height is one text line plus padding above
    // and below.
    return {0, fontMetrics().height() + 2 * Padding};
}

QSize ColumnFooter::minimumSizeHint() const {
    return sizeHint();
}

void ColumnFooter::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QHeaderView *header = m_list->header();
    // Sections are placed relative to the list's viewport; this line lies
    // beside the list, so the viewport's offset is carried over.
    const int offset =
        m_list->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    // Only columns that have both a header section and a text are drawn; any extra texts are
    // ignored.
    const int count = qMin(header->count(), static_cast<int>(m_texts.size()));
    for (int column = 0; column < count; ++column) {
        if (header->isSectionHidden(column))
            continue;
        // The cell is inset by Padding on each side. When the list is scrolled sideways,
        // sectionViewportPosition can be negative.
        const QRect cell(offset + header->sectionViewportPosition(column) + Padding, 0,
                         header->sectionSize(column) - 2 * Padding, height());
        const QString shown =
            fontMetrics().elidedText(m_texts.at(column), Qt::ElideRight, cell.width());
        painter.drawText(cell, Qt::AlignVCenter | (column == 0 ? Qt::AlignLeft : Qt::AlignRight),
                         shown);
    }
}
