#pragma once

// The figures of a recording: per function and unit the count, minimum, maximum, mean and
// standard deviation of the values, with overloads and error displays counted apart.

#include <QString>

#include <vector>

class DMMData;

// Running figures of a series of numbers. The mean and the sum of squared deviations from
// it are brought up to date with each value (Welford's method), so the spread of millions
// of values far from zero survives, where sums of values and of their squares would lose it
// to rounding. The values are taken relative to the first one, so that the running mean
// stays small and its rounding with each value does not add up over millions of values
// near a large offset. The figures of two series merge into those of both (Chan's
// formula), so figures of parts can be put together.
struct ValueFigures {
    qint64 count = 0;
    double min = 0; // 0 while there is no value
    double max = 0;
    double shift = 0;       // the first value: the others are taken relative to it
    double shiftedMean = 0; // the mean of the values less `shift`
    double m2 = 0;          // the sum of the squared deviations from the mean

    void add(double value);
    void merge(const ValueFigures &other);
    // 0 while there is no value.
    double mean() const { return shift + shiftedMean; }
    // The sample variance (the squared deviations divided by count - 1); 0 below two values.
    double variance() const;
    // The sample standard deviation; 0 below two values.
    double standardDeviation() const;
};

class RecordingStatistics
{
public:
    struct Group {
        QString function;
        QString unit;
        ValueFigures figures; // the readings with a value
        qint64 overloads = 0; // overloads, not in the figures
        qint64 errors = 0;    // error displays (and values no display can show), not in them

        // Every reading of the group, with a value or not.
        qint64 readings() const { return figures.count + overloads + errors; }
    };

    void add(const DMMData &reading);
    // Forgets every reading: a fresh recording.
    void clear();

    // The readings added since the last clear.
    qint64 readings() const { return m_readings; }
    // In the order in which the first reading of each appeared.
    const std::vector<Group> &groups() const { return m_groups; }
    // The group of a function and unit; null when no reading of them was added.
    const Group *group(const QString &function, const QString &unit) const;
    // Changes with every reading added and every clear: a view that shows the figures
    // redraws only when this moved since it last looked.
    quint64 revision() const { return m_revision; }

private:
    qint64 m_readings = 0;
    quint64 m_revision = 0;
    std::vector<Group> m_groups;
    int m_last = -1; // the group of the last reading, the likely one of the next
};
