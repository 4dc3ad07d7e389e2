#pragma once

// The readings waiting for one destination, shared between the thread that records and the
// publisher's own thread: a first-in first-out queue, the entries on their way (sent, not yet
// acknowledged), the counters and the publisher's state. Every member is thread-safe; none
// waits for the network, and push() never touches the disk.
//
// Without a store the queue holds at most its capacity and drops its oldest entries when
// full. With a store (useStore()), what is not acknowledged goes to disk (keep(), in the
// publisher's thread): at once while the destination does not take readings, after
// PublishOptions::storeAfterMs while it does (what it acknowledges before never costs a
// write). Beyond the capacity the oldest entries that are on disk leave the memory and are
// read back from there in their turn; the logs of recorders that ended before they could
// deliver are sent first. The store's own bound gives up the oldest, counted.

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

class PublishStore;

// One entry: the payload for the destination and, for a plain-number topic, the value.
struct PublishItem {
    QByteArray payload;
    double value = 0;
    bool hasValue = false;
    bool marker = false; // a marker's message, not a reading: not counted as published
    // Given by the queue.
    QByteArray topic; // MQTT: the topic, when not the publisher's own (one read from a store)
    qint64 seq = -1;  // the entry's number in its log
    int source = 0;   // its log: 0 this queue's, others logs adopted from the store
    qint64 bornMs = 0;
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
    QString reason;        // why Retrying or Failed, one line
    qint64 published = 0;  // acknowledged by the destination
    qint64 queued = 0;     // waiting or on their way, not acknowledged yet
    qint64 dropped = 0;    // dropped: the oldest when the queue was full, or refused for good
    QString refused;       // why the destination last refused readings for good, if it did
    qint64 rejected = 0;   // of `dropped`: refused by the destination (`refused` says why)
    qint64 givenUp = 0;    // of `dropped`: given up for the store's bound
    bool stored = false;   // what is queued is kept on disk, for this recorder or the next
    qint64 storeLimit = 0; // the store's bound in bytes
};

class PublishQueue
{
public:
    explicit PublishQueue(qsizetype capacity);
    ~PublishQueue();
    PublishQueue(const PublishQueue &) = delete;
    PublishQueue &operator=(const PublishQueue &) = delete;

    // Appends `item`, dropping the oldest waiting entry first when the queue is full.
    // Returns the number of entries waiting afterwards.
    qsizetype push(PublishItem item);

    // Moves up to `count` of the oldest waiting entries onto their way and returns them.
    std::vector<PublishItem> take(qsizetype count);
    // The `count` oldest entries on their way arrived; `counted` false for messages that are
    // no readings (they leave the queue without counting as published).
    void acknowledge(qsizetype count, bool counted = true);
    // These entries on their way arrived (counted as published unless a marker's).
    void acknowledge(const std::vector<PublishItem> &items);
    void acknowledgeOne(const PublishItem &item);
    // Entries on their way did not arrive: they wait again in front of the others, in
    // their order; the oldest are dropped beyond the capacity.
    void putBack(std::vector<PublishItem> items);
    // The `count` oldest entries on their way were refused by the destination for good, for
    // `reason`.
    void reject(qsizetype count, const QString &reason);
    void rejectOne(const PublishItem &item, const QString &reason);

    // Keeps what is not acknowledged on `store` from now on (before the first push()).
    // `storeAfterMs`: how long an entry may wait for its acknowledgement in memory alone
    // while the destination takes readings.
    void useStore(std::unique_ptr<PublishStore> store, int storeAfterMs);
    bool hasStore() const { return m_store != nullptr; }
    // Writes what is due to the store, moves its cursors, takes over the logs of recorders
    // that are gone (`adopt`), gives up what is beyond its bound. The publisher's thread
    // calls it now and then; true when entries wait.
    bool keep(bool adopt);
    // True while the destination takes no readings: each one goes to disk at once then
    // (spillNow()), not at the next keep().
    bool storesAtOnce() const { return m_storesAtOnce.load(std::memory_order_relaxed); }
    // Writes to the store what is due now: any thread (the recorder's, while the destination
    // takes nothing, so that a reading is on disk before the next one is recorded).
    void spillNow()
    {
        if (!m_store)
            return;
        QMutexLocker storeLock(&m_storeMutex);
        spill(false);
    }
    // At the end, the publisher's thread stopped: everything not acknowledged to the store,
    // which lets go of its logs.
    void closeStore();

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
    void settleLocked(PublishItem item, bool counted, bool refused);
    std::deque<PublishItem>::iterator flightOf(const PublishItem &item);
    qint64 ownInMemoryFromLocked() const;
    // Both with m_storeMutex held.
    void spill(bool everything);
    bool keepLocked(bool adopt);

    const qsizetype m_capacity;
    mutable QMutex m_mutex;
    // Serialises the calls on the store (the publisher's thread, and spillNow() from any);
    // taken before m_mutex, never while holding it.
    QMutex m_storeMutex;
    QWaitCondition m_changed;
    std::deque<PublishItem> m_items;  // this queue's own, not taken yet, in order
    std::deque<PublishItem> m_front;  // put back: they go first
    std::deque<PublishItem> m_flight; // on their way, in the order taken
    qint64 m_nextSeq = 0;
    QElapsedTimer m_clock;
    // With a store (its calls are made in the publisher's thread, outside the mutex).
    std::unique_ptr<PublishStore> m_store;
    std::atomic<bool> m_storesAtOnce{false};
    int m_storeAfterMs = 0;
    qint64 m_writtenTo = 0;       // the own entries below this seq are on disk unless acknowledged
    qint64 m_droppedTo = 0;       // the own entries below this seq are no longer on disk
    qint64 m_backlog = 0;         // entries on disk only, not in memory
    qint64 m_ownBacklogFrom = -1; // evicted: the own log is to be read from there
    qint64 m_ownReadTo = -1;      // the own log was read up to here
    PublishStatus m_status;
    PublishStatus::State m_startedAs = PublishStatus::State::Starting;
};
