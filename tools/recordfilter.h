#pragma once

// Which readings a recording without a window keeps: the window's recording rules, with a
// sample gate that opens once per interval and a limit that ends the recording. A change of
// function does not end it.

#include "recordingrules.h"
#include "sampleticks.h"

#include <QtGlobal>

class DMMData;

class RecordFilter
{
public:
    struct Options {
        qint64 intervalMs = 500; // at most one reading per interval; 0 = every reading
        qint64 points = 0;       // the recording ends after this many readings; 0 = no limit
        bool skipRepeat = false;
    };

    explicit RecordFilter(const Options &options) : m_options(options), m_ticks(options.intervalMs)
    {
    }

    // Judges one decoded reading that arrived `elapsedMs` after the recording started (a
    // clock that never goes back). The gate opens at the start and again at every whole
    // interval since then, as a timer of that period would; the first reading without HOLD
    // that finds it open closes it, whether it is kept or not. True when the reading is
    // recorded; never once the limit is reached.
    bool offer(const DMMData &reading, qint64 elapsedMs);

    qint64 recorded() const { return m_recorded; }
    bool finished() const { return m_options.points > 0 && m_recorded >= m_options.points; }

private:
    Options m_options;
    RecordingRules m_rules;
    bool m_sampleDue = true;
    SampleTicks m_ticks;
    qint64 m_recorded = 0;
};
