/*
 * Publishes readings to InfluxDB over HTTP. The publisher turns each reading's influx text into an
 * item carrying the serial tag, and its InfluxWorker takes items from the shared queue in batches,
 * posts them to the target's write URL and, by the answer, acknowledges, rejects or puts them
 * back. At most one write is on its way at a time; the batch timer, the retry timer and flushNow
 * decide when the next goes. begin must run first, and batches follow only after a write has
 * succeeded. end stops the timers and waits a bounded time for the write on its way.
 */
#include "influxpublisher.h"

#include "publishformat.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace
{

constexpr int kLongestReason = 200;
constexpr qint64 kLongestErrorBody = 4096;

class InfluxWorker : public PublishWorker
{
public:
    InfluxWorker(PublishQueue &queue, const PublishOptions &options, std::atomic<bool> &wakePosted,
                 const InfluxTarget &target)
        : PublishWorker(queue, options, wakePosted), m_target(target),
          m_delay(options.retryMinMs, options.retryMaxMs)
    {
    }

    // Made here, not in the constructor; every other method dereferences these objects, so begin
    // must come first.
    void begin() override
    {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_batchTimer = std::make_unique<QTimer>();
        m_batchTimer->setSingleShot(true);
        connect(m_batchTimer.get(), &QTimer::timeout, this, [this] {
            maybeSend();
            keepOnBeat();
        });
        m_retryTimer = std::make_unique<QTimer>();
        m_retryTimer->setSingleShot(true);
        connect(m_retryTimer.get(), &QTimer::timeout, this, [this] { send(); });
        m_sinceSend.start();
        send(); // an empty write: host, login and database
    }

    // The flag stays set, so from here on maybeSend sends whatever waits without waiting for a
    // full batch or batchMs; a pending retry is cut short and sent at once.
    void flushNow() override
    {
        m_flushing = true;
        if (m_retryTimer->isActive()) {
            m_retryTimer->stop();
            send();
            return;
        }
        maybeSend();
    }

    void end(int ms) override
    {
        m_ending = true;
        // Destroying the timers first means neither can start another send while the loop below
        // runs; m_ending keeps maybeSend and finished from touching them afterwards.
        m_batchTimer.reset();
        m_retryTimer.reset();
        if (m_reply) {
            // A local event loop waits until the reply finishes or ms elapse, whichever comes
            // first.
            QEventLoop wait;
            QTimer::singleShot(ms, &wait, &QEventLoop::quit);
            connect(m_reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
            if (!m_reply->isFinished())
                wait.exec();
            if (m_reply && !m_reply->isFinished())
                m_reply->abort(); // finishes it: the batch waits again, counted as queued
            // The finished signal normally clears m_reply through the lambda connected in send;
            // finished() is called here only if it has not, so the batch is not handed back twice.
            if (m_reply)
                finished();
        }
        m_network.reset();
    }

protected:
    void entriesWaiting() override { maybeSend(); }

private:
    // Sends a batch when one is due: a full one at once, otherwise batchMs after the last.
    // While a send is coming by itself (a write on its way, whose answer looks again; the
    // batch timer; a retry), readings handed over wake nobody: they go with it.
    void maybeSend()
    {
        if (m_ending)
            return;
        if (m_reply || m_retryTimer->isActive()) {
            holdWakes();
            return;
        }
        // Until a write has succeeded, only the retry timer sends again, so readings gather in the
        // queue.
        if (!m_succeeded)
            return;
        const qsizetype waiting = m_queue.waiting();
        if (waiting == 0) {
            if (!releaseWakes())
                maybeSend(); // one came meanwhile
            return;
        }
        // Example: with batchMs 1000 and 300 ms since the last send, due is 700; unless batchLines
        // readings wait or a flush was asked, the batch timer is set for 700 ms.
        const qint64 due = m_options.batchMs - m_sinceSend.elapsed();
        if (waiting >= m_options.batchLines || m_flushing || due <= 0) {
            m_batchTimer->stop();
            send();
        } else if (!m_batchTimer->isActive()) {
            // A running timer is left as it is, so later readings do not push the deadline back.
            m_batchTimer->start(int(due));
        }
        holdWakes();
    }

    void send()
    {
        if (m_reply || m_ending)
            return;
        // Up to batchLines items; they stay in m_batch until the answer acknowledges, rejects or
        // returns them to the queue.
        m_batch = m_queue.take(m_options.batchLines);
        QByteArray body;
        qsizetype size = 0;
        for (const PublishItem &item : m_batch)
            size += item.payload.size();
        body.reserve(size);
        for (const PublishItem &item : m_batch)
            body.append(item.payload);
        QNetworkRequest request(QUrl::fromEncoded(m_target.writeUrl()));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("text/plain; charset=utf-8"));
        request.setRawHeader("User-Agent", "kv4410");
        const QByteArray authorization = m_target.authorization();
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        // A transfer that stalls this long is ended and counted as no answer in finished.
        request.setTransferTimeout(m_options.connectTimeoutMs);
        // Redirects are not followed: a 3xx answer falls to the put-back branch with its status.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        // The batch interval of maybeSend counts from this send.
        m_sinceSend.restart();
        m_reply = m_network->post(request, body);
        connect(m_reply, &QNetworkReply::finished, this, [this] { finished(); });
    }

    void finished()
    {
        // m_reply is cleared first so maybeSend, called below, may send again; deleteLater keeps
        // the reply readable for the rest of this call.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->deleteLater();
        // The status is 0 when no HTTP answer came, which leads to the network-error branches
        // below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QNetworkReply::NetworkError error = reply->error();
        const qsizetype lines = qsizetype(m_batch.size());

        if (status >= 200 && status < 300) {
            m_queue.acknowledge(m_batch);
            m_batch.clear();
            m_succeeded = true;
            m_delay.reset();
            setState(PublishStatus::State::Connected);
            if (!m_ending)
                maybeSend();
            return;
        }
        // A 400 or 413 for an empty batch falls through to the put-back branch below.
        if ((status == 400 || status == 413) && lines > 0) {
            // Lines InfluxDB cannot take would block every reading behind them for good.
            // InfluxDB 1.x writes the good lines of a batch and says how many it dropped.
            const QString why = InfluxPublisher::errorText(
                status, reply->rawHeader("X-Influxdb-Error"), reply->read(kLongestErrorBody));
            // Example: "partial write: ... dropped=2" for a batch of 10 lines acknowledges 8 and
            // rejects 2; without a partial-write count all 10 are rejected.
            const qsizetype dropped = InfluxPublisher::droppedLines(why, lines);
            m_batch.clear();
            m_queue.acknowledge(lines - dropped);
            m_queue.reject(dropped, QStringLiteral("InfluxDB refused %1 of %2 lines: %3")
                                        .arg(dropped)
                                        .arg(lines)
                                        .arg(why));
            m_delay.reset();
            setState(PublishStatus::State::Connected);
            if (!m_ending)
                maybeSend();
            return;
        }

        // Every other answer returns the whole batch to the queue, to be sent again after the
        // retry delay or a flush.
        m_queue.putBack(std::move(m_batch));
        m_batch.clear();
        QString reason;
        bool final = false;
        if (status != 0) {
            reason = InfluxPublisher::errorText(status, reply->rawHeader("X-Influxdb-Error"),
                                                reply->read(kLongestErrorBody));
            // A final reason (a refused login, a missing database, a 400 for an empty batch, an
            // unknown host, a failed TLS handshake) only decides the state shown: Failed before
            // any write succeeded, Retrying after.
            final = status == 401 || status == 403 || status == 404 || status == 400;
            if (status == 401 || status == 403)
                reason = QStringLiteral("InfluxDB refused the login (%1)").arg(reason);
            else
                reason = QStringLiteral("InfluxDB answered %1").arg(reason);
        } else if (error == QNetworkReply::HostNotFoundError) {
            reason = QStringLiteral("unknown host %1").arg(m_target.host);
            final = true;
        } else if (error == QNetworkReply::OperationCanceledError ||
                   error == QNetworkReply::TimeoutError) {
            reason = QStringLiteral("%1: no answer").arg(m_target.hostPort());
        } else {
            reason = QStringLiteral("%1: %2").arg(m_target.hostPort(),
                                                  PublishFormat::midSentence(reply->errorString()));
            final = error == QNetworkReply::SslHandshakeFailedError;
        }
        // Needed because end has already destroyed the retry timer used below.
        if (m_ending)
            return;
        // A refusal (a missing database, a refused login) is said, and tried again now and
        // then: the readings wait, and are sent once the database is there.
        setState(final && !m_succeeded ? PublishStatus::State::Failed
                                       : PublishStatus::State::Retrying,
                 reason);
        m_retryTimer->start(m_delay.next());
    }

    const InfluxTarget m_target;
    RetryDelay m_delay;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTimer> m_batchTimer;
    std::unique_ptr<QTimer> m_retryTimer;
    QNetworkReply *m_reply = nullptr;
    std::vector<PublishItem> m_batch; // on its way
    QElapsedTimer m_sinceSend;
    // Set by the first successful write and never cleared: it lets maybeSend send batches and
    // turns later final refusals into Retrying.
    bool m_succeeded = false;
    bool m_flushing = false;
    bool m_ending = false;
};

} // namespace

InfluxPublisher::InfluxPublisher(const InfluxTarget &target, const QString &serial,
                                 const PublishOptions &options, QObject *parent)
    : Publisher(QStringLiteral("InfluxDB"), QString::fromUtf8(target.writeUrl()), options, parent),
      m_tag(PublishFormat::tagValue(serial))
{
    // The worker shares the publisher's queue, options and wake flag.
    setWorker(std::make_unique<InfluxWorker>(m_queue, m_options, wakeFlag(), target));
}

bool InfluxPublisher::itemFor(const PublishReading &reading, PublishItem &item) const
{
    // Readings without an InfluxDB text are not queued.
    if (reading.influx.isEmpty())
        return false;
    item.payload = PublishFormat::withSerialTag(reading.influx, m_tag);
    return true;
}

qsizetype InfluxPublisher::droppedLines(const QString &errorText, qsizetype lines)
{
    static const QLatin1String marker("dropped=");
    const int at = errorText.lastIndexOf(marker);
    // Without "partial write" and a "dropped=" count every line counts as dropped; the last count
    // in the text is used, at most ten digits long, and one above lines falls back to all.
    if (!errorText.contains(QLatin1String("partial write")) || at < 0)
        return lines;
    const int first = at + marker.size();
    int end = first;
    while (end < errorText.size() && errorText[end].isDigit() && end - first < 10)
        ++end;
    bool ok = false;
    const qlonglong dropped = errorText.mid(first, end - first).toLongLong(&ok);
    return ok && dropped >= 0 && dropped <= lines ? qsizetype(dropped) : lines;
}

QString InfluxPublisher::errorText(int httpStatus, const QByteArray &errorHeader,
                                   const QByteArray &body)
{
    // The X-Influxdb-Error header wins; otherwise the JSON body's "error", then its "message", and
    // for a body that is no JSON object its first 800 bytes.
    QString text = QString::fromUtf8(errorHeader);
    if (text.isEmpty()) {
        const QJsonDocument json = QJsonDocument::fromJson(body);
        if (json.isObject())
            text = json.object().value(QStringLiteral("error")).toString();
        if (text.isEmpty() && json.isObject())
            text = json.object().value(QStringLiteral("message")).toString();
        if (text.isEmpty() && !json.isObject())
            text = QString::fromUtf8(body.left(kLongestReason * 4));
    }
    QString clean;
    // Unprintable characters become blanks and runs of blanks one, then the text is cut to 200
    // characters, 197 and "...".
    for (const QChar c : text)
        clean.append(c.isPrint() ? c : QLatin1Char(' '));
    clean = clean.simplified();
    if (clean.size() > kLongestReason)
        clean = clean.left(kLongestReason - 3) + QStringLiteral("...");
    // Example: 404 with "database not found" gives "404: database not found"; with no text, just
    // "404".
    return clean.isEmpty() ? QString::number(httpStatus)
                           : QString::number(httpStatus) + QStringLiteral(": ") + clean;
}
