#pragma once

// The readings a limit or a trigger level is meant for: one function of the meter in one
// unit, as the panel shows them ("DC" in "V"). A level is a number in the unit the meter
// shows, so 4.5 means 4.5 V on a volt range and nothing on a millivolt range.
//
// A scope made with a unit takes the function of the first reading it meets in that unit; one
// made without takes function and unit of the first reading it meets. From then on it holds
// them until reset().

#include <QString>
#include <QStringList>

class DMMData;

class ReadingScope
{
public:
    ReadingScope() = default;
    explicit ReadingScope(const QString &unit) : m_unit(unit), m_askedUnit(unit) {}

    // Whether `reading` is of the scope; the first one that can be binds it.
    bool take(const DMMData &reading);
    // Whether `reading` is of the scope, without binding it.
    bool matches(const DMMData &reading) const;

    bool isBound() const { return m_bound; }
    QString function() const { return m_function; }
    // The unit asked for, or the one learnt; empty while neither is known.
    QString unit() const { return m_unit; }
    // Forgets the function (and the unit, unless one was asked for).
    void reset();

    // The units the meter shows, as its function table has them.
    static QStringList knownUnits();
    // A unit as the meter shows it: one of knownUnits(), or "ohm", "kohm", "Mohm" for the
    // ohm sign; empty when it is none.
    static QString canonicalUnit(const QString &text);

    // Reads a level: a number, optionally followed by a unit ("4.5", "4.5V", "200 mV",
    // "-1e-3 A"). False with a reason in `error` for anything else (no number, a number
    // that is not finite, a unit the meter never shows).
    static bool parseLevel(const QString &text, double *value, QString *unit, QString *error);

    // A level as messages and markers show it: "4.500 V" (three decimals unless the level
    // needs more).
    static QString levelText(double level, const QString &unit);

private:
    QString m_unit;
    QString m_askedUnit;
    QString m_function;
    bool m_bound = false;
};
