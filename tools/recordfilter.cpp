#include "recordfilter.h"

#include <limits>

bool RecordFilter::offer(const DMMData &reading, qint64 elapsedMs)
{
    if (finished())
        return false;
    if (m_options.intervalMs <= 0 || m_ticks.passed(elapsedMs))
        m_sampleDue = true;
    // The limit is this object's business: the rules never refuse for it, and the
    // clear they ask for on a change of function has nothing to empty here.
    const RecordingRules::Decision decision = m_rules.judge(
        reading, m_sampleDue, std::numeric_limits<int>::max(), m_options.skipRepeat, 0);
    if (!decision.record)
        return false;
    ++m_recorded;
    return true;
}
