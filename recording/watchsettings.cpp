#include "watchsettings.h"

#include <QSettings>
#include <QStringList>

#include <cmath>

namespace
{

const QString kGroup = QStringLiteral("LimitsAndTrigger");

// A level key: none when empty or missing; false when it holds something else than a finite
// number.
bool readLevel(QSettings &settings, const QString &key, std::optional<double> *level)
{
    const QString text = settings.value(key).toString().trimmed();
    level->reset();
    if (text.isEmpty())
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    *level = value;
    return true;
}

bool readNumber(QSettings &settings, const QString &key, double *number)
{
    const QString text = settings.value(key).toString().trimmed();
    *number = 0;
    if (text.isEmpty())
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > 1e9)
        return false;
    *number = value;
    return true;
}

QString levelValue(const std::optional<double> &level)
{
    return level ? QString::number(*level, 'g', 17) : QString();
}

QString unitValue(const QString &text)
{
    const QString unit = text.trimmed();
    return unit.isEmpty() ? QString() : ReadingScope::canonicalUnit(unit);
}

} // namespace

WatchSettings WatchSettings::load(QSettings &settings, QStringList *problems)
{
    const auto complain = [problems](const QString &why) {
        if (problems)
            *problems << why;
    };
    WatchSettings watch;
    settings.beginGroup(kGroup);

    RecordingLimits::Settings limits;
    double hysteresis = 0;
    bool ok = readLevel(settings, QStringLiteral("AlarmAbove"), &limits.upper) &&
              readLevel(settings, QStringLiteral("AlarmBelow"), &limits.lower) &&
              readNumber(settings, QStringLiteral("Hysteresis"), &hysteresis);
    limits.hysteresis = hysteresis;
    const QString limitUnitText = settings.value(QStringLiteral("LimitUnit")).toString();
    limits.unit = unitValue(limitUnitText);
    QString why;
    if (!ok)
        why = QStringLiteral("a limit or the hysteresis is not a number");
    else if (!limitUnitText.trimmed().isEmpty() && limits.unit.isEmpty())
        why = QStringLiteral("the meter shows no unit \"%1\"").arg(limitUnitText);
    else
        why = limits.problem();
    if (why.isEmpty())
        watch.limits = limits;
    else
        complain(QStringLiteral("limits left off: ") + why);
    watch.bell = settings.value(QStringLiteral("Bell")).toBool();

    RecordingTrigger::Settings trigger;
    std::optional<double> startAbove, startBelow, stopAbove, stopBelow;
    double afterReadings = 0, afterSeconds = 0, preSeconds = 0;
    ok = readLevel(settings, QStringLiteral("StartAbove"), &startAbove) &&
         readLevel(settings, QStringLiteral("StartBelow"), &startBelow) &&
         readLevel(settings, QStringLiteral("StopAbove"), &stopAbove) &&
         readLevel(settings, QStringLiteral("StopBelow"), &stopBelow) &&
         readNumber(settings, QStringLiteral("StopAfterReadings"), &afterReadings) &&
         readNumber(settings, QStringLiteral("StopAfterSeconds"), &afterSeconds) &&
         readNumber(settings, QStringLiteral("PreTriggerSeconds"), &preSeconds);
    using Edge = RecordingTrigger::Edge;
    if (startAbove || startBelow) {
        trigger.start = startAbove ? Edge::Above : Edge::Below;
        trigger.startLevel = startAbove ? *startAbove : *startBelow;
    }
    if (stopAbove || stopBelow) {
        trigger.stop = stopAbove ? Edge::Above : Edge::Below;
        trigger.stopLevel = stopAbove ? *stopAbove : *stopBelow;
    }
    trigger.stopAfterReadings = qint64(afterReadings);
    trigger.stopAfterMs = qint64(std::llround(afterSeconds * 1000));
    trigger.preTriggerMs = qint64(std::llround(preSeconds * 1000));
    const QString triggerUnitText = settings.value(QStringLiteral("TriggerUnit")).toString();
    trigger.unit = unitValue(triggerUnitText);
    if (!ok)
        why = QStringLiteral("a level or a time is not a number from 0");
    else if ((startAbove && startBelow) || (stopAbove && stopBelow))
        why = QStringLiteral("one start level and one stop level at most");
    else if (afterReadings != std::floor(afterReadings))
        why = QStringLiteral("StopAfterReadings is not a whole number");
    else if (!triggerUnitText.trimmed().isEmpty() && trigger.unit.isEmpty())
        why = QStringLiteral("the meter shows no unit \"%1\"").arg(triggerUnitText);
    else
        why = trigger.problem();
    if (why.isEmpty())
        watch.trigger = trigger;
    else
        complain(QStringLiteral("trigger left off: ") + why);

    settings.endGroup();
    return watch;
}

void WatchSettings::save(QSettings &settings) const
{
    using Edge = RecordingTrigger::Edge;
    const auto edgeLevel = [](Edge edge, Edge wanted, double level) {
        return edge == wanted ? QString::number(level, 'g', 17) : QString();
    };
    // A file of a program that never had limits or a trigger keeps to the keys it had.
    if (*this == WatchSettings() && !settings.childGroups().contains(kGroup))
        return;
    settings.beginGroup(kGroup);
    settings.setValue(QStringLiteral("AlarmAbove"), levelValue(limits.upper));
    settings.setValue(QStringLiteral("AlarmBelow"), levelValue(limits.lower));
    settings.setValue(QStringLiteral("Hysteresis"), QString::number(limits.hysteresis, 'g', 17));
    settings.setValue(QStringLiteral("LimitUnit"), limits.unit);
    settings.setValue(QStringLiteral("Bell"), bell);
    settings.setValue(QStringLiteral("StartAbove"),
                      edgeLevel(trigger.start, Edge::Above, trigger.startLevel));
    settings.setValue(QStringLiteral("StartBelow"),
                      edgeLevel(trigger.start, Edge::Below, trigger.startLevel));
    settings.setValue(QStringLiteral("StopAbove"),
                      edgeLevel(trigger.stop, Edge::Above, trigger.stopLevel));
    settings.setValue(QStringLiteral("StopBelow"),
                      edgeLevel(trigger.stop, Edge::Below, trigger.stopLevel));
    settings.setValue(QStringLiteral("StopAfterReadings"), trigger.stopAfterReadings);
    settings.setValue(QStringLiteral("StopAfterSeconds"),
                      QString::number(double(trigger.stopAfterMs) / 1000, 'g', 17));
    settings.setValue(QStringLiteral("PreTriggerSeconds"),
                      QString::number(double(trigger.preTriggerMs) / 1000, 'g', 17));
    settings.setValue(QStringLiteral("TriggerUnit"), trigger.unit);
    settings.endGroup();
}
