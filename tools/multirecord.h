#pragma once

// `kv4410-cli record` of several meters (--bridge more than once, or --all): one process and
// one clock, a link and a RecordingSession per meter, their readings in one output with the
// meter's serial on each (a CSV column serial, a JSON field "serial", an InfluxDB tag
// serial), or with --split in a file per meter beside the FILE named. A meter that goes away
// does not end the others: with --reconnect it is waited for, without it the summary says
// when it left. With --mqtt or --influx each meter publishes its readings under its serial.

#include "recordcommand.h"

#include <QString>

#include <cstdio>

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

// Runs the recording of `options` with the bridge library at `libraryPath`, as runRecord()
// does for one meter: rows to `out` when the file is "-", status line, summary and errors to
// `err`. The summary gives each meter's figures. Exit code 0 on a normal end, 2 for a bridge
// that is not found or does not open (without --reconnect), an output that cannot be
// written, or a meter that went away without --reconnect (the others recorded on).
int runMultiRecord(const RecordOptions &options, std::FILE *out, std::FILE *err,
                   const QString &libraryPath);
