#pragma once

// kv4410-cli join: recordings joined by time into one wide CSV table.

#include <QStringList>

#include <cstdio>

// Joins the recordings the arguments name ([--tolerance MS] [-o FILE] FILE...) and writes
// the table to `out`, or to the file of -o, whole or not at all. One line about what was
// joined, or why not, goes to `err`. Returns the exit code: 0, or 2 for a wrong command line,
// a file refused, or output that cannot be written.
int runJoin(const QStringList &args, std::FILE *out, std::FILE *err);
