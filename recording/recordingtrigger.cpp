/*
 * Decides, reading by reading, what a triggered recording keeps. take() feeds the ReadingScope
 * and, while waiting, tracks the side of the start level the last judged reading lay on, holding
 * readings for the pre-trigger. A move from short to beyond hands back the held readings and then
 * the start reading. While running, take() checks the time limit, the stop level and the reading
 * count, in that order. rearm() clears the per-recording state and picks the state from the
 * settings, and the constructor calls it.
 */
#include "recordingtrigger.h"

#include "dmmdata.h"

#include <cmath>

QString RecordingTrigger::Settings::problem() const
{
    // Each check returns its own message, and the first one that fails wins.
    if (!std::isfinite(startLevel) || !std::isfinite(stopLevel))
        return QStringLiteral("a trigger level must be a finite number");
    if (stopAfterReadings < 0)
        return QStringLiteral("the number of readings to stop after must not be negative");
    if (stopAfterMs < 0)
        return QStringLiteral("the time to stop after must not be negative");
    if (preTriggerMs < 0)
        return QStringLiteral("the pre-trigger time must not be negative");
    // Readings are held only while waiting, and waiting needs a start edge.
    if (preTriggerMs > 0 && start == Edge::None)
        return QStringLiteral("a pre-trigger time needs a start level");
    return QString();
}

RecordingTrigger::RecordingTrigger(const Settings &settings)
    : m_settings(settings), m_scope(settings.unit)
{
    rearm();
}

QString RecordingTrigger::edgeText(Edge edge, double level, const QString &unit)
{
    if (edge == Edge::None)
        return QString();
    return (edge == Edge::Above ? QStringLiteral("above ") : QStringLiteral("below ")) +
           ReadingScope::levelText(level, unit);
}

QString RecordingTrigger::waitingText() const
{
    if (m_state != State::Waiting)
        return QString();
    return QStringLiteral("waiting: ") +
           (m_settings.start == Edge::Above ? QStringLiteral("above ") : QStringLiteral("below ")) +
           m_scope.shownLevel(m_settings.startLevel);
}

void RecordingTrigger::rearm()
{
    m_held.clear();
    m_side = Side::Unknown;
    m_startTime = QDateTime();
    m_recordedSinceStart = 0;
    m_stopText.clear();
    // A pre-trigger time alone does not make the settings active, so they stay Off.
    if (!m_settings.isActive())
        m_state = State::Off;
    else if (m_settings.start != Edge::None)
        m_state = State::Waiting;
    else
        m_state = State::Running;
}

void RecordingTrigger::dropOlderThan(const QDateTime &time)
{
    // The deque is in arrival order with the oldest at the front. A reading exactly preTriggerMs
    // old is kept because the test is strict.
    while (!m_held.empty() &&
           m_held.front().reading->time().msecsTo(time) > m_settings.preTriggerMs)
        m_held.pop_front();
}

bool RecordingTrigger::beyond(const DMMData &reading, Edge edge, double level) const
{
    // An error display is never beyond either level.
    if (reading.isErr())
        return false;
    // An overload counts as beyond an Above level when positive and beyond a Below level when
    // negative.
    if (reading.isOL())
        return edge == Edge::Above ? !reading.isNegative() : reading.isNegative();
    const double value = m_scope.valueInBase(reading);
    return edge == Edge::Above ? value > level : value < level;
}

RecordingTrigger::Outcome RecordingTrigger::take(std::unique_ptr<DMMData> reading, quint64 tag)
{
    Outcome outcome;
    switch (m_state) {
    case State::Off:
        outcome.record.push_back(std::move(reading));
        outcome.tags.push_back(tag);
        return outcome;
    case State::Stopped:
        return outcome;
    case State::Waiting: {
        // Readings outside the scope and errors leave m_side as it is, but are still held below.
        const bool inScope = m_scope.take(*reading) && !reading->isErr();
        if (inScope) {
            const bool isBeyond =
                beyond(*reading, m_settings.start, m_scope.levelInBase(m_settings.startLevel));
            // Only Short then Beyond starts the recording. A first reading that is already beyond
            // only sets m_side, so the value must fall short and then come back.
            const bool wasShort = m_side == Side::Short;
            m_side = isBeyond ? Side::Beyond : Side::Short;
            if (isBeyond && wasShort) {
                m_state = State::Running;
                outcome.started = true;
                dropOlderThan(reading->time());
                for (Held &held : m_held) {
                    outcome.record.push_back(std::move(held.reading));
                    outcome.tags.push_back(held.tag);
                }
                m_held.clear();
                m_startTime = reading->time();
                // Falling through counts the start reading as the first one for stopAfterReadings
                // and records it after the held ones.
                break; // the start's own reading is recorded below
            }
        }
        // Without a pre-trigger, readings before the start are dropped.
        if (m_settings.preTriggerMs <= 0)
            return outcome;
        const QDateTime newest = reading->time();
        m_held.push_back({std::move(reading), tag});
        // The count cap applies before the time trim.
        if (int(m_held.size()) > longestPreTrigger)
            m_held.pop_front();
        dropOlderThan(newest);
        return outcome;
    }
    case State::Running:
        // Without a start level there is no start time yet, so the first running reading sets it.
        if (!m_startTime.isValid())
            m_startTime = reading->time();
        else if (m_settings.stopAfterMs > 0 &&
                 m_startTime.msecsTo(reading->time()) >= m_settings.stopAfterMs) {
            m_state = State::Stopped;
            m_stopText = QStringLiteral("after %1 s").arg(double(m_settings.stopAfterMs) / 1000.0);
            outcome.stopped = true;
            return outcome;
        }
        // The scope is fed only when there is a stop edge. A stopping reading is still recorded.
        if (m_settings.stop != Edge::None && m_scope.take(*reading) &&
            beyond(*reading, m_settings.stop, m_scope.levelInBase(m_settings.stopLevel))) {
            m_state = State::Stopped;
            m_stopText = reading->isOL()
                             ? QStringLiteral("overload")
                             : edgeText(m_settings.stop, m_settings.stopLevel, m_scope.unit());
            outcome.stopped = true;
        }
        break;
    }
    ++m_recordedSinceStart;
    // A level stop keeps its own text. With stopAfterReadings 3, the start reading counts as 1 and
    // the third reading stops and is recorded.
    if (!outcome.stopped && m_settings.stopAfterReadings > 0 &&
        m_recordedSinceStart >= m_settings.stopAfterReadings) {
        m_state = State::Stopped;
        m_stopText = m_settings.stopAfterReadings == 1
                         ? QStringLiteral("after 1 reading")
                         : QStringLiteral("after %1 readings").arg(m_settings.stopAfterReadings);
        outcome.stopped = true;
    }
    outcome.record.push_back(std::move(reading));
    outcome.tags.push_back(tag);
    return outcome;
}
