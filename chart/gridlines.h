#pragma once

// The chart's axes and grid lines, set straight into the pixels where that is possible.

#include <QColor>
#include <QLine>
#include <QVector>

class QPainter;

// Draws `lines` as `painter.drawLines(lines)` with a pen of `color`, width 1 and `style`
// (Qt::SolidLine or Qt::DotLine) would: every pixel of each line, or every third from its
// first, both ends included. Where the painter writes unclipped and unscaled onto a 32-bit
// image, the lines are all horizontal or vertical and lie inside the image, and the colour is
// opaque, the pixels are set directly (Qt's stroker sets them one span at a time, the better
// part of redrawing the chart's background); otherwise the painter draws them. The
// painter's pen is left as it was.
void drawGridLines(QPainter &painter, const QVector<QLine> &lines, const QColor &color,
                   Qt::PenStyle style);
