// Plugging and unplugging bridges while the window runs, through the real
// window, driver and bridge library with simulated bridges. Udev events
// cannot be made here: the tests change KV4410_SIM (which the library reads
// at every enumeration) and emit the notification's signals themselves.

#include "bridgeplugging.h"
#include "mainwindowprobe.h"

#include "chartline.h"
#include "cp2110.h"
#include "dmm.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QStatusBar>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

// The first column of every row of every table page, and the chart's points.
QStringList recorded(MainWindowProbe &p)
{
    p.frame();
    QStringList rows;
    for (DMMModel *model : p.tableModels())
        for (int row = 0; row < model->rowCount(QModelIndex()); ++row)
            rows << model->data(model->index(row, 0)).toString() + QLatin1Char('|') +
                        model->data(model->index(row, 3)).toString();
    return rows;
}

int chartPoints(MainWindowProbe &p)
{
    p.frame();
    return p.chart()->series().first()->points().size();
}

} // namespace

class TstHotplug : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;

private slots:
    void init() { QFile::remove(optionsPath()); }
    void cleanup()
    {
        QFile::remove(optionsPath());
        sim.use(QByteArray());
    }

    void connectFollowsTheListedBridges()
    {
        sim.use(QByteArray());
        MainWindow w;
        MainWindowProbe p(w);
        QVERIFY(!p.actConnect()->isEnabled());

        plugIn(p, "demo");
        QVERIFY(p.actConnect()->isEnabled());
        QVERIFY(!p.actConnect()->isChecked());
        QVERIFY(!p.dmm()->isOpen());

        // Another device coming or going leaves a listed bridge listed.
        plugIn(p, "demo");
        QVERIFY(p.actConnect()->isEnabled());
        pullOut(p, "demo");
        QVERIFY(p.actConnect()->isEnabled());

        pullOut(p, QByteArray());
        QVERIFY(!p.actConnect()->isEnabled());
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
    }

    // The open bridge goes: noticed by the notification, or by the reads
    // when no notification comes. Either way the recording stays, and the
    // same bridge plugged back in goes on recording into it.
    void lostBridgeComesBack_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<bool>("notified");
        QTest::newRow("pulled out") << QByteArray("demo,period=30") << true;
        QTest::newRow("reads find it gone") << QByteArray("demo,period=30,vanish=160") << false;
    }
    void lostBridgeComesBack()
    {
        QFETCH(QByteArray, config);
        QFETCH(bool, notified);
        sim.use(config);
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 20; // ticks of the sample gate, stopped while the link is lost
        p.actConnect()->trigger();
        QVERIFY(p.actConnect()->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 3, 10000);

        if (notified)
            pullOut(p, QByteArray());
        QTRY_VERIFY(!p.dmm()->isOpen());
        QVERIFY(!p.actConnect()->isChecked());
        QVERIFY(!p.actConnect()->isEnabled());
        QVERIFY(!p.session()->isLinkOpen());
        const QString lost = w.statusBar()->currentMessage();
        QVERIFY2(lost.startsWith("Link lost at ") &&
                     lost.contains("The meter's bridge KVSIM0001 (/dev/hidraw-sim0) ") &&
                     lost.endsWith("Plug it in again to go on."),
                 qPrintable(lost));
        QVERIFY(lost.contains(notified ? "was unplugged" : "went away"));

        // Everything recorded so far is still there, and nothing more comes.
        DMMModel *const model = p.tableModels().last();
        const QStringList before = recorded(p);
        QVERIFY(before.size() >= 3);
        QCOMPARE(chartPoints(p), before.size());
        QTest::qWait(200);
        QCOMPARE(recorded(p), before);

        // The same serial back, on another string (the library builds it afresh).
        plugIn(p, "demo,period=30,serial=KVSIM0001");
        QVERIFY(p.dmm()->isOpen());
        QVERIFY(p.actConnect()->isChecked());
        QVERIFY(p.session()->isLinkOpen());
        QVERIFY2(w.statusBar()->currentMessage().startsWith("Link back at ") &&
                     w.statusBar()->currentMessage().contains("KVSIM0001"),
                 qPrintable(w.statusBar()->currentMessage()));
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= before.size() + 3, 10000);
        QCOMPARE(p.tableModels().last(), model);
        QCOMPARE(recorded(p).mid(0, before.size()), before);
        QCOMPARE(chartPoints(p), w.recordedCount());
    }

    // Another device (or another bridge) going away while connected changes nothing.
    void otherDeviceLeavingKeepsTheLink()
    {
        sim.use("demo,period=30;silent");
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 0;
        p.actConnect()->trigger(); // two bridges: a menu of them, the first picked
        w.findChild<QMenu *>(QStringLiteral("bridgeMenu"))->actions().value(0)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 1, 10000);
        pullOut(p, "demo,period=30;silent"); // a keyboard, say
        pullOut(p, "demo,period=30");        // the second bridge
        QVERIFY(p.dmm()->isOpen());
        QVERIFY(p.actConnect()->isChecked());
        QVERIFY(p.actConnect()->isEnabled());
        QVERIFY(w.statusBar()->currentMessage().isEmpty());
        const int before = w.recordedCount();
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= before + 2, 10000);
    }

    void wishEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("user disconnects, then the bridge goes") << "disconnect first";
        QTest::newRow("another bridge comes") << "other serial";
        QTest::newRow("window closed") << "close";
    }
    // No reconnect by itself once the user took over, nor to another bridge.
    void wishEnds()
    {
        QFETCH(QString, how);
        sim.use("demo,period=30");
        MainWindow w;
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        if (how == "disconnect first")
            p.actConnect()->trigger();
        pullOut(p, QByteArray());
        QVERIFY(!p.dmm()->isOpen());
        QCOMPARE(w.statusBar()->currentMessage().startsWith("Link lost at "),
                 how != "disconnect first");
        if (how == "close")
            w.close();
        plugIn(p,
               how == "other serial" ? "demo,serial=KVSIM0002" : "demo,period=30,serial=KVSIM0001");
        QVERIFY(p.actConnect()->isEnabled());
        QVERIFY(!p.dmm()->isOpen());
        QVERIFY(!p.actConnect()->isChecked());
    }

    // A bridge that only fails its reads is lost and said so, but it stays
    // listed and is not reopened over and over.
    void failingBridgeIsReported()
    {
        sim.use("demo,fast,readfail");
        MainWindow w;
        MainWindowProbe p(w);
        QSignalSpy opened(p.dmm(), SIGNAL(opened()));
        p.actConnect()->trigger();
        QTRY_VERIFY(!p.dmm()->isOpen());
        QVERIFY(!p.actConnect()->isChecked());
        QVERIFY(p.actConnect()->isEnabled());
        const QString message = w.statusBar()->currentMessage();
        QVERIFY2(message.contains("KVSIM0001 (/dev/hidraw-sim0) failed: read error (status 0x10)"),
                 qPrintable(message));
        plugIn(p, "demo,fast,readfail"); // some other device arrives
        QTest::qWait(100);
        QCOMPARE(opened.count(), 1);
        QVERIFY(!p.dmm()->isOpen());
    }

    void refusedOpenIsReported_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("message");
        QTest::newRow("permission")
            << QByteArray("demo,openfail")
            << "Cannot open the meter's bridge KVSIM0001 (/dev/hidraw-sim0): permission denied. "
               "Install the udev rule (see \"Using a real meter\" in the README).";
        QTest::newRow("no handle")
            << QByteArray("demo,nullhandle")
            << "Cannot open the meter's bridge KVSIM0001 (/dev/hidraw-sim0): the bridge library "
               "gave no handle.";
    }
    void refusedOpenIsReported()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, message);
        sim.use(config);
        MainWindow w;
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QVERIFY(!p.actConnect()->isChecked());
        QCOMPARE(w.statusBar()->currentMessage(), message);

        // Fixed and tried again: the message goes.
        sim.use("demo");
        QVERIFY(p.cp2110()->refreshDevices());
        p.actConnect()->trigger();
        QVERIFY(p.actConnect()->isChecked());
        QCOMPARE(w.statusBar()->currentMessage(), QString());
    }
};

QTEST_MAIN(TstHotplug)
#include "tst_hotplug.moc"
