#include "chartscale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ChartScale
{

Range valueRange(double seriesMin, double seriesMax)
{
    Range r;
    r.yMax = seriesMax > 0.0 ? seriesMax : 0.0;
    r.yMin = seriesMin < 0.0 ? seriesMin : 0.0;
    if (r.yMin == r.yMax) {
        if (r.yMax == 0.0) {
            r.yMax = 1.0;
            r.yMin = -1.0;
        } else {
            r.yMax = std::max(std::fabs(r.yMax), std::fabs(r.yMin));
            r.yMin = -r.yMax;
        }
    }
    return r;
}

double xStepFor(int plotWidth, int count)
{
    return count > 0 ? plotWidth / double(count) : 0.0;
}

double yScaleFor(int plotHeight, const Range &range)
{
    const double span = range.yMax - range.yMin;
    if (std::isfinite(span))
        return plotHeight / span;
    // Extremes of opposite signs near the largest double: their distance
    // overflows, the distance of their halves does not.
    return (plotHeight * 0.5) / (range.yMax * 0.5 - range.yMin * 0.5);
}

namespace
{
// The smallest multiple of 50 with multiple * unit >= minimum, as a double so
// that no count of points or value step can overflow. unit must be positive.
double multipleOf50(double unit, double minimum)
{
    double n = 50.0 * std::ceil(minimum / (50.0 * unit));
    if (n < 50.0)
        n = 50.0;
    // The division may round a hair either way; one step settles it (a
    // relative one where 50 is below the precision of n). A product that comes
    // to exactly the minimum qualifies, so the multiple below may be the one.
    if (n * unit < minimum)
        n += std::max(50.0, n * 1e-12);
    else if (n > 50.0 && (n - 50.0) * unit >= minimum)
        n -= 50.0;
    return n;
}
} // namespace

int pointsPerXGridFor(double xStep, double minPixels)
{
    if (!(xStep > 0.0) || std::isinf(xStep))
        return 0;
    if (!(minPixels >= minXGridPixels) || std::isinf(minPixels))
        minPixels = minXGridPixels;
    static const int candidates[] = {1, 2, 3, 5, 10, 20, 30, 40};
    for (int n : candidates)
        if (n * xStep >= minPixels)
            return n;
    const double n = multipleOf50(xStep, minPixels);
    return n > std::numeric_limits<int>::max() ? 0 : int(n);
}

double yGridStepFor(double yScale)
{
    if (!(yScale > 0.0) || std::isinf(yScale))
        return 0.0;
    static const double candidates[] = {0.00001, 0.0001, 0.001, 0.01, 0.1, 0.2, 0.3, 0.5, 0.8,
                                        1,       2,      3,     5,    10,  20,  30,  40};
    for (double v : candidates)
        if (v * yScale >= 30.0)
            return v;
    // A scale this small only comes from absurd values on a plot of a few
    // pixels; a step beyond the doubles gives no grid rather than one at
    // infinity.
    const double step = multipleOf50(yScale, 30.0);
    return std::isfinite(step) && std::isfinite(step * yScale) ? step : 0.0;
}

Grid gridFor(int plotWidth, double xStep, const Range &range, double yScale, double minXPixels)
{
    Grid g;
    g.pointsPerXGrid = pointsPerXGridFor(xStep, minXPixels);
    if (g.pointsPerXGrid > 0 && plotWidth > 0) {
        g.xGridPixels = g.pointsPerXGrid * xStep;
        g.xGridCount = truncate(plotWidth / g.xGridPixels);
    }

    g.yGridStep = yGridStepFor(yScale);
    g.yGridPixels = yScale * g.yGridStep;
    if (!(g.yGridPixels > 0.0) || std::isinf(g.yGridPixels))
        return g;
    if (range.yMin >= 0 && range.yMax >= 0) {
        g.yGridUp = truncate(range.yMax * yScale / g.yGridPixels);
    } else if (range.yMin <= 0) {
        g.yGridUp = range.yMax >= 0 ? truncate(range.yMax * yScale / g.yGridPixels) : 0;
        g.yGridDown = truncate(yScale * std::fabs(range.yMin) / g.yGridPixels);
    }
    return g;
}

int zeroLineY(const QRect &plotRect, const Range &range, double yScale)
{
    const int top = plotRect.top();
    const int bottom = plotRect.top() + plotRect.height() - 1;
    if (range.yMin >= 0 && range.yMax >= 0)
        return bottom;
    if (range.yMin <= 0 && range.yMax >= 0)
        return truncate(yScale * range.yMax + top);
    return top;
}

int decimalsFor(double step)
{
    if (!(step > 0.0) || step >= 0.01)
        return 2;
    // The steps are 1, 2, 3, 5 or 8 times a power of ten (or multiples of
    // 50): the places of the power, with a little room for rounding.
    return std::min(17, int(std::ceil(-std::log10(step) - 1e-9)));
}

QString valueLabel(double value, double step, int places)
{
    if (value == 0.0)
        value = 0.0; // -0.0 reads "-0.00"
    const int decimals = places > 0 ? places : decimalsFor(step);
    if (std::fabs(value) < 1e9 || !std::isfinite(value))
        return QString::number(value, 'f', decimals);
    int digits = 6;
    if (step > 0.0 && std::isfinite(step)) // clamped before it becomes an int: may be infinite
        digits = int(std::clamp(std::ceil(std::log10(std::fabs(value) / step)) + 2, 3.0, 17.0));
    return QString::number(value, 'g', digits);
}

} // namespace ChartScale
