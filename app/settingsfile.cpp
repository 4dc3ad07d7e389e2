#include "settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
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

} // namespace

QString settingsFilePath(const QString &programDir)
{
    if (writableFolder(programDir))
        return QDir(programDir).filePath(fileName);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(config).filePath(fileName);
}

QString settingsFilePath()
{
    return settingsFilePath(QCoreApplication::applicationDirPath());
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
