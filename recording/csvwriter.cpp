/*
 * Turns decoded readings into CSV rows. CsvFields::append writes the nine columns of one reading
 * into a caller's buffer, using std::to_chars for numbers and a per-code cache for the function
 * and unit fields. CsvWriter gathers rows in `pending` and passes them to the stdio stream once
 * that buffer reaches kBlock bytes, or on flush() and in its destructor; the header row is written
 * only when writeHeader() is called.
 */
#include "csvwriter.h"

#include "dmmdata.h"

#include <QLocale>

#include <charconv>
#include <cstring>

namespace
{

// 64 KiB: writeReading() flushes once `pending` reaches this, and the constructor reserves twice
// as much, so a full block plus one row fits without the buffer growing.
constexpr int kBlock = 1 << 16;

// A long long needs at most 20 characters (a sign and 19 digits), so 24 bytes always hold it.
void appendInt(QByteArray &out, long long value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, int(result.ptr - buf));
}

void appendNumber(QByteArray &out, double value)
{
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    const int length = int(result.ptr - buf);
    // Both zeros and exponent forms go through CsvFields::number(), so this fast path writes the
    // same text that function would: 0.001 stays "0.001", while 1e-07 from to_chars is rewritten
    // in Qt's style.
    if (value == 0.0 || std::memchr(buf, 'e', size_t(length)))
        out.append(CsvFields::number(value));
    else
        out.append(buf, length);
}

void appendQuoted(QByteArray &out, const QString &text)
{
    // Display texts are plain ASCII; anything else takes the general path.
    for (const QChar c : text) {
        // Non-ASCII text or a quote needs UTF-8 encoding and doubled quotes; otherwise each
        // character is one byte. The value text is always quoted.
        if (c.unicode() >= 0x80 || c == QLatin1Char('"')) {
            out.append(CsvFields::field(text, true));
            return;
        }
    }
    out.append('"');
    for (const QChar c : text)
        out.append(char(c.unicode()));
    out.append('"');
}

} // namespace

QByteArray CsvFields::field(const QString &text, bool force)
{
    QByteArray utf8 = text.toUtf8();
    // "a,b" becomes "\"a,b\"", and a text holding say "hi" becomes one with each quote doubled
    // inside outer quotes.
    const bool quote = force || utf8.contains(',') || utf8.contains('"') || utf8.contains('\n') ||
                       utf8.contains('\r');
    if (!quote)
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

QByteArray CsvFields::number(double value)
{
    // -0.0 compares equal to 0.0, so both zeros give "0".
    if (value == 0.0)
        return QByteArrayLiteral("0"); // no "-0"
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    const QByteArray text(buf, int(result.ptr - buf));
    // Qt writes small and large magnitudes in its own exponent style.
    if (text.contains('e'))
        return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
    return text;
}

const QByteArray &CsvFields::cachedField(Cached &slot, const QString &text)
{
    // A null field means the slot has never been filled; comparing the text replaces the entry
    // when a code's function or unit text changes.
    if (slot.field.isNull() || slot.text != text) {
        slot.text = text;
        slot.field = field(text);
    }
    return slot.field;
}

void CsvFields::append(QByteArray &out, qint64 index, const DMMData &r)
{
    appendInt(out, index);
    out.append(',');
    appendInt(out, r.code());
    out.append(',');
    out.append(cachedField(functions[r.code()], r.function())).append(',');
    appendInt(out, r.range());
    out.append(',');
    appendQuoted(out, r.valueText());
    out.append(',');
    // An overload or an error display shows no number: its value stays empty.
    if (!r.isOL() && !r.isErr())
        appendNumber(out, r.value());
    out.append(',');
    out.append(cachedField(units[r.code()], r.unit())).append(',');
    appendInt(out, r.status());
    out.append(',');
    appendInt(out, r.auxState());
}

void CsvWriter::writeHeader()
{
    pending.append(header());
    pending.append("\r\n");
}

void CsvWriter::writeReading(qint64 index, const DMMData &r)
{
    fields.append(pending, index, r);
    pending.append("\r\n");
    if (pending.size() >= kBlock)
        flush();
}

bool CsvWriter::flush()
{
    if (!pending.isEmpty()) {
        std::fwrite(pending.constData(), 1, size_t(pending.size()), out);
        // Failed writes show in the stream's error indicator, which the return value below tests
        // together with fflush().
        pending.resize(0); // keeps the block's capacity
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
