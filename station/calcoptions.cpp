/*
 * Reads and writes calculated values in QSettings. Each definition is parsed with CalcDefinition,
 * and its name picks a "Calc-NAME" group that holds its WatchSettings. readAll() drops definitions
 * that fail to parse and repeated names, noting them in problems. writeAll() writes the list back
 * and deletes the groups whose names it no longer holds.
 */
#include "calcoptions.h"

#include "calcdefinition.h"

#include <QSet>
#include <QSettings>

namespace
{
const QString kDefinitionsKey = QStringLiteral("Calc/Definitions");
const QString kGroupPrefix = QStringLiteral("Calc-");
} // namespace

QString CalcOptions::groupName(const QString &name)
{
    return kGroupPrefix + name;
}

QVector<CalcOptions> CalcOptions::readAll(QSettings &settings, QStringList *problems)
{
    QVector<CalcOptions> values;
    QSet<QString> names;
    const QStringList texts = settings.value(kDefinitionsKey).toStringList();
    for (const QString &text : texts) {
        CalcDefinition definition;
        CalcError error;
        // The text is cut to 60 characters in the message so that a long definition keeps the line
        // short.
        if (!CalcDefinition::parse(text, &definition, &error)) {
            if (problems)
                *problems << QStringLiteral("[Calc] \"%1\": %2").arg(text.left(60), error.message);
            continue;
        }
        // The first definition of a name wins; later ones with that name are skipped.
        if (names.contains(definition.name)) {
            if (problems)
                *problems << QStringLiteral("[Calc] \"%1\": the name %2 is defined already")
                                 .arg(text.left(60), definition.name);
            continue;
        }
        names.insert(definition.name);
        CalcOptions options;
        // The normalised text from the parser is kept, not the raw text read.
        options.definition = definition.text();
        const QString group = groupName(definition.name);
        settings.beginGroup(group);
        options.watch = WatchSettings::load(settings);
        settings.endGroup();
        if (problems)
            for (const QString &problem : qAsConst(options.watch.problems))
                *problems << QStringLiteral("[%1] %2").arg(group, problem);
        values << options;
    }
    return values;
}

void CalcOptions::writeAll(QSettings &settings, const QVector<CalcOptions> &values)
{
    QStringList texts;
    QSet<QString> names;
    for (const CalcOptions &value : values) {
        CalcDefinition definition;
        CalcError error;
        // Values that do not parse are neither written nor counted as names, so their groups are
        // removed below.
        if (!CalcDefinition::parse(value.definition, &definition, &error))
            continue;
        texts << definition.text();
        names.insert(definition.name);
        settings.beginGroup(groupName(definition.name));
        value.watch.save(settings);
        settings.endGroup();
    }
    // A value no longer defined takes its limits with it.
    const QStringList groups = settings.childGroups();
    // Only groups named "Calc-" plus a name not written now are removed; other groups stay.
    for (const QString &group : groups)
        if (group.startsWith(kGroupPrefix) && !names.contains(group.mid(kGroupPrefix.size())))
            settings.remove(group);
    // With no definitions, the whole Calc group is removed rather than left as an empty list.
    if (texts.isEmpty())
        settings.remove(QStringLiteral("Calc"));
    else
        settings.setValue(kDefinitionsKey, texts);
}
