#pragma once

// The small texts a publisher puts around the caller's payloads: the serial as a topic level,
// the serial tag of a line-protocol line, a plain number.

#include <QByteArray>
#include <QString>

namespace PublishFormat
{

// The serial as one MQTT topic level: every '+', '#', '/' and '$' and every control
// character (U+0000 to U+001F, U+007F to U+009F) becomes '_', so that the serial can neither
// be a wildcard, nor add a level, nor make a broker topic; an empty serial becomes "_".
// UTF-8, at most 128 bytes (a longer serial is cut at a character boundary).
QByteArray topicLevel(const QString &serial);

// The serial as a line-protocol tag value: ',', '=', ' ' and '\' escaped with '\', line
// breaks and other control characters replaced by ' '; an empty serial becomes "_".
QByteArray tagValue(const QString &serial);

// `line` (one line of the line protocol, with or without its line end) with the tag
// serial=`tag` after the measurement, and a line end. A line that already has a serial tag
// keeps it.
QByteArray withSerialTag(const QByteArray &line, const QByteArray &tag);

// The shortest decimal text that reads back as `value` ("1.2345", "-750", "1e-09");
// "NaN", "inf" and "-inf" as such.
QByteArray number(double value);

// `json` without its trailing line end.
QByteArray withoutLineEnd(const QByteArray &json);

// A library's message as a part of one of ours ("host: connection refused"): every word in
// small letters except abbreviations (a word with two capitals or more: SSL, TLS, QoS), no
// full stop at the end. "SSL handshake failed: ..." stays as it is, "Connection refused."
// becomes "connection refused".
QString midSentence(const QString &message);

} // namespace PublishFormat
