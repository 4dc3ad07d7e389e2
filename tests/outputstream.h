#pragma once

// A temporary C stream for the command-line tool's output in tests: it gives back
// what was written to it.

#include <QByteArray>
#include <QString>

#include <cstdio>

struct Output {
    std::FILE *file = std::tmpfile();
    Output() = default;
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { std::fclose(file); }

    QByteArray bytes() const
    {
        std::fflush(file);
        std::rewind(file);
        QByteArray all;
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            all.append(buffer, int(n));
        return all;
    }
    QString text() const { return QString::fromUtf8(bytes()); }
};
