#pragma once

// The ticks of a sample interval read off a clock that never goes back, for intervals too
// short for a timer worth waking up for: a tick falls at every whole interval since the
// clock started, as a timer of that period would fire.

#include <QtGlobal>

class SampleTicks
{
public:
    explicit SampleTicks(qint64 intervalMs = 0) : m_intervalMs(intervalMs) {}

    // True when at least one tick fell since the last call (or since the start), `elapsedMs`
    // after the clock started. Several ticks between two calls count as one, like timer
    // events that all set the same flag.
    bool passed(qint64 elapsedMs)
    {
        if (m_intervalMs <= 0)
            return false;
        const qint64 tick = elapsedMs / m_intervalMs;
        if (tick <= m_tick)
            return false;
        m_tick = tick;
        return true;
    }

private:
    qint64 m_intervalMs = 0;
    qint64 m_tick = 0;
};
