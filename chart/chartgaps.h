#pragma once

// Where a series' readings pause: a reading that comes much later than the series' usual
// interval (the link was lost, a trigger waited, the display held, the recording paused)
// begins after a gap, which the chart never bridges with a line. No widget needed.

#include <QString>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <vector>

class ChartGaps
{
public:
    static constexpr std::size_t npos = std::size_t(-1);
    // A spacing longer than this many usual intervals is a gap...
    static constexpr double factor = 5.0;
    // ...and so is never one shorter than this (a hiccup of a fast series is none).
    static constexpr qint64 leastMsecs = 1000;
    // The usual interval is the median of this many latest spacings.
    static constexpr std::size_t recent = 9;

    // Takes the time of the series' next reading (msecs, never falling); returns whether it
    // begins after a gap. The first three readings never do: the usual interval is not known
    // before two spacings.
    bool append(qint64 msecs);
    void clear();

    // The readings that begin after a gap, rising.
    const std::vector<std::size_t> &starts() const { return gapStarts; }
    bool isEmpty() const { return gapStarts.empty(); }
    // Whether a gap lies between reading a and a later reading b: one of a + 1 .. b begins
    // after one.
    bool between(std::size_t a, std::size_t b) const;
    // The first reading at index or later that begins after a gap; npos when none does.
    std::size_t firstAtOrAfter(std::size_t index) const;
    // The usual interval as of the latest reading (the median of the latest spacings); 0
    // before two spacings.
    double usualInterval() const;

    // A gap's duration as the chart labels it: "0.4 s", "42 s", "3 min 5 s", "2 h 10 min",
    // "3 d 4 h".
    static QString durationText(qint64 msecs);

private:
    std::vector<std::size_t> gapStarts;
    std::array<qint64, recent> spacings{}; // a ring of the latest spacings
    std::size_t spacingCount = 0;          // every spacing so far
    std::size_t readings = 0;
    qint64 lastMsecs = 0;
};
