#pragma once

// The limits of a recording: an upper and a lower limit on the readings of one function and
// quantity (ReadingScope), with a hysteresis band. Limits and band are in the unit of the
// settings and are compared with the readings in the base unit, whichever range the meter
// shows them in. A reading above the upper limit (below the lower) starts an alarm; the alarm
// ends only when a reading is back inside by the band (at or below upper - hysteresis, at or
// above lower + hysteresis), so that a noisy value near a limit does not start one alarm
// after another. An overload counts as outside both limits (a negative one below, any other
// above, where such a limit is set) and its alarm says "overload"; an error display as
// neither, so it changes nothing. A reading of another function or quantity ends an alarm:
// the value it was about is no longer shown.

#include "readingscope.h"

#include <QMetaType>
#include <QString>
#include <QVector>

#include <optional>

class DMMData;

class RecordingLimits
{
public:
    enum class Limit : quint8 { None, Upper, Lower };

    struct Settings {
        std::optional<double> upper;
        std::optional<double> lower;
        double hysteresis = 0; // in the unit of the limits, 0 or more
        // The unit of the limits ("mV", "V", "k": ReadingScope::canonicalUnit()); empty: the
        // base unit of the first reading's quantity (V, A, Ω, F, Hz).
        QString unit;

        bool isActive() const { return upper.has_value() || lower.has_value(); }
        // Why these settings cannot work (a lower limit above the upper, a negative or
        // non-finite number); empty when they can.
        QString problem() const;
        bool operator==(const Settings &o) const
        {
            return upper == o.upper && lower == o.lower && hysteresis == o.hysteresis &&
                   unit == o.unit;
        }
        bool operator!=(const Settings &o) const { return !(*this == o); }
    };

    // An alarm that started or ended with a reading.
    struct Change {
        bool entered = false; // started; false: ended
        Limit limit = Limit::None;
        double level = 0;      // the limit's level
        double hysteresis = 0; // its band
        QString unit;
        // Ended by a reading of another function or quantity, not by a value back inside.
        bool scopeLeft = false;
        // Started by an overload (or, ended, an alarm that had).
        bool overload = false;

        // "above 8.000 V" for an alarm that started, "overload" for one an overload started;
        // "back at or below 7.900 V" for one that ended (the edge of the band), "above 8.000
        // V over: function changed" when the meter left the function.
        QString text() const;
    };

    RecordingLimits() = default;
    explicit RecordingLimits(const Settings &settings);

    const Settings &settings() const { return m_settings; }
    bool isActive() const { return m_settings.isActive(); }

    // Judges a reading: what alarms it started or ended, in that order (at most two: one
    // ends, the other starts, when the value jumps from above the upper limit to below the
    // lower).
    QVector<Change> judge(const DMMData &reading);

    // The limit whose alarm is on; None when no alarm is.
    Limit alarm() const { return m_alarm; }
    bool isInAlarm() const { return m_alarm != Limit::None; }
    // "above 8.000 V" (or "overload" while the meter shows one) while an alarm is on; empty
    // otherwise.
    QString alarmText() const;
    const ReadingScope &scope() const { return m_scope; }
    // No alarm, and the scope takes the next reading's function again.
    void reset();

    // "above 8.000 V" / "below 3.000 V".
    static QString limitText(Limit limit, double level, const QString &unit);

private:
    Change change(bool entered, Limit limit) const;
    double level(Limit limit) const;

    Settings m_settings;
    ReadingScope m_scope;
    Limit m_alarm = Limit::None;
    bool m_overload = false; // the last reading judged in the alarm was an overload
    // The limits and the band in the base unit.
    std::optional<double> m_upper;
    std::optional<double> m_lower;
    double m_hysteresis = 0;
};

Q_DECLARE_METATYPE(RecordingLimits::Change)
