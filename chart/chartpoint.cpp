/*
 * Builds chart points from a plain value or from a meter reading, deciding whether each shows its
 * value, an overload or an error, and words an overload's read-out from its sign and unit.
 */
#include "chartpoint.h"

#include "dmmdata.h"

#include <cmath>

ChartPoint::ChartPoint(const QDateTime &time, double value, const QString &text,
                       const QVariant &function)
    : time(time), value(value), text(text), function(function),
      shows(std::isfinite(value) ? ChartFigures::Shows::Value : ChartFigures::Shows::Error)
{
}

ChartPoint::ChartPoint(const DMMData &reading)
    : time(reading.time()), value(reading.value()),
      text(QStringLiteral("%1 %2").arg(reading.valueText(), reading.unit())),
      function(QVariant(reading.function())), unit(reading.unit())
{
    // Overload is tested first, so an OL reading shows as an overload even when its value is not
    // finite.
    if (reading.isOL())
        shows = ChartFigures::Shows::Overload;
    else if (reading.isErr() || !std::isfinite(reading.value()))
        shows = ChartFigures::Shows::Error;
}

bool ChartPoint::isOverloadBelow() const
{
    // signbit also catches -0.0, which a comparison with zero would miss.
    return isOverload() && std::signbit(value);
}

QString ChartPoint::shownText() const
{
    if (!isOverload())
        return text;
    const QString ol = isOverloadBelow() ? QStringLiteral("-OL") : QStringLiteral("OL");
    return unit.isEmpty() ? ol : ol + QLatin1Char(' ') + unit;
}
