/*
 * Reads and writes a recording's markers file: a CSV log of a header, then lines that add a
 * marker, replace its note or remove it, each new line appended at the end. addLine(), noteLine()
 * and removeLine() make the lines; parse() replays them through Log, which keeps the live markers
 * by id and the largest id seen, and notes each bad line with its byte range. withoutBadLines()
 * and badLines() use those ranges to split the same bytes into a repaired file and the rest.
 * readFile() reads the file under a size limit, then parses it.
 */
#include "markerfile.h"

#include "csvfieldsplit.h"
#include "csvwriter.h"
#include "recordingcsv.h"
#include "regularfile.h"

#include <QFile>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A recording is named with either suffix; stemOf() strips whichever is there, so "x.open.csv" and
// "x.csv" share "x.markers".
const QString kOpenSuffix = QStringLiteral(".open.csv");
const QString kClosedSuffix = QStringLiteral(".csv");
const QString kMarkersSuffix = QStringLiteral(".markers");
constexpr char kHeader[] = "op,id,index,time,kind,note";
// Accepted only before the header line.
constexpr char kBom[] = "\xef\xbb\xbf"; // an editor may put one before the header
constexpr int kFields = 6;
// Ids and indexes beyond this are no marker's: a double still holds them exactly.
constexpr qint64 kLargest = qint64(1) << 53;

// Splits a line (without its line end) into RFC 4180 fields, unquoted.
bool splitFields(const QByteArray &line, QVector<QByteArray> &fields, QString &why)
{
    // A seventh field fails in splitCsvFields() with "more than 6 fields". A field with doubled
    // quotes points into parts[i].unquoted, so each is copied before `parts` goes out of scope.
    CsvField parts[kFields];
    int count = 0;
    if (!splitCsvFields(line.constData(), line.constData() + line.size(), parts, kFields, count,
                        why))
        return false;
    fields.clear();
    for (int i = 0; i < count; ++i)
        fields.append(QByteArray(parts[i].data, parts[i].size));
    return true;
}

// A whole number written as the writer writes one: digits only, no leading zero.
bool parseNumber(const QByteArray &text, qint64 lowest, qint64 &value)
{
    // Rejects "007", "+1", "-1" and "1.0"; "0" is accepted.
    if (text.isEmpty() || text.size() > 16 || (text.size() > 1 && text.at(0) == '0'))
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= lowest && value <= kLargest;
}

bool parseNote(const QByteArray &text, QString &note, QString &why)
{
    // MIB 106 is UTF-8. invalidChars counts bad byte sequences, remainingChars a sequence cut off
    // at the end of the field.
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
    note = QTextCodec::codecForMib(106)->toUnicode(text.constData(), text.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0) {
        why = QStringLiteral("the note is not UTF-8");
        return false;
    }
    // The note must come back unchanged from cleanNote(), so only notes the writer could have
    // written are accepted.
    if (!Marker::isCleanNote(note)) {
        why = note.size() > Marker::longestNote
                  ? QStringLiteral("the note is longer than %1 characters").arg(Marker::longestNote)
                  : QStringLiteral("the note holds a control character or blanks at an end");
        return false;
    }
    return true;
}

// Note and remove lines leave the fields they do not use empty: "note,5,,,,text" and
// "remove,5,,,,".
bool emptyFields(const QVector<QByteArray> &fields, int from, int to, QString &why)
{
    for (int i = from; i < to; ++i) {
        if (!fields.at(i).isEmpty()) {
            why = QStringLiteral("field %1 is not empty").arg(i + 1);
            return false;
        }
    }
    return true;
}

// What the lines read so far leave: the markers by id, and every id used.
struct Log {
    // Sorted by id; largestId counts every add, including markers removed later, so no id is taken
    // twice.
    std::map<qint64, Marker> live;
    qint64 largestId = 0;

    // Applies one record line; false with the reason when it is none.
    bool apply(const QByteArray &line, QString &why)
    {
        QVector<QByteArray> f;
        if (!splitFields(line, f, why))
            return false;
        if (f.size() != kFields) {
            why = QStringLiteral("%1 fields where %2 are expected").arg(f.size()).arg(kFields);
            return false;
        }
        qint64 id = 0;
        if (!parseNumber(f.at(1), 1, id)) {
            why = QStringLiteral("the id \"%1\" is not a number from 1").arg(text(f.at(1)));
            return false;
        }
        const QByteArray &op = f.at(0);
        if (op == "add") {
            // Ids must rise from line to line: "add,3" after "add,5" fails even when 5 was
            // removed.
            if (id <= largestId) {
                why = QStringLiteral("the id %1 was used before").arg(id);
                return false;
            }
            Marker m;
            m.id = id;
            if (!parseNumber(f.at(2), 0, m.index)) {
                why = QStringLiteral("the index \"%1\" is not a number from 0").arg(text(f.at(2)));
                return false;
            }
            const QByteArray &time = f.at(3);
            m.time =
                RecordingCsvReader::parseTime(time.constData(), time.constData() + time.size());
            if (!m.time.isValid()) {
                why = QStringLiteral("the time \"%1\" is not of the form "
                                     "2026-12-13T14:03:07.125+01:00")
                          .arg(text(time));
                return false;
            }
            if (!Marker::kindFromName(f.at(4), &m.kind)) {
                why = QStringLiteral("the kind \"%1\" is none").arg(text(f.at(4)));
                return false;
            }
            if (!parseNote(f.at(5), m.note, why))
                return false;
            // Reached only when every field passed, so a bad add line leaves the log as it was.
            largestId = id;
            live.emplace(id, m);
            return true;
        }
        if (op != "note" && op != "remove") {
            why = QStringLiteral("\"%1\" is no operation").arg(text(op));
            return false;
        }
        // A note or remove line for an unknown or already removed id is a bad line.
        const auto found = live.find(id);
        if (found == live.end()) {
            why = QStringLiteral("there is no marker %1").arg(id);
            return false;
        }
        if (op == "note") {
            QString note;
            if (!emptyFields(f, 2, 5, why) || !parseNote(f.at(5), note, why))
                return false;
            found->second.note = note;
        } else {
            if (!emptyFields(f, 2, 6, why))
                return false;
            live.erase(found);
        }
        return true;
    }

    // A field for a message: printable and short.
    static QString text(const QByteArray &field)
    {
        QString shown;
        // At most 40 bytes; a character cut at that point, or any unprintable one, shows as the
        // replacement character, and "..." marks the cut.
        for (const QChar c : QString::fromUtf8(field.left(40)))
            shown += c.isPrint() ? c : QChar(QChar::ReplacementCharacter);
        return field.size() > 40 ? shown + QStringLiteral("...") : shown;
    }
};

QString stemOf(const QString &recordingPath)
{
    for (const QString &suffix : {kOpenSuffix, kClosedSuffix}) {
        if (recordingPath.endsWith(suffix))
            return recordingPath.left(recordingPath.size() - suffix.size());
    }
    return recordingPath;
}

} // namespace

namespace MarkerFile
{

QString pathFor(const QString &recordingPath)
{
    return stemOf(recordingPath) + kMarkersSuffix;
}

bool isMarkersName(const QString &fileName)
{
    return fileName.endsWith(kMarkersSuffix);
}

QByteArray header()
{
    return QByteArray(kHeader) + "\r\n";
}

QByteArray addLine(const Marker &marker)
{
    QByteArray line =
        "add," + QByteArray::number(marker.id) + ',' + QByteArray::number(marker.index) + ',';
    RecordingCsvWriter::appendTime(line, marker.time);
    line += ',';
    line += Marker::kindName(marker.kind);
    line += ',';
    line += CsvFields::field(Marker::cleanNote(marker.note));
    line += "\r\n";
    return line;
}

QByteArray noteLine(qint64 id, const QString &note)
{
    return "note," + QByteArray::number(id) + ",,,," + CsvFields::field(Marker::cleanNote(note)) +
           "\r\n";
}

QByteArray removeLine(qint64 id)
{
    return "remove," + QByteArray::number(id) + ",,,,\r\n";
}

Contents parse(const QByteArray &data, qint64 readings)
{
    Contents contents;
    contents.size = data.size();
    Log log;
    QString firstWhy;
    int lineNumber = 0;
    int at = 0;
    while (at < data.size()) {
        ++lineNumber;
        // A line ends in LF, with or without a CR before it; the last one may have no end.
        const int lineFeed = data.indexOf('\n', at);
        const int next = lineFeed < 0 ? data.size() : lineFeed + 1;
        // `stop` leaves out the LF and a CR before it; `next` is where the following line starts,
        // or the end of the data.
        int stop = lineFeed < 0 ? data.size() : lineFeed;
        if (stop > at && data.at(stop - 1) == '\r')
            --stop;
        const QByteArray line = QByteArray::fromRawData(data.constData() + at, stop - at);
        QString why;
        if (line.size() > longestLine)
            why = QStringLiteral("longer than %1 bytes").arg(longestLine);
        else if (lineNumber == 1 && line != kHeader && line != kBom + QByteArray(kHeader))
            why = QStringLiteral("the header is not \"%1\"").arg(QLatin1String(kHeader));
        else if (lineNumber > 1 && !line.isEmpty()) // an empty line holds nothing
            log.apply(line, why);
        // validLength only grows until the first bad line: it is the byte length of the good lines
        // before it.
        if (why.isEmpty()) {
            if (contents.badLine == 0)
                contents.validLength = next;
        } else {
            if (contents.badLine == 0) {
                contents.badLine = lineNumber;
                firstWhy = why;
            }
            ++contents.badLines;
            // Ends with the value of the last bad line: true when that line was the final one,
            // without a line end.
            contents.droppedTail = lineFeed < 0;
            // Adjacent bad lines share one range: bytes [40,60) then [60,75) become [40,75).
            if (!contents.badRanges.isEmpty() && contents.badRanges.last().second == at)
                contents.badRanges.last().second = next;
            else
                contents.badRanges.append({at, next});
        }
        at = next;
    }
    if (contents.badLine > 0) {
        contents.error = QStringLiteral("line %1: %2").arg(contents.badLine).arg(firstWhy);
        if (contents.badLines == 2)
            contents.error += QStringLiteral(", and 1 more line");
        else if (contents.badLines > 2)
            contents.error += QStringLiteral(", and %1 more lines").arg(contents.badLines - 1);
    }
    // From the largest id ever added, so an id removed earlier is not given out again.
    contents.nextId = log.largestId + 1;
    for (const auto &entry : log.live) {
        // A negative `readings` keeps every marker; otherwise a marker past the last reading is
        // only counted.
        if (readings >= 0 && entry.second.index >= readings)
            ++contents.beyondReadings;
        else
            contents.markers.append(entry.second);
    }
    // By reading index, then by id, through Marker::operator<.
    std::sort(contents.markers.begin(), contents.markers.end());
    return contents;
}

QByteArray withoutBadLines(const QByteArray &data, const Contents &contents)
{
    QByteArray kept;
    kept.reserve(data.size() + 2);
    qint64 from = 0;
    // Copies the good bytes from `from` up to `to`.
    const auto keep = [&](qint64 to) {
        if (to > from)
            kept.append(data.constData() + from, int(to - from));
    };
    for (const auto &range : contents.badRanges) {
        keep(range.first);
        from = range.second;
    }
    keep(data.size());
    // A final good line without its end gets one: just LF after a lone CR, else CR LF.
    if (!kept.isEmpty() && !kept.endsWith('\n'))
        kept += kept.endsWith('\r') ? "\n" : "\r\n"; // a last good line without its end
    // A bad first line is a missing or spoilt header: a new one.
    if (contents.badLine == 1)
        kept.prepend(header());
    return kept;
}

QByteArray badLines(const QByteArray &data, const Contents &contents)
{
    QByteArray bad;
    for (const auto &range : contents.badRanges)
        bad.append(data.constData() + range.first, int(range.second - range.first));
    return bad;
}

Contents readFile(const QString &path, qint64 readings, qint64 limit, QByteArray *read)
{
    Contents contents;
    struct stat info {
    };
    // Only a file that is not there means no markers; any other stat failure is left to the open
    // below to report.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT)
        return contents; // no markers
    QString error;
    const int fd = RegularFile::open(path, O_RDONLY, &error);
    if (fd < 0) {
        contents.readFailed = true;
        contents.error = error;
        return contents;
    }
    QByteArray data;
    struct stat opened {
    };
    // The size is checked before reading and the running total while reading, so no more than
    // `limit` bytes are ever held.
    if (::fstat(fd, &opened) == 0 && opened.st_size > limit) {
        ::close(fd);
        contents.readFailed = true;
        contents.size = opened.st_size;
        // limit >> 20 gives MiB: 16777216 bytes shows as 16.
        contents.error = QStringLiteral("larger than %1 MiB").arg(limit >> 20);
        return contents;
    }
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            contents.readFailed = true;
            contents.error = RegularFile::systemError(errno);
            ::close(fd);
            return contents;
        }
        if (n == 0)
            break;
        if (data.size() + n > limit) {
            ::close(fd);
            contents.readFailed = true;
            contents.error = QStringLiteral("larger than %1 MiB").arg(limit >> 20);
            return contents;
        }
        data.append(block, int(n));
    }
    ::close(fd);
    // The caller can pass these same bytes to withoutBadLines() or badLines(), whose byte ranges
    // index them.
    if (read)
        *read = data;
    return parse(data, readings);
}

QString restPath(const QString &markersPath, int badLine, int copy)
{
    if (copy > 1)
        return QStringLiteral("%1.from-line-%2-%3.unreadable")
            .arg(markersPath)
            .arg(badLine)
            .arg(copy);
    return QStringLiteral("%1.from-line-%2.unreadable").arg(markersPath).arg(badLine);
}

} // namespace MarkerFile
