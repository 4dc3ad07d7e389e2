// kv4410-cli record --mqtt URL --mqtt-discovery over simulated meters against Debian's
// mosquitto, started by the test: each meter is announced to Home Assistant under the prefix
// asked for, its sensors reading the meter's own topics; the options that do not fit
// together end the command with exit 2 before anything starts.

#include "mqttdiscovery.h"
#include "servers.h"

#include <QtTest>

namespace
{

// exitCode stays -1 unless the command ended normally, so a crash or a kill never matches the 0 or
// 2 the tests expect; err gathers standard error, led by "[did not end] " after a timeout.
struct Result {
    int exitCode = -1;
    QByteArray err;
};

// Runs kv4410-cli record from the test's own folder with `args`, and sets KV4410_SIM to `sim` so
// that the command records from the meters that spec describes.
Result record(const QStringList &args, const QString &sim)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV4410_SIM"), sim);
    // The child must not inherit a broker password from the test's environment; only the arguments
    // configure it.
    env.remove(QStringLiteral("KV4410_MQTT_PASSWORD"));
    process.setProcessEnvironment(env);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                  QStringList{QStringLiteral("record")} + args);
    Result result;
    // After 60 s the command is killed and waited for again, so that reading standard error and
    // the exit status below refer to a process that has ended.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        result.err = "[did not end] ";
    }
    result.err += process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    return result;
}

} // namespace

class TstCliDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyMeterAnnounced_data();
    void everyMeterAnnounced();
    void badArguments_data();
    void badArguments();
};

// Skipping in initTestCase skips every test function of this class.
void TstCliDiscovery::initTestCase()
{
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
}

// Each row gives the discovery options and the prefix the configs must appear under. They cover
// the default, a separate value given before --mqtt-discovery, and the "=" form.
void TstCliDiscovery::everyMeterAnnounced_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("default prefix")
        << QStringList{"--mqtt-discovery"} << QByteArray("homeassistant");
    QTest::newRow("own prefix") << QStringList{"--mqtt-discovery-prefix", "lab/ha",
                                               "--mqtt-discovery"}
                                << QByteArray("lab/ha");
    QTest::newRow("own prefix, inline")
        << QStringList{"--mqtt-discovery", "--mqtt-discovery-prefix=ha"} << QByteArray("ha");
}

void TstCliDiscovery::everyMeterAnnounced()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, prefix);
    // Each row gets a broker of its own, so no retained message from an earlier row is left
    // behind.
    MosquittoServer broker;
    QVERIFY(broker.start());
    const Result r = record(
        QStringList{QStringLiteral("--bridge"), QStringLiteral("KVA"), QStringLiteral("--bridge"),
                    QStringLiteral("KVB"), QStringLiteral("--interval"), QStringLiteral("0"),
                    QStringLiteral("--points"), QStringLiteral("5"), QStringLiteral("--mqtt"),
                    broker.url(QStringLiteral("bench"))} +
            options + QStringList{QStringLiteral("-")},
        QStringLiteral("demo,period=30,serial=KVA;demo,period=30,serial=KVB"));
    // On failure the command's standard error becomes the message.
    QVERIFY2(r.exitCode == 0, r.err.constData());

    // After the recording: the configs stay for Home Assistant, the meters show unavailable.
    MqttSubscriber later(broker.port(), "#", "tst-cli-discovery");
    // This subscriber connects only after the recording has ended, so everything it receives is
    // what the broker kept as retained.
    QVERIFY(later.waitSubscribed(10000));
    for (const QString &serial : {QStringLiteral("KVA"), QStringLiteral("KVB")}) {
        const QByteArray base = "bench/" + serial.toUtf8();
        // Exactly one payload is allowed: the meter's last retained status, "offline".
        QTRY_COMPARE_WITH_TIMEOUT(later.payloads(base + "/status"), QList<QByteArray>{"offline"},
                                  10000);
        // MqttDiscovery::configs gives the topics Home Assistant reads for this prefix and meter.
        // Each must hold exactly one config whose state and availability topics are the meter's
        // own topics under "bench".
        for (const auto &expected : MqttDiscovery::configs(prefix, serial, base)) {
            QTRY_COMPARE_WITH_TIMEOUT(later.payloads(expected.topic).size(), 1, 10000);
            const QJsonObject config =
                QJsonDocument::fromJson(later.payloads(expected.topic).first()).object();
            QCOMPARE(config.value(QStringLiteral("state_topic")).toString(),
                     QString::fromUtf8(base + "/reading"));
            QCOMPARE(config.value(QStringLiteral("availability_topic")).toString(),
                     QString::fromUtf8(base + "/status"));
        }
    }
}

// Each row is the arguments and a piece of text that must appear in standard error. The broker URL
// is never used, because the arguments end the command first.
void TstCliDiscovery::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("discovery without --mqtt")
        << QStringList{"--mqtt-discovery"} << "--mqtt-discovery goes with --mqtt";
    QTest::newRow("prefix without discovery")
        << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab", "--mqtt-discovery-prefix", "ha"}
        << "--mqtt-discovery-prefix goes with --mqtt-discovery";
    QTest::newRow("prefix without value")
        << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab", "--mqtt-discovery",
                       "--mqtt-discovery-prefix"}
        << "--mqtt-discovery-prefix needs a value";
    QTest::newRow("empty prefix") << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab",
                                                 "--mqtt-discovery", "--mqtt-discovery-prefix="}
                                  << "bad discovery prefix: it is empty";
    QTest::newRow("wildcard prefix")
        << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab", "--mqtt-discovery",
                       "--mqtt-discovery-prefix", "ha/#"}
        << "bad discovery prefix: '#' is a wildcard";
    QTest::newRow("prefix with an empty level")
        << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab", "--mqtt-discovery",
                       "--mqtt-discovery-prefix", "ha//x"}
        << "bad discovery prefix: an empty topic level";
    QTest::newRow("discovery with a value")
        << QStringList{"--mqtt", "mqtt://127.0.0.1:1/lab", "--mqtt-discovery=yes"}
        << "unknown option --mqtt-discovery=yes";
}

// No broker is started. Exit code 2 and the message are the whole expectation.
void TstCliDiscovery::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A meter that would record: only the arguments stop it.
    const Result r = record(QStringList{QStringLiteral("--points"), QStringLiteral("1")} + args,
                            QStringLiteral("demo,period=30"));
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(message.toUtf8()), r.err.constData());
}

QTEST_GUILESS_MAIN(TstCliDiscovery)
#include "tst_clidiscovery.moc"
