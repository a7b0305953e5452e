/*
 * Combines the monotonic clock's seconds and nanoseconds into one millisecond count.
 */
#include "platform/tick_source.h"

#include <time.h>

namespace platform {

uint32_t TickCount32() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Part milliseconds are dropped: 2 s and 1999999 ns give 2001.
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

}  // namespace platform
