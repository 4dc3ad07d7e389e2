#pragma once

// What the background layer shows besides its fill: the positions of the grid
// lines and the texts of their labels, so an unchanged picture is recognised
// without drawing it.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QVector>

struct ChartAxes {
    QSize size;             // the widget, and so the layer
    QRect plotRect;         // the plot area; fixes both axes
    QFont font;             // the labels' font, the application's
    QVector<int> gridX;     // vertical grid lines, left to right
    QStringList timeTexts;  // labels under the first gridX.size() or fewer lines; empty
                            // where a line has none
    QVector<int> timeLeft;  // the left edge of each label's rectangle: centred under its
                            // line, or moved inside the widget at either end
    QVector<int> gridY;     // horizontal grid lines, up from the zero line, then down
    QStringList valueTexts; // one label per gridY entry
    // The right axis of a second unit: its ticks, labels and colour; none without one.
    QVector<int> rightGridY;
    QStringList rightTexts;
    QColor rightColor;
    // The legend above the plot, while other meters' series are shown: a text and a colour
    // per series.
    QStringList legendTexts;
    QVector<QColor> legendColors;

    bool operator==(const ChartAxes &other) const;
    bool operator!=(const ChartAxes &other) const { return !(*this == other); }
};
