// Home Assistant's MQTT discovery: the config messages read back from Debian's mosquitto,
// started by the test, and checked against the fields the convention asks for; the value
// templates rendered by Jinja (as Home Assistant renders them, in a sandbox) over readings of
// the meter's own function table; removal, and the configs sent again when Home Assistant
// announces itself; the discovery prefix and the node id from hostile input.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "mqttdiscovery.h"
#include "mqttpublisher.h"
#include "readingformats.h"
#include "recordingpublisher.h"
#include "servers.h"
#include "testreadings.h"

#include <QProcess>
#include <QtTest>

using State = PublishStatus::State;

namespace
{

const QByteArray kDiscovery = "homeassistant";

std::unique_ptr<MqttPublisher> discoveringPublisher(const QString &url, const QString &serial)
{
    QString error;
    const auto target = MqttTarget::fromUrl(url, &error);
    if (!target) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    PublishOptions options = quickOptions();
    options.discoveryPrefix = kDiscovery;
    return std::make_unique<MqttPublisher>(*target, serial, options);
}

// The messages on config topics of the meter of `serial`, by topic; the last one of each.
QMap<QByteArray, MqttSubscriber::Message> lastConfigs(const MqttSubscriber &subscriber,
                                                      const QString &serial)
{
    QMap<QByteArray, MqttSubscriber::Message> out;
    const QByteArray start = kDiscovery + "/sensor/" + MqttDiscovery::nodeId(serial) + '/';
    for (const auto &message : subscriber.messages())
        if (message.topic.startsWith(start) && message.topic.endsWith("/config"))
            out.insert(message.topic, message);
    return out;
}

int countOn(const MqttSubscriber &subscriber, const QByteArray &topic)
{
    return subscriber.payloads(topic).size();
}

// Publishes one message with Debian's mosquitto_pub.
bool mqttPublish(quint16 port, const QByteArray &topic, const QByteArray &payload)
{
    QProcess pub;
    pub.start(TestServers::program(QStringLiteral("mosquitto_pub")),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(port), QStringLiteral("-t"), QString::fromUtf8(topic),
               QStringLiteral("-m"), QString::fromUtf8(payload)});
    return pub.waitForFinished(10000) && pub.exitStatus() == QProcess::NormalExit &&
           pub.exitCode() == 0;
}

// Renders value templates as Home Assistant does: Jinja in its immutable sandbox, with the
// payload as `value` and its JSON as `value_json`. Input and output: JSON arrays.
const char kRenderer[] = R"(
import json, sys
from jinja2.sandbox import ImmutableSandboxedEnvironment
env = ImmutableSandboxedEnvironment()
out = []
for job in json.load(sys.stdin):
    payload = job["payload"]
    out.append(env.from_string(job["template"]).render(value=payload,
                                                       value_json=json.loads(payload)).strip())
json.dump(out, sys.stdout)
)";

// Debian's Python, with Debian's Jinja (python3-jinja2), before any other on PATH.
QString python3()
{
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3"))
               ? QStringLiteral("/usr/bin/python3")
               : QStringLiteral("python3");
}

bool jinjaAvailable()
{
    QProcess python;
    python.start(python3(), {QStringLiteral("-c"), QStringLiteral("import jinja2")});
    return python.waitForFinished(20000) && python.exitStatus() == QProcess::NormalExit &&
           python.exitCode() == 0;
}

QStringList render(const QList<QPair<QByteArray, QByteArray>> &jobs, QByteArray *problem)
{
    QJsonArray input;
    for (const auto &job : jobs)
        input.append(QJsonObject{{QStringLiteral("template"), QString::fromUtf8(job.first)},
                                 {QStringLiteral("payload"), QString::fromUtf8(job.second)}});
    QProcess python;
    python.start(python3(), {QStringLiteral("-c"), QString::fromLatin1(kRenderer)});
    python.write(QJsonDocument(input).toJson());
    python.closeWriteChannel();
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        *problem = python.readAllStandardError();
        return {};
    }
    QStringList out;
    for (const QJsonValue &value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        out.append(value.toString());
    return out;
}

// A reading of the function of `code` in the meter's function table, as the recording sends
// it to the broker.
QByteArray readingJson(int code, const QString &valueText, quint16 status)
{
    const QList<DMMFunction *> table = createFunctionTable();
    const DMMFunction *function = findFunctionIn(table, quint8(code));
    DMMData reading;
    reading.setCode(quint8(code));
    reading.setFunction(function ? function->name : QString());
    reading.setUnit(function ? function->unit : QString());
    reading.setRange(function ? function->range : 0);
    reading.setStatus(status);
    reading.setValueText(valueText);
    reading.setTime(QDateTime(QDate(2026, 12, 13), QTime(13, 0)));
    qDeleteAll(table);
    return ReadingFormats::jsonLine(7, reading).trimmed();
}

constexpr quint16 kOverload = 1u << 6;
constexpr quint16 kMinus = 1u << 7;

} // namespace

class TstMqttDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configsReadBackFromBroker_data();
    void configsReadBackFromBroker();
    void valueTemplates_data();
    void valueTemplates();
    void removedWhenWithdrawn_data();
    void removedWhenWithdrawn();
    void sentAgainWhenHomeAssistantComesOnline();
    void nothingWithoutDiscovery();
    void prefix_data();
    void prefix();
    void nodeId_data();
    void nodeId();
};

void TstMqttDiscovery::initTestCase()
{
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
}

void TstMqttDiscovery::configsReadBackFromBroker_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("topicLevel"); // the serial in kv4410's own topics
    QTest::addColumn<QByteArray>("node");
    QTest::newRow("MQTT 3.1.1") << QString() << QStringLiteral("KVSIM0001")
                                << QByteArray("KVSIM0001") << QByteArray("kv4410_KVSIM0001");
    QTest::newRow("MQTT 5") << QStringLiteral("?version=5") << QStringLiteral("KVSIM0002")
                            << QByteArray("KVSIM0002") << QByteArray("kv4410_KVSIM0002");
    QTest::newRow("serial with wildcards and a quote")
        << QString() << QStringLiteral("KV/7+#\"x") << QByteArray("KV_7__\"x")
        << QByteArray("kv4410_KV_7___x");
}

void TstMqttDiscovery::configsReadBackFromBroker()
{
    QFETCH(QString, version);
    QFETCH(QString, serial);
    QFETCH(QByteArray, topicLevel);
    QFETCH(QByteArray, node);
    MosquittoServer broker;
    QVERIFY(broker.start());
    auto publisher =
        discoveringPublisher(broker.url(QStringLiteral("lab/bench")) + version, serial);
    QVERIFY(publisher);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    publisher->publish(testReading(1));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(1), 10000);

    // Read back afterwards: what the broker kept, as Home Assistant gets it when it starts.
    MqttSubscriber subscriber(broker.port(), kDiscovery + "/#", "tst-discovery-readback");
    QVERIFY(subscriber.waitSubscribed(10000));
    const auto &quantities = MqttDiscovery::quantities();
    QTRY_COMPARE_WITH_TIMEOUT(lastConfigs(subscriber, serial).size(), int(quantities.size()),
                              10000);
    const auto configs = lastConfigs(subscriber, serial);

    // Every quantity: its topic, retained, and the fields Home Assistant needs for a sensor
    // in a device, with availability on kv4410's status topic.
    const QString base = QStringLiteral("lab/bench/") + QString::fromUtf8(topicLevel);
    QSet<QString> uniqueIds;
    for (const MqttDiscovery::Quantity &quantity : quantities) {
        const QByteArray topic = kDiscovery + "/sensor/" + node + '/' + quantity.id + "/config";
        QVERIFY2(configs.contains(topic), topic.constData());
        QVERIFY2(configs[topic].retained, topic.constData());
        QJsonParseError error;
        const QJsonObject config = QJsonDocument::fromJson(configs[topic].payload, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, configs[topic].payload.constData());

        const QList<QPair<QString, QJsonValue>> required = {
            {QStringLiteral("state_topic"), base + QStringLiteral("/reading")},
            {QStringLiteral("availability_topic"), base + QStringLiteral("/status")},
            {QStringLiteral("payload_available"), QStringLiteral("online")},
            {QStringLiteral("payload_not_available"), QStringLiteral("offline")},
            {QStringLiteral("state_class"), QStringLiteral("measurement")},
            {QStringLiteral("unit_of_measurement"), QString::fromUtf8(quantity.unit)},
            {QStringLiteral("unique_id"),
             QString::fromUtf8(node) + QLatin1Char('_') + QString::fromLatin1(quantity.id)},
            {QStringLiteral("name"), QString::fromUtf8(quantity.name)},
        };
        for (const auto &field : required)
            QVERIFY2(config.value(field.first) == field.second,
                     qPrintable(topic + ": " + field.first + " is " +
                                config.value(field.first).toVariant().toString()));
        QVERIFY(config.value(QStringLiteral("value_template")).toString().contains("value_json"));
        // Only device classes Home Assistant knows, and none where it has none.
        if (quantity.deviceClass) {
            QCOMPARE(config.value(QStringLiteral("device_class")).toString(),
                     QString::fromLatin1(quantity.deviceClass));
            QVERIFY(QStringList({"voltage", "current", "frequency"})
                        .contains(QString::fromLatin1(quantity.deviceClass)));
        } else {
            QVERIFY2(!config.contains(QStringLiteral("device_class")), topic.constData());
        }
        uniqueIds.insert(config.value(QStringLiteral("unique_id")).toString());

        // One device per meter, named by its serial.
        const QJsonObject device = config.value(QStringLiteral("device")).toObject();
        QCOMPARE(device.value(QStringLiteral("identifiers")).toArray(),
                 QJsonArray{QString::fromUtf8(node)});
        QCOMPARE(device.value(QStringLiteral("name")).toString(),
                 QStringLiteral("KV4410 ") + serial);
        QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("KV4410"));
        QVERIFY(!device.value(QStringLiteral("manufacturer")).toString().isEmpty());
        QCOMPARE(device.value(QStringLiteral("serial_number")).toString(), serial);
        const QJsonObject origin = config.value(QStringLiteral("origin")).toObject();
        QCOMPARE(origin.value(QStringLiteral("name")).toString(), QStringLiteral("kv4410"));
        QVERIFY(!origin.value(QStringLiteral("sw_version")).toString().isEmpty());
    }
    QCOMPARE(uniqueIds.size(), int(quantities.size()));

    // kv4410's own topics are those the configs name.
    QCOMPARE(QString::fromUtf8(publisher->topic("reading")), base + QStringLiteral("/reading"));
    QVERIFY(publisher->finish(5000));
}

void TstMqttDiscovery::valueTemplates_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("valueText");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("quantity"); // the one sensor with a value; empty: none
    QTest::addColumn<QString>("expected");
    QTest::newRow("DC mV") << 0x01 << "123.45" << 0 << "voltage_dc"
                           << "0.12345";
    QTest::newRow("DC V") << 0x03 << "1.2345" << 0 << "voltage_dc"
                          << "1.2345";
    QTest::newRow("DC V negative") << 0x04 << "- 2.345" << int(kMinus) << "voltage_dc"
                                   << "-2.345";
    QTest::newRow("DC V minus zero") << 0x04 << "- 0.000" << int(kMinus) << "voltage_dc"
                                     << "0";
    QTest::newRow("AC V 750") << 0x0C << "750" << 0 << "voltage_ac"
                              << "750";
    QTest::newRow("DC uA") << 0x0D << "123.45" << 0 << "current_dc"
                           << "0.00012345";
    QTest::newRow("DC mA") << 0x12 << "199.99" << 0 << "current_dc"
                           << "0.19999";
    QTest::newRow("AC mA") << 0x10 << "1.5" << 0 << "current_ac"
                           << "0.0015";
    QTest::newRow("AC A") << 0x18 << "10.00" << 0 << "current_ac"
                          << "10";
    QTest::newRow("ohm") << 0x19 << "199.99" << 0 << "resistance"
                         << "199.99";
    QTest::newRow("kilo-ohm") << 0x1A << "1.234" << 0 << "resistance"
                              << "1234";
    QTest::newRow("mega-ohm") << 0x1D << "1.5" << 0 << "resistance"
                              << "1500000";
    QTest::newRow("nF") << 0x27 << "4.7" << 0 << "capacitance"
                        << "0.0047";
    QTest::newRow("mF") << 0x29 << "1.2" << 0 << "capacitance"
                        << "1200";
    QTest::newRow("Hz") << 0x2B << "50.00" << 0 << "frequency"
                        << "50";
    QTest::newRow("KHz") << 0x2C << "1.234" << 0 << "frequency"
                         << "1234";
    QTest::newRow("MHz") << 0x2D << "2.5" << 0 << "frequency"
                         << "2500000";
    QTest::newRow("duty") << 0x22 << "50.0" << 0 << "duty_cycle"
                          << "50";
    // No quantity of its own: every sensor unknown.
    QTest::newRow("overload") << 0x04 << "OL" << int(kOverload) << ""
                              << "";
    QTest::newRow("diode (volts, not DC voltage)") << 0x23 << "0.567" << 0 << ""
                                                   << "";
    QTest::newRow("hFE") << 0x25 << "120" << 0 << ""
                         << "";
    QTest::newRow("empty code") << 0x00 << "1.0" << 0 << ""
                                << "";
}

void TstMqttDiscovery::valueTemplates()
{
    QFETCH(int, code);
    QFETCH(QString, valueText);
    QFETCH(int, status);
    QFETCH(QString, quantity);
    QFETCH(QString, expected);
    if (!jinjaAvailable())
        QSKIP("python3-jinja2 is not installed");
    const QByteArray payload = readingJson(code, valueText, quint16(status));
    QList<QPair<QByteArray, QByteArray>> jobs;
    for (const MqttDiscovery::Quantity &q : MqttDiscovery::quantities())
        jobs.append({MqttDiscovery::valueTemplate(q), payload});
    QByteArray problem;
    const QStringList rendered = render(jobs, &problem);
    QVERIFY2(rendered.size() == jobs.size(), problem.constData());
    int i = 0;
    for (const MqttDiscovery::Quantity &q : MqttDiscovery::quantities()) {
        const QString wanted = quantity == QLatin1String(q.id) ? expected : QStringLiteral("None");
        QVERIFY2(rendered[i] == wanted,
                 qPrintable(QStringLiteral("%1 of %2 gave %3, not %4")
                                .arg(QLatin1String(q.id), QString::fromUtf8(payload), rendered[i],
                                     wanted)));
        ++i;
    }
}

void TstMqttDiscovery::removedWhenWithdrawn_data()
{
    QTest::addColumn<bool>("withdraw");
    QTest::newRow("meter gone for good: removed") << true;
    QTest::newRow("recording ends: kept, unavailable") << false;
}

void TstMqttDiscovery::removedWhenWithdrawn()
{
    QFETCH(bool, withdraw);
    MosquittoServer broker;
    QVERIFY(broker.start());
    const QString serial = QStringLiteral("KVGONE");
    MqttSubscriber live(broker.port(), "#", "tst-discovery-live");
    QVERIFY(live.waitSubscribed(10000));
    auto publisher = discoveringPublisher(broker.url(QStringLiteral("lab")), serial);
    QVERIFY(publisher);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    const int count = int(MqttDiscovery::quantities().size());
    QTRY_COMPARE_WITH_TIMEOUT(lastConfigs(live, serial).size(), count, 10000);
    if (withdraw)
        publisher->withdrawDiscovery();
    QVERIFY(publisher->finish(5000));
    QTRY_COMPARE_WITH_TIMEOUT(live.payloads("lab/KVGONE/status").value(1), QByteArray("offline"),
                              10000);

    // What a Home Assistant that starts now finds: the retained messages. The status is
    // "offline" either way; the configs are there only when not withdrawn.
    MqttSubscriber later(broker.port(), "#", "tst-discovery-later");
    QVERIFY(later.waitSubscribed(10000));
    QTRY_COMPARE_WITH_TIMEOUT(later.payloads("lab/KVGONE/status"), QList<QByteArray>{"offline"},
                              10000);
    if (withdraw) {
        // The live subscriber saw an empty config on every topic, after the config.
        for (const auto &message : lastConfigs(live, serial))
            QVERIFY2(message.payload.isEmpty(), message.topic.constData());
        for (const auto &config : MqttDiscovery::configs(kDiscovery, serial, "lab/KVGONE"))
            QCOMPARE(countOn(live, config.topic), 2);
        // Retained messages come at once on subscribing, before the broker's answer to a
        // message published after: none is a config.
        QVERIFY(mqttPublish(broker.port(), "lab/fence", "x"));
        QTRY_COMPARE_WITH_TIMEOUT(countOn(later, "lab/fence"), 1, 10000);
        QCOMPARE(lastConfigs(later, serial).size(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(lastConfigs(later, serial).size(), count, 10000);
        for (const auto &message : lastConfigs(later, serial))
            QVERIFY(message.retained && !message.payload.isEmpty());
    }
}

void TstMqttDiscovery::sentAgainWhenHomeAssistantComesOnline()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    const QString serial = QStringLiteral("KVHA");
    MqttSubscriber live(broker.port(), kDiscovery + "/sensor/#", "tst-discovery-again");
    QVERIFY(live.waitSubscribed(10000));
    auto publisher = discoveringPublisher(broker.url(QStringLiteral("lab")), serial);
    QVERIFY(publisher);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    const auto configs = MqttDiscovery::configs(kDiscovery, serial, "lab/KVHA");
    for (const auto &config : configs)
        QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 1, 10000);

    // "offline" and other talk on the status topic are no reason; "online" is.
    QVERIFY(mqttPublish(broker.port(), kDiscovery + "/status", "offline"));
    QVERIFY(mqttPublish(broker.port(), kDiscovery + "/statusx", "online"));
    QVERIFY(mqttPublish(broker.port(), kDiscovery + "/status", "online"));
    for (const auto &config : configs) {
        QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 2, 10000);
        QCOMPARE(live.payloads(config.topic).last(), config.payload);
    }
    // Readings still flow, and a second announcement is answered too.
    publisher->publish(testReading(5));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(1), 10000);
    QVERIFY(mqttPublish(broker.port(), kDiscovery + "/status", "online"));
    for (const auto &config : configs)
        QTRY_COMPARE_WITH_TIMEOUT(countOn(live, config.topic), 3, 10000);
    QVERIFY(publisher->finish(5000));
    for (const auto &config : configs)
        QCOMPARE(countOn(live, config.topic), 3);
}

void TstMqttDiscovery::nothingWithoutDiscovery()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber live(broker.port(), "#", "tst-discovery-none");
    QVERIFY(live.waitSubscribed(10000));
    QString error;
    const auto target = MqttTarget::fromUrl(broker.url(QStringLiteral("lab")), &error);
    QVERIFY2(target, qPrintable(error));
    MqttPublisher publisher(*target, QStringLiteral("KVNONE"), quickOptions());
    publisher.start();
    QCOMPARE(publisher.waitStarted(10000), State::Connected);
    QVERIFY(mqttPublish(broker.port(), kDiscovery + "/status", "online"));
    publisher.publish(testReading(1));
    QTRY_COMPARE_WITH_TIMEOUT(live.payloads("lab/KVNONE/reading").size(), 1, 10000);
    publisher.withdrawDiscovery();
    QVERIFY(publisher.finish(5000));
    QTRY_COMPARE_WITH_TIMEOUT(live.payloads("lab/KVNONE/status").size(), 2, 10000);
    for (const auto &message : live.messages())
        QVERIFY2(!message.topic.startsWith(kDiscovery + "/sensor"), message.topic.constData());
}

void TstMqttDiscovery::prefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("good");
    QTest::newRow("default") << QStringLiteral("homeassistant") << true;
    QTest::newRow("levels") << QStringLiteral("lab/ha") << true;
    QTest::newRow("unicode") << QStringLiteral("h\u00e4us") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("slash only") << QStringLiteral("/") << false;
    QTest::newRow("leading slash") << QStringLiteral("/ha") << false;
    QTest::newRow("trailing slash") << QStringLiteral("ha/") << false;
    QTest::newRow("empty level") << QStringLiteral("a//b") << false;
    QTest::newRow("plus") << QStringLiteral("a+b") << false;
    QTest::newRow("hash") << QStringLiteral("ha/#") << false;
    QTest::newRow("broker topic") << QStringLiteral("$SYS") << false;
    QTest::newRow("NUL") << QString(QStringLiteral("ha") + QChar(0)) << false;
    QTest::newRow("line break") << QStringLiteral("ha\nx") << false;
    QTest::newRow("C1 control") << QStringLiteral("ha\u0085") << false;
    QTest::newRow("lone surrogate") << QString(QChar(0xd800)) << false;
    QTest::newRow("too long") << QString(1025, QLatin1Char('a')) << false;
    QTest::newRow("longest") << QString(1024, QLatin1Char('a')) << true;
}

void TstMqttDiscovery::prefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, good);
    QString error;
    QCOMPARE(MqttDiscovery::checkPrefix(prefix, &error), good);
    QCOMPARE(error.isEmpty(), good);
    if (!good) {
        QVERIFY(error.startsWith(QStringLiteral("bad discovery prefix: ")));
        // What RecordingPublisher checks before a start says the same.
        PublishSettings settings;
        settings.mqttUrl = QStringLiteral("mqtt://127.0.0.1/lab");
        settings.discoveryPrefix = prefix;
        QString why;
        QVERIFY(prefix.isEmpty() || !RecordingPublisher::check(settings, &why));
        QVERIFY(prefix.isEmpty() || why == error);
    }
}

void TstMqttDiscovery::nodeId_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QByteArray>("node");
    QTest::newRow("plain") << QStringLiteral("KVSIM0001") << QByteArray("kv4410_KVSIM0001");
    QTest::newRow("dash, underscore") << QStringLiteral("a-b_c") << QByteArray("kv4410_a-b_c");
    QTest::newRow("wildcards, slash") << QStringLiteral("KV/7+#") << QByteArray("kv4410_KV_7__");
    QTest::newRow("blank, dot, quote") << QStringLiteral("a b.c\"") << QByteArray("kv4410_a_b_c_");
    QTest::newRow("control") << QStringLiteral("a\nb\x01") << QByteArray("kv4410_a_b_");
    QTest::newRow("non-ASCII") << QStringLiteral("\u00e4\u03a9") << QByteArray("kv4410___");
    QTest::newRow("empty") << QString() << QByteArray("kv4410_");
}

void TstMqttDiscovery::nodeId()
{
    QFETCH(QString, serial);
    QFETCH(QByteArray, node);
    QCOMPARE(MqttDiscovery::nodeId(serial), node);
    // Home Assistant reads node and object ids of [a-zA-Z0-9_-] only from a config topic.
    const QByteArray topic =
        MqttDiscovery::configTopic(kDiscovery, serial, MqttDiscovery::quantities().front());
    QVERIFY(QRegularExpression(QStringLiteral("^homeassistant/sensor/[a-zA-Z0-9_-]+/"
                                              "[a-zA-Z0-9_-]+/config$"))
                .match(QString::fromUtf8(topic))
                .hasMatch());
    // The config is valid JSON whatever the serial.
    QJsonParseError error;
    QJsonDocument::fromJson(
        MqttDiscovery::config(MqttDiscovery::quantities().front(), serial, "lab/x"), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

QTEST_GUILESS_MAIN(TstMqttDiscovery)
#include "tst_mqttdiscovery.moc"
