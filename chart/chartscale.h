#pragma once

// The chart's scaling arithmetic: value range, pixel scales, grid steps and
// the pixel conversions every layer shares. No widget needed.

#include <QRect>
#include <QString>

#include <limits>

namespace ChartScale
{

// Cuts toward zero like a plain int conversion, but saturates instead of
// overflowing and maps NaN to 0, so no value can produce an undefined cast.
// Inline: the polyline calls it for every vertex it looks at.
inline int truncate(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(v);
}

struct Range {
    double yMin = 0.0;
    double yMax = 0.0;
};

// The vertical range from the extremes of the series (each already
// including 0): never empty, always containing 0; -1 .. 1 when all is 0.
Range valueRange(double seriesMin, double seriesMax);

// Horizontal pixels per point for count points in view (0 when none).
double xStepFor(int plotWidth, int count);
// Vertical pixels per value unit; finite also where the range is wider than
// the largest double.
double yScaleFor(int plotHeight, const Range &range);

// The distance between the grid lines of the time axis when nothing else
// asks for more: 80 pixels.
constexpr double minXGridPixels = 80.0;

// Points between two vertical grid lines: the first of 1, 2, 3, 5, 10, 20,
// 30, 40 or else the first multiple of 50 that puts them minPixels (at
// least 80) apart. 0 when xStep is not positive (no grid then).
int pointsPerXGridFor(double xStep, double minPixels = minXGridPixels);
// Value units between two horizontal grid lines, at least 30 pixels apart;
// 0 when yScale is not positive or no step is a finite number.
double yGridStepFor(double yScale);

struct Grid {
    int pointsPerXGrid = 0;
    double xGridPixels = 0.0;
    int xGridCount = 0;
    double yGridStep = 0.0;
    double yGridPixels = 0.0;
    int yGridUp = 0;
    int yGridDown = 0;
};

// The grid of a plot area with data. A plot area without positive size
// yields no grid lines besides the zero line. Vertical grid lines are at
// least minXPixels apart (never less than 80).
Grid gridFor(int plotWidth, double xStep, const Range &range, double yScale,
             double minXPixels = minXGridPixels);

// Pixel row of the value 0.
int zeroLineY(const QRect &plotRect, const Range &range, double yScale);

// Offset of view slot k from the plot area's left edge, for hit-testing.
inline int screenOffset(int k, double xStep)
{
    return truncate(k * xStep + 0.5);
}

// The label of a value grid line at value, the lines being step apart: two
// decimals, or with places decimals where that is more (0 or less: as
// many as the step needs, at least two). A magnitude of 1e9 or more, which
// two decimals would spell out digit by digit, is written with an
// exponent, with the significant digits the step needs. Never "-0.00".
QString valueLabel(double value, double step, int places = 2);
// The decimals that tell grid lines step apart: at least two.
int decimalsFor(double step);

} // namespace ChartScale
