#pragma once

// Where options.ini lives, how its numbers are read, and how a failed write is reported.

#include <QString>

class QSettings;
class QVariant;

// The settings file for a program in programDir: options.ini beside the program when
// that folder can be written by this user (a copied or portable program keeps its
// settings with it), otherwise options.ini in the user's configuration folder for this
// application (QStandardPaths::AppConfigLocation). Reading and writing use the same choice.
QString settingsFilePath(const QString &programDir);

// settingsFilePath() for the folder of the running executable.
QString settingsFilePath();

// An int setting as written by hand: a number outside the range of int is taken as the
// nearest int (never wrapped); text that is not a whole number reads as 0.
int settingsInt(const QVariant &value);

// Writes the pending values of settings to its file. When they cannot be written, says
// so on standard error, naming the file, and returns false.
bool writeSettings(QSettings &settings);
