/*
 * Checks the limit settings, turns them once into the base unit, and judges each reading against
 * those base-unit limits while remembering which alarm is on and whether an overload holds it.
 * change() and level() fill each reported Change from the settings' own values and unit, so its
 * text shows the levels as they were given, not as converted. reset() clears the alarm and lets
 * the scope take a new function.
 */
#include "recordinglimits.h"

#include "dmmdata.h"

#include <cmath>

QString RecordingLimits::Settings::problem() const
{
    // Non-finite numbers are refused first: a NaN compares false with everything, so the order
    // test below would let it pass.
    if ((upper && !std::isfinite(*upper)) || (lower && !std::isfinite(*lower)) ||
        !std::isfinite(hysteresis))
        return QStringLiteral("a limit must be a finite number");
    if (hysteresis < 0)
        return QStringLiteral("the hysteresis must not be negative");
    // Equal limits pass; only a lower limit strictly above the upper is refused.
    if (upper && lower && *lower > *upper)
        return QStringLiteral("the lower limit %1 is above the upper limit %2")
            .arg(ReadingScope::levelText(*lower, unit), ReadingScope::levelText(*upper, unit));
    return QString();
}

RecordingLimits::RecordingLimits(const Settings &settings)
    : m_settings(settings), m_scope(settings.unit)
{
    if (settings.upper)
        m_upper = m_scope.levelInBase(*settings.upper);
    if (settings.lower)
        m_lower = m_scope.levelInBase(*settings.lower);
    // The band is converted even when no limit is set; judge() does nothing then anyway.
    m_hysteresis = m_scope.levelInBase(settings.hysteresis);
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
    // An ended alarm shows the edge of its band, not "overload", even when an overload held it:
    // upper 8 V with hysteresis 0.1 V gives "back at or below 7.900 V".
    const QString outside = overload ? QStringLiteral("overload") : limitText(limit, level, unit);
    if (entered)
        return outside;
    if (scopeLeft)
        return outside + QStringLiteral(" over: function changed");
    if (limit == Limit::Upper)
        return QStringLiteral("back at or below ") +
               ReadingScope::levelText(level - hysteresis, unit);
    return QStringLiteral("back at or above ") + ReadingScope::levelText(level + hysteresis, unit);
}

QString RecordingLimits::alarmText() const
{
    // With no alarm on, limitText() returns empty whatever m_overload holds.
    if (m_alarm != Limit::None && m_overload)
        return QStringLiteral("overload");
    return limitText(m_alarm, level(m_alarm), m_scope.unit());
}

// Returns the level in the settings' unit, not the base unit; 0 for None.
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
    // Copies the overload flag as it stands, so callers that end an alarm build the Change before
    // clearing m_overload.
    c.overload = m_overload;
    return c;
}

void RecordingLimits::reset()
{
    m_alarm = Limit::None;
    m_overload = false;
    m_scope.reset();
}

QVector<RecordingLimits::Change> RecordingLimits::judge(const DMMData &reading)
{
    QVector<Change> changes;
    if (!isActive())
        return changes;
    // A reading the scope does not take judges nothing; an alarm that was on ends, marked
    // scopeLeft.
    if (!m_scope.take(reading)) {
        if (m_alarm != Limit::None) {
            Change left = change(false, m_alarm);
            left.scopeLeft = true;
            changes << left;
            m_alarm = Limit::None;
            m_overload = false;
        }
        return changes;
    }
    // An error display leaves any alarm as it is.
    if (reading.isErr())
        return changes;

    // Where the reading is: outside a limit, or inside the band of the alarm that is on.
    Limit outside = Limit::None;
    bool backInside = true;
    const bool overload = reading.isOL();
    // Overload side: a negative one falls on the lower limit if set, else the upper; any other on
    // the upper if set, else the lower. Only the upper set, a negative overload still raises
    // Upper.
    if (overload) {
        if (reading.isNegative())
            outside = m_lower ? Limit::Lower : Limit::Upper;
        else
            outside = m_upper ? Limit::Upper : Limit::Lower;
        backInside = false;
    } else {
        const double value = m_scope.valueInBase(reading);
        if (m_upper && value > *m_upper)
            outside = Limit::Upper;
        else if (m_lower && value < *m_lower)
            outside = Limit::Lower;
        // With no alarm on, backInside stays true and is not used. Upper 8 V, band 0.1 V: 7.95 V
        // is neither outside nor back inside, so the alarm stays.
        if (m_alarm == Limit::Upper)
            backInside = value <= *m_upper - m_hysteresis;
        else if (m_alarm == Limit::Lower)
            backInside = value >= *m_lower + m_hysteresis;
    }

    // The ended Change is built first; with m_alarm cleared the code then falls through to the
    // start below, giving two Changes, ended before started.
    if (m_alarm != Limit::None && outside != Limit::None && outside != m_alarm) {
        // From one side to the other at once.
        changes << change(false, m_alarm);
        m_alarm = Limit::None;
    } else if (m_alarm != Limit::None) {
        // Inside the limit but still in the band: no Change, the alarm stays.
        if (outside == Limit::None && backInside) {
            changes << change(false, m_alarm);
            m_alarm = Limit::None;
            m_overload = false;
        } else if (outside != Limit::None) {
            m_overload = overload; // the alarm goes on; its text follows the display
        }
        return changes;
    }
    if (outside != Limit::None) {
        m_alarm = outside;
        m_overload = overload;
        changes << change(true, outside);
    }
    return changes;
}
