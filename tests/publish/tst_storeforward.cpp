// Nothing lost on the way to the broker and the database, against Debian's real mosquitto and
// influxd: a backlog left on disk by a recorder whose destinations were down is sent by the
// next one, every reading once and in order; kv4410-cli record killed with SIGKILL while both
// destinations are down loses nothing once the next recording ran; an outage longer than the
// store's bound gives up the oldest, says so and ends with exit code 3; a destination that
// refuses readings (a broker's ACL, a type conflict in InfluxDB) has its reason in the
// summary; a database created after the recording started gets every reading.

#include "influxpublisher.h"
#include "mqttpublisher.h"
#include "servers.h"
#include "testreadings.h"

#include <QtTest>

#include <csignal>

namespace
{

using State = PublishStatus::State;

struct Run {
    int exitCode = -1;
    QByteArray err;
};

QProcessEnvironment recordEnvironment(const QString &store, const QString &limit = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV4410_SIM"), QStringLiteral("demo,period=30,serial=KVS1"));
    env.insert(QStringLiteral("KV4410_PUBLISH_STORE"), store);
    if (!limit.isEmpty())
        env.insert(QStringLiteral("KV4410_PUBLISH_STORE_LIMIT"), limit);
    env.remove(QStringLiteral("KV4410_MQTT_PASSWORD"));
    env.remove(QStringLiteral("KV4410_INFLUX_TOKEN"));
    return env;
}

QString cli()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli");
}

Run finished(QProcess &process)
{
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = "[did not end] ";
    }
    run.err += process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

// The indexes of a JSON lines file, in order.
QList<int> fileIndexes(const QString &path)
{
    QFile file(path);
    QList<int> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QStringLiteral("index")))
            out.append(object.value(QStringLiteral("index")).toInt());
    }
    return out;
}

qint64 influxCount(const InfluxServer &database, const QString &db, const QString &serial)
{
    const QJsonArray rows = InfluxServer::rows(database.query(
        QStringLiteral("SELECT count(status) FROM kv4410 WHERE serial='%1'").arg(serial), db));
    return rows.isEmpty() ? 0 : qint64(rows.first().toArray().at(1).toDouble());
}

std::unique_ptr<Publisher> publisherTo(const QString &kind, const QString &url,
                                       const PublishOptions &options)
{
    QString error;
    if (kind == QLatin1String("mqtt"))
        return std::make_unique<MqttPublisher>(*MqttTarget::fromUrl(url, &error),
                                               QStringLiteral("S1"), options);
    return std::make_unique<InfluxPublisher>(*InfluxTarget::fromUrl(url, &error),
                                             QStringLiteral("S1"), options);
}

} // namespace

class TstStoreForward : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backlogDrains_data();
    void backlogDrains();
    void killedRecorderLosesNothing();
    void boundGivesUpTheOldest();
    void refusalsInTheSummary();
    void databaseCreatedLater();
};

void TstStoreForward::initTestCase()
{
    if (!MosquittoServer::installed() || !InfluxServer::installed())
        QSKIP("mosquitto or influxd is not installed");
}

void TstStoreForward::backlogDrains_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("MQTT") << QStringLiteral("mqtt");
    QTest::newRow("InfluxDB") << QStringLiteral("influx");
}

void TstStoreForward::backlogDrains()
{
    // 100,000 readings left on disk while the destination was down; the next recorder sends
    // them all, in order, once, before its own. (How fast: bench/publish.)
    QFETCH(QString, kind);
    constexpr int kBacklog = 100000;
    QTemporaryDir store;
    PublishOptions options = quickOptions();
    options.storeRoot = store.path();
    MosquittoServer broker;
    InfluxServer database;
    QString url;
    if (kind == QLatin1String("mqtt")) {
        QVERIFY(broker.start());
        broker.stop();
        url = broker.url(QStringLiteral("lab"));
    } else {
        QVERIFY(database.start());
        database.query(QStringLiteral("CREATE DATABASE lab"));
        database.stop();
        url = database.base() + QStringLiteral("/write?db=lab");
    }
    {
        auto down = publisherTo(kind, url, options);
        down->start();
        for (int i = 0; i < kBacklog; ++i)
            down->publish(testReading(i));
        QVERIFY(!down->finish(500));
        QCOMPARE(down->status().queued, qint64(kBacklog));
        QCOMPARE(down->status().dropped, qint64(0));
        QVERIFY2(down->summaryText().contains(QStringLiteral("100000 wait on disk")),
                 qPrintable(down->summaryText()));
    }

    std::unique_ptr<MqttSubscriber> subscriber;
    if (kind == QLatin1String("mqtt")) {
        QVERIFY(broker.start(broker.port()));
        subscriber =
            std::make_unique<MqttSubscriber>(broker.port(), "lab/S1/reading", "tst-storeforward");
        QVERIFY(subscriber->waitSubscribed(10000));
    } else {
        QVERIFY(database.start());
    }
    QElapsedTimer clock;
    clock.start();
    auto next = publisherTo(kind, url, options);
    next->start();
    next->publish(testReading(kBacklog)); // its own, after the backlog
    QTRY_COMPARE_WITH_TIMEOUT(next->status().published, qint64(kBacklog + 1), 120000);
    qInfo("%d readings of backlog sent in %lld ms", kBacklog, clock.elapsed());
    QVERIFY(next->finish(5000));
    QCOMPARE(next->status().dropped, qint64(0));
    if (subscriber) {
        QTRY_COMPARE_WITH_TIMEOUT(subscriber->payloads("lab/S1/reading").size(), kBacklog + 1,
                                  30000);
        QCOMPARE(indices(subscriber->payloads("lab/S1/reading")), range(0, kBacklog + 1));
    } else {
        QCOMPARE(influxCount(database, QStringLiteral("lab"), QStringLiteral("S1")),
                 qint64(kBacklog + 1));
    }
    // Delivered: nothing is left on disk.
    QStringList left;
    QDirIterator files(store.path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        left.append(files.next());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
}

void TstStoreForward::killedRecorderLosesNothing()
{
    // Both destinations down: a recording killed with SIGKILL after a while; then both come
    // back and a second recording runs. Every reading of both is in InfluxDB once and on the
    // broker in order (a repeat only with the id it had).
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    MosquittoServer broker;
    QVERIFY(broker.start());
    broker.stop();
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    database.stop();
    const QStringList publish{
        QStringLiteral("--interval"), QStringLiteral("0"),
        QStringLiteral("--format"),   QStringLiteral("jsonl"),
        QStringLiteral("--mqtt"),     broker.url(QStringLiteral("lab")),
        QStringLiteral("--influx"),   database.base() + QStringLiteral("/write?db=lab")};

    QProcess first;
    first.setProcessEnvironment(recordEnvironment(store));
    const QString firstFile = dir.filePath(QStringLiteral("first.jsonl"));
    first.start(cli(), QStringList{QStringLiteral("record")} + publish + QStringList{firstFile});
    QVERIFY(first.waitForStarted());
    QTest::qWait(6000);
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished(10000));
    const QList<int> firstReadings = fileIndexes(firstFile);
    QVERIFY2(firstReadings.size() > 100, qPrintable(QString::number(firstReadings.size())));

    QVERIFY(broker.start(broker.port()));
    QVERIFY(database.start());
    MqttSubscriber subscriber(broker.port(), "lab/KVS1/reading", "tst-storeforward-kill");
    QVERIFY(subscriber.waitSubscribed(10000));
    QProcess second;
    second.setProcessEnvironment(recordEnvironment(store));
    const QString secondFile = dir.filePath(QStringLiteral("second.jsonl"));
    second.start(cli(), QStringList{QStringLiteral("record"), QStringLiteral("--seconds"),
                                    QStringLiteral("3")} +
                            publish + QStringList{secondFile});
    const Run run = finished(second);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QList<int> secondReadings = fileIndexes(secondFile);
    QVERIFY(!secondReadings.isEmpty());

    // The broker: the first recording's readings, then the second's, each in order; a
    // repeat comes with the same id right after a connection broke, so dropping repeated
    // ids leaves each recording's indexes counting up.
    QTRY_VERIFY2_WITH_TIMEOUT(subscriber.payloads("lab/KVS1/reading").size() >=
                                  firstReadings.size() + secondReadings.size(),
                              qPrintable(QStringLiteral("%1 on the broker, %2 + %3 recorded: %4")
                                             .arg(subscriber.payloads("lab/KVS1/reading").size())
                                             .arg(firstReadings.size())
                                             .arg(secondReadings.size())
                                             .arg(QString::fromUtf8(run.err))),
                              20000);
    QStringList recordings;
    QMap<QString, QList<int>> byRecording;
    QSet<QString> ids;
    for (const QByteArray &payload : subscriber.payloads("lab/KVS1/reading")) {
        const QJsonObject object = QJsonDocument::fromJson(payload).object();
        const QString id = object.value(QStringLiteral("id")).toString();
        if (ids.contains(id))
            continue;
        ids.insert(id);
        const QString recording = id.section(QLatin1Char('/'), 1, 1);
        if (!recordings.contains(recording))
            recordings.append(recording);
        byRecording[recording].append(object.value(QStringLiteral("index")).toInt());
    }
    QCOMPARE(recordings.size(), 2);
    QVERIFY(recordings.first() < recordings.last()); // the first recording's went first
    const QList<int> firstSent = byRecording.value(recordings.first());
    // Everything the killed recording wrote to its file was sent (and perhaps a few it had
    // kept but not yet written to the file).
    QVERIFY2(
        firstSent.size() >= firstReadings.size(),
        qPrintable(QStringLiteral("%1 of %2").arg(firstSent.size()).arg(firstReadings.size())));
    QCOMPARE(firstSent.mid(0, firstReadings.size()), firstReadings);
    QCOMPARE(firstSent, range(0, firstSent.size()));
    QCOMPARE(byRecording.value(recordings.last()), secondReadings);

    // InfluxDB: each reading once (a point sent again overwrote itself).
    QCOMPARE(influxCount(database, QStringLiteral("lab"), QStringLiteral("KVS1")),
             qint64(firstSent.size() + secondReadings.size()));
    QVERIFY2(run.err.contains(
                 "InfluxDB: " + QByteArray::number(firstSent.size() + secondReadings.size()) +
                 " published, 0 queued, 0 dropped"),
             run.err.constData());
}

void TstStoreForward::boundGivesUpTheOldest()
{
    // The broker is down longer than 8 KB of readings: the oldest are given up, the summary
    // says how many and why, the exit code is 3; the file has every reading.
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    const quint16 port = TestServers::freePort();
    QProcess record;
    record.setProcessEnvironment(recordEnvironment(store, QStringLiteral("8k")));
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    record.start(cli(),
                 {QStringLiteral("record"), QStringLiteral("--interval"), QStringLiteral("0"),
                  QStringLiteral("--seconds"), QStringLiteral("4"), QStringLiteral("--format"),
                  QStringLiteral("jsonl"), QStringLiteral("--mqtt"),
                  QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(port), file});
    const Run run = finished(record);
    QCOMPARE(run.exitCode, 3);
    const qsizetype recorded = fileIndexes(file).size();
    QVERIFY(recorded > 50);
    const QRegularExpression summary(
        QStringLiteral("MQTT: 0 published, (\\d+) queued, (\\d+) dropped; (\\d+) wait on disk.*; "
                       "(\\d+) given up \\(the store's bound of 8 KB\\)"));
    const QRegularExpressionMatch match = summary.match(QString::fromUtf8(run.err));
    QVERIFY2(match.hasMatch(), run.err.constData());
    const qint64 queued = match.captured(1).toLongLong();
    const qint64 givenUp = match.captured(4).toLongLong();
    QVERIFY(givenUp > 0 && queued > 0);
    QCOMPARE(match.captured(2).toLongLong(), givenUp);
    QCOMPARE(queued + givenUp, qint64(recorded));
}

void TstStoreForward::refusalsInTheSummary()
{
    // A broker whose ACL forbids the reading topic (mosquitto closes the connection at such
    // a reading), and a database that holds the field as another type.
    QTemporaryDir dir;
    MosquittoServer broker;
    const QString acl = dir.filePath(QStringLiteral("acl"));
    QFile aclFile(acl);
    QVERIFY(aclFile.open(QIODevice::WriteOnly));
    aclFile.write("topic readwrite lab/S1/status\ntopic read lab/#\n");
    aclFile.close();
    broker.extraConfig = QStringLiteral("acl_file %1\n").arg(acl);
    QVERIFY(broker.start());
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE lab"));
    TestServers::http("POST", database.base() + QStringLiteral("/write?db=lab"),
                      "kv4410,serial=S1 value=\"text\" 1699999999000000000\n"); // same shard

    PublishOptions options = quickOptions();
    options.storeRoot = dir.filePath(QStringLiteral("store"));
    auto mqtt =
        publisherTo(QStringLiteral("mqtt"),
                    broker.url(QStringLiteral("lab")) + QStringLiteral("?version=5"), options);
    auto influx = publisherTo(QStringLiteral("influx"),
                              database.base() + QStringLiteral("/write?db=lab"), options);
    for (auto *publisher : {mqtt.get(), influx.get()}) {
        publisher->start();
        for (int i = 0; i < 5; ++i)
            publisher->publish(testReading(i));
    }
    for (auto *publisher : {mqtt.get(), influx.get()}) {
        QTRY_VERIFY2_WITH_TIMEOUT(publisher->status().dropped == 5,
                                  qPrintable(publisher->statusText()), 30000);
        publisher->finish(2000);
        QVERIFY(publisher->hasLosses());
    }
    // mosquitto answers "Not authorized" and closes the connection: which of the two the
    // publisher sees first depends on timing; either way the reason is said.
    const QRegularExpression mqttSummary(QStringLiteral(
        "^MQTT: 0 published, 0 queued, 5 dropped; 5 refused: the broker (refused a reading: Not "
        "authorized|closed the connection at each try to publish on lab/S1/reading \\(not "
        "authorised\\?\\))$"));
    QVERIFY2(mqttSummary.match(mqtt->summaryText()).hasMatch(), qPrintable(mqtt->summaryText()));
    QVERIFY2(influx->summaryText().startsWith(QStringLiteral(
                 "InfluxDB: 0 published, 0 queued, 5 dropped; 5 refused: InfluxDB refused 5 "
                 "of 5 lines: 400: ")),
             qPrintable(influx->summaryText()));
    QVERIFY2(influx->summaryText().contains(QStringLiteral("field type conflict")),
             qPrintable(influx->summaryText()));
}

void TstStoreForward::databaseCreatedLater()
{
    // The database does not exist when the recording starts: that is said at once, the
    // recording goes on, and once the database is created it gets every reading.
    QTemporaryDir dir;
    InfluxServer database;
    QVERIFY(database.start());
    QProcess record;
    record.setProcessEnvironment(recordEnvironment(dir.filePath(QStringLiteral("store"))));
    const QString file = dir.filePath(QStringLiteral("out.jsonl"));
    record.start(cli(),
                 {QStringLiteral("record"), QStringLiteral("--interval"), QStringLiteral("0"),
                  QStringLiteral("--seconds"), QStringLiteral("8"), QStringLiteral("--format"),
                  QStringLiteral("jsonl"), QStringLiteral("--influx"),
                  database.base() + QStringLiteral("/write?db=late"), file});
    QVERIFY(record.waitForStarted());
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += record.readAllStandardError()).contains("wait on disk"),
                             10000);
    QVERIFY2(said.contains("kv4410-cli: cannot publish: InfluxDB: InfluxDB answered 404"),
             said.constData());
    QTest::qWait(1500);
    database.query(QStringLiteral("CREATE DATABASE late"));
    const Run run = finished(record);
    QVERIFY2(run.exitCode == 0, (said + run.err).constData());
    const qsizetype recorded = fileIndexes(file).size();
    QVERIFY(recorded > 100);
    QCOMPARE(influxCount(database, QStringLiteral("late"), QStringLiteral("KVS1")),
             qint64(recorded));
}

QTEST_GUILESS_MAIN(TstStoreForward)
#include "tst_storeforward.moc"
