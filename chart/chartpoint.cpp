#include "chartpoint.h"

#include "dmmdata.h"

ChartPoint::ChartPoint(const QDateTime &time, double value, const QString &text,
                       const QVariant &function)
    : time(time), value(value), text(text), function(function)
{
}

ChartPoint::ChartPoint(const DMMData &reading)
    : time(reading.time()), value(reading.value()),
      text(QStringLiteral("%1 %2").arg(reading.valueText(), reading.unit())),
      function(QVariant(reading.function()))
{
}
