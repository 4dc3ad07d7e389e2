// "Connect" with several bridges plugged in: the menu of the bridges, the pick remembered in
// options.ini, the meter named in the title and the status bar, and the picked meter (not
// the first bridge listed) opened again by itself when it comes back. Through the real
// window, driver and bridge library with simulated bridges; bridges come and go as in
// tst_hotplug (KV4410_SIM changed, then the notification's signal).

#include "bridgeplugging.h"
#include "mainwindowprobe.h"
#include "menuentries.h"

#include "cp2110.h"
#include "dmm.h"
#include "simlibrary.h"
#include "usbnotification.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

// Three simulated meters, each on a path of its own, in the order the driver lists them.
QByteArray bridges(const QByteArray &serials)
{
    QByteArray config;
    for (const QByteArray &serial : serials.split(',')) {
        if (!config.isEmpty())
            config += ';';
        config += "demo,period=30,serial=" + serial + ",path=/dev/" + serial.toLower();
    }
    return config;
}

QMenu *bridgeMenu(MainWindow &w)
{
    return w.findChild<QMenu *>(QStringLiteral("bridgeMenu"));
}

// The entry of `menu` that is checked; -1 when none is.
int checkedEntry(QMenu *menu)
{
    const QList<QAction *> actions = menu->actions();
    int checked = -1;
    for (int i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->isChecked()) {
            if (checked >= 0)
                return -2; // more than one
            checked = i;
        }
    }
    return checked;
}

QString meterLabel(MainWindow &w)
{
    const auto *label = w.findChild<QLabel *>(QStringLiteral("meterBridge"));
    return label && !label->isHidden() ? label->text() : QString();
}

// Presses "Connect" and picks the entry with `serial` from the menu it shows.
void connectTo(MainWindow &w, MainWindowProbe &p, const QString &serial)
{
    p.actConnect()->trigger();
    pickEntry(bridgeMenu(w), serial);
}

} // namespace

class TstBridgeMenu : public QObject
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

    void pickOpensThatMeter_data()
    {
        QTest::addColumn<QByteArray>("serials"); // the bridges listed
        QTest::addColumn<QString>("remembered"); // LastBridge in options.ini before
        QTest::addColumn<int>("marked");         // the entry marked as the last pick
        QTest::addColumn<QString>("pick");
        QTest::newRow("first start, the second picked")
            << QByteArray("KVA,KVB") << "" << -1 << "KVB";
        QTest::newRow("first start, the first picked")
            << QByteArray("KVA,KVB") << "" << -1 << "KVA";
        QTest::newRow("the last pick marked, picked again")
            << QByteArray("KVA,KVB,KVC") << "KVC" << 2 << "KVC";
        QTest::newRow("the last pick marked, Enter") // picks it
            << QByteArray("KVA,KVB,KVC") << "KVB" << 1 << "Enter";
        QTest::newRow("the last pick marked, another picked")
            << QByteArray("KVA,KVB,KVC") << "KVB" << 1 << "KVA";
        QTest::newRow("the last pick not plugged in")
            << QByteArray("KVA,KVB") << "KVGONE" << -1 << "KVB";
    }
    void pickOpensThatMeter()
    {
        QFETCH(QByteArray, serials);
        QFETCH(QString, remembered);
        QFETCH(int, marked);
        QFETCH(QString, pick);
        const bool enter = pick == "Enter";
        if (enter)
            pick = remembered;
        if (!remembered.isEmpty()) {
            QSettings settings(optionsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("Options/LastBridge"), remembered);
        }
        sim.use(bridges(serials));
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.samplePoints() = 1000;
            p.sampleRate() = 0;
            p.actConnect()->trigger();
            QVERIFY(!p.dmm()->isOpen());
            QVERIFY(!p.actConnect()->isChecked());
            QMenu *menu = bridgeMenu(w);
            QVERIFY(menu && menu->isVisible());
            QStringList expected;
            for (const QByteArray &serial : serials.split(','))
                expected << QString("%1 (/dev/%2)").arg(serial, serial.toLower());
            QCOMPARE(entries(menu), expected);
            QCOMPARE(checkedEntry(menu), marked);
            if (marked >= 0)
                QCOMPARE(menu->activeAction(), menu->actions().at(marked));

            if (enter)
                QTest::keyClick(menu, Qt::Key_Return);
            else
                pickEntry(menu, pick);
            QVERIFY(p.dmm()->isOpen());
            QVERIFY(p.actConnect()->isChecked());
            QVERIFY(!menu->isVisible());
            QCOMPARE(p.cp2110()->openedDevice().serial, pick);
            QCOMPARE(w.windowTitle(), pick + QStringLiteral(" \u2014 KV4410"));
            QCOMPARE(meterLabel(w), QString("Meter %1 (/dev/%2)").arg(pick, pick.toLower()));
            QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 2, 10000);

            // Disconnecting needs no menu; the status bar names no meter then.
            p.actConnect()->trigger();
            QVERIFY(!p.dmm()->isOpen());
            QVERIFY(!menu->isVisible());
            QCOMPARE(meterLabel(w), QString());
            QCOMPARE(w.windowTitle(), QStringLiteral("KV4410"));
        }
        // The pick is kept beside the options of before, which stay as they were.
        QSettings settings(optionsPath(), QSettings::IniFormat);
        QCOMPARE(settings.value(QStringLiteral("Options/LastBridge")).toString(), pick);
        QCOMPARE(settings.value(QStringLiteral("Options/SamplePoints")).toInt(), 1000);
        for (const char *key : {"Geometry", "MainState", "LeftState", "SampleRate", "SkipRepeat"})
            QVERIFY2(settings.contains(QStringLiteral("Options/") + key), key);

        // The next start marks it.
        MainWindow w;
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QMenu *menu = bridgeMenu(w);
        QVERIFY(menu && menu->isVisible());
        QCOMPARE(checkedEntry(menu), int(serials.split(',').indexOf(pick.toLatin1())));
    }

    // Dismissing the menu opens nothing, remembers nothing and clears no message.
    void dismissedMenuChangesNothing()
    {
        sim.use(bridges("KVA,KVB"));
        {
            MainWindow w;
            MainWindowProbe p(w);
            w.statusBar()->showMessage(QStringLiteral("before"));
            p.actConnect()->trigger();
            QMenu *menu = bridgeMenu(w);
            QVERIFY(menu && menu->isVisible());
            QTest::keyClick(menu, Qt::Key_Escape);
            QVERIFY(!menu->isVisible());
            QVERIFY(!p.dmm()->isOpen());
            QVERIFY(!p.actConnect()->isChecked());
            QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("before"));
        }
        QSettings settings(optionsPath(), QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("Options/LastBridge")));
    }

    // Bridges come and go while the menu is up: the menu goes, and an entry picked all the
    // same opens the bridge it names wherever it is listed now, never another one.
    void bridgesChangeUnderTheMenu_data()
    {
        QTest::addColumn<QByteArray>("left"); // the bridges listed once the menu is up
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("message");
        QTest::newRow("the picked one pulled out")
            << bridges("KVA,KVC") << false
            << "The meter's bridge KVB (/dev/kvb) is no longer plugged in.";
        QTest::newRow("another pulled out: it moved up") << bridges("KVB,KVC") << true << "";
        QTest::newRow("another plugged in: it moved down")
            << bridges("KVD,KVA,KVB,KVC") << true << "";
    }
    void bridgesChangeUnderTheMenu()
    {
        QFETCH(QByteArray, left);
        QFETCH(bool, opens);
        QFETCH(QString, message);
        sim.use(bridges("KVA,KVB,KVC"));
        MainWindow w;
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QMenu *menu = bridgeMenu(w);
        QVERIFY(menu && menu->isVisible());
        QAction *entryB = menu->actions().at(1);
        QCOMPARE(entryB->text(), QStringLiteral("KVB (/dev/kvb)"));

        if (left.split(';').size() < 3)
            pullOut(p, left);
        else
            plugIn(p, left);
        QVERIFY(!menu->isVisible());
        entryB->trigger(); // as a click that was on its way
        QCOMPARE(p.dmm()->isOpen(), opens);
        if (opens)
            QCOMPARE(p.cp2110()->openedDevice().serial, QStringLiteral("KVB"));
        QCOMPARE(w.statusBar()->currentMessage(), message);
    }

    // The picked meter lost: when it is plugged in again it is the one opened by itself,
    // not the first bridge listed; a menu dismissed meanwhile leaves that wish as it was.
    void pickedMeterComesBack_data()
    {
        QTest::addColumn<QByteArray>("back"); // the bridges listed when it is back
        QTest::addColumn<bool>("dismissMenu");
        QTest::newRow("listed last") << bridges("KVA,KVB,KVC") << false;
        QTest::newRow("listed first") << bridges("KVB,KVA,KVC") << false;
        QTest::newRow("menu dismissed while it was away") << bridges("KVA,KVC,KVB") << true;
    }
    void pickedMeterComesBack()
    {
        QFETCH(QByteArray, back);
        QFETCH(bool, dismissMenu);
        sim.use(bridges("KVA,KVB,KVC"));
        MainWindow w;
        MainWindowProbe p(w);
        p.samplePoints() = 1000;
        p.sampleRate() = 0;
        connectTo(w, p, QStringLiteral("KVB"));
        QVERIFY(p.dmm()->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= 2, 10000);

        pullOut(p, bridges("KVA,KVC"));
        QVERIFY(!p.dmm()->isOpen());
        QVERIFY(w.statusBar()->currentMessage().contains("KVB (/dev/kvb) was unplugged"));
        QCOMPARE(meterLabel(w), QString());
        if (dismissMenu) {
            p.actConnect()->trigger();
            QMenu *menu = bridgeMenu(w);
            QVERIFY(menu && menu->isVisible());
            QCOMPARE(entries(menu), QStringList({"KVA (/dev/kva)", "KVC (/dev/kvc)"}));
            QCOMPARE(checkedEntry(menu), -1);
            QTest::keyClick(menu, Qt::Key_Escape);
        }
        const int before = w.recordedCount();

        plugIn(p, back);
        QVERIFY(p.dmm()->isOpen());
        QCOMPARE(p.cp2110()->openedDevice().serial, QStringLiteral("KVB"));
        QCOMPARE(w.windowTitle(), QStringLiteral("KVB \u2014 KV4410"));
        QCOMPARE(meterLabel(w), QStringLiteral("Meter KVB (/dev/kvb)"));
        QVERIFY(w.statusBar()->currentMessage().startsWith("Link back at "));
        QTRY_VERIFY_WITH_TIMEOUT(w.recordedCount() >= before + 2, 10000);
    }

    // One bridge: "Connect" opens it at once, as without the menu, and remembers nothing.
    void oneBridgeAsksNothing()
    {
        sim.use(bridges("KVB"));
        {
            MainWindow w;
            MainWindowProbe p(w);
            p.actConnect()->trigger();
            QVERIFY(p.dmm()->isOpen());
            QMenu *menu = bridgeMenu(w);
            QVERIFY(menu && !menu->isVisible());
            QCOMPARE(meterLabel(w), QStringLiteral("Meter KVB (/dev/kvb)"));
        }
        QSettings settings(optionsPath(), QSettings::IniFormat);
        QVERIFY(!settings.contains(QStringLiteral("Options/LastBridge")));
    }
};

QTEST_MAIN(TstBridgeMenu)
#include "tst_bridgemenu.moc"
