// Home Assistant discovery from the window: the box and the prefix on the "Publish" page (off
// by default, what they make of the settings, the check on "Ok", their keys in options.ini),
// and the window announcing its meter through Debian's mosquitto, started by the test, and
// taking the announcement back when the user turns discovery off.

#include "dmm.h"
#include "mainwindowprobe.h"
#include "mqttdiscovery.h"
#include "optiondialog.h"
#include "publishpage.h"
#include "servers.h"
#include "settingsfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace
{

// The same options.ini the window reads, so removing it here or writing it before a MainWindow is
// built sets what that window starts with.
QString optionsPath()
{
    return settingsFilePath();
}

// Accepts the options dialog, once it is up, with discovery turned on or off.
void acceptWithDiscovery(bool on)
{
    // Queued rather than run now: triggering the options action opens the dialog modally, and this
    // zero-delay timer fires from inside that dialog's event loop, when activeModalWidget is the
    // dialog; with no modal OptionDialog up it does nothing.
    QTimer::singleShot(0, [on] {
        if (auto *d = qobject_cast<OptionDialog *>(QApplication::activeModalWidget())) {
            d->publishPage->chkDiscovery->setChecked(on);
            d->btnOk->click();
        }
    });
}

// Counts every message the subscriber has collected on the topic, so a config topic goes 1 after
// the announcement, 2 after the empty removal, 3 after announcing again.
int countOn(const MqttSubscriber &subscriber, const QByteArray &topic)
{
    return subscriber.payloads(topic).size();
}

} // namespace

class TstPublishDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void offByDefault();
    void settings_data();
    void settings();
    void okChecksThePage_data();
    void okChecksThePage();
    void keys();
    void windowAnnouncesAndTakesBack();
};

// No options.ini left from an earlier run, so the defaults checked below are the program's own.
void TstPublishDiscovery::initTestCase()
{
    QFile::remove(optionsPath());
}

void TstPublishDiscovery::cleanup()
{
    // Runs after each test function, so a file written by one test never reaches the next.
    QFile::remove(optionsPath());
}

// The enabling chain: the discovery box is usable only while publishing is checked, and the prefix
// edit only while both are.
void TstPublishDiscovery::offByDefault()
{
    PublishPage page;
    QVERIFY(!page.chkDiscovery->isChecked());
    QVERIFY(!page.choice().discovery);
    QVERIFY(!page.chkDiscovery->isEnabled());
    QVERIFY(!page.editDiscoveryPrefix->isEnabled());
    QCOMPARE(page.editDiscoveryPrefix->placeholderText(), QStringLiteral("homeassistant"));
    page.chkPublish->setChecked(true);
    QVERIFY(page.chkDiscovery->isEnabled());
    QVERIFY(!page.editDiscoveryPrefix->isEnabled()); // a prefix only with discovery
    page.chkDiscovery->setChecked(true);
    QVERIFY(page.editDiscoveryPrefix->isEnabled());
    page.chkPublish->setChecked(false);
    QVERIFY(!page.chkDiscovery->isEnabled());
    QVERIFY(!page.editDiscoveryPrefix->isEnabled());
}

void TstPublishDiscovery::settings_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("broker");
    QTest::addColumn<bool>("discovery");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("discoveryPrefix"); // what the publisher gets
    // A blank prefix falls back to "homeassistant" and blanks around a typed one are trimmed; the
    // publisher gets an empty prefix whenever publishing is off, the broker is empty or discovery
    // is off, whatever prefix was typed.
    QTest::newRow("default prefix") << true << "mqtt://b:1883" << true << ""
                                    << "homeassistant";
    QTest::newRow("own prefix, blanks around") << true << "mqtt://b:1883" << true << " lab/ha "
                                               << "lab/ha";
    QTest::newRow("discovery off") << true << "mqtt://b:1883" << false << "ha"
                                   << "";
    QTest::newRow("publishing off") << false << "mqtt://b:1883" << true << "ha"
                                    << "";
    QTest::newRow("no broker") << true << "" << true << "ha"
                               << "";
}

void TstPublishDiscovery::settings()
{
    QFETCH(bool, enabled);
    QFETCH(QString, broker);
    QFETCH(bool, discovery);
    QFETCH(QString, prefix);
    QFETCH(QString, discoveryPrefix);
    PublishPage page;
    PublishChoice choice;
    choice.enabled = enabled;
    choice.broker = broker;
    choice.prefix = QStringLiteral("bench");
    choice.database = QStringLiteral("http://db:8086/write?db=lab");
    choice.discovery = discovery;
    choice.discoveryPrefix = prefix;
    page.setChoice(choice);
    QCOMPARE(page.chkDiscovery->isChecked(), discovery);
    // Both the page's round trip and the choice itself must derive the same prefix, so setChoice
    // keeps every field the derivation needs.
    QCOMPARE(page.choice().settings().discoveryPrefix, discoveryPrefix);
    QCOMPARE(choice.settings().discoveryPrefix, discoveryPrefix);
}

void TstPublishDiscovery::okChecksThePage_data()
{
    QTest::addColumn<QString>("broker");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("problem"); // empty: accepted
    QTest::newRow("broker, default prefix") << "mqtt://127.0.0.1:1883"
                                            << ""
                                            << "";
    QTest::newRow("no broker") << ""
                               << "ha"
                               << "Home Assistant finds the meter through a broker: give one.";
    QTest::newRow("wildcard") << "mqtt://127.0.0.1:1883"
                              << "ha/+"
                              << "bad discovery prefix: '+' is a wildcard";
    QTest::newRow("broker's topic") << "mqtt://127.0.0.1:1883"
                                    << "$SYS"
                                    << "bad discovery prefix: a topic beginning with '$' belongs "
                                       "to the broker";
}

void TstPublishDiscovery::okChecksThePage()
{
    QFETCH(QString, broker);
    QFETCH(QString, prefix);
    QFETCH(QString, problem);
    PublishPage page;
    page.chkPublish->setChecked(true);
    page.editBroker->setText(broker);
    page.editPrefix->setText(QStringLiteral("bench"));
    page.editDatabase->setText(QStringLiteral("http://db:8086/write?db=lab"));
    page.chkDiscovery->setChecked(true);
    page.editDiscoveryPrefix->setText(prefix);
    // check() passes exactly when no problem is expected, and the problem text lands in
    // lblProblem, empty on success.
    QCOMPARE(page.check(), problem.isEmpty());
    QCOMPARE(page.lblProblem->text(), problem);
    // Without discovery the same page passes.
    if (!broker.isEmpty()) {
        // Only rows with a broker: those fail on the discovery prefix alone, so unchecking
        // discovery must make the same page pass.
        page.chkDiscovery->setChecked(false);
        QVERIFY(page.check());
    }
}

void TstPublishDiscovery::keys()
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("options.ini")), QSettings::IniFormat);
    PublishChoice choice;
    choice.enabled = true;
    choice.broker = QStringLiteral("mqtt://b");
    choice.discovery = true;
    choice.discoveryPrefix = QStringLiteral("lab/ha");
    choice.write(settings);
    QCOMPARE(settings.value(QStringLiteral("Publish/Discovery")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("Publish/DiscoveryPrefix")).toString(),
             QStringLiteral("lab/ha"));
    // Reading back yields a choice equal to the one written, field by field through operator==.
    QCOMPARE(PublishChoice::read(settings), choice);
    // Turned off again, with no prefix typed: the keys go, and the group reads as before
    // discovery existed, off.
    choice.discovery = false;
    choice.discoveryPrefix.clear();
    choice.write(settings);
    settings.beginGroup(QStringLiteral("Publish"));
    // Discovery off with an empty prefix removes both discovery keys, leaving just the four keys a
    // group without discovery has.
    QCOMPARE(settings.childKeys(), (QStringList{"BrokerUrl", "DatabaseUrl", "Enabled", "Prefix"}));
    settings.endGroup();
    const PublishChoice older = PublishChoice::read(settings);
    QCOMPARE(older, choice);
    QVERIFY(older.settings().discoveryPrefix.isEmpty());
    // Off with a prefix typed: both kept.
    choice.discoveryPrefix = QStringLiteral("ha");
    choice.write(settings);
    QCOMPARE(PublishChoice::read(settings), choice);
}

// Needs a mosquitto binary; the broker and a subscriber on every topic are up before the window
// connects, so nothing the window publishes goes unseen.
void TstPublishDiscovery::windowAnnouncesAndTakesBack()
{
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber live(broker.port(), "#", "tst-window-discovery");
    QVERIFY(live.waitSubscribed(10000));
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Publish/Enabled"), true);
        settings.setValue(QStringLiteral("Publish/BrokerUrl"),
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        settings.setValue(QStringLiteral("Publish/Prefix"), QStringLiteral("bench"));
        settings.setValue(QStringLiteral("Publish/Discovery"), true);
    }
    // The simulated meter reports serial KVWIN2, the same serial the expected configs below are
    // built for.
    qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN2");
    // The expected topic and payload of each announcement, for the default prefix (no
    // DiscoveryPrefix key was written) and the window's topic "bench/KVWIN2".
    const auto configs =
        MqttDiscovery::configs("homeassistant", QStringLiteral("KVWIN2"), "bench/KVWIN2");
    {
        // The window lives only inside this block, so the checks after it see what closing it
        // publishes.
        MainWindow w;
        w.show();
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        for (const auto &config : configs) {
            // QTRY polls with the event loop running, giving the window and broker up to ten
            // seconds to deliver each announcement exactly once.
            QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 1, 10000);
            QCOMPARE(live.payloads(config.topic).first(), config.payload);
        }

        // The user turns discovery off: the sensors are removed, the readings go on.
        acceptWithDiscovery(false);
        p.actOption()->trigger();
        for (const auto &config : configs) {
            QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 2, 10000);
            // Taking an announcement back is an empty payload on the same config topic.
            QVERIFY(live.payloads(config.topic).last().isEmpty());
        }
        // Readings keep arriving after the removal: the count must grow past the value taken here.
        const int readings = countOn(live, "bench/KVWIN2/reading");
        QTRY_VERIFY_WITH_TIMEOUT(countOn(live, "bench/KVWIN2/reading") > readings, 10000);

        // And on again: announced again.
        acceptWithDiscovery(true);
        p.actOption()->trigger();
        for (const auto &config : configs) {
            QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 3, 10000);
            // The third message on each topic is the full announcement again, identical to the
            // first.
            QCOMPARE(live.payloads(config.topic).last(), config.payload);
        }
    }
    // Closing the window is no removal: Home Assistant shows the meter unavailable.
    QTRY_COMPARE_WITH_TIMEOUT(live.payloads("bench/KVWIN2/status").last(), QByteArray("offline"),
                              10000);
    // Still three: closing the window sent no removals, only "offline" on the status topic.
    for (const auto &config : configs)
        QCOMPARE(countOn(live, config.topic), 3);
    QSettings settings(optionsPath(), QSettings::IniFormat);
    // The file keeps discovery on, as the last accepted dialog left it.
    QVERIFY(settings.value(QStringLiteral("Publish/Discovery")).toBool());
}

QTEST_MAIN(TstPublishDiscovery)
#include "tst_publishdiscovery.moc"
