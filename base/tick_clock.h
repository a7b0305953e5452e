#pragma once
// Time for the task loops: TimeDelta (a signed count of microseconds) and TickClock, the
// process's monotonic clock in microseconds.
//
// TickClock is built on a 32-bit millisecond tick (platform::TickCount32) that wraps about
// every 49.7 days; every backwards step of the tick counts as one wrap, so Now() keeps rising.
// The resolution is one millisecond. Tests may replace the tick source (TestTickClock).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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

// A clock a test moves by hand, as the window layer's fake clock drives the UI timer. While it
// lives, TickClock::Now() reads it: delayed tasks come due only when the test advances it, and
// each advance wakes every task loop to run what came due, so a test waits on state, never for
// time to pass. It starts at the real clock's reading. One at a time; make it before the loops
// post the delays it should govern. Any thread may advance it.
class TestTickClock {
public:
    TestTickClock();
    // The real clock again.
    ~TestTickClock();
    TestTickClock(const TestTickClock&) = delete;
    TestTickClock& operator=(const TestTickClock&) = delete;

    // Moves the clock by `delta` (whole milliseconds) and wakes every loop.
    void Advance(TimeDelta delta);

private:
    std::shared_ptr<std::atomic<uint32_t>> now_ms_;
};

}  // namespace vbase
