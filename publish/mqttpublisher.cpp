#include "mqttpublisher.h"

#include "mqttdiscovery.h"
#include "publishformat.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QTimer>

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <sys/socket.h>

namespace
{

constexpr int kKeepAliveSeconds = 30;
constexpr int kMiscPeriodMs = 1000;
constexpr int kShortestGoodbyeMs = 250;
const char kOnline[] = "online";
const char kOffline[] = "offline";
constexpr int kClientIdPart = 32;  // characters of the serial and of the host in a client id
constexpr int kQuickLossMs = 3000; // a connection lost this soon after it was made
constexpr int kStrikes = 3;        // quick losses at the same reading: it is refused

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// True when a refused connection is a matter of configuration (login, protocol, client id)
// rather than of the broker's load: retrying will not help.
bool refusalIsFinal(bool v5, int code)
{
    if (!v5)
        return code != CONNACK_REFUSED_SERVER_UNAVAILABLE;
    switch (code) {
    case MQTT_RC_UNSPECIFIED:
    case MQTT_RC_IMPLEMENTATION_SPECIFIC:
    case MQTT_RC_SERVER_UNAVAILABLE:
    case MQTT_RC_SERVER_BUSY:
    case MQTT_RC_QUOTA_EXCEEDED:
    case MQTT_RC_CONNECTION_RATE_EXCEEDED:
        return false;
    default:
        return true;
    }
}

QString refusalText(bool v5, int code)
{
    const char *text = v5 ? mosquitto_reason_string(code) : mosquitto_connack_string(code);
    return QStringLiteral("the broker refused the connection: %1")
        .arg(PublishFormat::midSentence(QString::fromUtf8(text))
                 .remove(QStringLiteral("connection refused: ")));
}

// Holds a TCP socket's small writes back until it goes (TCP_CORK).
class Cork
{
public:
    explicit Cork(int fd) : m_fd(fd) { set(1); }
    ~Cork() { set(0); }
    Cork(const Cork &) = delete;
    Cork &operator=(const Cork &) = delete;

private:
    void set(int on)
    {
        if (m_fd >= 0)
            setsockopt(m_fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
    }
    int m_fd;
};

class MqttWorker : public PublishWorker
{
public:
    MqttWorker(PublishQueue &queue, const PublishOptions &options, std::atomic<bool> &wakePosted,
               const MqttTarget &target, const QByteArray &topicBase, const QByteArray &clientId,
               const QString &serial, std::shared_ptr<const std::atomic<bool>> withdraw)
        : PublishWorker(queue, options, wakePosted), m_target(target),
          m_readingTopic(topicBase + "/reading"), m_statusTopic(topicBase + "/status"),
          m_valueTopic(topicBase + "/value"), m_markerTopic(topicBase + "/marker"),
          m_clientId(clientId), m_delay(options.retryMinMs, options.retryMaxMs),
          m_withdraw(std::move(withdraw))
    {
        // Home Assistant's sensors describe a meter; a calculated value announces none.
        if (!options.discoveryPrefix.isEmpty() && !options.calculated) {
            m_discovery = MqttDiscovery::configs(options.discoveryPrefix, serial, topicBase);
            m_discoveryRemovals = MqttDiscovery::removals(options.discoveryPrefix, serial);
            m_assistantStatusTopic = MqttDiscovery::statusTopic(options.discoveryPrefix);
        }
    }
    ~MqttWorker() override { release(); }

    void begin() override
    {
        initLibrary();
        m_retryTimer = std::make_unique<QTimer>();
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer.get(), &QTimer::timeout, this, [this] { attempt(); });
        m_connectTimer = std::make_unique<QTimer>();
        m_connectTimer->setSingleShot(true);
        connect(m_connectTimer.get(), &QTimer::timeout, this, [this] {
            if (!m_connected)
                lost(QStringLiteral("no answer from %1").arg(m_target.hostPort()));
        });
        m_sendTimer = std::make_unique<QTimer>();
        m_sendTimer->setSingleShot(true);
        connect(m_sendTimer.get(), &QTimer::timeout, this, [this] { sendTick(); });
        m_readTimer = std::make_unique<QTimer>();
        m_readTimer->setSingleShot(true);
        connect(m_readTimer.get(), &QTimer::timeout, this, [this] {
            if (m_readNotifier && !m_steady)
                m_readNotifier->setEnabled(true);
        });
        m_miscTimer = std::make_unique<QTimer>();
        connect(m_miscTimer.get(), &QTimer::timeout, this, [this] {
            if (m_mosq)
                handle(mosquitto_loop_misc(m_mosq));
        });
        m_miscTimer->start(kMiscPeriodMs);
        attempt();
    }

    void flushNow() override
    {
        if (!m_mosq && m_retryTimer && m_retryTimer->isActive()) {
            m_retryTimer->stop();
            attempt();
        }
        pump();
        // The acknowledgements are waited for: they are read as they come.
        leaveSteady();
    }

    void end(int ms) override
    {
        if (m_retryTimer)
            m_retryTimer->stop();
        if (m_connectTimer)
            m_connectTimer->stop();
        if (m_miscTimer)
            m_miscTimer->stop();
        if (m_sendTimer)
            m_sendTimer->stop();
        if (m_readTimer)
            m_readTimer->stop();
        if (m_mosq && m_connected)
            sayGoodbye(qMax(ms, kShortestGoodbyeMs));
        release();
        m_retryTimer.reset();
        m_connectTimer.reset();
        m_miscTimer.reset();
        m_sendTimer.reset();
        m_readTimer.reset();
    }

protected:
    void entriesWaiting() override
    {
        if (m_options.sendDelayMs <= 0) {
            pump();
            return;
        }
        if (!m_sendTimer->isActive())
            m_sendTimer->start(m_options.sendDelayMs);
        // The send is due: what is handed over until then goes with it, without a wake-up.
        holdWakes();
    }

private:
    void attempt()
    {
        release();
        m_refusal = -1;
        // A clean session: the client id is this process's own, a session kept on the broker
        // would outlive it for nothing (what was on its way is sent again from the queue).
        m_mosq = mosquitto_new(m_clientId.constData(), true, this);
        if (!m_mosq) {
            lost(QStringLiteral("the MQTT library cannot make a client"));
            return;
        }
        const bool v5 = m_target.version == MqttTarget::Version::V5;
        mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION,
                             v5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
        mosquitto_int_option(m_mosq, MOSQ_OPT_SEND_MAXIMUM, m_options.inFlight);
        if (!m_target.user.isEmpty())
            mosquitto_username_pw_set(
                m_mosq, m_target.user.toUtf8().constData(),
                m_target.password.isEmpty() ? nullptr : m_target.password.toUtf8().constData());
        mosquitto_will_set(m_mosq, m_statusTopic.constData(), int(sizeof kOffline - 1), kOffline, 1,
                           true);
        if (m_target.tls) {
            QString unusable;
            if (!m_target.caFile.isEmpty() &&
                !MqttTarget::checkCaFile(m_target.caFile, &unusable)) {
                lost(unusable, true);
                return;
            }
            const QByteArray caFile = m_target.caFile.toLocal8Bit();
            const int rc = mosquitto_tls_set(
                m_mosq, caFile.isEmpty() ? nullptr : caFile.constData(),
                caFile.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                lost(caFile.isEmpty()
                         ? QStringLiteral("the system's CA certificates cannot be used")
                         : QStringLiteral("the CA file %1 cannot be read").arg(m_target.caFile),
                     true);
                return;
            }
        }
        mosquitto_connect_v5_callback_set(m_mosq, &MqttWorker::onConnect);
        mosquitto_publish_v5_callback_set(m_mosq, &MqttWorker::onPublish);
        mosquitto_message_v5_callback_set(m_mosq, &MqttWorker::onMessage);

        const QByteArray host = m_target.host.toUtf8();
        errno = 0;
        const int rc =
            mosquitto_connect_async(m_mosq, host.constData(), m_target.port, kKeepAliveSeconds);
        const int error = errno;
        if (rc == MOSQ_ERR_EAI) {
            lost(lookupFailure(host), !m_everConnected && lookupIsFinal(host));
            return;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            lost(connectFailure(rc, error), rc == MOSQ_ERR_TLS && !m_everConnected);
            return;
        }
        const int fd = mosquitto_socket(m_mosq);
        if (fd < 0) {
            lost(QStringLiteral("cannot connect to %1").arg(m_target.hostPort()));
            return;
        }
        m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, [this] {
            const bool wasConnected = m_connected;
            if (!settle(mosquitto_loop_read(m_mosq, 100)))
                return;
            // Readings go at the send timer's beat, not at each answer of the broker; an
            // answer sends at once only what nothing else would send soon: the first after
            // connecting, a backlog that drains (each acknowledgement read lets the next
            // reading go), readings no send is due for, or all without a send delay.
            if (m_options.sendDelayMs <= 0 || !wasConnected || draining() ||
                (!m_sendTimer->isActive() && m_queue.waiting() > 0))
                pump();
            else
                updateWriteNotifier();
            // Once connected, the broker's answers are read at most once a sendDelayMs:
            // the acknowledgements of several readings then cost one wake-up. Not while a
            // backlog drains.
            if (m_readNotifier && m_connected && m_options.sendDelayMs > 0 && !draining()) {
                m_readNotifier->setEnabled(false);
                if (!m_steady)
                    m_readTimer->start(m_options.sendDelayMs);
            }
        });
        m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this,
                [this] { handle(mosquitto_loop_write(m_mosq, 100)); });
        m_connectTimer->start(m_options.connectTimeoutMs);
        updateWriteNotifier();
    }

    QString lookupFailure(const QByteArray &host) const
    {
        return QStringLiteral("unknown host %1").arg(QString::fromUtf8(host));
    }

    // True when the name does not exist (rather than the lookup failing for now).
    static bool lookupIsFinal(const QByteArray &host)
    {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *result = nullptr;
        const int rc = getaddrinfo(host.constData(), nullptr, &hints, &result);
        if (result)
            freeaddrinfo(result);
        return rc == EAI_NONAME || rc == EAI_FAIL
#ifdef EAI_NODATA
               || rc == EAI_NODATA
#endif
            ;
    }

    QString connectFailure(int rc, int error) const
    {
        const QString why =
            rc == MOSQ_ERR_TLS
                ? QStringLiteral("the TLS handshake failed (an untrusted certificate?)")
            : rc == MOSQ_ERR_ERRNO && error != 0
                ? PublishFormat::midSentence(QString::fromLocal8Bit(std::strerror(error)))
                : PublishFormat::midSentence(QString::fromUtf8(mosquitto_strerror(rc)));
        return QStringLiteral("%1: %2").arg(m_target.hostPort(), why);
    }

    // Looks at what a libmosquitto call returned: a broken connection is retried. False
    // when there is no connection to go on with.
    bool settle(int rc)
    {
        if (!m_mosq)
            return false;
        const int error = errno;
        if (m_refusal >= 0) {
            const bool v5 = m_target.version == MqttTarget::Version::V5;
            lost(refusalText(v5, m_refusal), !m_everConnected && refusalIsFinal(v5, m_refusal));
            return false;
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            lost(rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN
                     ? QStringLiteral("%1: connection lost").arg(m_target.hostPort())
                     : connectFailure(rc, error),
                 rc == MOSQ_ERR_TLS && !m_everConnected);
            return false;
        }
        return true;
    }

    void handle(int rc)
    {
        if (settle(rc))
            pump();
    }

    // More wait than may be on their way, or as many are on their way as may be: each
    // acknowledgement read lets the next reading go.
    bool draining() const
    {
        return qsizetype(m_sent.size()) >= m_options.inFlight ||
               m_queue.waiting() >= m_options.inFlight;
    }

    // The send timer's beat. While readings come (each beat sends some), the beats go on by
    // themselves: readings handed over wake nobody, and the broker's acknowledgements of a
    // group are read at the next beat rather than woken up for. A beat that sends nothing
    // ends that: the next reading wakes the worker again, answers are read as they come.
    void sendTick()
    {
        // The keep-alive's due pings too are the beat's (the misc timer rests meanwhile).
        if (m_mosq && m_connected && m_steady &&
            (!settle(mosquitto_loop_read(m_mosq, 100)) || !settle(mosquitto_loop_misc(m_mosq))))
            return;
        const qsizetype sent = pump();
        if (m_mosq && m_connected && sent > 0 && !draining()) {
            m_steady = true;
            if (m_readNotifier)
                m_readNotifier->setEnabled(false);
            m_readTimer->stop();
            m_miscTimer->stop();
            m_sendTimer->start(m_options.sendDelayMs);
            keepOnBeat();
            return;
        }
        leaveSteady();
        if (!m_mosq || !m_connected)
            letWakesThrough(); // what waits goes once connected
        else if (!releaseWakes())
            m_sendTimer->start(m_options.sendDelayMs);
    }

    void leaveSteady()
    {
        m_steady = false;
        if (m_readNotifier)
            m_readNotifier->setEnabled(true);
        if (m_miscTimer && !m_miscTimer->isActive())
            m_miscTimer->start(kMiscPeriodMs);
    }

    void updateWriteNotifier()
    {
        if (m_writeNotifier && m_mosq)
            m_writeNotifier->setEnabled(mosquitto_want_write(m_mosq));
    }

    // Hands waiting readings to the connection, as many as may be on their way. Returns how
    // many it handed over.
    qsizetype pump()
    {
        if (!m_mosq || !m_connected) {
            updateWriteNotifier();
            return 0;
        }
        bool haveValue = false;
        double value = 0;
        qsizetype handed = 0;
        // The readings of one pass leave in as few segments as they fit in: the broker then
        // takes them, and answers them, in one go.
        std::optional<Cork> cork;
        while (qsizetype(m_sent.size()) < m_options.inFlight) {
            std::vector<PublishItem> items = m_queue.take(m_options.inFlight - m_sent.size());
            if (items.empty())
                break;
            if (!cork)
                cork.emplace(mosquitto_socket(m_mosq));
            for (size_t i = 0; i < items.size(); ++i) {
                PublishItem &item = items[i];
                int mid = 0;
                const QByteArray &topic = !item.topic.isEmpty() ? item.topic
                                          : item.marker         ? m_markerTopic
                                                                : m_readingTopic;
                const int rc =
                    mosquitto_publish(m_mosq, &mid, topic.constData(), int(item.payload.size()),
                                      item.payload.constData(), 1, false);
                if (rc == MOSQ_ERR_PAYLOAD_SIZE || rc == MOSQ_ERR_OVERSIZE_PACKET) {
                    // Too large for this broker: it never will be sent.
                    m_queue.rejectOne(item,
                                      QStringLiteral("a reading is too large for the broker"));
                    continue;
                }
                if (rc != MOSQ_ERR_SUCCESS) {
                    const int error = errno;
                    m_queue.putBack(std::vector<PublishItem>(
                        std::make_move_iterator(items.begin() + qsizetype(i)),
                        std::make_move_iterator(items.end())));
                    lost(connectFailure(rc, error));
                    return handed;
                }
                if (item.hasValue) {
                    haveValue = true;
                    value = item.value;
                }
                m_sent.emplace_back(mid, std::move(item));
                ++handed;
            }
        }
        if (haveValue && m_options.plainValue) {
            const QByteArray text = PublishFormat::number(value);
            mosquitto_publish(m_mosq, nullptr, m_valueTopic.constData(), int(text.size()),
                              text.constData(), 0, true);
        }
        updateWriteNotifier();
        return handed;
    }

    // Sends Home Assistant's discovery messages of the meter, retained: its configs, or
    // empty ones that remove them.
    void announce(const std::vector<MqttDiscovery::Message> &messages)
    {
        for (const MqttDiscovery::Message &message : messages)
            mosquitto_publish(m_mosq, nullptr, message.topic.constData(),
                              int(message.payload.size()), message.payload.constData(), 1, true);
    }

    void sayGoodbye(int ms)
    {
        delete m_readNotifier;
        delete m_writeNotifier;
        m_readNotifier = m_writeNotifier = nullptr;
        // The removals go before the goodbye, whose acknowledgement is waited for: the broker
        // takes a connection's messages in order.
        if (m_withdraw->load())
            announce(m_discoveryRemovals);
        m_goodbyeMid = -1;
        m_goodbyeAcknowledged = false;
        m_leaving = true;
        mosquitto_publish(m_mosq, &m_goodbyeMid, m_statusTopic.constData(),
                          int(sizeof kOffline - 1), kOffline, 1, true);
        QElapsedTimer clock;
        clock.start();
        while (!m_goodbyeAcknowledged && clock.elapsed() < ms) {
            if (mosquitto_loop(m_mosq, int(qBound<qint64>(1, ms - clock.elapsed(), 100)), 1) !=
                MOSQ_ERR_SUCCESS)
                return;
        }
        mosquitto_disconnect(m_mosq);
        while (mosquitto_want_write(m_mosq) && clock.elapsed() < ms) {
            if (mosquitto_loop_write(m_mosq, 1) != MOSQ_ERR_SUCCESS)
                break;
        }
        m_connected = false;
    }

    // Lets the connection go; what was on its way waits again in front.
    void release()
    {
        if (m_readNotifier) {
            m_readNotifier->setEnabled(false);
            m_readNotifier->deleteLater();
            m_readNotifier = nullptr;
        }
        if (m_writeNotifier) {
            m_writeNotifier->setEnabled(false);
            m_writeNotifier->deleteLater();
            m_writeNotifier = nullptr;
        }
        if (m_mosq) {
            mosquitto_destroy(m_mosq);
            m_mosq = nullptr;
        }
        m_connected = false;
        if (m_steady)
            leaveSteady(); // the misc timer beats again
        if (!m_sent.empty()) {
            std::vector<PublishItem> items;
            items.reserve(m_sent.size());
            for (auto &sent : m_sent)
                items.push_back(std::move(sent.second));
            m_sent.clear();
            m_queue.putBack(std::move(items));
        }
    }

    void lost(const QString &reason, bool final = false)
    {
        // A broker that refuses a reading may close the connection instead of answering
        // (mosquitto does so for a publish its ACL denies, even to MQTT 5 clients): the same
        // oldest reading on its way at each loss soon after connecting is refused, so that
        // it does not hold up the readings behind it for good.
        if (m_connected && m_connectedAt.isValid() && m_connectedAt.elapsed() < kQuickLossMs &&
            !m_sent.empty()) {
            const PublishItem &oldest = m_sent.front().second;
            if (oldest.seq == m_suspectSeq && oldest.source == m_suspectSource) {
                ++m_strikes;
            } else {
                m_suspectSeq = oldest.seq;
                m_suspectSource = oldest.source;
                m_strikes = 1;
            }
            if (m_strikes >= kStrikes) {
                const PublishItem item = std::move(m_sent.front().second);
                m_sent.pop_front();
                const QByteArray &topic = item.topic.isEmpty() ? m_readingTopic : item.topic;
                m_queue.rejectOne(item, QStringLiteral("the broker closed the connection at each "
                                                       "try to publish on %1 (not authorised?)")
                                            .arg(QString::fromUtf8(topic)));
                m_strikes = 0;
            }
        }
        release();
        letWakesThrough(); // what waits goes once connected again
        if (m_connectTimer)
            m_connectTimer->stop();
        // A refusal (a refused login, an unknown host) is said and tried again now and then:
        // the readings wait, and go once the broker takes them.
        setState(final ? PublishStatus::State::Failed : PublishStatus::State::Retrying, reason);
        if (m_retryTimer)
            m_retryTimer->start(m_delay.next());
    }

    static void onConnect(mosquitto *, void *self, int rc, int, const mosquitto_property *)
    {
        auto *worker = static_cast<MqttWorker *>(self);
        if (rc != 0) {
            worker->m_refusal = rc;
            return;
        }
        worker->m_connected = true;
        worker->m_everConnected = true;
        worker->m_connectedAt.start();
        worker->m_delay.reset();
        worker->m_connectTimer->stop();
        mosquitto_publish(worker->m_mosq, nullptr, worker->m_statusTopic.constData(),
                          int(sizeof kOnline - 1), kOnline, 1, true);
        // Another recorder of the meter that ends (or its last will) says "offline" there
        // while this one still records: this one answers with "online" again.
        mosquitto_subscribe(worker->m_mosq, nullptr, worker->m_statusTopic.constData(), 1);
        if (!worker->m_discovery.empty()) {
            // QoS 0: an announcement missed while away needs no keeping, the configs go at
            // every connection anyway.
            mosquitto_subscribe(worker->m_mosq, nullptr, worker->m_assistantStatusTopic.constData(),
                                0);
            worker->announce(worker->m_discovery);
        }
        worker->setState(PublishStatus::State::Connected);
    }

    // Home Assistant (re)started and has forgotten what it was told: tell it again. Another
    // recorder of the meter said "offline": this one still records.
    static void onMessage(mosquitto *, void *self, const mosquitto_message *message,
                          const mosquitto_property *)
    {
        auto *worker = static_cast<MqttWorker *>(self);
        if (message->topic && worker->m_statusTopic == message->topic) {
            const QByteArray payload(static_cast<const char *>(message->payload),
                                     message->payloadlen);
            if (payload == kOffline && worker->m_connected && !worker->m_leaving)
                mosquitto_publish(worker->m_mosq, nullptr, worker->m_statusTopic.constData(),
                                  int(sizeof kOnline - 1), kOnline, 1, true);
            return;
        }
        if (worker->m_discovery.empty() || !message->topic ||
            worker->m_assistantStatusTopic != message->topic)
            return;
        const QByteArray payload(static_cast<const char *>(message->payload), message->payloadlen);
        if (payload == kOnline)
            worker->announce(worker->m_discovery);
    }

    static void onPublish(mosquitto *, void *self, int mid, int reason, const mosquitto_property *)
    {
        auto *worker = static_cast<MqttWorker *>(self);
        if (mid == worker->m_goodbyeMid) {
            worker->m_goodbyeAcknowledged = true;
            return;
        }
        auto &sent = worker->m_sent;
        for (auto it = sent.begin(); it != sent.end(); ++it) {
            if (it->first != mid)
                continue;
            const PublishItem item = std::move(it->second);
            sent.erase(it);
            if (reason >= 0x80) // refused by the broker (v5), e.g. not authorised
                worker->m_queue.rejectOne(item,
                                          QStringLiteral("the broker refused a reading: ") +
                                              QString::fromUtf8(mosquitto_reason_string(reason)));
            else
                worker->m_queue.acknowledgeOne(item);
            return;
        }
    }

    const MqttTarget m_target;
    const QByteArray m_readingTopic;
    const QByteArray m_statusTopic;
    const QByteArray m_valueTopic;
    const QByteArray m_markerTopic;
    const QByteArray m_clientId;
    RetryDelay m_delay;
    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    std::unique_ptr<QTimer> m_retryTimer;
    std::unique_ptr<QTimer> m_connectTimer;
    std::unique_ptr<QTimer> m_miscTimer;
    std::unique_ptr<QTimer> m_sendTimer;
    std::unique_ptr<QTimer> m_readTimer;
    std::deque<std::pair<int, PublishItem>> m_sent; // on their way, oldest first
    bool m_connected = false;
    bool m_steady = false; // the send timer beats by itself (sendTick())
    bool m_everConnected = false;
    QElapsedTimer m_connectedAt;
    qint64 m_suspectSeq = -1; // the reading on its way at the last quick loss
    int m_suspectSource = -1;
    int m_strikes = 0;
    int m_refusal = -1;
    int m_goodbyeMid = -1;
    bool m_goodbyeAcknowledged = false;
    bool m_leaving = false; // saying goodbye: its own "offline" needs no answer
    const std::shared_ptr<const std::atomic<bool>> m_withdraw;
    std::vector<MqttDiscovery::Message> m_discovery; // empty: no discovery
    std::vector<MqttDiscovery::Message> m_discoveryRemovals;
    QByteArray m_assistantStatusTopic;
};

} // namespace

MqttPublisher::MqttPublisher(const MqttTarget &target, const QString &serial,
                             const PublishOptions &options, QObject *parent)
    : Publisher(QStringLiteral("MQTT"),
                QStringLiteral("%1://%2/%3")
                    .arg(target.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"),
                         target.hostPort(), QString::fromUtf8(target.prefix)),
                options, parent),
      m_topicBase(target.prefix + (options.calculated ? "/calc/" : "/") +
                  PublishFormat::topicLevel(serial)),
      m_readingTopic(m_topicBase + "/reading"), m_markerTopic(m_topicBase + "/marker")
{
    setWorker(std::make_unique<MqttWorker>(
        m_queue, m_options, wakeFlag(), target, m_topicBase,
        clientId(options.calculated ? QStringLiteral("calc-") + serial : serial,
                 QSysInfo::machineHostName(), QCoreApplication::applicationPid()),
        serial, m_withdraw));
}

QByteArray MqttPublisher::clientId(const QString &serial, const QString &host, qint64 pid)
{
    // Each part is cut at a character, so that the id stays readable UTF-8.
    const auto part = [](const QString &text) {
        QString cut = text.left(kClientIdPart);
        if (!cut.isEmpty() && QChar(cut.back()).isHighSurrogate())
            cut.chop(1);
        return PublishFormat::topicLevel(cut);
    };
    return "kv4410-" + part(serial) + '-' + part(host.isEmpty() ? QStringLiteral("_") : host) +
           '-' + QByteArray::number(pid);
}

QByteArray MqttPublisher::topic(const char *what) const
{
    return m_topicBase + '/' + what;
}

bool MqttPublisher::itemFor(const PublishReading &reading, PublishItem &item) const
{
    if (!reading.marker.isEmpty()) {
        item.payload = reading.marker;
        item.topic = m_markerTopic;
        item.marker = true;
        return true;
    }
    if (reading.json.isEmpty())
        return false;
    item.topic = m_readingTopic;
    item.payload = PublishFormat::withoutLineEnd(reading.json);
    item.hasValue = reading.hasValue;
    item.value = reading.value;
    return true;
}
