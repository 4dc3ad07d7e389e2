#pragma once

// Joins the readings of several meters by time into one wide table: one row per time step,
// one column per meter, function and unit. It takes each meter's readings as a stream,
// oldest first, and holds two readings of each meter at a time, whatever their number.
//
// How rows are made: the earliest reading not yet in a row starts the next row, and the
// row's time is that reading's time. Each other meter adds the first of its readings not yet
// in a row when it lies at most the tolerance after the row's time, unless the next reading
// of the meter that started the row lies nearer to it (that one then gets it in a row of its
// own). So a meter gives at most one reading to a row, every reading is in exactly one row,
// the readings of a row lie within the tolerance of its time, and a meter without a reading
// near a row's time leaves its cell empty: nothing is repeated, nothing is made up. Rows come
// in the order of their times.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class ReadingJoin
{
public:
    // One reading as the join takes it.
    struct Reading {
        qint64 msecs = 0;  // its time, milliseconds since the epoch
        int utcOffset = 0; // the UTC offset its time was recorded with, in seconds
        int column = 0;    // its column, from 0
        QByteArray cell;   // the text of its cell (cellText())
    };
    // The readings of one meter, oldest first (equal times may follow one another): fills
    // `reading` and returns true, or returns false when there are no more.
    using Source = std::function<bool(Reading &reading)>;

    struct Cell {
        int column = 0;
        QByteArray text;
    };
    struct Row {
        // The time of the row's earliest reading, at that reading's UTC offset.
        qint64 msecs = 0;
        int utcOffset = 0;
        // The cells that hold a reading, in the order of their columns.
        std::vector<Cell> cells;

        QDateTime time() const;
    };

    // One source per meter. `toleranceMs` (0 or more): how far after a row's time a reading
    // of another meter may lie and still join the row.
    ReadingJoin(std::vector<Source> meters, qint64 toleranceMs);

    // The next row; false once every reading is in a row.
    bool next(Row &row);

    // A reading's cell, from its status word, value and display text: its value as the
    // recording's `value` column writes it; for an overload or an error display, which show
    // no number, its display text without blanks ("OL", "-.OL", "E.rr"; "OL" or "Err" for
    // one without a text), so that an empty cell always means no reading.
    static QByteArray cellText(quint16 status, double value, const QString &valueText);

    // A column's name: the meter's name, the function and the unit ("KVSIM0001 DC V"; with
    // no unit, without it).
    static QString columnName(const QString &meter, const QString &function, const QString &unit);

    // The wide table as CSV (RFC 4180, rows end in CRLF): the header line, "time" and the
    // columns' names, and one line per row, its time as the recording's `time` column
    // writes it and an empty field for each column without a reading.
    static QByteArray csvHeader(const QStringList &columnNames);
    static void appendCsvRow(QByteArray &out, const Row &row, int columns);

private:
    struct Meter {
        Source source;
        Reading readings[2]; // the first not yet in a row, and the one after it
        int count = 0;       // how many of those there are
        bool ended = false;  // the source has no more
    };
    void fill(Meter &meter);

    std::vector<Meter> m_meters;
    qint64 m_tolerance = 0;
    std::vector<int> m_members; // of the row being made
};

// The median spacing of a meter's readings, in memory that does not grow with their
// number: spacings are counted in classes, exact below 1024 ms and within 0.1 % above.
class SpacingMedian
{
public:
    void add(qint64 spacingMs);
    void add(const SpacingMedian &other);
    qint64 count() const { return m_count; }
    // The lower median of the spacings (the middle of its class); -1 without any.
    qint64 median() const;

private:
    std::map<qint64, qint64> m_classes; // class -> spacings in it
    qint64 m_count = 0;
};
