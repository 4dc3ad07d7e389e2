// A recording's destinations driven as one, against the real broker and database: the start
// check that stops a recording with a clear message, readings to both, the summary; the
// names of recordings in the ids of published readings; a calculated value beside a meter.

#include "dmmdata.h"
#include "publishformat.h"
#include "publishing.h"
#include "readingformats.h"
#include "recordingpublisher.h"
#include "servers.h"
#include "testreadings.h"

#include <QtTest>

class TstPublishing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badUrlsAreRefusedBeforeStart();
    void refusedLoginStopsTheStart();
    void readingsReachBoth();
    void recordingNamesInIds();
    void calculatedValueBesideAMeter();
};

void TstPublishing::initTestCase()
{
    // QSKIP in initTestCase skips every test of this class, so machines without both servers pass
    // without running them.
    if (!MosquittoServer::installed() || !InfluxServer::installed())
        QSKIP("mosquitto or influxd is not installed");
}

// URLs are checked when a destination is added, before anything connects; a refused add leaves
// publishing empty, and starting with no destinations succeeds.
void TstPublishing::badUrlsAreRefusedBeforeStart()
{
    Publishing publishing;
    QString error;
    QVERIFY(!publishing.addMqtt(QStringLiteral("mqtt://broker"), QString(), QStringLiteral("S"),
                                PublishOptions(), &error));
    QCOMPARE(error, QStringLiteral("bad MQTT URL: it needs a topic prefix after the host, as in "
                                   "mqtt://HOST/lab"));
    QVERIFY(!publishing.addInflux(QStringLiteral("http://db/write"), QStringLiteral("S"),
                                  PublishOptions(), &error));
    QCOMPARE(error, QStringLiteral("bad InfluxDB URL: it needs the database, as in /write?db=lab"));
    QVERIFY(publishing.isEmpty());
    QVERIFY(publishing.start(1000, &error)); // nothing to start

    // A CA file that cannot serve stops the start at once, for the true reason.
    QTemporaryDir dir;
    QFile garbage(dir.filePath(QStringLiteral("ca.pem")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    // PEM armour around a body that is not base64: the file opens and reads, but holds no
    // certificate.
    garbage.write("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
    garbage.close();
    // Both adds succeed, since the CA file is only read at start; nothing is expected to answer on
    // port 1, so the error must name the CA file's fault, not the connection.
    for (const QString &caFile :
         {garbage.fileName(), dir.filePath(QStringLiteral("missing.pem"))}) {
        Publishing tls;
        QVERIFY(tls.addMqtt(QStringLiteral("mqtts://127.0.0.1:1/lab"), caFile, QStringLiteral("S"),
                            PublishOptions(), &error));
        QVERIFY(!tls.start(10000, &error));
        QCOMPARE(error, caFile == garbage.fileName()
                            ? QStringLiteral("MQTT: the CA file %1 is not a readable certificate "
                                             "(PEM)")
                                  .arg(caFile)
                            : QStringLiteral("MQTT: the CA file %1 cannot be read").arg(caFile));
        // finish(0) is still called after a failed start, on each publishing object.
        tls.finish(0);
    }
}

void TstPublishing::refusedLoginStopsTheStart()
{
    MosquittoServer broker;
    // The broker accepts only alice with her password; the URL below gives her a wrong one.
    broker.users = {{QStringLiteral("alice"), QStringLiteral("s3cret")}};
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));

    Publishing publishing;
    QString error;
    // The InfluxDB destination is added first and its database exists, so the failed start is due
    // to the refused MQTT login alone: one refused destination fails the whole start.
    QVERIFY(publishing.addInflux(database.base() + QStringLiteral("/write?db=lab"),
                                 QStringLiteral("S1"), PublishOptions(), &error));
    QVERIFY(publishing.addMqtt(broker.url(QStringLiteral("lab"), QStringLiteral("alice:nope")),
                               QString(), QStringLiteral("S1"), PublishOptions(), &error));
    QVERIFY(!publishing.start(10000, &error));
    QVERIFY2(error.startsWith(QStringLiteral("MQTT: the broker refused the connection: ")),
             qPrintable(error));
    publishing.finish(0);
}

void TstPublishing::readingsReachBoth()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    // The subscriber matches every serial's reading topic and waits until the subscription holds,
    // so no reading published after it is missed.
    MqttSubscriber subscriber(broker.port(), "lab/+/reading", "tst-both");
    QVERIFY(subscriber.waitSubscribed(10000));

    Publishing publishing;
    QString error;
    QVERIFY(publishing.addMqtt(broker.url(QStringLiteral("lab")), QString(), QStringLiteral("B1"),
                               PublishOptions(), &error));
    QVERIFY(publishing.addInflux(database.base() + QStringLiteral("/write?db=lab"),
                                 QStringLiteral("B1"), PublishOptions(), &error));
    QVERIFY2(publishing.start(10000, &error), qPrintable(error));
    // Right after a successful start both destinations report connected with zero counts, joined
    // by a semicolon in the order they were added.
    QCOMPARE(publishing.statusText(),
             QStringLiteral("MQTT connected, 0 published, 0 queued; InfluxDB connected, 0 "
                            "published, 0 queued"));
    for (int i = 0; i < 200; ++i)
        publishing.publish(testReading(i));
    // finish waits up to 5000 ms to deliver what is queued; the summary then has one line per
    // destination, with nothing left queued or dropped.
    QVERIFY(publishing.finish(5000));
    QCOMPARE(publishing.summary(),
             (QStringList{QStringLiteral("MQTT: 200 published, 0 queued, 0 dropped"),
                          QStringLiteral("InfluxDB: 200 published, 0 queued, 0 dropped")}));
    // Delivery to the subscriber is asynchronous, so the count is polled; then all 200 indices
    // must arrive in order, and the database must hold the matching values.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/B1/reading").size(), 200, 10000);
    QCOMPARE(indices(subscriber.payloads("lab/B1/reading")), range(0, 200));
    QCOMPARE(database.values(QStringLiteral("lab"), QStringLiteral("B1")), valueRange(0, 200));
}

void TstPublishing::recordingNamesInIds()
{
    // Nothing listens: the ids do not wait for a destination.
    PublishSettings settings;
    // freePort gives a port with nothing listening, and the start below waits 0 ms, so the
    // recording name cannot depend on a connection.
    settings.mqttUrl = QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(TestServers::freePort());
    RecordingPublisher publisher;
    QString error;
    QVERIFY2(publisher.start(settings, QStringLiteral("KV/1"), 0, &error), qPrintable(error));
    const QString first = publisher.recording();
    // The recording name is a UTC time stamp to the millisecond: eight digits, T, six digits, a
    // dot, three digits, Z.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{8}T\\d{6}\\.\\d{3}Z$")).match(first).hasMatch(),
        qPrintable(first));
    // The serial as in the topics, the recording, the index.
    QCOMPARE(publisher.readingId(7), "KV_1/" + first.toUtf8() + "/7");
    QVERIFY(publisher.readingId(7) != publisher.readingId(70));

    // Other destinations for the same meter: its recording goes on under its name.
    QTest::qWait(5);
    settings.plainValue = true;
    QVERIFY(publisher.start(settings, QStringLiteral("KV/1"), 0, &error));
    QCOMPARE(publisher.recording(), first);
    // A fresh recording (its indexes start again), or another meter: another name.
    publisher.newRecording();
    const QString second = publisher.recording();
    // Names compare as strings, and later names must sort after earlier ones.
    QVERIFY(second > first);
    // However quickly they follow each other.
    QStringList names{second};
    // No waits between these calls: names must still increase even when several are made within
    // the same millisecond.
    for (int i = 0; i < 5; ++i) {
        publisher.newRecording();
        QVERIFY2(publisher.recording() > names.last(), qPrintable(publisher.recording()));
        names << publisher.recording();
    }
    QTest::qWait(5);
    // After the wait, another serial starts a new recording with a later name, and its ids begin
    // with the new serial.
    QVERIFY(publisher.start(settings, QStringLiteral("KV2"), 0, &error));
    QVERIFY(publisher.recording() > names.last());
    QVERIFY(publisher.readingId(0).startsWith("KV2/"));
    publisher.stop();
}

void TstPublishing::calculatedValueBesideAMeter()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    MqttSubscriber subscriber(broker.port(), "#", "tst-calc");
    QVERIFY(subscriber.waitSubscribed(10000));

    PublishSettings settings;
    settings.mqttUrl = broker.url(QStringLiteral("lab"));
    settings.influxUrl = database.base() + QStringLiteral("/write?db=lab");
    settings.plainValue = true;
    settings.discoveryPrefix = QStringLiteral("homeassistant");
    QTemporaryDir store;
    // The store root is a temporary directory, removed when the test ends.
    PublishOptions options = quickOptions();
    options.storeRoot = store.path();

    // The meter KVA and the power computed from it, published side by side by one process.
    RecordingPublisher meter;
    RecordingPublisher power;
    // setCalculated puts this publisher's topics and ids under calc/P rather than under P alone.
    power.setCalculated(true);
    QString error;
    QVERIFY2(meter.start(settings, QStringLiteral("KVA"), 10000, &error, options),
             qPrintable(error));
    QVERIFY2(power.start(settings, QStringLiteral("P"), 10000, &error, options), qPrintable(error));
    QVERIFY(power.isCalculated() && !meter.isCalculated());
    QVERIFY(power.readingId(3).startsWith("calc/P/" + power.recording().toUtf8() + '/'));
    QCOMPARE(power.readingId(3), "calc/P/" + power.recording().toUtf8() + "/3");

    // A fixed start and 500 ms steps give three readings per publisher; IncreasingNanoseconds
    // yields the time stamps the lines carry.
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1765700000000);
    QList<QByteArray> expectedLines;
    ReadingFormats::IncreasingNanoseconds times;
    for (int i = 0; i < 3; ++i) {
        DMMData volts;
        volts.setCode(1);
        volts.setFunction(QStringLiteral("DC"));
        volts.setUnit(QStringLiteral("V"));
        volts.setValueText(QStringLiteral("1.000%1").arg(i));
        volts.setTime(start.addMSecs(500 * i));
        meter.publish(volts, i);

        DMMData watts;
        watts.setCode(0xff);
        watts.setFunction(QStringLiteral("Calc"));
        watts.setUnit(QStringLiteral("W"));
        // The value texts are 2.50, 2.51 and 2.52, the numbers checked below as 2.5 + 0.01 * i.
        watts.setValueText(QStringLiteral("2.5%1").arg(i));
        watts.setTime(start.addMSecs(500 * i));
        power.publish(watts, i);
        // The line `record --format influx` writes for a calculated value's row.
        expectedLines << PublishFormat::withSerialTag(
            ReadingFormats::influxLine(watts, times.next(watts.time())), "P");
    }
    QVERIFY(meter.finish(10000));
    QVERIFY(power.finish(10000));
    // hasLosses is false when every reading of the calculated value was delivered.
    QVERIFY(!power.hasLosses());

    // MQTT: the calculated value's own topics, its ids naming it; nothing of it beside the
    // meters' topics, and no Home Assistant sensor for it.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/calc/P/reading").size(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVA/reading").size(), 3, 10000);
    const QList<QByteArray> readings = subscriber.payloads("lab/calc/P/reading");
    for (int i = 0; i < readings.size(); ++i) {
        const QJsonObject object = QJsonDocument::fromJson(readings[i]).object();
        QCOMPARE(object.value(QStringLiteral("id")).toString(),
                 QStringLiteral("calc/P/%1/%2").arg(power.recording()).arg(i));
        QCOMPARE(object.value(QStringLiteral("function")).toString(), QStringLiteral("Calc"));
        QCOMPARE(object.value(QStringLiteral("unit")).toString(), QStringLiteral("W"));
        QCOMPARE(object.value(QStringLiteral("value")).toDouble(), 2.5 + 0.01 * i);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.payloads("lab/calc/P/value").isEmpty(), 10000);
    // With plainValue on, the value topic carries the bare number; the last reading sent was 2.52.
    QCOMPARE(subscriber.payloads("lab/calc/P/value").last(), QByteArray("2.52"));
    // The status topic got online while publishing and offline once finished.
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("lab/calc/P/status").contains("offline"), 10000);
    QVERIFY(subscriber.payloads("lab/calc/P/status").contains("online"));
    bool meterAnnounced = false;
    // Every message is checked: nothing appears under lab/P/, discovery messages never mention
    // calc/P, and at least one announces the meter KVA.
    for (const MqttSubscriber::Message &message : subscriber.messages()) {
        QVERIFY2(!message.topic.startsWith("lab/P/"), message.topic.constData());
        if (message.topic.startsWith("homeassistant/")) {
            QVERIFY2(!message.payload.contains("calc/P"), message.payload.constData());
            meterAnnounced = meterAnnounced || message.payload.contains("lab/KVA/");
        }
    }
    QVERIFY(meterAnnounced); // discovery itself was on

    // InfluxDB: the points of the file's lines, tagged with the calculated value's name.
    const QJsonArray rows = InfluxServer::rows(database.query(
        QStringLiteral("SELECT value, value_text, function, unit FROM kv4410 WHERE serial = 'P'"),
        QStringLiteral("lab")));
    QCOMPARE(rows.size(), 3);
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonArray row = rows[i].toArray();
        QCOMPARE(row[1].toDouble(), 2.5 + 0.01 * i);
        QCOMPARE(row[2].toString(), QStringLiteral("2.5%1").arg(i));
        QCOMPARE(row[3].toString(), QStringLiteral("Calc"));
        QCOMPARE(row[4].toString(), QStringLiteral("W"));
        // The point of the file's line: its time stamp to the nanosecond.
        const QByteArray line = expectedLines[i];
        // (JSON numbers are doubles: both sides alike.)
        QCOMPARE(row[0].toDouble(),
                 double(line.mid(line.lastIndexOf(' ') + 1).trimmed().toLongLong()));
    }
    // The meter's three points are in the database as well, under its own serial.
    QCOMPARE(database.values(QStringLiteral("lab"), QStringLiteral("KVA")).size(), 3);
}

QTEST_GUILESS_MAIN(TstPublishing)
#include "tst_publishing.moc"
