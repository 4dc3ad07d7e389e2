/*
 * Implements the streaming time join of ReadingJoin, the CSV helpers for its rows, and
 * SpacingMedian, a bucketed median of spacings. The constructor primes each meter's two-reading
 * window with fill(). next() picks the earliest held reading and gathers at most one reading from
 * each other meter. It then consumes those readings, shifting each window and refilling it from
 * its source, and sorts the row's cells by column. appendCsvRow() relies on that sort to walk
 * columns and cells in a single pass.
 */
#include "readingjoin.h"

#include "csvwriter.h"
#include "recordingcsv.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// Status bits that cellText() treats as an overload and as an error display; either one makes the
// cell show the display text instead of the value.
constexpr quint16 kOverload = 0x040;
constexpr quint16 kError = 0x100;

// Spacings below this many milliseconds have a class each; above, a doubling of the spacing
// has this many classes.
constexpr int kExactBits = 10;

// The lowest spacing of the class of `spacing`, and the width of that class.
void classOf(qint64 spacing, qint64 &lowest, qint64 &width)
{
    // Spacings below 1024 form a class each. Above that, the value is shifted right until it drops
    // below 1024. For 3000 that takes two shifts, giving lowest 3000 and width 4, so 3001 falls
    // into the same class; the width stays below 1/512 of the spacing.
    if (spacing < (qint64(1) << kExactBits)) {
        lowest = spacing;
        width = 1;
        return;
    }
    int bits = 0;
    while ((spacing >> bits) >= (qint64(1) << kExactBits))
        ++bits;
    lowest = (spacing >> bits) << bits;
    width = qint64(1) << bits;
}

// Display texts can hold CSV delimiters, so a cell is quoted only when it contains one.
bool needsQuotes(const QByteArray &text)
{
    for (const char c : text)
        if (c == ',' || c == '"' || c == '\r' || c == '\n')
            return true;
    return false;
}

} // namespace

QDateTime ReadingJoin::Row::time() const
{
    // The row is stamped with the UTC offset of the reading that started it.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, utcOffset);
}

ReadingJoin::ReadingJoin(std::vector<Source> meters, qint64 toleranceMs)
    : m_tolerance(std::max<qint64>(0, toleranceMs))
{
    m_meters.resize(meters.size());
    for (size_t i = 0; i < meters.size(); ++i) {
        m_meters[i].source = std::move(meters[i]);
        // Priming holds up to two readings of each meter before the first next().
        fill(m_meters[i]);
    }
}

void ReadingJoin::fill(Meter &meter)
{
    // A source that has once returned false is never called again; each reading is written into
    // the first free slot.
    while (meter.count < 2 && !meter.ended) {
        if (meter.source(meter.readings[meter.count]))
            ++meter.count;
        else
            meter.ended = true;
    }
}

bool ReadingJoin::next(Row &row)
{
    // The earliest reading not yet in a row starts the row.
    int first = -1;
    for (int i = 0; i < int(m_meters.size()); ++i) {
        const Meter &meter = m_meters[size_t(i)];
        // The strict comparison keeps the lowest-numbered meter as the starter when first readings
        // share a time.
        if (meter.count > 0 &&
            (first < 0 || meter.readings[0].msecs < m_meters[size_t(first)].readings[0].msecs))
            first = i;
    }
    if (first < 0)
        return false;
    const Meter &starter = m_meters[size_t(first)];
    const qint64 time = starter.readings[0].msecs;
    row.msecs = time;
    row.utcOffset = starter.readings[0].utcOffset;

    m_members.clear();
    m_members.push_back(first);
    for (int i = 0; i < int(m_meters.size()); ++i) {
        const Meter &meter = m_meters[size_t(i)];
        if (i == first || meter.count == 0)
            continue;
        // The starter holds the earliest reading, so the distance is never negative.
        const qint64 distance = meter.readings[0].msecs - time;
        if (distance > m_tolerance)
            continue;
        // Nearer to the next reading of the meter that started the row: it waits for that.
        if (starter.count == 2 &&
            std::llabs(starter.readings[1].msecs - meter.readings[0].msecs) < distance)
            continue;
        m_members.push_back(i);
    }

    row.cells.clear();
    for (const int i : m_members) {
        Meter &meter = m_meters[size_t(i)];
        row.cells.push_back({meter.readings[0].column, std::move(meter.readings[0].cell)});
        // After the swap the second reading is first; the consumed slot is now slot 1, and fill()
        // overwrites it when the source has more.
        std::swap(meter.readings[0], meter.readings[1]);
        --meter.count;
        fill(meter);
    }
    // Members are gathered in meter order; appendCsvRow() needs the cells in column order.
    std::sort(row.cells.begin(), row.cells.end(),
              [](const Cell &a, const Cell &b) { return a.column < b.column; });
    return true;
}

QByteArray ReadingJoin::cellText(quint16 status, double value, const QString &valueText)
{
    if (!(status & (kOverload | kError)))
        return CsvFields::number(value);
    QString shown = valueText;
    shown.remove(QLatin1Char(' '));
    if (shown.isEmpty())
        shown = status & kOverload ? QStringLiteral("OL") : QStringLiteral("Err");
    return shown.toUtf8();
}

QString ReadingJoin::columnName(const QString &meter, const QString &function, const QString &unit)
{
    QString name = meter + QLatin1Char(' ') + function;
    if (!unit.isEmpty())
        name += QLatin1Char(' ') + unit;
    return name;
}

QByteArray ReadingJoin::csvHeader(const QStringList &columnNames)
{
    QByteArray line = "time";
    for (const QString &name : columnNames)
        line += ',' + CsvFields::field(name);
    return line + "\r\n";
}

void ReadingJoin::appendCsvRow(QByteArray &out, const Row &row, int columns)
{
    // Every column writes its comma even when empty: with three columns and one cell in column 1
    // the line is "time,,x,".
    RecordingCsvWriter::appendTime(out, row.time());
    auto cell = row.cells.begin();
    for (int column = 0; column < columns; ++column) {
        out.append(',');
        if (cell == row.cells.end() || cell->column != column)
            continue;
        if (needsQuotes(cell->text))
            out.append(CsvFields::field(QString::fromUtf8(cell->text), true));
        else
            out.append(cell->text);
        ++cell;
    }
    out.append("\r\n");
}

void SpacingMedian::add(qint64 spacingMs)
{
    qint64 lowest = 0, width = 0;
    classOf(std::max<qint64>(0, spacingMs), lowest, width);
    // Each class is counted under its lowest spacing, so the map holds at most one entry per
    // class.
    ++m_classes[lowest];
    ++m_count;
}

void SpacingMedian::add(const SpacingMedian &other)
{
    for (const auto &entry : other.m_classes)
        m_classes[entry.first] += entry.second;
    m_count += other.m_count;
}

qint64 SpacingMedian::median() const
{
    if (m_count == 0)
        return -1;
    // With four spacings the wanted place is 1, which is the second smallest.
    const qint64 wanted = (m_count - 1) / 2; // the lower median's place, from 0
    qint64 seen = 0;
    for (const auto &entry : m_classes) {
        seen += entry.second;
        if (seen > wanted) {
            qint64 lowest = 0, width = 0;
            classOf(entry.first, lowest, width);
            // The middle of the class: lowest 3000 with width 4 gives 3001, and a class of width 1
            // gives its own spacing.
            return lowest + (width - 1) / 2;
        }
    }
    return -1; // not reached
}
