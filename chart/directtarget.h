#pragma once

// Which painters write their pixels straight onto a 32-bit image, so that the chart may
// copy pixels there or draw there what it would otherwise draw into a picture first.

#include <QImage>
#include <QPoint>

class QPainter;

// The image `painter` paints on when it is a raster painter on an RGB32 or premultiplied
// ARGB32 image, shifted by whole pixels at most, at full opacity and blending source over
// destination; null otherwise. `shift`, when given, receives the shift.
const QImage *directTarget(const QPainter &painter, QPoint *shift = nullptr);
