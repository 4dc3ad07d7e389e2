#pragma once

// The recording file format: the columns of kv4410-cli decode preceded by `time`, the
// local time of the reading with milliseconds and UTC offset
// (2026-12-13T14:03:07.125+01:00). `index` counts the readings of the recording from 0.
// Rows end in CRLF; fields follow RFC 4180. The `value` of an overload or an error display
// is empty: it shows no number (files written before carry the range or 0 there).

#include "csvwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class DMMData;
class QIODevice;

class RecordingCsvWriter
{
public:
    // The header line, with its line end.
    static QByteArray header();

    // One whole row for `reading`, with its line end, ready to be written at once. The
    // returned array is reused by the next call.
    const QByteArray &row(qint64 index, const DMMData &reading);

    // The time as the `time` column writes it; empty for an invalid time.
    static QByteArray timeText(const QDateTime &time);
    static void appendTime(QByteArray &out, const QDateTime &time);

private:
    CsvFields fields;
    QByteArray buffer;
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
    // A line longer than this is not a row (the header and a row take about 70 bytes).
    static constexpr int kLongestLine = 1 << 16;

    struct Result {
        // The readings, in file order; empty when the file was refused.
        std::vector<std::unique_ptr<DMMData>> readings;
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
    };
    static Summary scan(const QByteArray &data);
    static Summary scanDescriptor(int fd);
    static Summary scanFile(const QString &path);

    // The time of a `time` field, at the UTC offset the field gives; invalid when the text
    // is not exactly of that form.
    static QDateTime parseTime(const char *begin, const char *end);
};
