#include "recordingtrigger.h"

#include "dmmdata.h"

#include <cmath>

QString RecordingTrigger::Settings::problem() const
{
    if (!std::isfinite(startLevel) || !std::isfinite(stopLevel))
        return QStringLiteral("a trigger level must be a finite number");
    if (stopAfterReadings < 0)
        return QStringLiteral("the number of readings to stop after must not be negative");
    if (stopAfterMs < 0)
        return QStringLiteral("the time to stop after must not be negative");
    if (preTriggerMs < 0)
        return QStringLiteral("the pre-trigger time must not be negative");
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
           edgeText(m_settings.start, m_settings.startLevel, m_scope.unit());
}

void RecordingTrigger::rearm()
{
    m_held.clear();
    m_side = Side::Unknown;
    m_startTime = QDateTime();
    m_recordedSinceStart = 0;
    m_stopText.clear();
    if (!m_settings.isActive())
        m_state = State::Off;
    else if (m_settings.start != Edge::None)
        m_state = State::Waiting;
    else
        m_state = State::Running;
}

void RecordingTrigger::dropOlderThan(const QDateTime &time)
{
    while (!m_held.empty() && m_held.front()->time().msecsTo(time) > m_settings.preTriggerMs)
        m_held.pop_front();
}

bool RecordingTrigger::crosses(const DMMData &reading) const
{
    if (reading.isErr())
        return false;
    const bool above =
        reading.isOL() ? !reading.isNegative() : reading.value() > m_settings.startLevel;
    const bool below =
        reading.isOL() ? reading.isNegative() : reading.value() < m_settings.startLevel;
    return m_settings.start == Edge::Above ? above : below;
}

RecordingTrigger::Outcome RecordingTrigger::take(std::unique_ptr<DMMData> reading)
{
    Outcome outcome;
    switch (m_state) {
    case State::Off:
        outcome.record.push_back(std::move(reading));
        return outcome;
    case State::Stopped:
        return outcome;
    case State::Waiting: {
        const bool inScope = m_scope.take(*reading) && !reading->isErr();
        if (inScope) {
            const bool beyond = crosses(*reading);
            const bool wasShort = m_side == Side::Short;
            m_side = beyond ? Side::Beyond : Side::Short;
            if (beyond && wasShort) {
                m_state = State::Running;
                outcome.started = true;
                dropOlderThan(reading->time());
                for (auto &held : m_held)
                    outcome.record.push_back(std::move(held));
                m_held.clear();
                m_startTime = reading->time();
                break; // the start's own reading is recorded below
            }
        }
        if (m_settings.preTriggerMs <= 0)
            return outcome;
        const QDateTime newest = reading->time();
        m_held.push_back(std::move(reading));
        if (int(m_held.size()) > longestPreTrigger)
            m_held.pop_front();
        dropOlderThan(newest);
        return outcome;
    }
    case State::Running:
        if (!m_startTime.isValid())
            m_startTime = reading->time();
        else if (m_settings.stopAfterMs > 0 &&
                 m_startTime.msecsTo(reading->time()) >= m_settings.stopAfterMs) {
            m_state = State::Stopped;
            m_stopText = QStringLiteral("after %1 s").arg(double(m_settings.stopAfterMs) / 1000.0);
            outcome.stopped = true;
            return outcome;
        }
        if (m_settings.stop != Edge::None && m_scope.take(*reading) && !reading->isErr()) {
            const double value = reading->value();
            const bool met =
                m_settings.stop == Edge::Above
                    ? (reading->isOL() ? !reading->isNegative() : value > m_settings.stopLevel)
                    : (reading->isOL() ? reading->isNegative() : value < m_settings.stopLevel);
            if (met) {
                m_state = State::Stopped;
                m_stopText = edgeText(m_settings.stop, m_settings.stopLevel, m_scope.unit());
                outcome.stopped = true;
            }
        }
        break;
    }
    ++m_recordedSinceStart;
    if (!outcome.stopped && m_settings.stopAfterReadings > 0 &&
        m_recordedSinceStart >= m_settings.stopAfterReadings) {
        m_state = State::Stopped;
        m_stopText = m_settings.stopAfterReadings == 1
                         ? QStringLiteral("after 1 reading")
                         : QStringLiteral("after %1 readings").arg(m_settings.stopAfterReadings);
        outcome.stopped = true;
    }
    outcome.record.push_back(std::move(reading));
    return outcome;
}
