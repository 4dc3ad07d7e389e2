#pragma once

// `kv4410-cli serve [--listen ADDR:PORT] [--bridge INDEX|SERIAL]...`: each meter as an SCPI
// instrument on a TCP port of its own (PORT, PORT+1, ...), read live through the same link
// and decoding as a recording, until a signal or --seconds.

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdio>

struct ServeOptions {
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 5025;   // 0: a free port for each meter
    QStringList bridges;   // index or serial each; empty: the first bridge
    qint64 durationMs = 0; // --seconds; 0: until a signal
    int readTimeoutMs = 3000;
};

// Reads the words after "serve". False with a one-line reason in `error` on a mistake.
bool parseServeArguments(const QStringList &args, ServeOptions &options, QString &error);

// The VISA resource of a meter served on `address` and `port`:
// "TCPIP::127.0.0.1::5025::SOCKET".
QString visaResource(const QHostAddress &address, quint16 port);

// Serves the meters of `options` with the bridge library at `libraryPath` (the default one
// when empty): a line per meter on `out` (serial, ADDR:PORT and the VISA resource, separated
// by tabs) once it is served, errors and the bridges' comings and goings on `err`. Exit code
// 0 after a signal or --seconds, 2 for a wrong command line, no bridge, a bridge that does
// not open or a port that cannot be listened on.
int runServe(const QStringList &args, std::FILE *out, std::FILE *err,
             const QString &libraryPath = QString());
