#pragma once

// One plotted sample: the time, value and texts the chart keeps of a reading, and what it
// shows for the figures of the readings in view (chartfigures.h).

#include "chartfigures.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

class DMMData;

class ChartPoint
{
public:
    // A point of no unit that shows its value, or an error display when the value is no
    // number or infinite.
    ChartPoint(const QDateTime &time, double value, const QString &text, const QVariant &function);
    // Copies what the chart shows of the reading: its time, value, "value
    // unit" text, function name and unit, and whether it shows a value, an
    // overload or an error display. Keeps no reference to the reading.
    explicit ChartPoint(const DMMData &reading);

    QDateTime time;
    double value = 0.0;
    QString text;      // display value and unit, e.g. "1.234 V"
    QVariant function; // the function name, e.g. "DC"
    QString unit;      // e.g. "V"; empty when not known
    ChartFigures::Shows shows = ChartFigures::Shows::Value;

    bool isOverload() const { return shows == ChartFigures::Shows::Overload; }
    // An overload below the range (-OL): the reading's value carries the minus sign, also
    // on a range of 0 (-0.0).
    bool isOverloadBelow() const;
    // What the read-out says of the reading: its text, or for an overload "OL" ("-OL"
    // below the range) and the unit, whatever blanks and points the display had.
    QString shownText() const;
};
