/*
 * Produces the byte stream of one simulated bridge in units. nextUnit makes the next demo frame or
 * the next 8-byte block of the capture, and may add noise to it. read hands out each unit's bytes
 * and gives every byte a tick on the 960-per-second clock. It stops at the first byte that is not
 * yet complete at the caller's time. A demo unit cannot start before its frame's slot, capture
 * units follow each other directly, and each byte starts at least one tick after the one before
 * it.
 */
#include "simstream.h"

#include "simmeter.h"

#include <algorithm>
#include <utility>

namespace kvsim
{

namespace
{

std::shared_ptr<const std::vector<uint8_t>> emptyCapture()
{
    return std::make_shared<const std::vector<uint8_t>>();
}

} // namespace

SimStream::SimStream(const BridgeConfig &config, std::vector<uint8_t> capture)
    : SimStream(Shared{std::make_shared<const std::vector<uint8_t>>(std::move(capture))}, config)
{
}

SimStream SimStream::sharing(const BridgeConfig &config,
                             std::shared_ptr<const std::vector<uint8_t>> capture)
{
    return SimStream(Shared{std::move(capture)}, config);
}

SimStream::SimStream(Shared capture, const BridgeConfig &config)
    : m_config(config), m_capture(capture.capture ? std::move(capture.capture) : emptyCapture())
{
    // Silent streams and replays of an empty capture are ended from the start, so read returns 0
    // at once.
    if (m_config.source == Source::Silent ||
        (m_config.source == Source::Replay && m_capture->empty()))
        m_ended = true;
}

uint32_t SimStream::random()
{
    // xorshift32: the same noise on every run.
    m_seed ^= m_seed << 13;
    // The seed starts nonzero, and xorshift never reaches zero from a nonzero state.
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

bool SimStream::nextUnit()
{
    if (m_ended)
        return false;
    m_unit.clear();
    m_unitPos = 0;
    if (m_config.source == Source::Demo) {
        const Frame frame = demoFrame(m_unitIndex);
        m_unit.assign(frame.begin(), frame.end());
        // Demo frame k may not start before k × periodMs; with the default 300 ms, frame 2 starts
        // no earlier than tick 2×300×960/1000 = 576.
        m_unitStart = int64_t(m_unitIndex) * m_config.periodMs * kTicksPerSecond / 1000;
    } else {
        // An empty capture never gets here, because the constructor has already ended it, so
        // looping cannot spin forever.
        if (m_capturePos >= m_capture->size()) {
            if (!m_config.loop) {
                m_ended = true;
                return false;
            }
            m_capturePos = 0;
        }
        // The last block may be shorter than eight bytes: a 20-byte capture gives blocks of 8, 8
        // and 4.
        const std::size_t n = std::min<std::size_t>(8, m_capture->size() - m_capturePos);
        m_unit.assign(m_capture->begin() + std::ptrdiff_t(m_capturePos),
                      m_capture->begin() + std::ptrdiff_t(m_capturePos + n));
        m_capturePos += n;
        m_unitStart = 0; // a capture is sent back to back
    }
    ++m_unitIndex;

    // Each unit has a noisePercent chance of noise; half of the noisy units get leading garbage,
    // and the other half get a damaged last byte.
    if (m_config.noisePercent > 0 && int(random() % 100) < m_config.noisePercent) {
        if (random() % 2 == 0) {
            // Garbage ahead of the unit, now and then with a false sync byte.
            const uint32_t count = 1 + random() % 4;
            std::vector<uint8_t> garbage;
            for (uint32_t i = 0; i < count; ++i)
                garbage.push_back(random() % 5 == 0 ? 0xAC : uint8_t(random()));
            m_unit.insert(m_unit.begin(), garbage.begin(), garbage.end());
        } else {
            // A damaged last byte: the checksum of a frame.
            m_unit.back() ^= uint8_t(1 + random() % 0x7F);
        }
    }
    return true;
}

std::size_t SimStream::read(uint8_t *out, std::size_t max, int64_t nowTick)
{
    std::size_t n = 0;
    while (n < max) {
        if (m_unitPos == m_unit.size() && !nextUnit())
            break;
        // A byte takes one tick, so a byte starting at tick t is complete only at t+1; the first
        // demo byte, at tick 0, needs nowTick of at least 1. A fast stream skips this check but
        // still advances the ticks.
        const int64_t tick = std::max(m_unitStart, m_lastTick + 1);
        if (!m_config.fast && tick + 1 > nowTick)
            break;
        out[n++] = m_unit[m_unitPos++];
        m_lastTick = tick;
    }
    return n;
}

void SimStream::discard(int64_t nowTick)
{
    // A fast demo stream never runs short of bytes, so the loop below would not end.
    if (m_config.fast)
        return;
    uint8_t sink[256];
    // A full buffer may mean that more bytes are waiting, so the loop repeats until a short read
    // shows that everything arrived by nowTick is gone.
    while (read(sink, sizeof sink, nowTick) == sizeof sink) {
    }
}

} // namespace kvsim
