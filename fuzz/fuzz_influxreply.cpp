// libFuzzer target: what the InfluxDB publisher reads from a refusing server's answer (the
// error header or the JSON or text body, and the count of a partial write). Any answer must
// give one printable line of bounded length and a count within the batch.

#include "influxpublisher.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int split = bytes.isEmpty() ? 0 : uchar(bytes[0]) % (bytes.size() + 1);
    const QByteArray header = bytes.mid(1, qMax(0, split - 1));
    const QByteArray body = bytes.mid(qMax(1, split));
    for (const QByteArray &h : {header, QByteArray()}) {
        const QString text = InfluxPublisher::errorText(400, h, body);
        if (!text.startsWith(QLatin1String("400")) || text.size() > 210)
            std::abort();
        for (const QChar c : text)
            if (!c.isPrint())
                std::abort();
        const qsizetype dropped = InfluxPublisher::droppedLines(text, 5000);
        if (dropped < 0 || dropped > 5000)
            std::abort();
    }
    return 0;
}
