// Fuzzes the frame decoder with arbitrary streams cut into arbitrary chunks.
// The first byte of the input picks the chunk length. Checks that the buffer
// never keeps more than one partial frame, that every reading has a code of
// the function table and a well-formed text, that reading times only go
// forward, and that a damaged frame is placed where its sync byte is.

#include "dmmdata.h"
#include "dmmfunction.h"
#include "framedecoder.h"

#include <QByteArray>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Kept for the whole run; a heap copy stays reachable past exit-time destructors.
    static const QList<DMMFunction *> &table = *new QList<DMMFunction *>(createFunctionTable());
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    if (size == 0)
        return 0;

    const size_t chunkSize = size_t(data[0] % 64) + 1;
    QByteArray buffer;
    FrameDecoder::ArrivalClock clock;
    qint64 lastNs = clock.lastNs();
    for (size_t pos = 1; pos < size; pos += chunkSize) {
        const size_t n = std::min(chunkSize, size - pos);
        const QByteArray chunk(reinterpret_cast<const char *>(data + pos), int(n));
        const int kept = buffer.size();
        FrameDecoder::decodeChunk(
            buffer, chunk, [](quint8 code) { return findFunctionIn(table, code); },
            [&](DMMData *raw) {
                std::unique_ptr<DMMData> r(raw);
                check(r->code() <= 0x2D);
                const int length = r->valueText().size();
                check(length >= 5 && length <= 7);
                check(std::isfinite(r->value()));
                check(clock.lastNs() > lastNs);
                lastNs = clock.lastNs();
            },
            clock,
            [&](qint64 position, quint8 expected, quint8 found) {
                check(position >= -kept && position + FrameDecoder::kFrameSize <= qint64(n));
                const char *frame = chunk.constData() + position;
                if (position >= 0)
                    check(frame[0] == FrameDecoder::kSync && uchar(frame[7] & 0x7F) == found);
                check(expected != found && expected < 0x80);
            });
        check(buffer.size() < FrameDecoder::kFrameSize);
        check(buffer.isEmpty() || buffer.at(0) == FrameDecoder::kSync);
    }
    return 0;
}
