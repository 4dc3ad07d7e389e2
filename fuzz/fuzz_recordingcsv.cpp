// libFuzzer target: the strict reader of recording files, both ways of treating the last
// line. Any input must end in readings or in one bad line, never in a crash; what is read
// must write back to the same rows.

#include "dmmdata.h"
#include "recordingcsv.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (const auto tail :
         {RecordingCsvReader::Tail::Strict, RecordingCsvReader::Tail::DropUnterminated}) {
        const RecordingCsvReader::Result result = RecordingCsvReader::parse(bytes, tail);
        if (result.ok() == (result.badLine > 0) || (!result.ok() && !result.readings.empty()))
            std::abort();
        if (!result.ok())
            continue;
        // Read readings written again read back the same.
        QByteArray again = RecordingCsvWriter::header();
        RecordingCsvWriter writer;
        for (size_t i = 0; i < result.readings.size(); ++i)
            again += writer.row(qint64(i), *result.readings[i]);
        const RecordingCsvReader::Result back = RecordingCsvReader::parse(again);
        if (!back.ok() || back.readings.size() != result.readings.size())
            std::abort();
        for (size_t i = 0; i < back.readings.size(); ++i) {
            const DMMData &a = *result.readings[i], &b = *back.readings[i];
            if (a.time() != b.time() || a.valueText() != b.valueText() ||
                a.function() != b.function() || a.unit() != b.unit() || a.status() != b.status() ||
                a.auxState() != b.auxState())
                std::abort();
        }
    }
    return 0;
}
