#pragma once

// One plotted series: its points (owned), a min/max pyramid over their values,
// where its overloads lie, the figures of their readings and the results of the
// last scaling pass over the chart's view.

#include "chartfigures.h"
#include "chartgaps.h"
#include "chartoverloads.h"
#include "minmaxpyramid.h"

#include <QColor>
#include <QList>
#include <QObject>

#include <vector>

class ChartPoint;
class DMMChart;

class ChartLine : public QObject
{
    Q_OBJECT

public:
    ChartLine(const QColor &color, DMMChart *owner);
    ~ChartLine() override;

    // A copy of the point list; the series still owns the points.
    QList<ChartPoint *> points() const { return pointList; }
    int count() const { return pointList.size(); }
    const ChartPoint *point(int index) const { return pointList.at(index); }
    // The unit of the last point; empty without points.
    QString unit() const;
    // The value the chart draws and scales reading index with: its own, or for a value
    // that is no number or infinite, that of the nearest finite reading before it (after
    // it at the start of the series); NaN while the series holds no finite value. An
    // overload holds such a stand-in too, which neither scales nor is drawn: the overloads
    // (overloads()) are left out of the extremes and break the line.
    double value(int index) const { return values.value(std::size_t(index)); }
    const MinMaxPyramid &valueStore() const { return values; }
    // The readings that show an overload.
    const ChartOverloads &overloads() const { return overloadStore; }
    // The times the chart places the readings by, in msecs since the epoch: a reading's own,
    // or that of the reading before it where the clock went back, so they never fall and a
    // search by time finds what a scan would.
    const std::vector<qint64> &times() const { return timeList; }
    // The figures of the readings, per function and unit, over any range of them.
    const ChartFigures &figures() const { return figureStore; }
    // Where the readings pause for much longer than the series' usual interval; no line
    // bridges such a gap.
    const ChartGaps &gaps() const { return gapStore; }

    // Takes ownership.
    void addPoint(ChartPoint *point);
    // Deletes every point.
    void clear();

    // The series' extremes over the owner's view (its readings in view, or on the clock axis
    // those whose times fall in the plot), both including 0, and without 0 in
    // viewMin and viewMax (NaN when the view holds no value); overloads left out.
    void calcMinMax();
    // Takes the owner's view and step for the screen offsets below.
    void calcScreenX();

    // Offsets of the view slots from the plot area's left edge, as of the
    // last calcScreenX(): computed on demand, never stored per point.
    int screenXCount() const { return screenCount; }
    int screenX(int k) const;
    // The first slot whose offset is >= x; screenXCount() when none is.
    int firstScreenXAtLeast(int x) const;

    QColor color;
    double minValue = 0.0;
    double maxValue = 0.0;
    double viewMin = 0.0;
    double viewMax = 0.0;
    double xStep = 0.0;
    double yScale = 0.0;
    DMMChart *owner = nullptr;

private:
    QList<ChartPoint *> pointList;
    MinMaxPyramid values;
    ChartOverloads overloadStore;
    std::vector<qint64> timeList;
    ChartFigures figureStore;
    ChartGaps gapStore;
    // The value the next reading that is not finite stands in for; NaN until the series has
    // a finite value.
    double lastFinite;
    int screenCount = 0;
    double screenStep = 0.0;
};
