// Real CP2110 bridges, end to end: the CP2110 driver and kv4410-cli load our
// bridge library, whose hidapi backend talks to the emulated chip that stands
// in for libhidapi-hidraw.so.0 (bin/hidemu, through LD_LIBRARY_PATH).

#include "../outputstream.h"
#include "capturecommand.h"
#include "cp2110.h"
#include "hidemu/hidemu.h"
#include "hiduart.h"
#include "listcommand.h"
#include "simlibrary.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <functional>

namespace
{

// The i / 251 term shifts the sequence every 251 bytes, so it does not repeat every 256 bytes:
// byte 0 is 0 but byte 256 is 1793 mod 256 = 1. A lost or repeated block therefore shows up in a
// comparison.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + i / 251);
    return bytes;
}

// RTLD_NOLOAD only finds a library already in the process, so this uses the hidapi the bridge
// library brought in. The system hidapi has no kvemu_ names, so the lookup fails with the message
// below. The handle is static, fetched once for each function type.
template <typename F> F resolve(const char *name)
{
    // The bridge library, already loaded, brought in whichever hidapi the loader found.
    static void *const hidapi = dlopen("libhidapi-hidraw.so.0", RTLD_NOW | RTLD_NOLOAD);
    void *symbol = hidapi ? dlsym(hidapi, name) : nullptr;
    if (!symbol)
        qFatal("%s not found: the emulated hidapi must be loaded (LD_LIBRARY_PATH=bin/hidemu)",
               name);
    return reinterpret_cast<F>(symbol);
}

// The bridge library's entry points, resolved from the library the driver loads.
struct Bridge {
    // The same file the CP2110 driver loads, so these calls reach the same loaded library.
    QLibrary library{SimLibrary::path()};
    decltype(&HidUart_GetNumDevices) getNumDevices = nullptr;
    decltype(&HidUart_GetString) getString = nullptr;
    decltype(&HidUart_Open) open = nullptr;
    decltype(&HidUart_Close) close = nullptr;
    decltype(&HidUart_Read) read = nullptr;
    decltype(&HidUart_FlushBuffers) flush = nullptr;
    decltype(&HidUart_SetTimeouts) setTimeouts = nullptr;
    decltype(&HidUart_GetTimeouts) getTimeouts = nullptr;
    decltype(&HidUart_SetUartConfig) setUartConfig = nullptr;
    decltype(&HidUart_GetUartConfig) getUartConfig = nullptr;
    decltype(&HidUart_GetUartStatus) getUartStatus = nullptr;
    decltype(&HidUart_GetPartNumber_T) getPartNumber = nullptr;
    decltype(&HidUart_SetUartEnable) setUartEnable = nullptr;
    decltype(&HidUart_GetUartEnable) getUartEnable = nullptr;
    decltype(&HidUart_IsOpened) isOpened = nullptr;
    decltype(&HidUart_GetOpenedString) getOpenedString = nullptr;

    // Every entry point must resolve; a missing one stops the whole run.
    Bridge()
    {
        if (!library.load())
            qFatal("cannot load %s", qPrintable(library.fileName()));
        get(getNumDevices, "HidUart_GetNumDevices");
        get(getString, "HidUart_GetString");
        get(open, "HidUart_Open");
        get(close, "HidUart_Close");
        get(read, "HidUart_Read");
        get(flush, "HidUart_FlushBuffers");
        get(setTimeouts, "HidUart_SetTimeouts");
        get(getTimeouts, "HidUart_GetTimeouts");
        get(setUartConfig, "HidUart_SetUartConfig");
        get(getUartConfig, "HidUart_GetUartConfig");
        get(getUartStatus, "HidUart_GetUartStatus");
        get(getPartNumber, "HidUart_GetPartNumber_T");
        get(setUartEnable, "HidUart_SetUartEnable");
        get(getUartEnable, "HidUart_GetUartEnable");
        get(isOpened, "HidUart_IsOpened");
        get(getOpenedString, "HidUart_GetOpenedString");
    }
    template <typename F> void get(F &function, const char *name)
    {
        function = reinterpret_cast<F>(library.resolve(name));
        if (!function)
            qFatal("the bridge library lacks %s", name);
    }
    // Counts only devices with vendor 10C4 and product EA80, the emulator's defaults, so devices
    // added with other IDs are left out.
    uint32_t count()
    {
        uint32_t n = 0;
        if (getNumDevices(&n, 0x10C4, 0xEA80) != HIDUART_SUCCESS)
            qFatal("enumeration failed");
        return n;
    }
    // The buffer is filled with 'x' and read only up to the first NUL within it, so an
    // unterminated result would show trailing x's. Any failure gives "(failed)".
    QByteArray string(uint32_t index, uint32_t option)
    {
        char text[HIDUART_PATH_BUFFER_SIZE];
        std::memset(text, 'x', sizeof text);
        if (getString(index, 0x10C4, 0xEA80, text, option) != HIDUART_SUCCESS)
            return "(failed)";
        return QByteArray(text, int(qstrnlen(text, sizeof text)));
    }
};

} // namespace

class TstRealBridge : public QObject
{
    Q_OBJECT

private:
    // Declared first because members are built in declaration order, and the kvemu_ lookups below
    // need the emulated hidapi that loading the bridge library brings in.
    SimLibrary sim; // loads the bridge library, and with it the emulated hidapi
    Bridge bridge;
    KvEmuReset emuReset = resolve<KvEmuReset>("kvemu_reset");
    KvEmuAdd emuAdd = resolve<KvEmuAdd>("kvemu_add");
    KvEmuUnplug emuUnplug = resolve<KvEmuUnplug>("kvemu_unplug");
    KvEmuLog emuLog = resolve<KvEmuLog>("kvemu_log");
    // Holds capture files and is removed along with the test object.
    QTemporaryDir dir;

    int add(const char *options, const QByteArray &stream = QByteArray())
    {
        return emuAdd(options, reinterpret_cast<const unsigned char *>(stream.constData()),
                      std::size_t(stream.size()));
    }
    // Asks for the log's length first, then reads it with room for the terminator, one entry per
    // line.
    QStringList emuLines() const
    {
        QByteArray log(int(emuLog(nullptr, 0)) + 1, '\0');
        emuLog(log.data(), std::size_t(log.size()));
        return QString::fromLatin1(log.constData()).split('\n', Qt::SkipEmptyParts);
    }
    // Enumerates before opening index 0, and gives null if no bridge is there or the open fails.
    HidUartDevice openFirst()
    {
        HidUartDevice handle = nullptr;
        if (bridge.count() == 0 || bridge.open(&handle, 0, 0x10C4, 0xEA80) != HIDUART_SUCCESS)
            return nullptr;
        return handle;
    }

private slots:
    // Each test starts with no emulated devices and an empty log.
    void init()
    {
        emuReset();
        sim.use(QByteArray());
    }

    // Emulated bridges are listed in the order added, then the simulated one; the mouse's IDs keep
    // it out of both the driver's list and the count.
    void enumerationListsRealBridgesFirst()
    {
        add("serial=REAL-A");
        add("serial=Ünï-ß,path=/dev/hidraw3");
        add("vid=046d,pid=c52b,serial=MOUSE"); // another HID device: never listed
        sim.use("silent");
        CP2110 link(SimLibrary::path());
        QStringList listed;
        for (const UsbDevice *device : link.deviceList())
            listed << QStringLiteral("%1 %2").arg(device->index).arg(device->path);
        // /dev/hidraw20 is the default path for device number 0; the second bridge set its own
        // path.
        QCOMPARE(listed, (QStringList{"0 /dev/hidraw20", "1 /dev/hidraw3", "2 /dev/hidraw-sim0"}));

        QCOMPARE(bridge.count(), 3u);
        QCOMPARE(bridge.string(0, HIDUART_STRING_VID), QByteArray("10C4"));
        QCOMPARE(bridge.string(0, HIDUART_STRING_PID), QByteArray("EA80"));
        QCOMPARE(bridge.string(1, HIDUART_STRING_PATH), QByteArray("/dev/hidraw3"));
        QCOMPARE(bridge.string(0, HIDUART_STRING_SERIAL), QByteArray("REAL-A"));
        QCOMPARE(bridge.string(1, HIDUART_STRING_SERIAL), QString("Ünï-ß").toUtf8());
        QCOMPARE(bridge.string(1, HIDUART_STRING_MANUFACTURER), QByteArray("Emulated maker"));
        QCOMPARE(bridge.string(1, HIDUART_STRING_PRODUCT), QByteArray("Emulated CP2110 bridge"));
        QCOMPARE(bridge.string(2, HIDUART_STRING_SERIAL), QByteArray("KVSIM0001"));
        // String option 7 fails, as does index 3, which is past the three devices.
        QCOMPARE(bridge.string(0, 7), QByteArray("(failed)"));
        QCOMPARE(bridge.string(3, HIDUART_STRING_SERIAL), QByteArray("(failed)"));

        // The list prints index, serial and path separated by tabs, one device per line.
        Output out, err;
        QCOMPARE(runList({}, out.file, err.file), 0);
        QCOMPARE(out.text(), QString("0\tREAL-A\t/dev/hidraw20\n1\tÜnï-ß\t/dev/hidraw3\n"
                                     "2\tKVSIM0001\t/dev/hidraw-sim0\n"));
    }

    void oddSerialsAreListed()
    {
        // A bridge without a serial number is listed and opens; control characters in a
        // serial cannot break the list's fields or lines.
        const QByteArray stream = pattern(40);
        add("serial=", stream);
        // This second device has a tab and a newline in its serial and no stream.
        add("serial=A\tB\nC");
        CP2110 link(SimLibrary::path());
        QCOMPARE(link.deviceList().size(), 2);
        QCOMPARE(link.deviceList().at(0)->serial, QString());
        QCOMPARE(link.deviceList().at(1)->serial, QStringLiteral("A\tB\nC"));
        Output out, err;
        QCOMPARE(runList({}, out.file, err.file), 0);
        // An empty serial leaves an empty field, and a tab or newline in a serial is written as \t
        // or \n, so each device stays one line of three fields.
        QCOMPARE(out.text(), QString("0\t\t/dev/hidraw20\n1\tA\\tB\\nC\t/dev/hidraw21\n"));
        QCOMPARE(err.text(), QString());

        const QString file = dir.filePath("noserial.bin");
        // Captures from the first device, whose 40 bytes take about 42 ms at 960 bytes a second,
        // well inside the two seconds.
        QCOMPARE(runCapture({"--seconds", "2", file}, err.file), 0);
        QFile captured(file);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        QCOMPARE(captured.readAll(), stream);
    }

    void longStringsAreCutWholeCharacters()
    {
        // 300 two-byte characters do not fit the 260-byte buffer: 129 of them do.
        const QByteArray serial = QString(300, QChar(0xE9)).toUtf8();
        // The serial is 600 bytes of UTF-8, two for each é.
        add(("serial=" + serial).constData());
        QCOMPARE(bridge.count(), 1u);
        const QByteArray got = bridge.string(0, HIDUART_STRING_SERIAL);
        // 258 bytes are 129 whole characters; a 130th would fill all 260 bytes and leave no room
        // for the terminator.
        QCOMPARE(got.size(), 258);
        QCOMPARE(got, serial.left(258));
    }

    // link.open must send exactly these three reports in this order and nothing else.
    void openSendsTheMeterSettings()
    {
        add("");
        CP2110 link(SimLibrary::path());
        QCOMPARE(link.deviceList().size(), 1);
        QVERIFY(link.open());
        link.close();
        QCOMPARE(emuLines(), (QStringList{
                                 "open /dev/hidraw20",
                                 "set 41 01",                      // UART on
                                 "set 50 00 00 25 80 00 00 03 00", // 9600 8N1, no flow control
                                 "set 43 03",                      // purge both FIFOs
                                 "close /dev/hidraw20",
                             }));
    }

    // Runs once with clean reports and once with the bad option, where every third read that has
    // data comes back malformed.
    void captureEqualsTheStream_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::newRow("clean reports") << QByteArray("");
        QTest::newRow("malformed reports among them") << QByteArray("bad");
    }
    void captureEqualsTheStream()
    {
        QFETCH(QByteArray, options);
        // 1100 bytes take about 1.15 s at 960 bytes a second.
        const QByteArray stream = pattern(1100);
        add(options.constData(), stream);
        const QString file = dir.filePath("capture.bin");
        Output err;
        // Three seconds leave room for the roughly 1.15 s the stream takes.
        QCOMPARE(runCapture({"--seconds", "3", file}, err.file), 0);
        QFile captured(file);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        QCOMPARE(captured.readAll(), stream);
        QVERIFY2(err.text().contains("1100 bytes captured"), qPrintable(err.text()));
        // No feature report may be rejected, and none with an ID from 0x60 to 0x6F, the
        // one-time-programmable range, may be sent.
        for (const QString &line : emuLines())
            QVERIFY2(!line.contains("rejected") && !line.startsWith("set 6"), qPrintable(line));
    }

    // unplug=300 stops delivery after exactly 300 of the 2000 bytes; after that, reads fail and
    // the device drops out of enumeration.
    void unplugClosesTheLink()
    {
        const QByteArray stream = pattern(2000);
        add("unplug=300", stream);
        CP2110 link(SimLibrary::path());
        QSignalSpy closed(&link, &SerialDev::closed);
        QSignalSpy removed(&link, &CP2110::usbRemoved);
        QByteArray received;
        connect(&link, &SerialDev::read, this, [&](QByteArray &data) { received += data; });
        QVERIFY(link.open());
        // The removal is seen through the read path, so the test waits up to five seconds for it;
        // the link must also have closed exactly once.
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 5000);
        QCOMPARE(closed.count(), 1);
        QVERIFY(!link.isOpen());
        QCOMPARE(received, stream.left(300));
        // The refresh itself succeeds and finds nothing, since an unplugged device is no longer
        // enumerated.
        QVERIFY(link.refreshDevices());
        QVERIFY(link.deviceList().isEmpty()); // no longer enumerated

        // Starts over with a fresh device for the command-line check.
        emuReset();
        add("unplug=200", stream);
        const QString file = dir.filePath("gone.bin");
        Output err;
        // Without --seconds the capture runs until the device is lost. It then exits with 2 and a
        // "went away" message, and the file keeps the 200 bytes that came.
        QCOMPARE(runCapture({file}, err.file), 2);
        QVERIFY(err.text().contains("went away"));
        QFile captured(file);
        QVERIFY(captured.open(QIODevice::ReadOnly));
        QCOMPARE(captured.readAll(), stream.left(200));
    }

    // status is the code HidUart_Open must return in each case.
    void openFailures_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<bool>("unplugFirst");
        QTest::addColumn<int>("status");
        QTest::newRow("no permission") << QByteArray("refuse") << false << 0x15;
        QTest::newRow("unplugged after listing") << QByteArray("") << true << 0x01;
    }
    void openFailures()
    {
        QFETCH(QByteArray, options);
        QFETCH(bool, unplugFirst);
        QFETCH(int, status);
        // Both the driver and the bridge library list the device before any unplug, so the failure
        // comes at open and not at enumeration.
        const int device = add(options.constData());
        CP2110 link(SimLibrary::path());
        QCOMPARE(link.deviceList().size(), 1);
        QCOMPARE(bridge.count(), 1u);
        if (unplugFirst)
            emuUnplug(device);
        // Starts non-null so that the check below shows a failed open clears the handle.
        HidUartDevice handle = reinterpret_cast<HidUartDevice>(1);
        QCOMPARE(bridge.open(&handle, 0, 0x10C4, 0xEA80), status);
        QVERIFY(!handle);
        QSignalSpy opened(&link, &SerialDev::opened);
        QVERIFY(!link.open());
        QVERIFY(!link.isOpen());
        QCOMPARE(opened.count(), 0);
        // Nothing was sent to a bridge that did not open.
        for (const QString &line : emuLines())
            QVERIFY2(!line.startsWith("set"), qPrintable(line));

        // Only the refusing device is still plugged in here; capturing from it must exit with 2
        // and create no file.
        if (!unplugFirst) {
            const QString file = dir.filePath("refused.bin");
            Output err;
            QCOMPARE(runCapture({"--seconds", "1", file}, err.file), 2);
            QVERIFY(!QFile::exists(file));
        }
    }

    void readWaitsUpToItsTimeout()
    {
        const QByteArray stream = pattern(600);
        add("", stream);
        HidUartDevice h = openFirst();
        QVERIFY(h);
        // Only this setting (9600, 8N1, no flow control) lets the emulated stream flow.
        QCOMPARE(bridge.setUartConfig(h, 9600, 3, 0, 0, 0), int(HIDUART_SUCCESS));
        // 200 bytes take about 0.2 s on the line: a read that may wait gets them all.
        QCOMPARE(bridge.setTimeouts(h, 10000, 0), int(HIDUART_SUCCESS));
        uint8_t buffer[1024];
        uint32_t got = 0;
        // With a 10000 ms read time-out, the read waits for all 200 bytes.
        QCOMPARE(bridge.read(h, buffer, 200, &got), int(HIDUART_SUCCESS));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(got)), stream.left(200));
        // One that may not wait takes what is there.
        QCOMPARE(bridge.setTimeouts(h, 0, 0), int(HIDUART_SUCCESS));
        // Fewer than 400 more bytes can have arrived this soon, so the read times out with what
        // was there, which must continue the stream from byte 200.
        QCOMPARE(bridge.read(h, buffer, 400, &got), int(HIDUART_READ_TIMED_OUT));
        QVERIFY(got < 400);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(got)), stream.mid(200, int(got)));
        QCOMPARE(bridge.close(h), int(HIDUART_SUCCESS));
    }

    void readKeepsSurplusForTheNextCall()
    {
        const QByteArray stream = pattern(400);
        add("", stream);
        HidUartDevice h = openFirst();
        QVERIFY(h);
        QCOMPARE(bridge.setUartConfig(h, 9600, 3, 0, 0, 0), int(HIDUART_SUCCESS));
        QCOMPARE(bridge.setTimeouts(h, 0, 0), int(HIDUART_SUCCESS));
        // Wait until more than one report's worth has arrived in the chip.
        uint16_t tx = 0, rx = 0;
        uint8_t errors = 0, lineBreak = 0;
        // Polls the status report's receive count until at least 100 bytes wait in the emulated
        // chip, so the first 100 bytes need no waiting.
        QTRY_VERIFY((bridge.getUartStatus(h, &tx, &rx, &errors, &lineBreak) == HIDUART_SUCCESS &&
                     rx >= 100));
        uint8_t buffer[1024];
        uint32_t got = 0;
        // One interrupt report carries up to 63 bytes, so taking 10 leaves the rest of that report
        // on the host side.
        QCOMPARE(bridge.read(h, buffer, 10, &got), int(HIDUART_SUCCESS));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(got)), stream.left(10));
        // The rest of the first report comes from the host buffer, then further reports.
        QCOMPARE(bridge.read(h, buffer, 90, &got), int(HIDUART_SUCCESS));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(got)), stream.mid(10, 90));
        // Asking for more than there is: a time-out with what came.
        QCOMPARE(bridge.read(h, buffer, sizeof buffer, &got), int(HIDUART_READ_TIMED_OUT));
        // Fewer than the 300 bytes still to come can have arrived this soon.
        QVERIFY(got < 400 - 100);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), int(got)), stream.mid(100, int(got)));
        // A zero-length read is refused as an invalid length.
        QCOMPARE(bridge.read(h, buffer, 0, &got), int(HIDUART_INVALID_REQUEST_LENGTH));
        QCOMPARE(bridge.close(h), int(HIDUART_SUCCESS));
    }

    void diagnosticsOnAnOpenBridge()
    {
        add("");
        HidUartDevice h = openFirst();
        QVERIFY(h);
        uint8_t part = 0, version = 0;
        // 0x0A is the part number the emulator's version report gives.
        QCOMPARE(bridge.getPartNumber(h, &part, &version), int(HIDUART_SUCCESS));
        QCOMPARE(part, uint8_t(0x0A));
        int enabled = -1;
        QCOMPARE(bridge.getUartEnable(h, &enabled), int(HIDUART_SUCCESS));
        QCOMPARE(enabled, 1); // Open switched the UART on
        // These settings are not the meter's, so the emulator's stream stops flowing; this test
        // reads no data.
        QCOMPARE(bridge.setUartConfig(h, 115200, 2, 1, 1, 1), int(HIDUART_SUCCESS));
        uint32_t baud = 0;
        uint8_t dataBits = 0, parity = 0, stopBits = 0, flow = 0;
        QCOMPARE(bridge.getUartConfig(h, &baud, &dataBits, &parity, &stopBits, &flow),
                 HIDUART_SUCCESS);
        QCOMPARE(QList<uint32_t>({baud, dataBits, parity, stopBits, flow}),
                 QList<uint32_t>({115200, 2, 1, 1, 1}));
        // The report as logged: baud 01 c2 00, then parity 1, flow 1, data bits 2 and stop bits 1.
        QVERIFY(emuLines().contains("set 50 00 01 c2 00 01 01 02 01"));
        uint32_t readMs = 0, writeMs = 0;
        // Read and write time-outs must come back as they were set.
        QCOMPARE(bridge.setTimeouts(h, 7, 9), int(HIDUART_SUCCESS));
        QCOMPARE(bridge.getTimeouts(h, &readMs, &writeMs), int(HIDUART_SUCCESS));
        QCOMPARE(readMs, 7u);
        QCOMPARE(writeMs, 9u);
        char text[HIDUART_SERIAL_BUFFER_SIZE];
        QCOMPARE(bridge.getOpenedString(h, text, HIDUART_STRING_SERIAL), int(HIDUART_SUCCESS));
        // EMU1 is the emulator's default serial for the first device.
        QCOMPARE(QByteArray(text), QByteArray("EMU1"));
        const int before = emuLines().size();
        // flush(h, 0, 1) purges the receive side only, so exactly one report, 43 02, is expected;
        // flush(h, 0, 0) must send none.
        QCOMPARE(bridge.flush(h, 0, 1), int(HIDUART_SUCCESS));
        QCOMPARE(bridge.flush(h, 0, 0), int(HIDUART_SUCCESS)); // nothing to purge, nothing sent
        QCOMPARE(emuLines().mid(before), QStringList{"set 43 02"});
        QCOMPARE(bridge.close(h), int(HIDUART_SUCCESS));
    }

    // Each row has one setting outside the chip's limits, the same limits the emulator checks.
    void badUartSettingsSendNothing_data()
    {
        QTest::addColumn<uint>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("flow");
        QTest::newRow("baud too low") << 299u << 3 << 0 << 0 << 0;
        QTest::newRow("baud too high") << 1000001u << 3 << 0 << 0 << 0;
        QTest::newRow("nine data bits") << 9600u << 4 << 0 << 0 << 0;
        QTest::newRow("parity 5") << 9600u << 3 << 5 << 0 << 0;
        QTest::newRow("stop bits 2") << 9600u << 3 << 0 << 2 << 0;
        QTest::newRow("flow 2") << 9600u << 3 << 0 << 0 << 2;
    }
    void badUartSettingsSendNothing()
    {
        QFETCH(uint, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, flow);
        add("");
        HidUartDevice h = openFirst();
        QVERIFY(h);
        const int before = emuLines().size();
        QCOMPARE(bridge.setUartConfig(h, baud, uint8_t(dataBits), uint8_t(parity),
                                      uint8_t(stopBits), uint8_t(flow)),
                 HIDUART_INVALID_PARAMETER);
        // The library must refuse these itself: the log gains no line, not even a rejected report.
        QCOMPARE(emuLines().size(), before);
        QCOMPARE(bridge.close(h), int(HIDUART_SUCCESS));
    }

    void closedHandleIsRejectedEverywhere()
    {
        add("");
        HidUartDevice h = openFirst();
        QVERIFY(h);
        QCOMPARE(bridge.close(h), int(HIDUART_SUCCESS));
        const int before = emuLines().size();
        uint8_t buffer[8];
        uint32_t n = 0;
        uint16_t u16 = 0;
        uint8_t u8 = 0;
        int flag = 0;
        char text[HIDUART_SERIAL_BUFFER_SIZE];
        // Every entry point that takes a handle, including a second close.
        const QList<std::function<int()>> calls{
            [&] { return bridge.close(h); },
            [&] { return bridge.read(h, buffer, sizeof buffer, &n); },
            [&] { return bridge.flush(h, 1, 1); },
            [&] { return bridge.setTimeouts(h, 0, 0); },
            [&] { return bridge.getTimeouts(h, &n, &n); },
            [&] { return bridge.setUartConfig(h, 9600, 3, 0, 0, 0); },
            [&] { return bridge.getUartConfig(h, &n, &u8, &u8, &u8, &u8); },
            [&] { return bridge.getUartStatus(h, &u16, &u16, &u8, &u8); },
            [&] { return bridge.getPartNumber(h, &u8, &u8); },
            [&] { return bridge.setUartEnable(h, 1); },
            [&] { return bridge.getUartEnable(h, &flag); },
            [&] { return bridge.isOpened(h, &flag); },
            [&] { return bridge.getOpenedString(h, text, HIDUART_STRING_SERIAL); },
        };
        // The index in the failure message names the call that did not return
        // HIDUART_INVALID_HANDLE.
        for (int i = 0; i < calls.size(); ++i)
            QVERIFY2(calls[i]() == HIDUART_INVALID_HANDLE, qPrintable(QString::number(i)));
        // Calls on a closed handle must not reach the emulator, so the log keeps its length.
        QCOMPARE(emuLines().size(), before); // nothing reached the device
    }
};

QTEST_MAIN(TstRealBridge)
#include "tst_realbridge.moc"
