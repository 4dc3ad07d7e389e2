#pragma once

// `kv4410-cli record [OPTIONS] [FILE|-]`: records the readings of one meter or several
// without a window, row by row into a file or standard output, until a limit, a signal or
// the bridges' end. Each meter is a MeterStation of the recording's list, one meter being a
// list of one: what one meter does, each of several does.
//
// Several meters (--bridge more than once, or --all) share one process and one clock; their
// readings go into one output with the meter's serial on each (a CSV column serial, a JSON
// field "serial", an InfluxDB tag serial), or with --split into a file per meter beside the
// FILE named. A reading's index is its meter's own (0, 1, 2, ... per meter), in the file and
// in every message published. A meter that goes away, or whose own file fails, does not end
// the others: with --reconnect it is waited for, without it the summary says when it left.
// With --mqtt or --influx each meter publishes its readings under its serial; a destination
// that refuses them is said and counted, the recording goes on.
//
// --calc 'NAME [UNIT] = EXPRESSION' adds values computed from the meters' readings (named by
// their serials): a row of its own each time one is evaluated, serial NAME, function Calc.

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
// The exit code of a recording that was written whole while a destination to publish to
// refused readings or gave some up.
constexpr int kRecordedButNotPublished = 3;

struct RecordOptions {
    enum class Format { Csv, Jsonl, Influx };
    qint64 intervalMs = 500;
    qint64 points = 0;     // 0: no limit
    qint64 durationMs = 0; // --seconds; 0: no limit
    bool skipRepeat = false;
    bool reconnect = false;
    QString bridge; // index or serial; empty: the first bridge
    // Several meters in one recording: every --bridge given, in order (`bridge` is the last),
    // or --all the bridges listed; --split writes a file per meter.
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
    QStringList calcs;       // --calc, in order: "P [W] = KVA * KVB"
};

// Starts publishing the readings of the meter of `serial` to the destinations of `settings`,
// as a recording does: readings recorded close together go out together. Returns at once,
// without waiting for the destinations (false with the reason in `why` for a bad URL): their
// answer comes with the publisher's stateChanged(), see startState().
bool startPublishing(RecordingPublisher &publisher, const PublishSettings &settings,
                     const QString &serial, QString *why);

// Whether the summary lines of a meter's destinations ("MQTT: 10 published, 0 queued, 3
// dropped") count readings given up or refused.
bool destinationGaveUp(const QStringList &summary);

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

// Whether the options ask for the recording of several meters: --bridge more than once,
// --all or --split.
bool isMultiRecord(const RecordOptions &options);

// The mistakes of such options that need no bridge to be seen: --all with --bridge and --split
// without a FILE. False with a one-line reason in `error`.
bool checkMultiRecordArguments(const RecordOptions &options, QString &error);

// The file of one meter's readings with --split: `file`'s name with "-" and the serial before
// its suffix ("run.csv" and KVA: "run-KVA.csv"), in its folder. Characters that have no place
// in a file name ('/', control characters) become '_', and so does an empty serial.
QString splitFileName(const QString &file, const QString &serial);

// Runs the recording; rows go to `out` when the file is "-". The status line (only when `err`
// is a terminal), the summary and the error lines go to `err`; with several meters the
// summary gives each meter's figures under its serial. Needs a QApplication. Exit code 0 on a
// normal end (limit reached, SIGINT or SIGTERM); 2 for bad usage (a malformed URL, a --calc
// that does not compile), no bridge, a bridge that does not open, an output that cannot be
// written, or a bridge that went away without --reconnect (the others recorded on); 3
// (kRecordedButNotPublished) when all was recorded but a destination refused readings or
// gave some up.
int runRecord(const QStringList &args, std::FILE *out, std::FILE *err,
              const QString &libraryPath = QString());
