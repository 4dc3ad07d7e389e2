// The simulated bridges' pure parts: the KV4410_SIM parser, the simulated
// meter's frames (checked with the program's own decoder) and stream pacing;
// and through the library's entry points: handles, bad replay sources, and
// bridges that appear late or come back after vanishing.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"
#include "simconfig.h"
#include "simmeter.h"
#include "simstream.h"

#include "hiduart.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <cmath>
#include <memory>

using namespace kvsim;

namespace
{

// Tests the simulator's parser, frames and stream pacing, then the library's device entry points
// with a simulated configuration. decode runs one byte block through FrameDecoder, using a
// function table built once for the whole run. useSim sets KV4410_SIM and resets the simulator, so
// only enumerations after it see the new bridges. bridgeCount, openBridge and readOnce wrap the
// library calls with the one vendor and product pair used throughout. standardError captures file
// descriptor 2 around a call, and cleanup empties the configuration after each test so that no
// bridge carries over.
struct Decoded {
    QList<std::shared_ptr<DMMData>> readings;
    FrameDecoder::Stats stats;
};

// The function table for the whole test run.
struct Table {
    // createFunctionTable hands back heap objects; this struct owns them and deletes them when it
    // is destroyed.
    QList<DMMFunction *> entries = createFunctionTable();
    ~Table() { qDeleteAll(entries); }
};

Decoded decode(const std::vector<uint8_t> &bytes)
{
    // Static, so the table is built on the first decode and lives until program exit; every later
    // decode shares it.
    static const Table table;
    Decoded out;
    // A fresh receive buffer per call, so each block decodes on its own; whatever decodeChunk
    // leaves in it is dropped on return.
    QByteArray rxBuffer;
    // The first lambda maps a function code to a table entry. The second takes ownership of each
    // reading by wrapping it in a shared_ptr, so Decoded frees them.
    out.stats = FrameDecoder::decodeChunk(
        rxBuffer, QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())),
        [](quint8 code) { return findFunctionIn(table.entries, code); },
        [&](DMMData *reading) { out.readings << std::shared_ptr<DMMData>(reading); });
    return out;
}

// Uses KV4410_SIM=`config` from the next enumeration on.
void useSim(const QByteArray &config)
{
    qputenv("KV4410_SIM", config);
    // An empty config, as used by cleanup, parses to no bridges, so later enumerations find
    // nothing.
    KvSim_Reset();
}

uint32_t bridgeCount()
{
    uint32_t n = 0;
    // A failed enumeration aborts the whole run through qFatal instead of failing a single test.
    if (HidUart_GetNumDevices(&n, 0x10C4, 0xEA80) != HIDUART_SUCCESS)
        qFatal("enumeration failed");
    return n;
}

HidUartDevice openBridge(uint32_t index, int *status = nullptr)
{
    // Starts null, so a failed open that writes nothing returns null, which lateBridgeAppears and
    // vanishedBridgeComesBack rely on.
    HidUartDevice handle = nullptr;
    const int result = HidUart_Open(&handle, index, 0x10C4, 0xEA80);
    if (status)
        *status = result;
    return handle;
}

// Reads once; the bytes, or "!" and the status for a failure without bytes.
QByteArray readOnce(HidUartDevice handle)
{
    uint8_t buffer[256];
    uint32_t n = 0;
    const int status = HidUart_Read(handle, buffer, sizeof buffer, &n);
    // A timeout with no bytes yields an empty array, so a quiet bridge is told apart from a
    // failure. The status is written in hex, so the tests compare against strings such as "!14".
    if (n == 0 && status != HIDUART_READ_TIMED_OUT)
        return "!" + QByteArray::number(status, 16);
    return QByteArray(reinterpret_cast<const char *>(buffer), int(n));
}

// What the library writes to standard error while `work` runs.
template <typename Work> QByteArray standardError(Work work)
{
    // Flushes output buffered earlier so that it reaches the real stderr and not the capture.
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    // Keeps a duplicate of the original descriptor so it can be restored afterwards.
    const int saved = dup(2);
    // Redirects at the descriptor level, so writes that bypass stdio are captured as well.
    dup2(fileno(capture), 2);
    work();
    // Flushes before restoring, or text that work left buffered would go to the real stderr after
    // the swap.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The capture was written from the start, so the read must rewind before it begins.
    std::rewind(capture);
    QByteArray text;
    char buffer[1024];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, capture)) > 0)
        text.append(buffer, int(n));
    std::fclose(capture);
    return text;
}

std::vector<uint8_t> readAll(SimStream &stream, std::size_t max, int64_t tick)
{
    // Sized to the limit first, then shrunk to the count read. tick is the line time up to which
    // the stream may deliver bytes.
    std::vector<uint8_t> bytes(max);
    bytes.resize(stream.read(bytes.data(), max, tick));
    return bytes;
}

} // namespace

// Each private slot is a Qt Test function. A slot named X_data supplies the rows for X, and
// cleanup runs after every test function.
class TstSimBridge : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bridges");
        QTest::addColumn<QString>("check"); // "field=value" of the last bridge
        // An empty check skips the field comparison. Rows with no bridges and non-blank text
        // expect an error message, while "unset" and "blank" expect none.
        QTest::newRow("unset") << "" << 0 << "";
        QTest::newRow("blank") << "  " << 0 << "";
        QTest::newRow("demo") << "demo" << 1 << "serial=KVSIM0001";
        QTest::newRow("demo path") << "demo" << 1 << "path=/dev/hidraw-sim0";
        QTest::newRow("replay") << "replay:/tmp/a b.bin,loop,fast" << 1 << "file=/tmp/a b.bin";
        QTest::newRow("replay loop") << "replay:/x.bin,loop" << 1 << "loop=1";
        QTest::newRow("two, second named") << "demo; silent,serial=S2" << 2 << "serial=S2";
        QTest::newRow("second default serial") << "demo;demo" << 2 << "serial=KVSIM0002";
        QTest::newRow("empty serial") << "demo,serial=" << 1 << "serial=";
        QTest::newRow("empty bridge skipped") << "demo;;demo;" << 2 << "path=/dev/hidraw-sim1";
        QTest::newRow("failures") << "demo,openfail,readfail,nullhandle" << 1 << "fails=111";
        QTest::newRow("numbers") << "demo,vanish=5000,noise=30,maxread=7,period=500" << 1
                                 << "numbers=5000/30/7/500";
        QTest::newRow("unknown source") << "demos" << 0 << "";
        QTest::newRow("replay without file") << "replay:" << 0 << "";
        QTest::newRow("unknown option") << "demo,slow" << 0 << "";
        QTest::newRow("one bad bridge spoils all") << "demo;demo,noise=101" << 0 << "";
        QTest::newRow("zero read limit") << "demo,maxread=0" << 0 << "";
        QTest::newRow("number with sign") << "demo,vanish=-1" << 0 << "";
        QTest::newRow("value on a flag") << "demo,loop=1" << 0 << "";
        QTest::newRow("delays") << "demo,vanish=10,appear=500,back=2000" << 1 << "delays=500/2000";
        QTest::newRow("no delays") << "demo" << 1 << "delays=0/-1";
        QTest::newRow("back without vanish") << "demo,back=100" << 0 << "";
        // 86400001 ms is one millisecond past a day and is rejected.
        QTest::newRow("appear over a day") << "demo,appear=86400001" << 0 << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(int, bridges);
        QFETCH(QString, check);
        std::string error;
        const std::vector<BridgeConfig> parsed = parseSimConfig(text.toStdString(), &error);
        QCOMPARE(int(parsed.size()), bridges);
        // An error is expected exactly when non-blank text gave no bridges, so any rejected bridge
        // must also set a message.
        const bool mistake = bridges == 0 && !text.trimmed().isEmpty();
        QCOMPARE(!error.empty(), mistake);
        if (check.isEmpty())
            return;
        // Every row with a check expects at least one bridge, so back() is never reached on an
        // empty result.
        const BridgeConfig &b = parsed.back();
        const QString field = check.section('=', 0, 0);
        const QString value = check.section('=', 1);
        if (field == "serial")
            QCOMPARE(QString::fromStdString(b.serial), value);
        else if (field == "path")
            QCOMPARE(QString::fromStdString(b.path), value);
        else if (field == "file")
            QCOMPARE(QString::fromStdString(b.file), value);
        else if (field == "loop")
            QVERIFY(b.loop && b.source == Source::Replay && !b.fast);
        else if (field == "fails")
            QVERIFY(b.openFails && b.readFails && b.nullHandle);
        else if (field == "numbers")
            QCOMPARE(QStringLiteral("%1/%2/%3/%4")
                         .arg(b.vanishAfter)
                         .arg(b.noisePercent)
                         .arg(b.maxRead)
                         .arg(b.periodMs),
                     value);
        else if (field == "delays")
            QCOMPARE(QStringLiteral("%1/%2").arg(b.appearMs).arg(b.backMs), value);
        else
            QFAIL("unknown check");
    }

    void madeFramesDecode_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("point");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("err");
        QTest::addColumn<QString>("text");
        // Each row builds one frame and expects the decoder to give back its code, status byte,
        // error flag and display text.
        QTest::newRow("1.2345") << 0x03 << 12345 << 4 << 0 << false << "1.2345";
        QTest::newRow("minus, leading zero") << 0x04 << 2345 << 3 << 0x80 << false << "- 2.345";
        QTest::newRow("overload") << 0x04 << 0 << 3 << 0x40 << false << "  .OL ";
        QTest::newRow("error") << 0x24 << 12 << 0 << 0 << true << "  Err";
        QTest::newRow("all nines") << 0x19 << 99999 << 0 << 0x18 << false << "99999";
    }
    void madeFramesDecode()
    {
        QFETCH(int, code);
        QFETCH(int, digits);
        QFETCH(int, point);
        QFETCH(int, status);
        QFETCH(bool, err);
        QFETCH(QString, text);
        // The aux state is fixed at 2 for every row and checked after decoding.
        const Frame f =
            makeFrame(uint8_t(code), uint32_t(digits), uint8_t(point), 2, uint8_t(status), err);
        const Decoded d = decode({f.begin(), f.end()});
        QCOMPARE(d.stats.checksumErrors, 0);
        QCOMPARE(d.readings.size(), 1);
        QCOMPARE(d.readings[0]->code(), quint8(code));
        QCOMPARE(d.readings[0]->valueText(), text);
        QCOMPARE(d.readings[0]->auxState(), quint8(2));
        // Only the low byte is compared, since makeFrame takes the status as a uint8_t.
        QCOMPARE(int(d.readings[0]->status() & 0xFF), status);
        QCOMPARE(d.readings[0]->isErr(), err);
    }

    void demoMeterShowsEverything()
    {
        std::vector<uint8_t> bytes;
        // Two full demo cycles, so every mode shows up twice in the counts below.
        for (uint64_t n = 0; n < 2 * kDemoCycle; ++n) {
            const Frame f = demoFrame(n);
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        const Decoded d = decode(bytes);
        QCOMPARE(d.stats.checksumErrors, 0);
        // One reading per frame means no frame was lost or split.
        QCOMPARE(d.readings.size(), int(2 * kDemoCycle));
        int hold = 0, rel = 0, max = 0, min = 0, ol = 0, negative = 0;
        double previous = d.readings[0]->value();
        for (int n = 0; n < d.readings.size(); ++n) {
            const DMMData &r = *d.readings[n];
            QCOMPARE(r.code(), kDemoCode);
            QCOMPARE(r.unit(), QStringLiteral("V"));
            hold += r.isHold();
            rel += r.isRel();
            max += r.isMax();
            min += r.isMin();
            ol += r.isOL();
            negative += r.isNegative();
            // A status of zero marks a plain reading, which should match demoVolts to within
            // 0.0006 V.
            if (r.status() == 0) {
                // A plain reading follows the slow input, in the 20 V range.
                QVERIFY(std::fabs(r.value() - demoVolts(uint64_t(n))) < 0.0006);
                QVERIFY(r.value() > 0 && r.value() < 20);
                // Jumps are checked only between two plain readings, since mode readings such as
                // OL or REL may differ sharply.
                if (n > 0 && d.readings[n - 1]->status() == 0)
                    QVERIFY2(std::fabs(r.value() - previous) < 0.3, "the curve jumps");
            }
            previous = r.value();
        }
        // Over two cycles these give 10 HOLD, 15 REL, 10 MAX, 10 MIN and 5 OL readings per cycle.
        QCOMPARE(hold, 20);
        QCOMPARE(rel, 30);
        QCOMPARE(max, 20);
        QCOMPARE(min, 20);
        QCOMPARE(ol, 10);
        QVERIFY(negative > 0); // REL goes below its reference
        // MAX only rises, MIN only falls.
        for (int n = 111; n < 120; ++n)
            QVERIFY(d.readings[n]->value() >= d.readings[n - 1]->value());
        for (int n = 121; n < 130; ++n)
            QVERIFY(d.readings[n]->value() <= d.readings[n - 1]->value());
    }

    void pacedDemoKeepsLinkTiming()
    {
        BridgeConfig config; // demo, a frame every 300 ms
        SimStream stream(config, {});
        std::vector<uint8_t> out(1024);
        // At tick 0 no line time has passed, so nothing is sent. One byte goes out per tick of an
        // 8-byte frame, so tick 3 gives bytes 0 to 2.
        QCOMPARE(stream.read(out.data(), out.size(), 0), std::size_t(0));
        QCOMPARE(stream.read(out.data(), out.size(), 3), std::size_t(3));   // bytes 0..2 done
        QCOMPARE(stream.read(out.data(), out.size(), 100), std::size_t(5)); // rest of frame 0
        // One second of line time: 960 ticks hold frames 0..3 (starts 0, 288, 576, 864).
        QCOMPARE(stream.read(out.data(), out.size(), 960), std::size_t(24));
        // Frame 4 starts at 1152, so no byte of it is due yet.
        QCOMPARE(stream.read(out.data(), out.size(), 1152), std::size_t(0));  // frame 4 starting
        // By tick 2000, frames 4 to 6 are due (starts 1152, 1440 and 1728; the last ends at 1736).
        // The limit of 3 caps this read, and the next read takes the other 21. Frame 7 starts at
        // 2016.
        QCOMPARE(stream.read(out.data(), 3, 2000), std::size_t(3));           // the asked-for limit
        QCOMPARE(stream.read(out.data(), out.size(), 2000), std::size_t(21)); // to frame 6
    }

    void pacedReplayIsBackToBack()
    {
        BridgeConfig config;
        config.source = Source::Replay;
        std::vector<uint8_t> capture(3000);
        // uint8_t(i) wraps every 256 bytes, giving a repeating ramp to compare against.
        for (std::size_t i = 0; i < capture.size(); ++i)
            capture[i] = uint8_t(i);
        SimStream stream(config, capture);
        // Replay has no frame gaps, so 960 ticks yield exactly 960 bytes.
        std::vector<uint8_t> got = readAll(stream, 4096, 960); // one second
        QCOMPARE(got.size(), std::size_t(960));
        QVERIFY(std::equal(got.begin(), got.end(), capture.begin()));
        got = readAll(stream, 4096, 100000);
        // 3000 - 960 = 2040 bytes remain. Once they are read, the stream reports ended and gives
        // nothing more at any later tick.
        QCOMPARE(got.size(), std::size_t(2040));
        QVERIFY(stream.ended());
        QCOMPARE(readAll(stream, 4096, 200000).size(), std::size_t(0));
    }

    void fastReplayOnceOrLooping_data()
    {
        QTest::addColumn<bool>("loop");
        QTest::addColumn<int>("expected");
        QTest::newRow("once") << false << 20;
        QTest::newRow("looping") << true << 50;
    }
    void fastReplayOnceOrLooping()
    {
        QFETCH(bool, loop);
        QFETCH(int, expected);
        BridgeConfig config;
        config.source = Source::Replay;
        config.fast = true;
        config.loop = loop;
        const std::vector<uint8_t> capture{1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
        SimStream stream(config, capture);
        // Fast mode ignores the tick: once gives the 20 bytes, and looping fills all 50 (two and a
        // half copies), checked with i % 20.
        const std::vector<uint8_t> got = readAll(stream, 50, 0); // no line time passed
        QCOMPARE(int(got.size()), expected);
        for (std::size_t i = 0; i < got.size(); ++i)
            QCOMPARE(got[i], capture[i % capture.size()]);
    }

    void emptyCaptureEndsAtOnce()
    {
        BridgeConfig config;
        config.source = Source::Replay;
        config.loop = true;
        config.fast = true;
        SimStream stream(config, {});
        // Even with loop set, an empty capture has ended from construction and yields no bytes.
        QVERIFY(stream.ended());
        QCOMPARE(readAll(stream, 100, 1000).size(), std::size_t(0));
    }

    void noiseSpoilsSomeFramesOnly()
    {
        BridgeConfig config;
        config.fast = true;
        config.noisePercent = 30;
        SimStream stream(config, {});
        // A fast demo stream fills the whole request at tick 0. 8000 bytes hold at most 1000 clean
        // 8-byte frames, so 600 demo readings means most frames survive.
        const std::vector<uint8_t> bytes = readAll(stream, 8000, 0);
        const Decoded d = decode(bytes);
        QVERIFY(bytes.size() == 8000);
        QVERIFY2(d.stats.checksumErrors > 20, "noise must produce bad checksums");
        // Most frames still come through. A false sync byte in the garbage may
        // now and then pass its checksum by chance, as on a real noisy line.
        int demo = 0;
        for (const auto &r : d.readings)
            demo += r->code() == kDemoCode;
        QVERIFY(demo > 600);
        QVERIFY(demo >= d.readings.size() - 10);
    }

    // Runs after every test, so the bridges one test configures never reach the next.
    void cleanup() { useSim(QByteArray()); }

    void handlesAreNeverReused()
    {
        useSim("silent");
        QCOMPARE(bridgeCount(), 1u);
        std::set<HidUartDevice> seen;
        HidUartDevice previous = nullptr;
        // 200 open and close cycles, each handle checked against all earlier ones.
        for (int i = 0; i < 200; ++i) {
            HidUartDevice handle = openBridge(0);
            QVERIFY(handle);
            QVERIFY2(seen.insert(handle).second, "a handle was given out twice");
            if (previous) {
                // The stale handle misses; the open session stays untouched.
                QCOMPARE(HidUart_Close(previous), int(HIDUART_INVALID_HANDLE));
                // An empty result is a read timeout, which is expected from the silent bridge.
                QCOMPARE(readOnce(handle), QByteArray());
            }
            QCOMPARE(HidUart_Close(handle), int(HIDUART_SUCCESS));
            previous = handle;
        }
        // The last closed handle is rejected by the other entry points as well, not only by Close.
        QCOMPARE(HidUart_SetTimeouts(previous, 0, 0), int(HIDUART_INVALID_HANDLE));
        uint16_t u16;
        uint8_t u8;
        QCOMPARE(HidUart_GetUartStatus(previous, &u16, &u16, &u8, &u8),
                 int(HIDUART_INVALID_HANDLE));
    }

    void badReplaySourcesGiveNoBridge_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << "folder";
        QTest::newRow("FIFO without writer") << "fifo";
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("missing file") << "missing";
    }
    void badReplaySourcesGiveNoBridge()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        // For "/dev/zero", the kind is itself the path.
        QString path = kind;
        if (kind == "folder") {
            path = dir.path();
        } else if (kind == "fifo") {
            path = dir.filePath("fifo");
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "missing") {
            path = dir.filePath("missing.bin");
        }
        // A good bridge beside the bad one is still listed.
        useSim("replay:" + path.toUtf8() + ";silent");
        // Preset to 99 so that the check of 1 proves the call wrote the count.
        uint32_t count = 99;
        int status = -1;
        const QByteArray message =
            standardError([&] { status = HidUart_GetNumDevices(&count, 0x10C4, 0xEA80); });
        QCOMPARE(status, int(HIDUART_SUCCESS));
        QCOMPARE(count, 1u);
        QVERIFY2(message.contains("cannot read the replay file " + path.toUtf8()),
                 message.constData());
    }

    void lateBridgeAppears()
    {
        useSim("demo,appear=200");
        QTest::qWait(250); // the delay counts from the first enumeration, not from start-up
        QCOMPARE(bridgeCount(), 0u);
        int status = 0;
        QVERIFY(!openBridge(0, &status));
        QCOMPARE(status, int(HIDUART_DEVICE_NOT_FOUND));
        // QTRY_COMPARE polls until the count becomes 1 or its timeout runs out.
        QTRY_COMPARE(bridgeCount(), 1u);
        HidUartDevice handle = openBridge(0);
        QVERIFY(handle);
        QCOMPARE(HidUart_Close(handle), int(HIDUART_SUCCESS));
    }

    void vanishedBridgeComesBack()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("replay.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 16 bytes, so with vanish=8 the first read ends exactly where the bridge vanishes.
        file.write("ABCDEFGHIJKLMNOP");
        file.close();
        useSim("replay:" + file.fileName().toUtf8() + ",fast,vanish=8,back=200");
        QCOMPARE(bridgeCount(), 1u);
        HidUartDevice first = openBridge(0);
        QVERIFY(first);
        QCOMPARE(readOnce(first), QByteArray("ABCDEFGH"));
        // After 8 bytes the bridge vanishes: the read fails with no bytes, and enumeration no
        // longer lists it.
        QCOMPARE(readOnce(first), QByteArray("!14")); // gone
        QCOMPARE(bridgeCount(), 0u);

        // Polls until back=200 brings the bridge back.
        QTRY_COMPARE(bridgeCount(), 1u);
        int status = 0;
        HidUartDevice second = openBridge(0, &status); // the first handle is still open
        QCOMPARE(status, int(HIDUART_SUCCESS));
        QVERIFY(second);
        // A second open of the returned bridge is refused while the new session holds it.
        QVERIFY(!openBridge(0, &status)); // the new session holds the bridge
        QCOMPARE(status, int(HIDUART_DEVICE_ACCESS_ERROR));
        QCOMPARE(readOnce(first), QByteArray("!14")); // the old handle stays stale
        // Closing the stale handle still succeeds and does not disturb the new session.
        QCOMPARE(HidUart_Close(first), int(HIDUART_SUCCESS));
        QCOMPARE(readOnce(second), QByteArray("ABCDEFGH")); // streams afresh, and vanishes again
        QCOMPARE(readOnce(second), QByteArray("!14"));
        QCOMPARE(HidUart_Close(second), int(HIDUART_SUCCESS));
    }
};

// Builds a main without a GUI application. The moc include is needed because the Q_OBJECT class is
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TstSimBridge)
#include "tst_simbridge.moc"
