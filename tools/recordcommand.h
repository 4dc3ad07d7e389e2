#pragma once

// `kv4410-cli record [OPTIONS] [FILE|-]`: records the readings of a meter without a window,
// row by row into a file or standard output, until a limit, a signal or the bridge's end.

#include "recordinglimits.h"
#include "recordingpublisher.h"
#include "recordingsession.h"
#include "recordingtrigger.h"

#include <QString>
#include <QStringList>

#include <cstdio>

class CP2110;

// How long the end of a recording waits for what the destinations to publish to (--mqtt,
// --influx) still have to send.
constexpr int kPublishFlushMs = 5000;
// How long the destinations to publish to have to answer at the start of a recording: one
// that refuses by then ends it without a file. The meters are read all the while, their rows
// held back until the answer.
constexpr int kPublishStartMs = 10000;

struct RecordOptions {
    enum class Format { Csv, Jsonl, Influx };
    qint64 intervalMs = 500;
    qint64 points = 0;     // 0: no limit
    qint64 durationMs = 0; // --seconds; 0: no limit
    bool skipRepeat = false;
    bool reconnect = false;
    QString bridge; // index or serial; empty: the first bridge
    // Several meters in one recording (tools/multirecord.h): every --bridge given, in order
    // (`bridge` is the last), or --all the bridges listed; --split writes a file per meter.
    QStringList bridges;
    bool all = false;
    bool split = false;
    Format format = Format::Csv;
    QString file = QStringLiteral("-");
    // --alarm-above, --alarm-below, --hysteresis
    RecordingLimits::Settings limits;
    // --start-above/-below, --stop-above/-below, --stop-after-readings, --stop-after-seconds,
    // --pre-trigger
    RecordingTrigger::Settings trigger;
    PublishSettings publish; // --mqtt, --mqtt-ca, --mqtt-value, --influx
};

// Starts publishing the readings of the meter of `serial` to the destinations of `settings`,
// as a recording does: readings recorded close together go out together. Returns at once,
// without waiting for the destinations (false with the reason in `why` for a bad URL): their
// answer comes with the publisher's stateChanged(), see startState().
bool startPublishing(RecordingPublisher &publisher, const PublishSettings &settings,
                     const QString &serial, QString *why);

// Reads the words after "record". False with a one-line reason in `error` on a mistake.
bool parseRecordArguments(const QStringList &args, RecordOptions &options, QString &error);

// What the recording session does with the readings of such a recording: the window's
// rules with --interval, --points and --skip-repeat, one recording through every function,
// which --points ends.
RecordingSession::Options recordSessionOptions(const RecordOptions &options);

// The position in the link's list of the bridge that `wanted` names: its index as
// `kv4410-cli list` shows it, or its serial (as it is, or escaped as the list writes it); the
// first bridge when empty. -1 if none.
int findBridge(const CP2110 &link, const QString &wanted);

// What --reconnect says on standard error when a meter's link is lost or back: "link lost"
// or "link back", the time, and while it waits, for what ("link lost
// 2026-12-13T10:00:01.250+01:00, waiting for KVSIM0001").
QString linkText(const char *what, const QString &waitingFor);

// Runs the recording; rows go to `out` when the file is "-". The status line (only when `err`
// is a terminal), the summary and the error lines go to `err`. Needs a QApplication. Exit
// code 0 on a normal end (limit reached, SIGINT or SIGTERM), 2 for bad usage, no bridge, a
// bridge that does not open, an output that cannot be written, a destination to publish to
// that refuses at start (unknown host, refused login), or a bridge that went away without
// --reconnect.
int runRecord(const QStringList &args, std::FILE *out, std::FILE *err,
              const QString &libraryPath = QString());
