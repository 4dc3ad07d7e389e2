#pragma once

// RFC 4180 rows of decoded readings, written in large blocks.

#include <QByteArray>
#include <QString>

#include <cstdio>

class DMMData;

class CsvWriter
{
public:
    explicit CsvWriter(std::FILE *out) : out(out) { pending.reserve(1 << 17); }
    ~CsvWriter() { flush(); }

    static const char *header() { return "index,code,function,range,value_text,value,unit,status,aux"; }

    void writeHeader();
    void writeReading(qint64 index, const DMMData &reading);
    // Returns false when the stream reported a write error.
    bool flush();

    // A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
    // line break (or always, with `force`), quotes doubled inside.
    static QByteArray field(const QString &text, bool force = false);

    // The shortest decimal text that reads back as `value` ("1.2345", "-750").
    static QByteArray number(double value);

private:
    void appendInt(long long value);
    void appendNumber(double value);
    void appendQuoted(const QString &text);
    // Function and unit texts repeat with every reading of a code, so their
    // encoded fields are kept per code.
    struct Cached {
        QString text;
        QByteArray field;
    };
    const QByteArray &cachedField(Cached &slot, const QString &text);

    std::FILE *out;
    QByteArray pending;
    Cached functions[256];
    Cached units[256];
};
