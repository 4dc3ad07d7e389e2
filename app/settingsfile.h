#pragma once

// Where options.ini lives, how its numbers are read, and how a failed write is reported.

#include <QString>

class QSettings;
class QVariant;

// The settings file for a program in programDir:
//  - options.ini in the folder named by the environment variable KV4410_SETTINGS_DIR when it
//    is set and not empty (the tests give every run a folder of its own this way);
//  - options.ini beside the program when it runs from a folder of its own that this user can
//    write (a program built here, copied or portable keeps its settings with it);
//  - otherwise options.ini in the user's configuration folder for this application
//    (QStandardPaths::AppConfigLocation). An installed program never writes into its own
//    folder: one whose folder cannot be written, lies under /usr, or is the folder
//    lib/kv4410 of an installation prefix keeps its settings there, even when run as root.
// Reading and writing use the same choice.
QString settingsFilePath(const QString &programDir);

// settingsFilePath() for the folder of the running executable.
QString settingsFilePath();

// True when programDir is an installed program's folder, whose settings live in the user's
// configuration folder (see settingsFilePath()).
bool isInstalledProgramDir(const QString &programDir);

// An installed program whose configuration folder holds no options.ini yet takes over the one
// an older version left beside it: its content is copied into the configuration folder (the
// old file stays as it is). Returns the file taken over; empty when there was none to take.
QString adoptLegacySettings(const QString &programDir);

// adoptLegacySettings() for the folder of the running executable.
QString adoptLegacySettings();

// An int setting as written by hand: a number outside the range of int is taken as the
// nearest int (never wrapped); text that is not a whole number reads as 0.
int settingsInt(const QVariant &value);

// Writes the pending values of settings to its file. When they cannot be written, says
// so on standard error, naming the file, and returns false.
bool writeSettings(QSettings &settings);

// The group of options.ini that holds what is a meter's own, for a meter other than the first:
// "Meter-SERIAL", in which the groups "LimitsAndTrigger" and "Publish" have the keys the first
// meter's groups of those names have (MeterOptions::groupName(): '/', '\\' and '%' escaped,
// QSettings escapes the rest in the file).
QString meterSettingsGroup(const QString &serial);
