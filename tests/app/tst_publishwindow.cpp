// The window publishing what it records to Debian's real mosquitto, started by the test on a
// free port: every recorded reading arrives once and in order, the status bar follows the
// broker's state, a broker that never answers holds the recording up in no way, and a window
// whose publishing is off writes nothing of it.

#include "dmm.h"
#include "mainwindowprobe.h"
#include "servers.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSettings>
#include <QTcpServer>
#include <QtTest>

namespace
{

QString optionsPath()
{
    return settingsFilePath();
}

QString publishState(MainWindow &w)
{
    auto *label = w.findChild<QLabel *>(QStringLiteral("publishState"));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class TstPublishWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void offWritesNothing();
    void publishesWhatItRecords();
    void silentBrokerHoldsNothingUp();
};

void TstPublishWindow::initTestCase()
{
    QFile::remove(optionsPath());
}

void TstPublishWindow::cleanup()
{
    QFile::remove(optionsPath());
}

void TstPublishWindow::offWritesNothing()
{
    qputenv("KV4410_SIM", "demo,period=30");
    {
        MainWindow w;
        w.show();
        MainWindowProbe p(w);
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        QTest::qWait(200);
        QCOMPARE(publishState(w), QString());
    }
    QSettings settings(optionsPath(), QSettings::IniFormat);
    QCOMPARE(settings.childGroups(), QStringList{QStringLiteral("Options")});
}

void TstPublishWindow::publishesWhatItRecords()
{
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
    MosquittoServer broker;
    broker.persistence = true;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "bench/#", "tst-window");
    QVERIFY(subscriber.waitSubscribed(10000));
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Publish/Enabled"), true);
        settings.setValue(QStringLiteral("Publish/BrokerUrl"),
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        settings.setValue(QStringLiteral("Publish/Prefix"), QStringLiteral("bench"));
    }

    qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN1");
    qint64 recorded = 0;
    {
        MainWindow w;
        w.show();
        MainWindowProbe p(w);
        p.samplePoints() = 1000000;
        p.sampleRate() = 0;                   // every reading
        QCOMPARE(publishState(w), QString()); // nothing to publish before the link opens
        p.actConnect()->trigger();
        QVERIFY(p.dmm()->isOpen());
        QTRY_VERIFY_WITH_TIMEOUT(publishState(w).startsWith(QStringLiteral("MQTT connected, ")),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN1/reading").size() >= 30, 20000);

        // The broker goes: the status bar says so, the recording goes on, readings queue.
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(publishState(w).startsWith(QStringLiteral("MQTT retrying (")),
                                 10000);
        const qint64 before = p.session()->recordedCount();
        QTRY_VERIFY_WITH_TIMEOUT(p.session()->recordedCount() >= before + 30, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!publishState(w).endsWith(QStringLiteral(", 0 queued")), 5000);
        QVERIFY(broker.start(broker.port()));
        QTRY_VERIFY_WITH_TIMEOUT(publishState(w).startsWith(QStringLiteral("MQTT connected, ")),
                                 20000);

        p.actConnect()->trigger(); // the link closes: nothing more is recorded
        QVERIFY(!p.dmm()->isOpen());
        recorded = p.session()->recordedCount();
        QTRY_COMPARE_WITH_TIMEOUT(publishState(w), QStringLiteral("MQTT connected, 0 queued"),
                                  20000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN1/reading").size(), int(recorded),
                              10000);
    QList<int> indices;
    for (const QByteArray &payload : subscriber.payloads("bench/KVWIN1/reading"))
        indices.append(QJsonDocument::fromJson(payload).object().value("index").toInt(-1));
    QList<int> expected;
    for (int i = 0; i < recorded; ++i)
        expected.append(i);
    QCOMPARE(indices, expected);
    // The window said goodbye as it closed.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN1/status").value(0),
                              QByteArray("online"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN1/status").last(),
                              QByteArray("offline"), 10000);
    // Its options stay as they were, in their own group.
    QSettings settings(optionsPath(), QSettings::IniFormat);
    QVERIFY(settings.value(QStringLiteral("Publish/Enabled")).toBool());
    QCOMPARE(settings.value(QStringLiteral("Publish/Prefix")).toString(), QStringLiteral("bench"));
}

void TstPublishWindow::silentBrokerHoldsNothingUp()
{
    // The system takes the connection into the listener's backlog; nothing ever answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Publish/Enabled"), true);
        settings.setValue(QStringLiteral("Publish/BrokerUrl"),
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(silent.serverPort()));
        settings.setValue(QStringLiteral("Publish/Prefix"), QStringLiteral("bench"));
    }
    qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN2");
    MainWindow w;
    w.show();
    MainWindowProbe p(w);
    p.samplePoints() = 1000000;
    p.sampleRate() = 0; // every reading
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    // The readings are recorded as they come while the broker keeps silent, and wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(p.session()->recordedCount() >= 30, 5000);
    QVERIFY2(publishState(w).startsWith(QStringLiteral("MQTT connecting, ")),
             qPrintable(publishState(w)));
    QTRY_VERIFY_WITH_TIMEOUT(!publishState(w).endsWith(QStringLiteral(", 0 queued")), 5000);
    p.actConnect()->trigger();
}

QTEST_MAIN(TstPublishWindow)
#include "tst_publishwindow.moc"
