#pragma once

// The limits and the trigger the window records with, as options.ini keeps them in the group
// [LimitsAndTrigger] (beside, never in, the recording options of [Options]):
//   AlarmAbove, AlarmBelow     a level, or empty for none
//   Hysteresis                 the band, 0 or more
//   LimitUnit                  the unit of the limits; empty: the first reading's
//   Bell                       true to sound the bell when an alarm starts
//   StartAbove, StartBelow     a start level (one of them), or empty for none
//   StopAbove, StopBelow       a stop level (one of them), or empty for none
//   StopAfterReadings          0 for none
//   StopAfterSeconds           0 for none
//   PreTriggerSeconds          0 for none
//   TriggerUnit                the unit of the trigger's levels; empty: the base unit of the
//                              first reading's quantity
// A file edited by hand that says something impossible is read with what can work: a value
// that is none (a level that is no number, a negative time) leaves that setting off; a unit
// that is none leaves its group (limits, or trigger) off, as does a contradiction (a lower
// limit above the upper, two start levels). load() says why, and such values are kept in the
// file as they are until the setting they are for is set again.

#include "recordinglimits.h"
#include "recordingtrigger.h"

#include <QMap>
#include <QString>
#include <QStringList>

class QSettings;

struct WatchSettings {
    RecordingLimits::Settings limits;
    RecordingTrigger::Settings trigger;
    bool bell = false;
    // The keys of the file that were not taken (left off), with their text as read: save()
    // leaves them in the file as they are. Setting what one is for takes it out of here.
    QMap<QString, QString> kept;
    // What load() left off and why, one line each ("AlarmAbove \"low\" is no number: no
    // upper limit").
    QStringList problems;

    // Reads the group from `settings`; a part that cannot work is left off, with its reason
    // in `problems` (and in the given list, when there is one).
    static WatchSettings load(QSettings &settings, QStringList *problems = nullptr);
    // Writes the group to `settings` (not to the disk yet: see writeSettings()), but for the
    // keys kept; nothing while the settings are those of no limits and no trigger and the file
    // has no such group.
    void save(QSettings &settings) const;

    // The keys that hold what a field of the settings is for: "AlarmAbove", "AlarmBelow",
    // "Hysteresis", "LimitUnit", "Bell", "Start" (StartAbove and StartBelow), "Stop",
    // "StopAfterReadings", "StopAfterSeconds", "PreTriggerSeconds", "TriggerUnit".
    static QStringList keysOf(const QString &field);

    bool operator==(const WatchSettings &o) const
    {
        return limits == o.limits && trigger == o.trigger && bell == o.bell && kept == o.kept;
    }
    bool operator!=(const WatchSettings &o) const { return !(*this == o); }
};
