#pragma once

// Readings on the chart's time axis: where a time falls on the axis that the own series'
// readings in view make, or on the clock's, which readings of a series fall into each pixel column,
// and the value scales of the series' units. No widget needed.

#include "chartpolyline.h"
#include "chartscale.h"

#include <QPolygon>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <vector>

class ChartGaps;
class ChartOverloads;
class MinMaxPyramid;

// The time axis of the plot: the own series' readings first .. last (their times in msecs,
// never falling) at offsets 0, xStep, 2 xStep, ... from the plot's left edge. A time between
// two of them lies in proportion between their offsets; before the first or after the last
// one, on the same scale extended by their mean spacing.
class ChartTimeAxis
{
public:
    ChartTimeAxis() = default;
    // times must outlive the axis; first <= last < times.size() for a view with readings,
    // anything else gives an axis without readings.
    ChartTimeAxis(const std::vector<qint64> *times, int first, int last, double xStep);
    // The clock's axis: slots of msecsPerSlot each from firstMsecs on, count of them in view
    // at offsets 0, xStep, 2 xStep, ...; every time lies in proportion on it. Without slots,
    // or with a step or a slot size that is not positive, an axis without readings.
    static ChartTimeAxis clock(qint64 firstMsecs, double msecsPerSlot, int count, double xStep);

    // Whether the own series has readings in view; without, nothing has a place on the axis.
    bool isValid() const { return times != nullptr || linear; }
    // Whether the axis is the clock's.
    bool isClock() const { return linear; }
    // Milliseconds per view slot: the mean spacing of the readings in view; 0 with one
    // reading or readings all at one time.
    double meanSpacing() const { return spacing; }
    // The offset of msecs from the plot's left edge in pixels; -inf or +inf before or after
    // readings of no spacing (one reading in view).
    double offsetAt(qint64 msecs) const;
    // The time at offset pixels from the left edge, the inverse of offsetAt(): with no
    // spacing, the view's first time before its single slot and the last time after it.
    double msecsAt(double offset) const;

private:
    qint64 at(int slot) const { return (*times)[std::size_t(first + slot)]; }

    const std::vector<qint64> *times = nullptr;
    bool linear = false;
    qint64 origin = 0; // the clock's: the time at offset 0
    int first = 0;
    int slotCount = 0; // readings in view
    double xStep = 0.0;
    double spacing = 0.0;
};

namespace ChartMeterSeries
{

// The first index of times (never falling) whose time is msecs or later; times.size() when
// none is.
std::size_t firstAtOrAfter(const std::vector<qint64> &times, double msecs);

// The index of the reading nearest to msecs (the earlier one of two as near), if it lies at
// most tolerance away; -1 otherwise or without readings.
int nearestWithin(const std::vector<qint64> &times, qint64 msecs, double tolerance);

// The readings of a series in the columns 0 .. width - 1 of the time axis: first .. last,
// none when first > last.
struct Span {
    std::size_t first = 1;
    std::size_t last = 0;
    bool isEmpty() const { return first > last; }
};
Span readingsInColumns(const std::vector<qint64> &times, const ChartTimeAxis &axis, int width);

// The polyline of a series whose reading i has time times[i] and value values.value(i) on
// the plot area plot: per pixel column the column's first, lowest and highest (in index
// order) and last reading, or each of a column's few readings, at cost bound by the plot's
// width, not by the readings. The readings just outside the plot on either side are joined
// by the point where their segment meets the plot's edge column outside the plot, so that
// the line runs on to the edge without any vertex far beyond it. y maps values to rows.
QPolygon polyline(const std::vector<qint64> &times, const MinMaxPyramid &values,
                  const ChartTimeAxis &axis, const QRect &plot, const PolylineGeometry &y);

// The same line in pieces where overloads break it: two readings with only overloads between
// them are joined where they lie in one column and apart otherwise, and a neighbour outside
// the plot joins only where no overload lies between it and the plot's first or last reading.
// Without overloads, the polyline above as the one piece (none where it is empty). Where gaps
// is given, no line joins two readings with a gap between them unless they lie in one column.
QVector<QPolygon> pieces(const std::vector<qint64> &times, const MinMaxPyramid &values,
                         const ChartOverloads &overloads, const ChartTimeAxis &axis,
                         const QRect &plot, const PolylineGeometry &y,
                         const ChartGaps *gaps = nullptr);

// The columns of the plot that hold an overload of the series, at x = plot.left() + column;
// at a cost bound by the columns, not by the overloads.
OverloadColumns overloadColumns(const std::vector<qint64> &times, const ChartOverloads &overloads,
                                const ChartTimeAxis &axis, const QRect &plot);

// The mapping of values to rows that shows range on the plot area: its upper end on the top
// row. A range narrow beside its distance from zero is reckoned from that end, which keeps
// every row exact; a wider one from zero, where no value's distance overflows.
PolylineGeometry rangeGeometry(const QRect &plot, const ChartScale::Range &range, double yScale);

// The grid lines of a value axis in range mapped by g: every multiple of step inside the
// range that lies on the rows top .. bottom, from the bottom up, with its label.
struct ValueLines {
    QVector<int> rows;
    QStringList texts;
};
ValueLines valueLines(const ChartScale::Range &range, double step, const PolylineGeometry &g,
                      int top, int bottom);

} // namespace ChartMeterSeries
