// The MQTT publisher against Debian's mosquitto broker, started by the test: every reading
// arrives once and in order, across a broker that goes away and comes back; a refused login
// or an unknown host fails at start; the last will says "offline" when the publisher dies;
// a full queue drops its oldest readings; mqtts with a CA file; each process of a meter has a
// client id of its own, which the broker takes.

#include "mqttpublisher.h"
#include "servers.h"
#include "testreadings.h"

#include <QProcess>
#include <QtTest>

#include <netdb.h>

using State = PublishStatus::State;

namespace
{

// Parses the URL into an MqttTarget, with the given environment available to the parser, and
// builds a publisher from it. On a parse error it logs the message and returns null, so a caller's
// QVERIFY(publisher) fails with the reason already in the test log.
std::unique_ptr<MqttPublisher> publisherFor(const QString &url, const QString &serial,
                                            const PublishOptions &options = quickOptions(),
                                            const QProcessEnvironment &environment = {})
{
    QString error;
    const auto target = MqttTarget::fromUrl(url, &error, environment);
    if (!target) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return std::make_unique<MqttPublisher>(*target, serial, options);
}

// The first arrival of every index, in the order they arrived.
QList<int> firstArrivals(const QList<int> &arrived)
{
    // An index is kept only the first time it is seen, so arrivals {0, 1, 1, 2, 1, 3} give {0, 1,
    // 2, 3}. A repeat that comes later drops out, but the order of the first arrivals is kept.
    QSet<int> seen;
    QList<int> out;
    for (const int index : arrived) {
        if (!seen.contains(index))
            out.append(index);
        seen.insert(index);
    }
    return out;
}

} // namespace

// Most slots start a mosquitto broker of their own and watch it through an MqttSubscriber. The
// subscriber is subscribed before the publisher starts, so no reading can pass unseen.
class TstMqttPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clientIds_data();
    void clientIds();
    void longClientIdTaken();
    void everyReadingOnceInOrder_data();
    void everyReadingOnceInOrder();
    void burstsAndPauses_data();
    void burstsAndPauses();
    void brokerGoesAwayAndComesBack();
    void brokerStopsMidStream();
    void fullQueueDropsTheOldest();
    void refusedLogin_data();
    void refusedLogin();
    void unknownHostFailsAtStart();
    void brokerDownAtStartIsRetried();
    void lastWillSaysOffline();
    void tlsWithCaFile();
};

// QSKIP in initTestCase skips every test of the class, including the client-id checks that need no
// broker.
void TstMqttPublisher::initTestCase()
{
    if (!MosquittoServer::installed())
        QSKIP("mosquitto is not installed");
}

// Expected ids take the form "kv4410-<serial>-<host>-<pid>". '/', '+' and '#' become '_', so
// "A/B+#" gives "A_B__". An empty host is written as "_".
void TstMqttPublisher::clientIds_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("pid");
    QTest::addColumn<QByteArray>("id");
    QTest::newRow("plain") << QStringLiteral("KV0001") << QStringLiteral("bench-pc") << qint64(4242)
                           << QByteArray("kv4410-KV0001-bench-pc-4242");
    QTest::newRow("wildcards and levels become '_'")
        << QStringLiteral("A/B+#") << QStringLiteral("lab/host") << qint64(7)
        << QByteArray("kv4410-A_B__-lab_host-7");
    QTest::newRow("no host") << QStringLiteral("KV1") << QString() << qint64(1)
                             << QByteArray("kv4410-KV1-_-1");
    // 40 'S' and 70 'h' are both cut to 32, giving an id of 7 + 32 + 1 + 32 + 1 + 2 = 75
    // characters. In the next row, 31 'S' plus a character of two UTF-16 units makes 33 units.
    // Keeping that character would pass 32 and cutting it would split it, so only the 31 'S'
    // remain.
    QTest::newRow("long parts cut to 32 characters")
        << QString(40, QLatin1Char('S')) << QString(70, QLatin1Char('h')) << qint64(99)
        << "kv4410-" + QByteArray(32, 'S') + '-' + QByteArray(32, 'h') + "-99";
    // A character of two UTF-16 units at the cut goes whole.
    QTest::newRow("no half character")
        << QString(31, QLatin1Char('S')) + QString::fromUtf8("\xF0\x9F\x94\x8B")
        << QStringLiteral("h") << qint64(5) << "kv4410-" + QByteArray(31, 'S') + "-h-5";
}

// Besides the exact id, the pid and the host must both change the id. The "2" goes in front of the
// host, so in the long row the difference falls inside the 32 characters that are kept.
void TstMqttPublisher::clientIds()
{
    QFETCH(QString, serial);
    QFETCH(QString, host);
    QFETCH(qint64, pid);
    QFETCH(QByteArray, id);
    QCOMPARE(MqttPublisher::clientId(serial, host, pid), id);
    // Another process, or another host, of the same meter has another id.
    QVERIFY(MqttPublisher::clientId(serial, host, pid + 1) != id);
    QVERIFY(MqttPublisher::clientId(serial, QStringLiteral("2") + host, pid) != id);
}

// The id checked here has 7 + 32 + 1 + 32 + 1 + 7 = 80 characters. Each loop round uses a fresh
// publisher and a fresh subscriber against the same broker.
void TstMqttPublisher::longClientIdTaken()
{
    // The longest id this program makes is longer than the 23 characters every MQTT 3.1.1
    // broker must take: mosquitto takes it, with either version of the protocol.
    QVERIFY(MqttPublisher::clientId(QString(40, QLatin1Char('S')), QString(64, QLatin1Char('h')),
                                    4194304)
                .size() > 23);
    MosquittoServer broker;
    QVERIFY(broker.start());
    for (const QString &query : {QString(), QStringLiteral("?version=5")}) {
        const QString serial(40, QLatin1Char('L'));
        // The query is appended to the subscriber's client id, so the two rounds connect under
        // different ids.
        MqttSubscriber subscriber(broker.port(), "long/#", "tst-long-id" + query.toUtf8());
        QVERIFY(subscriber.waitSubscribed(10000));
        auto publisher = publisherFor(broker.url(QStringLiteral("long")) + query, serial);
        QVERIFY(publisher);
        publisher->start();
        QCOMPARE(publisher->waitStarted(10000), State::Connected);
        for (int i = 0; i < 5; ++i)
            publisher->publish(testReading(i));
        // finish must succeed before arrivals are compared. The QTRY that follows waits because
        // delivery to the subscriber can lag behind the publisher.
        QVERIFY(publisher->finish(10000));
        QTRY_COMPARE_WITH_TIMEOUT(
            indices(subscriber.payloads("long/" + serial.toUtf8() + "/reading")),
            (QList<int>{0, 1, 2, 3, 4}), 10000);
    }
}

// The plain value topic is checked only with MQTT 3.1.1.
void TstMqttPublisher::everyReadingOnceInOrder_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("plainValue");
    QTest::newRow("MQTT 3.1.1") << QString() << false;
    QTest::newRow("MQTT 5") << QStringLiteral("?version=5") << false;
    QTest::newRow("MQTT 3.1.1, plain value") << QString() << true;
}

void TstMqttPublisher::everyReadingOnceInOrder()
{
    QFETCH(QString, query);
    QFETCH(bool, plainValue);
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-once");
    QVERIFY(subscriber.waitSubscribed(10000));

    PublishOptions options = quickOptions();
    options.plainValue = plainValue;
    // A serial that would be a wildcard and a level of its own keeps to one topic level.
    auto publisher =
        publisherFor(broker.url(QStringLiteral("lab")) + query, QStringLiteral("KV/7+#"), options);
    QVERIFY(publisher);
    // Topics are "<prefix>/<serial>/<kind>", with the serial rewritten as in the client id:
    // "KV/7+#" becomes "KV_7__".
    QCOMPARE(publisher->topic("reading"), QByteArray("lab/KV_7__/reading"));
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);

    const int count = 1000;
    for (int i = 0; i < count; ++i)
        publisher->publish(testReading(i));
    // The publisher's own count is waited for first, then the subscriber's arrivals, which may
    // still be on their way.
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(count), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KV_7__/reading").size(), count, 10000);
    // The indices of the payloads must equal 0 to 999 in order, so any lost, repeated or reordered
    // reading fails here.
    QCOMPARE(indices(subscriber.payloads("lab/KV_7__/reading")), range(0, count));
    // The payload is the JSON object without its line end.
    QVERIFY(!subscriber.payloads("lab/KV_7__/reading").first().endsWith('\n'));
    // "online" is the first status payload, published once the connection stands.
    QCOMPARE(subscriber.payloads("lab/KV_7__/status").value(0), QByteArray("online"));
    const QList<QByteArray> values = subscriber.payloads("lab/KV_7__/value");
    // The value list is read once here. With plainValue the last value must become "999", the
    // value of the last reading, and QTRY waits for it. Without plainValue, nothing may arrive on
    // the value topic.
    if (plainValue) {
        QVERIFY(!values.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KV_7__/value").last(), QByteArray("999"),
                                  5000);
    } else {
        QVERIFY(values.isEmpty());
    }

    // After an orderly finish the state is Stopped, the queue is empty, nothing was dropped, and
    // the second status payload is "offline".
    QVERIFY(publisher->finish(5000));
    const PublishStatus status = publisher->status();
    QCOMPARE(status.state, State::Stopped);
    QCOMPARE(status.published, qint64(count));
    QCOMPARE(status.queued, qint64(0));
    QCOMPARE(status.dropped, qint64(0));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/KV_7__/status").value(1),
                              QByteArray("offline"), 5000);
    // The status stays with the broker for those who subscribe later.
    MqttSubscriber late(broker.port(), "lab/KV_7__/status", "tst-once-late");
    QTRY_COMPARE_WITH_TIMEOUT(late.payloads("lab/KV_7__/status").value(0), QByteArray("offline"),
                              5000);
    // The late subscriber gets "offline" as its first message with the retained flag set, which
    // shows the broker kept it.
    QVERIFY(late.messages().front().retained);
    QCOMPARE(subscriber.payloads("lab/KV_7__/reading").size(), count); // nothing more came
}

void TstMqttPublisher::burstsAndPauses_data()
{
    QTest::addColumn<int>("sendDelayMs");
    QTest::newRow("sent at once") << 0;
    QTest::newRow("grouped per 50 ms") << 50;
    QTest::newRow("grouped per 250 ms") << 250;
}

void TstMqttPublisher::burstsAndPauses()
{
    // Readings that come in bursts, one by one and after pauses longer than a group: while
    // they come the worker sends them on its own beat without being woken, a pause ends the
    // beat, the next reading wakes it again. Each arrives once, in order, acknowledged.
    QFETCH(int, sendDelayMs);
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/#", "tst-bursts");
    QVERIFY(subscriber.waitSubscribed(10000));
    PublishOptions options = quickOptions();
    options.sendDelayMs = sendDelayMs;
    auto publisher = publisherFor(broker.url(QStringLiteral("lab")), QStringLiteral("B1"), options);
    QVERIFY(publisher);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);

    // Four bursts of 25 + 10 readings plus one last reading give 141 readings, with index ending
    // at 141.
    int index = 0;
    for (int burst = 0; burst < 4; ++burst) {
        for (int i = 0; i < 25; ++i)
            publisher->publish(testReading(index++));
        // The pause lasts three groups, with a floor of 20 ms so that the row with no send delay
        // still has a real pause. For 250 ms it is 750 ms.
        QTest::qWait(qMax(20, sendDelayMs * 3)); // the beat ends
        for (int i = 0; i < 10; ++i) {
            publisher->publish(testReading(index++));
            // About four readings fall in one group. The 2 ms floor keeps readings apart when
            // sendDelayMs is 0.
            QTest::qWait(qMax(2, sendDelayMs / 4)); // several readings a group
        }
    }
    publisher->publish(testReading(index++)); // alone after the last beat
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(index), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/B1/reading").size(), index, 10000);
    QCOMPARE(indices(subscriber.payloads("lab/B1/reading")), range(0, index));
    QVERIFY(publisher->finish(5000));
    QCOMPARE(publisher->status().dropped, qint64(0));
    QCOMPARE(subscriber.payloads("lab/B1/reading").size(), index); // nothing twice
}

// The same subscriber object must still see all 250 readings after the broker restarts with
// persistence set.
void TstMqttPublisher::brokerGoesAwayAndComesBack()
{
    MosquittoServer broker;
    broker.persistence = true;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/+/reading", "tst-away");
    QVERIFY(subscriber.waitSubscribed(10000));
    auto publisher = publisherFor(broker.url(QStringLiteral("lab")), QStringLiteral("AWAY1"));
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);

    for (int i = 0; i < 100; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(100), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/AWAY1/reading").size(), 100, 10000);
    // The subscriber's acknowledgements reach the broker before it stops, so that it does not
    // deliver the last readings again when it is back.
    QVERIFY(subscriber.waitAcknowledged(10000));

    broker.stop();
    // Stopping the broker must move the publisher to Retrying within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().state, State::Retrying, 10000);
    // Readings go on being handed over while the broker is away: they wait in the queue.
    for (int i = 100; i < 250; ++i)
        publisher->publish(testReading(i));
    // Readings 100 to 249 are all held: 150 queued, while the published count stays at 100. Either
    // wording of the reason is accepted.
    QCOMPARE(publisher->status().queued, qint64(150));
    QCOMPARE(publisher->status().published, qint64(100));
    QVERIFY(publisher->status().reason.contains(QStringLiteral("refused")) ||
            publisher->status().reason.contains(QStringLiteral("lost")));

    // The broker restarts on the same port, because the publisher's target keeps the port from the
    // URL.
    QVERIFY(broker.start(broker.port()));
    // The 150 queued readings go out after the reconnect, and the state returns to Connected
    // without any call to the publisher.
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(250), 20000);
    QCOMPARE(publisher->status().state, State::Connected);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/AWAY1/reading").size(), 250, 20000);
    QCOMPARE(indices(subscriber.payloads("lab/AWAY1/reading")), range(0, 250));
    QVERIFY(publisher->finish(5000));
    QCOMPARE(publisher->status().dropped, qint64(0));
}

void TstMqttPublisher::brokerStopsMidStream()
{
    // The broker goes while readings are on their way: those it had not acknowledged are
    // sent again, so none is lost and the first arrivals keep their order; a reading the
    // broker took without its acknowledgement reaching us may come twice (QoS 1).
    MosquittoServer broker;
    broker.persistence = true;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/+/reading", "tst-midstream");
    QVERIFY(subscriber.waitSubscribed(10000));
    auto publisher = publisherFor(broker.url(QStringLiteral("lab")), QStringLiteral("MID1"));
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);

    // The first 1500 readings are handed over, and the broker stops once at least one has been
    // published. The other 1500 are handed over while it is down.
    const int count = 3000;
    for (int i = 0; i < count / 2; ++i)
        publisher->publish(testReading(i));
    QTRY_VERIFY_WITH_TIMEOUT(publisher->status().published > 0, 10000);
    broker.stop();
    for (int i = count / 2; i < count; ++i)
        publisher->publish(testReading(i));
    QVERIFY(broker.start(broker.port()));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(count), 30000);
    // Duplicates are removed before the comparison, so only loss or reordering of first arrivals
    // fails.
    QTRY_VERIFY_WITH_TIMEOUT(
        firstArrivals(indices(subscriber.payloads("lab/MID1/reading"))) == range(0, count), 20000);
    const int duplicates = subscriber.payloads("lab/MID1/reading").size() - count;
    // Arrivals beyond 3000 are duplicates. They may number at most twice the inFlight of default
    // PublishOptions, not of quickOptions.
    QVERIFY2(duplicates <= 2 * PublishOptions().inFlight, qPrintable(QString::number(duplicates)));
    QVERIFY(publisher->finish(5000));
}

// The subscriber connects once and leaves before the broker stops, and the publisher starts while
// the broker is down. A later subscriber with the same client id "tst-overflow" then receives what
// the broker stored for that session.
void TstMqttPublisher::fullQueueDropsTheOldest()
{
    MosquittoServer broker;
    broker.persistence = true;
    QVERIFY(broker.start());
    {
        // The subscriber's session stays with the broker while both are away.
        MqttSubscriber first(broker.port(), "lab/+/reading", "tst-overflow");
        QVERIFY(first.waitSubscribed(10000));
    }
    broker.stop();

    PublishOptions options = quickOptions();
    options.queueCapacity = 10;
    auto publisher =
        publisherFor(broker.url(QStringLiteral("lab")), QStringLiteral("FULL1"), options);
    publisher->start();
    // A broker that is down at start gives Retrying, not Failed.
    QCOMPARE(publisher->waitStarted(10000), State::Retrying);
    for (int i = 0; i < 25; ++i)
        publisher->publish(testReading(i));
    PublishStatus status = publisher->status();
    // With capacity 10 and 25 readings, 10 stay queued and 15 are dropped. The oldest go first, so
    // readings 15 to 24 remain, matching range(15, 25) below.
    QCOMPARE(status.queued, qint64(10));
    QCOMPARE(status.dropped, qint64(15));

    QVERIFY(broker.start(broker.port()));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(10), 20000);
    // This subscriber reuses the first subscriber's client id and subscribes again. The ten
    // readings must reach it even though they were published before it connected.
    MqttSubscriber subscriber(broker.port(), "lab/+/reading", "tst-overflow");
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/FULL1/reading").size(), 10, 10000);
    QCOMPARE(indices(subscriber.payloads("lab/FULL1/reading")), range(15, 25));
    QVERIFY(publisher->finish(5000));
    status = publisher->status();
    QCOMPARE(status.dropped, qint64(15));
    QCOMPARE(status.queued, qint64(0));
}

// A login is "user" or "user:password". KV4410_MQTT_PASSWORD in the environment supplies a missing
// password but does not override one in the URL, so "alice:wrong" with "s3cret" in the environment
// is refused. An empty login is expected to be refused by this broker, which has users set.
void TstMqttPublisher::refusedLogin_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("environmentPassword");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << "alice:s3cret" << QString() << QString() << true;
    QTest::newRow("password from the environment") << "alice"
                                                   << "s3cret" << QString() << true;
    QTest::newRow("the URL's password wins") << "alice:wrong"
                                             << "s3cret" << QString() << false;
    QTest::newRow("wrong password") << "alice:wrong" << QString() << QString() << false;
    QTest::newRow("unknown user") << "mallory:s3cret" << QString() << QString() << false;
    QTest::newRow("no login") << QString() << QString() << QString() << false;
    QTest::newRow("wrong password, MQTT 5")
        << "alice:wrong" << QString() << QStringLiteral("?version=5") << false;
    QTest::newRow("right password, MQTT 5")
        << "alice:s3cret" << QString() << QStringLiteral("?version=5") << true;
}

void TstMqttPublisher::refusedLogin()
{
    QFETCH(QString, login);
    QFETCH(QString, environmentPassword);
    QFETCH(QString, query);
    QFETCH(bool, accepted);
    MosquittoServer broker;
    broker.users = {{QStringLiteral("alice"), QStringLiteral("s3cret")}};
    QVERIFY(broker.start());
    // The environment starts empty and gets the password only when the row gives one. It is passed
    // through publisherFor to MqttTarget::fromUrl.
    QProcessEnvironment environment;
    if (!environmentPassword.isEmpty())
        environment.insert(QStringLiteral("KV4410_MQTT_PASSWORD"), environmentPassword);
    auto publisher = publisherFor(broker.url(QStringLiteral("lab"), login) + query,
                                  QStringLiteral("LOGIN1"), quickOptions(), environment);
    publisher->start();
    const State state = publisher->waitStarted(10000);
    if (accepted) {
        QCOMPARE(state, State::Connected);
    } else {
        QCOMPARE(state, State::Failed);
        const QString reason = publisher->status().reason;
        // A refused login ends in Failed. The reason carries a fixed prefix and must mention
        // either "authori" or "password".
        QVERIFY2(reason.startsWith(QStringLiteral("the broker refused the connection: ")),
                 qPrintable(reason));
        QVERIFY2(reason.contains(QStringLiteral("authori")) ||
                     reason.contains(QStringLiteral("password")),
                 qPrintable(reason));
        // Failed is for good: no retries.
        QTest::qWait(300);
        // After 300 ms the state must still be Failed, which shows no retry moved it.
        QCOMPARE(publisher->status().state, State::Failed);
        QVERIFY(publisher->statusText().startsWith(QStringLiteral("MQTT failed: ")));
    }
    // The result of finish(0) is not checked in either case.
    publisher->finish(0);
}

// Hosts under .invalid do not resolve. The reason is checked before the state, because either
// state is accepted below.
void TstMqttPublisher::unknownHostFailsAtStart()
{
    auto publisher =
        publisherFor(QStringLiteral("mqtt://no-such-host.invalid/lab"), QStringLiteral("HOST1"));
    publisher->start();
    const State state = publisher->waitStarted(30000);
    QCOMPARE(publisher->status().reason, QStringLiteral("unknown host no-such-host.invalid"));
    addrinfo *result = nullptr;
    // The test asks the system resolver itself. EAI_NONAME means the name is known not to exist,
    // which must give Failed. Any other outcome, such as a resolver that cannot be reached, must
    // give Retrying.
    const int lookup = getaddrinfo("no-such-host.invalid", nullptr, nullptr, &result);
    if (result)
        freeaddrinfo(result);
    // Where the resolver itself cannot be reached the lookup fails for now, not for good.
    QCOMPARE(state, lookup == EAI_NONAME ? State::Failed : State::Retrying);
}

void TstMqttPublisher::brokerDownAtStartIsRetried()
{
    // Nothing listens on a free port, so the connection is refused.
    const quint16 port = TestServers::freePort();
    auto publisher =
        publisherFor(QStringLiteral("mqtt://127.0.0.1:%1/lab").arg(port), QStringLiteral("DOWN1"));
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Retrying);
    QCOMPARE(publisher->status().reason,
             QStringLiteral("127.0.0.1:%1: connection refused").arg(port));
    // The status text names the state, the reason in parentheses, and the published and queued
    // counts.
    QVERIFY(publisher->statusText().startsWith(
        QStringLiteral("MQTT retrying (127.0.0.1:%1: connection refused), 0 published, 0 queued")
            .arg(port)));
    // The reading waits in the queue while the broker is down.
    publisher->publish(testReading(0));

    MosquittoServer broker;
    broker.persistence = true;
    // A broker started on that port later is found by the same publisher's retries. The state and
    // the published count change with no further call.
    QVERIFY(broker.start(port));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().state, State::Connected, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(1), 10000);
    QVERIFY(publisher->finish(5000));
}

void TstMqttPublisher::lastWillSaysOffline()
{
    MosquittoServer broker;
    QVERIFY(broker.start());
    MqttSubscriber subscriber(broker.port(), "lab/+/status", "tst-will");
    QVERIFY(subscriber.waitSubscribed(10000));

    QProcess helper;
    // The helper is started from the test binary's own directory, with the broker URL and the
    // serial WILL1.
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/publishhelper"),
                 {QStringLiteral("--mqtt"), broker.url(QStringLiteral("lab")),
                  QStringLiteral("--serial"), QStringLiteral("WILL1"), QStringLiteral("--rate"),
                  QStringLiteral("50")});
    QVERIFY(helper.waitForStarted(10000));
    // canReadLine covers a line already buffered. Otherwise the test waits in 100 ms steps, for up
    // to 20 s, until a whole line has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine() || helper.waitForReadyRead(100), 20000);
    QCOMPARE(helper.readLine(), QByteArray("connected\n"));
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/WILL1/status").value(0),
                              QByteArray("online"), 10000);

    // A killed process cannot publish "offline" itself. The second status payload can therefore
    // come only from the will the broker holds.
    helper.kill(); // SIGKILL: no goodbye
    QVERIFY(helper.waitForFinished(10000));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
    QTRY_COMPARE_WITH_TIMEOUT(subscriber.payloads("lab/WILL1/status").value(1),
                              QByteArray("offline"), 10000);
}

void TstMqttPublisher::tlsWithCaFile()
{
    // An empty program path means openssl was not found, and the test is skipped.
    const QString openssl = TestServers::program(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    // Runs openssl inside the temporary directory with stdout and stderr merged. It succeeds only
    // if the process finishes within 30 s with exit code 0, and it prints the tool's output
    // otherwise.
    const auto run = [&](const QStringList &args) {
        QProcess tool;
        tool.setWorkingDirectory(dir.path());
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(openssl, args);
        const bool ok = tool.waitForFinished(30000) && tool.exitCode() == 0;
        if (!ok)
            qWarning("%s", tool.readAll().constData());
        return ok;
    };
    // An EC key on P-256 is used, and -nodes leaves the key unencrypted so that mosquitto can read
    // it without a passphrase.
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                            QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                            QStringLiteral("-nodes")};
    QVERIFY(
        run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
            QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                        QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-subj"), QStringLiteral("/CN=kv4410 test CA")}));
    // The server key and request have CN=localhost, matching the host in the mqtts URL.
    QVERIFY(run(QStringList{QStringLiteral("req")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                            QStringLiteral("-out"), QStringLiteral("server.csr"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}));
    QFile extensions(dir.filePath(QStringLiteral("san.cnf")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    extensions.close();
    // The CA signs the server request, and -CAcreateserial makes the serial file the CA needs.
    QVERIFY(
        run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
             QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
             QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
             QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"),
             QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("san.cnf")}));

    MosquittoServer broker;
    // The broker is given the CA, the server certificate and the server key through three
    // configuration lines.
    broker.extraConfig =
        QStringLiteral("cafile %1\ncertfile %2\nkeyfile %3\n")
            .arg(dir.filePath(QStringLiteral("ca.crt")), dir.filePath(QStringLiteral("server.crt")),
                 dir.filePath(QStringLiteral("server.key")));
    QVERIFY(broker.start());
    const QString url = QStringLiteral("mqtts://localhost:%1/lab").arg(broker.port());

    QString error;
    auto target = MqttTarget::fromUrl(url, &error);
    QVERIFY2(target, qPrintable(error));
    // The CA file is set on the parsed target, not in the URL. The same target is reused for every
    // publisher below.
    target->caFile = dir.filePath(QStringLiteral("ca.crt"));
    MqttPublisher trusting(*target, QStringLiteral("TLS1"), quickOptions());
    trusting.start();
    // Trusting the test CA, the publisher connects and publishes all 20 readings.
    QCOMPARE(trusting.waitStarted(10000), State::Connected);
    for (int i = 0; i < 20; ++i)
        trusting.publish(testReading(i));
    QVERIFY(trusting.finish(5000));
    QCOMPARE(trusting.status().published, qint64(20));

    // The system's CA certificates do not know the test's CA.
    target->caFile.clear();
    MqttPublisher doubting(*target, QStringLiteral("TLS2"), quickOptions());
    doubting.start();
    const State doubted = doubting.waitStarted(10000);
    // Without the CA file the handshake fails and the state is Failed, not Retrying. The reason
    // names host, port and the handshake.
    QVERIFY2(doubted == State::Failed, qPrintable(doubting.status().reason));
    QCOMPARE(doubting.status().reason,
             QStringLiteral("localhost:%1: the TLS handshake failed (an untrusted certificate?)")
                 .arg(broker.port()));
    doubting.finish(0);

    // A CA file that holds no certificate says so, whatever the broker would have said.
    QFile garbage(dir.filePath(QStringLiteral("garbage.crt")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a certificate\n");
    garbage.close();
    // server.key is a PEM file but holds a key, not a certificate, so it is rejected with the same
    // reason as the text file. Both fail at start.
    for (const QString &name : {QStringLiteral("garbage.crt"), QStringLiteral("server.key")}) {
        target->caFile = dir.filePath(name);
        MqttPublisher unreadable(*target, QStringLiteral("TLS3"), quickOptions());
        unreadable.start();
        QCOMPARE(unreadable.waitStarted(10000), State::Failed);
        QCOMPARE(unreadable.status().reason,
                 QStringLiteral("the CA file %1 is not a readable certificate (PEM)")
                     .arg(target->caFile));
        unreadable.finish(0);
    }
}

// Runs the tests with a QCoreApplication and no GUI, which also provides the applicationDirPath
// used to find the helper.
QTEST_GUILESS_MAIN(TstMqttPublisher)
#include "tst_mqttpublisher.moc"
