#pragma once

// One destination for recorded readings (an MQTT broker or an InfluxDB database) that runs
// beside the recording and never in its way: publish() hands a reading over in constant time
// without waiting for the network, a thread of the publisher's own sends it, and a
// destination that is down or slow is retried with a growing delay while the readings wait,
// in order, in a bounded queue.
//
// Life: construct (MqttPublisher, InfluxPublisher), start(), optionally waitStarted() to
// learn at once whether the destination refused (PublishStatus::State::Failed: a bad host or
// login; the reason says which), publish() for each recorded reading, finish() at the end.

#include "publishqueue.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>

// One recorded reading as the caller formatted it. Either payload may be left empty when the
// reading goes to one kind of destination only.
struct PublishReading {
    QByteArray json;   // one JSON object as `kv4410-cli record --format jsonl` writes it
    QByteArray influx; // one line as `--format influx` writes it (the serial tag is added)
    bool hasValue = false;
    double value = 0; // the numeric value, for the plain-number topic
    // Not a reading but a marker left later on one (JSON, MQTT only): when set, the rest is
    // empty.
    QByteArray marker;
};

struct PublishOptions {
    qsizetype queueCapacity = 100000; // readings waiting at most; the oldest are dropped
    int retryMinMs = 1000;            // first delay after a failure, doubled up to
    int retryMaxMs = 30000;           // this one
    int connectTimeoutMs = 10000;     // a connection that is not up by then is retried
    int batchLines = 5000;            // InfluxDB: lines in one write at most
    int batchMs = 1000;               // InfluxDB: one write a second at most, unless full
    int inFlight = 1000;              // MQTT: messages sent and not yet acknowledged at most
    int sendDelayMs = 50;             // MQTT: readings handed over within this time go together
    bool plainValue = false;          // MQTT: publish PREFIX/SERIAL/value too
    QByteArray discoveryPrefix;       // MQTT: Home Assistant discovery there; empty: none
    // The serial names a calculated value, not a meter: MQTT topics PREFIX/calc/NAME/..., no
    // Home Assistant discovery.
    bool calculated = false;
    // Where what a destination has not acknowledged is kept on disk (see publishstore.h);
    // empty: in memory only (queueCapacity, the oldest dropped).
    QString storeRoot;
    qint64 storeLimit = 0;   // bytes on disk per destination at most; 0: PublishStore's default
    int storeAfterMs = 2000; // a reading not acknowledged by then goes to disk
    // How often the store is written and its cursors moved (a destination that takes nothing
    // has each reading written at once all the same).
    int keepMs = 1000;
};

// The delay before the next try: retryMinMs, doubled after every failure up to retryMaxMs.
class RetryDelay
{
public:
    RetryDelay(int minMs, int maxMs) : m_min(qMax(1, minMs)), m_max(qMax(m_min, maxMs)) {}
    int next()
    {
        const int delay = m_next;
        m_next = int(qMin<qint64>(qint64(m_next) * 2, m_max));
        return delay;
    }
    void reset() { m_next = m_min; }

private:
    int m_min;
    int m_max;
    int m_next = m_min;
};

class PublishWorker;

class Publisher : public QObject
{
    Q_OBJECT

public:
    ~Publisher() override; // stops at once (finish(0)) if still running

    // Starts connecting in the publisher's thread and returns at once.
    void start();
    // Hands `reading` over; constant time, never waits. Thread-safe.
    void publish(const PublishReading &reading);

    PublishStatus status() const { return m_queue.status(); }
    // Waits until the first connection succeeded, failed for good or is being retried, at
    // most `timeoutMs`; returns startedAs() (Starting when the time ran out).
    PublishStatus::State waitStarted(int timeoutMs) { return m_queue.waitStarted(timeoutMs); }
    // How the start went, without waiting: the first state after Starting, whatever came
    // after it (Starting while the destination has not answered yet).
    PublishStatus::State startedAs() const { return m_queue.startedAs(); }
    // Sends what waits for up to `flushMs` (trying a destination that is down once more at
    // once), says goodbye, and stops the thread; with a store, what was not acknowledged is on
    // disk then, for the next recorder. True when every reading was acknowledged; status()
    // then holds the final counters. Blocks the caller.
    bool finish(int flushMs = 5000);
    // True when readings were lost for good: refused by the destination or given up for the
    // store's bound; or the destination refused the connection and still does.
    bool hasLosses() const;

    // "MQTT" or "InfluxDB".
    QString kind() const { return m_kind; }
    // Where readings go, for messages: "mqtt://HOST:PORT/PREFIX", "http://HOST:PORT/write?...".
    QString destination() const { return m_destination; }
    // One line for a status bar: "MQTT connected, 5,678 published, 0 queued", "InfluxDB
    // retrying (connection refused), 0 published, 1,234 queued (on disk, to be sent)", "MQTT
    // refused (the broker refused the login), 0 published, 12 queued"; what was given up or
    // refused follows: ", 20 given up (the store's bound of 1 GB)".
    QString statusText() const;
    // One line for a summary: "MQTT: 1234 published, 0 queued, 0 dropped", followed by what
    // waits on disk, was given up or refused, and why: "MQTT: 10 published, 90 queued, 20
    // dropped; 90 wait on disk for the next recorder to this destination; 12 given up (the
    // store's bound of 20 KB); 8 refused: the broker refused a reading: not authorized".
    QString summaryText() const;

signals:
    // The state or its reason changed (emitted from the publisher's thread). Counters change
    // without a signal: read them with status().
    void stateChanged();

protected:
    Publisher(const QString &kind, const QString &destination, const PublishOptions &options,
              QObject *parent);
    // Takes the worker over; called once by the subclass's constructor.
    void setWorker(std::unique_ptr<PublishWorker> worker);
    // The queue entry for `reading`, or false when the reading has nothing for this kind.
    virtual bool itemFor(const PublishReading &reading, PublishItem &item) const = 0;
    // True when `waiting` entries call for the worker's attention (called in publish()).
    virtual bool wakeAt(qsizetype waiting) const = 0;
    // True when `waiting` entries call for the worker at once, even while it holds the
    // wake-ups (PublishWorker::holdWakes()): a full batch.
    virtual bool urgentAt(qsizetype waiting) const
    {
        Q_UNUSED(waiting);
        return false;
    }

    // The flag that keeps publish() from posting a second wake-up before the worker ran.
    std::atomic<bool> &wakeFlag() { return m_wakePosted; }

    const PublishOptions m_options;
    PublishQueue m_queue;

private:
    const QString m_kind;
    const QString m_destination;
    std::unique_ptr<PublishWorker> m_worker;
    QThread m_thread;
    std::atomic<bool> m_wakePosted{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_finished{false};

    friend class PublishWorker;
};

// The part of a publisher that lives in its thread. Internal to publish/.
class PublishWorker : public QObject
{
    Q_OBJECT

public:
    PublishWorker(PublishQueue &queue, const PublishOptions &options, std::atomic<bool> &wakePosted)
        : m_queue(queue), m_options(options), m_wakePosted(wakePosted)
    {
    }

    // Each of these runs in the publisher's thread.
    Q_INVOKABLE virtual void begin() = 0;
    Q_INVOKABLE void wake()
    {
        m_wakePosted.store(false);
        entriesWaiting();
    }
    // Sends what waits now, and tries a destination that is down once more.
    Q_INVOKABLE virtual void flushNow() = 0;
    // Says goodbye within `ms` and releases the connection.
    Q_INVOKABLE virtual void end(int ms) = 0;
    // Keeps the queue's store every `ms` from now on (and takes over what recorders that are
    // gone left there), until stopKeeping().
    void startKeeping(int ms);
    void stopKeeping();
    // A worker awake anyway (a send timer's beat) keeps the store now when its keep is
    // nearly due, and puts the keep timer's next tick off: while beats come, the keep costs
    // no wake-up of its own.
    void keepOnBeat();

signals:
    void stateChanged();

protected:
    virtual void entriesWaiting() = 0;
    void setState(PublishStatus::State state, const QString &reason = QString())
    {
        if (m_queue.setState(state, reason))
            emit stateChanged();
    }
    // While a send of the worker's own is due anyway (a timer), readings handed over need
    // not wake it: holdWakes() keeps publish() from posting wake-ups until releaseWakes().
    // releaseWakes() returns false when readings wait that no wake-up was posted for: the
    // worker then holds the wake-ups again and sends them itself. letWakesThrough() lets
    // the next reading wake the worker, whatever waits (a connection that is down: what
    // waits goes once it is up).
    void holdWakes() { m_wakePosted.store(true); }
    void letWakesThrough() { m_wakePosted.store(false); }
    bool releaseWakes()
    {
        m_wakePosted.store(false);
        // A reading handed over before the release found the wake-ups held: it is this
        // worker's to send (unless one handed over since posted a wake-up after all).
        return !(m_queue.waiting() > 0 && !m_wakePosted.exchange(true));
    }

    PublishQueue &m_queue;
    const PublishOptions m_options;

private:
    void keepTick();

    std::atomic<bool> &m_wakePosted;
    std::unique_ptr<QTimer> m_keepTimer;
    QElapsedTimer m_sinceKeep;
    int m_keepTicks = 0;
};
