#pragma once

// `kv4410-cli list`: the bridges the interface library enumerates.

#include <QString>
#include <QStringList>

#include <cstdio>

// Writes one line per listed bridge to `out`: index, serial and path separated
// by tabs, control characters and backslashes escaped. No bridge, no line, and a
// hint on `err`. Needs a QCoreApplication. Returns the exit code.
int runList(const QStringList &args, std::FILE *out, std::FILE *err,
            const QString &libraryPath = QString());
