/*
 * Keeps the meter's readings in a deque capped at the capacity and numbers each one as it arrives,
 * so that readers in other threads can follow the stream by number. Every access takes the one
 * mutex. added() is emitted after the lock is released, so a slot that reads the meter back does
 * not wait on it.
 */
#include "scpimeter.h"

#include <QMutexLocker>

// A capacity of 0 or less becomes 1, so the buffer always keeps the latest reading.
ScpiMeter::ScpiMeter(const QString &serial, const QString &version, int capacity, QObject *parent)
    : QObject(parent), m_serial(serial), m_version(version), m_capacity(qMax(1, capacity))
{
}

void ScpiMeter::add(const DMMData &reading)
{
    add(Scpi::Reading::from(reading));
}

void ScpiMeter::add(Scpi::Reading reading)
{
    quint64 number = 0;
    {
        QMutexLocker lock(&m_mutex);
        number = ++m_number;
        reading.number = number;
        m_readings.push_back(reading);
        // Only the oldest readings are dropped, so the numbers held stay consecutive, which next()
        // relies on.
        while (int(m_readings.size()) > m_capacity)
            m_readings.pop_front();
    }
    emit added(number);
}

int ScpiMeter::points() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_readings.size());
}

quint64 ScpiMeter::lastNumber() const
{
    QMutexLocker lock(&m_mutex);
    return m_number;
}

bool ScpiMeter::latest(Scpi::Reading *reading) const
{
    QMutexLocker lock(&m_mutex);
    if (m_readings.empty())
        return false;
    *reading = m_readings.back();
    return true;
}

bool ScpiMeter::next(quint64 after, Scpi::Reading *reading) const
{
    QMutexLocker lock(&m_mutex);
    if (m_readings.empty() || m_readings.back().number <= after)
        return false;
    // Numbers go up by one along the buffer: the one wanted is found by its distance from
    // the end (the oldest held when it is gone already).
    const quint64 newer = m_readings.back().number - after;
    // With readings 40 to 50 held (11 of them): after 47 gives newer 3 and index 8, which is
    // reading 48. After 10 gives newer 40, capped to 11, which is index 0, reading 40.
    const std::size_t back = std::size_t(qMin<quint64>(newer, m_readings.size()));
    *reading = m_readings[m_readings.size() - back];
    return true;
}

QList<Scpi::Reading> ScpiMeter::last(int count) const
{
    QMutexLocker lock(&m_mutex);
    QList<Scpi::Reading> readings;
    const int n = qMax(0, qMin(count, int(m_readings.size())));
    readings.reserve(n);
    for (auto it = m_readings.end() - n; it != m_readings.end(); ++it)
        readings.append(*it);
    return readings;
}
