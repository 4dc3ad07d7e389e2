// "Add meter": several meters in one window, through the real window, driver and bridge
// library with simulated bridges, as tst_bridgemenu does. Each added meter records every
// reading once, in order, into its journal, its kept readings and its series on the chart;
// one that vanishes comes back by itself and goes on recording with a "link back" marker while
// the others go on untouched; "Remove", "Clear" and the options reach every meter.

#include "bridgeplugging.h"
#include "mainwindowprobe.h"
#include "menuentries.h"
#include "modaldriver.h"
#include "sheetreader.h"
#include "testframes.h"

#include "addedmeter.h"
#include "cp2110.h"
#include "dmm.h"
#include "dmmdata.h"
#include "meterpanel.h"
#include "recordingcsv.h"
#include "recordingfolder.h"
#include "recordingjoin.h"
#include "recordingjournal.h"
#include "sessionmarkers.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

// A simulated meter per entry of "SERIAL[,OPTION...]", each on a path of its own.
QByteArray simulated(const QStringList &meters, const QByteArray &source = "demo")
{
    QByteArrayList config;
    for (const QString &meter : meters) {
        const QString serial = meter.section(',', 0, 0);
        const QString options = meter.section(',', 1);
        QByteArray bridge =
            source + ",serial=" + serial.toLatin1() + ",path=/dev/" + serial.toLower().toLatin1();
        if (!options.isEmpty())
            bridge += ',' + options.toLatin1();
        config << bridge;
    }
    return config.join(';');
}

// Opens the first meter on the bridge of `serial`, picking it from the menu when one shows.
void connectFirst(MainWindow &w, MainWindowProbe &p, const QString &serial)
{
    p.actConnect()->trigger();
    if (!p.dmm()->isOpen())
        pickEntry(w.findChild<QMenu *>(QStringLiteral("bridgeMenu")), serial);
    QVERIFY(p.dmm()->isOpen());
    QCOMPARE(p.cp2110()->openedDevice().serial, serial);
}

// Every reading recorded; the first meter on KVA, KVB and KVC added.
void recordThree(MainWindow &w, MainWindowProbe &p)
{
    p.samplePoints() = 100000;
    p.sampleRate() = 0;
    connectFirst(w, p, "KVA");
    QCOMPARE(w.addMeter("KVB"), QString());
    QCOMPARE(w.addMeter("KVC"), QString());
}

AddedMeter *addedMeter(MainWindow &w, const QString &serial)
{
    for (AddedMeter *meter : w.addedMeters())
        if (meter->serial() == serial)
            return meter;
    return nullptr;
}

QStringList addedSerials(MainWindow &w)
{
    QStringList serials;
    for (const AddedMeter *meter : w.addedMeters())
        serials << meter->serial();
    return serials;
}

// What identifies a reading: its time to the millisecond, function, unit and value text.
QString fields(const DMMData &reading)
{
    return QStringList{QString::number(reading.time().toMSecsSinceEpoch()), reading.function(),
                       reading.unit(), reading.valueText()}
        .join('|');
}

QStringList fieldsOf(const QList<DMMData *> &readings)
{
    QStringList all;
    for (const DMMData *reading : readings)
        all << fields(*reading);
    return all;
}

QStringList journalFields(const QString &path)
{
    const RecordingCsvReader::Result file =
        RecordingCsvReader::readFile(path, RecordingCsvReader::Tail::Strict);
    if (!file.ok())
        return {QStringLiteral("unreadable: ") + file.error};
    QStringList all;
    for (const auto &reading : file.readings)
        all << fields(*reading);
    return all;
}

// What a session told: readings that could be recorded (decoded, no HOLD) and those it did.
struct Told {
    int recordable = 0;
    QStringList recorded;
};

void listen(QObject *context, RecordingSession *session, Told &told)
{
    QObject::connect(session, &RecordingSession::arrived, context, [&told](DMMData *reading) {
        if (!reading->isHold())
            ++told.recordable;
    });
    QObject::connect(session, &RecordingSession::recorded, context,
                     [&told](const DMMData &reading) { told.recorded << fields(reading); });
}

QList<Marker::Kind> markerKinds(const AddedMeter *meter)
{
    QList<Marker::Kind> kinds;
    for (const Marker &marker : meter->markers()->store().markers())
        kinds << marker.kind;
    return kinds;
}

// A chunk from a meter's link, as its driver hands it on.
void send(AddedMeter *meter, QByteArray chunk)
{
    emit meter->dmm()->read(chunk);
}

QByteArray dc2(const QString &digits)
{
    return TestFrames::frame(0x03, digits, 4); // DC volts, 2 V range: "1.0000"
}

} // namespace

class TstAddMeter : public QObject
{
    Q_OBJECT

private:
    SimLibrary sim;

private slots:
    void init()
    {
        QFile::remove(optionsPath());
        QDir(RecordingFolder::defaultPath()).removeRecursively();
    }
    void cleanup()
    {
        QFile::remove(optionsPath());
        QDir(RecordingFolder::defaultPath()).removeRecursively();
        sim.use(QByteArray());
    }

    // Three meters at different rates: each reading of each one is recorded once, in order,
    // in its journal, its kept readings and its series; closing the window closes every link
    // and ends every journal.
    void threeMetersRecordEveryReadingOnce()
    {
        sim.use(simulated({"KVA,period=30", "KVB,period=45", "KVC,period=70"}));
        QMap<QString, Told> told;
        QMap<QString, QString> journals;
        QMap<QString, QStringList> kept;
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.samplePoints() = 100000;
            p.sampleRate() = 0;
            listen(this, p.session(), told["KVA"]);
            QVERIFY(p.meterToolBar()->actions().contains(p.actAddMeter()));
            QVERIFY(p.actAddMeter()->isEnabled());
            connectFirst(w, p, "KVA");
            QVERIFY(p.actAddMeter()->isEnabled());

            // Two free bridges: a menu of them; the one left is added without a menu.
            p.actAddMeter()->trigger();
            QVERIFY(p.addMeterMenu()->isVisible());
            QCOMPARE(entries(p.addMeterMenu()), QStringList({"KVB (/dev/kvb)", "KVC (/dev/kvc)"}));
            pickEntry(p.addMeterMenu(), "KVB");
            QCOMPARE(addedSerials(w), QStringList{"KVB"});
            QVERIFY(p.actAddMeter()->isEnabled());
            p.actAddMeter()->trigger();
            QVERIFY(!p.addMeterMenu()->isVisible());
            QCOMPARE(addedSerials(w), QStringList({"KVB", "KVC"}));
            QVERIFY(!p.actAddMeter()->isEnabled());
            for (AddedMeter *meter : w.addedMeters()) {
                QVERIFY(meter->isOpen());
                listen(this, meter->session(), told[meter->serial()]);
            }
            QCOMPARE(p.lblMeter()->text(), QStringLiteral("Meters KVA, KVB, KVC"));
            QCOMPARE(p.chart()->meterSeriesIds(), QVector<int>({addedMeter(w, "KVB")->seriesId(),
                                                                addedMeter(w, "KVC")->seriesId()}));
            QVERIFY(addedMeter(w, "KVB")->color() != addedMeter(w, "KVC")->color());
            const QList<MeterPanel *> panels = w.findChildren<MeterPanel *>();
            QCOMPARE(panels.size(), 2);

            QTRY_VERIFY_WITH_TIMEOUT(p.session()->recordedCount() >= 20 &&
                                         addedMeter(w, "KVB")->session()->recordedCount() >= 15 &&
                                         addedMeter(w, "KVC")->session()->recordedCount() >= 15,
                                     15000);
            for (AddedMeter *meter : w.addedMeters()) {
                journals[meter->serial()] = meter->session()->journal()->filePath();
                // The panel shows the meter's reading and count at the next frame.
                p.frame();
                QCOMPARE(meter->panel()->contents().recorded,
                         QString("%1 recorded").arg(meter->session()->recordedCount()));
                QCOMPARE(meter->panel()->contents().unit, QStringLiteral("V"));
                QCOMPARE(meter->panel()->contents().state, QString());
            }
            journals["KVA"] = p.journal()->filePath();

            w.close();
            QVERIFY(!p.dmm()->isOpen());
            for (AddedMeter *meter : w.addedMeters())
                QVERIFY(!meter->isOpen());
            p.frame();
            for (AddedMeter *meter : w.addedMeters()) {
                const QString serial = meter->serial();
                kept[serial] = fieldsOf(meter->readings());
                QCOMPARE(qint64(meter->readings().size()), meter->session()->recordedCount());
                QCOMPARE(p.chart()->meterPointCount(meter->seriesId()), meter->readings().size());
                for (int i = 1; i < meter->readings().size(); ++i)
                    QVERIFY2(meter->readings().at(i)->time() > meter->readings().at(i - 1)->time(),
                             qPrintable(serial));
            }
            QCOMPARE(p.session()->recordedCount(), qint64(told["KVA"].recorded.size()));
        }
        QCOMPARE(QSet<QString>(journals.cbegin(), journals.cend()).size(), 3);
        for (const QString serial : {"KVA", "KVB", "KVC"}) {
            const Told &t = told[serial];
            QCOMPARE(t.recorded.size(), t.recordable);
            if (serial != QLatin1String("KVA"))
                QCOMPARE(kept[serial], t.recorded);
            QVERIFY2(!QFile::exists(journals[serial]), qPrintable(serial)); // ended cleanly
            QCOMPARE(journalFields(RecordingFolder::closedFileName(journals[serial])), t.recorded);
        }
    }

    // A meter whose bridge goes away and comes back records on into the same recording, with
    // the link lost and back marked; the other meters go on as if nothing happened.
    void vanishedMeterComesBack()
    {
        sim.use(
            simulated({"KVA,period=30", "KVB,period=40,vanish=160,back=1500", "KVC,period=50"}));
        QMap<QString, Told> told;
        QString journal;
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.samplePoints() = 100000;
            p.sampleRate() = 0;
            listen(this, p.session(), told["KVA"]);
            connectFirst(w, p, "KVA");
            QCOMPARE(w.addMeter("KVB"), QString());
            QCOMPARE(w.addMeter("KVC"), QString());
            int closings = 0;
            for (AddedMeter *meter : w.addedMeters()) {
                listen(this, meter->session(), told[meter->serial()]);
                if (meter->serial() != QLatin1String("KVB"))
                    connect(meter->dmm(), &DMM::closed, this, [&closings] { ++closings; });
            }
            connect(p.dmm(), &DMM::closed, this, [&closings] { ++closings; });
            AddedMeter *kvb = addedMeter(w, "KVB");
            AddedMeter *kvc = addedMeter(w, "KVC");

            QTRY_VERIFY_WITH_TIMEOUT(kvb->isLost(), 10000);
            QVERIFY(!kvb->isOpen());
            QTRY_COMPARE_WITH_TIMEOUT(kvb->panel()->contents().state, QStringLiteral("link lost"),
                                      5000);
            const qint64 atLoss = kvb->session()->recordedCount();
            QVERIFY(atLoss >= 10);
            journal = kvb->session()->journal()->filePath();
            const qint64 othersAtLoss = kvc->session()->recordedCount();

            QTRY_VERIFY_WITH_TIMEOUT(markerKinds(kvb).contains(Marker::Kind::LinkBack), 15000);
            QTRY_VERIFY_WITH_TIMEOUT(kvb->session()->recordedCount() >= atLoss + 3, 10000);
            QVERIFY(markerKinds(kvb).contains(Marker::Kind::LinkLost));
            QCOMPARE(kvb->session()->journal()->filePath(), journal); // the same recording
            QVERIFY(kvc->session()->recordedCount() > othersAtLoss);
            QCOMPARE(markerKinds(kvc), QList<Marker::Kind>());
            QCOMPARE(p.markers()->store().markers().size(), 0);
            QCOMPARE(closings, 0);
            QVERIFY(p.dmm()->isOpen());
            QVERIFY(kvc->isOpen());
            p.frame();
            QCOMPARE(qint64(kvb->readings().size()), kvb->session()->recordedCount());
        }
        // Every reading before and after the gap, once, in order, in one journal.
        QCOMPARE(journalFields(RecordingFolder::closedFileName(journal)), told["KVB"].recorded);
        for (const Told &t : told)
            QCOMPARE(t.recorded.size(), t.recordable);
    }

    // "Remove" closes that meter's link, ends its recording and takes its panel and series
    // away; its bridge can be added again; the others record on.
    void removeTakesOneMeterAway()
    {
        sim.use(simulated({"KVA,period=30", "KVB,period=30", "KVC,period=30"}));
        MainWindow w;
        MainWindowProbe p(w);
        recordThree(w, p);
        if (QTest::currentTestFailed())
            return;
        AddedMeter *kvb = addedMeter(w, "KVB");
        AddedMeter *kvc = addedMeter(w, "KVC");
        QTRY_VERIFY_WITH_TIMEOUT(kvb->session()->recordedCount() >= 3, 10000);
        const QString journal = kvb->session()->journal()->filePath();
        const int kvcSeries = kvc->seriesId();
        QPointer<MeterPanel> panel = kvb->panel();
        QVERIFY(!p.actAddMeter()->isEnabled());

        panel->removeButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(addedSerials(w), QStringList{"KVC"});
        QVERIFY(!panel);
        QCOMPARE(w.findChildren<MeterPanel *>().size(), 1);
        QCOMPARE(p.chart()->meterSeriesIds(), QVector<int>{kvcSeries});
        QVERIFY(!QFile::exists(journal));
        QVERIFY(QFile::exists(RecordingFolder::closedFileName(journal)));
        QCOMPARE(p.lblMeter()->text(), QStringLiteral("Meters KVA, KVC"));
        QVERIFY(p.actAddMeter()->isEnabled());
        const qint64 kvcBefore = kvc->session()->recordedCount();
        QTRY_VERIFY_WITH_TIMEOUT(kvc->session()->recordedCount() > kvcBefore + 2, 10000);

        // Its bridge is free again: added anew, it starts a recording of its own.
        QCOMPARE(w.addMeter("KVB"), QString());
        QVERIFY(addedMeter(w, "KVB")->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(addedMeter(w, "KVB")->session()->recordedCount() >= 2, 10000);
        QVERIFY(addedMeter(w, "KVB")->session()->journal()->filePath() != journal);

        // The last one removed: the first meter is named as without added meters.
        for (AddedMeter *meter : w.addedMeters())
            meter->panel()->removeButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(w.addedMeters().size(), 0);
        QCOMPARE(p.chart()->meterSeriesIds(), QVector<int>());
        QVERIFY(!w.findChild<QWidget *>(QStringLiteral("meterPanels")));
        QCOMPARE(p.lblMeter()->text(), QStringLiteral("Meter KVA (/dev/kva)"));
        QVERIFY(p.dmm()->isOpen());
    }

    // "Add meter" is enabled while a bridge is listed that no meter of the window holds.
    void addMeterEnabled_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("first"); // the first meter's bridge; empty: not connected
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("no bridge") << QStringList() << "" << QStringList() << false;
        QTest::newRow("one bridge, free") << QStringList{"KVA"} << "" << QStringList() << true;
        QTest::newRow("one bridge, the first meter's")
            << QStringList{"KVA"} << "KVA" << QStringList() << false;
        QTest::newRow("one bridge, an added meter's")
            << QStringList{"KVA"} << "" << QStringList{"KVA"} << false;
        QTest::newRow("two bridges, one free")
            << QStringList{"KVA", "KVB"} << "KVA" << QStringList() << true;
        QTest::newRow("two bridges, both held")
            << QStringList{"KVA", "KVB"} << "KVB" << QStringList{"KVA"} << false;
        QTest::newRow("three bridges, one free")
            << QStringList{"KVA", "KVB", "KVC"} << "KVA" << QStringList{"KVC"} << true;
        QTest::newRow("the free one without a serial")
            << QStringList{"KVA", ""} << "KVA" << QStringList() << false;
    }
    void addMeterEnabled()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, first);
        QFETCH(QStringList, added);
        QFETCH(bool, enabled);
        QStringList bridges;
        for (const QString &serial : listed)
            bridges << (serial.isEmpty() ? QStringLiteral("X,noserial") : serial);
        sim.use(listed.isEmpty() ? QByteArray() : simulated(bridges, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        if (!first.isEmpty())
            connectFirst(w, p, first);
        for (const QString &serial : added)
            QCOMPARE(w.addMeter(serial), QString());
        QCOMPARE(p.actAddMeter()->isEnabled(), enabled);
        if (!enabled)
            return;
        // Triggered with one free bridge, it adds that meter (the first one in a window with
        // none), and then there is none free.
        p.actAddMeter()->trigger();
        if (first.isEmpty() && added.isEmpty()) {
            QVERIFY(p.dmm()->isOpen());
            QCOMPARE(w.addedMeters().size(), 0);
        } else {
            QCOMPARE(w.addedMeters().size(), added.size() + 1);
            QVERIFY(w.addedMeters().last()->isOpen());
        }
        QVERIFY(!p.actAddMeter()->isEnabled());
    }

    // Bridges plugged in and pulled out while the window runs change what can be added.
    void addMeterFollowsBridges()
    {
        sim.use(simulated({"KVA", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        connectFirst(w, p, "KVA");
        QVERIFY(p.actAddMeter()->isEnabled());
        pullOut(p, simulated({"KVA"}, "silent"));
        QTRY_VERIFY_WITH_TIMEOUT(!p.actAddMeter()->isEnabled(), 5000);
        QVERIFY(p.dmm()->isOpen());
        plugIn(p, simulated({"KVA", "KVC"}, "silent"));
        QTRY_VERIFY_WITH_TIMEOUT(p.actAddMeter()->isEnabled(), 5000);
        p.actAddMeter()->trigger();
        QCOMPARE(addedSerials(w), QStringList{"KVC"});
    }

    // What addMeter() refuses, and why.
    void addMeterRefuses_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the first meter's") << "KVA"
                                           << "The meter KVA is in this window already.";
        QTest::newRow("added already") << "KVB"
                                       << "The meter KVB is in this window already.";
        QTest::newRow("not plugged in") << "KVX"
                                        << "The meter's bridge KVX is not plugged in.";
        QTest::newRow("no serial") << ""
                                   << "A bridge without a serial cannot be added: meters are "
                                      "told apart by their serials.";
    }
    void addMeterRefuses()
    {
        QFETCH(QString, serial);
        QFETCH(QString, reason);
        sim.use(simulated({"KVA", "KVB", "KVC"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        connectFirst(w, p, "KVA");
        QCOMPARE(w.addMeter("KVB"), QString());
        QCOMPARE(w.addMeter(serial), reason);
        QCOMPARE(addedSerials(w), QStringList{"KVB"});
        QCOMPARE(p.chart()->meterSeriesIds().size(), 1);
        QCOMPARE(w.findChildren<MeterPanel *>().size(), 1);
    }

    // "Connect" never opens an added meter's bridge for the first meter: the menu's entry of it
    // is disabled, and picked all the same (added while the menu was up), or as the only
    // bridge opened without a menu, it is refused with a word in the status bar. (The window
    // gets its added meters with its first meter on KV0, which is then closed and pulled out;
    // KVC is added and stays so in every case.)
    void connectLeavesAddedMetersAlone_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("addedUnderTheMenu"); // added while the menu is up
        QTest::newRow("the only bridge") << QStringList{"KVB"} << false;
        QTest::newRow("its entry in the menu") << QStringList{"KVA", "KVB"} << false;
        QTest::newRow("added while the menu is up") << QStringList{"KVA", "KVB"} << true;
    }
    void connectLeavesAddedMetersAlone()
    {
        QFETCH(QStringList, listed);
        QFETCH(bool, addedUnderTheMenu);
        if (addedUnderTheMenu)
            listed << "KVC";
        sim.use(simulated(QStringList{"KV0"} + listed, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
        QVERIFY(p.dmm()->isOpen());
        QCOMPARE(w.addMeter(addedUnderTheMenu ? "KVC" : "KVB"), QString());
        p.actConnect()->trigger();
        QVERIFY(!p.dmm()->isOpen());
        qputenv("KV4410_SIM", simulated(listed, "silent"));
        emit p.cp2110()->notification()->removed();
        p.actConnect()->trigger();
        auto *menu = w.findChild<QMenu *>(QStringLiteral("bridgeMenu"));
        if (listed.size() > 1) {
            QVERIFY(menu->isVisible());
            QStringList shown{"KVA (/dev/kva)", "KVB (/dev/kvb)"};
            if (addedUnderTheMenu)
                shown << "KVC (/dev/kvc)";
            QCOMPARE(entries(menu), shown);
            QVERIFY(menu->actions().at(0)->isEnabled());
            QCOMPARE(menu->actions().at(1)->isEnabled(), addedUnderTheMenu);
            if (addedUnderTheMenu)
                QCOMPARE(w.addMeter("KVB"), QString());
            menu->actions().at(1)->trigger(); // as a click on its way, or a shortcut
        }
        QVERIFY(!p.dmm()->isOpen());
        QVERIFY(!p.actConnect()->isChecked());
        QVERIFY(addedMeter(w, "KVB")->isOpen());
        QCOMPARE(p.mainStatusBar()->currentMessage(),
                 QStringLiteral("The meter KVB is open in this window already: Remove it there "
                                "first."));
    }

    // "Clear" throws every meter's recording away: their kept readings and series too.
    void clearClearsEveryMeter()
    {
        sim.use(simulated({"KVA,period=30", "KVB,period=30", "KVC,period=30"}));
        MainWindow w;
        MainWindowProbe p(w);
        recordThree(w, p);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(addedMeter(w, "KVB")->session()->recordedCount() >= 3 &&
                                     addedMeter(w, "KVC")->session()->recordedCount() >= 3,
                                 10000);
        p.frame();
        QMap<QString, QString> journals;
        for (AddedMeter *meter : w.addedMeters()) {
            QVERIFY(!meter->readings().isEmpty());
            journals[meter->serial()] = meter->session()->journal()->filePath();
        }

        p.actClear()->trigger();
        QCOMPARE(p.session()->recordedCount(), 0);
        for (AddedMeter *meter : w.addedMeters()) {
            QCOMPARE(meter->session()->recordedCount(), 0);
            QCOMPARE(meter->readings().size(), 0);
            QCOMPARE(meter->waitingCount(), 0);
            QCOMPARE(p.chart()->meterPointCount(meter->seriesId()), 0);
            QVERIFY(QFile::exists(RecordingFolder::closedFileName(journals[meter->serial()])));
        }
        // They record on, each into a fresh recording.
        for (AddedMeter *meter : w.addedMeters()) {
            QTRY_VERIFY_WITH_TIMEOUT(meter->session()->recordedCount() >= 2, 10000);
            QVERIFY(meter->session()->journal()->filePath() != journals[meter->serial()]);
        }
    }

    // "Save" with meters added writes every meter's readings side by side, joined by time: the
    // table `kv4410-cli join` makes of the meters' journals, as CSV and as a workbook.
    void exportJoinsEveryMeter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("CSV") << QStringLiteral("meters.csv");
        QTest::newRow("workbook") << QStringLiteral("meters.xlsx");
    }
    void exportJoinsEveryMeter()
    {
        QFETCH(QString, file);
        sim.use(simulated({"KVA,period=30", "KVB,period=70", "KVC,period=110"}));
        MainWindow w;
        MainWindowProbe p(w);
        recordThree(w, p);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(p.session()->recordedCount() >= 10 &&
                                     addedMeter(w, "KVB")->session()->recordedCount() >= 5 &&
                                     addedMeter(w, "KVC")->session()->recordedCount() >= 3,
                                 10000);
        // Every link closed, so that the journals hold what the window holds.
        QStringList journals{p.session()->journal()->filePath()};
        p.actConnect()->trigger();
        QVERIFY(!p.dmm()->isOpen());
        for (AddedMeter *meter : w.addedMeters()) {
            journals << meter->session()->journal()->filePath();
            meter->close();
        }

        QTemporaryDir dir;
        const QString path = dir.filePath(file);
        ModalDriver driver(path);
        if (file.endsWith(QLatin1String(".csv")))
            driver.nameFilter = QStringLiteral("CSV file (*.csv)");
        w.slotSaveToXls();
        QCOMPARE(driver.boxes,
                 QStringList{QStringLiteral("information: File saved successfully.")});

        // The join of the journals, whose meters are named by their files.
        RecordingJoin join;
        QVERIFY2(join.open(journals), qPrintable(join.error()));
        QCOMPARE(int(join.meters().size()), 3);
        QList<QStringList> expected{{"time", "KVA DC V", "KVB DC V", "KVC DC V"}};
        const int columns = int(join.columns().size());
        QCOMPARE(columns, 3);
        QVERIFY(join.join(join.defaultToleranceMs(), [&](const ReadingJoin::Row &row) {
            QByteArray line;
            ReadingJoin::appendCsvRow(line, row, columns);
            expected << QString::fromUtf8(line.trimmed()).split(',');
            return true;
        }));
        qint64 readings = p.session()->recordedCount();
        for (AddedMeter *meter : w.addedMeters())
            readings += meter->session()->recordedCount();
        QVERIFY(expected.size() - 1 < readings); // some rows join readings of several meters

        QList<QStringList> written;
        if (file.endsWith(QLatin1String(".csv"))) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::ReadOnly));
            for (const QByteArray &line : out.readAll().split('\n'))
                if (!line.isEmpty())
                    written << QString::fromUtf8(line.trimmed()).split(',');
        } else {
            const SheetContents sheet = readWorkbook(path);
            QVERIFY(sheet.ok);
            for (QStringList row : sheet.rows) {
                while (row.size() < 4)
                    row.append(QString()); // an empty last cell is no cell
                written << row;
            }
            // The times are date-times to the millisecond.
            for (int r = 1; r < expected.size(); ++r)
                expected[r][0] = QDateTime::fromString(expected.at(r).at(0), Qt::ISODateWithMs)
                                     .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        }
        QCOMPARE(written, expected);
    }

    // A change of the meter's function starts a fresh recording of that meter only.
    void functionChangeStartsFreshRecording()
    {
        sim.use(simulated({"KV0", "KVA", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100;
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
        QCOMPARE(w.addMeter("KVA"), QString());
        QCOMPARE(w.addMeter("KVB"), QString());
        AddedMeter *kva = addedMeter(w, "KVA");
        AddedMeter *kvb = addedMeter(w, "KVB");
        send(kva, dc2("10001") + dc2("10002") + dc2("10003"));
        send(kvb, dc2("20001") + dc2("20002"));
        p.frame();
        QCOMPARE(kva->readings().size(), 3);
        QCOMPARE(p.chart()->meterPointCount(kva->seriesId()), 3);
        const QString firstJournal = kva->session()->journal()->filePath();

        send(kva, TestFrames::frame(0x09, "00500", 4) + TestFrames::frame(0x09, "00600", 4));
        QCOMPARE(kva->readings().size(), 0); // thrown away at once
        QCOMPARE(p.chart()->meterPointCount(kva->seriesId()), 0);
        p.frame();
        QCOMPARE(kva->readings().size(), 2);
        QCOMPARE(kva->readings().first()->function(), QStringLiteral("AC"));
        QCOMPARE(p.chart()->meterPointCount(kva->seriesId()), 2);
        QVERIFY(markerKinds(kva).contains(Marker::Kind::FunctionChanged));
        QCOMPARE(journalFields(RecordingFolder::closedFileName(firstJournal)).size(), 3);
        // The other meter keeps its recording.
        QCOMPARE(kvb->readings().size(), 2);
        QCOMPARE(p.chart()->meterPointCount(kvb->seriesId()), 2);
        QCOMPARE(kva->panel()->contents().function, QStringLiteral("AC"));
        QCOMPARE(kvb->panel()->contents().value, QStringLiteral("2.0002"));
    }

    // A frame cut off when the link closed is not finished with the first bytes after it
    // opens again: those belong to another frame. The first meter and an added one alike.
    void noFrameAcrossReopening_data()
    {
        QTest::addColumn<bool>("added");
        QTest::newRow("the first meter") << false;
        QTest::newRow("an added meter") << true;
    }
    void noFrameAcrossReopening()
    {
        QFETCH(bool, added);
        sim.use(simulated(added ? QStringList{"KV0", "KVB"} : QStringList{"KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100;
        p.sampleRate() = 0;
        CP2110 *link = p.cp2110();
        AddedMeter *kvb = nullptr;
        if (added) {
            QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
            QCOMPARE(w.addMeter("KVB"), QString());
            kvb = addedMeter(w, "KVB");
            link = kvb->link();
        } else {
            p.actConnect()->trigger();
        }
        QVERIFY(link->isOpen());
        const auto read = [&](const QByteArray &chunk) {
            if (kvb)
                send(kvb, chunk);
            else
                p.read(chunk);
        };
        const QByteArray cut = dc2("10001");
        read(cut.left(5));
        link->close();
        QVERIFY(link->openSerial("KVB"));
        read(cut.mid(5) + dc2("10002"));
        p.frame();
        QStringList values;
        if (kvb) {
            for (const DMMData *reading : kvb->readings())
                values << reading->valueText();
        } else {
            const DMMModel *table = p.tableModels().last();
            for (int row = 0; row < table->rowCount(); ++row)
                values << table->reading(row)->valueText();
        }
        QCOMPARE(values, QStringList{"1.0002"});
    }

    // The recording options of the window (Option) reach every meter, added before or after
    // they were set.
    void optionsApplyToEveryMeter_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("skipRepeat");
        QTest::addColumn<bool>("setBefore"); // set before the meter is added
        QTest::addColumn<int>("recorded");   // of the readings 1, 1, 2, 3, 3, 4
        QTest::addColumn<QString>("state");
        for (const bool before : {false, true}) {
            const QByteArray when = before ? ", set before" : ", set after";
            QTest::newRow("every reading" + when) << 100 << false << before << 6 << "";
            QTest::newRow("skip repeat" + when) << 100 << true << before << 4 << "";
            QTest::newRow("full" + when) << 3 << false << before << 3 << "full";
            QTest::newRow("off" + when) << 0 << false << before << 0 << "not recording";
        }
    }
    void optionsApplyToEveryMeter()
    {
        QFETCH(int, points);
        QFETCH(bool, skipRepeat);
        QFETCH(bool, setBefore);
        QFETCH(int, recorded);
        QFETCH(QString, state);
        sim.use(simulated({"KV0", "KVA", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
        const auto setOptions = [&] {
            p.samplePoints() = points;
            p.skipRepeat() = skipRepeat;
        };
        if (setBefore)
            setOptions();
        else
            p.samplePoints() = 100000; // the opposite of the row's
        QCOMPARE(w.addMeter("KVA"), QString());
        QCOMPARE(w.addMeter("KVB"), QString());
        if (!setBefore)
            setOptions();
        for (AddedMeter *meter : w.addedMeters()) {
            QCOMPARE(meter->session()->options().samplePoints, qint64(points));
            QCOMPARE(meter->session()->options().skipRepeat, skipRepeat);
            send(meter, dc2("10001") + dc2("10001") + dc2("10002") + dc2("10003") + dc2("10003") +
                            dc2("10004"));
        }
        p.frame();
        for (AddedMeter *meter : w.addedMeters()) {
            QCOMPARE(meter->session()->recordedCount(), qint64(recorded));
            QCOMPARE(meter->readings().size(), recorded);
            QCOMPARE(meter->panel()->contents().state, state);
            QCOMPARE(meter->panel()->contents().value, QStringLiteral("1.0004"));
        }
    }

    // Meters whose recordings start in the same millisecond, with the same function, journal
    // into files of their own, each holding its own readings.
    void journalsStartingTogetherKeepApart()
    {
        sim.use(simulated({"KV0", "KVA", "KVB", "KVC"}, "silent"));
        const QDateTime start = QDateTime::currentDateTime();
        QStringList journals;
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.samplePoints() = 100;
            p.sampleRate() = 0;
            QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
            for (const QString serial : {"KVA", "KVB", "KVC"})
                QCOMPARE(w.addMeter(serial), QString());
            for (int i = 0; i < 2; ++i) {
                int digit = 1;
                for (AddedMeter *meter : w.addedMeters()) {
                    auto *reading = new DMMData;
                    reading->setCode(0x03);
                    reading->setFunction(QStringLiteral("DC"));
                    reading->setUnit(QStringLiteral("V"));
                    reading->setValueText(QString("%1.000%2").arg(digit++).arg(i));
                    reading->setTime(start.addMSecs(i));
                    meter->session()->takeReading(reading);
                }
            }
            for (AddedMeter *meter : w.addedMeters())
                journals << meter->session()->journal()->filePath();
        }
        QCOMPARE(QSet<QString>(journals.cbegin(), journals.cend()).size(), 3);
        for (int m = 0; m < 3; ++m) {
            const QStringList rows = journalFields(RecordingFolder::closedFileName(journals.at(m)));
            QCOMPARE(rows.size(), 2);
            for (int i = 0; i < 2; ++i)
                QVERIFY2(rows.at(i).endsWith(QString("|%1.000%2").arg(m + 1).arg(i)),
                         qPrintable(rows.at(i)));
        }
    }

    // With Statistics on, each panel shows the figures of the function and unit it shows.
    void panelFigures()
    {
        sim.use(simulated({"KV0", "KVB"}, "silent"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 100;
        p.sampleRate() = 0;
        QCOMPARE(w.addMeter("KV0"), QString()); // the first meter
        QCOMPARE(w.addMeter("KVB"), QString());
        AddedMeter *kvb = addedMeter(w, "KVB");
        send(kvb, dc2("10000") + dc2("20000") + dc2("30000") +
                      TestFrames::frame(0x03, "10000", 4, 0, TestFrames::kHold));
        p.frame();
        QCOMPARE(kvb->panel()->contents().figures, QString());
        p.actStatistics()->setChecked(true);
        p.frame();
        QCOMPARE(kvb->panel()->contents().figures,
                 QStringLiteral("DC (V): count 3, min 1, max 3, mean 2"));
        QVERIFY(!kvb->panel()->findChild<QLabel *>(QStringLiteral("meterFigures"))->isHidden());
        QCOMPARE(kvb->panel()->contents().recorded, QStringLiteral("3 recorded"));
        p.actStatistics()->setChecked(false);
        p.frame();
        QCOMPARE(kvb->panel()->contents().figures, QString());
        QVERIFY(kvb->panel()->findChild<QLabel *>(QStringLiteral("meterFigures"))->isHidden());
    }
};

QTEST_MAIN(TstAddMeter)
#include "tst_addmeter.moc"
