#pragma once

// Debian's real MQTT broker and InfluxDB server for the publishing tests: each started in a
// temporary folder on 127.0.0.1 and a free port, waited for until it answers, and stopped.
// A test skips itself when the server's program is not installed.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <vector>

struct mosquitto;

namespace TestServers
{

// A port on 127.0.0.1 that nothing listens on right now.
quint16 freePort();
// True once something accepts connections on 127.0.0.1:`port`, within `timeoutMs`.
bool waitForPort(quint16 port, int timeoutMs);
// The program `name` on PATH or in the system's sbin folders; empty when not installed.
QString program(const QString &name);

// One HTTP exchange with a local server; status 0 when there was no answer.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};
HttpAnswer http(const QByteArray &method, const QString &url, const QByteArray &body = {},
                const QByteArray &authorization = {});

} // namespace TestServers

// mosquitto -c FILE on 127.0.0.1.
class MosquittoServer
{
public:
    MosquittoServer();
    ~MosquittoServer();
    static bool installed() { return !TestServers::program(QStringLiteral("mosquitto")).isEmpty(); }

    // Set before start(): keep sessions and queued messages across restarts, and a
    // password file (user name, password pairs) that turns anonymous logins off.
    bool persistence = false;
    QList<QPair<QString, QString>> users;
    QString extraConfig; // more lines for the listener, e.g. TLS

    bool start(quint16 port = 0); // on a free port, or on `port` again
    void stop();
    bool running() const { return m_process && m_process->state() == QProcess::Running; }
    quint16 port() const { return m_port; }
    QString url(const QString &prefix, const QString &login = {}) const;
    QString folder() const { return m_dir.path(); }
    QByteArray log() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

// influxd -config FILE on 127.0.0.1.
class InfluxServer
{
public:
    InfluxServer();
    ~InfluxServer();
    static bool installed() { return !TestServers::program(QStringLiteral("influxd")).isEmpty(); }

    bool authEnabled = false; // set before start()

    bool start(); // the first time on free ports, afterwards on the same ones and data
    void stop();
    quint16 port() const { return m_httpPort; }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort); }
    // Runs an InfluxQL statement (as `login` "user:password" if given); the JSON answer.
    QJsonDocument query(const QString &statement, const QString &database = {},
                        const QString &login = {}) const;
    // The series of a query's first statement, and the rows of its first series.
    static QJsonArray series(const QJsonDocument &answer);
    static QJsonArray rows(const QJsonDocument &answer);
    // The values of `field` of the serial's points, in time order.
    QList<double> values(const QString &database, const QString &serial,
                         const QString &field = QStringLiteral("value")) const;
    // A counter of the HTTP service from /debug/vars (e.g. "writeReq"), -1 if missing.
    qint64 httpCounter(const char *name) const;
    QByteArray log() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_httpPort = 0;
    quint16 m_rpcPort = 0;
};

// A subscriber with a persistent session (fixed client id, clean session off, QoS 1) that
// keeps every message it receives; its own libmosquitto thread reconnects when the broker
// comes back.
class MqttSubscriber
{
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };
    MqttSubscriber(quint16 port, const QByteArray &filter, const QByteArray &clientId);
    ~MqttSubscriber();

    bool waitSubscribed(int timeoutMs);
    // Waits until the broker has taken the acknowledgements of every message received so far.
    // They leave on the subscriber's own network thread after the message is counted here; a
    // broker stopped before it read them keeps those messages as not delivered and delivers
    // them again once it is back. A message of the subscriber's own at QoS 1, sent after
    // them on the same connection, comes back acknowledged only once the broker read them.
    bool waitAcknowledged(int timeoutMs);
    std::vector<Message> messages() const;
    // The payloads that arrived on `topic`, in order.
    QList<QByteArray> payloads(const QByteArray &topic) const;

private:
    static void onConnect(mosquitto *, void *, int);
    static void onSubscribe(mosquitto *, void *, int, int, const int *);
    static void onMessage(mosquitto *, void *, const struct mosquitto_message *);
    static void onPublish(mosquitto *, void *, int);

    mosquitto *m_mosq = nullptr;
    QByteArray m_filter;
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    std::vector<int> m_acknowledged; // the message ids of our own messages the broker took
    bool m_subscribed = false;
};
