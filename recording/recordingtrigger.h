#pragma once

// A triggered recording: the readings are held back until a start condition, then recorded
// until a stop condition.
//
// - Start: a reading of the trigger's function and quantity (ReadingScope) rises above the start
//   level (the one before it of that function and unit was not above) or falls below it. The
//   first reading judged only tells where the value is: a value that is above already waits
//   until it has fallen and risen again. Without a start level the recording runs at once.
// - Pre-trigger: while it waits, the readings of the last preTriggerMs are held (at most
//   longestPreTrigger of them) and those of the last preTriggerMs before the start's reading
//   are recorded before it, oldest first; older ones are let go. A start sooner than that
//   records what it held.
// - Stop: a reading of the trigger's function and quantity above (below) the stop level after
//   the start (it is recorded, then nothing more), the stopAfterReadings-th reading from the
//   start (the start's own included, the pre-trigger's not; it is recorded), or the first
//   reading stopAfterMs or more after the start's (it is not recorded).
// Times are the readings' own. Levels are in the unit of the settings and are compared with
// the readings in the base unit, whichever range the meter shows them in.
//
// Each reading may carry a tag of the caller's (the recording session numbers its readings
// by their arrival), given back with it when it is recorded.

#include "readingscope.h"

#include <QDateTime>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class DMMData;

class RecordingTrigger
{
public:
    enum class Edge : quint8 { None, Above, Below };
    enum class State : quint8 {
        Off,     // no trigger: every reading is recorded
        Waiting, // for the start: readings are held for the pre-trigger
        Running, // recording, until a stop condition
        Stopped, // a stop condition was met: nothing more is recorded until rearm()
    };

    // The most readings the pre-trigger holds, whatever its time: at ten readings a second,
    // close to three hours.
    static constexpr int longestPreTrigger = 100000;

    struct Settings {
        Edge start = Edge::None;
        double startLevel = 0;
        Edge stop = Edge::None;
        double stopLevel = 0;
        qint64 stopAfterReadings = 0; // 0: none
        qint64 stopAfterMs = 0;       // 0: none
        qint64 preTriggerMs = 0;      // 0: none
        // The unit of the levels ("mV", "V", "k": ReadingScope::canonicalUnit()); empty: the
        // base unit of the first reading's quantity (V, A, Ω, F, Hz).
        QString unit;

        bool isActive() const
        {
            return start != Edge::None || stop != Edge::None || stopAfterReadings > 0 ||
                   stopAfterMs > 0;
        }
        // Why these settings cannot work (a negative time or count, a level that is not
        // finite, a pre-trigger without a start level); empty when they can.
        QString problem() const;
        bool operator==(const Settings &o) const
        {
            return start == o.start && startLevel == o.startLevel && stop == o.stop &&
                   stopLevel == o.stopLevel && stopAfterReadings == o.stopAfterReadings &&
                   stopAfterMs == o.stopAfterMs && preTriggerMs == o.preTriggerMs && unit == o.unit;
        }
        bool operator!=(const Settings &o) const { return !(*this == o); }
    };

    // What became of a reading given to take().
    struct Outcome {
        // To record now, in this order (the held readings before the start's own).
        std::vector<std::unique_ptr<DMMData>> record;
        // The tag each reading of `record` was taken with.
        std::vector<quint64> tags;
        bool started = false; // the start condition was met with this reading
        bool stopped = false; // a stop condition was met with this reading
    };

    RecordingTrigger() = default;
    explicit RecordingTrigger(const Settings &settings);

    const Settings &settings() const { return m_settings; }
    State state() const { return m_state; }

    Outcome take(std::unique_ptr<DMMData> reading, quint64 tag = 0);
    // A fresh recording: waiting again (or running, without a start level), nothing held.
    void rearm();

    // How many readings are held for the pre-trigger.
    int heldCount() const { return int(m_held.size()); }
    // "waiting: above 4.500 V" while it waits; empty otherwise. Before a reading told the
    // quantity of levels given without a unit: "waiting: above 4.500 (V, A, Ω, F or Hz)".
    QString waitingText() const;
    // Why it stopped: "below 3.000 V", "overload", "after 100 readings", "after 60 s"; empty
    // before.
    QString stopText() const { return m_stopText; }
    const ReadingScope &scope() const { return m_scope; }

    // "above 4.500 V".
    static QString edgeText(Edge edge, double level, const QString &unit);

private:
    // Whether `reading` is beyond `level` (in the base unit) on the side of `edge`.
    bool beyond(const DMMData &reading, Edge edge, double level) const;
    // Lets the held readings go that are more than the pre-trigger time before `time`.
    void dropOlderThan(const QDateTime &time);

    struct Held {
        std::unique_ptr<DMMData> reading;
        quint64 tag;
    };

    Settings m_settings;
    ReadingScope m_scope;
    State m_state = State::Off;
    std::deque<Held> m_held;
    // Whether the last reading of the scope was on the side the start wants; unknown before.
    enum class Side : quint8 { Unknown, Beyond, Short } m_side = Side::Unknown;
    QDateTime m_startTime;
    qint64 m_recordedSinceStart = 0;
    QString m_stopText;
};
