#pragma once

// The simulated bridges that KV4410_SIM asks for, and the parser of its syntax.

#include "bridgeapi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvsim
{

enum class Source { Demo, Replay, Silent };

// One simulated bridge as KV4410_SIM describes it.
struct BridgeConfig {
    Source source = Source::Demo;
    std::string file;         // the capture a replay bridge sends
    bool loop = false;        // replay: start again at the end of the file
    bool fast = false;        // no 9600-baud pacing: every read gets what it asks for
    std::string serial;       // serial string (empty: cannot be read, unless noSerial)
    bool noSerial = false;    // the bridge reports an empty serial string, as one without
    std::string path;         // device path string (empty: cannot be read)
    bool openFails = false;   // HidUart_Open reports an access error
    bool nullHandle = false;  // HidUart_Open reports success but gives no handle
    bool readFails = false;   // every read fails with a read error and no bytes
    int64_t vanishAfter = -1; // bytes delivered before the bridge goes away (-1: never)
    int noisePercent = 0;     // share of frames (or 8-byte blocks) with noise, 0..100
    uint32_t maxRead = 0;     // most bytes one read returns (0: no limit of its own)
    uint32_t periodMs = 300;  // demo: time from one frame to the next
    int64_t appearMs = 0;     // not enumerated until this long after the first enumeration
    int64_t backMs = -1;      // a vanished bridge is present again after this long (-1: never)
};

// Parses KV4410_SIM. Bridges are separated by ';', their fields by ','; the
// first field is the source ("demo", "silent" or "replay:FILE"), the rest are
// options. An empty text gives no bridge. On a mistake returns no bridge and
// describes it in `error`.
KV_BRIDGE_API std::vector<BridgeConfig> parseSimConfig(const std::string &text, std::string *error);

} // namespace kvsim
