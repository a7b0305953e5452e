/*
 * Keeps one generator state per thread and one replaceable tick source shared by all threads.
 * ThreadSrand sets the state; ThreadRand steps it and returns 15 of its upper bits.
 */
#include "browser/common/thread_random.h"

#include <atomic>

#include "platform/tick_source.h"

namespace {

std::atomic<uint32_t (*)()> g_tick{nullptr};
thread_local uint32_t t_state = 1;

}  // namespace

uint32_t SeedTickCount() {
    uint32_t (*tick)() = g_tick.load();
    return tick ? tick() : platform::TickCount32();
}

void SetSeedTickFunctionForTesting(uint32_t (*tick)()) { g_tick.store(tick); }

void ThreadSrand(uint32_t seed) { t_state = seed; }

int ThreadRand() {
    // The linear congruential sequence of the Windows C run-time.
    t_state = t_state * 214013u + 2531011u;
    // From state 1 the step gives 2745024, and 2745024 >> 16 is 41.
    return static_cast<int>((t_state >> 16) & 0x7FFF);
}
