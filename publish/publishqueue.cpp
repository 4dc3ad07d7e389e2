/*
 * Buffers items between push() and a sender that take()s them and then acknowledges, rejects or
 * puts them back, with an optional disk store behind the buffer. An own item moves from m_items,
 * or from m_front once put back, into m_flight until it is settled. With a store, spill() writes
 * items older than storeAfterMs, push() lets written items above capacity leave memory, and take()
 * reads that backlog and adopted logs back before memory. m_mutex guards the deques and counters;
 * m_storeMutex is taken before it whenever both are held, and disk calls run without m_mutex.
 * m_changed wakes waitDrained() and waitStarted().
 */
#include "publishqueue.h"

#include "publishstore.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

namespace
{
// This is the cursor for an adopted source that holds nothing in memory, above any real seq.
constexpr qint64 kNoSeq = std::numeric_limits<qint64>::max();
constexpr int kBacklogRounds = 4; // reads of the store in one take() at most
} // namespace

// A capacity below 1 is raised to 1, so push() always keeps the newest item.
PublishQueue::PublishQueue(qsizetype capacity) : m_capacity(qMax<qsizetype>(1, capacity))
{
    m_clock.start();
}

PublishQueue::~PublishQueue() = default;

void PublishQueue::useStore(std::unique_ptr<PublishStore> store, int storeAfterMs)
{
    QMutexLocker lock(&m_mutex);
    m_store = std::move(store);
    m_storeAfterMs = qMax(0, storeAfterMs);
    m_status.stored = m_store != nullptr;
    m_status.storeLimit = m_store ? m_store->limit() : 0;
}

qsizetype PublishQueue::push(PublishItem item)
{
    QMutexLocker lock(&m_mutex);
    // Own items get increasing seqs and source 0. bornMs feeds the storeAfterMs age test in
    // spill().
    item.seq = m_nextSeq++;
    item.source = 0;
    item.bornMs = m_clock.elapsed();
    // Without a store, the oldest item makes room and is counted as dropped. For example, with
    // capacity 2 holding seqs 5 and 6, pushing 7 drops 5.
    if (!m_store && qsizetype(m_items.size()) >= m_capacity) {
        m_items.pop_front();
        ++m_status.dropped;
    }
    m_items.push_back(std::move(item));
    if (m_store) {
        // Beyond the capacity, what is on disk leaves the memory: it is read back in its turn.
        while (qsizetype(m_items.size()) > m_capacity && m_items.front().seq < m_writtenTo &&
               m_items.front().seq >= m_droppedTo) {
            const qint64 seq = m_items.front().seq;
            if (seq >= m_ownReadTo) {
                ++m_backlog;
                if (m_ownBacklogFrom < 0)
                    m_ownBacklogFrom = seq;
            }
            m_items.pop_front();
        }
    }
    // The count leaves out items in flight.
    return qsizetype(m_items.size() + m_front.size());
}

std::vector<PublishItem> PublishQueue::take(qsizetype count)
{
    // With no store, the locker gets null and locks nothing.
    QMutexLocker storeLock(m_store ? &m_storeMutex : nullptr);
    QMutexLocker lock(&m_mutex);
    std::vector<PublishItem> out;
    const auto move = [&](std::deque<PublishItem> &from) {
        while (qsizetype(out.size()) < count && !from.empty()) {
            out.push_back(from.front());
            m_flight.push_back(std::move(from.front()));
            from.pop_front();
        }
    };
    // Put-back items go first, so a retry keeps its place ahead of newer items.
    move(m_front);
    for (int round = 0; m_store && round < kBacklogRounds && qsizetype(out.size()) < count;
         ++round) {
        const qint64 from = m_ownBacklogFrom;
        m_ownBacklogFrom = -1;
        // m_mutex is released for the disk reads so push() and acknowledgements can proceed. The
        // store mutex still keeps keep() and closeStore() out.
        lock.unlock();
        if (from >= 0)
            m_store->readOwnFrom(from);
        std::vector<int> sources;
        std::vector<StoredRecord> records;
        if (m_store->backlogPending())
            records = m_store->readBacklog(count - qsizetype(out.size()), &sources);
        const qint64 readTo = m_store->ownReadPosition();
        lock.relock();
        m_ownReadTo = qMax(m_ownReadTo, readTo);
        if (!records.empty()) {
            const qint64 inMemory = ownInMemoryFromLocked();
            for (size_t i = 0; i < records.size(); ++i) {
                StoredRecord &record = records[i];
                PublishItem item;
                item.payload = std::move(record.payload);
                item.topic = std::move(record.topic);
                item.marker = record.marker;
                item.seq = record.seq;
                item.source = sources[i];
                // Adopted records and own records below the first seq in memory were counted in
                // m_backlog. Own records still in m_items were not counted, and they are pruned
                // from m_items below.
                if (item.source != 0 || item.seq < inMemory)
                    m_backlog = qMax<qint64>(0, m_backlog - 1);
                out.push_back(item);
                m_flight.push_back(std::move(item));
            }
            continue;
        }
        // No records came back, but push() evicted more during the read, so another round reads
        // those.
        if (m_ownBacklogFrom >= 0)
            continue; // more left the memory meanwhile
        break;
    }
    // Memory is sent only once the disk backlog is empty and nothing new has left memory, which
    // keeps seqs in order across disk and memory.
    if (qsizetype(out.size()) < count && m_ownBacklogFrom < 0 &&
        (!m_store || !m_store->backlogPending())) {
        // The backlog on disk is sent: memory next. What the own log gave already is not
        // sent again from there.
        while (!m_items.empty() && m_items.front().seq < m_ownReadTo)
            m_items.pop_front();
        move(m_items);
    }
    return out;
}

qint64 PublishQueue::ownInMemoryFromLocked() const
{
    return m_items.empty() ? m_nextSeq : m_items.front().seq;
}

std::deque<PublishItem>::iterator PublishQueue::flightOf(const PublishItem &item)
{
    // Acknowledgements come in order, almost always: the first one is the one.
    return std::find_if(m_flight.begin(), m_flight.end(), [&](const PublishItem &f) {
        // Seq and source are compared together, so items from different sources with equal seqs
        // are told apart.
        return f.seq == item.seq && f.source == item.source;
    });
}

void PublishQueue::settleLocked(PublishItem item, bool counted, bool refused)
{
    // A refusal counts as dropped and rejected. Markers settle like other items but never count as
    // published.
    if (refused) {
        ++m_status.dropped;
        ++m_status.rejected;
    } else if (counted && !item.marker) {
        ++m_status.published;
    }
}

void PublishQueue::acknowledge(qsizetype count, bool counted)
{
    QMutexLocker lock(&m_mutex);
    // Settles the oldest count items in flight, for a destination that acknowledges in order.
    for (qsizetype i = 0; i < count && !m_flight.empty(); ++i) {
        if (counted)
            ++m_status.published;
        m_flight.pop_front();
    }
    m_changed.wakeAll();
}

void PublishQueue::acknowledge(const std::vector<PublishItem> &items)
{
    QMutexLocker lock(&m_mutex);
    for (const PublishItem &item : items) {
        const auto it = flightOf(item);
        // An item no longer in flight, because it is already settled or put back, is skipped.
        if (it == m_flight.end())
            continue;
        settleLocked(std::move(*it), true, false);
        m_flight.erase(it);
    }
    m_changed.wakeAll();
}

void PublishQueue::acknowledgeOne(const PublishItem &item)
{
    acknowledge(std::vector<PublishItem>{item});
}

void PublishQueue::putBack(std::vector<PublishItem> items)
{
    QMutexLocker lock(&m_mutex);
    for (const PublishItem &item : items) {
        const auto it = flightOf(item);
        if (it != m_flight.end())
            m_flight.erase(it);
    }
    // The items return ahead of m_front in their given order, so the next take() resends them
    // first. Only without a store is memory trimmed back to capacity, dropping put-back items
    // before queued ones.
    m_front.insert(m_front.begin(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    if (!m_store)
        trimLocked();
    m_changed.wakeAll();
}

void PublishQueue::reject(qsizetype count, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    for (qsizetype i = 0; i < count && !m_flight.empty(); ++i) {
        m_flight.pop_front();
        ++m_status.dropped;
        ++m_status.rejected;
    }
    // The reason is kept only when something was rejected.
    if (count > 0)
        m_status.refused = reason;
    m_changed.wakeAll();
}

void PublishQueue::rejectOne(const PublishItem &item, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    const auto it = flightOf(item);
    if (it != m_flight.end()) {
        settleLocked(std::move(*it), false, true);
        m_flight.erase(it);
        m_status.refused = reason;
    }
    m_changed.wakeAll();
}

void PublishQueue::trimLocked()
{
    while (qsizetype(m_front.size() + m_items.size()) > m_capacity) {
        if (!m_front.empty())
            m_front.pop_front();
        else
            m_items.pop_front();
        ++m_status.dropped;
    }
}

qsizetype PublishQueue::waiting() const
{
    QMutexLocker lock(&m_mutex);
    // Items in flight are not waiting, but the backlog on disk is.
    return qsizetype(m_items.size() + m_front.size()) + qsizetype(m_backlog);
}

PublishStatus PublishQueue::status() const
{
    QMutexLocker lock(&m_mutex);
    PublishStatus status = m_status;
    // Unlike waiting(), queued includes items in flight.
    status.queued = qint64(m_items.size() + m_front.size() + m_flight.size()) + m_backlog;
    return status;
}

bool PublishQueue::setState(PublishStatus::State state, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    // False means nothing changed, so a caller can skip reporting the same state twice.
    if (m_status.state == state && m_status.reason == reason)
        return false;
    m_status.state = state;
    m_status.reason = reason;
    // With a store, this records whether the destination is in neither Connected nor Starting.
    m_storesAtOnce.store(m_store && state != PublishStatus::State::Connected &&
                         state != PublishStatus::State::Starting);
    // m_startedAs latches the first state other than Starting, which waitStarted() and startedAs()
    // report.
    if (m_startedAs == PublishStatus::State::Starting)
        m_startedAs = state;
    m_changed.wakeAll();
    return true;
}

PublishStatus::State PublishQueue::startedAs() const
{
    QMutexLocker lock(&m_mutex);
    return m_startedAs;
}

bool PublishQueue::waitDrained(int timeoutMs)
{
    // A negative timeout is treated as 0, which gives one check and no wait.
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    QMutexLocker lock(&m_mutex);
    const auto drained = [this] {
        return m_items.empty() && m_front.empty() && m_flight.empty() && m_backlog == 0;
    };
    while (!drained()) {
        // A failed destination will not drain, so waiting stops at once. The result says whether
        // the queue was drained at that moment.
        if (m_status.state == PublishStatus::State::Failed || !m_changed.wait(&m_mutex, deadline))
            break;
    }
    return drained();
}

PublishStatus::State PublishQueue::waitStarted(int timeoutMs)
{
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    QMutexLocker lock(&m_mutex);
    while (m_startedAs == PublishStatus::State::Starting) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_startedAs;
}

void PublishQueue::spill(bool everything)
{
    std::vector<StoredRecord> records;
    qint64 upTo = 0;
    {
        QMutexLocker lock(&m_mutex);
        const PublishStatus::State state = m_status.state;
        const bool taking =
            state == PublishStatus::State::Connected || state == PublishStatus::State::Starting;
        upTo = m_nextSeq;
        // While the destination takes items, writes wait for m_storeAfterMs, so an item
        // acknowledged within that time never reaches the disk. For example, with storeAfterMs
        // 2000 at clock 10000, due is 8000, and an own item born at 9000 caps upTo at its seq.
        if (!everything && taking) {
            // What the destination takes gets its time to acknowledge before it costs a write:
            // whether it still waits, is on its way or was put back.
            const qint64 due = m_clock.elapsed() - m_storeAfterMs;
            for (const auto *items : {&m_front, &m_flight, &m_items})
                for (const PublishItem &item : *items)
                    if (item.source == 0 && item.bornMs > due) {
                        upTo = qMin(upTo, item.seq);
                        // m_items is in seq order, so its first young item is its lowest. m_front
                        // and m_flight are scanned whole.
                        if (items == &m_items)
                            break; // in the order of their seqs
                    }
        }
        // Seqs below m_writtenTo are already on disk and seqs below m_droppedTo are given up, so
        // only [from, upTo) is written.
        const qint64 from = qMax(m_writtenTo, m_droppedTo);
        if (upTo <= from)
            return;
        using Iterator = std::deque<PublishItem>::const_iterator;
        const auto collect = [&](Iterator begin, Iterator end) {
            for (auto item = begin; item != end; ++item) {
                if (item->source != 0 || item->seq < from || item->seq >= upTo)
                    continue;
                StoredRecord record;
                record.seq = item->seq;
                record.marker = item->marker;
                record.topic = item->topic;
                record.payload = item->payload;
                records.push_back(std::move(record));
            }
        };
        collect(m_front.cbegin(), m_front.cend());
        collect(m_flight.cbegin(), m_flight.cend());
        // The queue is in the order of its seqs: only its tail is new to the store, so a
        // spill after every reading costs that reading, not the whole queue.
        auto tail = m_items.cend();
        while (tail != m_items.cbegin() && std::prev(tail)->seq >= from)
            --tail;
        collect(tail, m_items.cend());
    }
    // m_front, m_flight and m_items interleave in seq, so records are sorted before the append,
    // which runs outside m_mutex.
    std::sort(records.begin(), records.end(),
              [](const StoredRecord &a, const StoredRecord &b) { return a.seq < b.seq; });
    // On failure m_writtenTo stays put, so the same range is collected again.
    if (!m_store->append(records))
        return; // tried again at the next keep()
    QMutexLocker lock(&m_mutex);
    m_writtenTo = qMax(m_writtenTo, upTo);
}

bool PublishQueue::keep(bool adopt)
{
    // Without a store there is nothing to sync, and the result only says whether items wait.
    if (!m_store)
        return waiting() > 0;
    QMutexLocker storeLock(&m_storeMutex);
    return keepLocked(adopt);
}

bool PublishQueue::keepLocked(bool adopt)
{
    if (adopt) {
        const qint64 found = m_store->adopt();
        QMutexLocker lock(&m_mutex);
        // Records found in other logs stay counted in m_backlog until they are read back or given
        // up.
        m_backlog += found;
    }
    spill(false);
    qint64 ownLowest = 0;
    qint64 inMemory = 0;
    qint64 ownBacklogFrom = -1;
    std::map<int, qint64> lowest; // of the adopted logs, held in memory
    {
        QMutexLocker lock(&m_mutex);
        ownLowest = ownInMemoryFromLocked();
        // What left the memory is to be read from the own log: the store knows from now on
        // (and counts it when its bound gives it up).
        ownBacklogFrom = m_ownBacklogFrom;
        m_ownBacklogFrom = -1;
        if (ownBacklogFrom >= 0)
            ownLowest = qMin(ownLowest, ownBacklogFrom);
        for (const auto *items : {&m_front, &m_flight})
            for (const PublishItem &item : *items) {
                if (item.source == 0) {
                    ownLowest = qMin(ownLowest, item.seq);
                } else {
                    // For each adopted source this keeps the lowest seq held in m_front or
                    // m_flight. A source that holds none gets kNoSeq below.
                    auto it = lowest.emplace(item.source, kNoSeq).first;
                    it->second = qMin(it->second, item.seq);
                }
            }
        inMemory = ownInMemoryFromLocked();
    }
    if (ownBacklogFrom >= 0)
        m_store->readOwnFrom(ownBacklogFrom);
    m_store->setCursor(0, ownLowest);
    for (int source = 1; source < m_store->sources(); ++source) {
        const auto it = lowest.find(source);
        m_store->setCursor(source, it == lowest.end() ? kNoSeq : it->second);
    }
    // What the store gives up counts as given up and dropped and leaves m_backlog. Own items below
    // the new ownDroppedTo are then removed from memory and counted the same way.
    const PublishStore::GivenUp given = m_store->sync(inMemory);
    QMutexLocker lock(&m_mutex);
    m_status.givenUp += given.count;
    m_status.dropped += given.count;
    m_backlog = qMax<qint64>(0, m_backlog - given.count);
    m_droppedTo = qMax(m_droppedTo, given.ownDroppedTo);
    while (!m_items.empty() && m_items.front().seq < m_droppedTo) {
        m_items.pop_front();
        ++m_status.givenUp;
        ++m_status.dropped;
    }
    if (given.count > 0)
        m_changed.wakeAll();
    // Items in flight do not count here; the result is true only while something waits to be
    // taken.
    return !m_items.empty() || !m_front.empty() || m_backlog > 0;
}

void PublishQueue::closeStore()
{
    if (!m_store)
        return;
    QMutexLocker storeLock(&m_storeMutex);
    // everything ignores the storeAfterMs delay, so every own item held is written before the
    // store closes.
    spill(true);
    keepLocked(false);
    bool ownDelivered = false;
    {
        QMutexLocker lock(&m_mutex);
        // What is held in memory but no longer on disk (given up for the bound meanwhile)
        // goes with the memory.
        for (auto *items : {&m_front, &m_flight, &m_items})
            for (auto it = items->begin(); it != items->end();) {
                if (it->seq < m_store->droppedTo(it->source)) {
                    it = items->erase(it);
                    ++m_status.givenUp;
                    ++m_status.dropped;
                } else {
                    ++it;
                }
            }
        // The own log counts as delivered only when no own item is in memory, put back or in
        // flight, none has left memory without being passed on, and the store has no own backlog
        // pending.
        ownDelivered = m_items.empty() && m_ownBacklogFrom < 0 &&
                       std::none_of(m_front.begin(), m_front.end(),
                                    [](const PublishItem &i) { return i.source == 0; }) &&
                       std::none_of(m_flight.begin(), m_flight.end(),
                                    [](const PublishItem &i) { return i.source == 0; }) &&
                       !m_store->ownBacklogPending();
    }
    m_store->close(ownDelivered);
}
