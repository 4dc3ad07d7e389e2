#pragma once

// `kv4410-cli capture [--seconds N] FILE`: the raw bytes of the first bridge
// into a file, for bug reports and for replay through a simulated bridge.

#include <QString>
#include <QStringList>

#include <cstdio>

// Captures until N seconds have passed, the user interrupts (SIGINT, SIGTERM)
// or the bridge goes away or fails; every chunk is written through at once, so
// nothing received is lost. The bridge is opened first and FILE is created (or
// truncated) only when the first bytes arrive, so a capture that never starts
// leaves an existing FILE as it was. Reports to `err`; needs a
// QCoreApplication. Exit code 0, or 2 for bad usage, no bridge, a bridge that
// does not open, a file that cannot be written, or a bridge that went away or
// failed during the capture.
int runCapture(const QStringList &args, std::FILE *err, const QString &libraryPath = QString());
