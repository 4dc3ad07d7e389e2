#include "watchoptions.h"

#include "dmmdata.h"
#include "readingscope.h"
#include "recordingcsv.h"
#include "recordingsession.h"

#include <limits>

WatchArguments::Result WatchArguments::take(const QString &word,
                                            const std::function<bool()> &takeValue,
                                            const QString &value, RecordingLimits::Settings &limits,
                                            RecordingTrigger::Settings &trigger, QString &error)
{
    static const QStringList limitWords = {QStringLiteral("--alarm-above"),
                                           QStringLiteral("--alarm-below"),
                                           QStringLiteral("--hysteresis")};
    static const QStringList triggerWords = {
        QStringLiteral("--start-above"), QStringLiteral("--start-below"),
        QStringLiteral("--stop-above"), QStringLiteral("--stop-below")};
    static const QStringList countWords = {QStringLiteral("--pre-trigger"),
                                           QStringLiteral("--stop-after-seconds"),
                                           QStringLiteral("--stop-after-readings")};
    const bool isLimit = limitWords.contains(word);
    const bool isTrigger = triggerWords.contains(word);
    if (!isLimit && !isTrigger && !countWords.contains(word))
        return Result::NotOurs;
    if (!takeValue())
        return Result::Refused;
    const auto refuse = [&](const QString &why) {
        error = word + QStringLiteral(": ") + why;
        return Result::Refused;
    };

    if (word == QLatin1String("--stop-after-readings")) {
        bool ok = false;
        const qint64 count = value.toLongLong(&ok);
        if (!ok || count < 1)
            return refuse(QStringLiteral("wants a number of readings from 1"));
        trigger.stopAfterReadings = count;
        return Result::Taken;
    }
    if (!isLimit && !isTrigger) {
        bool ok = false;
        const double seconds = value.toDouble(&ok);
        const bool pre = word == QLatin1String("--pre-trigger");
        if (!ok || !(pre ? seconds >= 0 : seconds > 0) || seconds > 1e9)
            return refuse(pre ? QStringLiteral("wants seconds from 0")
                              : QStringLiteral("wants a positive number of seconds"));
        (pre ? trigger.preTriggerMs : trigger.stopAfterMs) = qint64(seconds * 1000 + 0.5);
        return Result::Taken;
    }

    double level = 0;
    QString unit;
    QString why;
    if (!ReadingScope::parseLevel(value, &level, &unit, &why))
        return refuse(why);
    if (!(isLimit ? m_limitUnit : m_triggerUnit).take(word, unit, error))
        return Result::Refused;
    using Edge = RecordingTrigger::Edge;
    const Edge edge = word.endsWith(QLatin1String("above")) ? Edge::Above : Edge::Below;
    if (word == QLatin1String("--alarm-above")) {
        limits.upper = level;
    } else if (word == QLatin1String("--alarm-below")) {
        limits.lower = level;
    } else if (word == QLatin1String("--hysteresis")) {
        if (level < 0)
            return refuse(QStringLiteral("must not be negative"));
        limits.hysteresis = level;
    } else if (word.startsWith(QLatin1String("--start-"))) {
        if (trigger.start != Edge::None && trigger.start != edge)
            return refuse(QStringLiteral("one start level at most"));
        trigger.start = edge;
        trigger.startLevel = level;
    } else {
        if (trigger.stop != Edge::None && trigger.stop != edge)
            return refuse(QStringLiteral("one stop level at most"));
        trigger.stop = edge;
        trigger.stopLevel = level;
    }
    limits.unit = m_limitUnit.unit;
    trigger.unit = m_triggerUnit.unit;
    return Result::Taken;
}

bool WatchArguments::check(const RecordingLimits::Settings &limits,
                           const RecordingTrigger::Settings &trigger, QString &error)
{
    if (limits.hysteresis > 0 && !limits.isActive())
        error = QStringLiteral("--hysteresis needs --alarm-above or --alarm-below");
    else if (trigger.preTriggerMs > 0 && trigger.start == RecordingTrigger::Edge::None)
        error = QStringLiteral("--pre-trigger needs --start-above or --start-below");
    else if (!limits.problem().isEmpty())
        error = limits.problem();
    else
        error = trigger.problem();
    return error.isEmpty();
}

bool WatchArguments::Unit::take(const QString &word, const QString &levelUnit, QString &error)
{
    if (levelUnit.isEmpty())
        return true;
    if (!unit.isEmpty() && unit != levelUnit) {
        error = QStringLiteral("%1 is in %2, %3 in %4: give them in one unit")
                    .arg(word, levelUnit, option, unit);
        return false;
    }
    unit = levelUnit;
    option = word;
    return true;
}

WatchReport::WatchReport(RecordingSession &session, Say say)
    : m_session(session), m_say(std::move(say))
{
    connect(&session, &RecordingSession::alarmEntered, this, &WatchReport::alarm);
    connect(&session, &RecordingSession::alarmLeft, this, &WatchReport::alarm);
    connect(&session, &RecordingSession::triggerWaiting, this,
            [this](const QString &text) { m_say(text); });
    connect(&session, &RecordingSession::triggerStarted, this,
            [this](const DMMData &reading, int held) {
                const QString when =
                    QString::fromLatin1(RecordingCsvWriter::timeText(reading.time()));
                m_say(QStringLiteral("started %1 %2, %3 readings before it")
                          .arg(when, shownValue(reading))
                          .arg(held));
                m_triggerStory =
                    QStringLiteral("started %1, %2 readings before it").arg(when).arg(held);
                // Recorded after the held ones (unless the recording is full first).
                m_startIndex = m_session.recordedCount() + held;
            });
    connect(&session, &RecordingSession::triggerStopped, this, [this](const QString &why) {
        m_say(QStringLiteral("stopped: ") + why);
        m_triggerStory += (m_triggerStory.isEmpty() ? QStringLiteral("stopped: ")
                                                    : QStringLiteral(", stopped: ")) +
                          why;
    });
}

QString WatchReport::shownValue(const DMMData &reading)
{
    QString text = reading.valueText().remove(QLatin1Char(' '));
    if (!reading.unit().isEmpty())
        text += QLatin1Char(' ') + reading.unit();
    return text;
}

void WatchReport::alarm(const RecordingLimits::Change &change, const DMMData &reading)
{
    const QString text = change.text();
    m_say(QStringLiteral("%1 %2 %3: %4")
              .arg(change.entered ? QStringLiteral("alarm") : QStringLiteral("alarm over"),
                   QString::fromLatin1(RecordingCsvWriter::timeText(reading.time())),
                   shownValue(reading), text));
    m_pendingNotes << (change.entered ? QStringLiteral("alarm: ")
                                      : QStringLiteral("alarm over: ")) +
                          text;
    if (change.entered) {
        ++m_alarmCount;
        ++m_alarmsByLimit[text];
    }
}

QString WatchReport::takeNote(qint64 index)
{
    if (index == m_startIndex) {
        const RecordingTrigger::Settings &trigger = m_session.trigger().settings();
        m_pendingNotes << QStringLiteral("start: ") +
                              RecordingTrigger::edgeText(trigger.start, trigger.startLevel,
                                                         m_session.trigger().scope().unit());
        m_startIndex = -1;
    }
    const QString note = m_pendingNotes.join(QLatin1String("; "));
    m_pendingNotes.clear();
    return note;
}

QByteArray WatchReport::summary() const
{
    QByteArray out;
    if (m_session.limits().isActive()) {
        QStringList counts;
        for (auto it = m_alarmsByLimit.cbegin(); it != m_alarmsByLimit.cend(); ++it)
            counts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        out += QByteArray::number(m_alarmCount) + (m_alarmCount == 1 ? " alarm" : " alarms");
        if (!counts.isEmpty())
            out += ": " + counts.join(QLatin1String(", ")).toUtf8();
        out += '\n';
    }
    if (m_session.trigger().settings().start != RecordingTrigger::Edge::None ||
        !m_triggerStory.isEmpty()) {
        out += "Trigger: " +
               (m_triggerStory.isEmpty()
                    ? QStringLiteral("never started (%1)").arg(m_session.trigger().waitingText())
                    : m_triggerStory)
                   .toUtf8() +
               '\n';
    }
    return out;
}
