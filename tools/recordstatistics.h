#pragma once

// Figures of a recording for its closing summary: per function and unit the count, minimum,
// maximum and mean of the values, with overloads and error displays counted apart.

#include <QByteArray>
#include <QString>

#include <vector>

class DMMData;

class RecordStatistics
{
public:
    struct Group {
        QString function;
        QString unit;
        qint64 count = 0;     // readings with a value
        qint64 overloads = 0; // overload readings, not in the figures
        qint64 errors = 0;    // error displays, not in the figures
        double min = 0;
        double max = 0;
        double sum = 0;
        double mean() const { return count ? sum / double(count) : 0.0; }
    };

    void add(const DMMData &reading);

    qint64 readings() const { return m_readings; }
    // In the order in which the first reading of each appeared.
    const std::vector<Group> &groups() const { return m_groups; }

    // The summary lines, each ending in a line break: the totals, then one line per group.
    QByteArray summary(qint64 durationMs, qint64 checksumErrors, int reconnections) const;

    // "1:02:03.4" for hours, "2:03.4" for minutes, "3.4 s" below a minute.
    static QByteArray duration(qint64 ms);

private:
    qint64 m_readings = 0;
    std::vector<Group> m_groups;
    int m_last = -1; // the group of the last reading, the likely one of the next
};
