#pragma once

// Line formats for recorded readings besides the recording CSV: one JSON object per line,
// and the InfluxDB line protocol; and the summary of a recording.

#include <QByteArray>
#include <QString>

#include <limits>

class DMMData;
class QDateTime;
class RecordingStatistics;

namespace ReadingFormats
{

// True when the reading's value is a measurement: not an overload, not an error display.
bool hasNumericValue(const DMMData &reading);

// The names of the status flags that are set, in bit order, separated by spaces
// ("MIN MAX REL HOLD HV OL NEG ERR"); empty when none is.
QByteArray flagNames(quint16 status);

// One JSON object with the fields of the recording CSV (time, index, code, function, range,
// value_text, value, unit, status, aux) and a line end. `value` is null when the reading
// carries no numeric value. In a recording of several meters a field "serial" names the
// reading's meter; a marked reading's note follows in a field "note". A reading without a
// serial or a note has no such field.
QByteArray jsonLine(qint64 index, const DMMData &reading, const QString &note = QString(),
                    const QString &serial = QString());

// One line of the InfluxDB line protocol: measurement kv4410, tags function and unit (a tag
// with an empty text is left out), fields value (only with a numeric value), value_text,
// range, status and flags, the time `timeNs` in nanoseconds since the epoch, a line end. A
// marked reading's note follows in a string field note; a reading without one has none.
QByteArray influxLine(const DMMData &reading, qint64 timeNs, const QString &note = QString());

// The time stamps of a series of points. InfluxDB keeps one point per series and time, so no
// two may share one: each is the reading's time in nanoseconds, or a nanosecond after the
// stamp before when that is not earlier.
class IncreasingNanoseconds
{
public:
    qint64 next(const QDateTime &time);

private:
    qint64 m_last = std::numeric_limits<qint64>::min();
};

// A string field of the InfluxDB line protocol, quotes included.
QByteArray influxString(const QString &text);

// A JSON string literal of `text`, quotes included.
QByteArray jsonString(const QString &text);

// The summary of a recording, each line ending in a line break: the totals, then per
// function and unit the count, minimum, maximum, mean and standard deviation of the values
// (the deviation from two values on), overloads and error displays.
QByteArray summary(const RecordingStatistics &statistics, qint64 durationMs, qint64 checksumErrors,
                   int reconnections);

// "1:02:03.4" for hours, "2:03.4" for minutes, "3.4 s" below a minute.
QByteArray duration(qint64 ms);

} // namespace ReadingFormats
