#include "chartlabels.h"

#include "directtarget.h"

#include <QPainter>
#include <QPixmap>

namespace
{
// Every picture is dropped when this many are kept: time labels change all day.
constexpr int maxLabels = 128;

// The image painter paints on, when it writes its pixels straight and
// unclipped, shifted by whole pixels at most; null otherwise.
const QImage *plainTarget(const QPainter &painter, QPoint &shift)
{
    return painter.hasClipping() ? nullptr : directTarget(painter, &shift);
}

// Whether every pixel of area (inside image) is opaque colour.
bool isPlain(const QImage &image, const QRect &area, QRgb colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            if (line[x] != colour)
                return false;
    }
    return true;
}

// A margin around the text's rect for any overhang of the glyphs, which
// drawText does not clip where the text fits the rect.
int marginFor(const QSize &size)
{
    return qMax(size.height(), 8);
}
} // namespace

ChartLabels::Label ChartLabels::render(const QPainter &painter, const QImage &target,
                                       const QSize &size, const QString &text) const
{
    // Drawn on the same kind of device as the target, of the same format and
    // resolution, so that the font and the glyphs come out the same.
    const int margin = marginFor(size);
    const QSize pictureSize = size + QSize(2 * margin, 2 * margin);
    Label label;
    label.size = size;
    auto paint = [&](QPaintDevice *device) {
        QPainter p(device);
        p.setRenderHints(painter.renderHints());
        p.setLayoutDirection(painter.layoutDirection());
        p.setFont(font);
        p.setPen(pen);
        p.drawText(QRect(QPoint(margin, margin), size), flags, text);
    };
    if (deviceType == QInternal::Pixmap) {
        QPixmap picture(pictureSize);
        picture.fill(background);
        paint(&picture);
        label.picture = picture.toImage();
    } else {
        label.picture = QImage(pictureSize, target.format());
        label.picture.setDotsPerMeterX(target.dotsPerMeterX());
        label.picture.setDotsPerMeterY(target.dotsPerMeterY());
        label.picture.fill(background);
        paint(&label.picture);
    }
    if (label.picture.format() != target.format())
        return label; // never copied
    // Where the text changed the picture, one pixel wider for coverage too
    // faint to change the background colour.
    const QRgb plain = background.rgb() | 0xff000000u;
    QRect ink;
    for (int y = 0; y < label.picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(label.picture.constScanLine(y));
        for (int x = 0; x < label.picture.width(); ++x)
            if (line[x] != plain)
                ink |= QRect(x, y, 1, 1);
    }
    ink.adjust(-1, -1, 1, 1);
    // Ink at the picture's edge may have been cut off there: never copied.
    if (!ink.isEmpty() && label.picture.rect().adjusted(1, 1, -1, -1).contains(ink)) {
        label.ink = ink;
        label.picture = label.picture.copy(ink); // only what is ever copied is kept
    } else {
        label.picture = QImage();
    }
    return label;
}

void ChartLabels::draw(QPainter &painter, const QRect &rect, int flags, const QString &text,
                       const QColor &background)
{
    QPoint shift;
    const QImage *target = plainTarget(painter, shift);
    if (!target || !background.isValid() || background.alpha() != 255) {
        painter.drawText(rect, flags, text);
        return;
    }
    const int type = painter.device()->devType();
    if (painter.font() != font || painter.pen() != pen || background != this->background ||
        flags != this->flags || type != deviceType || target->format() != format ||
        target->dotsPerMeterX() != dpmX || target->dotsPerMeterY() != dpmY ||
        labels.size() >= maxLabels) {
        labels.clear();
        font = painter.font();
        pen = painter.pen();
        this->background = background;
        this->flags = flags;
        deviceType = type;
        format = target->format();
        dpmX = target->dotsPerMeterX();
        dpmY = target->dotsPerMeterY();
    }
    auto it = labels.find(text);
    if (it == labels.end() || it->size != rect.size())
        it = labels.insert(text, render(painter, *target, rect.size(), text));
    // The picture's margin sits around rect; ink off the target is dropped
    // there as drawText's would be.
    const QPoint pictureOrigin =
        rect.topLeft() - QPoint(marginFor(rect.size()), marginFor(rect.size()));
    const QRect onTarget = it->ink.translated(pictureOrigin + shift) & target->rect();
    // Glyphs left of or above the target's origin may fall on other subpixel
    // positions than in the picture: such a label is drawn as text.
    const QPoint origin = rect.topLeft() + shift;
    if (origin.x() < 0 || origin.y() < 0 || it->ink.isEmpty() || onTarget.isEmpty() ||
        !isPlain(*target, onTarget, background.rgb() | 0xff000000u)) {
        painter.drawText(rect, flags, text);
        return;
    }
    const QRect ink = onTarget.translated(-shift);
    painter.drawImage(ink.topLeft(), it->picture,
                      ink.translated(-pictureOrigin - it->ink.topLeft()));
    ++copied;
}
