#include "recordinglimits.h"

#include "dmmdata.h"

#include <cmath>

QString RecordingLimits::Settings::problem() const
{
    if ((upper && !std::isfinite(*upper)) || (lower && !std::isfinite(*lower)) ||
        !std::isfinite(hysteresis))
        return QStringLiteral("a limit must be a finite number");
    if (hysteresis < 0)
        return QStringLiteral("the hysteresis must not be negative");
    if (upper && lower && *lower > *upper)
        return QStringLiteral("the lower limit %1 is above the upper limit %2")
            .arg(ReadingScope::levelText(*lower, unit), ReadingScope::levelText(*upper, unit));
    return QString();
}

RecordingLimits::RecordingLimits(const Settings &settings)
    : m_settings(settings), m_scope(settings.unit)
{
}

QString RecordingLimits::limitText(Limit limit, double level, const QString &unit)
{
    if (limit == Limit::None)
        return QString();
    return (limit == Limit::Upper ? QStringLiteral("above ") : QStringLiteral("below ")) +
           ReadingScope::levelText(level, unit);
}

QString RecordingLimits::Change::text() const
{
    if (entered)
        return limitText(limit, level, unit);
    if (scopeLeft)
        return limitText(limit, level, unit) + QStringLiteral(" over: function changed");
    if (limit == Limit::Upper)
        return QStringLiteral("back at or below ") +
               ReadingScope::levelText(level - hysteresis, unit);
    return QStringLiteral("back at or above ") + ReadingScope::levelText(level + hysteresis, unit);
}

QString RecordingLimits::alarmText() const
{
    return limitText(m_alarm, level(m_alarm), m_scope.unit());
}

double RecordingLimits::level(Limit limit) const
{
    if (limit == Limit::Upper)
        return m_settings.upper.value_or(0);
    if (limit == Limit::Lower)
        return m_settings.lower.value_or(0);
    return 0;
}

RecordingLimits::Change RecordingLimits::change(bool entered, Limit limit) const
{
    Change c;
    c.entered = entered;
    c.limit = limit;
    c.level = level(limit);
    c.hysteresis = m_settings.hysteresis;
    c.unit = m_scope.unit();
    return c;
}

void RecordingLimits::reset()
{
    m_alarm = Limit::None;
    m_scope.reset();
}

QVector<RecordingLimits::Change> RecordingLimits::judge(const DMMData &reading)
{
    QVector<Change> changes;
    if (!isActive())
        return changes;
    if (!m_scope.take(reading)) {
        if (m_alarm != Limit::None) {
            Change left = change(false, m_alarm);
            left.scopeLeft = true;
            changes << left;
            m_alarm = Limit::None;
        }
        return changes;
    }
    if (reading.isErr())
        return changes;

    // Where the reading is: outside a limit, or inside the band of the alarm that is on.
    Limit outside = Limit::None;
    bool backInside = true;
    if (reading.isOL()) {
        if (reading.isNegative())
            outside = m_settings.lower ? Limit::Lower : Limit::Upper;
        else
            outside = m_settings.upper ? Limit::Upper : Limit::Lower;
        backInside = false;
    } else {
        const double value = reading.value();
        if (m_settings.upper && value > *m_settings.upper)
            outside = Limit::Upper;
        else if (m_settings.lower && value < *m_settings.lower)
            outside = Limit::Lower;
        if (m_alarm == Limit::Upper)
            backInside = value <= *m_settings.upper - m_settings.hysteresis;
        else if (m_alarm == Limit::Lower)
            backInside = value >= *m_settings.lower + m_settings.hysteresis;
    }

    if (m_alarm != Limit::None && outside != Limit::None && outside != m_alarm) {
        // From one side to the other at once.
        changes << change(false, m_alarm);
        m_alarm = Limit::None;
    } else if (m_alarm != Limit::None) {
        if (outside == Limit::None && backInside) {
            changes << change(false, m_alarm);
            m_alarm = Limit::None;
        }
        return changes;
    }
    if (outside != Limit::None) {
        m_alarm = outside;
        changes << change(true, outside);
    }
    return changes;
}
