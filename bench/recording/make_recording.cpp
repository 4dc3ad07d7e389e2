// Writes a recording file of N readings as the journal writes them (DC 20 V, a slow wave, a
// reading every half second from 2026-12-13 09:00 UTC, or OFFSET milliseconds later), for the
// benchmarks of large recordings and of joining them.
//   make_recording N FILE [OFFSET]

#include "dmmdata.h"
#include "recordingcsv.h"

#include <QtMath>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: make_recording N FILE [OFFSET]\n");
        return 2;
    }
    const long long n = std::atoll(argv[1]);
    const long long offset = argc == 4 ? std::atoll(argv[3]) : 0;
    std::FILE *out = std::fopen(argv[2], "wb");
    if (n < 0 || !out) {
        std::fprintf(stderr, "make_recording: cannot write %s\n", argv[2]);
        return 2;
    }
    // A fixed UTC offset: no look-up of the time zone per reading.
    const qint64 start =
        QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch() + offset;
    RecordingCsvWriter writer;
    QByteArray block = RecordingCsvWriter::header();
    DMMData reading;
    reading.setCode(4);
    reading.setFunction(QStringLiteral("DC"));
    reading.setUnit(QStringLiteral("V"));
    reading.setRange(20);
    for (long long i = 0; i < n; ++i) {
        reading.setValueText(QString::number(10 + 8 * qSin(double(i) / 500.0), 'f', 3));
        reading.setTime(QDateTime::fromMSecsSinceEpoch(start + 500 * i, Qt::OffsetFromUTC, 3600));
        block += writer.row(i, reading);
        if (block.size() >= (1 << 20)) {
            std::fwrite(block.constData(), 1, size_t(block.size()), out);
            block.resize(0);
        }
    }
    std::fwrite(block.constData(), 1, size_t(block.size()), out);
    return std::fclose(out) == 0 ? 0 : 2;
}
