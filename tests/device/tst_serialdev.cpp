// SerialDev's life cycle and polling, DMM's guards and relays, and the
// driver's notification, over a device that only counts what is asked of it.

#include "cp2110.h"
#include "dmm.h"
#include "dmmfunction.h"
#include "serialdev.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QPointer>
#include <QtTest>

namespace
{

// A link whose readData() only counts and, when told to, delivers `payload`.
class CountingDev : public SerialDev
{
    Q_OBJECT
public:
    using SerialDev::SerialDev;
    int writeData(const QByteArray &) override { return 0; }
    Q_INVOKABLE void readData() override
    {
        ++reads;
        ++allReads;
        if (!payload.isEmpty())
            emit read(payload);
    }
    int reads = 0;
    static int allReads; // of every CountingDev, also of deleted ones
    QByteArray payload;
};

int CountingDev::allReads = 0;

} // namespace

class TstSerialDev : public QObject
{
    Q_OBJECT

private slots:
    void readDataIsInvokableByName()
    {
        const QMetaObject &meta = CP2110::staticMetaObject;
        QVERIFY(meta.indexOfMethod("readData()") >= meta.methodOffset());
        QVERIFY(SerialDev::staticMetaObject.indexOfMethod("readData()") >= 0);
    }

    void openPollsUntilClosed()
    {
        CountingDev dev;
        QSignalSpy opened(&dev, &SerialDev::opened);
        QVERIFY(dev.open());
        QCOMPARE(opened.count(), 1);
        QVERIFY(dev.isOpen());
        QVERIFY(dev.isPolling());
        QCOMPARE(dev.reads, 0); // never within open()
        QCoreApplication::processEvents();
        QCOMPARE(dev.reads, 1); // the first fetch comes at once, not after a period
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY(dev.reads >= 4); // the calls keep coming, in the device's thread
        QVERIFY(clock.elapsed() >= 2 * SerialDev::kPollMs);
        dev.close();
    }

    void closeStopsPolling_data()
    {
        QTest::addColumn<int>("runMs");
        QTest::newRow("at once, before the first fetch") << 0;
        QTest::newRow("after some polls") << 100;
    }
    void closeStopsPolling()
    {
        QFETCH(int, runMs);
        CountingDev dev;
        QSignalSpy closed(&dev, &SerialDev::closed);
        QVERIFY(dev.open());
        if (runMs)
            QTest::qWait(runMs);
        dev.close();
        QVERIFY(!dev.isPolling());
        QVERIFY(!dev.isOpen());
        QCOMPARE(closed.count(), 1);
        const int reads = dev.reads;
        QTest::qWait(100);
        QVERIFY(dev.reads <= reads + 1); // at most the first fetch, queued by open()
    }

    void closeWhenClosedEmitsNothing()
    {
        CountingDev dev;
        QSignalSpy closed(&dev, &SerialDev::closed);
        dev.close();
        QCOMPARE(closed.count(), 0);
        QVERIFY(!dev.isPolling());
    }

    void destroyingAnOpenDeviceStopsPolling()
    {
        auto *dev = new CountingDev;
        QVERIFY(dev->open()); // its first fetch is queued
        const int reads = CountingDev::allReads;
        delete dev;
        QTest::qWait(3 * SerialDev::kPollMs);
        QCOMPARE(CountingDev::allReads, reads); // nothing reaches the deleted device
    }

    void dmmGuardsAndToggles()
    {
        CountingDev dev;
        DMM dmm(&dev);
        QStringList events;
        connect(&dmm, &DMM::opened, [&] { events << "opened"; });
        connect(&dmm, &DMM::closed, [&] { events << "closed"; });
        dmm.close(); // closed: nothing happens
        QVERIFY(!dmm.isOpen());
        QVERIFY(dmm.open());
        QVERIFY(!dmm.open()); // open: the device is not asked again
        QVERIFY(dmm.isOpen());
        QVERIFY(dev.isPolling());
        // The connect action: the open flag alone decides what a toggle does.
        for (int i = 0; i < 3; ++i) {
            if (dmm.isOpen())
                dmm.close();
            else
                QVERIFY(dmm.open());
        }
        QVERIFY(!dmm.isOpen());
        QVERIFY(!dev.isPolling());
        QCOMPARE(events, (QStringList{"opened", "closed", "opened", "closed"}));
    }

    void dmmRelaysTheSameBuffer()
    {
        CountingDev dev;
        dev.payload = QByteArray("\xAC\x03\x45\x23\x01\x04\x00\x1C", 8);
        DMM dmm(&dev);
        QList<const QByteArray *> seen;
        QList<QByteArray> bytes;
        connect(&dmm, &DMM::read, [&](QByteArray &data) {
            seen << &data;
            bytes << data;
        });
        dev.readData();
        dev.readData();
        QCOMPARE(seen.size(), 2); // once per chunk
        QCOMPARE(seen.at(0), &dev.payload);
        QCOMPARE(seen.at(1), &dev.payload);
        QCOMPARE(bytes.at(0), dev.payload);
    }

    void dmmOwnsTheFunctionTable()
    {
        CountingDev dev;
        DMM dmm(&dev);
        const QList<DMMFunction *> table = dmm.functionList();
        QCOMPARE(table.size(), 46);
        QCOMPARE(dmm.functionList(), table); // the same entries, not copies
        QCOMPARE(findFunctionIn(table, 0x03)->unit, QStringLiteral("V"));
    }

    void driverOwnsItsNotification()
    {
        SimLibrary sim;
        sim.use("demo");
        // Constructed and destroyed many times: a monitor released twice or
        // never shows up in the sanitizer build.
        for (int i = 0; i < 20; ++i) {
            auto *link = new CP2110(SimLibrary::path());
            QPointer<USBNotification> notification = link->notification();
            QVERIFY(notification);
            QVERIFY(!notification->parent());
            if (i == 0 && !notification->isRegistered())
                qInfo("udev monitor not available here; registration failed silently");
            delete link;
            QVERIFY(!notification);
        }
        sim.use(QByteArray());
    }
};

QTEST_MAIN(TstSerialDev)
#include "tst_serialdev.moc"
