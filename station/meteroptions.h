#pragma once

// One meter's own options in options.ini: its limits and trigger (WatchSettings, the group
// [LimitsAndTrigger]) and its publishing (PublishChoice, the group [Publish]).
//
// The first meter's keys are where a window of one meter has always kept them, at the top of
// the file. Every other meter has a group of its own named by its serial, "Meter-SERIAL",
// holding the same keys under the same names:
//   [Meter-KVB]
//   LimitsAndTrigger\AlarmAbove=5
//   Publish\Enabled=true
// so that what reads or writes one meter's groups reads or writes any meter's once the meter's
// group is begun (groupName()). A group of a meter not in the window is left as it is: the
// meter finds its options again when it comes back.

#include "publishchoice.h"
#include "watchsettings.h"

#include <QString>
#include <QStringList>
#include <QVector>

class QSettings;

struct MeterOptions {
    QString serial; // the serial of the meter's bridge
    WatchSettings watch;
    PublishChoice publish;

    // The group of a meter that is not the first: "Meter-" and the serial, with the '/' and
    // '\' that QSettings takes for a subgroup written as "%2F" and "%5C" (and '%' as "%25", so
    // that no two serials share a group). QSettings escapes in the file what else it must.
    static QString groupName(const QString &serial);

    // The options of the meter with `serial`: the top of the file's for the first meter, its
    // group's for any other (none set yet: no limits, no trigger, nothing published). What
    // cannot work in a hand-edited file is left off as WatchSettings::load() does; the reasons
    // go to watch.problems and, prefixed with the group of a meter that is not the first, to
    // `problems`.
    static MeterOptions read(QSettings &settings, const QString &serial, bool first,
                             QStringList *problems = nullptr);
    // Writes the meter's options where read() finds them (not to the disk yet): the limits and
    // trigger as WatchSettings::save() does, the publishing once it was set or the file has it.
    // A meter that is not the first with nothing set gets no group.
    void write(QSettings &settings, bool first) const;

    // The options of the window's meters, the first one first.
    static QVector<MeterOptions> readAll(QSettings &settings, const QStringList &serials,
                                         QStringList *problems = nullptr);
    static void writeAll(QSettings &settings, const QVector<MeterOptions> &meters);

    bool operator==(const MeterOptions &o) const
    {
        return serial == o.serial && watch == o.watch && publish == o.publish;
    }
    bool operator!=(const MeterOptions &o) const { return !(*this == o); }
};
