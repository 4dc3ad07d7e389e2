/*
 * Draws 1-pixel dotted lines, either through the painter or, when drawsDirectly agrees, by writing
 * the colour into every third pixel of the painter's target image. drawsDirectly turns down
 * translucent colours, clipping, antialiasing, slanted or reversed lines, lines outside the image
 * and a system clip that does not hold them all. Only after it agrees does drawDottedLines write
 * pixels, stepping from each line's first pixel as the DotLine pen would.
 */
#include "dottedlines.h"

#include "directtarget.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

namespace
{

// Qt's dot pattern for a 1-pixel pen: one pixel set, two left, from the line's first pixel.
constexpr int kDotPeriod = 3;

// Fills image and shift only as far as it gets; the caller reads them only when it returns true.
bool drawsDirectly(const QPainter &painter, const QVector<QLine> &lines, const QColor &color,
                   const QImage *&image, QPoint &shift)
{
    if (color.alpha() != 255 || painter.hasClipping() ||
        painter.testRenderHint(QPainter::Antialiasing))
        return false;
    image = directTarget(painter, &shift);
    if (!image)
        return false;
    QRect bounds;
    for (const QLine &l : lines) {
        const bool horizontal = l.y1() == l.y2() && l.x1() <= l.x2();
        const bool vertical = l.x1() == l.x2() && l.y1() <= l.y2();
        if (!horizontal && !vertical)
            return false;
        // bounds is the union of all lines moved by shift, so one containment check covers every
        // pixel written; a line (0,5)-(10,5) with shift (3,2) adds the rect from (3,7) to (13,7).
        bounds |= QRect(l.p1(), l.p2()).translated(shift);
    }
    if (!image->rect().contains(bounds))
        return false;
    const QRegion system = painter.paintEngine()->systemClip();
    // An empty system clip limits nothing; otherwise every pixel must lie inside it, as the
    // painter would clip them.
    return system.isEmpty() || system.contains(bounds);
}

} // namespace

void drawDottedLines(QPainter &painter, const QVector<QLine> &lines, const QColor &color)
{
    if (lines.isEmpty())
        return;
    const QImage *image = nullptr;
    QPoint shift;
    if (!drawsDirectly(painter, lines, color, image, shift)) {
        painter.save();
        painter.setPen(QPen(color, 1, Qt::DotLine));
        painter.drawLines(lines);
        painter.restore();
        return;
    }
    // An opaque colour is the same word on RGB32 and premultiplied ARGB32 pixels.
    const QRgb word = color.rgba();
    auto *bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    for (const QLine &l : lines) {
        const int x0 = l.x1() + shift.x();
        const int y0 = l.y1() + shift.y();
        if (l.y1() == l.y2()) {
            auto *row = reinterpret_cast<QRgb *>(bits + y0 * stride);
            // Starts at the line's first pixel and steps by kDotPeriod, so a line from x 0 to 6
            // sets 0, 3 and 6.
            for (int x = x0; x <= l.x2() + shift.x(); x += kDotPeriod)
                row[x] = word;
        } else {
            for (int y = y0; y <= l.y2() + shift.y(); y += kDotPeriod)
                reinterpret_cast<QRgb *>(bits + y * stride)[x0] = word;
        }
    }
}
