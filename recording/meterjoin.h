#pragma once

// The readings of several meters held in memory (the window's recording of several meters)
// joined by time into the wide table that `kv4410-cli join` makes of their files: the same
// columns, in the same order, the same rows. A meter's columns are its functions and units in
// the order they first appear; the default tolerance is half the longest median spacing of
// the meters' readings.

#include "readingjoin.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class DMMData;

class MeterJoin
{
public:
    // One meter's readings, oldest first: reading(i) for i from 0 to count - 1.
    struct Meter {
        QString name;
        qint64 count = 0;
        std::function<const DMMData &(qint64 index)> reading;
    };

    explicit MeterJoin(std::vector<Meter> meters);

    // ReadingJoin::columnName() of each column, in the table's order.
    QStringList columnNames() const;
    int columnCount() const { return int(m_columns.size()); }
    // Half the longest median spacing of the meters' readings (0 when no meter has two).
    qint64 defaultToleranceMs() const { return m_defaultTolerance; }

    // The rows, oldest first; `onRow` returning false stops the join, and join() returns false.
    bool join(qint64 toleranceMs, const std::function<bool(const ReadingJoin::Row &)> &onRow) const;

private:
    struct Column {
        int meter = 0;
        QString function;
        QString unit;
    };
    int columnOf(int meter, const DMMData &reading) const;

    std::vector<Meter> m_meters;
    std::vector<Column> m_columns;
    qint64 m_defaultTolerance = 0;
};
