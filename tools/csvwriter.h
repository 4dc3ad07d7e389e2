#pragma once

// RFC 4180 rows of decoded readings, written in large blocks.

#include <QByteArray>
#include <QString>

#include <cstdio>

class DMMData;

class CsvWriter
{
public:
    explicit CsvWriter(std::FILE *out) : out(out) {}
    ~CsvWriter() { flush(); }

    static const char *header() { return "index,code,function,range,value_text,value,unit,status,aux"; }

    void writeHeader();
    void writeReading(qint64 index, const DMMData &reading);
    // Returns false when the stream reported a write error.
    bool flush();

    // A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
    // line break (or always, with `force`), quotes doubled inside.
    static QByteArray field(const QString &text, bool force = false);

private:
    std::FILE *out;
    QByteArray pending;
};
