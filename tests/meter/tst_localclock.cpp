// The local clock against Qt's own local time: the same instant, the same local date and
// time of day and the same offset, across daylight-saving changes both ways, in a zone a
// half hour off, before 1970, and with a clock walked backwards over a change.

#include "localclock.h"

#include <QtTest>

#include <ctime>

namespace
{

void useZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

QString localText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

qint64 utc(const char *iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

} // namespace

class TstLocalClock : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void matchesLocalTime_data();
    void matchesLocalTime();
    void nowIsNow();
};

void TstLocalClock::cleanup()
{
    qunsetenv("TZ");
    tzset();
}

void TstLocalClock::matchesLocalTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("start"); // UTC, ms since 1970
    QTest::addColumn<int>("stepMs");   // walked in 8 steps around the start
    QTest::newRow("Berlin, spring forward")
        << QByteArray("Europe/Berlin") << utc("2024-03-31T01:00:00.000Z") << 1;
    QTest::newRow("Berlin, spring forward by the second")
        << QByteArray("Europe/Berlin") << utc("2024-03-31T01:00:00.000Z") << 700;
    QTest::newRow("Berlin, fall back")
        << QByteArray("Europe/Berlin") << utc("2024-10-27T01:00:00.000Z") << 1;
    QTest::newRow("Berlin, fall back, walked backwards")
        << QByteArray("Europe/Berlin") << utc("2024-10-27T01:00:00.000Z") << -333;
    QTest::newRow("Adelaide, half an hour off")
        << QByteArray("Australia/Adelaide") << utc("2024-04-06T16:30:00.000Z") << 450;
    QTest::newRow("before 1970") << QByteArray("Europe/Berlin") << utc("1969-12-31T23:59:59.500Z")
                                 << 250;
    QTest::newRow("UTC") << QByteArray("UTC") << utc("2024-06-01T12:00:00.000Z") << 999;
}

void TstLocalClock::matchesLocalTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, start);
    QFETCH(int, stepMs);
    useZone(zone);
    for (int i = -4; i < 4; ++i) {
        const qint64 ms = start + i * qint64(stepMs);
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
        const QDateTime stamped = LocalClock::at(ms);
        QCOMPARE(stamped.toMSecsSinceEpoch(), ms);
        QCOMPARE(stamped.offsetFromUtc(), local.offsetFromUtc());
        QCOMPARE(localText(stamped), localText(local));
        QCOMPARE(stamped, local);
    }
}

void TstLocalClock::nowIsNow()
{
    useZone("Europe/Berlin");
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QDateTime now = LocalClock::now();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(now.toMSecsSinceEpoch() >= before && now.toMSecsSinceEpoch() <= after);
    QCOMPARE(localText(now), localText(QDateTime::fromMSecsSinceEpoch(now.toMSecsSinceEpoch())));
}

QTEST_GUILESS_MAIN(TstLocalClock)
#include "tst_localclock.moc"
