// The InfluxDB publisher against Debian's influxd (1.x), started by the test: every reading
// arrives once and in order with its serial tag, and once when sent again; InfluxDB going away and
// coming back; the batch limits (lines per write, writes per second); a missing database, a refused
// login and an unknown host fail at start; a batch InfluxDB refuses is dropped and counted.

#include "influxpublisher.h"
#include "servers.h"
#include "testreadings.h"

#include <QtTest>

using State = PublishStatus::State;

namespace
{

std::unique_ptr<InfluxPublisher> publisherFor(const QString &url, const QString &serial,
                                              const PublishOptions &options = quickOptions())
{
    QString error;
    const auto target = InfluxTarget::fromUrl(url, &error, QProcessEnvironment());
    if (!target) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    return std::make_unique<InfluxPublisher>(*target, serial, options);
}

} // namespace

class TstInfluxPublisher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyReadingOnceInOrder();
    void resentPointsOverwriteThemselves();
    void downThenUp();
    void batchLimits();
    void refusedAtStart_data();
    void refusedAtStart();
    void refusedLogin();
    void refusedBatchIsDroppedAndCounted();

private:
    std::unique_ptr<InfluxServer> m_server;
    QString writeUrl(const QString &database = QStringLiteral("lab")) const
    {
        return m_server->base() + QStringLiteral("/write?db=") + database +
               QStringLiteral("&precision=ns");
    }
};

void TstInfluxPublisher::initTestCase()
{
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed");
    m_server = std::make_unique<InfluxServer>();
    QVERIFY(m_server->start());
    QVERIFY(!m_server->query(QStringLiteral("CREATE DATABASE lab")).isNull());
}

void TstInfluxPublisher::cleanupTestCase()
{
    m_server.reset();
}

void TstInfluxPublisher::everyReadingOnceInOrder()
{
    // Two meters into one database: the serial tag keeps them apart.
    auto first = publisherFor(writeUrl(), QStringLiteral("ONCE 1"));
    auto second = publisherFor(writeUrl(), QStringLiteral("ONCE2"));
    QVERIFY(first && second);
    first->start();
    second->start();
    QCOMPARE(first->waitStarted(10000), State::Connected);
    QCOMPARE(second->waitStarted(10000), State::Connected);
    const int count = 3000;
    for (int i = 0; i < count; ++i) {
        first->publish(testReading(i));
        second->publish(testReading(count - 1 - i, 1700000000000000000LL + 1000000LL * i));
    }
    QVERIFY(first->finish(10000));
    QVERIFY(second->finish(10000));
    QCOMPARE(first->status().published, qint64(count));
    QCOMPARE(first->status().dropped, qint64(0));
    QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("ONCE 1")),
             valueRange(0, count));
    QList<double> reversed = valueRange(0, count);
    std::reverse(reversed.begin(), reversed.end());
    QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("ONCE2")), reversed);
    // The tags the line came with are still there.
    const QJsonDocument units = m_server->query(
        QStringLiteral("SHOW TAG VALUES FROM kv4410 WITH KEY = \"unit\""), QStringLiteral("lab"));
    QVERIFY2(units.toJson().contains("\"V\""), units.toJson().constData());
}

void TstInfluxPublisher::resentPointsOverwriteThemselves()
{
    // A recorder that sends its readings again (after a lost answer, or from another process)
    // sends the same points: same measurement, tags and time, so each is there once, with the
    // values of the last write.
    const int count = 200;
    for (int pass = 0; pass < 2; ++pass) {
        auto publisher = publisherFor(writeUrl(), QStringLiteral("RESENT"));
        QVERIFY(publisher);
        publisher->start();
        QCOMPARE(publisher->waitStarted(10000), State::Connected);
        for (int i = 0; i < count; ++i)
            publisher->publish(testReading(i));
        QVERIFY(publisher->finish(10000));
        QCOMPARE(publisher->status().published, qint64(count));
        QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("RESENT")),
                 valueRange(0, count));
    }
}

void TstInfluxPublisher::downThenUp()
{
    auto publisher = publisherFor(writeUrl(), QStringLiteral("DOWN1"));
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    for (int i = 0; i < 100; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(100), 10000);

    m_server->stop();
    for (int i = 100; i < 300; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().state, State::Retrying, 10000);
    QVERIFY2(publisher->status().reason.contains(QStringLiteral("refused")),
             qPrintable(publisher->status().reason));
    QCOMPARE(publisher->status().published, qint64(100));
    QCOMPARE(publisher->status().queued, qint64(200));

    QVERIFY(m_server->start());
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(300), 20000);
    QCOMPARE(publisher->status().state, State::Connected);
    QVERIFY(publisher->finish(5000));
    QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("DOWN1")), valueRange(0, 300));
}

void TstInfluxPublisher::batchLimits()
{
    // Full batches go at once, the rest waits for its time.
    PublishOptions options = quickOptions();
    options.batchLines = 100;
    options.batchMs = 60000;
    auto publisher = publisherFor(writeUrl(), QStringLiteral("BATCH1"), options);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    const qint64 writesBefore = m_server->httpCounter("writeReq");
    QVERIFY(writesBefore >= 0);
    for (int i = 0; i < 250; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(200), 10000);
    QCOMPARE(m_server->httpCounter("writeReq") - writesBefore, qint64(2));
    QTest::qWait(300);
    QCOMPARE(publisher->status().queued, qint64(50)); // not a full batch: it waits
    QVERIFY(publisher->finish(5000));                 // the end sends it
    QCOMPARE(m_server->httpCounter("writeReq") - writesBefore, qint64(3));

    // A reading every 10 ms for a second goes out in about one write a batchMs.
    options = quickOptions();
    options.batchMs = 500;
    auto slow = publisherFor(writeUrl(), QStringLiteral("BATCH2"), options);
    slow->start();
    QCOMPARE(slow->waitStarted(10000), State::Connected);
    const qint64 slowBefore = m_server->httpCounter("writeReq");
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100; ++i) {
        slow->publish(testReading(i));
        QTest::qWait(10);
    }
    QTRY_COMPARE_WITH_TIMEOUT(slow->status().published, qint64(100), 10000);
    const qint64 writes = m_server->httpCounter("writeReq") - slowBefore;
    const qint64 mostWrites = clock.elapsed() / options.batchMs + 2;
    QVERIFY2(writes >= 1 && writes <= mostWrites,
             qPrintable(QStringLiteral("%1 writes in %2 ms").arg(writes).arg(clock.elapsed())));
    QVERIFY(slow->finish(5000));
    QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("BATCH2")), valueRange(0, 100));
}

void TstInfluxPublisher::refusedAtStart_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such database") << QStringLiteral("/write?db=nosuchdb") << int(State::Failed)
                                      << "InfluxDB answered 404: database not found: \"nosuchdb\"";
    QTest::newRow("unknown host") << QStringLiteral("http://no-such-host.invalid/write?db=lab")
                                  << int(State::Failed) << "unknown host no-such-host.invalid";
    QTest::newRow("nothing listening")
        << QStringLiteral("free port") << int(State::Retrying) << "connection refused";
    // The server speaks plain HTTP: the library's message keeps its abbreviation.
    QTest::newRow("TLS to a plain server")
        << QStringLiteral("https") << int(State::Failed) << ": SSL handshake failed";
}

void TstInfluxPublisher::refusedAtStart()
{
    QFETCH(QString, url);
    QFETCH(int, state);
    QFETCH(QString, reason);
    if (url.startsWith(QLatin1Char('/')))
        url = m_server->base() + url;
    else if (url == QLatin1String("free port"))
        url = QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(TestServers::freePort());
    else if (url == QLatin1String("https"))
        url = QStringLiteral("https://127.0.0.1:%1/write?db=lab").arg(m_server->port());
    auto publisher = publisherFor(url, QStringLiteral("START1"));
    QVERIFY(publisher);
    publisher->start();
    QCOMPARE(int(publisher->waitStarted(30000)), state);
    QVERIFY2(publisher->status().reason.contains(reason), qPrintable(publisher->status().reason));
    publisher->finish(0);
}

void TstInfluxPublisher::refusedLogin()
{
    InfluxServer secured;
    secured.authEnabled = true;
    QVERIFY(secured.start());
    // The first user may be made without a login.
    secured.query(QStringLiteral("CREATE USER admin WITH PASSWORD 'adm1n' WITH ALL PRIVILEGES"));
    secured.query(QStringLiteral("CREATE DATABASE lab"), QString(), QStringLiteral("admin:adm1n"));
    auto refused = publisherFor(
        QStringLiteral("http://admin:wrong@127.0.0.1:%1/write?db=lab").arg(secured.port()),
        QStringLiteral("LOGIN1"));
    refused->start();
    QCOMPARE(refused->waitStarted(10000), State::Failed);
    QVERIFY2(refused->status().reason.startsWith(QStringLiteral("InfluxDB refused the login (401")),
             qPrintable(refused->status().reason));
    refused->finish(0);

    auto accepted = publisherFor(
        QStringLiteral("http://admin:adm1n@127.0.0.1:%1/write?db=lab").arg(secured.port()),
        QStringLiteral("LOGIN1"));
    accepted->start();
    QCOMPARE(accepted->waitStarted(10000), State::Connected);
    accepted->publish(testReading(7));
    QVERIFY(accepted->finish(5000));
    QCOMPARE(accepted->status().published, qint64(1));
}

void TstInfluxPublisher::refusedBatchIsDroppedAndCounted()
{
    // A line whose field type clashes with what the database holds is refused (400) for
    // good: it is dropped and counted, the other lines of its batch are written (a partial
    // write), and the readings after it still arrive.
    PublishOptions options = quickOptions();
    options.batchLines = 10;
    options.batchMs = 60000;
    auto publisher = publisherFor(writeUrl(), QStringLiteral("BAD1"), options);
    publisher->start();
    QCOMPARE(publisher->waitStarted(10000), State::Connected);
    for (int i = 0; i < 10; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().published, qint64(10), 10000);
    for (int i = 10; i < 20; ++i) {
        PublishReading reading = testReading(i);
        if (i == 15)
            reading.influx.replace("value=15,", "value=\"text\",");
        publisher->publish(reading);
    }
    for (int i = 20; i < 30; ++i)
        publisher->publish(testReading(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher->status().queued, qint64(0), 10000);
    const PublishStatus status = publisher->status();
    QCOMPARE(status.published, qint64(29));
    QCOMPARE(status.dropped, qint64(1));
    QCOMPARE(status.state, State::Connected);
    QVERIFY2(status.refused.contains(QStringLiteral("field type conflict")),
             qPrintable(status.refused));
    QVERIFY(publisher->finish(5000));
    QCOMPARE(m_server->values(QStringLiteral("lab"), QStringLiteral("BAD1")),
             valueRange(0, 15) + valueRange(16, 30));
}

QTEST_GUILESS_MAIN(TstInfluxPublisher)
#include "tst_influxpublisher.moc"
