// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the application icon, a page of tally marks, at each size the
// program carries, into the folder named on the command line:
// tallywick-32.png, tallywick-48.png, tallywick-128.png, tallywick-256.png,
// and once more as the scalable tallywick.svg, from the same drawing.

#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QSvgGenerator>

#include <cstdio>

namespace {
void paintIcon(QPaintDevice &device, int size) {
    QPainter painter(&device);
    painter.setRenderHint(QPainter::Antialiasing);
    // Every length below is a fraction of s, so each PNG size and the SVG show the same picture
    // scaled. At 256 the tile's margin is 7.68 and its corner radius 46.08.
    const double s = size;

    // A rounded tile in deep teal.
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(0x23, 0x7a, 0x96));
    tile.setColorAt(1, QColor(0x12, 0x46, 0x5a));
    painter.setPen(Qt::NoPen);
    painter.setBrush(tile);
    const double margin = s * 0.03;
    painter.drawRoundedRect(QRectF(margin, margin, s - 2 * margin, s - 2 * margin), s * 0.18,
                            s * 0.18);

    // A white page with its top right corner folded over.
    const QRectF page(s * 0.22, s * 0.13, s * 0.56, s * 0.74);
    // At 256 the page spans x 56.32 to 199.68 and y 33.28 to 222.72, and the fold cuts 43.52 off
    // its corner.
    const double fold = s * 0.17;
    // The outline cuts the top right corner diagonally. The triangle painted next fills the lower
    // half of that corner square as the folded-over flap.
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    painter.setBrush(QColor(0xfb, 0xfb, 0xf8));
    painter.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    painter.setBrush(QColor(0xc9, 0xd6, 0xdb));
    painter.drawPath(corner);

    // Four strokes and the fifth across them: a tally of five.
    const double stroke = qMax(2.0, s * 0.055);
    QPen marks(QColor(0x12, 0x46, 0x5a), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(marks);
    const double top = page.top() + page.height() * 0.36;
    const double bottom = page.bottom() - page.height() * 0.12;
    const double left = page.left() + page.width() * 0.2;
    const double gap = page.width() * 0.19;
    // The four strokes sit gap apart, from 20% to 77% of the page width.
    for (int i = 0; i < 4; ++i)
        painter.drawLine(QPointF(left + i * gap, top), QPointF(left + i * gap, bottom));
    QPen slash(QColor(0xf0, 0x8a, 0x24), stroke * 1.1, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(slash);
    // The slash overhangs the outer strokes by 0.55 gap on each side and rises from 12% above
    // their bottom to 12% below their top.
    painter.drawLine(QPointF(left - gap * 0.55, bottom - (bottom - top) * 0.12),
                     QPointF(left + 3 * gap + gap * 0.55, top + (bottom - top) * 0.12));

    // Two lines of "text" above the tally.
    QPen text(QColor(0x9a, 0xb0, 0xb8), qMax(1.0, s * 0.03), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(text);
    const double textLeft = page.left() + page.width() * 0.14;
    // The first line stops short of the fold so that it ends before the flap.
    painter.drawLine(
        QPointF(textLeft, page.top() + page.height() * 0.12),
        QPointF(page.right() - fold - page.width() * 0.06, page.top() + page.height() * 0.12));
    painter.drawLine(
        QPointF(textLeft, page.top() + page.height() * 0.22),
        QPointF(page.right() - page.width() * 0.14, page.top() + page.height() * 0.22));
    // For the SVG device, ending the painter is what completes the file, and main checks for that
    // file afterwards.
    painter.end();
}

QImage iconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // The transparent fill keeps the area outside the rounded tile see-through in the PNG.
    image.fill(Qt::transparent);
    paintIcon(image, size);
    return image;
}
} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: iconpainter OUTPUT-FOLDER\n");
        // Exit codes are 2 for wrong usage, 1 for a file that could not be written, and 0 once all
        // five files are written.
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int size : {32, 48, 128, 256}) {
        const QString path = folder + QStringLiteral("/tallywick-%1.png").arg(size);
        // The program stops at the first size that fails; the files already written stay.
        if (!iconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "iconpainter: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString svgPath = folder + QStringLiteral("/tallywick.svg");
    constexpr int SvgSize = 256;
    QSvgGenerator svg;
    svg.setFileName(svgPath);
    svg.setSize(QSize(SvgSize, SvgSize));
    // The view box equals the size, so the drawing's units map one to one onto the SVG canvas.
    svg.setViewBox(QRect(0, 0, SvgSize, SvgSize));
    svg.setTitle(QStringLiteral("Tallywick"));
    paintIcon(svg, SvgSize);
    // Neither the generator nor paintIcon reports a failure, so the only check is whether the file
    // exists.
    if (!QFile::exists(svgPath)) {
        std::fprintf(stderr, "iconpainter: cannot write %s\n", qPrintable(svgPath));
        return 1;
    }
    return 0;
}
