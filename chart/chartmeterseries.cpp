#include "chartmeterseries.h"

#include "chartgaps.h"
#include "chartoverloads.h"
#include "minmaxpyramid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
constexpr double infinity = std::numeric_limits<double>::infinity();
} // namespace

ChartTimeAxis::ChartTimeAxis(const std::vector<qint64> *times, int first, int last, double xStep)
{
    if (times == nullptr || first < 0 || first > last || std::size_t(last) >= times->size() ||
        !(xStep > 0.0))
        return;
    this->times = times;
    this->first = first;
    slotCount = last - first + 1;
    this->xStep = xStep;
    if (slotCount > 1)
        spacing = double(at(slotCount - 1) - at(0)) / (slotCount - 1);
}

ChartTimeAxis ChartTimeAxis::clock(qint64 firstMsecs, double msecsPerSlot, int count, double xStep)
{
    ChartTimeAxis axis;
    if (count <= 0 || !(msecsPerSlot > 0.0) || !(xStep > 0.0))
        return axis;
    axis.linear = true;
    axis.origin = firstMsecs;
    axis.slotCount = count;
    axis.xStep = xStep;
    axis.spacing = msecsPerSlot;
    return axis;
}

double ChartTimeAxis::offsetAt(qint64 msecs) const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    if (linear)
        return double(msecs - origin) / spacing * xStep;
    const qint64 firstTime = at(0);
    const qint64 lastTime = at(slotCount - 1);
    if (msecs < firstTime)
        return spacing > 0.0 ? double(msecs - firstTime) / spacing * xStep : -infinity;
    if (msecs >= lastTime) {
        if (msecs == lastTime)
            return (slotCount - 1) * xStep;
        return spacing > 0.0 ? (slotCount - 1 + double(msecs - lastTime) / spacing) * xStep
                             : infinity;
    }
    // The last reading at or before msecs; the one after it is later than msecs.
    const auto begin = times->begin() + first;
    const int k = int(std::upper_bound(begin, begin + slotCount, msecs) - begin) - 1;
    const qint64 from = at(k);
    const double fraction = double(msecs - from) / double(at(k + 1) - from);
    return (k + fraction) * xStep;
}

double ChartTimeAxis::msecsAt(double offset) const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    if (linear)
        return double(origin) + offset / xStep * spacing;
    const double slot = offset / xStep;
    const qint64 firstTime = at(0);
    const qint64 lastTime = at(slotCount - 1);
    // Without a spacing the times before and after lie at no offset: half a millisecond on
    // either side holds only the readings at the view's times.
    if (slot < 0.0)
        return spacing > 0.0 ? firstTime + slot * spacing : firstTime - 0.5;
    if (slot >= slotCount - 1) {
        const double beyond = slot - (slotCount - 1);
        if (beyond == 0.0)
            return double(lastTime);
        return spacing > 0.0 ? lastTime + beyond * spacing : lastTime + 0.5;
    }
    const int k = int(slot);
    const qint64 from = at(k);
    return from + (slot - k) * double(at(k + 1) - from);
}

namespace ChartMeterSeries
{

namespace
{
// firstAtOrAfter() among the indexes from .. to - 1; to when none is.
std::size_t firstAtOrAfterIn(const std::vector<qint64> &times, std::size_t from, std::size_t to,
                             double msecs)
{
    const auto begin = times.begin();
    return std::size_t(
        std::lower_bound(begin + std::ptrdiff_t(from), begin + std::ptrdiff_t(to), msecs,
                         [](qint64 time, double value) { return double(time) < value; }) -
        begin);
}

// The same, found by steps that double from `from`: near `from` it reads a few neighbouring
// times instead of the far ones a bisection of the whole range starts with.
std::size_t firstAtOrAfterNear(const std::vector<qint64> &times, std::size_t from, std::size_t to,
                               double msecs)
{
    std::size_t low = from;
    std::size_t step = 1;
    while (low < to && double(times[low]) < msecs) {
        const std::size_t high = std::min(to, low + step);
        if (high == to || !(double(times[high]) < msecs))
            return firstAtOrAfterIn(times, low + 1, high, msecs);
        low = high + 1;
        step *= 2;
    }
    return low;
}
} // namespace

std::size_t firstAtOrAfter(const std::vector<qint64> &times, double msecs)
{
    return firstAtOrAfterIn(times, 0, times.size(), msecs);
}

int nearestWithin(const std::vector<qint64> &times, qint64 msecs, double tolerance)
{
    if (times.empty() || !(tolerance >= 0.0))
        return -1;
    const std::size_t after = firstAtOrAfter(times, double(msecs));
    std::size_t best = after;
    if (after == times.size() || (after > 0 && msecs - times[after - 1] <= times[after] - msecs)) {
        // The first of a run of equal times before msecs is the earlier one as near.
        best = std::size_t(std::lower_bound(times.begin(), times.end(), times[after - 1]) -
                           times.begin());
    }
    const double distance = std::fabs(double(times[best] - msecs));
    return distance <= tolerance ? int(best) : -1;
}

Span readingsInColumns(const std::vector<qint64> &times, const ChartTimeAxis &axis, int width)
{
    Span span;
    if (!axis.isValid() || width <= 0 || times.empty())
        return span;
    const std::size_t from = firstAtOrAfter(times, axis.msecsAt(0.0));
    const std::size_t to = firstAtOrAfter(times, axis.msecsAt(width));
    if (from < to) {
        span.first = from;
        span.last = to - 1;
    }
    return span;
}

namespace
{
// The row of value, unrounded, for the edges' interpolation.
double exactRow(const PolylineGeometry &g, double value)
{
    return g.baseY - g.yScale * (value - g.origin);
}

// The row where the segment from (x0, y0) to (x1, y1) meets column x; y1 when x0 lies at no
// finite offset (the segment is then flat near x1).
double rowAt(double x0, double y0, double x1, double y1, double x)
{
    if (!std::isfinite(x0) || x0 == x1)
        return y1;
    return y0 + (y1 - y0) * ((x - x0) / (x1 - x0));
}

// Columns of more readings than this keep four: first, lowest, highest, last.
constexpr std::size_t fewReadings = 4;
} // namespace

QPolygon polyline(const std::vector<qint64> &times, const MinMaxPyramid &values,
                  const ChartTimeAxis &axis, const QRect &plot, const PolylineGeometry &y)
{
    return pieces(times, values, ChartOverloads(), axis, plot, y).value(0);
}

QVector<QPolygon> pieces(const std::vector<qint64> &times, const MinMaxPyramid &values,
                         const ChartOverloads &overloads, const ChartTimeAxis &axis,
                         const QRect &plot, const PolylineGeometry &y, const ChartGaps *gaps)
{
    QVector<QPolygon> out;
    const int width = plot.width();
    if (!axis.isValid() || width <= 0 || times.empty() || times.size() != values.size() ||
        values.value(0) != values.value(0))
        return out; // no finite value anywhere: ChartLine's stand-ins are all NaN
    const std::size_t n = times.size();
    const std::size_t from = firstAtOrAfter(times, axis.msecsAt(0.0));
    const std::size_t to = firstAtOrAfter(times, axis.msecsAt(width)); // one past the last
    const int left = plot.left();
    constexpr std::size_t none = ChartOverloads::npos;

    QPolygon piece;
    std::size_t firstDrawn = none; // the first and the last reading with a vertex
    std::size_t lastDrawn = none;
    std::size_t i = from;
    int column = -1;
    while (i < to) {
        // Mostly the next column: its edges tell without a search of the own times.
        const double t = double(times[i]);
        const int next = column + 1;
        if (!(next < width && axis.msecsAt(next) <= t && t < axis.msecsAt(next + 1.0))) {
            const double offset = axis.offsetAt(times[i]);
            column = int(std::clamp(std::floor(offset), 0.0, double(width - 1)));
        } else {
            column = next;
        }
        // Rounding never stalls the walk: the column holds reading i at least.
        const std::size_t end = firstAtOrAfterNear(times, i + 1, to, axis.msecsAt(column + 1.0));
        // The column's readings that are no overloads: fi .. la, with overloads between them
        // joined inside the column.
        const std::size_t fi = overloads.firstOtherAtOrAfter(i);
        if (fi < end) {
            const std::size_t la = overloads.lastOtherAtOrBefore(end - 1);
            // Everything between the last column's line and this one is an overload, or the
            // readings pause between them.
            const bool overloadsBetween = lastDrawn != none && fi > lastDrawn + 1;
            const bool gapBetween = lastDrawn != none && gaps && gaps->between(lastDrawn, fi);
            if ((overloadsBetween || gapBetween) && !piece.isEmpty()) {
                out.append(piece);
                piece = QPolygon();
            }
            if (firstDrawn == none)
                firstDrawn = fi;
            const int x = left + column;
            if (end - i <= fewReadings) {
                for (std::size_t k = fi; k <= la; ++k)
                    if (!overloads.contains(k))
                        piece.append(QPoint(x, y.y(values.value(k))));
            } else {
                const MinMaxPyramid::Range r = values.range(fi, la);
                const std::size_t lowFirst = std::min(r.minIndex, r.maxIndex);
                const std::size_t highFirst = std::max(r.minIndex, r.maxIndex);
                piece.append(QPoint(x, y.y(values.value(fi))));
                piece.append(QPoint(x, y.y(values.value(lowFirst))));
                piece.append(QPoint(x, y.y(values.value(highFirst))));
                piece.append(QPoint(x, y.y(values.value(la))));
            }
            lastDrawn = la;
        }
        i = end;
    }
    if (!piece.isEmpty())
        out.append(piece);

    // The neighbours outside join at the columns just beyond the plot, where no overload
    // or gap lies between them and the line.
    const bool before =
        from > 0 && !overloads.contains(from - 1) && !(gaps && gaps->between(from - 1, from));
    const bool after = to < n && !overloads.contains(to) && !(gaps && gaps->between(to - 1, to));
    const double outLeft = left - 1.0;
    const double outRight = double(left) + width;
    const auto place = [&](std::size_t k) {
        return QPointF(left + axis.offsetAt(times[k]), exactRow(y, values.value(k)));
    };
    if (from == to) {
        // No reading in the plot: the neighbours' segment crosses it.
        if (!before || !after || (gaps && gaps->between(from - 1, to)))
            return out;
        const QPointF a = place(from - 1);
        const QPointF b = place(to);
        if (!std::isfinite(a.x()) || !std::isfinite(b.x()))
            return out; // both at no offset: no slope to draw
        QPolygon across;
        across.append(
            QPoint(int(outLeft), ChartScale::truncate(rowAt(a.x(), a.y(), b.x(), b.y(), outLeft))));
        across.append(QPoint(int(outRight),
                             ChartScale::truncate(rowAt(b.x(), b.y(), a.x(), a.y(), outRight))));
        dropInvisibleVertices(across);
        out.append(across);
        return out;
    }
    if (before && firstDrawn == from) {
        const QPointF a = place(from - 1);
        QPolygon &line = out.first();
        const QPoint first = line.first();
        line.prepend(QPoint(int(outLeft), ChartScale::truncate(
                                              rowAt(a.x(), a.y(), first.x(), first.y(), outLeft))));
    }
    if (after && lastDrawn == to - 1) {
        const QPointF b = place(to);
        QPolygon &line = out.last();
        const QPoint last = line.last();
        line.append(QPoint(int(outRight), ChartScale::truncate(
                                              rowAt(b.x(), b.y(), last.x(), last.y(), outRight))));
    }
    for (QPolygon &line : out)
        dropInvisibleVertices(line);
    return out;
}

OverloadColumns overloadColumns(const std::vector<qint64> &times, const ChartOverloads &overloads,
                                const ChartTimeAxis &axis, const QRect &plot)
{
    OverloadColumns columns;
    const int width = plot.width();
    if (overloads.isEmpty() || !axis.isValid() || width <= 0 || times.empty())
        return columns;
    const Span span = readingsInColumns(times, axis, width);
    if (span.isEmpty())
        return columns;
    std::size_t i = span.first;
    while (i <= span.last) {
        const std::size_t o = overloads.firstAtOrAfter(i);
        if (o == ChartOverloads::npos || o > span.last)
            break;
        const int column =
            int(std::clamp(std::floor(axis.offsetAt(times[o])), 0.0, double(width - 1)));
        // One past the column's readings; no overload lies in it before o.
        const std::size_t end =
            std::clamp(firstAtOrAfter(times, axis.msecsAt(column + 1.0)), o + 1, span.last + 1);
        if (overloads.anyAbove(o, end - 1))
            columns.above.append(plot.left() + column);
        if (overloads.anyBelow(o, end - 1))
            columns.below.append(plot.left() + column);
        i = end;
    }
    return columns;
}

PolylineGeometry rangeGeometry(const QRect &plot, const ChartScale::Range &range, double yScale)
{
    PolylineGeometry g;
    g.left = plot.left();
    g.yScale = yScale;
    if (std::fabs(range.yMax) > range.yMax - range.yMin) {
        g.baseY = plot.top();
        g.origin = range.yMax;
    } else {
        g.baseY = plot.top() + yScale * range.yMax;
    }
    return g;
}

ValueLines valueLines(const ChartScale::Range &range, double step, const PolylineGeometry &g,
                      int top, int bottom)
{
    ValueLines lines;
    const double lowest = step > 0.0 ? std::ceil(range.yMin / step) : 0.0;
    const double count = step > 0.0 ? std::floor(range.yMax / step) - lowest : -1.0;
    // Counted, not stepped by a double: far from zero a double index may no longer change
    // when one is added.
    if (!(count >= 0.0 && count <= bottom - top + 1))
        return lines;
    for (int k = 0; k <= int(count); ++k) {
        const double value = (lowest + k) * step;
        const int row = g.y(value);
        if (row < top || row > bottom)
            continue;
        lines.rows.append(row);
        lines.texts.append(ChartScale::valueLabel(value, step, 0));
    }
    return lines;
}

} // namespace ChartMeterSeries
