#pragma once

// The texts of the chart's axes, each drawn once into a picture of its own
// and copied from there onto a background that lies plain under it, so that
// the labels of a redrawn grid skip the text layout.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPen>
#include <QRect>
#include <QString>

class QPainter;

class ChartLabels
{
public:
    // Gives the pixels painter.drawText(rect, flags, text) gives: copied from
    // the text's picture where every pixel its ink can touch has the colour
    // background, drawn by drawText otherwise (and on any painter that does
    // not paint straight on a 32-bit image without scaling or clipping).
    void draw(QPainter &painter, const QRect &rect, int flags, const QString &text,
              const QColor &background);

    // Labels copied from their pictures so far; for tests.
    int copiedCount() const { return copied; }

private:
    struct Label {
        QSize size;     // of the text's rect
        QRect ink;      // what the text changed in its picture (the rect with a margin
                        // around it), one pixel wider; empty: never copied
        QImage picture; // that part of the picture
    };

    Label render(const QPainter &painter, const QImage &target, const QSize &size,
                 const QString &text) const;

    // What every picture was drawn with; another value clears the cache.
    QFont font;
    QPen pen;
    QColor background;
    int flags = 0;
    int deviceType = 0;
    QImage::Format format = QImage::Format_Invalid;
    int dpmX = 0;
    int dpmY = 0;
    QHash<QString, Label> labels; // by text; the size of a label's rect follows its text
    int copied = 0;
};
