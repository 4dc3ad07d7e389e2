// The window publishing what it records to Debian's real mosquitto, started by the test on a
// free port: every recorded reading arrives once and in order, the status bar follows the
// broker's state, a broker that never answers holds the recording up in no way, and a window
// whose publishing is off writes nothing of it; markers the user leaves on readings already
// sent go out on their own; readings an earlier recorder left on disk for the broker are
// counted in the status bar and sent first.

#include "dmm.h"
#include "mainwindowprobe.h"
#include "mqttpublisher.h"
#include "publishtarget.h"
#include "servers.h"
#include "sessionmarkers.h"
#include "testreadings.h"

#include <QAction>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTableView>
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
    void markersMadeLaterGoOut_data();
    void markersMadeLaterGoOut();
    void backlogOnDiskIsCountedAndGoesFirst();
};

void TstPublishWindow::initTestCase()
{
    QFile::remove(optionsPath());
}

void TstPublishWindow::cleanup()
{
    QFile::remove(optionsPath());
    qunsetenv("KV4410_PUBLISH_STORE");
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
        QTRY_COMPARE_WITH_TIMEOUT(publishState(w),
                                  QStringLiteral("MQTT connected, %1 published, 0 queued")
                                      .arg(QLocale::c().toString(recorded)),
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

void TstPublishWindow::markersMadeLaterGoOut_data()
{
    // Where the marker is left: -1 Ctrl+M on the newest reading, -2 the program's "link
    // lost" on the last reading, otherwise the table's menu on that row.
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("note"); // the first message's
    QTest::newRow("Ctrl+M on the newest reading")
        << -1 << QStringLiteral("user") << QStringLiteral("probe moved");
    QTest::newRow("the table's menu on an earlier reading")
        << 5 << QStringLiteral("user") << QStringLiteral("probe moved");
    QTest::newRow("the link lost after the last reading")
        << -2 << QStringLiteral("link-lost") << QString();
}

void TstPublishWindow::markersMadeLaterGoOut()
{
    // A reading goes out as it is recorded; a marker left on it afterwards, and its note
    // edited, go out on their own on PREFIX/SERIAL/marker, naming the reading by its id.
    QFETCH(int, row);
    QFETCH(QString, kind);
    QFETCH(QString, note);
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "bench/#", "tst-window-markers");
    QVERIFY(subscriber.waitSubscribed(10000));
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Publish/Enabled"), true);
        settings.setValue(QStringLiteral("Publish/BrokerUrl"),
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        settings.setValue(QStringLiteral("Publish/Prefix"), QStringLiteral("bench"));
    }
    qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN3");
    MainWindow w;
    MainWindowProbe p(w);
    p.samplePoints() = 1000000;
    p.sampleRate() = 0; // every reading
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN3/reading").size() >= 20, 20000);
    p.actConnect()->trigger(); // the link closes: the table stands still
    QVERIFY(!p.dmm()->isOpen());
    const int recorded = int(p.session()->recordedCount());
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN3/reading").size(), recorded, 10000);
    const int index = row < 0 ? recorded - 1 : row;
    const QString firstNote = note;

    // Plays the user: the menu's entry that starts with `choice`, `note` into the dialog.
    QString choice;
    QTimer user;
    connect(&user, &QTimer::timeout, this, [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator() && action->text().startsWith(choice)) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            menu->close();
        } else if (auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            dialog->setTextValue(note);
            dialog->accept();
        }
    });
    user.start(10);
    QTableView *view = p.tableViews().last();
    const auto menuAt = [&] {
        view->scrollTo(view->model()->index(index, 0));
        emit view->customContextMenuRequested(
            view->visualRect(view->model()->index(index, 2)).center());
    };
    if (row == -2) {
        p.session()->linkLost();
    } else if (row == -1) {
        QTest::keyClick(&w, Qt::Key_M, Qt::ControlModifier);
    } else {
        choice = QStringLiteral("Add marker here");
        menuAt();
    }
    QTRY_COMPARE_WITH_TIMEOUT(p.markers()->store().count(), 1, 5000);
    choice = QStringLiteral("Edit note of");
    note = QStringLiteral("probe moved to TP3");
    menuAt();
    QTRY_COMPARE_WITH_TIMEOUT(p.markers()->store().markers().value(0).note, note, 5000);
    user.stop();

    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN3/marker").size(), 2, 10000);
    const QJsonObject reading =
        QJsonDocument::fromJson(subscriber.payloads("bench/KVWIN3/reading").at(index)).object();
    QCOMPARE(reading.value(QStringLiteral("index")).toInt(), index);
    const QStringList notes{firstNote, QStringLiteral("probe moved to TP3")};
    for (int i = 0; i < 2; ++i) {
        const QByteArray payload = subscriber.payloads("bench/KVWIN3/marker").at(i);
        const QJsonObject marker = QJsonDocument::fromJson(payload).object();
        QCOMPARE(marker.value(QStringLiteral("id")), reading.value(QStringLiteral("id")));
        QCOMPARE(marker.value(QStringLiteral("index")).toInt(), index);
        QCOMPARE(marker.value(QStringLiteral("time")), reading.value(QStringLiteral("time")));
        QCOMPARE(marker.value(QStringLiteral("kind")).toString(), kind);
        QCOMPARE(marker.value(QStringLiteral("note")).toString(), notes.at(i));
    }
    // Not retained: a marker is an event, not a state.
    for (const MqttSubscriber::Message &message : subscriber.messages())
        if (message.topic == "bench/KVWIN3/marker")
            QVERIFY(!message.retained);
}

void TstPublishWindow::backlogOnDiskIsCountedAndGoesFirst()
{
    // An earlier recorder of the meter ended while the broker was down: its readings wait on
    // disk. The window that publishes there takes them over: while the broker is still down
    // its status bar counts them with its own readings, and once the broker is back they
    // arrive first, in order, followed by the window's.
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
    QTemporaryDir store;
    QVERIFY(store.isValid());
    qputenv("KV4410_PUBLISH_STORE", QFile::encodeName(store.path()));
    MosquittoServer broker;
    broker.persistence = true; // the subscriber's session outlives the broker's absence
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "bench/#", "tst-window-backlog");
    QVERIFY(subscriber.waitSubscribed(10000));
    broker.stop();

    constexpr int kBacklog = 300;
    {
        PublishOptions options = quickOptions();
        options.storeRoot = store.path();
        QString error;
        const std::optional<MqttTarget> target =
            MqttTarget::fromUrl(broker.url(QStringLiteral("bench")), &error);
        QVERIFY2(target, qPrintable(error));
        MqttPublisher earlier(*target, QStringLiteral("KVWIN4"), options);
        earlier.start();
        for (int i = 0; i < kBacklog; ++i)
            earlier.publish(testReading(i));
        QVERIFY(!earlier.finish(200));
        QCOMPARE(earlier.status().queued, qint64(kBacklog));
    }
    {
        QSettings settings(optionsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("Publish/Enabled"), true);
        settings.setValue(QStringLiteral("Publish/BrokerUrl"),
                          QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()));
        settings.setValue(QStringLiteral("Publish/Prefix"), QStringLiteral("bench"));
    }
    qputenv("KV4410_SIM", "demo,period=30,serial=KVWIN4");
    MainWindow w;
    w.show();
    MainWindowProbe p(w);
    p.samplePoints() = 1000000;
    p.sampleRate() = 0; // every reading
    p.actConnect()->trigger();
    QVERIFY(p.dmm()->isOpen());
    QTRY_VERIFY_WITH_TIMEOUT(p.session()->recordedCount() >= 20, 10000);
    p.actConnect()->trigger(); // the link closes: nothing more is recorded
    QVERIFY(!p.dmm()->isOpen());
    const qint64 recorded = p.session()->recordedCount();
    const QString waiting =
        QStringLiteral(", %1 queued (on disk, to be sent)").arg(kBacklog + recorded);
    QTRY_VERIFY2_WITH_TIMEOUT(
        publishState(w).startsWith(QStringLiteral("MQTT retrying (")) &&
            publishState(w).endsWith(waiting),
        qPrintable(publishState(w) + QStringLiteral(" (expected ") + waiting + QLatin1Char(')')),
        10000);

    QVERIFY(broker.start(broker.port()));
    QTRY_COMPARE_WITH_TIMEOUT(publishState(w),
                              QStringLiteral("MQTT connected, %1 published, 0 queued")
                                  .arg(QLocale::c().toString(kBacklog + recorded)),
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("bench/KVWIN4/reading").size(),
                              kBacklog + int(recorded), 10000);
    const QList<QByteArray> payloads = subscriber.payloads("bench/KVWIN4/reading");
    QCOMPARE(indices(payloads), range(0, kBacklog) + range(0, int(recorded)));
    // The window's own carry the ids of its recording; the earlier recorder's had none.
    for (int i = 0; i < payloads.size(); ++i)
        QCOMPARE(QJsonDocument::fromJson(payloads[i]).object().contains(QStringLiteral("id")),
                 i >= kBacklog);
}

QTEST_MAIN(TstPublishWindow)
#include "tst_publishwindow.moc"
