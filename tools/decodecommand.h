#pragma once

// `kv4410-cli decode [FILE]`: a raw meter capture to CSV on standard output.

#include <QStringList>

#include <cstdio>

// Decodes `args` (the words after "decode"); writes CSV to `out`, checksum
// errors and the closing counts to `err`. Returns the process exit code.
int runDecode(const QStringList &args, std::FILE *out, std::FILE *err);
