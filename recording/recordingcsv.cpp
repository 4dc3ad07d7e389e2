#include "recordingcsv.h"

#include "dmmdata.h"

#include <QFile>
#include <QIODevice>

#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

constexpr char kTimeColumn[] = "time,";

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

bool digitsAt(const char *p, int count, int &value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    return true;
}

// One field of a line: a view into the file, or into `unquoted` when the field held
// doubled quotes.
struct Field {
    const char *data = nullptr;
    int size = 0;
    QByteArray unquoted;

    QByteArray bytes() const { return QByteArray::fromRawData(data, size); }
    QString text() const { return QString::fromUtf8(data, size); }
};

template <typename T> bool parseInteger(const Field &field, T &value)
{
    const char *end = field.data + field.size;
    const auto result = std::from_chars(field.data, end, value);
    return field.size > 0 && result.ec == std::errc() && result.ptr == end;
}

bool parseDouble(const Field &field, double &value)
{
    const char *end = field.data + field.size;
    const auto result = std::from_chars(field.data, end, value);
    return field.size > 0 && result.ec == std::errc() && result.ptr == end;
}

const char *findQuote(const char *p, const char *end)
{
    return static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
}

// Splits one line (without its line end) into RFC 4180 fields.
bool splitFields(const char *p, const char *end, Field *fields, int capacity, int &count,
                 QString &why)
{
    count = 0;
    for (;;) {
        if (count == capacity) {
            why = QStringLiteral("more than %1 fields").arg(capacity);
            return false;
        }
        Field &field = fields[count++];
        if (p < end && *p == '"') {
            ++p;
            const char *quote = findQuote(p, end);
            if (!quote) {
                why = QStringLiteral("a quoted field is not closed");
                return false;
            }
            field.data = p;
            field.size = int(quote - p);
            p = quote + 1;
            if (p < end && *p == '"') { // doubled quotes inside: collect the text
                field.unquoted = QByteArray(field.data, field.size);
                while (p < end && *p == '"') {
                    field.unquoted.append('"');
                    ++p;
                    quote = findQuote(p, end);
                    if (!quote) {
                        why = QStringLiteral("a quoted field is not closed");
                        return false;
                    }
                    field.unquoted.append(p, int(quote - p));
                    p = quote + 1;
                }
                field.data = field.unquoted.constData();
                field.size = field.unquoted.size();
            }
            if (p < end && *p != ',') {
                why = QStringLiteral("text follows a quoted field");
                return false;
            }
        } else {
            const char *comma = static_cast<const char *>(std::memchr(p, ',', size_t(end - p)));
            const char *stop = comma ? comma : end;
            if (findQuote(p, stop)) {
                why = QStringLiteral("a quote inside an unquoted field");
                return false;
            }
            field.data = p;
            field.size = int(stop - p);
            p = stop;
        }
        if (p == end)
            return true;
        ++p; // the comma
    }
}

// Function and unit texts repeat on every line; one decoded copy per code is shared.
struct TextCache {
    QByteArray raw;
    QString text;
    const QString &get(const Field &field)
    {
        if (text.isNull() || raw != field.bytes()) {
            raw = QByteArray(field.data, field.size);
            text = field.text();
        }
        return text;
    }
};

} // namespace

QByteArray RecordingCsvWriter::header()
{
    return QByteArray(kTimeColumn) + CsvFields::columns() + "\r\n";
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

const QByteArray &RecordingCsvWriter::row(qint64 index, const DMMData &reading)
{
    buffer.resize(0);
    appendTime(buffer, reading.time());
    buffer.append(',');
    fields.append(buffer, index, reading);
    buffer.append("\r\n");
    return buffer;
}

QDateTime RecordingCsvReader::parseTime(const char *p, const char *end)
{
    // 2026-12-13T14:03:07.125+01:00
    constexpr int kLength = 29;
    if (end - p != kLength || p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' ||
        p[16] != ':' || p[19] != '.' || (p[23] != '+' && p[23] != '-') || p[26] != ':')
        return QDateTime();
    int year, month, day, hour, minute, second, ms, offHours, offMinutes;
    if (!digitsAt(p, 4, year) || !digitsAt(p + 5, 2, month) || !digitsAt(p + 8, 2, day) ||
        !digitsAt(p + 11, 2, hour) || !digitsAt(p + 14, 2, minute) ||
        !digitsAt(p + 17, 2, second) || !digitsAt(p + 20, 3, ms) ||
        !digitsAt(p + 24, 2, offHours) || !digitsAt(p + 27, 2, offMinutes))
        return QDateTime();
    if (!QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59 ||
        offHours > 23 || offMinutes > 59)
        return QDateTime();
    const int offset = (p[23] == '-' ? -1 : 1) * (offHours * 3600 + offMinutes * 60);
    const qint64 seconds =
        daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    // Kept at the offset it was recorded with: it shows the same clock time anywhere, and
    // needs no look-up of the local time zone, which costs a file check per call.
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000 + ms, Qt::OffsetFromUTC, offset);
}

RecordingCsvReader::Result RecordingCsvReader::parse(const QByteArray &data, Tail tail)
{
    Result result;
    const auto fail = [&result](int line, const QString &why) {
        result.readings.clear();
        result.badLine = line;
        result.error = QStringLiteral("line %1: %2").arg(line).arg(why);
        return std::move(result);
    };

    const char *p = data.constData();
    const char *const end = p + data.size();
    if (p == end)
        return fail(1, QStringLiteral("the file is empty"));

    constexpr int kColumns = 10;
    Field fields[kColumns];
    TextCache functions[256];
    TextCache units[256];
    const QByteArray header = RecordingCsvWriter::header().chopped(2);

    for (int line = 1; p < end; ++line) {
        const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!newline && tail == Tail::DropUnterminated) {
            result.droppedTail = true;
            if (line == 1)
                return fail(1, QStringLiteral("the header is cut off"));
            break;
        }
        const char *lineEnd = newline ? newline : end;
        const char *next = newline ? newline + 1 : end;
        if (lineEnd > p && lineEnd[-1] == '\r')
            --lineEnd;

        if (line == 1) {
            if (QByteArray::fromRawData(p, int(lineEnd - p)) != header)
                return fail(
                    1, QStringLiteral("the header is not \"%1\"").arg(QString::fromLatin1(header)));
            p = next;
            continue;
        }

        int count = 0;
        QString why;
        if (!splitFields(p, lineEnd, fields, kColumns, count, why))
            return fail(line, why);
        if (count != kColumns)
            return fail(line,
                        QStringLiteral("%1 fields where %2 are expected").arg(count).arg(kColumns));

        const Field &timeField = fields[0];
        const QDateTime time = parseTime(timeField.data, timeField.data + timeField.size);
        if (!time.isValid())
            return fail(line, QStringLiteral("the time \"%1\" is not of the form "
                                             "2026-12-13T14:03:07.125+01:00")
                                  .arg(timeField.text()));
        qint64 index = 0;
        const qint64 expected = qint64(result.readings.size());
        if (!parseInteger(fields[1], index) || index != expected)
            return fail(
                line,
                QStringLiteral("the index \"%1\" is not %2").arg(fields[1].text()).arg(expected));
        int code = 0, range = 0, status = 0, aux = 0;
        if (!parseInteger(fields[2], code) || code < 0 || code > 255)
            return fail(line, QStringLiteral("the code \"%1\" is not a number from 0 to 255")
                                  .arg(fields[2].text()));
        if (!parseInteger(fields[4], range))
            return fail(
                line,
                QStringLiteral("the range \"%1\" is not a whole number").arg(fields[4].text()));
        double value = 0.0;
        if (!parseDouble(fields[6], value))
            return fail(line,
                        QStringLiteral("the value \"%1\" is not a number").arg(fields[6].text()));
        if (!parseInteger(fields[8], status) || status < 0 || status > 0x1ff)
            return fail(line, QStringLiteral("the status \"%1\" is not a number from 0 to 511")
                                  .arg(fields[8].text()));
        if (!parseInteger(fields[9], aux) || aux < 0 || aux > 255)
            return fail(line, QStringLiteral("the aux \"%1\" is not a number from 0 to 255")
                                  .arg(fields[9].text()));

        auto reading = std::make_unique<DMMData>();
        reading->setCode(quint8(code));
        reading->setFunction(functions[code].get(fields[3]));
        reading->setUnit(units[code].get(fields[7]));
        reading->setStatus(quint16(status));
        reading->setRange(range);
        reading->setValueText(fields[5].text());
        reading->setAuxState(quint8(aux));
        reading->setTime(time);
        const double derived = reading->value();
        if (derived != value && !(std::isnan(derived) && std::isnan(value)))
            return fail(line, QStringLiteral("the value %1 does not match the value text \"%2\"")
                                  .arg(fields[6].text())
                                  .arg(fields[5].text()));
        result.readings.push_back(std::move(reading));
        p = next;
    }
    return result;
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

RecordingCsvReader::Result RecordingCsvReader::readFile(const QString &path, Tail tail)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Result result;
        result.error = file.errorString();
        return result;
    }
    return read(file, tail);
}
