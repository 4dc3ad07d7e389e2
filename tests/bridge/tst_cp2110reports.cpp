// The CP2110 report functions of the bridge library: feature report bytes and
// the path from interrupt reports (also malformed ones) to the receive buffer.

#include "cp2110reports.h"

#include <QtTest>

using namespace cp2110;

namespace
{

// Lowercase and space-separated, the form the expected reports are written in.
QByteArray hex(const uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size)).toHex(' ');
}

// Flattens the receive buffer so it can be compared with QByteArray literals.
QByteArray bytesOf(const std::deque<uint8_t> &rx)
{
    QByteArray out;
    for (uint8_t b : rx)
        out += char(b);
    return out;
}

} // namespace

class TstCp2110Reports : public QObject
{
    Q_OBJECT

private slots:
    // Codes follow the library's numbering, so data bits 3 with the rest 0 is 8N1. Each report is
    // the ID, the big-endian baud, then parity, flow control, data bits and stop bits: "every
    // field set" ends 02 01 02 01 for parity 2, flow 1, data bits 2 and stop bits 1.
    void uartConfig_data()
    {
        QTest::addColumn<uint>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::addColumn<QByteArray>("report"); // empty: refused
        QTest::newRow("meter: 9600 8N1")
            << 9600u << 3 << 0 << 0 << 0 << QByteArray("50 00 00 25 80 00 00 03 00");
        QTest::newRow("every field set")
            << 115200u << 2 << 2 << 1 << 1 << QByteArray("50 00 01 c2 00 02 01 02 01");
        QTest::newRow("slowest") << 300u << 0 << 4 << 0 << 0
                                 << QByteArray("50 00 00 01 2c 04 00 00 00");
        QTest::newRow("fastest") << 1000000u << 3 << 3 << 0 << 0
                                 << QByteArray("50 00 0f 42 40 03 00 03 00");
        // Each row from here puts exactly one value past its range, just outside the accepted
        // limits where there is one.
        QTest::newRow("baud 0") << 0u << 3 << 0 << 0 << 0 << QByteArray();
        QTest::newRow("baud above 1M") << 1000001u << 3 << 0 << 0 << 0 << QByteArray();
        QTest::newRow("data bits 4") << 9600u << 4 << 0 << 0 << 0 << QByteArray();
        QTest::newRow("parity 5") << 9600u << 3 << 5 << 0 << 0 << QByteArray();
        QTest::newRow("stop bits 2") << 9600u << 3 << 0 << 2 << 0 << QByteArray();
        QTest::newRow("flow 2") << 9600u << 3 << 0 << 0 << 2 << QByteArray();
    }
    void uartConfig()
    {
        QFETCH(uint, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        QFETCH(QByteArray, report);
        const UartConfig config{baud, uint8_t(dataBits), uint8_t(parity), uint8_t(stopBits),
                                uint8_t(flow)};
        std::array<uint8_t, kUartConfigLength> bytes;
        // Prefilled with 0xEE so the test can show that a refusal leaves the buffer untouched.
        bytes.fill(0xEE);
        QCOMPARE(encodeUartConfig(config, &bytes), !report.isEmpty());
        if (report.isEmpty()) {
            QCOMPARE(hex(bytes.data(), bytes.size()), QByteArray("ee ee ee ee ee ee ee ee ee"));
            return;
        }
        QCOMPARE(hex(bytes.data(), bytes.size()), report);
        // Decoding the encoded bytes must give back all five settings.
        UartConfig back;
        QVERIFY(decodeUartConfig(bytes.data(), bytes.size(), &back));
        QCOMPARE(back.baudRate, config.baudRate);
        QCOMPARE(QList<int>({back.dataBits, back.parity, back.stopBits, back.flowControl}),
                 QList<int>({dataBits, parity, stopBits, flow}));
    }

    void smallReports()
    {
        const auto on = encodeUartEnable(true);
        QCOMPARE(hex(on.data(), on.size()), QByteArray("41 01"));
        const auto off = encodeUartEnable(false);
        QCOMPARE(hex(off.data(), off.size()), QByteArray("41 00"));
        std::array<uint8_t, kPurgeLength> purge{};
        // A purge of neither FIFO is refused.
        QVERIFY(!encodePurge(false, false, &purge));
        QVERIFY(encodePurge(true, false, &purge));
        QCOMPARE(hex(purge.data(), purge.size()), QByteArray("43 01"));
        QVERIFY(encodePurge(false, true, &purge));
        QCOMPARE(hex(purge.data(), purge.size()), QByteArray("43 02"));
        QVERIFY(encodePurge(true, true, &purge));
        QCOMPARE(hex(purge.data(), purge.size()), QByteArray("43 03"));
        // Checks all 256 IDs, so exactly 0x60 to 0x6F count as one-time-programmable.
        for (int id = 0; id < 256; ++id)
            QCOMPARE(isOneTimeProgrammable(uint8_t(id)), id >= 0x60 && id <= 0x6F);
    }

    void readReports()
    {
        // The bytes are the ID, the transmit count and the receive count (two big-endian bytes
        // each), the error byte and the line-break byte.
        const uint8_t status[] = {0x42, 0x01, 0x02, 0x03, 0x04, 0x03, 0x01};
        UartStatus s;
        QVERIFY(decodeUartStatus(status, sizeof status, &s));
        QCOMPARE(s.transmitFifo, uint16_t(0x0102)); // big-endian counts
        QCOMPARE(s.receiveFifo, uint16_t(0x0304));
        QCOMPARE(s.errors, uint8_t(3));
        QCOMPARE(s.lineBreak, uint8_t(1));
        // Six bytes, one short of a status report, must fail.
        QVERIFY(!decodeUartStatus(status, sizeof status - 1, &s));
        const uint8_t version[] = {0x46, 0x0A, 0x01};
        Version v;
        QVERIFY(decodeVersion(version, sizeof version, &v));
        QCOMPARE(v.partNumber, uint8_t(0x0A));
        QCOMPARE(v.deviceVersion, uint8_t(1));
        QVERIFY(!decodeVersion(status, sizeof status, &v)); // another report's ID
        // The three-byte version report, ID 0x46, is refused as a UART configuration.
        QVERIFY(!decodeUartConfig(version, sizeof version, nullptr));
    }

    void interruptReports_data()
    {
        QTest::addColumn<QByteArray>("report"); // the bytes one read returned
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("appended");
        // A full report: length byte 63 followed by 63 data bytes, the most one report carries.
        const QByteArray full = QByteArray(1, char(63)) + QByteArray(63, 'f');
        QTest::newRow("three bytes") << QByteArray("\x03"
                                                   "abc")
                                     << int(ReportResult::Data) << QByteArray("abc");
        QTest::newRow("63 bytes") << full << int(ReportResult::Data) << QByteArray(63, 'f');
        // Bytes after the announced count are padding and are not appended.
        QTest::newRow("padding after the data ignored")
            << QByteArray("\x02"
                          "abXYZ")
            << int(ReportResult::Data) << QByteArray("ab");
        QTest::newRow("nothing read") << QByteArray() << int(ReportResult::Empty) << QByteArray();
        // The length 4 is given explicitly because the literal starts with a NUL; a zero count
        // means no data, not an error.
        QTest::newRow("length byte 0") << QByteArray("\x00"
                                                     "abc",
                                                     4)
                                       << int(ReportResult::Empty) << QByteArray();
        // Counts above 63 are malformed and append nothing, even with 63 bytes behind them.
        QTest::newRow("length byte 64") << QByteArray(1, char(64)) + QByteArray(63, 'x')
                                        << int(ReportResult::Malformed) << QByteArray();
        QTest::newRow("length byte 255") << QByteArray(1, char(255)) + QByteArray(63, 'x')
                                         << int(ReportResult::Malformed) << QByteArray();
        // Announces 10 bytes but only four follow; the four are kept and the report is marked
        // truncated.
        QTest::newRow("announces more than was read")
            << QByteArray("\x0a"
                          "abcd")
            << int(ReportResult::Truncated) << QByteArray("abcd");
        QTest::newRow("length byte alone")
            << QByteArray("\x05") << int(ReportResult::Truncated) << QByteArray();
    }
    void interruptReports()
    {
        QFETCH(QByteArray, report);
        QFETCH(int, result);
        QFETCH(QByteArray, appended);
        // The read lands in a heap block of its exact size, so that a read past
        // it shows under AddressSanitizer.
        std::vector<uint8_t> exact(report.begin(), report.end());
        // Starts with '<' to show that bytes are appended after what was already there, not
        // written in its place.
        std::deque<uint8_t> rx{'<'};
        // An empty read is passed as a null pointer with size 0.
        const ReportResult got =
            appendInterruptReport(exact.empty() ? nullptr : exact.data(), exact.size(), &rx);
        QCOMPARE(int(got), result);
        QCOMPARE(bytesOf(rx), "<" + appended);
    }

    // takeBytes moves up to the requested count from the front and returns how many it took:
    // asking for 8 with 3 left gives 3, and an empty buffer gives 0.
    void takeBytesKeepsTheRest()
    {
        std::deque<uint8_t> rx{'a', 'b', 'c', 'd', 'e'};
        uint8_t out[8] = {};
        QCOMPARE(takeBytes(&rx, out, 2), std::size_t(2));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 2), QByteArray("ab"));
        QCOMPARE(bytesOf(rx), QByteArray("cde"));
        QCOMPARE(takeBytes(&rx, out, 8), std::size_t(3));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(out), 3), QByteArray("cde"));
        QVERIFY(rx.empty());
        QCOMPARE(takeBytes(&rx, out, 8), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TstCp2110Reports)
#include "tst_cp2110reports.moc"
