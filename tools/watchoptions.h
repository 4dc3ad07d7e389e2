#pragma once

// The limits and the trigger of `kv4410-cli record`: their options (--alarm-above, ...,
// --stop-after-seconds), and what the command says about them: a line on standard error for
// each alarm, its end, the trigger's start and stop; a note on the reading each came with;
// the count of the alarms and the trigger's story in the summary.

#include "recordinglimits.h"
#include "recordingtrigger.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class DMMData;
class RecordingSession;

// Reads the options one at a time, then checks them together.
class WatchArguments
{
public:
    enum class Result { NotOurs, Taken, Refused };

    // `word` is an option of the command line (without its "=value"); `takeValue` fetches its
    // value into `value` (false with the reason set when there is none).
    Result take(const QString &word, const std::function<bool()> &takeValue, const QString &value,
                RecordingLimits::Settings &limits, RecordingTrigger::Settings &trigger,
                QString &error);
    // After the last option: false with the reason when the options cannot work together.
    static bool check(const RecordingLimits::Settings &limits,
                      const RecordingTrigger::Settings &trigger, QString &error);

private:
    // The unit of a group of levels: the first option with one sets it, every other with one
    // must agree.
    struct Unit {
        QString unit;
        QString option; // that set it
        bool take(const QString &word, const QString &levelUnit, QString &error);
    };
    Unit m_limitUnit;
    Unit m_triggerUnit;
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

    // The note of the reading recorded as `index`: the alarms that started or ended since
    // the last reading recorded, and the trigger's start on the reading that started it;
    // empty when none.
    QString takeNote(qint64 index);
    // The lines the summary ends with (each with its line end): the alarms per limit when
    // there are limits, the trigger's story when there is a trigger with a start or it
    // stopped.
    QByteArray summary() const;

    // "5.123 V": a reading's value text without blanks, and its unit.
    static QString shownValue(const DMMData &reading);

private:
    void alarm(const RecordingLimits::Change &change, const DMMData &reading);

    RecordingSession &m_session;
    Say m_say;
    QStringList m_pendingNotes;
    qint64 m_startIndex = -1; // where the reading that started the trigger is recorded
    qint64 m_alarmCount = 0;
    QMap<QString, qint64> m_alarmsByLimit;
    QString m_triggerStory;
};
