#include "settingsfile.h"

#include "meteroptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <climits>
#include <cstdio>
#include <unistd.h>

namespace
{

const QString fileName = QStringLiteral("options.ini");

// access() rather than the mode bits: it answers for this user, also on read-only mounts.
bool writableFolder(const QString &dir)
{
    return !dir.isEmpty() && ::access(QFile::encodeName(dir).constData(), W_OK) == 0;
}

// The folder of the settings given by the environment; empty when none is.
QString settingsDirFromEnvironment()
{
    return QString::fromLocal8Bit(qgetenv("KV4410_SETTINGS_DIR"));
}

QString configFilePath()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(config).filePath(fileName);
}

} // namespace

bool isInstalledProgramDir(const QString &programDir)
{
    if (!writableFolder(programDir))
        return true;
    QString dir = QFileInfo(programDir).canonicalFilePath();
    if (dir.isEmpty())
        dir = QDir::cleanPath(QDir(programDir).absolutePath());
    // Root may write anywhere: where the program lies tells that it was installed (a package
    // installs under /usr, `cmake --install` into <prefix>/lib/kv4410).
    if (dir == QLatin1String("/usr") || dir.startsWith(QLatin1String("/usr/")))
        return true;
    return dir.endsWith(QLatin1String("/lib/kv4410"));
}

QString settingsFilePath(const QString &programDir)
{
    const QString given = settingsDirFromEnvironment();
    if (!given.isEmpty())
        return QDir(given).filePath(fileName);
    if (!isInstalledProgramDir(programDir))
        return QDir(programDir).filePath(fileName);
    return configFilePath();
}

QString settingsFilePath()
{
    return settingsFilePath(QCoreApplication::applicationDirPath());
}

QString adoptLegacySettings(const QString &programDir)
{
    if (!settingsDirFromEnvironment().isEmpty() || !isInstalledProgramDir(programDir))
        return QString();
    const QString target = settingsFilePath(programDir);
    const QString legacy = QDir(programDir).filePath(fileName);
    if (QFileInfo::exists(target) || !QFileInfo(legacy).isFile())
        return QString();
    QFile from(legacy);
    if (!from.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray content = from.readAll();
    // Written afresh rather than copied: the old file may be read-only or root's, the new
    // one is the user's.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile to(target);
    if (!to.open(QIODevice::WriteOnly) || to.write(content) != content.size() || !to.commit())
        return QString();
    return legacy;
}

QString adoptLegacySettings()
{
    return adoptLegacySettings(QCoreApplication::applicationDirPath());
}

int settingsInt(const QVariant &value)
{
    bool ok = false;
    const qlonglong number = value.toLongLong(&ok);
    if (ok)
        return int(qBound<qlonglong>(INT_MIN, number, INT_MAX));
    // Too many digits even for 64 bits: the sign tells which end of int is nearest.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)[0-9]+\\s*$"));
    const QRegularExpressionMatch match = wholeNumber.match(value.toString());
    if (!match.hasMatch())
        return 0;
    return match.captured(1) == QLatin1String("-") ? INT_MIN : INT_MAX;
}

bool writeSettings(QSettings &settings)
{
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return true;
    std::fprintf(stderr, "kv4410: the settings could not be saved: %s cannot be written\n",
                 qPrintable(QDir::toNativeSeparators(settings.fileName())));
    std::fflush(stderr);
    return false;
}

QString meterSettingsGroup(const QString &serial)
{
    return MeterOptions::groupName(serial);
}
