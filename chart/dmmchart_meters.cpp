// The other meters' series of the chart: several meters on one time axis.

#include "dmmchart.h"

#include "chartpoint.h"

int DMMChart::addMeterSeries(const QString &name, const QColor &color)
{
    auto *series = new MeterSeries;
    series->id = ++lastMeterSeriesId;
    series->name = name;
    series->color = color;
    meterSeries.append(series);
    bgDirty = true;
    update();
    return series->id;
}

void DMMChart::removeMeterSeries(int id)
{
    for (int i = 0; i < meterSeries.size(); ++i) {
        if (meterSeries[i]->id == id) {
            qDeleteAll(meterSeries[i]->points);
            delete meterSeries.takeAt(i);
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
            series->points.append(point);
            if (!selecting && !zoomed) {
                bgDirty = true;
                update();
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
            qDeleteAll(series->points);
            series->points.clear();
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
            return series->points.size();
    return 0;
}

void DMMChart::setSeriesName(const QString &name)
{
    seriesName = name;
    bgDirty = true;
    update();
}
