// The texts a publisher adds around the caller's payloads: the serial as one topic level and
// as a tag, the serial tag in a line of the line protocol, plain numbers, InfluxDB's refusals.

#include "influxpublisher.h"
#include "publishformat.h"

#include <QtTest>

class TstPublishFormat : public QObject
{
    Q_OBJECT

private slots:
    void topicLevel_data();
    void topicLevel();
    void tagValue_data();
    void tagValue();
    void serialTag_data();
    void serialTag();
    void number_data();
    void number();
    void influxError_data();
    void influxError();
    void partialWrite_data();
    void partialWrite();
    void midSentence_data();
    void midSentence();
};

void TstPublishFormat::topicLevel_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("level");
    QTest::newRow("plain") << "KV0001A" << QByteArray("KV0001A");
    QTest::newRow("wildcards and level separator") << "a+b#c/d" << QByteArray("a_b_c_d");
    QTest::newRow("broker's $") << "$SYS" << QByteArray("_SYS");
    // The literal is split after \x7f so that the following c is not read as another hex digit of
    // that escape; the row checks that DEL, line feed and the C0 control \x01 each become an
    // underscore.
    QTest::newRow("control characters") << QStringLiteral("a\nb\x7f"
                                                          "c\x01")
                                        << QByteArray("a_b_c_");
    QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << QByteArray("a_b");
    // fromUtf16 with an explicit length of 3 keeps the embedded NUL, which would otherwise end the
    // string at the first character.
    QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << QByteArray("a_b");
    // The expected bytes are ü in UTF-8, and the literal is split so that f does not join the \xbc
    // escape; non-ASCII letters pass through encoded rather than replaced.
    QTest::newRow("non-ASCII kept") << QStringLiteral("Prüf")
                                    << QByteArray("Pr\xc3\xbc"
                                                  "f");
    QTest::newRow("space kept") << "KV 1" << QByteArray("KV 1");
    // An empty serial cannot be an empty topic level, so the expected level is a single
    // underscore.
    QTest::newRow("empty") << "" << QByteArray("_");
    // A lone high surrogate has no UTF-8 form, so the expected level is the three UTF-8 bytes of
    // the replacement character U+FFFD.
    QTest::newRow("lone surrogate: the replacement character")
        << QString(QChar(0xd800)) << QByteArray("\xef\xbf\xbd");
    // The limit is counted in UTF-8 bytes: 200 ASCII characters are 200 bytes and are cut to the
    // first 128.
    QTest::newRow("cut at 128 bytes") << QString(200, QLatin1Char('x')) << QByteArray(128, 'x');
    // 65 two-byte characters make 130 bytes; the expected 128 bytes are exactly the first 64 whole
    // characters, so the cut lands on a character boundary.
    QTest::newRow("cut at a character boundary")
        << QString(63, QChar(0x00fc)) + QStringLiteral("\u00fc\u00fc")
        << QByteArray().append(QString(64, QChar(0x00fc)).toUtf8());
}

void TstPublishFormat::topicLevel()
{
    QFETCH(QString, serial);
    // QTEST compares the returned level with the current row's "level" column.
    QTEST(PublishFormat::topicLevel(serial), "level");
}

void TstPublishFormat::tagValue_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("tag");
    // Each of these rows is a case for PublishFormat::tagValue, run once per row by tagValue().
    QTest::newRow("plain") << "KV0001A" << QByteArray("KV0001A");
    // In C++ the serial reads a,b=c d\e; comma, equals sign, space and backslash each get a
    // backslash before them, as the line protocol needs inside a tag value.
    QTest::newRow("escaped") << "a,b=c d\\e" << QByteArray("a\\,b\\=c\\ d\\\\e");
    // A line break would end the line of the line protocol, so it becomes a plain space instead of
    // being escaped.
    QTest::newRow("line break") << "a\nb" << QByteArray("a b");
    QTest::newRow("empty") << "" << QByteArray("_");
}

void TstPublishFormat::tagValue()
{
    QFETCH(QString, serial);
    QTEST(PublishFormat::tagValue(serial), "tag");
}

void TstPublishFormat::serialTag_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("expected");
    // withSerialTag puts ,serial=S1 right after the measurement, so it comes before any existing
    // tags.
    QTest::newRow("after the measurement, before the tags")
        << QByteArray("kv4410,function=DC,unit=V value=1 17\n")
        << QByteArray("kv4410,serial=S1,function=DC,unit=V value=1 17\n");
    QTest::newRow("no tags") << QByteArray("kv4410 value_text=\"OL\" 17\n")
                             << QByteArray("kv4410,serial=S1 value_text=\"OL\" 17\n");
    // A line without its final newline gets one, so lines can be joined into one body.
    QTest::newRow("no line end") << QByteArray("kv4410 value=1 17")
                                 << QByteArray("kv4410,serial=S1 value=1 17\n");
    // The escaped comma belongs to the measurement name; the tag goes after the first unescaped
    // comma.
    QTest::newRow("escaped comma in the measurement")
        << QByteArray("kv\\,4410,unit=V value=1 17\n")
        << QByteArray("kv\\,4410,serial=S1,unit=V value=1 17\n");
    // A line that already has a serial tag comes back unchanged, whatever its value.
    QTest::newRow("serial tag kept")
        << QByteArray("kv4410,serial=X value=1 17\n") << QByteArray("kv4410,serial=X value=1 17\n");
    // ,serial= inside a quoted field value is not a tag, so the serial tag is still added after
    // the measurement.
    QTest::newRow("serial in a field is not a tag")
        << QByteArray("kv4410 note=\",serial=\" 17\n")
        << QByteArray("kv4410,serial=S1 note=\",serial=\" 17\n");
    // A backslash at the very end escapes nothing, so the tag is added after it and a newline is
    // appended.
    QTest::newRow("trailing backslash") << QByteArray("kv\\") << QByteArray("kv\\,serial=S1\n");
}

void TstPublishFormat::serialTag()
{
    QFETCH(QByteArray, line);
    // Every row uses the serial S1, matching the expected lines.
    QTEST(PublishFormat::withSerialTag(line, "S1"), "expected");
}

void TstPublishFormat::number_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("text");
    // A whole number is written without a decimal point or fraction.
    QTest::newRow("integer") << -750.0 << QByteArray("-750");
    QTest::newRow("decimal") << 1.2345 << QByteArray("1.2345");
    // Negative zero is written as 0, without a sign.
    QTest::newRow("negative zero") << -0.0 << QByteArray("0");
    // Very small values use exponent form with at least two exponent digits.
    QTest::newRow("small") << 1e-9 << QByteArray("1e-09");
    // The shortest text that reads back as the same double: 0.1 + 0.2 is not exactly 0.3, and all
    // 17 significant digits are kept.
    QTest::newRow("shortest round trip") << 0.1 + 0.2 << QByteArray("0.30000000000000004");
    QTest::newRow("infinite") << qInf() << QByteArray("inf");
}

void TstPublishFormat::number()
{
    QFETCH(double, value);
    QTEST(PublishFormat::number(value), "text");
}

void TstPublishFormat::influxError_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    // When the header has text it wins over the body, even a JSON body with an error of its own.
    QTest::newRow("header") << 404 << QByteArray("database not found: \"lab\"")
                            << QByteArray("{\"error\":\"other\"}")
                            << "404: database not found: \"lab\"";
    // A 1.x style body carries the reason in "error"; a 2.x style body in "message".
    QTest::newRow("1.x JSON body")
        << 400 << QByteArray() << QByteArray("{\"error\":\"bad\"}") << "400: bad";
    QTest::newRow("2.x JSON body")
        << 401 << QByteArray()
        << QByteArray("{\"code\":\"unauthorized\",\"message\":\"unauthorized access\"}")
        << "401: unauthorized access";
    // CR LF collapses to a single space and the trailing control character \x01 is dropped.
    QTest::newRow("text body, line breaks")
        << 502 << QByteArray() << QByteArray("Bad\r\nGateway\x01") << "502: Bad Gateway";
    QTest::newRow("nothing") << 500 << QByteArray() << QByteArray() << "500";
    // The detail after the status is cut to 200 characters: 197 of the text plus three dots.
    QTest::newRow("long") << 500 << QByteArray(1000, 'x') << QByteArray()
                          << "500: " + QString(197, QLatin1Char('x')) + "...";
    // JSON without a recognised key gives the status alone, not the raw JSON.
    QTest::newRow("JSON without error") << 400 << QByteArray() << QByteArray("{\"a\":1}") << "400";
}

void TstPublishFormat::influxError()
{
    QFETCH(int, status);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    QTEST(InfluxPublisher::errorText(status, header, body), "text");
}

// droppedLines is always called with a batch of 10; only a partial write with a usable dropped=N
// of at most 10 yields N, every other row counts the whole batch of 10 as dropped.
void TstPublishFormat::partialWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dropped");
    QTest::newRow("partial write") << "400: partial write: field type conflict: input field "
                                      "\"value\" is type string dropped=1"
                                   << 1;
    QTest::newRow("not partial") << "400: unable to parse 'x': missing fields" << 10;
    QTest::newRow("more than the batch") << "400: partial write: x dropped=11" << 10;
    QTest::newRow("no number") << "400: partial write: x dropped=" << 10;
    // 99999999999999999999 does not fit in an integer, so it is treated like a missing number.
    QTest::newRow("huge number") << "400: partial write: dropped=99999999999999999999" << 10;
}

void TstPublishFormat::partialWrite()
{
    QFETCH(QString, text);
    // droppedLines' result is cast to int to match the int column.
    QTEST(int(InfluxPublisher::droppedLines(text, 10)), "dropped");
}

void TstPublishFormat::midSentence_data()
{
    // midSentence makes a message fit after a colon in another sentence: the first letter is
    // lowercased and a final full stop removed.
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("part");
    QTest::newRow("a sentence") << "Connection refused"
                                << "connection refused";
    QTest::newRow("full stop") << "Lookup error."
                               << "lookup error";
    // A first word in capitals such as SSL keeps its case, and a message without a final full stop
    // keeps its end.
    QTest::newRow("abbreviation first")
        << "SSL handshake failed: error:0A00010B:SSL routines::wrong version number"
        << "SSL handshake failed: error:0A00010B:SSL routines::wrong version number";
    QTest::newRow("abbreviation inside") << "A TLS error occurred."
                                         << "a TLS error occurred";
    // QoS has more than one capital, so it is kept as is.
    QTest::newRow("mixed abbreviation") << "QoS not supported"
                                        << "QoS not supported";
    // A capitalised word later on is lowercased too, while an abbreviation such as TLS keeps its
    // case wherever it stands.
    QTest::newRow("capitalised words") << "Connection Refused: not authorised."
                                       << "connection refused: not authorised";
    QTest::newRow("empty") << ""
                           << "";
}

void TstPublishFormat::midSentence()
{
    QFETCH(QString, message);
    QFETCH(QString, part);
    QCOMPARE(PublishFormat::midSentence(message), part);
}

QTEST_GUILESS_MAIN(TstPublishFormat)
#include "tst_publishformat.moc"
