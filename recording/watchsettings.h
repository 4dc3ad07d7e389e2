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
//   TriggerUnit                the unit of the trigger's levels; empty: the first reading's
// A file edited by hand that says something impossible (a number that is none, a lower limit
// above the upper) is read as no limits, or no trigger, and load() says why.

#include "recordinglimits.h"
#include "recordingtrigger.h"

#include <QString>

class QSettings;

struct WatchSettings {
    RecordingLimits::Settings limits;
    RecordingTrigger::Settings trigger;
    bool bell = false;

    // Reads the group from `settings`; a part that cannot work is left off, with its reason
    // in `problems` (one line each) when that is given.
    static WatchSettings load(QSettings &settings, QStringList *problems = nullptr);
    // Writes the group to `settings` (not to the disk yet: see writeSettings()); nothing
    // while the settings are those of no limits and no trigger and the file has no such group.
    void save(QSettings &settings) const;

    bool operator==(const WatchSettings &o) const
    {
        return limits == o.limits && trigger == o.trigger && bell == o.bell;
    }
    bool operator!=(const WatchSettings &o) const { return !(*this == o); }
};
