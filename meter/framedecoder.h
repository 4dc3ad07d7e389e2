#pragma once

// The meter's wire protocol: 8-byte frames behind the sync byte 0xAC, cut out
// of a byte stream, checked and decoded into readings.

#include "meterframe.h"

#include <QByteArray>
#include <QDateTime>

#include <functional>

class DMMData;
struct DMMFunction;

namespace FrameDecoder
{

constexpr char kSync = char(MeterFrame::kSync);
constexpr int kFrameSize = MeterFrame::kSize;

using FunctionLookup = std::function<DMMFunction *(quint8 code)>;
// Receives each new reading and becomes its owner.
using ReadingSink = std::function<void(DMMData *reading)>;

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
// calls. All readings of one call share one time stamp, the local time at
// which the call decoded its first frame. The sink must not touch `rxBuffer`.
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
