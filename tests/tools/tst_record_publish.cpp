// kv4410-cli record --mqtt/--influx run as a process over the simulated meter, against
// Debian's real mosquitto and influxd started on free ports: every reading the recording
// writes arrives once and in order, also when the broker goes away and comes back; the
// status topic and its last will; what refuses at start is said and the recording goes on
// (exit 3), a malformed URL alone is refused before recording (exit 2); a broker that never
// answers holds no meter up; calculated values published under their names.

#include "servers.h"

#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace
{

const QString kSerial = QStringLiteral("KVPUB1");

// A simulated meter sending a frame every 30 ms, with the bridge serial of the tests.
QString simulatedMeter(const QString &serial = kSerial)
{
    return QStringLiteral("demo,period=30,serial=") + serial;
}

QList<QByteArray> fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The numeric values of JSON lines, in order (a reading without one, e.g. an overload, has
// none in the database either).
QList<double> jsonValues(const QList<QByteArray> &lines)
{
    QList<double> out;
    for (const QByteArray &line : lines) {
        const QJsonValue value =
            QJsonDocument::fromJson(line).object().value(QStringLiteral("value"));
        if (value.isDouble())
            out.append(value.toDouble());
    }
    return out;
}

// A published reading without its id (which comes first), as the recording's jsonl file has it.
QByteArray withoutId(const QByteArray &payload)
{
    if (!payload.startsWith("{\"id\":\""))
        return payload;
    const int end = payload.indexOf("\",", 7);
    return end < 0 ? payload : '{' + payload.mid(end + 2);
}

QList<QByteArray> withoutIds(QList<QByteArray> payloads)
{
    for (QByteArray &payload : payloads)
        payload = withoutId(payload);
    return payloads;
}

// The id of a published reading split into serial, recording and index; empty when it has
// none or it is not of that form.
QStringList idParts(const QByteArray &payload)
{
    const QString id =
        QJsonDocument::fromJson(payload).object().value(QStringLiteral("id")).toString();
    static const QRegularExpression form(
        QStringLiteral("^([^/]+)/(\\d{8}T\\d{6}\\.\\d{3}Z)/(\\d+)$"));
    const QRegularExpressionMatch match = form.match(id);
    return match.hasMatch() ? QStringList{match.captured(1), match.captured(2), match.captured(3)}
                            : QStringList();
}

class Recorder
{
public:
    Recorder(const QStringList &args, const QString &sim = simulatedMeter(),
             const QMap<QString, QString> &environment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KV4410_SIM"), sim);
        env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        env.remove(QStringLiteral("KV4410_MQTT_PASSWORD"));
        env.remove(QStringLiteral("KV4410_INFLUX_TOKEN"));
        for (auto it = environment.begin(); it != environment.end(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                      QStringList{QStringLiteral("record")} + args);
    }
    ~Recorder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    // Waits for the end; the exit code, or -1 on a crash, when it did not start or did not end
    // in time (`err` then ends with what went wrong).
    int finish(int timeoutMs = 60000)
    {
        const bool finished = process.waitForFinished(timeoutMs);
        err += process.readAllStandardError();
        if (finished && process.exitStatus() == QProcess::NormalExit)
            return process.exitCode();
        err += "\n[the recording " + QByteArray(finished ? "crashed" : "did not end") + ": " +
               process.errorString().toUtf8() + ']';
        return -1;
    }
    QProcess process;
    QByteArray err;
};

} // namespace

class TstRecordPublish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyReadingArrivesOnceInOrder_data();
    void everyReadingArrivesOnceInOrder();
    void brokerAwayMidRun();
    void downThroughout();
    void severalMetersEachUnderItsSerial();
    void calculatedValuesUnderTheirNames_data();
    void calculatedValuesUnderTheirNames();
    void calculatedValueRefused();
    void refusedAtStart_data();
    void refusedAtStart();
    void severalMetersRefusedAtStart_data();
    void severalMetersRefusedAtStart();
    void lastWillWhenKilled();
    void notesGoWithTheirReading_data();
    void notesGoWithTheirReading();
    void twoRecordersOfOneMeter_data();
    void twoRecordersOfOneMeter();
    void silentBrokerHoldsNothingUp_data();
    void silentBrokerHoldsNothingUp();
};

void TstRecordPublish::initTestCase()
{
    if (!MosquittoServer::installed() || !InfluxServer::installed())
        QSKIP("mosquitto or influxd is not installed");
}

void TstRecordPublish::everyReadingArrivesOnceInOrder_data()
{
    QTest::addColumn<bool>("byPoints"); // the limit ends it, or SIGTERM does
    QTest::addColumn<QString>("format");
    QTest::newRow("--points, csv file") << true << QStringLiteral("csv");
    QTest::newRow("SIGTERM, jsonl file") << false << QStringLiteral("jsonl");
}

void TstRecordPublish::everyReadingArrivesOnceInOrder()
{
    QFETCH(bool, byPoints);
    QFETCH(QString, format);
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-record-once");
    QVERIFY(subscriber.waitSubscribed(10000));

    // The jsonl copy the test reads back beside whatever the recording writes.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.") + format);
    QStringList args{QStringLiteral("--interval"),
                     QStringLiteral("0"),
                     QStringLiteral("--format"),
                     format,
                     QStringLiteral("--mqtt"),
                     broker.url(QStringLiteral("lab")),
                     QStringLiteral("--mqtt-value"),
                     QStringLiteral("--influx"),
                     database.base() + QStringLiteral("/write?db=lab"),
                     file};
    const int points = 150;
    if (byPoints)
        args << QStringLiteral("--points") << QString::number(points);
    Recorder recorder(args);
    if (!byPoints) {
        QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/reading").size() >= 60, 20000);
        recorder.process.terminate(); // SIGTERM
    }
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());

    // The readings of the recording, in its order, as JSON objects.
    QList<QByteArray> recorded;
    if (format == QLatin1String("jsonl")) {
        recorded = fileLines(file);
    } else {
        // Index and value text of every CSV row, compared with the published objects.
        const QList<QByteArray> csv = fileLines(file).mid(1);
        for (const QByteArray &row : csv) {
            const QList<QByteArray> fields = row.split(',');
            recorded.append(fields.value(1) + ' ' + fields.value(5));
        }
    }
    if (byPoints)
        QCOMPARE(recorded.size(), points);
    QVERIFY(recorded.size() >= 60);
    const int n = recorded.size();
    QVERIFY2(recorder.err.contains(
                 QStringLiteral("MQTT: %1 published, 0 queued, 0 dropped\n").arg(n).toUtf8()),
             recorder.err.constData());
    QVERIFY2(recorder.err.contains(
                 QStringLiteral("InfluxDB: %1 published, 0 queued, 0 dropped\n").arg(n).toUtf8()),
             recorder.err.constData());

    // MQTT: one object per reading, once, in order; online, then offline at the end.
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/reading").size(), n, 10000);
    QList<QByteArray> published = subscriber.payloads("lab/KVPUB1/reading");
    if (format != QLatin1String("jsonl")) {
        for (QByteArray &payload : published) {
            const QJsonObject object = QJsonDocument::fromJson(payload).object();
            payload = QByteArray::number(object.value(QStringLiteral("index")).toInt()) + ' ' +
                      '"' + object.value(QStringLiteral("value_text")).toString().toUtf8() + '"';
        }
    }
    QCOMPARE(withoutIds(published), recorded);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/status"),
                              (QList<QByteArray>{"online", "offline"}), 10000);
    // Each message names its reading: the serial, one recording, the reading's index.
    QSet<QString> recordings;
    for (const QByteArray &payload : subscriber.payloads("lab/KVPUB1/reading")) {
        const QStringList id = idParts(payload);
        QVERIFY2(id.size() == 3, payload.constData());
        QCOMPARE(id.at(0), kSerial);
        QCOMPARE(id.at(2).toLongLong(),
                 QJsonDocument::fromJson(payload).object().value(QStringLiteral("index")).toInt());
        recordings.insert(id.at(1));
    }
    QCOMPARE(recordings.size(), 1);
    // The plain value is the last reading's.
    const QJsonObject last =
        QJsonDocument::fromJson(subscriber.payloads("lab/KVPUB1/reading").last()).object();
    QVERIFY(!subscriber.payloads("lab/KVPUB1/value").isEmpty());
    QCOMPARE(subscriber.payloads("lab/KVPUB1/value").last().toDouble(),
             last.value(QStringLiteral("value")).toDouble());

    // InfluxDB: one point per reading (no two share a time stamp), in order, tagged with the
    // serial.
    const QJsonArray points_ = InfluxServer::rows(
        database.query(QStringLiteral("SELECT value_text FROM kv4410 WHERE serial='KVPUB1'"),
                       QStringLiteral("lab")));
    QCOMPARE(points_.size(), n);
    QList<QByteArray> valueTexts;
    for (const QByteArray &payload : subscriber.payloads("lab/KVPUB1/reading"))
        valueTexts.append(QJsonDocument::fromJson(payload)
                              .object()
                              .value(QStringLiteral("value_text"))
                              .toString()
                              .toUtf8());
    for (int i = 0; i < n; ++i)
        QCOMPARE(points_.at(i).toArray().at(1).toString().toUtf8(), valueTexts.at(i));
    QCOMPARE(database.values(QStringLiteral("lab"), kSerial),
             jsonValues(subscriber.payloads("lab/KVPUB1/reading")));
}

void TstRecordPublish::brokerAwayMidRun()
{
    // The broker keeps the subscriber's session over its restart, so that what the recorder
    // sends after it came back reaches the subscriber.
    MosquittoServer broker;
    broker.persistence = true;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/+/reading", "tst-record-away");
    QVERIFY(subscriber.waitSubscribed(10000));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    Recorder recorder({QStringLiteral("--interval"), QStringLiteral("0"),
                       QStringLiteral("--format"), QStringLiteral("jsonl"),
                       QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab")), file});
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/reading").size() >= 30, 20000);
    broker.stop();
    // The recording goes on while the broker is away.
    const int before = fileLines(file).size();
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(file).size() >= before + 60, 20000);
    QVERIFY(broker.start(broker.port()));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/reading").size() >= before + 90,
                             30000);
    recorder.process.terminate();
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());

    const QList<QByteArray> recorded = fileLines(file);
    QVERIFY2(recorder.err.contains(QStringLiteral("MQTT: %1 published, 0 queued, 0 dropped\n")
                                       .arg(recorded.size())
                                       .toUtf8()),
             recorder.err.constData());
    // Readings go at QoS 1, which is at least once: a reading the broker took but could not
    // acknowledge before it stopped is sent again when it is back (and one it could not hand
    // on is handed on again), so it may arrive twice, as the same message. Every reading
    // arrives, in order, and a repeat is only ever such a copy of one sent just before the
    // stop: no reading is lost, none is made up, and a reader that keys them by serial and
    // index (or InfluxDB, by series and time) keeps each once.
    const auto distinctArrived = [&subscriber] {
        const QList<QByteArray> payloads = subscriber.payloads("lab/KVPUB1/reading");
        return QSet<QByteArray>(payloads.cbegin(), payloads.cend()).size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(distinctArrived(), recorded.size(), 10000);
    const QList<QByteArray> arrived = subscriber.payloads("lab/KVPUB1/reading");
    int newest = -1; // the position in the recording of the newest reading that arrived
    int repeats = 0;
    for (const QByteArray &payload : arrived) {
        const int at = recorded.indexOf(withoutId(payload));
        QVERIFY2(at >= 0, payload.constData()); // nothing made up
        if (at == newest + 1) {
            newest = at; // the next reading, in order: none is left out
            continue;
        }
        // Anything else is a copy of one of the readings in flight at the stop (the broker's
        // window holds 20).
        QVERIFY2(at <= newest && newest - at < 20, payload.constData());
        ++repeats;
    }
    QCOMPARE(newest, recorded.size() - 1);
    QVERIFY(repeats <= 20);
    // A repeat carries the id of its reading, and no two readings share one: a consumer that
    // drops what it has seen keeps every reading once.
    QSet<QString> ids;
    for (const QByteArray &payload : arrived) {
        QVERIFY2(idParts(payload).size() == 3, payload.constData());
        ids.insert(
            QJsonDocument::fromJson(payload).object().value(QStringLiteral("id")).toString());
    }
    QCOMPARE(ids.size(), recorded.size());
}

void TstRecordPublish::downThroughout()
{
    // Nothing listens at either destination: the recording is not held up, and the summary
    // counts every reading as still queued after the last try.
    const quint16 mqttPort = TestServers::freePort();
    const quint16 influxPort = TestServers::freePort();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    Recorder recorder({QStringLiteral("--interval"), QStringLiteral("0"),
                       QStringLiteral("--points"), QStringLiteral("40"), QStringLiteral("--format"),
                       QStringLiteral("jsonl"), QStringLiteral("--mqtt"),
                       QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(mqttPort),
                       QStringLiteral("--influx"),
                       QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(influxPort), file});
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());
    QCOMPARE(fileLines(file).size(), 40);
    QVERIFY2(recorder.err.contains("MQTT: 0 published, 40 queued, 0 dropped; 40 wait on disk"),
             recorder.err.constData());
    QVERIFY2(recorder.err.contains("InfluxDB: 0 published, 40 queued, 0 dropped; 40 wait on disk"),
             recorder.err.constData());
}

void TstRecordPublish::severalMetersEachUnderItsSerial()
{
    // Two meters of their own pace in one recording: each publishes its readings, every one
    // once and in order, under its serial, to the broker and the database.
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-record-several");
    QVERIFY(subscriber.waitSubscribed(10000));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    const QStringList serials{QStringLiteral("KVPUB1"), QStringLiteral("KVPUB2")};
    Recorder recorder(
        {QStringLiteral("--all"), QStringLiteral("--interval"), QStringLiteral("0"),
         QStringLiteral("--points"), QStringLiteral("50"), QStringLiteral("--format"),
         QStringLiteral("jsonl"), QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab")),
         QStringLiteral("--influx"), database.base() + QStringLiteral("/write?db=lab"), file},
        simulatedMeter(serials[0]) + QStringLiteral(";demo,period=70,serial=") + serials[1]);
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());
    QCOMPARE(recorder.err.count("MQTT: 50 published, 0 queued, 0 dropped\n"), 2);
    QCOMPARE(recorder.err.count("InfluxDB: 50 published, 0 queued, 0 dropped\n"), 2);

    const QList<QByteArray> lines = fileLines(file);
    QCOMPARE(lines.size(), 100);
    for (const QString &serial : serials) {
        // The meter's lines of the file: value texts and times, in order.
        QList<QByteArray> recorded;
        for (const QByteArray &line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("serial")).toString() == serial)
                recorded.append(QByteArray::number(object.value(QStringLiteral("index")).toInt()) +
                                ' ' + object.value(QStringLiteral("time")).toString().toUtf8() +
                                ' ' +
                                object.value(QStringLiteral("value_text")).toString().toUtf8());
        }
        QCOMPARE(recorded.size(), 50);
        const QByteArray topic = "lab/" + serial.toUtf8() + "/reading";
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).size(), 50, 10000);
        QList<QByteArray> published;
        for (const QByteArray &payload : subscriber.payloads(topic)) {
            const QJsonObject object = QJsonDocument::fromJson(payload).object();
            published.append(QByteArray::number(object.value(QStringLiteral("index")).toInt()) +
                             ' ' + object.value(QStringLiteral("time")).toString().toUtf8() + ' ' +
                             object.value(QStringLiteral("value_text")).toString().toUtf8());
        }
        // One numbering: the meter's own, 0, 1, 2, ... in the file as on the broker.
        QCOMPARE(published, recorded);
        QVERIFY2(recorded.first().startsWith("0 ") && recorded.last().startsWith("49 "),
                 recorded.last().constData());
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/" + serial.toUtf8() + "/status"),
                                  (QList<QByteArray>{"online", "offline"}), 10000);
        QCOMPARE(database.values(QStringLiteral("lab"), serial),
                 jsonValues(subscriber.payloads(topic)));
    }
}

void TstRecordPublish::calculatedValuesUnderTheirNames_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QStringList>("args"); // the meters and the values
    QTest::addColumn<QStringList>("names");
    QTest::newRow("one meter, one value")
        << simulatedMeter() << QStringList{"--calc", "D [V] = KVPUB1 * 2"} << QStringList{"D"};
    QTest::newRow("two meters, a power and a value built on it")
        << simulatedMeter() + QStringLiteral(";demo,period=70,serial=KVPUB2")
        << QStringList{"--all", "--calc", "P [W] = KVPUB1 * KVPUB2", "--calc", "H [W] = P / 2"}
        << QStringList{"P", "H"};
}

void TstRecordPublish::calculatedValuesUnderTheirNames()
{
    // Each calculated value's rows of the file arrive on PREFIX/calc/NAME/reading, once and in
    // order, with ids naming it, and in the database tagged with its name; nothing of it goes
    // where a meter's readings go.
    QFETCH(QString, sim);
    QFETCH(QStringList, args);
    QFETCH(QStringList, names);
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    MqttSubscriber subscriber(broker.port(), "#", "tst-record-calc");
    QVERIFY(subscriber.waitSubscribed(10000));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    Recorder recorder(QStringList{"--interval", "0", "--points", "40", "--format", "jsonl",
                                  "--mqtt", broker.url(QStringLiteral("lab")), "--mqtt-value",
                                  "--mqtt-discovery", "--influx",
                                  database.base() + QStringLiteral("/write?db=lab")} +
                          args + QStringList{file},
                      sim);
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());

    const QList<QByteArray> lines = fileLines(file);
    for (const QString &name : names) {
        const QByteArray level = name.toUtf8();
        QList<QByteArray> recorded;
        QList<double> values;
        for (const QByteArray &line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.value(QStringLiteral("serial")).toString() != name)
                continue;
            QCOMPARE(object.value(QStringLiteral("function")).toString(), QStringLiteral("Calc"));
            recorded.append(QByteArray::number(object.value(QStringLiteral("index")).toInt()) +
                            ' ' + object.value(QStringLiteral("time")).toString().toUtf8() + ' ' +
                            object.value(QStringLiteral("value_text")).toString().toUtf8());
            values.append(object.value(QStringLiteral("value")).toDouble());
        }
        QVERIFY2(recorded.size() >= 5, recorder.err.constData());
        const int count = recorded.size();
        QVERIFY2(recorder.err.contains(
                     level + ": " + QByteArray::number(count) +
                     " values calculated\nMQTT: " + QByteArray::number(count) +
                     " published, 0 queued, 0 dropped\nInfluxDB: " + QByteArray::number(count) +
                     " published, 0 queued, 0 "
                     "dropped\n"),
                 recorder.err.constData());

        const QByteArray topic = "lab/calc/" + level + "/reading";
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads(topic).size(), count, 10000);
        QList<QByteArray> published;
        QString recording;
        const QList<QByteArray> payloads = subscriber.payloads(topic);
        for (int i = 0; i < payloads.size(); ++i) {
            const QJsonObject object = QJsonDocument::fromJson(payloads[i]).object();
            published.append(QByteArray::number(object.value(QStringLiteral("index")).toInt()) +
                             ' ' + object.value(QStringLiteral("time")).toString().toUtf8() + ' ' +
                             object.value(QStringLiteral("value_text")).toString().toUtf8());
            QCOMPARE(object.value(QStringLiteral("unit")).toString(),
                     name == QLatin1String("D") ? QStringLiteral("V") : QStringLiteral("W"));
            // calc/NAME/RECORDING/INDEX: one recording throughout.
            const QStringList id =
                object.value(QStringLiteral("id")).toString().split(QLatin1Char('/'));
            QCOMPARE(id.size(), 4);
            QCOMPARE(id[0], QStringLiteral("calc"));
            QCOMPARE(id[1], name);
            if (i == 0)
                recording = id[2];
            QCOMPARE(id[2], recording);
            QCOMPARE(id[3], QString::number(i));
        }
        QCOMPARE(published, recorded);
        // --mqtt-value: the last value, retained.
        QTRY_VERIFY_WITH_TIMEOUT(!subscriber.payloads("lab/calc/" + level + "/value").isEmpty(),
                                 10000);
        QCOMPARE(subscriber.payloads("lab/calc/" + level + "/value").last().toDouble(),
                 values.last());
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/calc/" + level + "/status"),
                                  (QList<QByteArray>{"online", "offline"}), 10000);
        QCOMPARE(database.values(QStringLiteral("lab"), name), values);
        for (const MqttSubscriber::Message &message : subscriber.messages()) {
            QVERIFY2(!message.topic.startsWith("lab/" + level + '/'), message.topic.constData());
            // Home Assistant is told of the meters only.
            if (message.topic.startsWith("homeassistant/"))
                QVERIFY2(!message.payload.contains("lab/calc/"), message.payload.constData());
        }
    }
    // The meters' readings still go where they went.
    QVERIFY(!subscriber.payloads("lab/KVPUB1/reading").isEmpty());
}

void TstRecordPublish::calculatedValueRefused()
{
    // A broker that refuses the login refuses the value too: said once under its name, its
    // summary says it, and the exit code that something was not published.
    MosquittoServer broker;
    broker.users = {{QStringLiteral("alice"), QStringLiteral("s3cret")}};
    QVERIFY(broker.start());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    Recorder recorder(
        {"--points", "20", "--interval", "0", "--calc", "D [V] = KVPUB1 * 2", "--mqtt",
         QStringLiteral("mqtt://alice:wrong@127.0.0.1:%1/lab").arg(broker.port()), file});
    QVERIFY2(recorder.finish() == 3, recorder.err.constData());
    QVERIFY2(recorder.err.count("kv4410-cli: cannot publish D: MQTT: the broker refused the "
                                "connection: ") == 1,
             recorder.err.constData());
    QVERIFY2(QRegularExpression(QStringLiteral("\nD: 20 values calculated\nMQTT: 0 published, 20 "
                                               "queued, 0 dropped[^\n]*\nRefused: MQTT: the "
                                               "broker refused"))
                 .match(QString::fromUtf8(recorder.err))
                 .hasMatch(),
             recorder.err.constData());
    QCOMPARE(fileLines(file).size(), 1 + 20 + 20); // the header, the meter's rows, the value's
}

void TstRecordPublish::refusedAtStart_data()
{
    QTest::addColumn<QString>("mqtt");   // %1: the broker's port
    QTest::addColumn<QString>("influx"); // %1: the database's port
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // A refusal is said at once and the recording goes on; the readings wait on disk.
    QTest::newRow("wrong password")
        << QStringLiteral("mqtt://alice@127.0.0.1:%1/lab") << QString() << QStringLiteral("nope")
        << QStringLiteral("kv4410-cli: cannot publish: MQTT: the broker refused the connection: ");
    QTest::newRow("no password") << QStringLiteral("mqtt://alice@127.0.0.1:%1/lab") << QString()
                                 << QString()
                                 << QStringLiteral("kv4410-cli: cannot publish: MQTT: the broker "
                                                   "refused the connection: ");
    QTest::newRow("missing database")
        << QString() << QStringLiteral("http://127.0.0.1:%1/write?db=nosuchdb") << QString()
        << QStringLiteral("kv4410-cli: cannot publish: InfluxDB: ");
    QTest::newRow("bad MQTT URL") << QStringLiteral("mqtt://127.0.0.1:%1") << QString() << QString()
                                  << QStringLiteral("kv4410-cli: record: bad MQTT URL: ");
    QTest::newRow("bad InfluxDB URL")
        << QString() << QStringLiteral("ftp://127.0.0.1:%1/write?db=lab") << QString()
        << QStringLiteral("kv4410-cli: record: bad InfluxDB URL: ");
}

void TstRecordPublish::refusedAtStart()
{
    QFETCH(QString, mqtt);
    QFETCH(QString, influx);
    QFETCH(QString, password);
    QFETCH(QString, message);
    MosquittoServer broker;
    broker.users = {{QStringLiteral("alice"), QStringLiteral("s3cret")}};
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.csv"));
    QStringList args;
    if (!mqtt.isEmpty())
        args << QStringLiteral("--mqtt") << mqtt.arg(broker.port());
    if (!influx.isEmpty())
        args << QStringLiteral("--influx") << influx.arg(database.port());
    QMap<QString, QString> environment;
    if (!password.isEmpty())
        environment.insert(QStringLiteral("KV4410_MQTT_PASSWORD"), password);
    // A malformed URL is refused before anything is recorded (exit 2, no file). A destination
    // that refuses is said at once, the recording goes on and its file is written whole; the
    // summary says the refusal again, and the exit code 3.
    const bool malformed = message.contains(QLatin1String("record:"));
    Recorder recorder(args << QStringLiteral("--seconds") << QStringLiteral("2")
                           << QStringLiteral("--interval") << QStringLiteral("0") << file,
                      simulatedMeter(), environment);
    const int code = recorder.finish(30000);
    QVERIFY2(code == (malformed ? 2 : 3), recorder.err.constData());
    QVERIFY2(recorder.err.startsWith(message.toUtf8()), recorder.err.constData());
    if (malformed) {
        QCOMPARE(recorder.err.count('\n'), 2);
        QVERIFY(!QFileInfo::exists(file));
    } else {
        QCOMPARE(recorder.err.count("cannot publish"), 1);
        QByteArray reason =
            recorder.err.mid(message.size(), recorder.err.indexOf('\n') - message.size());
        // Said with what becomes of the readings.
        const QByteArray waiting =
            "; the readings are recorded and wait on disk until it takes them";
        QVERIFY2(reason.endsWith(waiting), recorder.err.constData());
        reason.chop(waiting.size());
        const QString said = QStringLiteral("kv4410-cli: cannot publish: ");
        QVERIFY2(recorder.err.contains("\nRefused: " + message.mid(said.size()).toUtf8() + reason +
                                       '\n'),
                 recorder.err.constData());
        const QList<QByteArray> lines = fileLines(file);
        // The header and some 60 readings of a frame every 30 ms in 2 s.
        QVERIFY2(lines.size() > 20, qPrintable(QString::number(lines.size())));
    }

    // The right password gets in, and sends first what the refused recording left.
    if (!password.isEmpty()) {
        const qsizetype left = fileLines(file).size() - 1; // the refused run's readings
        Recorder right(QStringList{QStringLiteral("--points"), QStringLiteral("3"),
                                   QStringLiteral("--interval"), QStringLiteral("0"),
                                   QStringLiteral("--mqtt"), mqtt.arg(broker.port()), file},
                       simulatedMeter(),
                       {{QStringLiteral("KV4410_MQTT_PASSWORD"), QStringLiteral("s3cret")}});
        QVERIFY2(right.finish() == 0, right.err.constData());
        QVERIFY2(
            right.err.contains(
                QStringLiteral("MQTT: %1 published, 0 queued, 0 dropped\n").arg(left + 3).toUtf8()),
            right.err.constData());
    }
}

void TstRecordPublish::severalMetersRefusedAtStart_data()
{
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QStringList>("serials"); // the meters recorded, each refused

    QTest::newRow("meters of the start")
        << simulatedMeter() + QStringLiteral(";demo,period=30,serial=KVPUB2")
        << QStringList{kSerial, QStringLiteral("KVPUB2")};
    // No meter at the start: KVPUB2 is plugged in later.
    QTest::newRow("a meter that joins later")
        << QStringLiteral("demo,period=30,serial=KVPUB2,appear=500")
        << QStringList{QStringLiteral("KVPUB2")};
}

void TstRecordPublish::severalMetersRefusedAtStart()
{
    // A broker that refuses the login: each meter's refusal is said once, under its serial,
    // every meter is recorded all the same, and the exit code says that something was not
    // published.
    QFETCH(QString, sim);
    QFETCH(QStringList, serials);
    MosquittoServer broker;
    broker.users = {{QStringLiteral("alice"), QStringLiteral("s3cret")}};
    QVERIFY(broker.start());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    Recorder recorder({QStringLiteral("--all"), QStringLiteral("--reconnect"),
                       QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--format"),
                       QStringLiteral("jsonl"), QStringLiteral("--mqtt"),
                       QStringLiteral("mqtt://alice:wrong@127.0.0.1:%1/lab").arg(broker.port()),
                       file},
                      sim);
    QVERIFY2(recorder.finish() == 3, recorder.err.constData());
    QVERIFY2(recorder.err.count("cannot publish") == serials.size(), recorder.err.constData());
    QMap<QString, int> recorded;
    for (const QByteArray &line : fileLines(file))
        ++recorded
            [QJsonDocument::fromJson(line).object().value(QStringLiteral("serial")).toString()];
    QCOMPARE(recorded.keys(), [&] {
        QStringList sorted = serials;
        sorted.sort();
        return sorted;
    }());
    for (const QString &serial : serials) {
        const QByteArray said = "kv4410-cli: cannot publish " + serial.toUtf8() +
                                ": MQTT: the broker refused the connection: ";
        const int at = recorder.err.indexOf(said);
        QVERIFY2(at == 0 || (at > 0 && recorder.err.at(at - 1) == '\n'), recorder.err.constData());
        QVERIFY2(recorded.value(serial) >= 3, qPrintable(serial)); // one each 500 ms
        // Its summary says it too.
        QVERIFY2(QRegularExpression(QStringLiteral("%1:\nRecorded [^\n]*\n(?:[^\n]*\n)*?"
                                                   "Refused: MQTT: the broker refused")
                                        .arg(serial))
                     .match(QString::fromUtf8(recorder.err))
                     .hasMatch(),
                 recorder.err.constData());
    }
    QSet<QString> inFile;
    for (const QByteArray &line : fileLines(file))
        inFile.insert(
            QJsonDocument::fromJson(line).object().value(QStringLiteral("serial")).toString());
    QCOMPARE(inFile, QSet<QString>(serials.begin(), serials.end()));
    // Each meter's publishing summary says the refusal and that its readings wait on disk.
    QVERIFY2(recorder.err.count("; refused: the broker refused the connection: ") == serials.size(),
             recorder.err.constData());
    QVERIFY2(recorder.err.count(" wait on disk and will be sent by the next recorder") ==
                 serials.size(),
             recorder.err.constData());
}

void TstRecordPublish::lastWillWhenKilled()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/+/status", "tst-record-will");
    QVERIFY(subscriber.waitSubscribed(10000));

    Recorder recorder(
        {QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab")), QStringLiteral("-")},
        simulatedMeter(QStringLiteral("KVWILL")));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVWILL/status"), QList<QByteArray>{"online"},
                              20000);
    recorder.process.kill(); // SIGKILL: no goodbye
    QCOMPARE(recorder.finish(), -1);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVWILL/status"),
                              (QList<QByteArray>{"online", "offline"}), 10000);
}

void TstRecordPublish::silentBrokerHoldsNothingUp_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("sim");
    QTest::addColumn<QStringList>("serials");
    QTest::addColumn<QString>("kind"); // the silent destination: MQTT or InfluxDB

    const QString mqtt = QStringLiteral("MQTT");
    QTest::newRow("one meter") << QStringList() << simulatedMeter() << QStringList{kSerial} << mqtt;
    QTest::newRow("several meters")
        << QStringList{QStringLiteral("--all")}
        << simulatedMeter() + QStringLiteral(";demo,period=70,serial=KVPUB2")
        << QStringList{kSerial, QStringLiteral("KVPUB2")} << mqtt;
    // KVPUB2 is plugged in a second after the start and joins the recording.
    QTest::newRow("a meter that joins later")
        << QStringList{QStringLiteral("--all"), QStringLiteral("--reconnect")}
        << simulatedMeter() + QStringLiteral(";demo,period=30,serial=KVPUB2,appear=1000")
        << QStringList{kSerial, QStringLiteral("KVPUB2")} << mqtt;
    QTest::newRow("a database that never answers")
        << QStringList() << simulatedMeter() << QStringList{kSerial} << QStringLiteral("InfluxDB");
}

void TstRecordPublish::silentBrokerHoldsNothingUp()
{
    // A broker or a database that takes the connection (the system accepts it into the
    // listener's backlog) and never answers: each meter is read from the first moment all the
    // same, its readings keep the times they came at, and every one is recorded and waits
    // for the destination.
    QFETCH(QStringList, options);
    QFETCH(QString, sim);
    QFETCH(QStringList, serials);
    QFETCH(QString, kind);
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    const QDateTime started = QDateTime::currentDateTimeUtc();
    Recorder recorder(options + QStringList{QStringLiteral("--seconds"), QStringLiteral("4"),
                                            QStringLiteral("--interval"), QStringLiteral("0"),
                                            QStringLiteral("--format"), QStringLiteral("jsonl")}
                          << (kind == QLatin1String("MQTT")
                                  ? QStringList{QStringLiteral("--mqtt"),
                                                QStringLiteral("mqtt://127.0.0.1:%1/lab")
                                                    .arg(silent.serverPort())}
                                  : QStringList{QStringLiteral("--influx"),
                                                QStringLiteral("http://127.0.0.1:%1/write?db=lab")
                                                    .arg(silent.serverPort())})
                          << file,
                      sim);
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());

    const QList<QByteArray> lines = fileLines(file);
    for (const QString &serial : serials) {
        QList<QDateTime> times;
        for (const QByteArray &line : lines) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const QString of = object.value(QStringLiteral("serial")).toString();
            if (of == serial || (of.isEmpty() && serials.size() == 1))
                times.append(QDateTime::fromString(object.value(QStringLiteral("time")).toString(),
                                                   Qt::ISODateWithMs));
        }
        QVERIFY2(times.size() >= 10, qPrintable(serial));
        for (const QDateTime &time : times)
            QVERIFY(time.isValid());
        // The first reading came with the start of the recording, not after a wait for the
        // broker.
        if (serial == kSerial)
            QVERIFY2(started.msecsTo(times.first()) < 5000,
                     qPrintable(times.first().toString(Qt::ISODateWithMs)));
        // The meters send a frame every 30 or 70 ms: readings come apart as they were sent
        // (some 33 a second at most), not in a heap of the same time once a wait is over.
        int densest = 0;
        for (int i = 0, j = 0; i < times.size(); ++i) {
            while (times[j].msecsTo(times[i]) >= 1000)
                ++j;
            densest = qMax(densest, i - j + 1);
        }
        QVERIFY2(
            densest <= 100,
            qPrintable(QStringLiteral("%1: %2 readings in a second").arg(serial).arg(densest)));
        // Each reading waits for the destination, on disk: none is lost.
        QVERIFY2(recorder.err.contains(
                     QStringLiteral("%1: 0 published, %2 queued, 0 dropped; %2 wait on disk")
                         .arg(kind)
                         .arg(times.size())
                         .toUtf8()),
                 recorder.err.constData());
    }
}

void TstRecordPublish::notesGoWithTheirReading_data()
{
    QTest::addColumn<QStringList>("watch");
    QTest::newRow("alarms") << QStringList{QStringLiteral("--alarm-above"), QStringLiteral("5.5"),
                                           QStringLiteral("--hysteresis"), QStringLiteral("0.05")};
    QTest::newRow("trigger start")
        << QStringList{QStringLiteral("--start-above"), QStringLiteral("5.5"),
                       QStringLiteral("--pre-trigger"), QStringLiteral("0.1"),
                       QStringLiteral("--alarm-below"), QStringLiteral("5.3")};
}

void TstRecordPublish::notesGoWithTheirReading()
{
    // What the file notes on a reading (alarms, the trigger's start) the published reading
    // carries too: in the "note" field of its MQTT message, in the note field of its point.
    QFETCH(QStringList, watch);
    MosquittoServer broker;
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-record-notes");
    QVERIFY(subscriber.waitSubscribed(10000));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    Recorder recorder(
        QStringList{QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--points"),
                    QStringLiteral("200"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                    QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab")),
                    QStringLiteral("--influx"), database.base() + QStringLiteral("/write?db=lab")} +
        watch + QStringList{file});
    QVERIFY2(recorder.finish() == 0, recorder.err.constData());

    const QList<QByteArray> recorded = fileLines(file);
    QCOMPARE(recorded.size(), 200);
    // The notes of the file, by index.
    QMap<int, QString> notes;
    for (const QByteArray &line : recorded) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("note")))
            notes.insert(object.value(QStringLiteral("index")).toInt(),
                         object.value(QStringLiteral("note")).toString());
    }
    QVERIFY2(!notes.isEmpty(), recorder.err.constData());

    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KVPUB1/reading").size(), 200, 10000);
    QMap<int, QString> published;
    for (const QByteArray &payload : subscriber.payloads("lab/KVPUB1/reading")) {
        const QJsonObject object = QJsonDocument::fromJson(payload).object();
        if (object.contains(QStringLiteral("note")))
            published.insert(object.value(QStringLiteral("index")).toInt(),
                             object.value(QStringLiteral("note")).toString());
    }
    QCOMPARE(published, notes);
    QCOMPARE(withoutIds(subscriber.payloads("lab/KVPUB1/reading")), recorded);

    // InfluxDB: the points with a note, in time order, are those readings with theirs.
    const QJsonArray points = InfluxServer::rows(database.query(
        QStringLiteral("SELECT note FROM kv4410 WHERE serial='KVPUB1' AND note <> ''"),
        QStringLiteral("lab")));
    QStringList stored;
    for (const QJsonValue &point : points)
        stored << point.toArray().at(1).toString();
    QCOMPARE(stored, QStringList(notes.values()));
}

void TstRecordPublish::twoRecordersOfOneMeter_data()
{
    QTest::addColumn<bool>("killed"); // how the first one ends: kill -9, or SIGTERM
    QTest::newRow("the first ends") << false;
    QTest::newRow("the first is killed: its last will") << true;
}

void TstRecordPublish::twoRecordersOfOneMeter()
{
    // Two recorders of one serial (two processes, as two hosts would be): each keeps its own
    // connection, every reading of both arrives, each under the id of its own recording, and
    // the meter's status says "online" until the last of them ends.
    QFETCH(bool, killed);
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-record-two");
    QVERIFY(subscriber.waitSubscribed(10000));
    const QByteArray readingTopic = "lab/KVPUB1/reading";
    const QByteArray statusTopic = "lab/KVPUB1/status";
    const auto lastStatus = [&] {
        const QList<QByteArray> statuses = subscriber.payloads(statusTopic);
        return statuses.isEmpty() ? QByteArray() : statuses.last();
    };
    // The status as a newcomer finds it: the retained message.
    const auto retainedStatus = [&broker, &statusTopic](const QByteArray &clientId) {
        MqttSubscriber newcomer(broker.port(), statusTopic, clientId);
        if (!newcomer.waitSubscribed(10000))
            return QByteArray("(not subscribed)");
        QElapsedTimer clock;
        clock.start();
        while (newcomer.messages().empty() && clock.elapsed() < 5000)
            QTest::qWait(20);
        const auto messages = newcomer.messages();
        return messages.empty() ? QByteArray("(none)") : messages.front().payload;
    };
    const auto recordingsSeen = [&] {
        QSet<QString> seen;
        for (const QByteArray &payload : subscriber.payloads(readingTopic))
            seen.insert(idParts(payload).value(1));
        return seen.size();
    };

    QTemporaryDir dir;
    const auto args = [&](const QString &name) {
        return QStringList{QStringLiteral("--interval"),
                           QStringLiteral("0"),
                           QStringLiteral("--format"),
                           QStringLiteral("jsonl"),
                           QStringLiteral("--mqtt"),
                           broker.url(QStringLiteral("lab")),
                           dir.filePath(name)};
    };
    Recorder first(args(QStringLiteral("first.jsonl")));
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(readingTopic).size() >= 20, 20000);
    Recorder second(args(QStringLiteral("second.jsonl")));
    QTRY_COMPARE_WITH_TIMEOUT(recordingsSeen(), 2, 20000);
    const int both = subscriber.payloads(readingTopic).size();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(readingTopic).size() >= both + 40, 20000);

    // The first ends: the second still records, the status stays "online".
    if (killed) {
        first.process.kill();
        QCOMPARE(first.finish(), -1);
        // The broker said the first one's last will; the second answered it.
        QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(statusTopic).contains("offline"), 5000);
    } else {
        first.process.terminate();
        QVERIFY2(first.finish() == 0, first.err.constData());
    }
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QByteArray("online"), 5000);
    QCOMPARE(retainedStatus("tst-record-two-a"), QByteArray("online"));
    const int afterFirst = subscriber.payloads(readingTopic).size();
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.payloads(readingTopic).size() >= afterFirst + 20, 20000);
    QCOMPARE(retainedStatus("tst-record-two-b"), QByteArray("online"));

    // The last one ends: "offline".
    second.process.terminate();
    QVERIFY2(second.finish() == 0, second.err.constData());
    QTRY_COMPARE_WITH_TIMEOUT(lastStatus(), QByteArray("offline"), 5000);
    QCOMPARE(retainedStatus("tst-record-two-c"), QByteArray("offline"));

    // Neither threw the other off the broker: every reading of each arrived once, in order,
    // under its recording's id.
    const QByteArray log = broker.log();
    QVERIFY2(!log.contains("already connected"), log.constData());
    QMap<QString, QList<QByteArray>> byRecording;
    for (const QByteArray &payload : subscriber.payloads(readingTopic)) {
        const QStringList id = idParts(payload);
        QVERIFY2(id.size() == 3, payload.constData());
        byRecording[id.at(1)].append(withoutId(payload));
    }
    QCOMPARE(byRecording.size(), 2);
    // The recordings are named by the times they started: the first one's sorts first.
    const QList<QByteArray> firstRecorded = fileLines(dir.filePath(QStringLiteral("first.jsonl")));
    if (killed) {
        // What it had not sent yet went with it.
        QVERIFY(!byRecording.first().isEmpty());
        QCOMPARE(byRecording.first(), firstRecorded.mid(0, byRecording.first().size()));
    } else {
        QCOMPARE(byRecording.first(), firstRecorded);
        QVERIFY2(first.err.contains(" published, 0 queued, 0 dropped\n"), first.err.constData());
    }
    QCOMPARE(byRecording.last(), fileLines(dir.filePath(QStringLiteral("second.jsonl"))));
    QVERIFY2(second.err.contains(" published, 0 queued, 0 dropped\n"), second.err.constData());
}

QTEST_GUILESS_MAIN(TstRecordPublish)
#include "tst_record_publish.moc"
