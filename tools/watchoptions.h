#pragma once

// The limits and the trigger of `kv4410-cli record`: their options (--alarm-above, ...,
// --stop-after-seconds), and what the command says about them: a line on standard error for
// each alarm, its end, the trigger's start and stop, and levels in a quantity the meter does
// not show; a note on the reading each came with (and "link back" on the first reading after
// the link came back); the count of the alarms and the trigger's story in the summary.

#include "recordinglimits.h"
#include "recordingtrigger.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

class DMMData;
class RecordingSession;

// Reads the options one at a time, then checks them together.
class WatchArguments
{
public:
    enum class Result { NotOurs, Taken, Refused };

    // `word` is an option of the command line (without its "=value"); `takeValue` fetches its
    // value into `value` (false with the reason set when there is none). The levels of a group
    // (the limits with their hysteresis; the trigger's start and stop) are kept in one unit:
    // the one they were all given in, or the base unit of their quantity when they were
    // given in several ("8V" and "500mV": 8 and 0.5 V; "8" and "500mV" as well, a level
    // without a unit being in the base unit). Levels of two quantities are refused.
    Result take(const QString &word, const std::function<bool()> &takeValue, const QString &value,
                RecordingLimits::Settings &limits, RecordingTrigger::Settings &trigger,
                QString &error);
    // After the last option: false with the reason when the options cannot work together.
    static bool check(const RecordingLimits::Settings &limits,
                      const RecordingTrigger::Settings &trigger, QString &error);

private:
    // The levels of a group as they were given.
    struct Level {
        QString option;
        double value;
        QString unit;
    };
    struct Group {
        QVector<Level> levels;
        // Takes a level, or says why its quantity does not go with the others'.
        bool take(const QString &word, double value, const QString &unit, QString &error);
        // The unit the group's levels are written in, and a level in it.
        QString unit() const;
        double in(const QString &unit, const Level &level) const;
    };
    Group m_limits;
    Group m_trigger;
};

// What a recording's limits and trigger did, as the command tells it.
class WatchReport : public QObject
{
    Q_OBJECT

public:
    using Say = std::function<void(const QString &line)>;
    // Listens to `session`, whose limits and trigger are set afterwards; `say` writes one line
    // on standard error (without "kv4410-cli: " and the line end).
    WatchReport(RecordingSession &session, Say say);

    // The note of the reading recorded as `index`: the alarms that this reading started or
    // ended, and those of readings before it that were not recorded; the trigger's start on
    // the reading that started it; "link back" on the first reading after the link came
    // back; empty when none.
    QString takeNote(qint64 index);
    // The lines the summary ends with (each with its line end): the alarms per limit when
    // there are limits, the trigger's story when there is a trigger with a start or it
    // stopped.
    QByteArray summary() const;

    // "5.123 V": a reading's value text without blanks, and its unit.
    static QString shownValue(const DMMData &reading);

private:
    void alarm(const RecordingLimits::Change &change, const DMMData &reading);

    // A note for the first reading recorded that arrived as `arrival` or later
    // (RecordingSession::arrivedCount()).
    struct Pending {
        quint64 arrival;
        QString note;
    };

    RecordingSession &m_session;
    Say m_say;
    QVector<Pending> m_pendingNotes;
    quint64 m_startArrival = 0;   // the reading that started the trigger; 0: none
    bool m_startRecorded = false; // it is in the recording
    qint64 m_countAtStart = 0;    // readings recorded before the pre-trigger's
    qint64 m_alarmCount = 0;
    QMap<QString, qint64> m_alarmsByLimit;
    QString m_triggerStory;
};
