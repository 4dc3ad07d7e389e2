/*
 * Turns a serial, a double, a line-protocol line or a library message into the small texts put
 * around payloads. topicLevel and tagValue make a serial fit inside an MQTT topic or a
 * line-protocol tag. withSerialTag puts that tag into the caller's line, number prints a double,
 * and midSentence changes a message's case. Each function works on its own input alone and shares
 * no state.
 */
#include "publishformat.h"

#include <QVector>

#include <charconv>
#include <cmath>

namespace PublishFormat
{

namespace
{
constexpr int kLongestLevel = 128;

bool isControl(uint code)
{
    return code < 0x20 || (code >= 0x7f && code <= 0x9f);
}
} // namespace

QByteArray topicLevel(const QString &serial)
{
    QByteArray out;
    const QVector<uint> codes = serial.toUcs4();
    for (const uint code : codes) {
        QByteArray piece;
        // Surrogate values and values above U+10FFFF are not valid characters for UTF-8, so they
        // are replaced like the reserved characters.
        if (code == '+' || code == '#' || code == '/' || code == '$' || isControl(code) ||
            code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            piece = "_";
        else
            piece = QString::fromUcs4(&code, 1).toUtf8();
        // The limit is checked for each whole character before it is appended, so the output never
        // ends inside a UTF-8 sequence. For example, at 126 bytes a 3-byte character stops the
        // loop.
        if (out.size() + piece.size() > kLongestLevel)
            break;
        out.append(piece);
    }
    return out.isEmpty() ? QByteArrayLiteral("_") : out;
}

QByteArray tagValue(const QString &serial)
{
    QByteArray out;
    // This works on the UTF-8 bytes. Every byte of a multibyte character is 0x80 or above, so only
    // ASCII bytes can match the escapes.
    for (const char c : serial.toUtf8()) {
        if (c == ',' || c == '=' || c == ' ' || c == '\\')
            out.append('\\');
        // The uchar cast keeps bytes of multibyte characters, which are negative as a signed char,
        // from being taken as controls.
        out.append(uchar(c) < 0x20 || c == 0x7f ? ' ' : c);
    }
    // A tag value cannot end in a lone backslash or be empty.
    return out.isEmpty() ? QByteArrayLiteral("_") : out;
}

QByteArray withSerialTag(const QByteArray &line, const QByteArray &tag)
{
    QByteArray body = line;
    // Line ends are removed first, so exactly one '\n' ends the result whatever the input had.
    while (body.endsWith('\n') || body.endsWith('\r'))
        body.chop(1);
    // The measurement ends at the first comma or space that is not escaped.
    int end = 0;
    // A backslash and the byte after it are stepped over together, so an escaped comma or space
    // stays in the measurement.
    while (end < body.size() && body[end] != ',' && body[end] != ' ')
        end += body[end] == '\\' ? 2 : 1;
    // A trailing backslash steps two past the end, so end is clamped before it is used as a
    // position.
    end = qMin(end, int(body.size()));
    int tagsEnd = end;
    while (tagsEnd < body.size() && body[tagsEnd] != ' ')
        tagsEnd += body[tagsEnd] == '\\' ? 2 : 1;
    tagsEnd = qMin(tagsEnd, int(body.size()));
    const QByteArray tags = body.mid(end, tagsEnd - end);
    if (!tags.startsWith(",serial=") && !tags.contains(",serial="))
        body.insert(end, ",serial=" + tag);
    body.append('\n');
    return body;
}

QByteArray number(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // -0.0 compares equal to 0.0, so negative zero also prints as "0".
    if (value == 0.0)
        return QByteArrayLiteral("0");
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return QByteArray(buf, int(result.ptr - buf));
}

QByteArray withoutLineEnd(const QByteArray &json)
{
    int size = json.size();
    while (size > 0 && (json[size - 1] == '\n' || json[size - 1] == '\r'))
        --size;
    return size == json.size() ? json : json.left(size);
}

QString midSentence(const QString &message)
{
    QString out = message.trimmed();
    if (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    // A word is a run of letters and digits. A word with fewer than two capitals is lowercased
    // whole: "Connection" becomes "connection", while "QoS" keeps its case.
    for (int start = 0; start < out.size();) {
        int end = start;
        while (end < out.size() && out[end].isLetterOrNumber())
            ++end;
        int capitals = 0;
        for (int i = start; i < end; ++i)
            capitals += out[i].isUpper() ? 1 : 0;
        if (capitals < 2) {
            for (int i = start; i < end; ++i)
                out[i] = out[i].toLower();
        }
        // A position that starts no word is a separator and is skipped by one, so the loop always
        // advances.
        start = end == start ? end + 1 : end;
    }
    return out;
}

} // namespace PublishFormat
