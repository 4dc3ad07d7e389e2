/*
 * Formats decoded readings as CSV lines into the byte buffer pending, which is handed to the FILE
 * once it holds 64 KiB; the destructor flushes the rest. Numbers go through std::to_chars, falling
 * back to Qt's shortest formatting only for exponent forms. Function and unit fields are encoded
 * once per code and reused while their text stays the same.
 */
#include "csvwriter.h"

#include "dmmdata.h"

#include <QLocale>

#include <charconv>
#include <cstring>

namespace {
// Threshold in bytes: writeReading flushes once pending holds at least this much.
constexpr int kBlock = 1 << 16;
}

QByteArray CsvWriter::field(const QString &text, bool force)
{
    QByteArray utf8 = text.toUtf8();
    // Quoting is decided on the UTF-8 bytes; a field without a comma, a quote, CR or LF is written
    // bare.
    const bool quote = force || utf8.contains(',') || utf8.contains('"') ||
                       utf8.contains('\n') || utf8.contains('\r');
    if (!quote)
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

void CsvWriter::writeHeader()
{
    pending.append(header());
    pending.append("\r\n");
}

QByteArray CsvWriter::number(double value)
{
    // Both +0.0 and -0.0 compare equal to 0.0, so both become "0".
    if (value == 0.0)
        return QByteArrayLiteral("0"); // no "-0"
    char buf[32];
    // to_chars with no format gives the shortest text that reads back as the same double.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    const QByteArray text(buf, int(result.ptr - buf));
    // Qt writes small and large magnitudes in its own exponent style.
    if (text.contains('e'))
        return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
    return text;
}

void CsvWriter::appendNumber(double value)
{
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    const int length = int(result.ptr - buf);
    // The common case appends the to_chars text directly; only zero and exponent forms go through
    // number(), which formats the value again.
    if (value == 0.0 || std::memchr(buf, 'e', size_t(length)))
        pending.append(number(value));
    else
        pending.append(buf, length);
}

void CsvWriter::appendQuoted(const QString &text)
{
    // Display texts are plain ASCII; anything else takes the general path.
    for (const QChar c : text) {
        // A quote would need doubling and a non-ASCII character UTF-8 encoding, so either sends
        // the whole text to field() with quoting forced; otherwise each character is written as
        // one byte.
        if (c.unicode() >= 0x80 || c == QLatin1Char('"')) {
            pending.append(field(text, true));
            return;
        }
    }
    pending.append('"');
    for (const QChar c : text)
        pending.append(char(c.unicode()));
    pending.append('"');
}

void CsvWriter::appendInt(long long value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    pending.append(buf, int(result.ptr - buf));
}

const QByteArray &CsvWriter::cachedField(Cached &slot, const QString &text)
{
    // The slot is encoded again whenever the text differs from the one stored, so a code whose
    // text changes still gets the right field, only without reuse.
    if (slot.field.isNull() || slot.text != text) {
        slot.text = text;
        slot.field = field(text);
    }
    return slot.field;
}

void CsvWriter::writeReading(qint64 index, const DMMData &r)
{
    appendInt(index);
    pending.append(',');
    appendInt(r.code());
    pending.append(',');
    pending.append(cachedField(functions[r.code()], r.function())).append(',');
    appendInt(r.range());
    pending.append(',');
    appendQuoted(r.valueText());
    pending.append(',');
    appendNumber(r.value());
    pending.append(',');
    pending.append(cachedField(units[r.code()], r.unit())).append(',');
    appendInt(r.status());
    pending.append(',');
    appendInt(r.auxState());
    pending.append("\r\n");
    if (pending.size() >= kBlock)
        flush();
}

bool CsvWriter::flush()
{
    if (!pending.isEmpty()) {
        std::fwrite(pending.constData(), 1, size_t(pending.size()), out);
        pending.resize(0); // keeps the block's capacity
    }
    // Also reports the stream's error flag, so an earlier failed fwrite makes this false too.
    return std::fflush(out) == 0 && !std::ferror(out);
}
