// The other meters' series of the chart: several meters on one time axis.

#include "dmmchart.h"

#include "chartline.h"
#include "chartpoint.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Milliseconds between a series' readings on average; 0 with fewer than two.
double meanSpacingOf(const std::vector<qint64> &times)
{
    return times.size() > 1 ? double(times.back() - times.front()) / double(times.size() - 1) : 0.0;
}
} // namespace

int DMMChart::addMeterSeries(const QString &name, const QColor &color)
{
    auto *series = new MeterSeries;
    series->id = ++lastMeterSeriesId;
    series->name = name;
    series->color = color;
    series->line = new ChartLine(color, this);
    const bool wasClock = isOnClock();
    {
        QMutexLocker locker(&mutex);
        meterSeries.append(series);
    }
    if (!wasClock) {
        // Several meters share the clock: what the view showed on the readings has no place.
        nav.cleared();
        zoomed = false;
    }
    // The view bar shows that the clock is no choice now.
    if (meterSeries.size() == 1)
        emit notifier->viewChanged();
    bgDirty = true;
    update();
    return series->id;
}

void DMMChart::removeMeterSeries(int id)
{
    for (int i = 0; i < meterSeries.size(); ++i) {
        if (meterSeries[i]->id == id) {
            {
                QMutexLocker locker(&mutex);
                MeterSeries *series = meterSeries.takeAt(i);
                delete series->line;
                delete series;
            }
            if (!isOnClock()) {
                // Back on the own series' readings: the clock's slots mean nothing there.
                nav.cleared();
                zoomed = false;
            }
            if (meterSeries.isEmpty())
                emit notifier->viewChanged();
            bgDirty = true;
            update();
            return;
        }
    }
}

void DMMChart::addMeterPoint(int id, ChartPoint *point)
{
    for (MeterSeries *series : qAsConst(meterSeries)) {
        if (series->id == id) {
            series->line->addPoint(point);
            if (!selecting && !zoomed) {
                bgDirty = true;
                update(contentsRect()); // the frame stays as it is
            }
            return;
        }
    }
    delete point;
}

void DMMChart::clearMeterSeries(int id)
{
    for (MeterSeries *series : qAsConst(meterSeries)) {
        if (series->id == id) {
            {
                QMutexLocker locker(&mutex);
                series->line->clear();
            }
            bgDirty = true;
            update();
        }
    }
}

QVector<int> DMMChart::meterSeriesIds() const
{
    QVector<int> ids;
    for (const MeterSeries *series : meterSeries)
        ids.append(series->id);
    return ids;
}

int DMMChart::meterPointCount(int id) const
{
    for (const MeterSeries *series : meterSeries)
        if (series->id == id)
            return series->line->count();
    return 0;
}

void DMMChart::setSeriesName(const QString &name)
{
    seriesName = name;
    bgDirty = true;
    update();
}

ChartScale::Range DMMChart::meterValueRange(int id) const
{
    for (const MeterSeries *series : meterSeries) {
        if (series->id != id || series->scale == noScale || !timeAxis.isValid())
            continue;
        if (series->scale == leftAxis)
            return {yMin, yMax};
        return meterScales.at(series->scale).range;
    }
    return {};
}

std::vector<ChartFigures::Group> DMMChart::meterViewFigures(int id)
{
    bringViewUpToDate();
    for (const MeterSeries *series : qAsConst(meterSeries)) {
        if (series->id != id)
            continue;
        // Meter series are placed by their times on the axis of the last scaling pass.
        const ChartMeterSeries::Span span =
            ChartMeterSeries::readingsInColumns(series->line->times(), timeAxis, plotRect.width());
        if (span.isEmpty())
            return {};
        return series->line->figures().range(span.first, span.last);
    }
    return {};
}

QPolygon DMMChart::meterPolylineShown(int id) const
{
    QPolygon all;
    for (const QPolygon &piece : meterPiecesShown(id))
        all += piece;
    return all;
}

QVector<QPolygon> DMMChart::meterPiecesShown(int id) const
{
    for (const ShownMeterLine &line : shownMeterLines)
        if (line.id == id)
            return line.pieces;
    return {};
}

OverloadColumns DMMChart::meterOverloadMarksShown(int id) const
{
    for (const ShownMeterLine &line : shownMeterLines)
        if (line.id == id)
            return line.overloads;
    return {};
}

QVector<QPolygon> DMMChart::linePiecesShown() const
{
    return shownLines.isEmpty() ? QVector<QPolygon>() : shownLines.first().pieces;
}

OverloadColumns DMMChart::overloadMarksShown() const
{
    return shownLines.isEmpty() ? OverloadColumns() : shownLines.first().overloads;
}

// ---- scaling ----

void DMMChart::assignMeterScales()
{
    const ChartLine *reference = lines.first();
    const QString ownUnit = reference->unit();
    meterScales.clear();
    for (MeterSeries *series : qAsConst(meterSeries)) {
        if (series->line->count() == 0) {
            series->scale = noScale;
            continue;
        }
        const QString unit = series->line->unit();
        if (unit == ownUnit) {
            series->scale = leftAxis;
            continue;
        }
        int found = -1;
        for (int s = 0; s < meterScales.size() && found < 0; ++s)
            if (meterScales.at(s).unit == unit)
                found = s;
        if (found < 0) {
            MeterScale scale;
            scale.unit = unit;
            scale.color = series->color;
            meterScales.append(scale);
            found = meterScales.size() - 1;
        }
        series->scale = found;
    }
    // Off the clock, meter series are drawn only on the own series' time axis.
    rightAxis = (onClock || reference->count() > 0) && !meterScales.isEmpty();
    layoutPlotArea();
}

void DMMChart::layoutPlotArea()
{
    // A widget too small for the margins gets an empty plot area rather than
    // one of negative size, so no scale can turn negative.
    const int right = marginRight + (rightAxis ? rightAxisRoom : 0);
    plotRect = QRect(marginLeft, marginTop, qMax(0, width() - right - marginLeft),
                     qMax(0, height() - marginTop - marginRight));
}

void DMMChart::measureMeterSeries()
{
    for (MeterSeries *series : qAsConst(meterSeries)) {
        series->viewMin = series->viewMax = noValue;
        if (series->scale == noScale)
            continue;
        const ChartMeterSeries::Span span =
            ChartMeterSeries::readingsInColumns(series->line->times(), timeAxis, plotRect.width());
        if (span.isEmpty())
            continue;
        // Overloads left out: those at the span's start hold a reading's before it.
        const std::size_t from = series->line->overloads().firstOtherAtOrAfter(span.first);
        if (from > span.last)
            continue;
        // NaN only where the series has no finite value at all.
        const MinMaxPyramid::Range r = series->line->valueStore().range(from, span.last);
        series->viewMin = r.min;
        series->viewMax = r.max;
    }
}

void DMMChart::scaleMeterSeries()
{
    int s = -1;
    for (MeterScale &scale : meterScales) {
        ++s;
        double low = noValue;
        double high = noValue;
        for (const MeterSeries *series : qAsConst(meterSeries)) {
            if (series->scale != s || series->viewMin != series->viewMin)
                continue;
            low = low == low ? qMin(low, series->viewMin) : series->viewMin;
            high = high == high ? qMax(high, series->viewMax) : series->viewMax;
        }
        if (s == 0) {
            // The right axis chooses its range as the left one does in the full view.
            scale.range = ChartScale::valueRange(low == low ? qMin(0.0, low) : 0.0,
                                                 high == high ? qMax(0.0, high) : 0.0);
        } else {
            scale.range =
                low == low ? ChartNavigator::fitted(low, high) : ChartScale::valueRange(0.0, 0.0);
        }
        const double scalePixels = ChartScale::yScaleFor(plotRect.height(), scale.range);
        scale.geometry = ChartMeterSeries::rangeGeometry(plotRect, scale.range, scalePixels);
        scale.geometry.xStep = xStep;
        scale.gridStep = s == 0 ? ChartScale::yGridStepFor(scalePixels) : 0.0;
    }
}

QString DMMChart::legendText(const MeterSeries &series) const
{
    QString text = series.name;
    const QString unit = series.line->unit();
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    if (series.scale > 0)
        text += QLatin1Char(' ') + tr("(own scale)");
    return text.trimmed();
}

// ---- the read-out ----

QVector<DMMChart::IndicatorLine> DMMChart::indicatorLines(int index) const
{
    QVector<IndicatorLine> shown;
    const ChartLine *reference = lines.first();
    if (index < 0 || index >= axisCount())
        return shown;
    qint64 msecs = 0;
    if (onClock) {
        // The time under the line, and the own reading there, if one is near.
        const int own = ownReadingNear(index - viewStart);
        msecs = slotMsecs(index) + qint64(clockSlot / 2);
        const QString time = QDateTime::fromMSecsSinceEpoch(msecs).toString(indicatorTimeFormat());
        if (own >= 0) {
            const ChartPoint *p = reference->point(own);
            shown.append({QStringLiteral("%1: %2 %3")
                              .arg(p->time.toString(indicatorTimeFormat()), p->function.toString(),
                                   p->shownText()),
                          indicatorTextColor});
        } else {
            shown.append({time, indicatorTextColor});
        }
    } else {
        const ChartPoint *p = reference->point(index);
        shown.append({QStringLiteral("%1: %2 %3")
                          .arg(p->time.toString(indicatorTimeFormat()), p->function.toString(),
                               p->shownText()),
                      indicatorTextColor});
        msecs = reference->times()[std::size_t(index)];
    }
    for (const MeterSeries *series : meterSeries) {
        if (series->scale == noScale || !timeAxis.isValid())
            continue;
        const std::vector<qint64> &times = series->line->times();
        // At most one spacing away: on the clock the series' usual interval, else that of
        // the own readings in view, or the series' own where its readings lie further apart.
        const double tolerance =
            onClock ? reachOf(series->line) : qMax(timeAxis.meanSpacing(), meanSpacingOf(times));
        const int k = ChartMeterSeries::nearestWithin(times, msecs, tolerance);
        if (k < 0)
            continue;
        shown.append(
            {QStringLiteral("%1: %2").arg(series->name, series->line->point(k)->shownText()),
             series->color});
    }
    return shown;
}

QStringList DMMChart::indicatorTexts() const
{
    QStringList texts;
    const ChartLine *reference = lines.first();
    if (!indicatorVisible || indicatorIndex < 0 || reference->screenXCount() <= 0)
        return texts;
    const int index = viewStart + qMin(indicatorIndex, reference->screenXCount() - 1);
    for (const IndicatorLine &line : indicatorLines(index))
        texts.append(line.text);
    return texts;
}
