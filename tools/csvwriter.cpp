#include "csvwriter.h"

#include "dmmdata.h"

#include <QLocale>

namespace {
constexpr int kBlock = 1 << 16;
}

QByteArray CsvWriter::field(const QString &text, bool force)
{
    QByteArray utf8 = text.toUtf8();
    const bool quote = force || utf8.contains(',') || utf8.contains('"') ||
                       utf8.contains('\n') || utf8.contains('\r');
    if (!quote)
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

void CsvWriter::writeHeader()
{
    pending.append(header());
    pending.append("\r\n");
}

void CsvWriter::writeReading(qint64 index, const DMMData &r)
{
    pending.append(QByteArray::number(index)).append(',');
    pending.append(QByteArray::number(r.code())).append(',');
    pending.append(field(r.function())).append(',');
    pending.append(QByteArray::number(r.range())).append(',');
    pending.append(field(r.valueText(), true)).append(',');
    pending.append(QString::number(r.value(), 'g', QLocale::FloatingPointShortest).toLatin1())
        .append(',');
    pending.append(field(r.unit())).append(',');
    pending.append(QByteArray::number(r.status())).append(',');
    pending.append(QByteArray::number(r.auxState())).append("\r\n");
    if (pending.size() >= kBlock)
        flush();
}

bool CsvWriter::flush()
{
    if (!pending.isEmpty()) {
        std::fwrite(pending.constData(), 1, size_t(pending.size()), out);
        pending.clear();
    }
    return std::fflush(out) == 0 && !std::ferror(out);
}
