#pragma once

// The byte stream of one simulated bridge from the moment it was opened: the
// demo meter's frames or a replayed capture, noise mixed in, paced like a
// 9600-baud 8N1 line (960 bytes a second) unless it runs fast.

#include "bridgeapi.h"
#include "simconfig.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvsim
{

// Bytes a second on a 9600-baud 8N1 line; stream time counts in these ticks.
constexpr int64_t kTicksPerSecond = 960;

class KV_BRIDGE_API SimStream
{
public:
    // `capture` is the content of the replayed file (unused for other sources).
    SimStream(const BridgeConfig &config, std::vector<uint8_t> capture);
    // The same over a capture that several streams share without copying it.
    static SimStream sharing(const BridgeConfig &config,
                             std::shared_ptr<const std::vector<uint8_t>> capture);

    // Moves into `out` up to `max` bytes, in order, that have fully arrived by
    // stream time `nowTick` (every pending byte when the stream runs fast).
    // Returns how many; never waits.
    std::size_t read(uint8_t *out, std::size_t max, int64_t nowTick);

    // Drops every byte that has arrived by `nowTick`. A fast stream keeps its bytes.
    void discard(int64_t nowTick);

    // True when a replay without loop has sent its whole file (or a silent
    // stream): nothing more will come.
    bool ended() const { return m_ended; }

private:
    struct Shared {
        std::shared_ptr<const std::vector<uint8_t>> capture;
    };
    SimStream(Shared capture, const BridgeConfig &config);
    bool nextUnit();
    uint32_t random();

    BridgeConfig m_config;
    std::shared_ptr<const std::vector<uint8_t>> m_capture;
    std::vector<uint8_t> m_unit; // frame (demo) or 8-byte block (replay) with its noise
    std::size_t m_unitPos = 0;
    int64_t m_unitStart = 0; // earliest tick of the unit's first byte
    int64_t m_lastTick = -1; // tick at which the previous byte started
    uint64_t m_unitIndex = 0;
    std::size_t m_capturePos = 0;
    uint32_t m_seed = 0x4B563434;
    bool m_ended = false;
};

} // namespace kvsim
