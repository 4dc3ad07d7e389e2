#pragma once

// The recording file format: the columns of kv4410-cli decode preceded by `time`, the
// local time of the reading with milliseconds and UTC offset
// (2026-12-13T14:03:07.125+01:00). `index` counts the rows of the file from 0. Rows end in
// CRLF; fields follow RFC 4180. The `value` of an overload or an error display is empty: it
// shows no number (files written before carry the range or 0 there).
//
// Two optional columns may follow `aux`, in this order: `serial`, the meter of each reading
// in a recording of several meters, and `note`, the note of a marked reading. The header
// says which a file has. `index` counts the rows of the file; in a file with a serial column
// it counts each meter's rows (0, 1, 2, ... per serial), and the reader takes either (files
// written before counted the file's rows there too). Neither column holds a
// control character: the writer writes one as an escape (\n, \r, \t, \xHH), so that every
// row keeps to its line, and the reader refuses one.

#include "csvwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DMMData;
class QIODevice;

// The optional columns of a recording file (after `aux`, in this order). None by default:
// files are then exactly as they were before these columns existed.
struct RecordingColumns {
    bool serial = false; // `serial`: the meter of each reading
    bool note = false;   // `note`: the note of a marked reading (empty on other rows)

    bool operator==(const RecordingColumns &o) const
    {
        return serial == o.serial && note == o.note;
    }
    bool operator!=(const RecordingColumns &o) const { return !(*this == o); }
};

class RecordingCsvWriter
{
public:
    RecordingCsvWriter() = default;
    // A writer of rows with the optional columns asked for.
    explicit RecordingCsvWriter(RecordingColumns columns) : m_columns(columns) {}
    RecordingColumns columns() const { return m_columns; }

    // The header line with the columns given, with its line end.
    static QByteArray header(RecordingColumns columns = RecordingColumns());

    // One whole row for `reading`, with its line end, ready to be written at once. The
    // returned array is reused by the next call. `serial` and `note` fill their columns
    // when the writer has them; without the column they are not written.
    const QByteArray &row(qint64 index, const DMMData &reading, const QString &serial = QString(),
                          const QString &note = QString());

    // A serial or a note as its field holds it: control characters written as escapes,
    // quoted by RFC 4180 where needed.
    static QByteArray textField(const QString &text);

    // The time as the `time` column writes it; empty for an invalid time.
    static QByteArray timeText(const QDateTime &time);
    static void appendTime(QByteArray &out, const QDateTime &time);

private:
    RecordingColumns m_columns;
    CsvFields fields;
    QByteArray buffer;
    // The last serial written and its field: a meter's serial repeats on all its rows.
    QString m_lastSerial;
    QByteArray m_lastSerialField;
};

class RecordingCsvReader
{
public:
    enum class Tail {
        // Every line counts, the last one also without a line end.
        Strict,
        // A last line without its line end was cut off while being written: it is
        // dropped, whatever it holds.
        DropUnterminated,
    };

    // The largest magnitude a display of five digits shows. A row whose value text stands
    // for more, or for no finite number at all (nan, inf), is not a reading of the meter.
    static constexpr double kLargestValue = 99999;
    // The code of a calculated value's rows (function "Calc"): computed, not shown by a
    // meter, so any finite number is one.
    static constexpr int kCalcCode = 0xff;
    // A line longer than this is not a row (the header and a row take about 70 bytes).
    static constexpr int kLongestLine = 1 << 16;

    struct Result {
        // The readings, in file order; empty when the file was refused.
        std::vector<std::unique_ptr<DMMData>> readings;
        // The optional columns the file has, and what they hold for each reading: with the
        // column, one text per reading (serials[i] is the serial of readings[i]); without
        // it, empty. A serial repeated on the rows of one meter is shared, not copied.
        RecordingColumns columns;
        std::vector<QString> serials;
        std::vector<QString> notes;
        // 0 when the file was read; otherwise the first bad line (1 = the header), or 0
        // with `error` set when the file could not be read at all.
        int badLine = 0;
        QString error;
        // A cut-off last line was dropped (Tail::DropUnterminated only).
        bool droppedTail = false;
        // The progress callback asked to stop; `error` says so.
        bool cancelled = false;

        bool ok() const { return error.isEmpty(); }
    };

    // The readings of one meter of a file of several (its `serial` column), in file order,
    // with their notes (empty without a note column).
    struct MeterPart {
        QString serial;
        std::vector<std::unique_ptr<DMMData>> readings;
        std::vector<QString> notes;
    };
    // Takes the readings of `result` apart by meter, the meters in the order they first
    // appear. A file without a `serial` column is one part with an empty serial.
    static std::vector<MeterPart> byMeter(Result &&result);

    // Told now and then how many bytes of `total` were read; returning false stops the
    // reading (Result::cancelled).
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // Reads a whole recording. Nothing is returned half: on the first bad line the
    // readings read so far are dropped.
    static Result parse(const QByteArray &data, Tail tail = Tail::Strict);
    static Result read(QIODevice &device, Tail tail = Tail::Strict);
    // Reads the file in blocks; only a regular file is opened (never a FIFO or a device).
    static Result readFile(const QString &path, Tail tail = Tail::Strict,
                           const Progress &progress = Progress());
    // Reads the first `length` bytes (all, with -1) of an open file in blocks, without
    // moving its offset.
    static Result readDescriptor(int fd, qint64 length, Tail tail,
                                 const Progress &progress = Progress());

    // What a recording holds, read in constant memory: the rows up to the first line that
    // is not one are counted, the first and the last of them looked at. A last line cut
    // off while it was written (no line end, no NUL byte) is left out, as when restoring;
    // a cut-off line that holds NUL bytes (a block the disk never got) counts as bad.
    struct Summary {
        // Readings in the rows before the first bad line.
        qint64 count = 0;
        // Bytes of the file, and of its header and those rows.
        qint64 size = 0;
        qint64 validLength = 0;
        // The function of the first reading, the times of the first and the last.
        QString function;
        // The meter of the first reading (its `serial` column); empty without the column.
        QString serial;
        QDateTime start;
        QDateTime end;
        // The first line that is not a row (1 = the header; nothing after it was read),
        // with "line N: why" in `error`; 0 when every line is a row.
        int badLine = 0;
        QString error;
        // The file could not be read (opened, or read to its end); `error` says why.
        bool readFailed = false;
        // A last line cut off while it was written was left out.
        bool droppedTail = false;
        // The optional columns the header names.
        RecordingColumns columns;
    };
    static Summary scan(const QByteArray &data);
    static Summary scanDescriptor(int fd);
    static Summary scanFile(const QString &path);

    // The time of a `time` field, at the UTC offset the field gives; invalid when the text
    // is not exactly of that form.
    static QDateTime parseTime(const char *begin, const char *end);
};

// Reads a recording a row at a time, in constant memory (a block of 256 KiB and the longest
// line), checking every line as RecordingCsvReader does (strictly: the last line counts also
// without a line end): for files too large to hold, read through once or several times.
class RecordingCsvStream
{
public:
    // The file at `path` (only a regular file is opened).
    explicit RecordingCsvStream(const QString &path);
    // The first `length` bytes (all, with -1) of an open file, read with pread: its offset is
    // left alone and it is not closed. Several streams may read one descriptor.
    RecordingCsvStream(int fd, qint64 length);
    // Bytes in memory, which must outlive the stream.
    explicit RecordingCsvStream(const QByteArray &data);
    ~RecordingCsvStream();
    RecordingCsvStream(const RecordingCsvStream &) = delete;
    RecordingCsvStream &operator=(const RecordingCsvStream &) = delete;

    // Reads the next row: true with its fields below; false at the end of the file, at the
    // first line that is not a row, or when the file cannot be read (see ok()).
    bool next();

    // Whether the stream read the file's header and rows without a fault until now.
    bool ok() const;
    // What stopped it: "line N: why" (badLine() N; 1 = the header), or why the file could
    // not be read (readFailed(), badLine() 0).
    QString error() const;
    int badLine() const;
    bool readFailed() const;
    // Rows read, and bytes of the header and those rows.
    qint64 rows() const;
    qint64 validLength() const;
    // The optional columns the header names (once next() was called).
    RecordingColumns columns() const;

    // The row next() read. Its line (1 = the header):
    int line() const;
    qint64 index() const;
    // Its time: milliseconds since the epoch, and the UTC offset it was written with.
    qint64 msecsSinceEpoch() const;
    int utcOffset() const;
    QDateTime time() const;
    quint8 code() const;
    // The function and the unit, shared while they repeat.
    const QString &function() const;
    const QString &unit() const;
    int range() const;
    quint16 status() const;
    quint8 auxState() const;
    QString valueText() const;
    // Whether the reading shows a number (not an overload nor an error display), and that
    // number, as DMMData::value() gives it.
    bool hasValue() const;
    double value() const;
    // Empty without its column; the serial is shared while it repeats.
    const QString &serial() const;
    QString note() const;
    // The row as a reading.
    std::unique_ptr<DMMData> reading() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
