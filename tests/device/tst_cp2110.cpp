// The CP2110 driver over our bridge library with simulated bridges.

#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QtTest>

#include <memory>

namespace
{

// Records what a driver emits, in order, and the chunks it delivers.
struct Recorder {
    // Signal names are stored as strings in the order they arrived, so a whole sequence can be
    // checked with one QCOMPARE.
    QStringList events;
    QList<QByteArray> chunks;

    explicit Recorder(CP2110 &link)
    {
        QObject::connect(&link, &SerialDev::opened, [this] { events << "opened"; });
        QObject::connect(&link, &SerialDev::closed, [this] { events << "closed"; });
        QObject::connect(&link, &CP2110::usbRemoved, [this] { events << "usbRemoved"; });
        QObject::connect(&link, &CP2110::linkLost, [this] { events << "linkLost"; });
        // The count is folded into the name, e.g. "usbRefreshed(2)", so the expected lists stay
        // plain strings.
        QObject::connect(&link, &CP2110::usbRefreshed, [this](int count) {
            events << QStringLiteral("usbRefreshed(%1)").arg(count);
        });
        // Each delivered chunk is kept separately, preserving the chunk sizes that
        // readsTakeAtMost1024Bytes checks; bytes() joins them back into one stream.
        QObject::connect(&link, &SerialDev::read, [this](QByteArray &data) { chunks << data; });
    }
    QByteArray bytes() const
    {
        QByteArray all;
        for (const QByteArray &chunk : chunks)
            all += chunk;
        return all;
    }
};

QString listed(const UsbDevice *device)
{
    // Index, serial and path, separated by tabs, in the form enumeration_data expects.
    return QStringLiteral("%1\t%2\t%3").arg(device->index).arg(device->serial, device->path);
}

// The readings a stream decodes into, one line each.
QStringList decodeAll(const QList<QByteArray> &chunks)
{
    // The function table is built once per call and deleted after the last chunk has been decoded.
    const QList<DMMFunction *> table = createFunctionTable();
    QStringList readings;
    // rxBuffer carries a partial frame from one chunk into the next, so the readings should not
    // depend on where the stream was split.
    QByteArray rxBuffer;
    for (const QByteArray &chunk : chunks)
        FrameDecoder::decodeChunk(
            rxBuffer, chunk, [&](quint8 code) { return findFunctionIn(table, code); },
            [&](DMMData *reading) {
                readings << QStringLiteral("%1|%2|%3")
                                .arg(reading->code())
                                .arg(reading->valueText())
                                .arg(reading->status());
                // Each reading is formatted as code|value|status and then deleted, so only the
                // text outlives the callback.
                delete reading;
            });
    qDeleteAll(table);
    return readings;
}

QByteArray sampleCapture()
{
    // The directory comes from KV4410_TEST_DATA; a file that cannot be opened stops the run
    // instead of yielding an empty capture.
    QFile file(qEnvironmentVariable("KV4410_TEST_DATA") + QStringLiteral("/sample.bin"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file.fileName()));
    return file.readAll();
}

} // namespace

class TstCp2110 : public QObject
{
    Q_OBJECT

private:
    // One SimLibrary serves the whole test object: it loads the library once, and each test picks
    // its bridges through use or useReplay.
    SimLibrary sim;

private slots:
    // Resets to no bridges after each test, so no bridge or logged call carries over into the next
    // one.
    void cleanup() { sim.use(QByteArray()); }

    void enumeration_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("expected");
        // Configs list bridges separated by ';', each entry taking options separated by ','.
        QTest::newRow("no bridge") << QByteArray() << QStringList();
        QTest::newRow("one bridge")
            << QByteArray("demo") << QStringList{"0\tKVSIM0001\t/dev/hidraw-sim0"};
        QTest::newRow("two bridges")
            << QByteArray("demo;silent,serial=B2,path=/dev/hidraw7")
            << QStringList{"0\tKVSIM0001\t/dev/hidraw-sim0", "1\tB2\t/dev/hidraw7"};
        // The bridge with an empty serial is left out, yet the next one keeps index 1 and serial
        // KVSIM0002. Indexes and default serials follow the position in the variable.
        QTest::newRow("empty serial left out")
            << QByteArray("demo,serial=;demo") << QStringList{"1\tKVSIM0002\t/dev/hidraw-sim1"};
        QTest::newRow("empty path left out") << QByteArray("demo,path=;demo,path=;silent")
                                             << QStringList{"2\tKVSIM0003\t/dev/hidraw-sim2"};
        // One unknown option, "fastest", voids the whole variable: not even the valid first bridge
        // is listed.
        QTest::newRow("mistake in the variable")
            << QByteArray("demo;demo,fastest") << QStringList();
    }
    void enumeration()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, expected);
        sim.use(config);
        CP2110 link(SimLibrary::path());
        QVERIFY(link.isLibraryUsable());
        QStringList found;
        for (const UsbDevice *device : link.deviceList()) {
            QCOMPARE(device->vid, quint16(0x10C4));
            QCOMPARE(device->pid, quint16(0xEA80));
            found << listed(device);
        }
        QCOMPARE(found, expected);

        // Refreshing must signal exactly once, with the number of bridges listed after the
        // left-out ones are dropped.
        QSignalSpy refreshed(&link, &CP2110::usbRefreshed);
        QVERIFY(link.refreshDevices());
        QCOMPARE(refreshed.count(), 1);
        QCOMPARE(refreshed.at(0).at(0).toInt(), expected.size());
    }

    void openConfiguresTheFirstBridge_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("index");
        QTest::newRow("one bridge") << QByteArray("silent") << 0;
        QTest::newRow("two bridges") << QByteArray("silent;silent") << 0;
        // The first bridge is not listed, so the expected Open is for library index 1, the index
        // of the first listed bridge.
        QTest::newRow("first one unlisted") << QByteArray("silent,serial=;silent;silent") << 1;
    }
    void openConfiguresTheFirstBridge()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, index);
        sim.use(config);
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        // Clearing after construction drops the calls made while the link enumerated, leaving only
        // the calls open() makes.
        sim.clearCalls();
        QVERIFY(link.open());
        QVERIFY(link.isOpen());
        QCOMPARE(recorder.events, QStringList{"opened"});
        QStringList calls;
        // Read lines are dropped because the poll may already have run, and how often it ran
        // depends on timing.
        for (const QString &line : sim.calls())
            if (!line.startsWith("Read("))
                calls << line;
        // h1 is the first handle the simulation hands out after use(); the three set-up calls must
        // follow Open in this order.
        const QStringList expected{
            QStringLiteral("Open(%1,0x10c4,0xea80)").arg(index),
            "SetUartConfig(h1,9600,3,0,0,0)",
            "SetTimeouts(h1,0,500)",
            "FlushBuffers(h1,1,1)",
        };
        QCOMPARE(calls, expected);
        QVERIFY(!link.open()); // already open: nothing more is asked of the bridge
        QCOMPARE(sim.calls("Open").size(), 1);
        link.close();
        QCOMPARE(sim.calls("Close"), QStringList{"Close(h1)"});
    }

    void failedOpen_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("openCalls");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // openCalls counts both open() attempts in the test: none when nothing is listed, and one
        // Open per attempt otherwise.
        QTest::newRow("no bridge") << QByteArray() << 0 << 0x01 << "No meter bridge found.";
        QTest::newRow("access refused")
            << QByteArray("demo,openfail") << 2 << 0x15
            << "Cannot open the meter's bridge KVSIM0001 (/dev/hidraw-sim0): permission denied. "
               "Install the udev rule (see \"Using a real meter\" in the README).";
        QTest::newRow("success without handle")
            << QByteArray("demo,nullhandle") << 2 << 0x02
            << "Cannot open the meter's bridge KVSIM0001 (/dev/hidraw-sim0): the bridge library "
               "gave no handle.";
    }
    void failedOpen()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, openCalls);
        QFETCH(int, status);
        QFETCH(QString, error);
        sim.use(config);
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(!link.open());
        QCOMPARE(link.lastStatus(), status);
        // The check uses contains, not equality, so the message may carry more text; the actual
        // text is printed when the check fails.
        QVERIFY2(link.lastError().contains(error), qPrintable(link.lastError()));
        QVERIFY(!link.open()); // may be tried again
        QVERIFY(!link.isOpen());
        QVERIFY(!link.isPolling());
        QCOMPARE(sim.calls("Open").size(), openCalls);
        QCOMPARE(sim.calls("SetUartConfig").size(), 0);
        QCOMPARE(link.openedDevice().serial, QString());
        link.close();
        // A short wait lets any stray poll or queued signal run before the recorder is checked.
        QTest::qWait(50);
        QVERIFY(recorder.events.isEmpty());
        QCOMPARE(sim.calls("Read").size(), 0);
    }

    void refreshWhileOpenKeepsTheList()
    {
        sim.use("silent;silent");
        CP2110 link(SimLibrary::path());
        // The pointers are kept to show that a refused refresh leaves the very same list objects,
        // not merely equal ones.
        const QList<UsbDevice *> before = link.deviceList();
        QVERIFY(link.open());
        QSignalSpy refreshed(&link, &CP2110::usbRefreshed);
        // While the link is open, refreshDevices returns false and emits nothing; after close it
        // works again.
        QVERIFY(!link.refreshDevices());
        QCOMPARE(link.deviceList(), before);
        QCOMPARE(refreshed.count(), 0);
        link.close();
        QVERIFY(link.refreshDevices());
        QCOMPARE(refreshed.count(), 1);
    }

    void readsTakeAtMost1024Bytes()
    {
        QByteArray capture(3000, '\0');
        // Multiplying by 7 gives a byte pattern that changes from one position to the next, so
        // lost, repeated or reordered bytes would change the joined stream.
        for (int i = 0; i < capture.size(); ++i)
            capture[i] = char(i * 7);
        sim.useReplay(capture, ",fast");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.open());
        QTRY_COMPARE(recorder.bytes().size(), capture.size());
        link.close();
        QCOMPARE(recorder.bytes(), capture);
        // With all 3000 bytes ready at once, each read fills up to 1024, giving at least three
        // chunks, such as 1024, 1024 and 952.
        QCOMPARE(recorder.chunks.first().size(), 1024);
        for (const QByteArray &chunk : recorder.chunks)
            QVERIFY(chunk.size() <= 1024);
        for (const QString &call : sim.calls("Read"))
            QCOMPARE(call, QStringLiteral("Read(h1,1024)"));
    }

    // A receiver of read() that spins an event loop (a message box, a progress dialog) lets
    // the poll come due again: the link does not read or deliver while it delivers, and the
    // bytes come afterwards, in order.
    void nestedEventLoopInAReceiver()
    {
        QByteArray capture(3000, '\0');
        for (int i = 0; i < capture.size(); ++i)
            capture[i] = char(i * 7);
        // maxread=500 caps each read, so the 3000 bytes arrive in at least six chunks and the
        // receiver is entered several times.
        sim.useReplay(capture, ",fast,maxread=500");
        CP2110 link(SimLibrary::path());
        QByteArray received;
        // depth counts the receivers currently running; deepest stays at 1 only if no chunk is
        // delivered from inside the nested wait.
        int depth = 0;
        int deepest = 0;
        bool nested = false;
        connect(&link, &CP2110::read, this, [&](QByteArray &data) {
            ++depth;
            deepest = qMax(deepest, depth);
            const QByteArray chunk = data;
            if (!nested) {
                nested = true;
                const int readsBefore = sim.calls("Read").size();
                QTest::qWait(4 * SerialDev::kPollMs); // the poll comes due meanwhile
                QCOMPARE(sim.calls("Read").size(), readsBefore);
            }
            received += chunk;
            --depth;
        });
        QVERIFY(link.open());
        QTRY_COMPARE(received.size(), capture.size());
        link.close();
        QCOMPARE(deepest, 1);
        QCOMPARE(received, capture);
    }

    void emptyPollsEmitNothing()
    {
        sim.use("silent");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.open());
        // At least three Read calls show that the poll kept running although every read returned
        // nothing.
        QTRY_VERIFY(sim.calls("Read").size() >= 3);
        link.close();
        QVERIFY(recorder.chunks.isEmpty());
    }

    void queuedReadsAfterCloseDoNothing()
    {
        sim.use("demo,fast");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.open());
        // Five readData calls are queued by name, invoked as slots through the meta-object system.
        for (int i = 0; i < 5; ++i)
            QMetaObject::invokeMethod(&link, "readData", Qt::QueuedConnection);
        // qSleep blocks without processing events, so neither the queued calls nor the poll can
        // run before close().
        QTest::qSleep(100); // the poll is due a few times over
        link.close();
        // The queued calls run here, after close(); a Read count of 0 shows that neither they nor
        // any poll reached the bridge.
        QCoreApplication::processEvents();
        QTest::qWait(50);
        QVERIFY(recorder.chunks.isEmpty());
        QCOMPARE(sim.calls("Read").size(), 0);
        QCOMPARE(recorder.events, (QStringList{"opened", "closed"}));
    }

    void reopenPollsAgain()
    {
        sim.use("demo");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.open());
        QVERIFY(link.isPolling());
        QTRY_VERIFY(!recorder.chunks.isEmpty());
        link.close();
        QVERIFY(!link.isPolling());
        link.close(); // closed already: emits nothing
        recorder.chunks.clear();
        QVERIFY(link.open());
        QVERIFY(link.isPolling());
        QTRY_VERIFY(!recorder.chunks.isEmpty());
        link.close();
        QVERIFY(!link.isPolling());
        QCOMPARE(recorder.events, (QStringList{"opened", "closed", "opened", "closed"}));
        // Each open gets a new handle from the simulation, so the two sessions close h1 and then
        // h2.
        QCOMPARE(sim.calls("Close"), (QStringList{"Close(h1)", "Close(h2)"}));
    }

    // What a removal does depends on whether the open bridge is still listed.
    void usbRemoved_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("openAfter");
        // after is the variable seen by the enumeration that the removal triggers. Here the only
        // bridge left has serial OTHER, so the open KVSIM0001 is gone.
        QTest::newRow("open bridge pulled out")
            << true << QByteArray("silent,serial=OTHER")
            << QStringList{"opened", "closed", "linkLost", "usbRemoved", "usbRefreshed(1)"}
            << false;
        QTest::newRow("open bridge pulled out, none left")
            << true << QByteArray()
            << QStringList{"opened", "closed", "linkLost", "usbRemoved", "usbRefreshed(0)"}
            << false;
        // The open bridge is still listed, so the link stays open. Because it is open, it does not
        // refresh its list, and only usbRemoved is emitted.
        QTest::newRow("another device pulled out while open")
            << true << QByteArray("demo") << QStringList{"opened", "usbRemoved"} << true;
        QTest::newRow("a second bridge pulled out while open")
            << true << QByteArray("demo") << QStringList{"opened", "usbRemoved"} << true;
        QTest::newRow("while closed")
            << false << QByteArray() << QStringList{"usbRemoved", "usbRefreshed(0)"} << false;
    }
    void usbRemoved()
    {
        QFETCH(bool, open);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, events);
        QFETCH(bool, openAfter);
        // Only the row with two bridges starts from two; every other row starts from one demo
        // bridge.
        sim.use(QTest::currentDataTag() == QByteArray("a second bridge pulled out while open")
                    ? "demo;silent"
                    : "demo");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QSignalSpy arrival(&link, &CP2110::usbArrival);
        QSignalSpy lost(&link, &CP2110::linkLost);
        if (open)
            QVERIFY(link.open());
        qputenv("KV4410_SIM", after); // the next enumeration sees what is left
        // The notifier's signal is emitted by hand, as a device removal would emit it. qputenv was
        // used instead of use() so the simulated bridges and the call log survive, since use()
        // resets both.
        emit link.notification()->removed();
        QCOMPARE(recorder.events, events);
        QCOMPARE(link.isOpen(), openAfter);
        QCOMPARE(link.isPolling(), openAfter);
        // Close is logged once exactly when the removal took the link down, and never when the
        // link stayed open or was already closed.
        QCOMPARE(sim.calls("Close").size(), open && !openAfter ? 1 : 0);
        QCOMPARE(arrival.count(), 0);
        if (open && !openAfter) {
            QCOMPARE(lost.count(), 1);
            QCOMPARE(
                lost.at(0).at(0).toString(),
                QStringLiteral("The meter's bridge KVSIM0001 (/dev/hidraw-sim0) was unplugged."));
            // After a loss the link keeps the lost message as its last error, with status 0x01.
            QCOMPARE(link.lastStatus(), 0x01);
            QCOMPARE(link.lastError(), lost.at(0).at(0).toString());
        }
        link.close();
    }

    void arrivalRebuildsTheListWhileClosed()
    {
        sim.use(QByteArray());
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.deviceList().isEmpty());
        // No reset is done here, so the enumeration triggered by the arrival picks up two bridges,
        // the second with serial B2.
        qputenv("KV4410_SIM", "silent;demo,serial=B2");
        emit link.notification()->arrival();
        QCOMPARE(recorder.events, QStringList{"usbRefreshed(2)"});
        QCOMPARE(link.deviceList().size(), 2);

        // While open the list stays as it is; arrival is only passed on.
        QVERIFY(link.openSerial(QStringLiteral("B2")));
        // openSerial picks B2 by its serial, which is library index 1 in the Open call.
        QCOMPARE(link.openedDevice().serial, QStringLiteral("B2"));
        QCOMPARE(sim.calls("Open"), QStringList{"Open(1,0x10c4,0xea80)"});
        QSignalSpy arrival(&link, &CP2110::usbArrival);
        qputenv("KV4410_SIM", "silent");
        // Only one bridge is configured now, yet the list stays at two because the link is open.
        emit link.notification()->arrival();
        QCOMPARE(arrival.count(), 1);
        QCOMPARE(link.deviceList().size(), 2);
        QVERIFY(link.isOpen());
        link.close();

        // The events end with closed, so the test expects no refresh here, and the unknown serial
        // yields the no-bridge message.
        QVERIFY(!link.openSerial(QStringLiteral("NOSUCH")));
        QCOMPARE(link.lastError(), QStringLiteral("No meter bridge found."));
        QCOMPARE(recorder.events, (QStringList{"usbRefreshed(2)", "opened", "closed"}));
    }

    void unusableLibrary_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("loads");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/libslabhidtouart.so") << false;
        // This copy loads, so bindLibrary succeeds, but the missing entry point still leaves the
        // library unusable.
        QTest::newRow("without HidUart_Read") << SimLibrary::pathWithoutRead() << true;
    }
    void unusableLibrary()
    {
        QFETCH(QString, path);
        QFETCH(bool, loads);
        sim.use("demo");
        CP2110 link(path);
        Recorder recorder(link);
        QVERIFY(!link.isLibraryUsable());
        QVERIFY(link.deviceList().isEmpty());
        QCOMPARE(link.bindLibrary(), loads);
        QVERIFY(!link.refreshDevices());
        QVERIFY(!link.open());
        // readData and slotUsbRemoved are called directly; with no usable library, the only effect
        // expected is the usbRemoved signal.
        link.readData();
        link.slotUsbRemoved();
        QCOMPARE(recorder.events, QStringList{"usbRemoved"});
    }

    // Simulated bridges make no device events: a closed driver notices a
    // changed set by itself, an open one leaves its list alone.
    void simulatedBridgesAreLookedFor()
    {
        sim.use("demo");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        // Waiting two poll periods lets the search run at least once; with an unchanged set of
        // bridges it must signal nothing.
        QTest::qWait(2 * CP2110::kSimulatedPollMs);
        QVERIFY(recorder.events.isEmpty()); // nothing changed, nothing said
        qputenv("KV4410_SIM", "demo;silent");
        QTRY_COMPARE(link.deviceList().size(), 2);
        QCOMPARE(recorder.events, QStringList{"usbRefreshed(2)"});

        QVERIFY(link.open());
        // Three bridges appear while the link is open; the list is expected to stay at two until
        // close(), after which the search picks up the third.
        qputenv("KV4410_SIM", "silent,serial=X;silent;silent");
        QTest::qWait(2 * CP2110::kSimulatedPollMs);
        QCOMPARE(link.deviceList().size(), 2);
        link.close();
        QTRY_COMPARE(link.deviceList().size(), 3);
    }

    // A bridge that only fails reads is lost like one that went away, but it
    // stays listed: no removal.
    void failingReadsLoseTheLink()
    {
        sim.use("demo,fast,readfail");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QSignalSpy lost(&link, &CP2110::linkLost);
        QVERIFY(link.open());
        QTRY_VERIFY(!link.isOpen());
        // Exactly kReadErrorLimit Read calls are made: the link gives up on the read that reaches
        // the limit and reads no more.
        QCOMPARE(sim.calls("Read").size(), CP2110::kReadErrorLimit);
        QVERIFY(recorder.chunks.isEmpty());
        // usbRemoved is absent because the bridge is still enumerated, while the list is refreshed
        // once the link is closed.
        QCOMPARE(recorder.events, (QStringList{"opened", "closed", "linkLost", "usbRefreshed(1)"}));
        QCOMPARE(link.lastStatus(), 0x10);
        QCOMPARE(lost.at(0).at(0).toString(),
                 QStringLiteral("The meter's bridge KVSIM0001 (/dev/hidraw-sim0) failed: read "
                                "error (status 0x10) on %1 reads in a row.")
                     .arg(CP2110::kReadErrorLimit));
        QCOMPARE(link.deviceList().size(), 1);
    }

    void vanishingBridgeClosesTheLink()
    {
        // vanish=100 ends the bridge after 100 bytes; with maxread=30 those bytes come in chunks
        // of at most 30, e.g. 30, 30, 30 and 10.
        sim.use("demo,fast,maxread=30,vanish=100");
        CP2110 link(SimLibrary::path());
        Recorder recorder(link);
        QVERIFY(link.open());
        QTRY_VERIFY(!link.isOpen());
        QCOMPARE(recorder.bytes().size(), 100);
        QCOMPARE(recorder.events,
                 (QStringList{"opened", "closed", "linkLost", "usbRemoved", "usbRefreshed(0)"}));
        QCOMPARE(sim.calls("Close").size(), 1);
        QCOMPARE(link.lastStatus(), 0x14);
        QVERIFY2(link.lastError().startsWith("The meter's bridge KVSIM0001 (/dev/hidraw-sim0) "
                                             "went away: device I/O failed"),
                 qPrintable(link.lastError()));
        // Unlike after a read failure, the bridge is missing from the next enumeration, so the
        // list ends empty.
        QVERIFY(link.deviceList().isEmpty());
    }

    void replayedCaptureArrivesIntact_data()
    {
        QTest::addColumn<QByteArray>("options");
        QTest::addColumn<int>("copies");
        QTest::addColumn<int>("expectedCopies");
        QTest::newRow("at link speed") << QByteArray() << 1 << 1;
        QTest::newRow("fast, in odd chunks") << QByteArray(",fast,maxread=37") << 20 << 20;
        // Looping replays the single copy over and over, and the test waits for five copies' worth
        // of bytes.
        QTest::newRow("looping") << QByteArray(",loop,fast,maxread=50") << 1 << 5;
    }
    void replayedCaptureArrivesIntact()
    {
        QFETCH(QByteArray, options);
        QFETCH(int, copies);
        QFETCH(int, expectedCopies);
        const QByteArray sample = sampleCapture();
        sim.useReplay(sample.repeated(copies), options);
        CP2110 link(SimLibrary::path());
        // Bytes are tapped from the DMM built on the link, rather than from the link itself.
        DMM dmm(&link);
        QList<QByteArray> chunks;
        qsizetype received = 0;
        connect(&dmm, &DMM::read, [&](QByteArray &data) {
            chunks << data;
            received += data.size();
        });
        QVERIFY(dmm.open());
        const qsizetype expectedBytes = sample.size() * expectedCopies;
        // The check is at least, not equal, because a looping replay keeps sending and more bytes
        // than expected may arrive before close().
        QTRY_VERIFY(received >= expectedBytes);
        dmm.close();

        QByteArray all;
        for (const QByteArray &chunk : chunks)
            all += chunk;
        const QByteArray expected = sample.repeated(expectedCopies);
        // Only the expected prefix is compared, since looping may add bytes after it.
        QCOMPARE(all.left(expectedBytes), expected);
        // Decoded chunk by chunk, as the window does, the stream gives the
        // readings of the capture itself.
        const QStringList readings = decodeAll({expected});
        // Requiring at least seven readings per copy keeps the comparison below from passing on an
        // empty or undecodable stream.
        QVERIFY(readings.size() >= 7 * expectedCopies);
        // Decoding the received chunks, split wherever the reads fell, must give the same leading
        // readings as decoding one contiguous block.
        QCOMPARE(decodeAll(chunks).mid(0, readings.size()), readings);
    }
};

// QTEST_MAIN builds the application object under which the test's event loop and timers run.
QTEST_MAIN(TstCp2110)
#include "tst_cp2110.moc"
