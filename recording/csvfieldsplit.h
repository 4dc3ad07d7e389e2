#pragma once

// Splitting a line of the program's CSV files (the recording file, the markers file) into its
// RFC 4180 fields, without copying the fields that hold no doubled quotes. The functions are
// static: each reader gets its own copy, which the compiler folds into its one caller (the
// recording reader's row loop; as shared inline functions they were not, and reading a
// recording of 1,000,000 readings took about 15 % longer).

#include <QByteArray>
#include <QString>

#include <cstring>

// One field of a line: a view into the file, or into `unquoted` when the field held
// doubled quotes.
struct CsvField {
    const char *data = nullptr;
    int size = 0;
    QByteArray unquoted;

    QByteArray bytes() const { return QByteArray::fromRawData(data, size); }
    QString text() const { return QString::fromUtf8(data, size); }
};

static inline const char *findCsvQuote(const char *p, const char *end)
{
    return static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
}

// Splits one line (without its line end) into RFC 4180 fields, from field `count` on.
static inline bool splitCsvFields(const char *p, const char *end, CsvField *fields, int capacity,
                                  int &count, QString &why)
{
    for (;;) {
        if (count == capacity) {
            why = QStringLiteral("more than %1 fields").arg(capacity);
            return false;
        }
        CsvField &field = fields[count++];
        if (p < end && *p == '"') {
            ++p;
            const char *quote = findCsvQuote(p, end);
            if (!quote) {
                why = QStringLiteral("a quoted field is not closed");
                return false;
            }
            field.data = p;
            field.size = int(quote - p);
            p = quote + 1;
            if (p < end && *p == '"') { // doubled quotes inside: collect the text
                field.unquoted = QByteArray(field.data, field.size);
                while (p < end && *p == '"') {
                    field.unquoted.append('"');
                    ++p;
                    quote = findCsvQuote(p, end);
                    if (!quote) {
                        why = QStringLiteral("a quoted field is not closed");
                        return false;
                    }
                    field.unquoted.append(p, int(quote - p));
                    p = quote + 1;
                }
                field.data = field.unquoted.constData();
                field.size = field.unquoted.size();
            }
            if (p < end && *p != ',') {
                why = QStringLiteral("text follows a quoted field");
                return false;
            }
        } else {
            // Fields are a few bytes long: a plain loop beats a library call per field.
            const char *stop = p;
            while (stop < end && *stop != ',' && *stop != '"')
                ++stop;
            if (stop < end && *stop == '"') {
                why = QStringLiteral("a quote inside an unquoted field");
                return false;
            }
            field.data = p;
            field.size = int(stop - p);
            p = stop;
        }
        if (p == end)
            return true;
        ++p; // the comma
    }
}
