#include "framedecoder.h"

#include "dmmdata.h"
#include "dmmfunction.h"
#include "localclock.h"
#include "meterframe.h"

#include <QDebug>

#include <chrono>
#include <cstring>
#include <memory>

namespace FrameDecoder
{

namespace
{

quint16 statusWord(const uchar *f)
{
    return quint16(((f[7] & 0x80) << 1) | f[6]);
}

// The last frame decoded in this thread and what it became. A meter repeats what its
// display shows many times a second, and copying a reading costs a fraction of
// decoding one.
struct LastFrame {
    uchar bytes[kFrameSize] = {};
    QString name;
    QString unit;
    int range = 0;
    std::unique_ptr<DMMData> reading;

    bool matches(const uchar *f, const DMMFunction &function) const
    {
        return reading && std::memcmp(bytes, f, kFrameSize) == 0 && range == function.range &&
               name == function.name && unit == function.unit;
    }
};

thread_local LastFrame lastFrame;

// decodeFrame(), with a frame equal to the last one (and read with the same function)
// copied from its reading rather than decoded again.
DMMData *decodeOrRepeat(const uchar *f, const DMMFunction *function, const QDateTime &time)
{
    LastFrame &last = lastFrame;
    if (last.matches(f, *function)) {
        auto *reading = new DMMData(nullptr);
        reading->copyFrom(*last.reading);
        reading->setTime(time);
        return reading;
    }
    DMMData *reading = decodeFrame(f, function, time);
    if (!last.reading)
        last.reading = std::make_unique<DMMData>(nullptr);
    last.reading->copyFrom(*reading);
    std::memcpy(last.bytes, f, kFrameSize);
    last.name = function->name;
    last.unit = function->unit;
    last.range = function->range;
    return reading;
}

} // namespace

qint64 ArrivalClock::systemNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

qint64 ArrivalClock::frameNs(qint64 readNs, qint64 bytesAfter)
{
    qint64 ns = readNs - bytesAfter * m_byteNs;
    if (ns <= m_lastNs)
        ns = m_lastNs + 1;
    m_lastNs = ns;
    return ns;
}

QDateTime ArrivalClock::localTime(qint64 ns)
{
    qint64 ms = ns / 1000000;
    if (ns % 1000000 < 0)
        --ms; // before 1970 the millisecond starts below the instant
    if (ms != m_lastMs) {
        m_lastTime = LocalClock::at(ms);
        m_lastMs = ms;
    }
    return m_lastTime;
}

bool checksumOk(const uchar *f)
{
    return MeterFrame::checksum(f) == (f[7] & 0x7F);
}

QString valueText(const uchar *f)
{
    // Built in place and made a string once, of its exact length: a recording keeps the
    // text of every reading, and a string grown by an insert keeps room it never uses.
    const quint16 status = statusWord(f);
    QChar chars[7];
    int n = 0;
    if (status & 0x080)
        chars[n++] = QLatin1Char('-');
    const int digitsAt = n;
    if (status & 0x100) {
        for (const char c : {' ', ' ', 'E', 'r', 'r'})
            chars[n++] = QLatin1Char(c);
    } else if (status & 0x040) {
        for (const char c : {' ', ' ', 'O', 'L', ' '})
            chars[n++] = QLatin1Char(c);
    } else {
        const int nibbles[5] = {f[4] & 0x0F, f[3] >> 4, f[3] & 0x0F, f[2] >> 4, f[2] & 0x0F};
        for (int i = 0; i < 5; ++i)
            chars[n++] = QChar(0x30 + nibbles[i]);
        if (chars[digitsAt] == QLatin1Char('0'))
            chars[digitsAt] = QLatin1Char(' ');
    }

    const int p = (5 - (f[5] & 0x0F)) & 0x0F;
    if (p < 5) {
        for (int i = n; i > digitsAt + p; --i)
            chars[i] = chars[i - 1];
        chars[digitsAt + p] = QLatin1Char('.');
        ++n;
    }
    return QString(chars, n);
}

DMMData *decodeFrame(const uchar *f, const DMMFunction *function, const QDateTime &time)
{
    if (!function)
        return nullptr;
    auto *reading = new DMMData(nullptr);
    reading->setStatus(statusWord(f));
    reading->setAuxState(quint8((f[5] >> 4) & 0x03));
    reading->setCode(f[1]);
    reading->setFunction(function->name);
    reading->setUnit(function->unit);
    reading->setRange(function->range);
    reading->setValueText(valueText(f));
    reading->setTime(time);
    return reading;
}

Stats decodeChunk(QByteArray &rxBuffer, const QByteArray &chunk, const FunctionLookup &lookup,
                  const ReadingSink &sink)
{
    ArrivalClock clock;
    return decodeChunk(rxBuffer, chunk, lookup, sink, clock);
}

Stats decodeChunk(QByteArray &rxBuffer, const QByteArray &chunk, const FunctionLookup &lookup,
                  const ReadingSink &sink, ArrivalClock &clock,
                  const ChecksumErrorSink &checksumErrorSink)
{
    Stats stats;
    const int kept = rxBuffer.size(); // bytes of the chunks before, in front of this one
    qint64 readNs = 0;
    bool haveReadTime = false;
    rxBuffer.append(chunk);
    const auto *data = reinterpret_cast<const uchar *>(rxBuffer.constData());
    const int size = rxBuffer.size();

    // Frames are consumed by moving `a` along; the buffer is trimmed once at
    // the end, so a large chunk costs one pass rather than a move per frame.
    int a = rxBuffer.indexOf(kSync);
    while (a >= 0) {
        if (size < a + kFrameSize)
            break;
        const uchar *f = data + a;
        if (!checksumOk(f)) {
            qDebug() << "Check Sum error." << QString::number(f[7] & 0x7F, 16)
                     << QString::number(MeterFrame::checksum(f), 16);
            ++stats.checksumErrors;
            if (checksumErrorSink)
                checksumErrorSink(qint64(a) - kept, MeterFrame::checksum(f), f[7] & 0x7F);
            a = rxBuffer.indexOf(kSync, a + 1);
            continue;
        }
        if (const DMMFunction *function = lookup(f[1])) {
            // Reading the clock costs more than decoding a frame: once per chunk, and a
            // local time once per millisecond.
            if (!haveReadTime) {
                readNs = clock.now();
                haveReadTime = true;
            }
            const qint64 ns = clock.frameNs(readNs, size - (a + kFrameSize));
            DMMData *reading = decodeOrRepeat(f, function, clock.localTime(ns));
            ++stats.readings;
            sink(reading);
        } else {
            ++stats.unknownCodes;
        }
        a = rxBuffer.indexOf(kSync, a + kFrameSize);
    }

    // What is left is either nothing that could start a frame (no sync byte)
    // or one partial frame from `a` on.
    if (a < 0)
        rxBuffer.clear();
    else if (a > 0)
        rxBuffer.remove(0, a);
    return stats;
}

} // namespace FrameDecoder
