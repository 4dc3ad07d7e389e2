// kv4410-cli record --format influx: its file goes into Debian's InfluxDB 1.x (the real
// influxd, started by the test on a free port) the two ways the README shows, with curl's
// request to the HTTP API and with the client's import, and every point is found again
// under the meter's serial, as publishing tags them.

#include "servers.h"

#include <QtTest>

class TstRecordInfluxFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fileGoesIntoInflux_data();
    void fileGoesIntoInflux();
};

void TstRecordInfluxFile::initTestCase()
{
    if (!InfluxServer::installed())
        QSKIP("influxd is not installed");
}

void TstRecordInfluxFile::fileGoesIntoInflux_data()
{
    QTest::addColumn<QString>("way"); // "http" or "import"
    QTest::newRow("POST to /write?db=") << "http";
    QTest::newRow("influx -import") << "import";
}

void TstRecordInfluxFile::fileGoesIntoInflux()
{
    QFETCH(QString, way);
    QString client;
    if (way == QLatin1String("import")) {
        client = TestServers::program(QStringLiteral("influx"));
        if (client.isEmpty())
            QSKIP("the influx client is not installed");
    }
    InfluxServer database;
    QVERIFY(database.start());
    database.query(QStringLiteral("CREATE DATABASE bench"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bench.lp"));
    QProcess record;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV4410_SIM"), QStringLiteral("demo,period=30,serial=KV LAB=1"));
    record.setProcessEnvironment(env);
    record.start(QCoreApplication::applicationDirPath() + QStringLiteral("/kv4410-cli"),
                 {QStringLiteral("record"), QStringLiteral("--interval"), QStringLiteral("0"),
                  QStringLiteral("--points"), QStringLiteral("40"), QStringLiteral("--format"),
                  QStringLiteral("influx"), file});
    QVERIFY(record.waitForFinished(60000));
    QVERIFY2(record.exitCode() == 0, record.readAllStandardError().constData());
    QFile lines(file);
    QVERIFY(lines.open(QIODevice::ReadOnly));
    const QByteArray points = lines.readAll();
    QCOMPARE(points.count('\n'), 40);

    if (way == QLatin1String("http")) {
        // curl -XPOST 'http://HOST:8086/write?db=bench' --data-binary @bench.lp
        const TestServers::HttpAnswer answer =
            TestServers::http("POST", database.base() + QStringLiteral("/write?db=bench"), points);
        QVERIFY2(answer.status == 204, answer.body.constData());
    } else {
        // The client's import wants the database named in two header lines.
        const QString import = dir.filePath(QStringLiteral("bench.import"));
        QFile header(import);
        QVERIFY(header.open(QIODevice::WriteOnly));
        header.write("# DML\n# CONTEXT-DATABASE: bench\n" + points);
        header.close();
        QProcess influx;
        influx.start(client,
                     {QStringLiteral("-host"), QStringLiteral("127.0.0.1"), QStringLiteral("-port"),
                      QString::number(database.port()), QStringLiteral("-import"),
                      QStringLiteral("-path=") + import, QStringLiteral("-precision=ns")});
        QVERIFY(influx.waitForFinished(60000));
        const QByteArray said = influx.readAllStandardOutput() + influx.readAllStandardError();
        QVERIFY2(influx.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("Processed 40 inserts") && said.contains("Failed 0 inserts"),
                 said.constData());
    }

    // Every point under the meter's serial (its blank and '=' escaped), and no other serial.
    const QJsonArray found = InfluxServer::rows(
        database.query(QStringLiteral("SELECT value_text FROM kv4410 WHERE serial='KV LAB=1'"),
                       QStringLiteral("bench")));
    QCOMPARE(found.size(), 40);
    const QJsonArray serials = InfluxServer::rows(database.query(
        QStringLiteral("SHOW TAG VALUES FROM kv4410 WITH KEY = serial"), QStringLiteral("bench")));
    QCOMPARE(serials.size(), 1);
    QCOMPARE(serials.at(0).toArray().at(1).toString(), QStringLiteral("KV LAB=1"));
}

QTEST_GUILESS_MAIN(TstRecordInfluxFile)
#include "tst_record_influxfile.moc"
