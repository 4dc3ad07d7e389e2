#pragma once

// The simulated meter: builds frames of the meter protocol and the endless
// frame sequence of the demo meter, as plain functions of their inputs.

#include "bridgeapi.h"
#include "meterframe.h"

#include <array>
#include <cstdint>

namespace kvsim
{

using Frame = MeterFrame::Bytes;

// A frame with sync byte, function code, the five display digits of `digits`
// (0..99999, most significant first), decimal point code, auxiliary state,
// status byte and the 7-bit checksum; `err` sets the Err bit.
KV_BRIDGE_API Frame makeFrame(uint8_t code, uint32_t digits, uint8_t pointCode, uint8_t aux,
                              uint8_t status, bool err = false);

// The demo meter's function: DC volts, 20 V range, shown as xx.xxx.
constexpr uint8_t kDemoCode = 0x04;
constexpr uint8_t kDemoPointCode = 3;
// The demo's events repeat every this many frames.
constexpr uint64_t kDemoCycle = 200;

// The demo meter's slowly varying input in volts at frame `n`.
KV_BRIDGE_API double demoVolts(uint64_t n);

// Frame `n` of the demo meter: the reading of demoVolts, and within each cycle
// HOLD (frames 30-39, the value frozen), REL (70-84, relative to frame 70),
// MAX (110-119) and MIN (120-129, the running extreme) and an overload (160-164).
KV_BRIDGE_API Frame demoFrame(uint64_t n);

} // namespace kvsim
