// libFuzzer target: the reader of recording files, both ways of treating the last line, the
// summary read in constant memory and the stream that reads a row at a time. Any input must
// end in readings or in one bad line, never in a crash; what is read must write back to the
// same rows, with the serials and notes of the optional columns; the summary must count
// exactly the rows before its first bad line, and the stream give exactly the reader's rows
// and stop where it stops. The input read as a value text must get the value a reading gives
// it, so the reader's quick way with display texts is checked too.

#include "dmmdata.h"
#include "recordingcsv.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{

void checkRoundTrip(const RecordingCsvReader::Result &result)
{
    // The optional columns hold one text per reading, or none without their column.
    const size_t n = result.readings.size();
    if (result.serials.size() != (result.columns.serial ? n : 0) ||
        result.notes.size() != (result.columns.note ? n : 0))
        std::abort();
    // Read readings written again read back the same.
    QByteArray again = RecordingCsvWriter::header(result.columns);
    RecordingCsvWriter writer(result.columns);
    for (size_t i = 0; i < n; ++i)
        again += writer.row(qint64(i), *result.readings[i],
                            result.columns.serial ? result.serials[i] : QString(),
                            result.columns.note ? result.notes[i] : QString());
    const RecordingCsvReader::Result back = RecordingCsvReader::parse(again);
    if (!back.ok() || back.readings.size() != n || back.columns != result.columns ||
        back.serials != result.serials || back.notes != result.notes)
        std::abort();
    for (size_t i = 0; i < n; ++i) {
        const DMMData &a = *result.readings[i], &b = *back.readings[i];
        if (a.time() != b.time() || a.valueText() != b.valueText() ||
            a.function() != b.function() || a.unit() != b.unit() || a.status() != b.status() ||
            a.auxState() != b.auxState())
            std::abort();
    }
}

// The stream gives the strict reader's rows one at a time and stops where it stops.
void checkStream(const QByteArray &bytes, const RecordingCsvReader::Result &strict)
{
    RecordingCsvStream stream(bytes);
    size_t i = 0;
    while (stream.next()) {
        if (strict.ok()) {
            if (i >= strict.readings.size())
                std::abort();
            const DMMData &r = *strict.readings[i];
            if (stream.msecsSinceEpoch() != r.time().toMSecsSinceEpoch() ||
                stream.utcOffset() != r.time().offsetFromUtc() ||
                stream.valueText() != r.valueText() || stream.function() != r.function() ||
                stream.unit() != r.unit() || stream.status() != r.status() ||
                stream.hasValue() != (!r.isOL() && !r.isErr()) || stream.value() != r.value() ||
                stream.serial() != (strict.columns.serial ? strict.serials[i] : QString()) ||
                stream.note() != (strict.columns.note ? strict.notes[i] : QString()))
                std::abort();
        }
        ++i;
    }
    if (stream.ok() != strict.ok() || stream.error() != strict.error ||
        stream.badLine() != strict.badLine || (strict.ok() && i != strict.readings.size()) ||
        qint64(i) != stream.rows() || stream.next())
        std::abort();
}

void checkSummary(const QByteArray &bytes)
{
    const RecordingCsvReader::Summary summary = RecordingCsvReader::scan(bytes);
    if (summary.count < 0 || summary.validLength > summary.size || summary.size != bytes.size() ||
        (summary.badLine > 0) == summary.error.isEmpty())
        std::abort();
    // The rows it counted are exactly what the file holds up to there.
    if (summary.validLength > 0) {
        const RecordingCsvReader::Result head =
            RecordingCsvReader::parse(bytes.left(int(summary.validLength)));
        if (!head.ok() || qint64(head.readings.size()) != summary.count)
            std::abort();
        if (summary.count > 0 && (head.readings.front()->function() != summary.function ||
                                  head.readings.front()->time() != summary.start ||
                                  head.readings.back()->time() != summary.end))
            std::abort();
    } else if (summary.count != 0 || summary.badLine != 1) {
        std::abort();
    }
    // With no bad line it agrees with the reader that drops a cut-off last row; a file that
    // reader takes has at most its unterminated last line counted as bad.
    const RecordingCsvReader::Result dropped =
        RecordingCsvReader::parse(bytes, RecordingCsvReader::Tail::DropUnterminated);
    if (summary.badLine == 0 && (!dropped.ok() || qint64(dropped.readings.size()) != summary.count))
        std::abort();
    if (dropped.ok() && summary.badLine > 0 && bytes.indexOf('\n', int(summary.validLength)) >= 0)
        std::abort();
}

void checkValueText(const QByteArray &bytes)
{
    const QByteArray text = bytes.left(64);
    if (text.contains('\n') || text.contains('\r'))
        return;
    DMMData reading;
    reading.setCode(4);
    reading.setFunction(QStringLiteral("DC"));
    reading.setUnit(QStringLiteral("V"));
    reading.setRange(20);
    reading.setValueText(QString::fromUtf8(text));
    reading.setTime(QDateTime::fromMSecsSinceEpoch(0, Qt::OffsetFromUTC, 0));
    RecordingCsvWriter writer;
    const QByteArray file = RecordingCsvWriter::header() + writer.row(0, reading);
    const RecordingCsvReader::Result back = RecordingCsvReader::parse(file);
    const double value = reading.value();
    const bool shown =
        std::isfinite(value) && std::fabs(value) <= RecordingCsvReader::kLargestValue;
    if (back.ok() != shown)
        std::abort();
    if (shown && back.readings[0]->value() != value)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (const auto tail :
         {RecordingCsvReader::Tail::Strict, RecordingCsvReader::Tail::DropUnterminated}) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(bytes, tail);
        if (result.ok() == (result.badLine > 0) || (!result.ok() && !result.readings.empty()))
            std::abort();
        if (result.ok())
            checkRoundTrip(result);
        if (tail == RecordingCsvReader::Tail::Strict)
            checkStream(bytes, result);
    }
    checkSummary(bytes);
    checkValueText(bytes);
    return 0;
}
