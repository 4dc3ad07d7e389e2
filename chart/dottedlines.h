#pragma once

// The chart's dotted grid lines, set straight into the pixels where that is possible.

#include <QColor>
#include <QLine>
#include <QVector>

class QPainter;

// Draws `lines` as `painter.drawLines(lines)` with a pen of `color`, width 1 and Qt::DotLine
// would: every third pixel from each line's first, the last one included when it falls on
// the pattern. Where the painter writes unclipped and unscaled onto a 32-bit image, the lines
// are all horizontal or vertical, drawn from left to right or top to bottom, lie inside the
// image and the colour is opaque, the pixels are set directly (Qt's dashed stroker sets them
// one span at a time, the better part of a background's redraw); otherwise the painter
// draws them. The painter's pen is left as it was.
void drawDottedLines(QPainter &painter, const QVector<QLine> &lines, const QColor &color);
