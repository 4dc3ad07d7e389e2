/*
 * Starts real mosquitto and influxd processes on the loopback address for the publishing tests,
 * and gives a client to watch what reaches the broker. Each server writes its config into the
 * object's own folder (m_dir), starts the binary with merged output, and retries on fresh ports
 * until the service answers; the public fields such as persistence, users, extraConfig and
 * authEnabled are read by start(), so they must be set before it. The free functions find ports,
 * wait for a port, locate binaries and make blocking HTTP requests. MqttSubscriber runs
 * libmosquitto on its own network thread, whose callbacks fill mutex-guarded lists that the
 * waiting and reading methods poll from the test thread.
 */
#include "servers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <mosquitto.h>

#include <algorithm>

namespace TestServers
{

// Port 0 lets the system pick a free port, but this server closes when it goes out of scope, so
// the port is only likely to stay free; that is why the start methods retry. Returns 0 if
// listening fails.
quint16 freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each try waits up to 200 ms for a connection and then sleeps 20 ms, so a call can run up to
    // about 220 ms past timeoutMs.
    while (clock.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(20);
    }
    return false;
}

QString program(const QString &name)
{
    QString found = QStandardPaths::findExecutable(name);
    // The sbin folders are searched only when the name is not found on the PATH.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"),
                                                      QStringLiteral("/usr/local/sbin"),
                                                      QStringLiteral("/sbin")});
    return found;
}

// Blocks the caller in a local event loop until the reply finishes or the 10 s transfer timeout
// ends it. The status is 0 when no HTTP status came back, as on a refused connection, because
// toInt of an empty attribute gives 0.
HttpAnswer http(const QByteArray &method, const QString &url, const QByteArray &body,
                const QByteArray &authorization)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    request.setTransferTimeout(10000);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Without this check, a reply that finished before the connect would leave the loop waiting
    // forever.
    if (!reply->isFinished())
        loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    delete reply;
    return answer;
}

} // namespace TestServers

namespace
{

bool writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    // True only if the file opened and every byte was written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void stopProcess(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    // Asks the process to end first and kills it only after 10 s. The pointer stays set, so log()
    // can still read its output after a stop.
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

} // namespace

MosquittoServer::MosquittoServer() = default;

MosquittoServer::~MosquittoServer()
{
    stop();
}

bool MosquittoServer::start(quint16 port)
{
    const QString binary = TestServers::program(QStringLiteral("mosquitto"));
    if (binary.isEmpty() || !m_dir.isValid())
        return false;
    // A second start replaces the broker that is already running.
    stop();
    QByteArray config;
    config += "user root\n"; // run as whoever runs the test: the folder is theirs
    config += "persistence " + QByteArray(persistence ? "true" : "false") + "\n";
    // The folder stays the same across stop and start, so a restarted broker finds the state it
    // saved.
    if (persistence)
        config += "persistence_location " + QFile::encodeName(m_dir.path()) + "/\n";
    config += "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n";
    // In mosquitto, 0 here means no limit on queued messages.
    config += "max_queued_messages 0\n";
    // Each pair is a user name and password added with mosquitto_passwd -b. The file is recreated
    // empty first, so users from an earlier start are gone; any failure of the tool ends start
    // with false.
    if (!users.isEmpty()) {
        const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
        QFile::remove(passwords);
        writeFile(passwords, QByteArray());
        for (const auto &user : users) {
            QProcess tool;
            tool.start(TestServers::program(QStringLiteral("mosquitto_passwd")),
                       {QStringLiteral("-b"), passwords, user.first, user.second});
            if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
                return false;
        }
        config += "password_file " + QFile::encodeName(passwords) + "\n";
    }
    // Up to five attempts. With port 0 each attempt takes a new free port, and with a fixed port
    // it tries the same one again after 200 ms. The listener lines are rebuilt each time because
    // the port can change.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_port = port != 0 ? port : TestServers::freePort();
        QByteArray listener = "listener " + QByteArray::number(m_port) + " 127.0.0.1\n";
        listener += "allow_anonymous " + QByteArray(users.isEmpty() ? "true" : "false") + "\n";
        // extraConfig comes after the listener line, so listener-scoped options in it apply to
        // this listener.
        listener += extraConfig.toUtf8();
        const QString file = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        if (!writeFile(file, config + listener))
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(binary, {QStringLiteral("-c"), file});
        if (!m_process->waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Polls for up to 15 s until the port accepts, and gives up early if the broker exits, for
        // example because the port was taken.
        while (clock.elapsed() < 15000 && m_process->state() == QProcess::Running) {
            if (TestServers::waitForPort(m_port, 100))
                return true;
        }
        stopProcess(m_process);
        if (port != 0)
            QThread::msleep(200); // the same port again: it may still be taken for a moment
    }
    return false;
}

void MosquittoServer::stop()
{
    stopProcess(m_process);
}

QString MosquittoServer::url(const QString &prefix, const QString &login) const
{
    const QString at = login.isEmpty() ? QString() : login + QLatin1Char('@');
    return QStringLiteral("mqtt://") + at + QStringLiteral("127.0.0.1:%1/").arg(m_port) + prefix;
}

QByteArray MosquittoServer::log() const
{
    // Returns only the output not read before, so each call gives what is new.
    return m_process ? m_process->readAll() : QByteArray();
}

InfluxServer::InfluxServer() = default;

InfluxServer::~InfluxServer()
{
    stop();
}

bool InfluxServer::start()
{
    const QString binary = TestServers::program(QStringLiteral("influxd"));
    if (binary.isEmpty() || !m_dir.isValid())
        return false;
    stop();
    // A nonzero m_httpPort means an earlier start chose the ports. A restart then keeps both
    // ports, along with the data in the folder, and waits 200 ms between attempts instead of
    // picking new ports.
    const bool again = m_httpPort != 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!again) {
            m_httpPort = TestServers::freePort();
            m_rpcPort = TestServers::freePort();
            // Two freePort calls can return the same port, because the first server is already
            // closed. Such an attempt is skipped, but it still counts as one of the five.
            if (m_rpcPort == m_httpPort)
                continue;
        }
        const QByteArray dir = QFile::encodeName(m_dir.path());
        QByteArray config = "reporting-disabled = true\n";
        config += "bind-address = \"127.0.0.1:" + QByteArray::number(m_rpcPort) + "\"\n";
        config += "[meta]\n  dir = \"" + dir + "/meta\"\n";
        config += "[data]\n  dir = \"" + dir + "/data\"\n  wal-dir = \"" + dir +
                  "/wal\"\n  query-log-enabled = false\n  wal-fsync-delay = \"0s\"\n";
        config +=
            "[http]\n  bind-address = \"127.0.0.1:" + QByteArray::number(m_httpPort) +
            "\"\n  log-enabled = false\n  auth-enabled = " + (authEnabled ? "true" : "false") +
            "\n";
        config += "[monitor]\n  store-enabled = false\n";
        config += "[subscriber]\n  enabled = false\n";
        config += "[continuous_queries]\n  enabled = false\n";
        const QString file = m_dir.filePath(QStringLiteral("influxdb.conf"));
        if (!writeFile(file, config))
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(binary, {QStringLiteral("-config"), file});
        if (!m_process->waitForStarted(10000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Ready once /ping answers 204. While the port refuses connections, http returns status 0
        // and polling goes on for up to 30 s.
        while (clock.elapsed() < 30000 && m_process->state() == QProcess::Running) {
            if (TestServers::http("GET", base() + QStringLiteral("/ping")).status == 204)
                return true;
            QThread::msleep(50);
        }
        stopProcess(m_process);
        if (again)
            QThread::msleep(200);
    }
    return false;
}

void InfluxServer::stop()
{
    stopProcess(m_process);
}

QJsonDocument InfluxServer::query(const QString &statement, const QString &database,
                                  const QString &login) const
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("q"), statement);
    if (!database.isEmpty())
        q.addQueryItem(QStringLiteral("db"), database);
    // With epoch=ns, times come back as integer nanoseconds.
    q.addQueryItem(QStringLiteral("epoch"), QStringLiteral("ns"));
    // login is "user:password", sent as HTTP Basic authentication.
    const QByteArray auth = login.isEmpty() ? QByteArray() : "Basic " + login.toUtf8().toBase64();
    const TestServers::HttpAnswer answer = TestServers::http(
        "POST", base() + QStringLiteral("/query?") + q.toString(QUrl::FullyEncoded), QByteArray(),
        auth);
    // A body that does not parse gives an empty document, and the accessors below then yield empty
    // arrays.
    return QJsonDocument::fromJson(answer.body);
}

QJsonArray InfluxServer::series(const QJsonDocument &answer)
{
    // Takes the series of the first result only. Any missing level gives an empty array instead of
    // an error.
    return answer.object()
        .value(QStringLiteral("results"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("series"))
        .toArray();
}

QJsonArray InfluxServer::rows(const QJsonDocument &answer)
{
    // Each row holds the time first and then the selected columns, for the first series only.
    return series(answer).at(0).toObject().value(QStringLiteral("values")).toArray();
}

QList<double> InfluxServer::values(const QString &database, const QString &serial,
                                   const QString &field) const
{
    // Column 0 is the time, so at(1) is the field's value: the row [5, 2.5] gives 2.5. field and
    // serial are inserted without escaping.
    const QJsonDocument answer = query(
        QStringLiteral("SELECT \"%1\" FROM kv4410 WHERE serial='%2'").arg(field, serial), database);
    QList<double> out;
    for (const QJsonValue &row : rows(answer))
        out.append(row.toArray().at(1).toDouble());
    return out;
}

qint64 InfluxServer::httpCounter(const char *name) const
{
    const TestServers::HttpAnswer answer =
        TestServers::http("GET", base() + QStringLiteral("/debug/vars"));
    // The service's figures are under "httpd:ADDRESS".
    const QJsonObject all = QJsonDocument::fromJson(answer.body).object();
    QJsonObject httpd;
    // If several keys start with "httpd", the last one in key order wins.
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key().startsWith(QLatin1String("httpd")))
            httpd = it.value().toObject();
    const QJsonValue value =
        httpd.value(QStringLiteral("values")).toObject().value(QLatin1String(name));
    // -1 marks a missing counter, so it is not confused with a real 0.
    return value.isUndefined() ? -1 : qint64(value.toDouble());
}

QByteArray InfluxServer::log() const
{
    return m_process ? m_process->readAll() : QByteArray();
}

MqttSubscriber::MqttSubscriber(quint16 port, const QByteArray &filter, const QByteArray &clientId)
    : m_filter(filter)
{
    mosquitto_lib_init();
    // clean_session is false, so the broker keeps this client id's subscription and QoS 1 messages
    // across reconnects.
    m_mosq = mosquitto_new(clientId.constData(), false, this);
    mosquitto_connect_callback_set(m_mosq, &MqttSubscriber::onConnect);
    mosquitto_subscribe_callback_set(m_mosq, &MqttSubscriber::onSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttSubscriber::onMessage);
    mosquitto_publish_callback_set(m_mosq, &MqttSubscriber::onPublish);
    // A fixed 1 s reconnect delay; connect_async and loop_start run the connection on a background
    // thread that calls the callbacks.
    mosquitto_reconnect_delay_set(m_mosq, 1, 1, false);
    mosquitto_connect_async(m_mosq, "127.0.0.1", port, 10);
    mosquitto_loop_start(m_mosq);
}

MqttSubscriber::~MqttSubscriber()
{
    mosquitto_disconnect(m_mosq);
    mosquitto_loop_stop(m_mosq, false);
    mosquitto_destroy(m_mosq);
}

void MqttSubscriber::onConnect(mosquitto *mosq, void *self, int rc)
{
    // Subscribes with QoS 1 on every successful connect, reconnects included.
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr,
                            static_cast<MqttSubscriber *>(self)->m_filter.constData(), 1);
}

void MqttSubscriber::onSubscribe(mosquitto *, void *self, int, int, const int *)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard<std::mutex> lock(subscriber->m_mutex);
    // Set on any SUBACK; the granted QoS is not checked.
    subscriber->m_subscribed = true;
}

void MqttSubscriber::onMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard<std::mutex> lock(subscriber->m_mutex);
    subscriber->m_messages.push_back(
        {QByteArray(message->topic),
         QByteArray(static_cast<const char *>(message->payload), message->payloadlen),
         message->retain});
}

void MqttSubscriber::onPublish(mosquitto *, void *self, int mid)
{
    auto *subscriber = static_cast<MqttSubscriber *>(self);
    std::lock_guard<std::mutex> lock(subscriber->m_mutex);
    // Records the message id of each finished QoS 1 publish; the list only grows.
    subscriber->m_acknowledged.push_back(mid);
}

bool MqttSubscriber::waitAcknowledged(int timeoutMs)
{
    int mid = 0;
    // Publishes an empty QoS 1 message and waits for its acknowledgement, a round trip through the
    // broker. Returns false if the library refuses the publish.
    if (mosquitto_publish(m_mosq, &mid, "kv4410-test/acknowledged", 0, nullptr, 1, false) !=
        MOSQ_ERR_SUCCESS)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (std::find(m_acknowledged.begin(), m_acknowledged.end(), mid) !=
                m_acknowledged.end())
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

bool MqttSubscriber::waitSubscribed(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_subscribed)
                return true;
        }
        QThread::msleep(10);
    }
    return false;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the test can read it without holding the lock.
    return m_messages;
}

QList<QByteArray> MqttSubscriber::payloads(const QByteArray &topic) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> out;
    for (const Message &message : m_messages)
        if (message.topic == topic)
            out.append(message.payload);
    return out;
}
