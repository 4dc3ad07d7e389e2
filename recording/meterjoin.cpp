/*
 * Builds the column layout and the default tolerance of a multi-meter join from readings held in
 * memory, then streams the joined rows through ReadingJoin. The constructor walks every reading of
 * every meter once. It registers each new meter, function and unit as a column, and feeds the gaps
 * between consecutive readings to one SpacingMedian per meter. join() wraps each meter in a Source
 * lambda that hands out readings in index order, tagged with the column that columnOf() finds. For
 * that to work, the columns must be complete and in their final order, which the constructor
 * settles before any join().
 */
#include "meterjoin.h"

#include "dmmdata.h"

#include <algorithm>

MeterJoin::MeterJoin(std::vector<Meter> meters) : m_meters(std::move(meters))
{
    // A meter with fewer than two readings has median -1, which max() drops, so with no such meter
    // the tolerance stays 0.
    qint64 longest = 0;
    for (size_t m = 0; m < m_meters.size(); ++m) {
        const Meter &meter = m_meters[m];
        SpacingMedian spacing;
        qint64 last = 0;
        for (qint64 i = 0; i < meter.count; ++i) {
            const DMMData &reading = meter.reading(i);
            const qint64 msecs = reading.time().toMSecsSinceEpoch();
            // The first reading has no gap before it; a later reading stamped earlier than the one
            // before counts as a gap of 0, not a negative one.
            if (i > 0)
                spacing.add(std::max<qint64>(0, msecs - last));
            last = msecs;
            // Here columnOf() only tests whether the column exists: the sort below renumbers the
            // columns, and what survives is each column's first appearance within its meter.
            if (columnOf(int(m), reading) < 0)
                m_columns.push_back({int(m), reading.function(), reading.unit()});
        }
        longest = std::max(longest, spacing.median());
    }
    // Medians of 1000 ms and 250 ms give a default tolerance of 500 ms.
    m_defaultTolerance = longest / 2;
    // The columns of each meter together, the meters in their order.
    std::stable_sort(m_columns.begin(), m_columns.end(),
                     [](const Column &a, const Column &b) { return a.meter < b.meter; });
}

// Finds the index of the column for a reading's meter, function and unit by a linear scan, or
// returns -1 when there is none.
int MeterJoin::columnOf(int meter, const DMMData &reading) const
{
    // A meter has few columns (one per function it was set to): a look through them is
    // cheaper than hashing two strings.
    for (size_t c = 0; c < m_columns.size(); ++c) {
        const Column &column = m_columns[c];
        if (column.meter == meter && column.function == reading.function() &&
            column.unit == reading.unit())
            return int(c);
    }
    return -1;
}

QStringList MeterJoin::columnNames() const
{
    QStringList names;
    for (const Column &column : m_columns)
        names << ReadingJoin::columnName(m_meters[size_t(column.meter)].name, column.function,
                                         column.unit);
    return names;
}

bool MeterJoin::join(qint64 toleranceMs,
                     const std::function<bool(const ReadingJoin::Row &)> &onRow) const
{
    std::vector<ReadingJoin::Source> sources;
    for (size_t m = 0; m < m_meters.size(); ++m) {
        // Each source carries its own cursor `next`, captured by value in a mutable lambda, so
        // every call of join() starts each meter from its first reading.
        sources.push_back([this, m, next = qint64(0)](ReadingJoin::Reading &out) mutable {
            const Meter &meter = m_meters[m];
            if (next >= meter.count)
                return false;
            const DMMData &reading = meter.reading(next++);
            const QDateTime time = reading.time();
            out.msecs = time.toMSecsSinceEpoch();
            out.utcOffset = time.offsetFromUtc();
            // The column is found because the constructor registered the function and unit of
            // every reading that reading(i) returned then.
            out.column = columnOf(int(m), reading);
            out.cell =
                ReadingJoin::cellText(reading.status(), reading.value(), reading.valueText());
            return true;
        });
    }
    // A negative tolerance is treated as 0.
    ReadingJoin joined(std::move(sources), std::max<qint64>(0, toleranceMs));
    ReadingJoin::Row row;
    while (joined.next(row)) {
        // Stopping here leaves the rest of the readings unread.
        if (!onRow(row))
            return false;
    }
    return true;
}
