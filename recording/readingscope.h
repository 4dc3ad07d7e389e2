#pragma once

// The readings a limit or a trigger level is meant for: one function of the meter in one
// quantity, as the panel shows them ("DC" in volts, whichever range: mV or V). A level is a
// number in the unit it was given in ("500 mV", "0.5 V", "10k"), or without one in the base
// unit of the quantity (V, A, Ω, F, Hz); it is compared with the readings in the base unit
// (LevelUnit), so that it holds whichever range the meter autoranges to.
//
// A scope made with a unit of a quantity takes the function of the first reading it meets in
// that quantity; one made without (or with a prefix alone) takes function and quantity of the
// first reading it meets. From then on it holds them until reset().

#include "levelunit.h"

#include <QString>
#include <QStringList>

class DMMData;

class ReadingScope
{
public:
    ReadingScope() = default;
    // `unit`: the unit the levels are written in ("mV", "k", ""), as canonicalUnit() gives it.
    explicit ReadingScope(const QString &unit);

    // Whether `reading` is of the scope; the first one that can be binds it.
    bool take(const DMMData &reading);
    // Whether `reading` is of the scope, without binding it.
    bool matches(const DMMData &reading) const;

    bool isBound() const { return m_bound; }
    QString function() const { return m_function; }
    // The unit the levels are in: the one asked for ("mV"); a prefix asked for before the
    // base unit learnt ("k" and Ω: "kΩ"); without one, the base unit learnt ("V"). Empty
    // while nothing is known.
    QString unit() const;
    // The quantity's base unit ("V"), asked for or learnt; empty while neither is known.
    QString quantity() const { return m_quantity; }
    // A level written in unit(), in the base unit.
    double levelInBase(double level) const { return m_asked.toBase(level); }
    // A reading's value in the base unit of its quantity: 100 mV is 0.1.
    double valueInBase(const DMMData &reading) const;
    // Whether `reading` (not an error display) shows another quantity than the one asked for
    // while the scope has met none of it yet: its levels wait for a quantity the meter does
    // not show ("A" on a voltmeter).
    bool isOtherQuantity(const DMMData &reading) const;
    // Forgets the function (and the quantity, unless one was asked for).
    void reset();

    // The units the meter shows, as its function table has them.
    static QStringList knownUnits();
    // A unit of a level as LevelUnit::text() writes it ("uA" for "µA", "KHz" for "kHz", "kΩ"
    // for "kohm", "k" for a prefix alone); empty when it is none (or empty).
    static QString canonicalUnit(const QString &text);

    // Reads a level: a number, optionally followed by a unit ("4.5", "4.5V", "200 mV",
    // "-1e-3 A", "10k"). False with a reason in `error` for anything else (no number, a
    // number that is not finite, a text that is no unit of a level).
    static bool parseLevel(const QString &text, double *value, QString *unit, QString *error);

    // A level as messages and markers show it: "4.500 V" (three decimals unless the level
    // needs more; significant digits with an exponent for one below a thousandth or from a
    // million on: "-1e+308 V").
    static QString levelText(double level, const QString &unit);
    // A level in the scope's unit(); while the scope does not know its quantity yet, in
    // words that say so: "4.500 (V, A, Ω, F or Hz)", "10.000 k(V, A, Ω, F or Hz)".
    QString shownLevel(double level) const;

private:
    // The scale of a reading's unit (readingUnit()), remembered for the next reading: the
    // meter sends one unit after another.
    const LevelUnit &unitOf(const DMMData &reading) const;

    mutable QString m_seenText;
    mutable LevelUnit m_seen;
    QString m_askedUnit; // as given: canonical
    LevelUnit m_asked;
    QString m_quantity; // asked for or learnt
    QString m_function;
    bool m_bound = false;
};
