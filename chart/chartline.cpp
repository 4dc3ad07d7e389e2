#include "chartline.h"

#include "chartpoint.h"
#include "chartscale.h"
#include "dmmchart.h"

ChartLine::ChartLine(const QColor &color, DMMChart *owner) : color(color), owner(owner) {}

ChartLine::~ChartLine()
{
    qDeleteAll(pointList);
}

void ChartLine::addPoint(ChartPoint *point)
{
    pointList.append(point);
    values.append(point->value);
}

void ChartLine::clear()
{
    qDeleteAll(pointList);
    pointList.clear();
    values.clear();
}

void ChartLine::calcMinMax()
{
    minValue = 0.0;
    maxValue = 0.0;
    const int first = owner->viewStart;
    const int last = qMin(owner->viewEnd, count() - 1);
    if (first < 0 || first > last)
        return;
    const MinMaxPyramid::Range r = values.range(std::size_t(first), std::size_t(last));
    if (r.max > maxValue)
        maxValue = r.max;
    if (r.min < minValue)
        minValue = r.min;
}

void ChartLine::calcScreenX()
{
    const int first = owner->viewStart;
    const int last = qMin(owner->viewEnd, count() - 1);
    screenCount = first >= 0 && first <= last ? last - first + 1 : 0;
    screenStep = owner->xStep;
}

int ChartLine::screenX(int k) const
{
    return ChartScale::screenOffset(k, screenStep);
}

int ChartLine::firstScreenXAtLeast(int x) const
{
    // The offsets never decrease, so a binary search finds what a scan in
    // order would.
    int lo = 0;
    int hi = screenCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (screenX(mid) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
