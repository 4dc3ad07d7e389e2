/*
 * Reads and writes the alarm limits, the bell and the recording trigger in the settings group
 * LimitsAndTrigger. load() parses each key through a Reader. When the Reader rejects a value, it
 * records a problem text and copies the raw value into kept. When a whole section's parts do not
 * fit together, that section stays at its defaults and all of its present keys are kept. save()
 * writes every key except those in kept, so a value that could not be taken stays in the file as
 * the user wrote it rather than being replaced by the default.
 */
#include "watchsettings.h"

#include <QLocale>
#include <QSettings>
#include <QStringList>

#include <cmath>

namespace
{

const QString kGroup = QStringLiteral("LimitsAndTrigger");

// The keys of the group that hold the limits, and the trigger.
const QStringList kLimitKeys = {QStringLiteral("AlarmAbove"), QStringLiteral("AlarmBelow"),
                                QStringLiteral("Hysteresis"), QStringLiteral("LimitUnit")};
// keepAll() uses these lists to keep every key of a section once that section is refused.
const QStringList kTriggerKeys = {
    QStringLiteral("StartAbove"),        QStringLiteral("StartBelow"),
    QStringLiteral("StopAbove"),         QStringLiteral("StopBelow"),
    QStringLiteral("StopAfterReadings"), QStringLiteral("StopAfterSeconds"),
    QStringLiteral("PreTriggerSeconds"), QStringLiteral("TriggerUnit")};

// Reads the keys of the group, keeping what cannot be taken.
class Reader
{
public:
    Reader(QSettings &settings, WatchSettings &watch) : m_settings(settings), m_watch(watch) {}

    // Trimmed, so a value of only spaces counts as missing.
    QString text(const QString &key) const { return m_settings.value(key).toString().trimmed(); }

    // Leaves `key` in the file as it is, and says why.
    void keep(const QString &key, const QString &why)
    {
        // The raw text is stored because save() skips every key in kept, so this value stays in
        // the file untouched.
        m_watch.kept.insert(key, m_settings.value(key).toString());
        if (!why.isEmpty())
            m_watch.problems << why;
    }

    // A level: none when empty or missing, or when it is no finite number (kept).
    std::optional<double> level(const QString &key, const QString &without)
    {
        const QString value = text(key);
        if (value.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double number = value.toDouble(&ok);
        // isfinite() refuses an infinite or NaN result, so only finite levels are taken.
        if (ok && std::isfinite(number))
            return number;
        keep(key, QStringLiteral("%1 \"%2\" is no number: %3").arg(key, value, without));
        return std::nullopt;
    }

    // A number from 0 (up to 1e9); 0 when empty, missing or none (kept); whole when asked.
    double number(const QString &key, const QString &wanted, bool whole = false)
    {
        const QString value = text(key);
        if (value.isEmpty())
            return 0;
        bool ok = false;
        const double number = value.toDouble(&ok);
        // Example: "2.5" with whole set fails the floor test and is kept as "is not a whole number
        // from 0: left off". "-1" and "2e9" fail the range.
        if (ok && std::isfinite(number) && number >= 0 && number <= 1e9 &&
            (!whole || number == std::floor(number)))
            return number;
        keep(key, QStringLiteral("%1 \"%2\" is not %3: left off").arg(key, value, wanted));
        return 0;
    }

    // A unit: empty for none; false when it is no unit of a level (kept).
    bool unit(const QString &key, QString *unit, const QString &without)
    {
        const QString value = text(key);
        *unit = value.isEmpty() ? QString() : ReadingScope::canonicalUnit(value);
        // A non-empty value that canonicalUnit() turns into an empty string is what marks the unit
        // as bad.
        if (value.isEmpty() || !unit->isEmpty())
            return true;
        keep(key, QStringLiteral("%1 \"%2\" is no unit: %3").arg(key, value, without));
        return false;
    }

    // Leaves the keys of a group that cannot work in the file, all but those kept already.
    void keepAll(const QStringList &keys)
    {
        // A key already kept keeps its first reason. A key absent from the file is not added, so
        // keepAll() never invents entries.
        for (const QString &key : keys)
            if (!m_watch.kept.contains(key) && m_settings.contains(key))
                keep(key, QString());
    }

private:
    QSettings &m_settings;
    WatchSettings &m_watch;
};

QString levelValue(const std::optional<double> &level)
{
    // The shortest form that reads back as the same double, so a saved level loads unchanged.
    return level ? QString::number(*level, 'g', QLocale::FloatingPointShortest) : QString();
}

} // namespace

WatchSettings WatchSettings::load(QSettings &settings, QStringList *problems)
{
    WatchSettings watch;
    settings.beginGroup(kGroup);
    Reader read(settings, watch);

    // The limits are built in a local first and assigned only when both the unit and problem()
    // pass, so a refused set leaves watch.limits at its default.
    RecordingLimits::Settings limits;
    limits.upper = read.level(QStringLiteral("AlarmAbove"), QStringLiteral("no upper limit"));
    limits.lower = read.level(QStringLiteral("AlarmBelow"), QStringLiteral("no lower limit"));
    limits.hysteresis = read.number(QStringLiteral("Hysteresis"), QStringLiteral("a band from 0"));
    // A bad unit refuses the whole limit set and keeps every limit key that is present.
    if (!read.unit(QStringLiteral("LimitUnit"), &limits.unit, QStringLiteral("limits left off"))) {
        read.keepAll(kLimitKeys);
    } else if (!limits.problem().isEmpty()) {
        watch.problems << QStringLiteral("limits left off: ") + limits.problem();
        read.keepAll(kLimitKeys);
    } else {
        watch.limits = limits;
    }
    // Bell is read outside Reader and never kept: a value that toBool() cannot take simply reads
    // as false.
    watch.bell = settings.value(QStringLiteral("Bell")).toBool();

    using Edge = RecordingTrigger::Edge;
    RecordingTrigger::Settings trigger;
    const std::optional<double> startAbove =
        read.level(QStringLiteral("StartAbove"), QStringLiteral("no start level"));
    const std::optional<double> startBelow =
        read.level(QStringLiteral("StartBelow"), QStringLiteral("no start level"));
    const std::optional<double> stopAbove =
        read.level(QStringLiteral("StopAbove"), QStringLiteral("no stop level"));
    const std::optional<double> stopBelow =
        read.level(QStringLiteral("StopBelow"), QStringLiteral("no stop level"));
    // With both directions given, neither is used, and both raw values are kept so that save()
    // leaves them alone.
    if (startAbove && startBelow) {
        watch.problems << QStringLiteral("StartAbove and StartBelow: one start level at most: "
                                         "no start level");
        read.keep(QStringLiteral("StartAbove"), QString());
        read.keep(QStringLiteral("StartBelow"), QString());
    } else if (startAbove || startBelow) {
        trigger.start = startAbove ? Edge::Above : Edge::Below;
        trigger.startLevel = startAbove ? *startAbove : *startBelow;
    }
    if (stopAbove && stopBelow) {
        watch.problems << QStringLiteral("StopAbove and StopBelow: one stop level at most: "
                                         "no stop level");
        read.keep(QStringLiteral("StopAbove"), QString());
        read.keep(QStringLiteral("StopBelow"), QString());
    } else if (stopAbove || stopBelow) {
        trigger.stop = stopAbove ? Edge::Above : Edge::Below;
        trigger.stopLevel = stopAbove ? *stopAbove : *stopBelow;
    }
    // Example: "100" gives 100 readings; "100.5" is kept and gives 0.
    trigger.stopAfterReadings = qint64(read.number(QStringLiteral("StopAfterReadings"),
                                                   QStringLiteral("a whole number from 0"), true));
    // Seconds become whole milliseconds by rounding: "0.25" gives 250.
    trigger.stopAfterMs = qint64(std::llround(
        read.number(QStringLiteral("StopAfterSeconds"), QStringLiteral("a number from 0")) * 1000));
    const QString preTriggerKey = QStringLiteral("PreTriggerSeconds");
    trigger.preTriggerMs =
        qint64(std::llround(read.number(preTriggerKey, QStringLiteral("a number from 0")) * 1000));
    // A pre-trigger needs a start edge. Without one it is kept and zeroed before problem() is
    // checked, so on its own it does not refuse the trigger.
    if (trigger.preTriggerMs > 0 && trigger.start == Edge::None) {
        read.keep(preTriggerKey, QStringLiteral("%1 \"%2\" without a start level: left off")
                                     .arg(preTriggerKey, read.text(preTriggerKey)));
        trigger.preTriggerMs = 0;
    }
    if (!read.unit(QStringLiteral("TriggerUnit"), &trigger.unit,
                   QStringLiteral("trigger left off"))) {
        read.keepAll(kTriggerKeys);
    } else if (!trigger.problem().isEmpty()) {
        watch.problems << QStringLiteral("trigger left off: ") + trigger.problem();
        read.keepAll(kTriggerKeys);
    } else {
        watch.trigger = trigger;
    }

    settings.endGroup();
    if (problems)
        *problems << watch.problems;
    return watch;
}

QStringList WatchSettings::keysOf(const QString &field)
{
    // Start and Stop are stored as two keys, one per edge; any other field is its own key.
    // Example: "Stop" gives StopAbove and StopBelow.
    if (field == QLatin1String("Start") || field == QLatin1String("Stop"))
        return {field + QStringLiteral("Above"), field + QStringLiteral("Below")};
    return {field};
}

void WatchSettings::save(QSettings &settings) const
{
    using Edge = RecordingTrigger::Edge;
    // The level goes only under the key of the edge in use. The other key gets an empty string,
    // which load() reads as missing.
    const auto edgeLevel = [](Edge edge, Edge wanted, double level) {
        return edge == wanted ? QString::number(level, 'g', QLocale::FloatingPointShortest)
                              : QString();
    };
    // A file of a program that never had limits or a trigger keeps to the keys it had.
    if (*this == WatchSettings() && !settings.childGroups().contains(kGroup))
        return;
    settings.beginGroup(kGroup);
    // What was read and not taken stays as it was.
    const auto write = [&](const QString &key, const QVariant &value) {
        // A key kept at load is never written, even if its field has changed since.
        if (!kept.contains(key))
            settings.setValue(key, value);
    };
    write(QStringLiteral("AlarmAbove"), levelValue(limits.upper));
    write(QStringLiteral("AlarmBelow"), levelValue(limits.lower));
    write(QStringLiteral("Hysteresis"),
          QString::number(limits.hysteresis, 'g', QLocale::FloatingPointShortest));
    write(QStringLiteral("LimitUnit"), limits.unit);
    write(QStringLiteral("Bell"), bell);
    write(QStringLiteral("StartAbove"), edgeLevel(trigger.start, Edge::Above, trigger.startLevel));
    write(QStringLiteral("StartBelow"), edgeLevel(trigger.start, Edge::Below, trigger.startLevel));
    write(QStringLiteral("StopAbove"), edgeLevel(trigger.stop, Edge::Above, trigger.stopLevel));
    write(QStringLiteral("StopBelow"), edgeLevel(trigger.stop, Edge::Below, trigger.stopLevel));
    write(QStringLiteral("StopAfterReadings"), trigger.stopAfterReadings);
    // Durations are written as seconds in the shortest form, so 250 ms becomes "0.25" and reads
    // back through load() as 250.
    write(QStringLiteral("StopAfterSeconds"),
          QString::number(double(trigger.stopAfterMs) / 1000, 'g', QLocale::FloatingPointShortest));
    write(
        QStringLiteral("PreTriggerSeconds"),
        QString::number(double(trigger.preTriggerMs) / 1000, 'g', QLocale::FloatingPointShortest));
    write(QStringLiteral("TriggerUnit"), trigger.unit);
    settings.endGroup();
}
