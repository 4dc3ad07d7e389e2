#include "gridlines.h"

#include "directtarget.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <utility>

namespace
{

// Qt's dot pattern for a 1-pixel pen: one pixel set, two left, from the line's first pixel.
constexpr int kDotPeriod = 3;

// The line from its left or top end; a dotted line's pattern starts where it was drawn from,
// so only a solid one may be turned round.
bool forward(QLine &l, Qt::PenStyle style)
{
    if (l.x1() <= l.x2() && l.y1() <= l.y2())
        return true;
    if (style != Qt::SolidLine)
        return false;
    l = QLine(l.p2(), l.p1());
    return true;
}

bool drawsDirectly(const QPainter &painter, QVector<QLine> &lines, const QColor &color,
                   Qt::PenStyle style, const QImage *&image, QPoint &shift)
{
    if ((style != Qt::SolidLine && style != Qt::DotLine) || color.alpha() != 255 ||
        painter.hasClipping() || painter.testRenderHint(QPainter::Antialiasing))
        return false;
    image = directTarget(painter, &shift);
    if (!image)
        return false;
    QRect bounds;
    for (QLine &l : lines) {
        if ((l.x1() != l.x2() && l.y1() != l.y2()) || !forward(l, style))
            return false;
        bounds |= QRect(l.p1(), l.p2()).translated(shift);
    }
    if (!image->rect().contains(bounds))
        return false;
    const QRegion system = painter.paintEngine()->systemClip();
    return system.isEmpty() || system.contains(bounds);
}

} // namespace

void drawGridLines(QPainter &painter, const QVector<QLine> &lines, const QColor &color,
                   Qt::PenStyle style)
{
    if (lines.isEmpty())
        return;
    QVector<QLine> forwardLines = lines;
    const QImage *image = nullptr;
    QPoint shift;
    if (!drawsDirectly(painter, forwardLines, color, style, image, shift)) {
        painter.save();
        painter.setPen(QPen(color, 1, style));
        painter.drawLines(lines);
        painter.restore();
        return;
    }
    // An opaque colour is the same word on RGB32 and premultiplied ARGB32 pixels.
    const QRgb word = color.rgba();
    const int step = style == Qt::DotLine ? kDotPeriod : 1;
    auto *bits = const_cast<uchar *>(image->constBits());
    const qsizetype stride = image->bytesPerLine();
    for (const QLine &l : qAsConst(forwardLines)) {
        const QLine at = l.translated(shift);
        if (at.y1() == at.y2()) {
            auto *row = reinterpret_cast<QRgb *>(bits + at.y1() * stride);
            for (int x = at.x1(); x <= at.x2(); x += step)
                row[x] = word;
        } else {
            for (int y = at.y1(); y <= at.y2(); y += step)
                reinterpret_cast<QRgb *>(bits + y * stride)[at.x1()] = word;
        }
    }
}
