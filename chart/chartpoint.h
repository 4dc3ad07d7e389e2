#pragma once

// One plotted sample: the time, value and texts the chart keeps of a reading.

#include <QDateTime>
#include <QString>
#include <QVariant>

class DMMData;

class ChartPoint
{
public:
    ChartPoint(const QDateTime &time, double value, const QString &text, const QVariant &function);
    // Copies what the chart shows of the reading: its time, value, "value
    // unit" text and function name. Keeps no reference to the reading.
    explicit ChartPoint(const DMMData &reading);

    QDateTime time;
    double value = 0.0;
    QString text;      // display value and unit, e.g. "1.234 V"
    QVariant function; // the function name, e.g. "DC"
};
