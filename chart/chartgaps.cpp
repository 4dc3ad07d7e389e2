/*
 * Flags a reading as starting after a gap when its spacing is at least a second and more than five
 * times the median of up to nine latest spacings, kept in a ring. append records those reading
 * indexes in rising order, so between and firstAtOrAfter can binary-search them. durationText
 * formats a gap's length for the chart's labels.
 */
#include "chartgaps.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

bool ChartGaps::append(qint64 msecs)
{
    bool gap = false;
    if (readings > 0) {
        const qint64 spacing = std::max<qint64>(0, msecs - lastMsecs);
        const double usual = usualInterval();
        // Example: with a usual interval of 200 ms, a spacing of 1200 ms passes both tests. With a
        // usual interval of 100 ms, a spacing of 900 ms exceeds five intervals but is under a
        // second, so it is no gap.
        gap = spacingCount >= 2 && spacing >= leastMsecs && double(spacing) > factor * usual;
        if (gap)
            gapStarts.push_back(readings);
        // Gaps count too: when the series' pace changes for good, the median follows it
        // after a few readings.
        spacings[spacingCount % recent] = spacing;
        ++spacingCount;
    }
    lastMsecs = msecs;
    ++readings;
    return gap;
}

void ChartGaps::clear()
{
    *this = ChartGaps();
}

bool ChartGaps::between(std::size_t a, std::size_t b) const
{
    if (b <= a)
        return false;
    // Searching from a + 1 ignores a gap that begins at a itself, which lies before a rather than
    // between a and b.
    const std::size_t g = firstAtOrAfter(a + 1);
    return g != npos && g <= b;
}

std::size_t ChartGaps::firstAtOrAfter(std::size_t index) const
{
    const auto it = std::lower_bound(gapStarts.begin(), gapStarts.end(), index);
    return it == gapStarts.end() ? npos : *it;
}

double ChartGaps::usualInterval() const
{
    const std::size_t n = std::min(spacingCount, recent);
    if (n < 2)
        return 0.0;
    // Sorting a copy leaves the ring's slots in place for the next overwrite. Before the ring
    // fills, only the first n slots hold spacings.
    std::array<qint64, recent> sorted = spacings;
    std::sort(sorted.begin(), sorted.begin() + std::ptrdiff_t(n));
    // Example: spacings 300, 100, 400 and 200 give n = 4, and the median is (200 + 300) / 2 = 250.
    return n % 2 == 1 ? double(sorted[n / 2])
                      : (double(sorted[n / 2 - 1]) + double(sorted[n / 2])) / 2.0;
}

QString ChartGaps::durationText(qint64 msecs)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("ChartGaps", text); };
    if (msecs < 10000) {
        // Tenths of a second below ten seconds.
        const double seconds = std::round(double(std::max<qint64>(0, msecs)) / 100.0) / 10.0;
        return tr("%1 s").arg(seconds, 0, 'f', seconds == std::floor(seconds) ? 0 : 1);
    }
    // Rounds to the nearest second, so 59500 ms becomes 60 s and reads "1 min".
    const qint64 seconds = (msecs + 500) / 1000;
    if (seconds < 60)
        return tr("%1 s").arg(seconds);
    const qint64 minutes = seconds / 60;
    if (minutes < 60) {
        return seconds % 60 == 0 ? tr("%1 min").arg(minutes)
                                 : tr("%1 min %2 s").arg(minutes).arg(seconds % 60);
    }
    const qint64 hours = minutes / 60;
    if (hours < 24) {
        return minutes % 60 == 0 ? tr("%1 h").arg(hours)
                                 : tr("%1 h %2 min").arg(hours).arg(minutes % 60);
    }
    // Example: 90000000 ms is 25 hours, which reads "1 d 1 h".
    const qint64 days = hours / 24;
    return hours % 24 == 0 ? tr("%1 d").arg(days) : tr("%1 d %2 h").arg(days).arg(hours % 24);
}
