#pragma once

// The window's calculated values in options.ini: their definitions, in the order they were
// defined, under [Calc], and each value's own limits and trigger in a group of its name,
// "Calc-NAME", with the keys a meter's group has:
//   [Calc]
//   Definitions=P [W] = KVA * KVB, E [Wh] = integral(P) / 3600
//   [Calc-P]
//   LimitsAndTrigger\AlarmAbove=100
// A name holds only letters, digits and '_', so it needs no escaping in a group's name. A
// definition that cannot be read (a file edited by hand) is left off with its reason; the
// groups of values no longer defined go when the values are written.

#include "watchsettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

struct CalcOptions {
    QString definition; // "P [W] = KVA * KVB"
    WatchSettings watch;

    // "Calc-" and the value's name.
    static QString groupName(const QString &name);

    // The values defined, in their order. A definition that does not parse, or names a value
    // already defined, is left off; why goes to `problems`, as do the problems of a value's
    // limits and trigger (WatchSettings::load()), prefixed with its group.
    static QVector<CalcOptions> readAll(QSettings &settings, QStringList *problems = nullptr);
    // Writes the values where readAll() finds them (not to the disk yet); none: no [Calc]
    // group. The groups of values that are no longer defined go.
    static void writeAll(QSettings &settings, const QVector<CalcOptions> &values);

    bool operator==(const CalcOptions &o) const
    {
        return definition == o.definition && watch == o.watch;
    }
    bool operator!=(const CalcOptions &o) const { return !(*this == o); }
};
