#pragma once

// Where readings are published: an MQTT broker with its topic prefix, or an InfluxDB write
// endpoint, parsed from the URLs the user gives. A URL that cannot be used is refused with a
// one-line reason that names the part at fault.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

// mqtt[s]://[USER[:PASSWORD]@]HOST[:PORT]/PREFIX[?version=3.1.1|5]
struct MqttTarget {
    enum class Version { V311, V5 };

    bool tls = false;
    QString host;      // a name or an address; IPv6 without brackets
    quint16 port = 0;  // 1883 for mqtt, 8883 for mqtts when the URL names none
    QString user;      // empty: no login
    QString password;  // from the URL, else from KV4410_MQTT_PASSWORD when a user is given
    QByteArray prefix; // topic levels before the serial, UTF-8, no leading or trailing '/'
    QString caFile;    // mqtts: the CA certificates to trust; empty: the system's
    Version version = Version::V311;

    // The target of `url`, or nothing with `error` set. The password is taken from
    // `environment` (KV4410_MQTT_PASSWORD) when the URL gives a user but no password.
    static std::optional<MqttTarget>
    fromUrl(const QString &url, QString *error,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // "HOST:PORT" for messages, with brackets around an IPv6 address.
    QString hostPort() const;

    // Whether the file at `path` can serve as the CA certificates to trust: false with
    // `error` set ("the CA file ca.pem is not a readable certificate") when it cannot be
    // read or holds no certificate in the PEM form the TLS library reads.
    static bool checkCaFile(const QString &path, QString *error);
};

// http[s]://[USER[:PASSWORD]@]HOST[:PORT]/[PATH/]write?db=DB[&rp=RP][&precision=ns]  (1.x)
// http[s]://HOST[:PORT]/[PATH/]api/v2/write?org=ORG&bucket=BUCKET[&precision=ns]   (2.x)
struct InfluxTarget {
    enum class Api { V1, V2 };

    Api api = Api::V1;
    bool tls = false;
    QString host;
    quint16 port = 0;     // 80 or 443 when the URL names none
    QByteArray path;      // percent-encoded as given, e.g. "/write"
    QByteArray query;     // percent-encoded, without '?', precision=ns always in it
    QString database;     // 1.x: db; 2.x: bucket
    QString organisation; // 2.x: org or orgID
    QString user;         // 1.x basic login from the URL
    QString password;
    QByteArray token; // KV4410_INFLUX_TOKEN, sent as "Authorization: Token ..."

    // The target of `url`, or nothing with `error` set. The token is taken from
    // `environment` (KV4410_INFLUX_TOKEN).
    static std::optional<InfluxTarget>
    fromUrl(const QString &url, QString *error,
            const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    QString hostPort() const;
    // The URL a write is posted to (without the login), e.g.
    // "http://db:8086/write?db=lab&precision=ns".
    QByteArray writeUrl() const;
    // The value of the Authorization header, empty when the target has no login.
    QByteArray authorization() const;
};
