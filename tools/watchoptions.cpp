/*
 * Parses the limit and trigger options of the record command and reports what the session's limits
 * and trigger did. WatchArguments::take handles one option at a time and keeps each level as
 * given, in one of two groups. After every level it rewrites that group's settings in the group's
 * common unit, so a later option can change the unit of earlier ones; check then tests the
 * combination once all options are read. WatchReport listens to the session's signals, speaks
 * lines through say, and queues notes keyed by arrival count. takeNote releases each note onto the
 * first recorded reading at or after that arrival, and summary tells the alarm counts and the
 * trigger's story.
 */
#include "watchoptions.h"

#include "commandarguments.h"
#include "dmmdata.h"
#include "levelunit.h"
#include "marker.h"
#include "readingscope.h"
#include "recordingcsv.h"
#include "recordingsession.h"

#include <limits>

WatchArguments::Result WatchArguments::take(const QString &word,
                                            const std::function<bool()> &takeValue,
                                            const QString &value, RecordingLimits::Settings &limits,
                                            RecordingTrigger::Settings &trigger, QString &error)
{
    // The words of each group; a word in none of the three lists is left to the caller.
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
    // Returned before takeValue, so an option that is not ours never consumes the next word.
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
    // Only --pre-trigger and --stop-after-seconds reach here. The pre-trigger allows 0, while the
    // stop needs more than 0. Values above 1e9 s are refused, which keeps the milliseconds far
    // inside qint64, and NaN fails both comparisons and is refused too.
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
    using Edge = RecordingTrigger::Edge;
    // "--hysteresis" comes out as Below here, but the start and stop checks below never apply to
    // it.
    const Edge edge = word.endsWith(QLatin1String("above")) ? Edge::Above : Edge::Below;
    if (word == QLatin1String("--hysteresis") && level < 0)
        return refuse(QStringLiteral("must not be negative"));
    // The start edge is checked against the settings built by earlier options: --start-below after
    // --start-above is refused. The same edge given again is accepted, and the later level
    // replaces the earlier one when the settings are rebuilt.
    if (word.startsWith(QLatin1String("--start-")) && trigger.start != Edge::None &&
        trigger.start != edge)
        return refuse(QStringLiteral("one start level at most"));
    if (word.startsWith(QLatin1String("--stop-")) && trigger.stop != Edge::None &&
        trigger.stop != edge)
        return refuse(QStringLiteral("one stop level at most"));
    // Group::take refuses a level whose quantity differs from that of a level already given.
    if (!(isLimit ? m_limits : m_trigger).take(word, level, unit, error))
        return Result::Refused;

    // Every level of the group again, in the group's unit.
    if (isLimit) {
        // Each limit is searched from the newest level, so a repeated option counts with its last
        // value. An option never given leaves its limit empty and the hysteresis at 0. For
        // example, --alarm-above 2V then --hysteresis 100mV gives upper 2 and hysteresis 0.1 in
        // the base unit.
        const QString groupUnit = m_limits.unit();
        const auto in = [&](const QString &option) -> std::optional<double> {
            for (int i = m_limits.levels.size() - 1; i >= 0; --i)
                if (m_limits.levels[i].option == option)
                    return m_limits.in(groupUnit, m_limits.levels[i]);
            return std::nullopt;
        };
        limits.upper = in(QStringLiteral("--alarm-above"));
        limits.lower = in(QStringLiteral("--alarm-below"));
        limits.hysteresis = in(QStringLiteral("--hysteresis")).value_or(0);
        limits.unit = groupUnit;
        return Result::Taken;
    }
    const QString groupUnit = m_trigger.unit();
    // Levels are applied in the order given, so a later start or stop level overwrites an earlier
    // one of the same kind.
    for (const Level &given : qAsConst(m_trigger.levels)) {
        const Edge side = given.option.endsWith(QLatin1String("above")) ? Edge::Above : Edge::Below;
        if (given.option.startsWith(QLatin1String("--start-"))) {
            trigger.start = side;
            trigger.startLevel = m_trigger.in(groupUnit, given);
        } else {
            trigger.stop = side;
            trigger.stopLevel = m_trigger.in(groupUnit, given);
        }
    }
    trigger.unit = groupUnit;
    return Result::Taken;
}

bool WatchArguments::check(const RecordingLimits::Settings &limits,
                           const RecordingTrigger::Settings &trigger, QString &error)
{
    // The first rule that fails decides the message; the limits' own problem is reported before
    // the trigger's.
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

bool WatchArguments::Group::take(const QString &word, double value, const QString &unit,
                                 QString &error)
{
    // A side whose quantity is empty is not compared, so such a level goes with a level of any
    // quantity.
    const QString quantity = readingUnit(unit).quantity;
    for (const Level &given : qAsConst(levels)) {
        const QString other = readingUnit(given.unit).quantity;
        if (!quantity.isEmpty() && !other.isEmpty() && other != quantity) {
            error = QStringLiteral("%1 is in %2, %3 in %4: give them in one quantity")
                        .arg(word, unit, given.option, given.unit);
            return false;
        }
    }
    levels.append({word, value, unit});
    return true;
}

QString WatchArguments::Group::unit() const
{
    // One shared unit is returned as it is. Otherwise the quantity of the first level that has one
    // names the unit; this is empty when no level has a quantity.
    if (levels.isEmpty())
        return QString();
    bool same = true;
    QString quantity;
    for (const Level &given : levels) {
        same = same && given.unit == levels.first().unit;
        if (quantity.isEmpty())
            quantity = readingUnit(given.unit).quantity;
    }
    // Several units: the base unit of their quantity.
    return same ? levels.first().unit : quantity;
}

double WatchArguments::Group::in(const QString &unit, const Level &level) const
{
    if (unit == level.unit)
        return level.value;
    // Converts through the base unit: 500 mV goes to base 0.5 and then to the target unit, for
    // example 0.5 in V.
    return readingUnit(unit).fromBase(readingUnit(level.unit).toBase(level.value));
}

WatchReport::WatchReport(RecordingSession &session, Say say)
    : m_session(session), m_say(std::move(say))
{
    // Both signals go to alarm(), where change.entered tells an alarm from its end.
    connect(&session, &RecordingSession::alarmEntered, this, &WatchReport::alarm);
    connect(&session, &RecordingSession::alarmLeft, this, &WatchReport::alarm);
    connect(&session, &RecordingSession::triggerWaiting, this,
            [this](const QString &text) { m_say(text); });
    connect(&session, &RecordingSession::levelsNotShown, this,
            [this](const QString &text) { m_say(text); });
    // Keyed to arrivedCount() + 1, the next reading to arrive, so the note lands on the first
    // reading over the renewed link.
    connect(&session, &RecordingSession::linkChanged, this,
            [this](RecordingSession::LinkEvent event) {
                // On the first reading that comes over the link again.
                if (event == RecordingSession::LinkEvent::Back)
                    m_pendingNotes.append(
                        {m_session.arrivedCount() + 1, Marker::describe(Marker::Kind::LinkBack)});
            });
    connect(&session, &RecordingSession::triggerStarted, this,
            [this](const DMMData &reading, int held) {
                const QString when =
                    QString::fromLatin1(RecordingCsvWriter::timeText(reading.time()));
                const QString before = countText(held, "reading", "readings");
                m_say(QStringLiteral("started %1 %2, %3 before it")
                          .arg(when, shownValue(reading), before));
                m_triggerStory = QStringLiteral("started %1, %2 before it").arg(when, before);
                const RecordingTrigger::Settings &trigger = m_session.trigger().settings();
                m_startArrival = m_session.arrivedCount();
                m_startRecorded = false;
                m_countAtStart = m_session.recordedCount();
                m_pendingNotes.append(
                    {m_startArrival,
                     QStringLiteral("start: ") +
                         RecordingTrigger::edgeText(trigger.start, trigger.startLevel,
                                                    m_session.trigger().scope().unit())});
            });
    connect(&session, &RecordingSession::triggerStopped, this, [this](const QString &why) {
        m_say(QStringLiteral("stopped: ") + why);
        // A stop without a start, such as --stop-after-readings alone, gives a story that begins
        // with "stopped: ".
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
    // On the reading that did it, once it is recorded (it may be held for the pre-trigger).
    m_pendingNotes.append(
        {m_session.arrivedCount(),
         (change.entered ? QStringLiteral("alarm: ") : QStringLiteral("alarm over: ")) + text});
    // Only entries count, per limit text; an alarm's end is noted but not counted.
    if (change.entered) {
        ++m_alarmCount;
        ++m_alarmsByLimit[text];
    }
}

// The index is not used; notes are matched by the session's arrival number of the reading now
// being recorded. Every note due at or before it is released, joined with "; ", and the rest stay
// queued. For example, with notes due at arrivals 5 and 9 and a reading recorded from arrival 7,
// the note of 5 is returned and the one of 9 waits.
QString WatchReport::takeNote(qint64 index)
{
    Q_UNUSED(index)
    const quint64 arrival = m_session.recordingArrival();
    // m_startArrival 0 means no start has happened yet; once the start's reading is recorded,
    // summary adds no ending remark.
    if (m_startArrival != 0 && arrival == m_startArrival)
        m_startRecorded = true;
    QStringList notes;
    QVector<Pending> later;
    for (const Pending &pending : qAsConst(m_pendingNotes)) {
        if (pending.arrival <= arrival)
            notes << pending.note;
        else
            later << pending;
    }
    m_pendingNotes = later;
    return notes.join(QLatin1String("; "));
}

QByteArray WatchReport::summary() const
{
    QByteArray out;
    if (m_session.limits().isActive()) {
        QStringList counts;
        for (auto it = m_alarmsByLimit.cbegin(); it != m_alarmsByLimit.cend(); ++it)
            counts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        // For example "3 alarms: 2 <limit>, 1 <limit>"; the QMap lists the limits sorted by their
        // text.
        out += QByteArray::number(m_alarmCount) + (m_alarmCount == 1 ? " alarm" : " alarms");
        if (!counts.isEmpty())
            out += ": " + counts.join(QLatin1String(", ")).toUtf8();
        out += '\n';
    }
    // Printed when a start level was set, even if it never fired, or when the trigger stopped
    // without any start.
    if (m_session.trigger().settings().start != RecordingTrigger::Edge::None ||
        !m_triggerStory.isEmpty()) {
        QString story = m_triggerStory;
        if (story.isEmpty()) {
            story = QStringLiteral("never started (%1)").arg(m_session.trigger().waitingText());
        } else if (m_startArrival != 0 && !m_startRecorded) {
            // The recording was full (or ended) before the start's reading.
            const qint64 before = m_session.recordedCount() - m_countAtStart;
            story += QStringLiteral("; the recording ended with %1 of them, before the start")
                         .arg(before);
        }
        out += "Trigger: " + story.toUtf8() + '\n';
    }
    return out;
}
