#pragma once

// kv4410-cli recordings: the recordings of the program's recordings folder.

#include <QStringList>

#include <cstdio>

// Writes one tab-separated line per recording, oldest first: file, function, start, end,
// readings, and whether it was ended cleanly ("yes", "no", or "recording" while a program
// writes it). A file that does not read as a recording is named on `err`. Returns the exit
// code.
int runRecordings(const QStringList &args, std::FILE *out, std::FILE *err);
