// The frame decoder: cutting, checking and decoding meter frames.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"
#include "meterframe.h"
#include "samplecapture.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace
{

// One frame: five display digits (nibbles, may be above 9), point code,
// auxiliary state, status byte and the Err bit; checksum filled in.
QByteArray frame(int code, std::array<int, 5> digits, int point = 0, int aux = 0, int status = 0,
                 bool err = false)
{
    // Each field is copied into the encoder's own types. encode then computes the checksum, so
    // callers never supply one.
    MeterFrame::Fields f;
    f.code = uint8_t(code);
    for (std::size_t i = 0; i < 5; ++i)
        f.digits[i] = uint8_t(digits[i]);
    f.point = uint8_t(point);
    f.aux = uint8_t(aux);
    f.status = uint8_t(status);
    f.err = err;
    // The fixed byte array becomes a QByteArray so tests can join and slice frames as a serial
    // line would deliver them.
    const MeterFrame::Bytes b = MeterFrame::encode(f);
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

QByteArray hex(const char *text)
{
    // Used for frames written out as hex, including ones whose checksum byte has been changed
    // deliberately.
    return QByteArray::fromHex(text);
}

// The time the arrival clock reads in arrivalTimes().
qint64 gClockNow = 0;
// Passed to ArrivalClock as its time source. Each chunk therefore appears to be read at exactly
// the gClockNow set just before it is decoded.
qint64 testClock()
{
    return gClockNow;
}

} // namespace

// Tests FrameDecoder and MeterFrame. Bytes go through a shared buffer, codes are looked up in the
// real function table, and the decoded readings are collected in order.
class TstFrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    // The table is built once for all tests and deleted after the last one. Every lookup goes
    // through findFunctionIn on it.
    void initTestCase() { table = createFunctionTable(); }
    void cleanupTestCase() { qDeleteAll(table); }
    // Runs after every test function and every data row, so readings and partial-frame bytes never
    // carry over into the next row.
    void cleanup()
    {
        readings.clear();
        buffer.clear();
    }

    void valueText_data();
    void valueText();
    void decodedFields();
    void encodeFromDisplay_data();
    void encodeFromDisplay();
    void sampleCaptureIsEncoded();
    void stream_data();
    void stream();
    void checksumErrorLogLine();
    void bufferStaysBounded_data();
    void bufferStaysBounded();
    void repeatedFramesDecodeAlike();
    void arrivalTimes_data();
    void arrivalTimes();
    void checksumErrorsAreLocated();

private:
    // Passes each chunk through decodeChunk with the shared buffer and adds up the reading,
    // checksum-error and unknown-code counts. If kFrameSize bytes or more are still buffered after
    // a chunk, it returns at once, leaving that state for the caller's size checks.
    FrameDecoder::Stats feed(const QList<QByteArray> &chunks)
    {
        FrameDecoder::Stats total;
        for (const QByteArray &chunk : chunks) {
            const auto s = FrameDecoder::decodeChunk(
                buffer, chunk, [this](quint8 c) { return findFunctionIn(table, c); },
                [this](DMMData *r) { readings.emplace_back(r); });
            total.readings += s.readings;
            total.checksumErrors += s.checksumErrors;
            total.unknownCodes += s.unknownCodes;
            // Between calls at most one partial frame may wait.
            if (buffer.size() >= FrameDecoder::kFrameSize)
                return total;
        }
        return total;
    }
    // Collects the value texts of the readings in arrival order, for comparison with the expected
    // list.
    QStringList texts() const
    {
        QStringList t;
        for (const auto &r : readings)
            t << r->valueText();
        return t;
    }

    QList<DMMFunction *> table;
    QByteArray buffer;
    // Owns every reading decoded in the current test; cleanup empties it.
    std::vector<std::unique_ptr<DMMData>> readings;
};

void TstFrameDecoder::valueText_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");

    QTest::newRow("DC 2 V frame 1.2345") << hex("AC0345230104001C") << "1.2345" << 1.2345;
    QTest::newRow("DC 20 V frame minus 2.345") << hex("AC0445230003801B") << "- 2.345" << -2.345;
    // With the Err bit set, the text shows Err in the digit places, keeps the point, and the value
    // is 0.
    QTest::newRow("Err bit set on the 1.2345 frame") << hex("AC0345230104009C") << " . Err" << 0.0;
    QTest::newRow("Err without point")
        << frame(3, {1, 2, 3, 4, 5}, 0, 0, 0, true) << "  Err" << 0.0;
    QTest::newRow("Err with minus")
        << frame(3, {1, 2, 3, 4, 5}, 0, 0, 0x80, true) << "-  Err" << 0.0;
    // The overload bit 0x40 gives "  OL ", and the value is the function's range: 200 here. Code
    // 0x2B has range 0, which gives 0.
    QTest::newRow("OL range 200") << frame(5, {0, 0, 0, 0, 0}, 0, 0, 0x40) << "  OL " << 200.0;
    // Point code 3 places the point just before OL, and 0xC0 adds the minus, so the value is -200.
    QTest::newRow("OL range 200 minus, point 3")
        << frame(5, {0, 0, 0, 0, 0}, 3, 0, 0xC0) << "-  .OL " << -200.0;
    QTest::newRow("OL range 0") << frame(0x2B, {0, 0, 0, 0, 0}, 0, 0, 0x40) << "  OL " << 0.0;
    // Only the first leading zero is blanked: digits 0,0,1,2,3 with point code 3 give " 0.123".
    QTest::newRow("only first zero blanked") << frame(3, {0, 0, 1, 2, 3}, 3) << " 0.123" << 0.123;
    // A nibble above 9 is shown as the character that many places after '0', so 10, 11, 14 and 15
    // print as ':', ';', '>' and '?'. The value is then 0.
    QTest::newRow("nibbles above 9") << frame(3, {1, 10, 11, 14, 15}) << "1:;>?" << 0.0;
    // A leading nibble above 9 is shown as '<', not blanked like a zero.
    QTest::newRow("nibble above 9 leading") << frame(3, {12, 1, 2, 3, 4}) << "<1234" << 0.0;

    // Every point code: p = (5 - n) mod 16; a point only for p < 5.
    const char *withPoint[16] = {"12345", "1234.5", "123.45", "12.345", "1.2345", ".12345",
                                 "12345", "12345",  "12345",  "12345",  "12345",  "12345",
                                 "12345", "12345",  "12345",  "12345"};
    for (int n = 0; n < 16; ++n) {
        const QString t = QString::fromLatin1(withPoint[n]);
        QTest::addRow("point code %d", n) << frame(3, {1, 2, 3, 4, 5}, n) << t << t.toDouble();
    }
}

void TstFrameDecoder::encodeFromDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("valid");

    // The valid rows use five places after an optional minus, with at most one point, where blanks
    // may stand in for leading zeros or around OL.
    QTest::newRow("point after one digit") << "1.2345" << 0 << true;
    QTest::newRow("minus, blanked zero") << "- 2.345" << 0 << true;
    QTest::newRow("leading zero blanked") << " 0.123" << 0 << true;
    QTest::newRow("no point") << "12345" << 0 << true;
    QTest::newRow("point first") << ".12345" << 0 << true;
    QTest::newRow("point before last") << "1234.5" << 0 << true;
    QTest::newRow("overload") << "  OL " << 0 << true;
    QTest::newRow("overload minus") << "-  OL " << 0 << true;
    QTest::newRow("with HOLD and REL")
        << "12.345" << int(MeterFrame::kHold | MeterFrame::kRel) << true;
    // Each rejected row breaks that form: six or four digits, two points, a point in last place, a
    // blank between digits, or a letter that is not part of OL.
    QTest::newRow("six digits") << "123456" << 0 << false;
    QTest::newRow("four digits") << "1.234" << 0 << false;
    QTest::newRow("two points") << "1.2.345" << 0 << false;
    QTest::newRow("point last") << "12345." << 0 << false;
    QTest::newRow("blank inside") << "12 45" << 0 << false;
    QTest::newRow("letters") << "12a45" << 0 << false;
}

// The encoder is the decoder's inverse: the frame for a display text decodes to
// that text, with the status bits asked for.
void TstFrameDecoder::encodeFromDisplay()
{
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(bool, valid);
    MeterFrame::Fields fields;
    const QByteArray text = display.toLatin1();
    // fromDisplay returns whether the text could be encoded; fields is used only when it could.
    QCOMPARE(MeterFrame::fromDisplay(0x03,
                                     std::string_view(text.constData(), std::size_t(text.size())),
                                     uint8_t(status), &fields),
             valid);
    if (!valid)
        return;
    const MeterFrame::Bytes b = MeterFrame::encode(fields);
    // The encoded frame must pass its own checksum and decode back to exactly the display text.
    QVERIFY(FrameDecoder::checksumOk(b.data()));
    QCOMPARE(FrameDecoder::valueText(b.data()), display);
    // Every requested status bit must be set in byte 6. The mask allows other bits there, such as
    // the minus for "- 2.345".
    QCOMPARE(b[6] & status, status);
}

// The capture the tools' tests decode is the one described in samplecapture.h.
void TstFrameDecoder::sampleCaptureIsEncoded()
{
    // KV4410_TEST_DATA names the directory that holds sample.bin. If the file cannot be opened,
    // the failure message shows the path that was tried.
    QFile file(qEnvironmentVariable("KV4410_TEST_DATA") + QStringLiteral("/sample.bin"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const std::vector<uint8_t> expected = SampleCapture::bytes();
    // The file must match the bytes SampleCapture builds, byte for byte.
    QCOMPARE(file.readAll(),
             QByteArray(reinterpret_cast<const char *>(expected.data()), int(expected.size())));
}

void TstFrameDecoder::valueText()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    QFETCH(double, value);
    // Each frame fed alone must yield exactly one reading.
    QCOMPARE(feed({frame}).readings, 1);
    QCOMPARE(readings.front()->valueText(), text);
    QCOMPARE(readings.front()->value(), value);
    // A recording keeps the text of every reading: no room beyond the text itself.
    QCOMPARE(FrameDecoder::valueText(reinterpret_cast<const uchar *>(frame.constData())).capacity(),
             text.size());
}

void TstFrameDecoder::decodedFields()
{
    const QDateTime before = QDateTime::currentDateTime();
    // Code 0x2A, digits 0,0,5,0,0, point code 2, aux 3, status 0x3B. 0x3B is
    // 0x01+0x02+0x08+0x10+0x20: MIN, MAX, REL, HOLD and HV, with no OL or minus bit.
    feed({frame(0x2A, {0, 0, 5, 0, 0}, 2, 3, 0x3B)});
    QCOMPARE(readings.size(), size_t(1));
    const DMMData &r = *readings.front();
    QCOMPARE(r.code(), quint8(0x2A));
    QCOMPARE(r.function(), QStringLiteral("SCR"));
    QCOMPARE(r.unit(), QStringLiteral("V"));
    // Function name, unit and range come from the table entry for code 0x2A, not from the frame.
    QCOMPARE(r.range(), 0);
    QCOMPARE(r.auxState(), quint8(3));
    QCOMPARE(r.status(), quint16(0x3B));
    QVERIFY(r.isMin() && r.isMax() && r.isRel() && r.isHold() && r.isHV());
    QVERIFY(!r.isOL() && !r.isNegative() && !r.isErr());
    // Point code 2 gives p = 3, so "005.00", and blanking the first zero gives " 05.00".
    QCOMPARE(r.valueText(), QStringLiteral(" 05.00"));
    // The reading is stamped while it is decoded, so its time falls between the two clock reads.
    QVERIFY(r.time() >= before && r.time() <= QDateTime::currentDateTime());
    // The local date and time of day, and the offset that holds at that instant.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(r.time().toMSecsSinceEpoch());
    QCOMPARE(r.time().offsetFromUtc(), local.offsetFromUtc());
    const QString form = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QCOMPARE(r.time().toString(form), local.toString(form));
}

void TstFrameDecoder::stream_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("checksumErrors");
    QTest::addColumn<int>("left"); // bytes waiting in the buffer at the end

    // a decodes to "1.2345". b, with point code 3 and minus bit 0x80, decodes to "- 2.345", its
    // first zero blanked.
    const QByteArray a = frame(3, {1, 2, 3, 4, 5}, 4);
    const QByteArray b = frame(4, {0, 2, 3, 4, 5}, 3, 0, 0x80);
    QByteArray bad = a;
    // Flipping the low bit of the checksum byte makes the frame fail its check.
    bad[7] = char(bad[7] ^ 0x01);

    QTest::newRow("two frames in one chunk")
        << QList<QByteArray>{a + b} << QStringList{"1.2345", "- 2.345"} << 0 << 0;
    QTest::newRow("frame split over two chunks")
        << QList<QByteArray>{a.left(3), a.mid(3)} << QStringList{"1.2345"} << 0 << 0;
    QTest::newRow("frame split byte by byte")
        << QList<QByteArray>{a.mid(0, 1), a.mid(1, 1), a.mid(2, 1), a.mid(3, 1),
                             a.mid(4, 1), a.mid(5, 1), a.mid(6, 1), a.mid(7, 1)}
        << QStringList{"1.2345"} << 0 << 0;
    // The first five bytes of b stay in the buffer as the expected left count, waiting for the
    // rest of b.
    QTest::newRow("partial frame waits")
        << QList<QByteArray>{a + b.left(5)} << QStringList{"1.2345"} << 0 << 5;
    // Bytes before the first sync byte are dropped without counting as errors.
    QTest::newRow("garbage before first frame")
        << QList<QByteArray>{QByteArray("\x01\x02\x03 noise", 9) + a} << QStringList{"1.2345"} << 0
        << 0;
    // The eight bytes starting at the false sync fail their check and count as one error. Decoding
    // then resumes at a's own sync, so a is still read.
    QTest::newRow("false sync right before a frame")
        << QList<QByteArray>{QByteArray("xx\xAC\x00", 4) + a} << QStringList{"1.2345"} << 1 << 0;
    QTest::newRow("bad checksum then good frame")
        << QList<QByteArray>{bad + b} << QStringList{"- 2.345"} << 1 << 0;
    // Codes 0x2E and 0xA3 have no table entry. Their frames are consumed whole, produce no reading
    // and no checksum error, and a still decodes after them.
    QTest::newRow("code without entry is consumed")
        << QList<QByteArray>{frame(0x2E, {1, 1, 1, 1, 1}) + frame(0xA3, {1, 1, 1, 1, 1}) + a}
        << QStringList{"1.2345"} << 0 << 0;
    // Code 0x00 has an entry, so its frame yields a reading. With no point, digits 0,0,0,4,2 show
    // as " 0042", only the first zero blanked.
    QTest::newRow("empty entry is handed on")
        << QList<QByteArray>{frame(0x00, {0, 0, 0, 4, 2})} << QStringList{" 0042"} << 0 << 0;
    // Without any sync byte every byte is dropped, so nothing is left waiting.
    QTest::newRow("no sync byte at all")
        << QList<QByteArray>{QByteArray(1000, 'x'), QByteArray(10, '\0')} << QStringList{} << 0
        << 0;
    // The middle chunk holds no sync byte. It must still be joined to the two waiting bytes rather
    // than discarded.
    QTest::newRow("chunk without sync after partial frame")
        << QList<QByteArray>{a.left(2), a.mid(2, 3), a.mid(5)} << QStringList{"1.2345"} << 0 << 0;
}

void TstFrameDecoder::stream()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, texts);
    QFETCH(int, checksumErrors);
    QFETCH(int, left);
    // Each checksum error logs a debug line, which the test must expect or it fails.
    if (checksumErrors)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Check Sum error")));
    const auto stats = feed(chunks);
    QCOMPARE(this->texts(), texts);
    QCOMPARE(stats.readings, texts.size());
    QCOMPARE(stats.checksumErrors, checksumErrors);
    // Only the tail of an incomplete frame may remain after the last chunk.
    QCOMPARE(buffer.size(), left);
}

void TstFrameDecoder::checksumErrorLogLine()
{
    // Sum of AC 03 45 23 01 04 00 is 0x11C: S = 0x1c; R is the corrupted byte.
    QTest::ignoreMessage(QtDebugMsg, "Check Sum error. \"d\" \"1c\"");
    // The message gives the received byte first and the computed sum second, in lower-case hex
    // without leading zeros, so 0x0D prints as d.
    const auto stats = feed({hex("AC0345230104000D")});
    QCOMPARE(stats.checksumErrors, 1);
    QVERIFY(readings.empty());
}

void TstFrameDecoder::bufferStaysBounded_data()
{
    QTest::addColumn<QByteArray>("noise");
    // 1 MiB without a sync byte, and 64 KiB made only of sync bytes.
    QTest::newRow("no sync") << QByteArray(1 << 20, 'z');
    QTest::newRow("sync bytes only") << QByteArray(1 << 16, char(0xAC));
    QByteArray mixed;
    for (int i = 0; i < 1 << 16; ++i)
        mixed.append(char((i * 37) & 0xFF));
    QTest::newRow("counting bytes") << mixed;
}

void TstFrameDecoder::bufferStaysBounded()
{
    QFETCH(QByteArray, noise);
    // The noise makes many checksum-error lines, so every message is discarded until the previous
    // handler is restored.
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // 997 is not a multiple of 8, so chunk edges fall at shifting offsets inside candidate frames.
    for (int i = 0; i < noise.size(); i += 997) {
        feed({noise.mid(i, 997)});
        // After every chunk, less than one frame is waiting and any waiting bytes start with the
        // sync byte, so noise never piles up.
        QVERIFY2(buffer.size() < FrameDecoder::kFrameSize, "buffer keeps more than a frame");
        QVERIFY(buffer.isEmpty() || buffer.at(0) == FrameDecoder::kSync);
    }
    qInstallMessageHandler(previous);
}

// A frame like the one before is not decoded again but copied from its reading: every
// field must be what decoding it gives, also when the function table says otherwise now.
void TstFrameDecoder::repeatedFramesDecodeAlike()
{
    const QByteArray a = frame(0x2A, {0, 0, 5, 0, 0}, 2, 3, 0x3B);
    const QByteArray ol = frame(3, {1, 2, 3, 4, 5}, 4, 0, 0xC0);
    const QByteArray neg = frame(4, {0, 2, 3, 4, 5}, 3, 0, 0x80);
    const QByteArray err = frame(4, {0, 2, 3, 4, 5}, 3, 0, 0x80, true);
    // Repeats sit next to each other, as do frames that differ in little: neg and err differ only
    // in the Err bit.
    const QList<QByteArray> frames{a, a, a, ol, ol, neg, err, err, neg, neg, a};

    // Turns every visible field into text so two readings compare in one QCOMPARE. The value uses
    // 17 significant digits so that any difference between doubles shows, and the eight flags are
    // packed one per bit.
    auto fields = [](const DMMData &r) {
        return QStringList{QString::number(r.code()),
                           r.function(),
                           r.unit(),
                           QString::number(r.range()),
                           QString::number(r.auxState()),
                           QString::number(r.status()),
                           r.valueText(),
                           QString::number(r.value(), 'g', 17),
                           QString::number(int(r.isHold()) | int(r.isHV()) << 1 |
                                           int(r.isOL()) << 2 | int(r.isNegative()) << 3 |
                                           int(r.isRel()) << 4 | int(r.isMax()) << 5 |
                                           int(r.isMin()) << 6 | int(r.isErr()) << 7)};
    };
    // Decodes the whole sequence as a stream, then decodes each frame again alone through
    // decodeFrame with the same table and time. Both results must agree in every field.
    auto check = [&](const QList<DMMFunction *> &functions) {
        readings.clear();
        for (const QByteArray &f : frames) {
            FrameDecoder::decodeChunk(
                buffer, f, [&](quint8 c) { return findFunctionIn(functions, c); },
                [this](DMMData *r) { readings.emplace_back(r); });
        }
        QCOMPARE(readings.size(), size_t(frames.size()));
        for (int i = 0; i < frames.size(); ++i) {
            const auto *bytes = reinterpret_cast<const uchar *>(frames.at(i).constData());
            std::unique_ptr<DMMData> fresh(FrameDecoder::decodeFrame(
                bytes, findFunctionIn(functions, bytes[1]), readings.at(i)->time()));
            QCOMPARE(fields(*readings.at(i)), fields(*fresh));
            QCOMPARE(readings.at(i)->time(), fresh->time());
            // Each repeated frame must give a new object, not the reading before it handed out
            // again.
            if (i > 0)
                QVERIFY(readings.at(i).get() != readings.at(i - 1).get());
        }
    };
    check(table);
    // A failing QCOMPARE inside the lambda returns only from the lambda, so the failure is checked
    // here before the second table is used.
    if (QTest::currentTestFailed())
        return;

    // The same codes with other names, units and ranges: the frame last decoded with the
    // real table is met again first.
    QList<DMMFunction *> other = createFunctionTable();
    // Each entry keeps its code but gets a different name, unit and range, so a copy made from a
    // stale reading would show.
    for (DMMFunction *f : other) {
        f->name += QLatin1Char('*');
        f->unit = QStringLiteral("u") + f->unit;
        f->range += 1;
    }
    check(other);
    // The changed table is owned here and deleted once its check is done.
    qDeleteAll(other);
}

void TstFrameDecoder::arrivalTimes_data()
{
    // Chunks, the time each was read (ns after T), and the time of each reading (ns after T).
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<qint64>>("readAt");
    QTest::addColumn<QList<qint64>>("times");
    // One byte's time on the line; consecutive 8-byte frames are 8 of these apart.
    const qint64 byte = FrameDecoder::ArrivalClock::kLineByteNs;
    const qint64 ms = 1000000;
    const QByteArray a = frame(3, {1, 2, 3, 4, 5}, 4);
    const QByteArray b = frame(3, {1, 2, 3, 4, 6}, 4);
    const QByteArray c = frame(4, {0, 2, 3, 4, 5}, 3, 0, 0x80);

    // All three frames arrive in one poll at 0. The last complete frame ends at the poll, and each
    // earlier one ends 8 bytes sooner: -16, -8 and 0 byte times.
    QTest::newRow("one poll, three frames 8.3 ms apart")
        << QList<QByteArray>{a + b + c} << QList<qint64>{0}
        << QList<qint64>{-16 * byte, -8 * byte, 0};
    // The four bytes after a were read after it, so a ended 4 byte times before the poll.
    QTest::newRow("bytes after the last frame")
        << QList<QByteArray>{a + QByteArray("\x01\x02\x03\x04")} << QList<qint64>{0}
        << QList<qint64>{-4 * byte};
    // In the first poll, 3 bytes of b follow a, putting a at -3 byte times. In the second poll at
    // 30 ms, c ends at the poll and b ends 8 bytes before it.
    QTest::newRow("a frame split over two polls")
        << QList<QByteArray>{a + b.left(3), b.mid(3) + c} << QList<qint64>{0, 30 * ms}
        << QList<qint64>{-3 * byte, 30 * ms - 8 * byte, 30 * ms};
    // Spreading b, a, b back from the poll at 10 ms would put some of them at or before the
    // reading at 0. Such readings get 1 ns more than the reading before, so times keep rising.
    QTest::newRow("more bytes than the line carries since the poll before")
        << QList<QByteArray>{a, b + a + b + c} << QList<qint64>{0, 10 * ms}
        << QList<qint64>{0, 1, 2, 10 * ms - 8 * byte, 10 * ms};
    // The second poll reads 1000 ms before the first. Its readings are still placed 1 and 2 ns
    // after the first reading rather than going back.
    QTest::newRow("a clock set back")
        << QList<QByteArray>{a, b + c} << QList<qint64>{0, -1000 * ms} << QList<qint64>{0, 1, 2};
    QByteArray damaged = frame(3, {0, 0, 0, 0, 1});
    damaged[7] = char(damaged[7] ^ 0x01);
    // The unknown-code frame and the damaged frame take 8 bytes each of line time but produce no
    // reading. So a ends 24 bytes before c, which ends at the poll.
    QTest::newRow("unknown codes and bad checksums take no time of their own")
        << QList<QByteArray>{a + frame(0x2E, {1, 1, 1, 1, 1}) + damaged + c} << QList<qint64>{0}
        << QList<qint64>{-24 * byte, 0};
}

void TstFrameDecoder::arrivalTimes()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<qint64>, readAt);
    QFETCH(QList<qint64>, times);
    // T: a millisecond boundary, in a summer of a zone with daylight saving time or not.
    const qint64 t =
        QDateTime(QDate(2026, 7, 1), QTime(12, 0, 0, 125), Qt::UTC).toMSecsSinceEpoch() * 1000000;
    // Runs at the line rate, reading the current time through testClock.
    FrameDecoder::ArrivalClock clock(FrameDecoder::ArrivalClock::kLineByteNs, testClock);
    QList<qint64> given;
    for (int i = 0; i < chunks.size(); ++i) {
        gClockNow = t + readAt.at(i);
        FrameDecoder::decodeChunk(
            buffer, chunks.at(i), [this](quint8 code) { return findFunctionIn(table, code); },
            [&](DMMData *r) {
                readings.emplace_back(r);
                // lastNs is the arrival the clock assigned to the reading just handed over, stored
                // relative to T.
                given.append(clock.lastNs() - t);
            },
            clock);
    }
    QCOMPARE(given, times);
    QCOMPARE(int(readings.size()), times.size());
    for (int i = 0; i < times.size(); ++i) {
        // The reading's time is its arrival to the millisecond below, in local time.
        qint64 msecs = (t + times.at(i)) / 1000000;
        // Integer division truncates toward zero, so a negative remainder means the total was
        // negative and msecs is lowered once to round down.
        if ((t + times.at(i)) % 1000000 < 0)
            --msecs;
        const QDateTime time = readings.at(std::size_t(i))->time();
        QCOMPARE(time.toMSecsSinceEpoch(), msecs);
        // The reading's offset must be the local offset that holds at that instant.
        QCOMPARE(time.offsetFromUtc(), QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc());
    }
}

void TstFrameDecoder::checksumErrorsAreLocated()
{
    // Where each damaged frame starts, counted from its chunk (below 0 when it began in the
    // chunk before), and the sums: the one of its bytes, and the one it carries.
    QByteArray damaged = frame(3, {1, 2, 3, 4, 5}, 4); // AC 03 45 23 01 04 00 1C
    damaged[7] = char(0x9D);                           // Err bit and a wrong sum
    // The first chunk is 3 garbage bytes plus 4 bytes of the damaged frame, so the frame is
    // checked only in the second chunk, 4 bytes before its start. Its second copy begins after 4 +
    // 8 bytes, at 12.
    const QList<QByteArray> chunks{"xyz" + damaged.left(4),
                                   damaged.mid(4) + frame(3, {0, 0, 0, 0, 1}) + damaged};
    FrameDecoder::ArrivalClock clock;
    QList<QList<int>> told;
    for (const QByteArray &chunk : chunks) {
        FrameDecoder::decodeChunk(
            buffer, chunk, [this](quint8 code) { return findFunctionIn(table, code); },
            [this](DMMData *r) { readings.emplace_back(r); }, clock,
            [&](qint64 position, quint8 expected, quint8 found) {
                told.append({int(position), expected, found});
            });
    }
    // The carried sum is reported without the Err bit: 0x9D loses 0x80 and is reported as 0x1D,
    // against the computed 0x1C.
    QCOMPARE(told, (QList<QList<int>>{{-4, 0x1C, 0x1D}, {12, 0x1C, 0x1D}}));
    // Only the good frame between the two damaged copies yields a reading.
    QCOMPARE(readings.size(), std::size_t(1));
}

// The .moc include adds the meta-object code for the Q_OBJECT class declared in this source file.
QTEST_GUILESS_MAIN(TstFrameDecoder)
#include "tst_framedecoder.moc"
