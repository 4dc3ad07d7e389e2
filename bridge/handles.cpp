#include "handles.h"

#include <atomic>

namespace kvbridge
{

uintptr_t newHandleId()
{
    // Starts away from 0 and small numbers a caller might pass by mistake.
    static std::atomic<uintptr_t> next{0x1000};
    return next.fetch_add(1, std::memory_order_relaxed);
}

} // namespace kvbridge
