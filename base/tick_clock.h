#pragma once
// Time for the task loops: TimeDelta (a signed count of microseconds) and TickClock, the
// process's monotonic clock in microseconds.
//
// TickClock is built on a 32-bit millisecond tick (platform::TickCount32) that wraps about
// every 49.7 days; every backwards step of the tick counts as one wrap, so Now() keeps rising.
// The resolution is one millisecond. Tests may replace the tick source.

#include <cstdint>
#include <functional>

namespace vbase {

class TimeDelta {
public:
    constexpr TimeDelta() = default;

    static constexpr TimeDelta OfMicroseconds(int64_t us) { return TimeDelta(us); }
    static constexpr TimeDelta OfMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }
    static constexpr TimeDelta OfSeconds(int64_t s) { return TimeDelta(s * 1000000); }

    constexpr int64_t ToMicroseconds() const { return us_; }
    constexpr int64_t ToMilliseconds() const { return us_ / 1000; }
    constexpr int64_t ToSeconds() const { return us_ / 1000000; }

    constexpr bool operator==(const TimeDelta&) const = default;
    constexpr auto operator<=>(const TimeDelta&) const = default;

private:
    constexpr explicit TimeDelta(int64_t us) : us_(us) {}
    int64_t us_ = 0;
};

class TickClock {
public:
    using Source = std::function<uint32_t()>;

    // Microseconds since an arbitrary start, never decreasing. Thread-safe.
    static int64_t Now();

    // Replaces the 32-bit millisecond source (an empty function restores the real one) and
    // forgets the previous reading and the wraps counted so far. For tests; call it while no
    // other thread reads the clock.
    static void SetSourceForTesting(Source source);
};

}  // namespace vbase
