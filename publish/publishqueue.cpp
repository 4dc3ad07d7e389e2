#include "publishqueue.h"

#include <QDeadlineTimer>

PublishQueue::PublishQueue(qsizetype capacity) : m_capacity(qMax<qsizetype>(1, capacity)) {}

qsizetype PublishQueue::push(PublishItem item)
{
    QMutexLocker lock(&m_mutex);
    if (qsizetype(m_items.size()) >= m_capacity) {
        m_items.pop_front();
        ++m_status.dropped;
    }
    m_items.push_back(std::move(item));
    return qsizetype(m_items.size());
}

std::vector<PublishItem> PublishQueue::take(qsizetype count)
{
    QMutexLocker lock(&m_mutex);
    const qsizetype n = qMin(count, qsizetype(m_items.size()));
    std::vector<PublishItem> out;
    out.reserve(size_t(n));
    for (qsizetype i = 0; i < n; ++i) {
        out.push_back(std::move(m_items.front()));
        m_items.pop_front();
    }
    m_onTheWay += n;
    return out;
}

void PublishQueue::acknowledge(qsizetype count, bool counted)
{
    QMutexLocker lock(&m_mutex);
    count = qMin(count, m_onTheWay);
    m_onTheWay -= count;
    if (counted)
        m_status.published += count;
    m_changed.wakeAll();
}

void PublishQueue::putBack(std::vector<PublishItem> items)
{
    QMutexLocker lock(&m_mutex);
    m_onTheWay -= qMin(qsizetype(items.size()), m_onTheWay);
    m_items.insert(m_items.begin(), std::make_move_iterator(items.begin()),
                   std::make_move_iterator(items.end()));
    trimLocked();
    m_changed.wakeAll();
}

void PublishQueue::reject(qsizetype count, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    count = qMin(count, m_onTheWay);
    m_onTheWay -= count;
    m_status.dropped += count;
    m_status.refused = reason;
    m_changed.wakeAll();
}

void PublishQueue::trimLocked()
{
    while (qsizetype(m_items.size()) > m_capacity) {
        m_items.pop_front();
        ++m_status.dropped;
    }
}

qsizetype PublishQueue::waiting() const
{
    QMutexLocker lock(&m_mutex);
    return qsizetype(m_items.size());
}

PublishStatus PublishQueue::status() const
{
    QMutexLocker lock(&m_mutex);
    PublishStatus status = m_status;
    status.queued = qint64(m_items.size()) + m_onTheWay;
    return status;
}

bool PublishQueue::setState(PublishStatus::State state, const QString &reason)
{
    QMutexLocker lock(&m_mutex);
    if (m_status.state == state && m_status.reason == reason)
        return false;
    m_status.state = state;
    m_status.reason = reason;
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
    QDeadlineTimer deadline(qMax(0, timeoutMs));
    QMutexLocker lock(&m_mutex);
    while (!m_items.empty() || m_onTheWay > 0) {
        if (m_status.state == PublishStatus::State::Failed || !m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_items.empty() && m_onTheWay == 0;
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
