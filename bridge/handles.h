#pragma once

// Handles of open bridges: opaque numbers that are never given out twice in a
// process, so a stale handle can only miss, never reach a newer session.

#include "hiduart.h"

#include <cstdint>

namespace kvbridge
{

// A fresh handle number (never 0).
uintptr_t newHandleId();

inline HidUartDevice toHandle(uintptr_t id)
{
    return reinterpret_cast<HidUartDevice>(id);
}

inline uintptr_t handleId(HidUartDevice device)
{
    return reinterpret_cast<uintptr_t>(device);
}

} // namespace kvbridge
