#pragma once

// RFC 4180 rows of decoded readings: the columns of kv4410-cli decode, and a writer that
// puts them out in large blocks.

#include <QByteArray>
#include <QString>

#include <cstdio>

class DMMData;

// The fields of one reading, from index to aux, as CSV text.
class CsvFields
{
public:
    static const char *columns()
    {
        return "index,code,function,range,value_text,value,unit,status,aux";
    }

    // Appends the fields of `reading`, separated by commas, without a line end. The value
    // of an overload or an error display is left empty.
    void append(QByteArray &out, qint64 index, const DMMData &reading);

    // A field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
    // line break (or always, with `force`), quotes doubled inside.
    static QByteArray field(const QString &text, bool force = false);

    // The shortest decimal text that reads back as `value` ("1.2345", "-750").
    static QByteArray number(double value);

private:
    // Function and unit texts repeat with every reading of a code, so their
    // encoded fields are kept per code.
    struct Cached {
        QString text;
        QByteArray field;
    };
    const QByteArray &cachedField(Cached &slot, const QString &text);

    Cached functions[256];
    Cached units[256];
};

class CsvWriter
{
public:
    explicit CsvWriter(std::FILE *out) : out(out) { pending.reserve(1 << 17); }
    ~CsvWriter() { flush(); }

    static const char *header() { return CsvFields::columns(); }

    void writeHeader();
    void writeReading(qint64 index, const DMMData &reading);
    // Returns false when the stream reported a write error.
    bool flush();

private:
    std::FILE *out;
    QByteArray pending;
    CsvFields fields;
};
