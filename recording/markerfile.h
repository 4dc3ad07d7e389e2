#pragma once

// The file that keeps the markers of a recording beside its journal: the journal's name with
// ".markers" in place of ".open.csv" or ".csv" ("2026-12-13_14-03-07.125_DC.markers"), so it
// keeps its name when the journal is renamed at a clean end.
//
// It is a log that only grows: each change of the markers is one line, written with one
// write as it happens, so that a killed program loses none the system got. Lines are RFC 4180
// CSV rows under a header; the program ends them in CRLF, and reads them ended in CRLF or LF
// alike (a file edited by hand), the last one also without an end:
//
//   op,id,index,time,kind,note
//   add,1,120,2026-12-13T14:04:07.125+01:00,user,probe moved
//   add,2,431,2026-12-13T14:06:42.625+01:00,link-lost,
//   note,1,,,,"probe moved, heater on"
//   remove,2,,,,
//
// `add` leaves marker `id` (1 and up, never used twice in a file) on reading `index` (from 0)
// of time `time` (the recording's time format), of `kind` (user, link-lost, link-back,
// function-changed, restored, alarm-entered, alarm-left), with its note; `note` gives a marker
// a new note; `remove` takes it away. A note is one line of UTF-8 without control characters,
// at most Marker::longestNote characters. An empty line holds nothing, and a byte-order mark
// before the header is let be. A line that is no such record (a line cut off while it was
// written, NUL bytes a crash left, a line spoilt by hand) is left out, and every other line is
// read: one bad line never hides the markers of the good ones.

#include "marker.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

namespace MarkerFile
{

// The markers file of the recording at `recordingPath`.
QString pathFor(const QString &recordingPath);
// Whether a file name is that of a markers file.
bool isMarkersName(const QString &fileName);

// The header line, with its line end.
QByteArray header();
// One whole line each, with its line end.
QByteArray addLine(const Marker &marker);
QByteArray noteLine(qint64 id, const QString &note);
QByteArray removeLine(qint64 id);

// A line longer than this is not a record (a note of the longest takes at most 3 bytes a
// character, doubled quotes 6).
constexpr int longestLine = 8 * 1024;

struct Contents {
    // The markers as the good lines leave them, in the order of their readings
    // (Marker::operator<).
    QVector<Marker> markers;
    // One above the largest id the file used, removed markers included: the next marker's.
    qint64 nextId = 1;
    // Bytes of the file, and of its header and the good lines before the first bad one.
    qint64 size = 0;
    qint64 validLength = 0;
    // The first line that is no record (1 = a first line that is not the header) and "line N:
    // why" (with "and M more lines" when there are more); 0 and empty when every line is one.
    int badLine = 0;
    QString error;
    // How many lines are no record, and where they are in the file: byte ranges [first,
    // second), each line with its line end, neighbouring bad lines in one range.
    int badLines = 0;
    QVector<QPair<qint64, qint64>> badRanges;
    // The file could not be read at all; `error` says why.
    bool readFailed = false;
    // The last line has no line end and is no record (cut off while it was written): it is
    // one of the bad lines. A last line without its end that is a record is read.
    bool droppedTail = false;
    // Markers on readings at or past the limit the reader was given, left out.
    int beyondReadings = 0;

    bool ok() const { return badLine == 0 && !readFailed; }
};

// Reads a markers file. Markers on readings at or past `readings` (when not negative) are
// left out: they belong to readings the recording does not hold.
Contents parse(const QByteArray &data, qint64 readings = -1);
// Only a regular file is read (never a FIFO or a device), at most `limit` bytes of it; a
// missing file holds no markers and is no error. With `data`, the bytes read go there.
Contents readFile(const QString &path, qint64 readings = -1, qint64 limit = qint64(64) << 20,
                  QByteArray *data = nullptr);

// The file as it is once its bad lines are taken out: the header, then the good lines as they
// were, each with a line end. `data` is the file `contents` was read from.
QByteArray withoutBadLines(const QByteArray &data, const Contents &contents);
// The bad lines of the file, as they were, one after the other.
QByteArray badLines(const QByteArray &data, const Contents &contents);

// Beside the markers file: "….markers.from-line-89.unreadable", for its lines that could not
// be read, from the first one (line 89) on; the `copy`-th file of that name from 2 on
// ("….markers.from-line-89-2.unreadable"), when one of that name is kept already.
QString restPath(const QString &markersPath, int badLine, int copy = 1);

} // namespace MarkerFile
