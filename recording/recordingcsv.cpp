#include "recordingcsv.h"

#include <QHash>

#include "csvfieldsplit.h"
#include "dmmdata.h"
#include "regularfile.h"

#include <QFile>
#include <QHash>
#include <QIODevice>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr char kTimeColumn[] = "time,";
constexpr char kSerialColumn[] = ",serial";
constexpr char kNoteColumn[] = ",note";
// The ten columns every recording has, and the optional ones after them.
constexpr int kBaseColumns = 10;
constexpr int kMaxColumns = 12;
constexpr qint64 kBlock = 1 << 20;
// A stream reads smaller blocks: several may be open at once.
constexpr qint64 kStreamBlock = 1 << 18;
constexpr quint16 kOverload = 0x040;
constexpr quint16 kNegative = 0x080;
constexpr quint16 kError = 0x100;

void append2(QByteArray &out, int value)
{
    const char digits[2] = {char('0' + value / 10), char('0' + value % 10)};
    out.append(digits, 2);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

Q_ALWAYS_INLINE bool digitsAt(const char *p, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// The date of the last `time` field read: the rows of a recording share it for a day.
struct DateCache {
    char text[10] = {};
    qint64 days = 0;
    bool valid = false;
};

// A `time` field as milliseconds since the epoch and its UTC offset in seconds.
bool parseTimeField(const char *p, const char *end, qint64 &msecs, int &offset,
                    DateCache *cache = nullptr)
{
    // 2026-12-13T14:03:07.125+01:00
    constexpr int kLength = 29;
    if (end - p != kLength || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' ||
        p[16] != ':' || p[19] != '.' || (p[23] != '+' && p[23] != '-') || p[26] != ':')
        return false;
    qint64 days = 0;
    if (cache && cache->valid && std::memcmp(cache->text, p, sizeof cache->text) == 0) {
        days = cache->days;
    } else {
        int year, month, day;
        if (!digitsAt(p, 4, year) || !digitsAt(p + 5, 2, month) || !digitsAt(p + 8, 2, day) ||
            !QDate::isValid(year, month, day))
            return false;
        days = daysFromCivil(year, month, day);
        if (cache) {
            std::memcpy(cache->text, p, sizeof cache->text);
            cache->days = days;
            cache->valid = true;
        }
    }
    int hour, minute, second, ms, offHours, offMinutes;
    if (!digitsAt(p + 11, 2, hour) || !digitsAt(p + 14, 2, minute) ||
        !digitsAt(p + 17, 2, second) || !digitsAt(p + 20, 3, ms) ||
        !digitsAt(p + 24, 2, offHours) || !digitsAt(p + 27, 2, offMinutes))
        return false;
    if (hour > 23 || minute > 59 || second > 59 || offHours > 23 || offMinutes > 59)
        return false;
    offset = (p[23] == '-' ? -1 : 1) * (offHours * 3600 + offMinutes * 60);
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
    msecs = seconds * 1000 + ms;
    return true;
}

QDateTime timeAt(qint64 msecs, int offset)
{
    // Kept at the offset it was recorded with: it shows the same clock time anywhere, and
    // needs no look-up of the local time zone, which costs a file check per call.
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::OffsetFromUTC, offset);
}

using Field = CsvField;

template <typename T> bool parseInteger(const Field &field, T &value)
{
    const char *p = field.data;
    const char *const end = p + field.size;
    // A few digits, as every row has them, are read here; anything longer as the library
    // reads it (signs, overflow).
    const bool negative = p < end && *p == '-';
    const char *digits = negative ? p + 1 : p;
    if (digits < end && end - digits <= 9) {
        T v = 0;
        for (; digits < end; ++digits) {
            if (*digits < '0' || *digits > '9')
                return false;
            v = T(v * 10 + (*digits - '0'));
        }
        value = negative ? T(-v) : v;
        return true;
    }
    const auto result = std::from_chars(p, end, value);
    return field.size > 0 && result.ec == std::errc() && result.ptr == end;
}

bool parseDouble(const Field &field, double &value)
{
    const char *end = field.data + field.size;
    const auto result = std::from_chars(field.data, end, value);
    return field.size > 0 && result.ec == std::errc() && result.ptr == end;
}

// The value a reading with this display text, status and range gets (DMMData::setValueText).
// Texts as the meter shows them ("- 2.345", ".12345") are read here at once; any other text
// goes the way DMMData reads it.
double textValue(const Field &text, quint16 status, int range)
{
    if (text.size == 0)
        return 0.0; // DMMData keeps the value it starts with for an empty text
    const bool overload = status & kOverload;
    if (overload)
        return status & kNegative ? -double(range) : double(range);
    const char *p = text.data;
    const char *const end = p + text.size;
    while (p < end && *p == '+')
        ++p;
    char digits[48];
    int n = 0;
    bool plain = true;
    for (; p < end && plain; ++p) {
        const char c = *p;
        if (c == ' ')
            continue;
        plain = n < int(sizeof digits) && ((c >= '0' && c <= '9') || c == '.' || c == '-');
        if (plain)
            digits[n++] = c;
    }
    if (plain) {
        // -?D*(.D*)? with at least one digit D: a decimal number in any reading.
        int i = 0, count = 0;
        if (i < n && digits[i] == '-')
            ++i;
        for (; i < n && digits[i] != '.' && digits[i] != '-'; ++i)
            ++count;
        if (i < n && digits[i] == '.')
            ++i;
        for (; i < n && digits[i] != '.' && digits[i] != '-'; ++i)
            ++count;
        double value = 0.0;
        if (i == n && count > 0) {
            const auto result = std::from_chars(digits, digits + n, value);
            if (result.ec == std::errc() && result.ptr == digits + n)
                return value;
        }
    }
    QString shown = text.text();
    int plus = 0;
    while (plus < shown.size() && shown.at(plus) == QLatin1Char('+'))
        ++plus;
    return DMMData::valueOf(shown.mid(plus), overload, status & kNegative, range);
}

// A decimal number without exponent, exactly: "-012.50" is 125 with 1 decimal, negative.
struct Decimal {
    qint64 digits = 0;
    int scale = 0;
    bool negative = false;

    bool operator==(const Decimal &o) const
    {
        return digits == o.digits && scale == o.scale && negative == o.negative;
    }
};

// Reads "-?D*(.D*)?" with at least one digit D and at most 18 digits after leading zeros
// (blanks left out when `blanks` allows them). Two texts of equal decimals are the same
// double whoever reads them.
bool readDecimal(const char *p, const char *end, bool blanks, Decimal &d)
{
    d = Decimal();
    int count = 0;
    int significant = 0;
    bool point = false;
    bool sign = true; // a '-' may come yet
    for (; p < end; ++p) {
        const char c = *p;
        if (c == ' ' && blanks)
            continue;
        if (c == '-' && sign) {
            d.negative = true;
            sign = false;
            continue;
        }
        sign = false;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return false;
        ++count;
        if (point)
            ++d.scale;
        if (d.digits == 0 && c == '0')
            continue;
        if (++significant > 18)
            return false;
        d.digits = d.digits * 10 + (c - '0');
    }
    if (count == 0)
        return false;
    while (d.scale > 0 && d.digits % 10 == 0) {
        d.digits /= 10;
        --d.scale;
    }
    if (d.digits == 0)
        d = Decimal(); // -0 is 0
    return true;
}

// Checks the value field of a row against its value text (what a reading derives from it)
// and that the text shows a number the meter can show.
bool checkValue(const Field &text, const Field &value, quint16 status, int range, bool computed,
                QString &why)
{
    // Plain decimal texts, as the meter shows them, are compared as decimals; anything
    // else, and what the decimals cannot tell, as doubles.
    const bool overload = status & kOverload;
    Decimal shown;
    const char *p = text.data;
    const char *const end = p + text.size;
    while (p < end && *p == '+')
        ++p;
    const bool decimal = !overload && text.size > 0 && readDecimal(p, end, true, shown);
    if (!overload) {
        static const qint64 largest[] = {99999LL,
                                         999990LL,
                                         9999900LL,
                                         99999000LL,
                                         999990000LL,
                                         9999900000LL,
                                         99999000000LL,
                                         999990000000LL,
                                         9999900000000LL,
                                         99999000000000LL,
                                         999990000000000LL,
                                         9999900000000000LL,
                                         99999000000000000LL,
                                         999990000000000000LL};
        const bool within = decimal && shown.scale < int(std::size(largest)) &&
                            shown.digits <= largest[shown.scale];
        if (!within) {
            const double derived = textValue(text, status, range);
            if (!std::isfinite(derived) ||
                (!computed && std::fabs(derived) > RecordingCsvReader::kLargestValue)) {
                why = QStringLiteral("the value text \"%1\" is not a number the meter can show")
                          .arg(text.text());
                return false;
            }
        }
    }
    if (value.size == 0) {
        // An overload or an error display shows no number.
        if (!(status & (kOverload | kError))) {
            why = QStringLiteral("the value is empty, but the reading is no overload or error");
            return false;
        }
        return true;
    }
    Decimal written;
    if (decimal && readDecimal(value.data, value.data + value.size, false, written) &&
        written == shown)
        return true;
    double number = 0.0;
    if (!parseDouble(value, number)) {
        why = QStringLiteral("the value \"%1\" is not a number").arg(value.text());
        return false;
    }
    if (textValue(text, status, range) != number) {
        why = QStringLiteral("the value %1 does not match the value text \"%2\"")
                  .arg(value.text())
                  .arg(text.text());
        return false;
    }
    return true;
}

// Function and unit texts repeat on every line; one decoded copy per code is shared.
struct TextCache {
    QByteArray raw;
    QString text;
    // Compared in place: a QByteArray of the field would cost an allocation.
    Q_ALWAYS_INLINE bool holds(const Field &field) const
    {
        return !text.isNull() && raw.size() == field.size &&
               (field.size == 0 ||
                std::memcmp(raw.constData(), field.data, size_t(field.size)) == 0);
    }
    Q_ALWAYS_INLINE const QString &get(const Field &field)
    {
        if (!holds(field)) {
            raw = QByteArray(field.data, field.size);
            text = field.text();
        }
        return text;
    }
};

// The serials of a file of several meters, whose rows take turns: one decoded copy of each
// of the last few is shared.
struct SerialCache {
    static constexpr int kSize = 16;
    TextCache serials[kSize];
    int count = 0;
    int replace = 0; // the next to give way when all are taken

    Q_ALWAYS_INLINE const QString &get(const Field &field)
    {
        for (int i = 0; i < count; ++i)
            if (serials[i].holds(field))
                return serials[i].text;
        TextCache &slot = count < kSize ? serials[count++] : serials[replace++ % kSize];
        return slot.get(field);
    }
};

// Where a file's fields are: the ten of every row, and the optional columns its header
// names.
struct Layout {
    int count = kBaseColumns;
    int serial = -1; // the field of each, -1 without it
    int note = -1;

    explicit Layout(RecordingColumns c = RecordingColumns())
    {
        if (c.serial)
            serial = count++;
        if (c.note)
            note = count++;
    }
};

// The fields of one row, checked.
struct Row {
    Field fields[kMaxColumns];
    // The optional fields of the row, null without their column.
    const Field *serial = nullptr;
    const Field *note = nullptr;
    qint64 msecs = 0;
    int offset = 0;
    int code = 0;
    int range = 0;
    int status = 0;
    int aux = 0;
    DateCache date;
};

// A serial or a note: any text but control characters, which the writer escapes.
bool checkText(const Field &field, const char *column, QString &why)
{
    for (int i = 0; i < field.size; ++i) {
        const uchar c = uchar(field.data[i]);
        if (c < 0x20 || c == 0x7f) {
            why = QStringLiteral("the %1 holds a control character (0x%2)")
                      .arg(QLatin1String(column))
                      .arg(c, 2, 16, QLatin1Char('0'));
            return false;
        }
    }
    return true;
}

// The rows read so far of each meter of a file with a serial column: a row's index there is
// its meter's own (0, 1, 2, ... per serial); files written before counted the file's rows.
struct MeterRows {
    struct Count {
        QByteArray serial;
        qint64 rows = 0;
    };
    std::vector<Count> counts;
    std::size_t last = 0; // the meter of the row before: rows of one meter come in runs

    // The count of the meter of `serial`, made when it is new.
    Q_ALWAYS_INLINE qint64 &of(const Field &serial)
    {
        const auto same = [&serial](const Count &count) {
            return count.serial.size() == serial.size &&
                   (serial.size == 0 ||
                    std::memcmp(count.serial.constData(), serial.data, size_t(serial.size)) == 0);
        };
        if (last < counts.size() && same(counts[last]))
            return counts[last].rows;
        for (std::size_t i = 0; i < counts.size(); ++i) {
            if (same(counts[i])) {
                last = i;
                return counts[i].rows;
            }
        }
        counts.push_back({QByteArray(serial.data, serial.size), 0});
        last = counts.size() - 1;
        return counts.back().rows;
    }
};

// Checks one line (without its line end) as row `expected` of a file of this layout; in a
// file with a serial column, `meterRows` counts each meter's rows, and the index may be
// either count.
bool parseRow(const char *p, const char *end, qint64 expected, const Layout &layout, Row &row,
              QString &why, MeterRows *meterRows = nullptr)
{
    Field *const fields = row.fields;
    int count = 0;
    // The time comes first and has a fixed length: when it reads there, the fields are
    // split after it (a time holds neither a comma nor a quote).
    constexpr int kTimeLength = 29;
    const bool timeRead = end - p > kTimeLength && p[kTimeLength] == ',' &&
                          parseTimeField(p, p + kTimeLength, row.msecs, row.offset, &row.date);
    if (timeRead) {
        fields[0].data = p;
        fields[0].size = kTimeLength;
        count = 1;
        p += kTimeLength + 1;
    }
    if (!splitCsvFields(p, end, fields, layout.count, count, why))
        return false;
    if (count != layout.count) {
        why = QStringLiteral("%1 fields where %2 are expected").arg(count).arg(layout.count);
        return false;
    }
    const Field &timeField = fields[0];
    if (!timeRead && !parseTimeField(timeField.data, timeField.data + timeField.size, row.msecs,
                                     row.offset, &row.date)) {
        why = QStringLiteral("the time \"%1\" is not of the form 2026-12-13T14:03:07.125+01:00")
                  .arg(timeField.text());
        return false;
    }
    qint64 index = 0;
    const bool perMeter = layout.serial >= 0 && meterRows;
    if (!parseInteger(fields[1], index) || (index != expected && !perMeter)) {
        why = QStringLiteral("the index \"%1\" is not %2").arg(fields[1].text()).arg(expected);
        return false;
    }
    if (!parseInteger(fields[2], row.code) || row.code < 0 || row.code > 255) {
        why = QStringLiteral("the code \"%1\" is not a number from 0 to 255").arg(fields[2].text());
        return false;
    }
    if (!parseInteger(fields[4], row.range)) {
        why = QStringLiteral("the range \"%1\" is not a whole number").arg(fields[4].text());
        return false;
    }
    if (!parseInteger(fields[8], row.status) || row.status < 0 || row.status > 0x1ff) {
        why =
            QStringLiteral("the status \"%1\" is not a number from 0 to 511").arg(fields[8].text());
        return false;
    }
    if (!parseInteger(fields[9], row.aux) || row.aux < 0 || row.aux > 255) {
        why = QStringLiteral("the aux \"%1\" is not a number from 0 to 255").arg(fields[9].text());
        return false;
    }
    if (!checkValue(fields[5], fields[6], quint16(row.status), row.range,
                    row.code == RecordingCsvReader::kCalcCode, why))
        return false;
    if (layout.serial >= 0) {
        row.serial = &fields[layout.serial];
        if (!checkText(*row.serial, "serial", why))
            return false;
        if (perMeter) {
            qint64 &own = meterRows->of(*row.serial);
            if (index != own && index != expected) {
                why = QStringLiteral("the index \"%1\" is not %2 (the meter's) or %3")
                          .arg(fields[1].text())
                          .arg(own)
                          .arg(expected);
                return false;
            }
            ++own;
        }
    }
    if (layout.note >= 0) {
        row.note = &fields[layout.note];
        if (!checkText(*row.note, "note", why))
            return false;
    }
    return true;
}

// The optional columns a header line names, in their order; false for any other line.
bool readHeader(const char *begin, const char *end, RecordingColumns &columns)
{
    static const QByteArray base = RecordingCsvWriter::header().chopped(2);
    // A file saved again by a spreadsheet may start with a UTF-8 byte order mark: no part of
    // the header.
    if (end - begin >= 3 && std::memcmp(begin, "\xEF\xBB\xBF", 3) == 0)
        begin += 3;
    const qint64 length = end - begin;
    if (length < base.size() || std::memcmp(begin, base.constData(), size_t(base.size())) != 0)
        return false;
    const QByteArray rest = QByteArray::fromRawData(begin + base.size(), int(length - base.size()));
    columns = RecordingColumns();
    int at = 0;
    if (rest.mid(at).startsWith(kSerialColumn)) {
        columns.serial = true;
        at += int(sizeof kSerialColumn) - 1;
    }
    if (rest.mid(at).startsWith(kNoteColumn)) {
        columns.note = true;
        at += int(sizeof kNoteColumn) - 1;
    }
    return at == rest.size();
}

// Lines of a file held in memory, or read in blocks: a line longer than the longest row is
// passed over (and reported as such) rather than kept, so memory stays bounded.
class LineReader
{
public:
    // Reads up to `size` bytes into `buffer`: the count, 0 at the end, -1 on an error
    // (with errno set).
    using ReadBlock = std::function<qint64(char *buffer, qint64 size)>;

    explicit LineReader(const QByteArray &data)
        : m_start(data.constData()), m_pos(m_start), m_end(m_start + data.size()), m_eof(true)
    {
    }
    explicit LineReader(ReadBlock read, qint64 block = kBlock)
        : m_read(std::move(read)), m_storage(size_t(block + kLongest + 1))
    {
        m_start = m_pos = m_end = m_storage.data();
    }

    struct Line {
        const char *begin = nullptr; // the text, without LF and a CR before it
        const char *end = nullptr;
        bool terminated = false; // ends in LF
        bool overlong = false;   // longer than kLongest bytes; its text is not given
        qint64 next = 0;         // offset of the byte after the line
    };

    bool next(Line &line)
    {
        for (;;) {
            const char *newline =
                static_cast<const char *>(std::memchr(m_pos, '\n', size_t(m_end - m_pos)));
            if (newline)
                return take(line, newline, true);
            if (m_eof)
                return m_pos < m_end && take(line, m_end, false);
            if (m_end - m_pos > kLongest)
                return skipLongLine(line);
            fill();
        }
    }

    bool failed() const { return m_error != 0; }
    int error() const { return m_error; }

private:
    static constexpr qint64 kLongest = RecordingCsvReader::kLongestLine;

    qint64 offsetOf(const char *p) const { return m_base + (p - m_start); }

    bool take(Line &line, const char *stop, bool terminated)
    {
        line.begin = m_pos;
        line.end = stop;
        line.terminated = terminated;
        line.overlong = stop - m_pos > kLongest;
        m_pos = terminated ? stop + 1 : stop;
        line.next = offsetOf(m_pos);
        if (line.end > line.begin && line.end[-1] == '\r')
            --line.end;
        return true;
    }

    // Moves the unread bytes to the front and reads more after them; sets m_eof at the end.
    void fill()
    {
        const qint64 keep = m_end - m_pos;
        char *const front = m_storage.data();
        std::memmove(front, m_pos, size_t(keep));
        m_base += m_pos - m_start;
        m_start = m_pos = front;
        m_end = front + keep;
        const qint64 n = m_read(front + keep, qint64(m_storage.size()) - keep);
        if (n < 0)
            m_error = errno ? errno : EIO;
        if (n <= 0)
            m_eof = true;
        else
            m_end += n;
    }

    bool skipLongLine(Line &line)
    {
        m_pos = m_end; // dropped unread
        for (;;) {
            fill();
            const char *newline =
                static_cast<const char *>(std::memchr(m_pos, '\n', size_t(m_end - m_pos)));
            if (newline || m_eof) {
                m_pos = newline ? newline + 1 : m_end;
                line.begin = line.end = m_pos;
                line.terminated = newline != nullptr;
                line.overlong = true;
                line.next = offsetOf(m_pos);
                return true;
            }
            m_pos = m_end;
        }
    }

    ReadBlock m_read;
    std::vector<char> m_storage;
    const char *m_start = nullptr;
    const char *m_pos = nullptr;
    const char *m_end = nullptr;
    qint64 m_base = 0; // offset of m_start in the file
    bool m_eof = false;
    int m_error = 0;
};

enum class Cut {
    Strict,           // Tail::Strict
    DropUnterminated, // Tail::DropUnterminated
    DropCutRow,       // a last line without line end is dropped only when a row could have
                      // been cut there (no NUL byte in it, not overlong)
};

// How far the rows of a file read.
struct Pass {
    qint64 rows = 0;
    qint64 validLength = 0; // bytes of the header and the rows read
    int badLine = 0;
    QString error;
    bool readFailed = false;
    bool droppedTail = false;
    bool cancelled = false;
    RecordingColumns columns; // what the header names
};

// The header and the rows of `lines`, one row at a time, up to the first bad line.
class RowStream
{
public:
    RowStream(LineReader &lines, Cut cut) : m_lines(lines), m_cut(cut) {}

    // Reads the next row into row(); false at the end, or at a bad line or a failed read
    // (pass() says which).
    Q_ALWAYS_INLINE bool next()
    {
        if (m_done)
            return false;
        while (m_lines.next(m_line)) {
            ++m_number;
            const qint64 length = m_line.end - m_line.begin;
            if (!m_line.terminated && m_cut != Cut::Strict) {
                const bool nul = !m_line.overlong && std::memchr(m_line.begin, 0, size_t(length));
                if (m_cut == Cut::DropUnterminated || (!m_line.overlong && !nul)) {
                    m_pass.droppedTail = true;
                    if (m_number == 1)
                        return bad(QStringLiteral("the header is cut off"));
                    break;
                }
                // Not a row cut off while it was written: a block the disk never got, or
                // garbage.
                return bad(m_line.overlong ? QStringLiteral("the line is longer than %1 bytes")
                                                 .arg(RecordingCsvReader::kLongestLine)
                                           : QStringLiteral("the line holds NUL bytes"));
            }
            if (m_number == 1) {
                if (m_line.overlong || !readHeader(m_line.begin, m_line.end, m_pass.columns))
                    return bad(headerError());
                m_layout = Layout(m_pass.columns);
                m_pass.validLength = m_line.next;
                continue;
            }
            if (m_line.overlong)
                return bad(QStringLiteral("the line is longer than %1 bytes")
                               .arg(RecordingCsvReader::kLongestLine));
            if (!parseRow(m_line.begin, m_line.end, m_pass.rows, m_layout, m_row, m_why,
                          &m_meterRows)) {
                if (std::memchr(m_line.begin, 0, size_t(length)))
                    m_why = QStringLiteral("the line holds NUL bytes");
                return bad(m_why);
            }
            ++m_pass.rows;
            m_pass.validLength = m_line.next;
            return true;
        }
        m_done = true;
        if (m_lines.failed()) {
            m_pass.readFailed = true;
            m_pass.error = RegularFile::systemError(m_lines.error());
        } else if (m_number == 0) {
            m_number = 1;
            return bad(QStringLiteral("the file is empty"));
        }
        return false;
    }

    const Row &row() const { return m_row; }
    Pass &pass() { return m_pass; }
    // The line of the last row read (1 = the header), and the offset after it.
    int line() const { return m_number; }
    qint64 lineEnd() const { return m_line.next; }

private:
    bool bad(const QString &why)
    {
        m_done = true;
        m_pass.badLine = m_number;
        m_pass.error = QStringLiteral("line %1: %2").arg(m_number).arg(why);
        return false;
    }

    static QString headerError()
    {
        const QString header = QString::fromLatin1(RecordingCsvWriter::header().chopped(2));
        return QStringLiteral("the header is not \"%1\" (with \"%2\", \"%3\" or both after it)")
            .arg(header, QLatin1String(kSerialColumn), QLatin1String(kNoteColumn));
    }

    LineReader &m_lines;
    const Cut m_cut;
    Pass m_pass;
    Layout m_layout;
    MeterRows m_meterRows;
    Row m_row;
    LineReader::Line m_line;
    QString m_why;
    int m_number = 0;
    bool m_done = false;
};

// Reads the header and the rows of `lines` up to the first bad line, handing each row to
// `onRow(const Row &)`.
template <typename OnRow>
Pass readRows(LineReader &lines, Cut cut, qint64 total,
              const RecordingCsvReader::Progress &progress, OnRow onRow)
{
    RowStream rows(lines, cut);
    while (rows.next()) {
        onRow(rows.row());
        Pass &pass = rows.pass();
        if (progress && (pass.rows & 0x3fff) == 0 && !progress(rows.lineEnd(), total)) {
            pass.cancelled = true;
            pass.error = QStringLiteral("the reading was cancelled");
            break;
        }
    }
    return rows.pass();
}

// The reading of a row; function and unit texts shared per code.
Q_ALWAYS_INLINE std::unique_ptr<DMMData> readingOf(const Row &row, TextCache *functions,
                                                   TextCache *units)
{
    auto reading = std::make_unique<DMMData>();
    reading->setCode(quint8(row.code));
    reading->setFunction(functions[row.code].get(row.fields[3]));
    reading->setUnit(units[row.code].get(row.fields[7]));
    reading->setStatus(quint16(row.status));
    reading->setRange(row.range);
    reading->setValueText(row.fields[5].text());
    reading->setAuxState(quint8(row.aux));
    reading->setTime(timeAt(row.msecs, row.offset));
    return reading;
}

// Reads a whole recording into readings.
RecordingCsvReader::Result readAll(LineReader &lines, RecordingCsvReader::Tail tail, qint64 total,
                                   const RecordingCsvReader::Progress &progress)
{
    RecordingCsvReader::Result result;
    TextCache functions[256];
    TextCache units[256];
    const Cut cut = tail == RecordingCsvReader::Tail::Strict ? Cut::Strict : Cut::DropUnterminated;
    SerialCache serial;
    const Pass pass = readRows(lines, cut, total, progress, [&](const Row &row) {
        if (row.serial)
            result.serials.push_back(serial.get(*row.serial));
        if (row.note)
            result.notes.push_back(row.note->size ? row.note->text() : QString());
        result.readings.push_back(readingOf(row, functions, units));
    });
    result.droppedTail = pass.droppedTail;
    result.columns = pass.columns;
    if (!pass.error.isEmpty()) {
        result.readings.clear(); // nothing is handed out half
        result.readings.shrink_to_fit();
        result.serials.clear();
        result.serials.shrink_to_fit();
        result.notes.clear();
        result.notes.shrink_to_fit();
        result.badLine = pass.badLine;
        result.error = pass.error;
        result.cancelled = pass.cancelled;
    }
    return result;
}

RecordingCsvReader::Summary summarise(LineReader &lines, qint64 size)
{
    RecordingCsvReader::Summary summary;
    summary.size = size;
    qint64 lastMsecs = 0;
    int lastOffset = 0;
    const Pass pass = readRows(lines, Cut::DropCutRow, size, {}, [&](const Row &row) {
        if (!summary.start.isValid()) {
            summary.function = row.fields[3].text();
            if (row.serial)
                summary.serial = row.serial->text();
            summary.start = timeAt(row.msecs, row.offset);
        }
        lastMsecs = row.msecs;
        lastOffset = row.offset;
    });
    summary.count = pass.rows;
    summary.validLength = pass.validLength;
    summary.badLine = pass.badLine;
    summary.error = pass.error;
    summary.readFailed = pass.readFailed;
    summary.droppedTail = pass.droppedTail;
    summary.columns = pass.columns;
    if (summary.count > 0)
        summary.end = timeAt(lastMsecs, lastOffset);
    return summary;
}

// Reads blocks of an open file from offset 0 up to `length` bytes, with pread.
LineReader::ReadBlock descriptorBlocks(int fd, qint64 length)
{
    auto offset = std::make_shared<qint64>(0);
    return [fd, length, offset](char *buffer, qint64 size) -> qint64 {
        if (length >= 0)
            size = qMin(size, length - *offset);
        if (size <= 0)
            return 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buffer, size_t(size), off_t(*offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                *offset += n;
            return n;
        }
    };
}

qint64 fileSize(int fd)
{
    struct stat info {
    };
    return ::fstat(fd, &info) == 0 ? qint64(info.st_size) : 0;
}

} // namespace

std::vector<RecordingCsvReader::MeterPart> RecordingCsvReader::byMeter(Result &&result)
{
    std::vector<MeterPart> parts;
    QHash<QString, size_t> partOf;
    const bool notes = !result.notes.empty();
    for (size_t i = 0; i < result.readings.size(); ++i) {
        const QString serial = result.serials.empty() ? QString() : result.serials[i];
        auto found = partOf.constFind(serial);
        if (found == partOf.constEnd()) {
            found = partOf.insert(serial, parts.size());
            parts.push_back(MeterPart());
            parts.back().serial = serial;
        }
        MeterPart &part = parts[*found];
        part.readings.push_back(std::move(result.readings[i]));
        if (notes)
            part.notes.push_back(result.notes[i]);
    }
    result.readings.clear();
    return parts;
}

QByteArray RecordingCsvWriter::header(RecordingColumns columns)
{
    QByteArray line = QByteArray(kTimeColumn) + CsvFields::columns();
    if (columns.serial)
        line += kSerialColumn;
    if (columns.note)
        line += kNoteColumn;
    return line + "\r\n";
}

QByteArray RecordingCsvWriter::textField(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 0x20 && u != 0x7f) {
            escaped += c;
            continue;
        }
        switch (u) {
        case '\n':
            escaped += QLatin1String("\\n");
            break;
        case '\r':
            escaped += QLatin1String("\\r");
            break;
        case '\t':
            escaped += QLatin1String("\\t");
            break;
        default:
            escaped += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        }
    }
    return CsvFields::field(escaped);
}

void RecordingCsvWriter::appendTime(QByteArray &out, const QDateTime &time)
{
    if (!time.isValid())
        return;
    const QDate date = time.date();
    const QTime clock = time.time();
    char buf[24];
    const int year = date.year();
    if (year < 0 || year > 9999)
        return; // not representable in the column's form
    const auto y = std::to_chars(buf, buf + sizeof buf, year);
    out.append(QByteArray(4 - int(y.ptr - buf), '0'));
    out.append(buf, int(y.ptr - buf));
    out.append('-');
    append2(out, date.month());
    out.append('-');
    append2(out, date.day());
    out.append('T');
    append2(out, clock.hour());
    out.append(':');
    append2(out, clock.minute());
    out.append(':');
    append2(out, clock.second());
    out.append('.');
    const int ms = clock.msec();
    const char msDigits[3] = {char('0' + ms / 100), char('0' + ms / 10 % 10), char('0' + ms % 10)};
    out.append(msDigits, 3);
    int offset = time.offsetFromUtc() / 60;
    out.append(offset < 0 ? '-' : '+');
    offset = std::abs(offset);
    append2(out, offset / 60);
    out.append(':');
    append2(out, offset % 60);
}

QByteArray RecordingCsvWriter::timeText(const QDateTime &time)
{
    QByteArray text;
    appendTime(text, time);
    return text;
}

const QByteArray &RecordingCsvWriter::row(qint64 index, const DMMData &reading,
                                          const QString &serial, const QString &note)
{
    buffer.resize(0);
    appendTime(buffer, reading.time());
    buffer.append(',');
    fields.append(buffer, index, reading);
    if (m_columns.serial) {
        if (m_lastSerialField.isNull() || serial != m_lastSerial) {
            m_lastSerial = serial;
            m_lastSerialField = textField(serial);
        }
        buffer.append(',').append(m_lastSerialField);
    }
    if (m_columns.note) {
        buffer.append(',');
        if (!note.isEmpty())
            buffer.append(textField(note));
    }
    buffer.append("\r\n");
    return buffer;
}

QDateTime RecordingCsvReader::parseTime(const char *p, const char *end)
{
    qint64 msecs = 0;
    int offset = 0;
    if (!parseTimeField(p, end, msecs, offset))
        return QDateTime();
    return timeAt(msecs, offset);
}

RecordingCsvReader::Result RecordingCsvReader::parse(const QByteArray &data, Tail tail)
{
    LineReader lines(data);
    return readAll(lines, tail, data.size(), Progress());
}

RecordingCsvReader::Result RecordingCsvReader::read(QIODevice &device, Tail tail)
{
    const QByteArray data = device.readAll();
    if (!device.isSequential() && !device.atEnd()) { // stopped before the end: a read error
        Result result;
        result.error = device.errorString();
        return result;
    }
    return parse(data, tail);
}

RecordingCsvReader::Result RecordingCsvReader::readDescriptor(int fd, qint64 length, Tail tail,
                                                              const Progress &progress)
{
    const qint64 total = length >= 0 ? length : fileSize(fd);
    LineReader lines(descriptorBlocks(fd, length));
    return readAll(lines, tail, total, progress);
}

RecordingCsvReader::Result RecordingCsvReader::readFile(const QString &path, Tail tail,
                                                        const Progress &progress)
{
    Result result;
    const int fd = RegularFile::open(path, O_RDONLY, &result.error);
    if (fd < 0)
        return result;
    result = readDescriptor(fd, -1, tail, progress);
    ::close(fd);
    return result;
}

RecordingCsvReader::Summary RecordingCsvReader::scan(const QByteArray &data)
{
    LineReader lines(data);
    return summarise(lines, data.size());
}

RecordingCsvReader::Summary RecordingCsvReader::scanDescriptor(int fd)
{
    LineReader lines(descriptorBlocks(fd, -1));
    return summarise(lines, fileSize(fd));
}

RecordingCsvReader::Summary RecordingCsvReader::scanFile(const QString &path)
{
    Summary summary;
    const int fd = RegularFile::open(path, O_RDONLY, &summary.error);
    if (fd < 0) {
        summary.readFailed = true;
        return summary;
    }
    summary = scanDescriptor(fd);
    ::close(fd);
    return summary;
}

struct RecordingCsvStream::Private {
    explicit Private(LineReader::ReadBlock read)
        : lines(std::move(read), kStreamBlock), rows(lines, Cut::Strict)
    {
    }
    explicit Private(const QByteArray &data) : lines(data), rows(lines, Cut::Strict) {}
    ~Private()
    {
        if (ownedFd >= 0)
            ::close(ownedFd);
    }

    LineReader lines;
    RowStream rows;
    int ownedFd = -1;
    QString openError; // the file could not be opened
    TextCache functions[256];
    TextCache units[256];
    SerialCache serial;
    QString noSerial;
};

RecordingCsvStream::RecordingCsvStream(const QString &path)
{
    QString error;
    const int fd = RegularFile::open(path, O_RDONLY, &error);
    d = std::make_unique<Private>(descriptorBlocks(fd, -1));
    d->ownedFd = fd;
    if (fd < 0)
        d->openError = error.isEmpty() ? QStringLiteral("cannot be opened") : error;
}

RecordingCsvStream::RecordingCsvStream(int fd, qint64 length)
    : d(std::make_unique<Private>(descriptorBlocks(fd, length)))
{
}

RecordingCsvStream::RecordingCsvStream(const QByteArray &data) : d(std::make_unique<Private>(data))
{
}

RecordingCsvStream::~RecordingCsvStream() = default;

bool RecordingCsvStream::next()
{
    return d->openError.isEmpty() && d->rows.next();
}

bool RecordingCsvStream::ok() const
{
    return error().isEmpty();
}

QString RecordingCsvStream::error() const
{
    return d->openError.isEmpty() ? d->rows.pass().error : d->openError;
}

int RecordingCsvStream::badLine() const
{
    return d->rows.pass().badLine;
}

bool RecordingCsvStream::readFailed() const
{
    return !d->openError.isEmpty() || d->rows.pass().readFailed;
}

qint64 RecordingCsvStream::rows() const
{
    return d->rows.pass().rows;
}

qint64 RecordingCsvStream::validLength() const
{
    return d->rows.pass().validLength;
}

RecordingColumns RecordingCsvStream::columns() const
{
    return d->rows.pass().columns;
}

int RecordingCsvStream::line() const
{
    return d->rows.line();
}

qint64 RecordingCsvStream::index() const
{
    return d->rows.pass().rows - 1;
}

qint64 RecordingCsvStream::msecsSinceEpoch() const
{
    return d->rows.row().msecs;
}

int RecordingCsvStream::utcOffset() const
{
    return d->rows.row().offset;
}

QDateTime RecordingCsvStream::time() const
{
    return timeAt(d->rows.row().msecs, d->rows.row().offset);
}

quint8 RecordingCsvStream::code() const
{
    return quint8(d->rows.row().code);
}

const QString &RecordingCsvStream::function() const
{
    const Row &row = d->rows.row();
    return d->functions[row.code].get(row.fields[3]);
}

const QString &RecordingCsvStream::unit() const
{
    const Row &row = d->rows.row();
    return d->units[row.code].get(row.fields[7]);
}

int RecordingCsvStream::range() const
{
    return d->rows.row().range;
}

quint16 RecordingCsvStream::status() const
{
    return quint16(d->rows.row().status);
}

quint8 RecordingCsvStream::auxState() const
{
    return quint8(d->rows.row().aux);
}

QString RecordingCsvStream::valueText() const
{
    return d->rows.row().fields[5].text();
}

bool RecordingCsvStream::hasValue() const
{
    return !(d->rows.row().status & (kOverload | kError));
}

double RecordingCsvStream::value() const
{
    const Row &row = d->rows.row();
    return textValue(row.fields[5], quint16(row.status), row.range);
}

const QString &RecordingCsvStream::serial() const
{
    const Row &row = d->rows.row();
    return row.serial ? d->serial.get(*row.serial) : d->noSerial;
}

QString RecordingCsvStream::note() const
{
    const Row &row = d->rows.row();
    return row.note ? row.note->text() : QString();
}

std::unique_ptr<DMMData> RecordingCsvStream::reading() const
{
    return readingOf(d->rows.row(), d->functions, d->units);
}
