/*
 * Checks a painter's engine, device, pixel format, transform, opacity and blending in turn,
 * returning null at the first that fails; otherwise returns the image and, on request, its
 * whole-pixel translation.
 */
#include "directtarget.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>

#include <cmath>

const QImage *directTarget(const QPainter &painter, QPoint *shift)
{
    const QPaintEngine *engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice() ||
        engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    // The cast holds only because the device type was just checked to be an image.
    const auto *image = static_cast<const QImage *>(engine->paintDevice());
    if (image->format() != QImage::Format_RGB32 &&
        image->format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    const QTransform t = painter.deviceTransform();
    // A translation of (3.0, -2.0) passes with shift (3, -2); (0.5, 0) fails.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) ||
        t.dy() != std::trunc(t.dy()))
        return nullptr;
    if (painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    if (shift)
        *shift = QPoint(int(t.dx()), int(t.dy()));
    return image;
}
