#include "chartline.h"

#include "chartpoint.h"
#include "chartscale.h"
#include "dmmchart.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();
}

ChartLine::ChartLine(const QColor &color, DMMChart *owner)
    : color(color), owner(owner), lastFinite(noValue)
{
}

ChartLine::~ChartLine()
{
    qDeleteAll(pointList);
}

QString ChartLine::unit() const
{
    return pointList.isEmpty() ? QString() : pointList.last()->unit;
}

void ChartLine::addPoint(ChartPoint *point)
{
    pointList.append(point);
    const qint64 msecs = point->time.toMSecsSinceEpoch();
    timeList.push_back(timeList.empty() ? msecs : std::max(msecs, timeList.back()));
    gapStore.append(timeList.back());
    figureStore.append(point->function.toString(), point->unit, point->shows, point->value);
    if (point->isOverload()) {
        // Its value is the range, not a measurement: it neither scales nor joins the line.
        // It holds a stand-in as a value that is no number does, so that the pyramid's
        // extremes of a run of readings that joins across it stay those of the run.
        overloadStore.append(values.size(), point->isOverloadBelow());
        values.append(lastFinite);
        return;
    }
    // A value the meter cannot show (no number, infinite) neither scales nor breaks the line:
    // the line holds the reading before it, so one bad value never blanks the others.
    const double v = point->value;
    if (!std::isfinite(v)) {
        values.append(lastFinite);
        return;
    }
    if (lastFinite != lastFinite && values.size() > 0) {
        // The first finite value: the readings before it take it, once.
        const std::size_t before = values.size();
        values.clear();
        for (std::size_t i = 0; i < before; ++i)
            values.append(v);
    }
    lastFinite = v;
    values.append(v);
}

void ChartLine::clear()
{
    qDeleteAll(pointList);
    pointList.clear();
    values.clear();
    overloadStore.clear();
    timeList.clear();
    figureStore.clear();
    gapStore.clear();
    lastFinite = noValue;
}

void ChartLine::calcMinMax()
{
    minValue = 0.0;
    maxValue = 0.0;
    viewMin = viewMax = noValue;
    int first = owner->viewStart;
    int last = qMin(owner->viewEnd, count() - 1);
    if (owner->onClock) {
        const ChartMeterSeries::Span span =
            ChartMeterSeries::readingsInColumns(timeList, owner->timeAxis, owner->plotRect.width());
        first = span.isEmpty() ? 0 : int(span.first);
        last = span.isEmpty() ? -1 : int(span.last);
    }
    if (first < 0 || first > last)
        return;
    // Overloads at the view's start hold the stand-in of a reading before it; those after
    // a reading in view hold values of the view.
    const std::size_t from = overloadStore.firstOtherAtOrAfter(std::size_t(first));
    if (from > std::size_t(last))
        return; // overloads only
    // NaN only where the series has no finite value at all; the pyramid then reports NaN.
    const MinMaxPyramid::Range r = values.range(from, std::size_t(last));
    viewMin = r.min;
    viewMax = r.max;
    if (r.max > maxValue)
        maxValue = r.max;
    if (r.min < minValue)
        minValue = r.min;
}

void ChartLine::calcScreenX()
{
    const int first = owner->viewStart;
    // On the clock axis the slots are the clock's, whatever readings lie in them.
    const int last = qMin(owner->viewEnd, (owner->onClock ? owner->clockSlots : count()) - 1);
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
