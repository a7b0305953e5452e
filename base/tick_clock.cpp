/*
 * Extends a 32-bit millisecond tick to a 64-bit microsecond clock by remembering the last reading
 * and adding up wraps. Now and SetSourceForTesting share one ClockState under its mutex;
 * TestTickClock installs a source that reads its atomic counter and wakes the loops after moving
 * it.
 */
#include "base/tick_clock.h"

#include <mutex>

#include "base/message_loop.h"
#include "platform/tick_source.h"

namespace vbase {
namespace {

struct ClockState {
    std::mutex lock;
    // State below is protected by lock.
    TickClock::Source source;
    uint32_t last_reading = 0;
    uint64_t rollover = 0;
};

ClockState& State() {
    static ClockState* state = new ClockState();  // never destroyed: loops may outlive statics
    return *state;
}

}  // namespace

int64_t TickClock::Now() {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    // Read under the lock: otherwise a thread storing an older reading late would look like a
    // wrap.
    const uint32_t reading = s.source ? s.source() : platform::TickCount32();
    if (reading < s.last_reading) s.rollover += (uint64_t{1} << 32);
    s.last_reading = reading;
    // rollover is in milliseconds, so it is added before scaling: one wrap and a reading of 5 give
    // 4294967301 ms, or 4294967301000 microseconds.
    return static_cast<int64_t>((reading + s.rollover) * 1000u);
}

void TickClock::SetSourceForTesting(Source source) {
    ClockState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.source = std::move(source);
    s.last_reading = 0;
    s.rollover = 0;
}

TestTickClock::TestTickClock() : now_ms_(std::make_shared<std::atomic<uint32_t>>(platform::TickCount32())) {
    // The lambda shares ownership of the counter, so the source does not depend on this object's
    // address.
    TickClock::SetSourceForTesting([now = now_ms_] { return now->load(); });
}

TestTickClock::~TestTickClock() {
    TickClock::SetSourceForTesting(nullptr);
    MessageLoop::WakeAll();
}

void TestTickClock::Advance(TimeDelta delta) {
    now_ms_->fetch_add(static_cast<uint32_t>(delta.ToMilliseconds()));
    MessageLoop::WakeAll();
}

}  // namespace vbase
