// The MQTT and InfluxDB URLs: what each part becomes, and a one-line reason for every URL
// that cannot be used, hostile ones included.

#include "publishtarget.h"

#include <QtTest>

class TstPublishTarget : public QObject
{
    Q_OBJECT

private slots:
    void mqtt_data();
    void mqtt();
    void badMqtt_data();
    void badMqtt();
    void influx_data();
    void influx();
    void badInflux_data();
    void badInflux();
};

void TstPublishTarget::mqtt_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("environmentPassword");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("v5");

    QTest::newRow("plain") << "mqtt://broker/lab"
                           << "" << false << "broker" << 1883 << ""
                           << "" << QByteArray("lab") << false;
    QTest::newRow("tls default port") << "mqtts://broker.example.org/lab"
                                      << "" << true << "broker.example.org" << 8883 << ""
                                      << "" << QByteArray("lab") << false;
    QTest::newRow("scheme in capitals") << "MQTT://broker/lab"
                                        << "" << false << "broker" << 1883 << ""
                                        << "" << QByteArray("lab") << false;
    QTest::newRow("login and port") << "mqtt://alice:pa%40ss@10.0.0.5:1999/lab/bench3"
                                    << "" << false << "10.0.0.5" << 1999 << "alice"
                                    << "pa@ss" << QByteArray("lab/bench3") << false;
    QTest::newRow("password from the environment")
        << "mqtt://alice@broker/lab"
        << "fromenv" << false << "broker" << 1883 << "alice"
        << "fromenv" << QByteArray("lab") << false;
    QTest::newRow("the URL's password wins") << "mqtt://alice:url@broker/lab"
                                             << "fromenv" << false << "broker" << 1883 << "alice"
                                             << "url" << QByteArray("lab") << false;
    QTest::newRow("no user: no password") << "mqtt://broker/lab"
                                          << "fromenv" << false << "broker" << 1883 << ""
                                          << "" << QByteArray("lab") << false;
    QTest::newRow("empty password") << "mqtt://alice:@broker/lab"
                                    << "fromenv" << false << "broker" << 1883 << "alice"
                                    << "" << QByteArray("lab") << false;
    QTest::newRow("ipv6") << "mqtt://[::1]:1884/lab"
                          << "" << false << "::1" << 1884 << ""
                          << "" << QByteArray("lab") << false;
    QTest::newRow("slashes around the prefix") << "mqtt://broker//lab/x//"
                                               << "" << false << "broker" << 1883 << ""
                                               << "" << QByteArray("lab/x") << false;
    QTest::newRow("encoded prefix") << "mqtt://broker/Pr%C3%BCfstand%20A"
                                    << "" << false << "broker" << 1883 << ""
                                    << ""
                                    << QByteArray("Pr\xc3\xbc"
                                                  "fstand A")
                                    << false;
    QTest::newRow("version 5") << "mqtt://broker/lab?version=5"
                               << "" << false << "broker" << 1883 << ""
                               << "" << QByteArray("lab") << true;
    QTest::newRow("version 3.1.1") << "mqtt://broker/lab?version=3.1.1"
                                   << "" << false << "broker" << 1883 << ""
                                   << "" << QByteArray("lab") << false;
}

void TstPublishTarget::mqtt()
{
    QFETCH(QString, url);
    QFETCH(QString, environmentPassword);
    QProcessEnvironment environment;
    if (!environmentPassword.isEmpty())
        environment.insert(QStringLiteral("KV4410_MQTT_PASSWORD"), environmentPassword);
    QString error;
    const auto target = MqttTarget::fromUrl(url, &error, environment);
    QVERIFY2(target, qPrintable(error));
    QTEST(target->tls, "tls");
    QTEST(target->host, "host");
    QTEST(int(target->port), "port");
    QTEST(target->user, "user");
    QTEST(target->password, "password");
    QTEST(target->prefix, "prefix");
    QTEST(target->version == MqttTarget::Version::V5, "v5");
}

void TstPublishTarget::badMqtt_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty") << ""
                           << "bad MQTT URL: the URL is empty";
    QTest::newRow("no scheme") << "broker/lab"
                               << "bad MQTT URL: broker/lab is not a URL: it must start with "
                                  "mqtt:// or mqtts://";
    QTest::newRow("other scheme") << "http://broker/lab"
                                  << "bad MQTT URL: the scheme must be mqtt or mqtts, not http";
    QTest::newRow("no host") << "mqtt:///lab"
                             << "bad MQTT URL: the URL names no host";
    QTest::newRow("only a port") << "mqtt://:1883/lab"
                                 << "bad MQTT URL: the URL names no host";
    QTest::newRow("no prefix") << "mqtt://broker"
                               << "bad MQTT URL: it needs a topic prefix after the host, as in "
                                  "mqtt://HOST/lab";
    QTest::newRow("only slashes") << "mqtt://broker///"
                                  << "bad MQTT URL: it needs a topic prefix after the host, as "
                                     "in mqtt://HOST/lab";
    QTest::newRow("port zero") << "mqtt://broker:0/lab"
                               << "bad MQTT URL: the port must be a number from 1 to 65535";
    QTest::newRow("port too large") << "mqtt://broker:65536/lab"
                                    << "bad MQTT URL: the port must be a number from 1 to 65535";
    QTest::newRow("port with sign") << "mqtt://broker:+80/lab"
                                    << "bad MQTT URL: the port must be a number from 1 to 65535";
    QTest::newRow("huge port") << "mqtt://broker:99999999999999999999/lab"
                               << "bad MQTT URL: the port must be a number from 1 to 65535";
    QTest::newRow("empty port") << "mqtt://broker:/lab"
                                << "bad MQTT URL: the port must be a number from 1 to 65535";
    QTest::newRow("wildcard +") << "mqtt://broker/lab/+"
                                << "bad MQTT URL: the topic prefix cannot hold the wildcards + "
                                   "or #";
    QTest::newRow("encoded #") << "mqtt://broker/lab%23"
                               << "bad MQTT URL: the topic prefix cannot hold the wildcards + "
                                  "or #";
    QTest::newRow("fragment") << "mqtt://broker/lab#x"
                              << "bad MQTT URL: the URL holds a '#' (a fragment); write it as "
                                 "%23 where it belongs to a name";
    QTest::newRow("broker topic") << "mqtt://broker/$SYS"
                                  << "bad MQTT URL: topics that start with $ belong to the "
                                     "broker";
    QTest::newRow("encoded NUL") << "mqtt://broker/lab%00x"
                                 << "bad MQTT URL: the topic prefix holds a control character";
    QTest::newRow("encoded line break") << "mqtt://broker/lab%0A"
                                        << "bad MQTT URL: the topic prefix holds a control "
                                           "character";
    QTest::newRow("broken escape") << "mqtt://broker/lab%4"
                                   << "bad MQTT URL: the topic prefix has a broken %-escape";
    QTest::newRow("not UTF-8") << "mqtt://broker/lab%FF"
                               << "bad MQTT URL: the topic prefix is not valid UTF-8";
    QTest::newRow("space") << "mqtt://broker/lab x"
                           << "bad MQTT URL: the URL holds a space or a control character";
    QTest::newRow("control character") << QStringLiteral("mqtt://broker/lab\x01")
                                       << "bad MQTT URL: the URL holds a space or a control "
                                          "character";
    QTest::newRow("@ without user") << "mqtt://@broker/lab"
                                    << "bad MQTT URL: the URL has an '@' but no user name "
                                       "before it";
    QTest::newRow("bad host character") << "mqtt://bro!ker/lab"
                                        << "bad MQTT URL: the host name bro!ker is not valid";
    QTest::newRow("host with two dots") << "mqtt://a..b/lab"
                                        << "bad MQTT URL: the host name a..b is not valid";
    QTest::newRow("open IPv6") << "mqtt://[::1/lab"
                               << "bad MQTT URL: the URL's IPv6 address has no closing ']'";
    QTest::newRow("not IPv6") << "mqtt://[zz]/lab"
                              << "bad MQTT URL: [zz] is not an IPv6 address";
    QTest::newRow("IPv4 in brackets") << "mqtt://[10.0.0.1]/lab"
                                      << "bad MQTT URL: [10.0.0.1] is not an IPv6 address";
    QTest::newRow("text after IPv6") << "mqtt://[::1]x/lab"
                                     << "bad MQTT URL: the URL has text after its IPv6 address";
    QTest::newRow("unknown option") << "mqtt://broker/lab?qos=2"
                                    << "bad MQTT URL: unknown parameter 'qos' in the MQTT URL "
                                       "(known: version)";
    QTest::newRow("version twice") << "mqtt://broker/lab?version=5&version=5"
                                   << "bad MQTT URL: the parameter 'version' is given twice in "
                                      "the MQTT URL";
    QTest::newRow("bad version") << "mqtt://broker/lab?version=4"
                                 << "bad MQTT URL: version must be 3.1.1 or 5";
    QTest::newRow("too long") << QStringLiteral("mqtt://broker/") + QString(5000, QLatin1Char('a'))
                              << "bad MQTT URL: the URL is longer than 4096 characters";
    QTest::newRow("prefix too long")
        << QStringLiteral("mqtt://broker/") + QString(1100, QLatin1Char('a'))
        << "bad MQTT URL: the topic prefix is longer than 1024 bytes";
}

void TstPublishTarget::badMqtt()
{
    QFETCH(QString, url);
    QString error;
    QVERIFY(!MqttTarget::fromUrl(url, &error, QProcessEnvironment()));
    QTEST(error, "reason");
}

void TstPublishTarget::influx_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<QByteArray>("writeUrl");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QByteArray>("authorization");

    QTest::newRow("1.x") << "http://db:8086/write?db=lab&precision=ns"
                         << "" << false << QByteArray("http://db:8086/write?db=lab&precision=ns")
                         << "lab" << QByteArray();
    QTest::newRow("1.x, precision added")
        << "http://db:8086/write?db=lab"
        << "" << false << QByteArray("http://db:8086/write?db=lab&precision=ns") << "lab"
        << QByteArray();
    QTest::newRow("1.x, retention policy, https default port")
        << "https://db/write?db=lab&rp=week"
        << "" << false << QByteArray("https://db:443/write?db=lab&rp=week&precision=ns") << "lab"
        << QByteArray();
    QTest::newRow("1.x, behind a proxy path") << "http://db/influx/write?db=lab"
                                              << "" << false
                                              << QByteArray("http://db:80/influx/write?db=lab&"
                                                            "precision=ns")
                                              << "lab" << QByteArray();
    QTest::newRow("1.x, basic login")
        << "http://bob:pw@db:8086/write?db=lab"
        << "" << false << QByteArray("http://db:8086/write?db=lab&precision=ns") << "lab"
        << QByteArray("Basic Ym9iOnB3");
    QTest::newRow("2.x with token")
        << "http://db:8086/api/v2/write?org=acme&bucket=lab&precision=ns"
        << "t0k" << true
        << QByteArray("http://db:8086/api/v2/write?org=acme&bucket=lab&precision=ns") << "lab"
        << QByteArray("Token t0k");
    QTest::newRow("2.x, orgID") << "http://db:8086/api/v2/write?orgID=0a1b&bucket=lab"
                                << "" << true
                                << QByteArray("http://db:8086/api/v2/write?orgID=0a1b&bucket=lab&"
                                              "precision=ns")
                                << "lab" << QByteArray();
    QTest::newRow("IPv6") << "http://[::1]:8086/write?db=lab"
                          << "" << false
                          << QByteArray("http://[::1]:8086/write?db=lab&precision=ns") << "lab"
                          << QByteArray();
}

void TstPublishTarget::influx()
{
    QFETCH(QString, url);
    QFETCH(QString, token);
    QProcessEnvironment environment;
    if (!token.isEmpty())
        environment.insert(QStringLiteral("KV4410_INFLUX_TOKEN"), token);
    QString error;
    const auto target = InfluxTarget::fromUrl(url, &error, environment);
    QVERIFY2(target, qPrintable(error));
    QTEST(target->api == InfluxTarget::Api::V2, "v2");
    QTEST(target->writeUrl(), "writeUrl");
    QTEST(target->database, "database");
    QTEST(target->authorization(), "authorization");
}

void TstPublishTarget::badInflux_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("reason");
    QTest::newRow("mqtt scheme") << "mqtt://db/write?db=lab"
                                 << "bad InfluxDB URL: the scheme must be http or https, not mqtt";
    QTest::newRow("no write path") << "http://db:8086/query?db=lab"
                                   << "bad InfluxDB URL: the path must end in /write (InfluxDB "
                                      "1.x) or /api/v2/write (2.x)";
    QTest::newRow("no path") << "http://db:8086"
                             << "bad InfluxDB URL: the path must end in /write (InfluxDB 1.x) "
                                "or /api/v2/write (2.x)";
    QTest::newRow("no database") << "http://db:8086/write"
                                 << "bad InfluxDB URL: it needs the database, as in "
                                    "/write?db=lab";
    QTest::newRow("empty database") << "http://db:8086/write?db="
                                    << "bad InfluxDB URL: it needs the database, as in "
                                       "/write?db=lab";
    QTest::newRow("2.x without bucket") << "http://db:8086/api/v2/write?org=acme"
                                        << "bad InfluxDB URL: it needs the bucket, as in "
                                           "/api/v2/write?org=ORG&bucket=lab";
    QTest::newRow("2.x without org") << "http://db:8086/api/v2/write?bucket=lab"
                                     << "bad InfluxDB URL: it needs the organisation, as in "
                                        "/api/v2/write?org=ORG&bucket=lab";
    QTest::newRow("org and orgID") << "http://db:8086/api/v2/write?org=a&orgID=b&bucket=lab"
                                   << "bad InfluxDB URL: give org or orgID, not both";
    QTest::newRow("other precision") << "http://db:8086/write?db=lab&precision=ms"
                                     << "bad InfluxDB URL: precision must be ns, the readings' "
                                        "times are in nanoseconds";
    QTest::newRow("misspelt parameter")
        << "http://db:8086/write?database=lab"
        << "bad InfluxDB URL: unknown parameter 'database' in the InfluxDB URL (known: db, rp, "
           "precision, consistency, u, p)";
    QTest::newRow("db twice") << "http://db:8086/write?db=a&db=b"
                              << "bad InfluxDB URL: the parameter 'db' is given twice in the "
                                 "InfluxDB URL";
    QTest::newRow("broken escape in query") << "http://db:8086/write?db=%zz"
                                            << "bad InfluxDB URL: the InfluxDB URL's query is not "
                                               "valid";
    QTest::newRow("port") << "http://db:70000/write?db=lab"
                          << "bad InfluxDB URL: the port must be a number from 1 to 65535";
    QTest::newRow("backslash") << "http://db/a\\b/write?db=lab"
                               << "bad InfluxDB URL: the path holds a backslash";
}

void TstPublishTarget::badInflux()
{
    QFETCH(QString, url);
    QString error;
    QVERIFY(!InfluxTarget::fromUrl(url, &error, QProcessEnvironment()));
    QTEST(error, "reason");
}

QTEST_GUILESS_MAIN(TstPublishTarget)
#include "tst_publishtarget.moc"
