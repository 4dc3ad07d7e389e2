/*
 * Stores per-meter options in QSettings. The first serial's options sit in the current group, and
 * every other serial's sit in an escaped "Meter-" group. read() and write() choose the place by
 * the first flag, and readAll() and writeAll() set that flag for index 0. Problems found in a
 * meter's group are prefixed with that group's name.
 */
#include "meteroptions.h"

#include <QSettings>

namespace
{
const QString kPublishGroup = QStringLiteral("Publish");

// The options of one meter, read or written in the group begun for it.
MeterOptions readHere(QSettings &settings, const QString &serial, QStringList *problems)
{
    MeterOptions options;
    options.serial = serial;
    options.watch = WatchSettings::load(settings, problems);
    options.publish = PublishChoice::read(settings);
    return options;
}

void writeHere(QSettings &settings, const MeterOptions &options)
{
    options.watch.save(settings);
    // Written once the user set them, as a file that never had them keeps to its keys.
    if (options.publish != PublishChoice() || settings.childGroups().contains(kPublishGroup))
        options.publish.write(settings);
}
} // namespace

QString MeterOptions::groupName(const QString &serial)
{
    QString name = QStringLiteral("Meter-");
    name.reserve(name.size() + serial.size());
    // '%' is escaped before the others, so escapes stay unambiguous; "A/B" becomes "Meter-A%2FB".
    // Slashes and backslashes would otherwise act as QSettings key separators.
    for (const QChar c : serial) {
        if (c == QLatin1Char('%'))
            name += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            name += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            name += QLatin1String("%5C");
        else
            name += c;
    }
    return name;
}

MeterOptions MeterOptions::read(QSettings &settings, const QString &serial, bool first,
                                QStringList *problems)
{
    // The first meter's problems go straight to the caller, with no group prefix.
    if (first)
        return readHere(settings, serial, problems);
    const QString group = groupName(serial);
    settings.beginGroup(group);
    // Problems are not passed here; they are read back from options.watch.problems so that each
    // can carry the group name.
    MeterOptions options = readHere(settings, serial, nullptr);
    settings.endGroup();
    if (problems)
        for (const QString &problem : qAsConst(options.watch.problems))
            *problems << QStringLiteral("[%1] %2").arg(group, problem);
    return options;
}

void MeterOptions::write(QSettings &settings, bool first) const
{
    if (first) {
        writeHere(settings, *this);
        return;
    }
    settings.beginGroup(groupName(serial));
    writeHere(settings, *this);
    settings.endGroup();
}

QVector<MeterOptions> MeterOptions::readAll(QSettings &settings, const QStringList &serials,
                                            QStringList *problems)
{
    QVector<MeterOptions> meters;
    meters.reserve(serials.size());
    // Only index 0 is read at the current level, so the order of serials decides which meter owns
    // the top-level keys.
    for (int i = 0; i < serials.size(); ++i)
        meters << read(settings, serials.at(i), i == 0, problems);
    return meters;
}

void MeterOptions::writeAll(QSettings &settings, const QVector<MeterOptions> &meters)
{
    // The first meter is written at the current level, matching where readAll() looks for it.
    for (int i = 0; i < meters.size(); ++i)
        meters.at(i).write(settings, i == 0);
}
