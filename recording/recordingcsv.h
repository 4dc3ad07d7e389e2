#pragma once

// The recording file format: the columns of kv4410-cli decode preceded by `time`, the
// local time of the reading with milliseconds and UTC offset
// (2026-12-13T14:03:07.125+01:00). `index` counts the readings of the recording from 0.
// Rows end in CRLF; fields follow RFC 4180.

#include "csvwriter.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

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

    struct Result {
        // The readings, in file order; empty when the file was refused.
        std::vector<std::unique_ptr<DMMData>> readings;
        // 0 when the file was read; otherwise the first bad line (1 = the header), or 0
        // with `error` set when the file could not be read at all.
        int badLine = 0;
        QString error;
        // A cut-off last line was dropped (Tail::DropUnterminated only).
        bool droppedTail = false;

        bool ok() const { return error.isEmpty(); }
    };

    // Reads a whole recording. Nothing is returned half: on the first bad line the
    // readings read so far are dropped.
    static Result parse(const QByteArray &data, Tail tail = Tail::Strict);
    static Result read(QIODevice &device, Tail tail = Tail::Strict);
    static Result readFile(const QString &path, Tail tail = Tail::Strict);

    // The time of a `time` field, at the UTC offset the field gives; invalid when the text
    // is not exactly of that form.
    static QDateTime parseTime(const char *begin, const char *end);
};
