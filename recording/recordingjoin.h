#pragma once

// Recording files joined by time (ReadingJoin) into one wide table, in memory that grows with
// the number of meters and files, not with their readings: each file is read through once to
// check it and learn its meters, columns and intervals, and once more, a stream per meter,
// to join them.
//
// A meter is named by its serial (the `serial` column of a recording of several meters);
// the rows of a file without that column, or with an empty serial, are of a meter named by
// the file: its name without folder and without ".csv", or the path as given where two files
// have the same name. The same serial in several files is one meter, whose files must follow
// one another in time (a log of one file a day); each meter's readings must go forward in
// time (equal times may follow one another). Each meter has a column per function and unit,
// in the order they first appear.

#include "readingjoin.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class RecordingJoin
{
public:
    // At most this many columns: beyond, the files are refused rather than joined into a
    // table nobody can read.
    static constexpr int kMostColumns = 256;

    struct Meter {
        QString name;
        qint64 readings = 0;
        // The median spacing of its readings in milliseconds; -1 with fewer than two.
        qint64 intervalMs = -1;
    };
    struct Column {
        int meter = 0;
        QString function;
        QString unit;
        QString name; // ReadingJoin::columnName()
    };

    RecordingJoin();
    ~RecordingJoin();
    RecordingJoin(const RecordingJoin &) = delete;
    RecordingJoin &operator=(const RecordingJoin &) = delete;

    // Reads each file through and checks it: a file that cannot be read, is not a recording
    // (its first bad line is named), is given twice (by any name), a meter whose time goes
    // back, a meter whose files overlap in time, or more than kMostColumns columns are
    // refused: false, with error() saying which and why. The files stay open until the
    // join is destroyed; only what was read now is joined.
    bool open(const QStringList &paths);

    const std::vector<Meter> &meters() const { return m_meters; }
    const std::vector<Column> &columns() const { return m_columns; }
    QStringList columnNames() const;
    // Half the largest interval of the meters (0 when no meter has one).
    qint64 defaultToleranceMs() const;

    // Joins what open() read, a row at a time, oldest first; `onRow` returning false stops
    // it. False when it was stopped, or when a file no longer read as it did (error()).
    bool join(qint64 toleranceMs, const std::function<bool(const ReadingJoin::Row &)> &onRow);

    // The file of open() (its path as given) that `path` names too: the same file by any
    // name (another spelling, a symbolic or a hard link); empty when it names none of them.
    QString inputNamed(const QString &path) const;

    QString error() const { return m_error; }

private:
    struct File;
    struct Part;

    std::vector<std::unique_ptr<File>> m_files;
    std::vector<std::unique_ptr<Part>> m_parts;
    std::vector<Meter> m_meters;
    std::vector<Column> m_columns;
    std::vector<std::vector<Part *>> m_partsOfMeter; // in time order
    QString m_error;
};
