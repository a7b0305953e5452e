#pragma once
// The millisecond tick the task loops' clock is built on: CLOCK_MONOTONIC in milliseconds,
// truncated to 32 bits, so it wraps after about 49.7 days exactly like the counter it replaces.

#include <cstdint>

namespace platform {

// Monotonic milliseconds modulo 2^32. Thread-safe, never fails.
uint32_t TickCount32();

}  // namespace platform
