#pragma once

// The readings waiting for one destination, shared between the thread that records and the
// publisher's own thread: a bounded first-in first-out queue that drops its oldest entries
// when full, the entries on their way (sent, not yet acknowledged), the counters and the
// publisher's state. Every member is thread-safe; none waits for the network.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <deque>
#include <vector>

// One entry: the payload for the destination and, for a plain-number topic, the value.
struct PublishItem {
    QByteArray payload;
    double value = 0;
    bool hasValue = false;
    bool marker = false; // a marker's message, not a reading: not counted as published
};

// What a status bar or a summary shows of one destination.
struct PublishStatus {
    enum class State {
        Starting,  // first connection under way
        Connected, // the destination takes readings
        Retrying,  // not reachable now; `reason` says why, the next try is on its way
        Failed,    // refused at start (unknown host, login refused, ...): nothing is sent
        Stopped,   // finished
    };
    State state = State::Starting;
    QString reason;       // why Retrying or Failed, one line
    qint64 published = 0; // acknowledged by the destination
    qint64 queued = 0;    // waiting or on their way, not acknowledged yet
    qint64 dropped = 0;   // dropped: the oldest when the queue was full, or refused for good
    QString refused;      // why the destination last refused readings for good, if it did
};

class PublishQueue
{
public:
    explicit PublishQueue(qsizetype capacity);

    // Appends `item`, dropping the oldest waiting entry first when the queue is full.
    // Returns the number of entries waiting afterwards.
    qsizetype push(PublishItem item);

    // Moves up to `count` of the oldest waiting entries onto their way and returns them.
    std::vector<PublishItem> take(qsizetype count);
    // `count` entries on their way arrived; `counted` false for messages that are no
    // readings (they leave the queue without counting as published).
    void acknowledge(qsizetype count, bool counted = true);
    // Entries on their way did not arrive: they wait again in front of the others, in
    // their order; the oldest are dropped beyond the capacity.
    void putBack(std::vector<PublishItem> items);
    // `count` entries on their way were refused by the destination for good, for `reason`.
    void reject(qsizetype count, const QString &reason);

    qsizetype waiting() const;
    qsizetype capacity() const { return m_capacity; }

    PublishStatus status() const;
    // Sets the state; true when it changed (state or reason).
    bool setState(PublishStatus::State state, const QString &reason = QString());

    // Blocks until nothing waits or is on its way, or `timeoutMs` passed. True when drained.
    bool waitDrained(int timeoutMs);
    // The first state after Starting: how the start went, whatever came after it (Starting
    // until then).
    PublishStatus::State startedAs() const;
    // Blocks until the state is not Starting, or `timeoutMs` passed. Returns startedAs().
    PublishStatus::State waitStarted(int timeoutMs);

private:
    void trimLocked();

    const qsizetype m_capacity;
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    std::deque<PublishItem> m_items;
    qsizetype m_onTheWay = 0;
    PublishStatus m_status;
    PublishStatus::State m_startedAs = PublishStatus::State::Starting;
};
