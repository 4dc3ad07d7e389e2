/*
 * Gathers the figures for a recording's closing summary. Each reading is counted, then filed in a
 * group by its function and unit; a group keeps the min, max, sum and count of its numeric values,
 * plus separate counts of overloads and error displays. add() is called once per reading.
 * summary() turns the groups into printed lines, in the order each group first appeared, and uses
 * duration() for the elapsed time.
 */
#include "recordstatistics.h"

#include "csvwriter.h"
#include "dmmdata.h"
#include "readingformats.h"

#include <algorithm>

void RecordStatistics::add(const DMMData &reading)
{
    ++m_readings;
    const QString function = reading.function();
    const QString unit = reading.unit();
    // m_last holds the previous reading's group, so a run of readings in one function and unit
    // skips the linear search. When nothing matches, a new group is appended.
    int index = m_last;
    if (index < 0 || m_groups[size_t(index)].function != function ||
        m_groups[size_t(index)].unit != unit) {
        index = -1;
        for (size_t i = 0; i < m_groups.size(); ++i) {
            if (m_groups[i].function == function && m_groups[i].unit == unit) {
                index = int(i);
                break;
            }
        }
        if (index < 0) {
            m_groups.push_back(Group{function, unit});
            index = int(m_groups.size() - 1);
        }
        m_last = index;
    }
    Group &group = m_groups[size_t(index)];
    // Overloads and error displays have no value. They are counted in the group but leave its min,
    // max, mean and count alone, though m_readings above already counted them.
    if (reading.isOL()) {
        ++group.overloads;
        return;
    }
    if (reading.isErr()) {
        ++group.errors;
        return;
    }
    const double value = reading.value();
    // The first value seeds both min and max, so the group's initial values never enter the
    // comparison.
    if (group.count == 0) {
        group.min = group.max = value;
    } else {
        group.min = std::min(group.min, value);
        group.max = std::max(group.max, value);
    }
    group.sum += value;
    ++group.count;
}

QByteArray RecordStatistics::duration(qint64 ms)
{
    if (ms < 0)
        ms = 0;
    // This truncates rather than rounds: 61999 ms gives 619 tenths and 61 seconds, printed as
    // "1:01.9".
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

namespace
{

QByteArray plural(qint64 n, const char *one, const char *many)
{
    return QByteArray::number(n) + ' ' + (n == 1 ? one : many);
}

// Means are rarely exact: seven significant digits, as many as the display shows and more.
QByteArray mean(double value)
{
    // The mean is rounded to seven significant digits, read back as a double, then written the way
    // other numbers are.
    return CsvFields::number(QByteArray::number(value, 'g', 7).toDouble());
}

} // namespace

QByteArray RecordStatistics::summary(qint64 durationMs, qint64 checksumErrors,
                                     int reconnections) const
{
    QByteArray out = "Recorded " + plural(m_readings, "reading", "readings") + " in " +
                     duration(durationMs) + ", " +
                     plural(checksumErrors, "checksum error", "checksum errors") + ", " +
                     plural(reconnections, "reconnection", "reconnections") + "\n";
    for (const Group &group : m_groups) {
        out += "  " + group.function.toUtf8();
        if (!group.unit.isEmpty())
            out += " (" + group.unit.toUtf8() + ')';
        out += ": " + plural(group.count, "reading", "readings");
        // A group holding only overloads or error displays has a count of 0 and gets no min, max
        // or mean.
        if (group.count > 0)
            out += ", min " + CsvFields::number(group.min) + ", max " +
                   CsvFields::number(group.max) + ", mean " + mean(group.mean());
        if (group.overloads > 0)
            out += ", " + plural(group.overloads, "overload", "overloads");
        if (group.errors > 0)
            out += ", " + plural(group.errors, "error display", "error displays");
        out += '\n';
    }
    return out;
}
