#pragma once

// The unit of a level or of a reading, as a power of ten of its quantity's base unit: "mV" is
// 10^-3 V, "KHz" 10^3 Hz, "uA" and "µA" 10^-6 A. Limits and trigger levels are compared with
// the readings in the base unit, so that a level holds whichever range the meter chose: 0.5 V
// is 500 mV.
//
// The quantities with prefixes are V, A, Ω, F and Hz; "%" and "β" take none. A prefix is one of
// p n u µ m k K M G ("K" as the meter writes "KHz"). The ohm sign may be written "ohm" (any
// case, also "ohms"). A prefix alone ("10k") is a multiple of the base unit of whatever
// quantity the meter shows; no unit at all is the base unit itself.

#include <QString>
#include <QStringList>

#include <optional>

struct LevelUnit {
    // The base unit: "V", "A", "Ω", "F", "Hz", "%", "β"; empty for a prefix alone or no unit.
    QString quantity;
    // The prefix's power of ten: -3 for "mV", 3 for "KHz".
    int exponent = 0;

    // The unit as messages and options.ini write it: the meter's own spelling where the meter
    // shows the unit ("uA", "KHz", "kΩ"), otherwise the prefix and the base unit ("kV"), or the
    // prefix alone ("k"); empty for none.
    QString text() const;
    // Whether the unit says what it measures (not a prefix alone, not empty).
    bool hasQuantity() const { return !quantity.isEmpty(); }

    // `value` in this unit, in the base unit; and back. Powers of ten are applied by exact
    // multiplication or division, so 500 mV is exactly 0.5 V.
    double toBase(double value) const;
    double fromBase(double value) const;

    bool operator==(const LevelUnit &o) const
    {
        return quantity == o.quantity && exponent == o.exponent;
    }
    bool operator!=(const LevelUnit &o) const { return !(*this == o); }
};

// Reads a unit as the meter shows it or a user writes it ("mV", "uA", "µA", "kHz", "KHz",
// "kohm", "k", ""); none for a text that is no unit ("v", "furlong").
std::optional<LevelUnit> levelUnit(const QString &text);

// A reading's unit: what levelUnit() reads, or for a text it cannot read (a unit the meter's
// table does not have), a quantity of its own without prefix.
LevelUnit readingUnit(const QString &text);

// `value` given in `unit`, in the base unit of its quantity: 100 in "mV" is 0.1. A unit that is
// none leaves the value as it is. The one conversion the window and kv4410-cli compare levels
// and readings by.
double inBaseUnit(double value, const QString &unit);

// The units a level is offered in, one for each the meter shows ("mV", "V", "uA", ...).
QStringList offeredLevelUnits();
