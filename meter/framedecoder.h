#pragma once

// The meter's wire protocol: 8-byte frames behind the sync byte 0xAC, cut out
// of a byte stream, checked and decoded into readings.

#include "meterframe.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>
#include <limits>

class DMMData;
struct DMMFunction;

namespace FrameDecoder
{

constexpr char kSync = char(MeterFrame::kSync);
constexpr int kFrameSize = MeterFrame::kSize;

using FunctionLookup = std::function<DMMFunction *(quint8 code)>;
// Receives each new reading and becomes its owner.
using ReadingSink = std::function<void(DMMData *reading)>;
// Told of each frame dropped for a bad checksum: where its sync byte is, counted from the
// first byte of the chunk (below 0 when it came with the chunk before), the checksum its
// bytes add up to and the one it carries.
using ChecksumErrorSink = std::function<void(qint64 position, quint8 expected, quint8 found)>;

// When the frames of one byte stream (one link) arrived. A poll reads what came since the
// poll before: the frame whose last byte is followed by n more bytes of the chunk came about
// n byte times of the line before the read. Times only go forward: a frame whose estimate is
// not after the frame before (bytes that came faster than the line carries them, as from a
// simulated bridge without pacing, or a poll that came late) is timed one nanosecond after
// it. Frames at the meter's 9600 baud are 8.3 ms apart, so each has a millisecond of its own.
class ArrivalClock
{
public:
    // One byte on a 9600-baud 8N1 line: a start bit, eight data bits, a stop bit.
    static constexpr qint64 kLineByteNs = 10 * 1000000000LL / 9600;
    using Source = qint64 (*)(); // now, in nanoseconds since the epoch

    explicit ArrivalClock(qint64 byteNs = kLineByteNs, Source now = systemNow)
        : m_byteNs(byteNs), m_now(now)
    {
    }

    // The system's real-time clock in nanoseconds since the epoch.
    static qint64 systemNow();
    qint64 now() const { return m_now(); }

    // The time of a frame whose last byte is followed by `bytesAfter` more bytes of a chunk
    // read at `readNs`: its estimate, or a nanosecond after the time given before.
    qint64 frameNs(qint64 readNs, qint64 bytesAfter);
    // The local date and time of `ns`, to the millisecond (the one before for the same
    // millisecond is handed out again).
    QDateTime localTime(qint64 ns);
    // The time last given; the lowest qint64 before the first.
    qint64 lastNs() const { return m_lastNs; }

private:
    qint64 m_byteNs;
    Source m_now;
    qint64 m_lastNs = std::numeric_limits<qint64>::min();
    qint64 m_lastMs = std::numeric_limits<qint64>::min();
    QDateTime m_lastTime;
};

struct Stats {
    qint64 readings = 0;       // readings handed to the sink
    qint64 checksumErrors = 0; // frames dropped for a bad checksum
    qint64 unknownCodes = 0;   // good frames whose code has no table entry
};

// Appends `chunk` to `rxBuffer` and consumes every complete frame in it, in
// order: a bad checksum drops the bytes through its sync byte and writes
// "Check Sum error." with R and S to the debug log; a good frame becomes a
// reading handed to `sink` within this call, unless `lookup` knows no entry
// for its code. Bytes that can never start a frame are dropped at once, so
// the buffer keeps at most one partial frame (fewer than 8 bytes) between
// calls. Each reading is stamped with the time `clock` gives its frame (the
// clock is read once per call, when the first frame is found). The sinks must
// not touch `rxBuffer`.
Stats decodeChunk(QByteArray &rxBuffer, const QByteArray &chunk, const FunctionLookup &lookup,
                  const ReadingSink &sink, ArrivalClock &clock,
                  const ChecksumErrorSink &checksumErrorSink = nullptr);
// The same with a clock of its own: times go forward within the call only. For streams
// whose times do not matter (a file).
Stats decodeChunk(QByteArray &rxBuffer, const QByteArray &chunk, const FunctionLookup &lookup,
                  const ReadingSink &sink);

// True when the 7-bit checksum of the 8 bytes at `frame` is right.
bool checksumOk(const uchar *frame);

// The five-character display text of a frame, with point and sign, as the
// meter shows it ("1.2345", "- 2.345", "  OL ", "  Err").
QString valueText(const uchar *frame);

// Decodes one checked frame into a new reading without a parent, stamped with
// `time`; null when `function` is null.
DMMData *decodeFrame(const uchar *frame, const DMMFunction *function, const QDateTime &time);

} // namespace FrameDecoder
