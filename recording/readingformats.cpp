/*
 * Turns single readings into JSON lines and InfluxDB line-protocol lines, and writes a text
 * summary of a recording. Each line builder appends fields to a QByteArray in a fixed order, using
 * the escapers here for text and CsvFields::number for values. Both builders leave the numeric
 * value out (JSON writes null) when hasNumericValue() reports an overload or an error display.
 * IncreasingNanoseconds remembers the last stamp it gave, so one instance must serve all points of
 * a series, in order. summary() combines duration() and plural() with the per-group figures of
 * RecordingStatistics.
 */
#include "readingformats.h"

#include "csvwriter.h"
#include "dmmdata.h"
#include "recordingcsv.h"
#include "recordingstatistics.h"

#include <QDateTime>

#include <cstdio>

namespace
{

// Escapes the characters the line protocol gives a meaning in a tag key or value.
QByteArray influxTag(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size() + 4);
    for (const char c : utf8) {
        if (c == ',' || c == '=' || c == ' ' || c == '\\')
            out.append('\\');
        // A line break would end the line: tags cannot hold one.
        out.append(c == '\n' || c == '\r' ? ' ' : c);
    }
    return out;
}

// Only exactly 1 takes the singular: "1 reading", but "0 readings" and "2 readings".
QByteArray plural(qint64 n, const char *one, const char *many)
{
    return QByteArray::number(n) + ' ' + (n == 1 ? one : many);
}

// Means and deviations are rarely exact: seven significant digits, as many as the display
// shows and more.
QByteArray sevenDigits(double value)
{
    // The value is rounded to seven significant digits and then written as a CSV number, so 2/3 is
    // written from 0.6666667.
    return CsvFields::number(QByteArray::number(value, 'g', 7).toDouble());
}

} // namespace

namespace ReadingFormats
{

// Inside a quoted field only the quote and the backslash need escaping; a line break is replaced
// by a blank because it would end the point.
QByteArray influxString(const QString &text)
{
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out.append('\\');
        out.append(c == '\n' || c == '\r' ? ' ' : c);
    }
    out.append('"');
    return out;
}

bool hasNumericValue(const DMMData &reading)
{
    return !reading.isOL() && !reading.isErr();
}

QByteArray flagNames(quint16 status)
{
    // The index is the bit number; the null entry skips bit 2, and bits above 8 are ignored.
    // Status 0x41 gives "MIN OL".
    static const char *const names[] = {"MIN", "MAX", nullptr, "REL", "HOLD",
                                        "HV",  "OL",  "NEG",   "ERR"};
    QByteArray out;
    for (int bit = 0; bit < 9; ++bit) {
        if (!names[bit] || !(status & (1u << bit)))
            continue;
        if (!out.isEmpty())
            out.append(' ');
        out.append(names[bit]);
    }
    return out;
}

QByteArray jsonString(const QString &text)
{
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (uchar(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uchar(c)));
                out.append(escaped);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray jsonLine(qint64 index, const DMMData &reading, const QString &note,
                    const QString &serial)
{
    QByteArray out;
    out.reserve(192);
    out.append("{\"time\":\"").append(RecordingCsvWriter::timeText(reading.time()));
    out.append("\",\"index\":").append(QByteArray::number(index));
    out.append(",\"code\":").append(QByteArray::number(reading.code()));
    out.append(",\"function\":").append(jsonString(reading.function()));
    out.append(",\"range\":").append(QByteArray::number(reading.range()));
    out.append(",\"value_text\":").append(jsonString(reading.valueText()));
    out.append(",\"value\":");
    // JSON has no number for an overload or an error display, so the value is null and value_text
    // keeps what the display showed.
    out.append(hasNumericValue(reading) ? CsvFields::number(reading.value())
                                        : QByteArrayLiteral("null"));
    out.append(",\"unit\":").append(jsonString(reading.unit()));
    out.append(",\"status\":").append(QByteArray::number(reading.status()));
    out.append(",\"aux\":").append(QByteArray::number(reading.auxState()));
    // An empty serial or note leaves its field out rather than writing an empty string.
    if (!serial.isEmpty())
        out.append(",\"serial\":").append(jsonString(serial));
    if (!note.isEmpty())
        out.append(",\"note\":").append(jsonString(note));
    out.append("}\n");
    return out;
}

qint64 IncreasingNanoseconds::next(const QDateTime &time)
{
    // Two readings in the same millisecond 1000 get 1000000000 and 1000000001, and a time earlier
    // than the last stamp also gets the last stamp plus one. The starting minimum lets the first
    // time through unchanged.
    qint64 ns = time.toMSecsSinceEpoch() * 1000000;
    if (ns <= m_last)
        ns = m_last + 1;
    m_last = ns;
    return ns;
}

QByteArray influxLine(const DMMData &reading, qint64 timeNs, const QString &note)
{
    // Tags follow the measurement after commas; the first blank separates them from the fields,
    // and the second blank separates the fields from the timestamp.
    QByteArray out("kv4410");
    if (!reading.function().isEmpty())
        out.append(",function=").append(influxTag(reading.function()));
    if (!reading.unit().isEmpty())
        out.append(",unit=").append(influxTag(reading.unit()));
    out.append(' ');
    if (hasNumericValue(reading))
        out.append("value=").append(CsvFields::number(reading.value())).append(',');
    out.append("value_text=").append(influxString(reading.valueText()));
    // The suffix i marks an integer field in the line protocol.
    out.append(",range=").append(QByteArray::number(reading.range())).append('i');
    out.append(",status=").append(QByteArray::number(reading.status())).append('i');
    out.append(",flags=").append(influxString(QString::fromLatin1(flagNames(reading.status()))));
    if (!note.isEmpty())
        out.append(",note=").append(influxString(note));
    out.append(' ').append(QByteArray::number(timeNs));
    out.append('\n');
    return out;
}

QByteArray duration(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    // Times are cut to tenths, not rounded: 59999 ms is "59.9 s", 61234 ms is "1:01.2", and
    // 3723400 ms is "1:02:03.4".
    const qint64 tenths = ms / 100;
    const qint64 seconds = tenths / 10;
    char text[48];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld.%lld s", static_cast<long long>(seconds),
                      static_cast<long long>(tenths % 10));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld",
                      static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60), static_cast<long long>(tenths % 10));
    return text;
}

QByteArray summary(const RecordingStatistics &statistics, qint64 durationMs, qint64 checksumErrors,
                   int reconnections)
{
    // The totals line comes first, then one indented line per group.
    QByteArray out = "Recorded " + plural(statistics.readings(), "reading", "readings") + " in " +
                     duration(durationMs) + ", " +
                     plural(checksumErrors, "checksum error", "checksum errors") + ", " +
                     plural(reconnections, "reconnection", "reconnections") + "\n";
    for (const RecordingStatistics::Group &group : statistics.groups()) {
        const ValueFigures &figures = group.figures;
        out += "  " + group.function.toUtf8();
        if (!group.unit.isEmpty())
            out += " (" + group.unit.toUtf8() + ')';
        out += ": " + plural(figures.count, "reading", "readings");
        // Minimum, maximum and mean need at least one value; the standard deviation needs two.
        if (figures.count > 0)
            out += ", min " + CsvFields::number(figures.min) + ", max " +
                   CsvFields::number(figures.max) + ", mean " + sevenDigits(figures.mean());
        if (figures.count > 1)
            out += ", sd " + sevenDigits(figures.standardDeviation());
        if (group.overloads > 0)
            out += ", " + plural(group.overloads, "overload", "overloads");
        if (group.errors > 0)
            out += ", " + plural(group.errors, "error display", "error displays");
        out += '\n';
    }
    return out;
}

} // namespace ReadingFormats
