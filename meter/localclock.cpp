#include "localclock.h"

#include <limits>

namespace LocalClock
{

QDateTime now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

QDateTime at(qint64 msecsSinceEpoch)
{
    // Zones change their offset on whole seconds: one look-up serves a whole second. Each
    // thread keeps its own, so that decoders in several threads share nothing.
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local int cachedOffset = 0;
    qint64 second = msecsSinceEpoch / 1000;
    if (msecsSinceEpoch % 1000 < 0)
        --second; // before 1970 the second starts below the instant
    if (second != cachedSecond) {
        cachedOffset = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime).offsetFromUtc();
        cachedSecond = second;
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, cachedOffset);
}

} // namespace LocalClock
