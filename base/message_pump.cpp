#include "base/message_pump.h"

#include <chrono>
#include <thread>

#include "base/tick_clock.h"

namespace vbase {
namespace {
constexpr int kSpinsBeforeSleep = 50;
}  // namespace

void DefaultMessagePump::Run(Delegate* delegate) {
    for (;;) {
        bool more = delegate->DoWork();
        if (should_quit_) break;

        more |= delegate->DoDelayedWork(delayed_work_time_);
        if (should_quit_) break;
        if (more) continue;

        more = delegate->DoIdleWork();
        if (should_quit_) break;
        if (more) continue;

        if (delayed_work_time_ == 0) {
            WaitForWork(-1);
        } else {
            const int64_t delay_us = delayed_work_time_ - TickClock::Now();
            if (delay_us <= 0) {
                delayed_work_time_ = 0;
            } else {
                WaitForWork((delay_us + 999) / 1000);
            }
        }
    }
    should_quit_ = false;
}

void DefaultMessagePump::Quit() { should_quit_ = true; }

void DefaultMessagePump::ScheduleWork() {
    if (signalled_.exchange(true)) return;  // already signalled, not yet consumed
    if (!waiting_.load()) return;           // the pump will see the signal before it waits
    { std::lock_guard<std::mutex> guard(event_lock_); }  // the pump is inside wait() now
    event_cv_.notify_one();
}

void DefaultMessagePump::ScheduleDelayedWork(const int64_t& delayed_work_time) {
    delayed_work_time_ = delayed_work_time;
}

void DefaultMessagePump::WaitForWork(int64_t timeout_ms) {
    // Work posted in a steady stream usually arrives within microseconds: look for it briefly
    // before paying for a sleep and a wake-up.
    for (int spin = 0; spin < kSpinsBeforeSleep && !signalled_.load(std::memory_order_relaxed); ++spin) {
        std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(event_lock_);
    waiting_.store(true);
    if (timeout_ms < 0) {
        event_cv_.wait(lock, [this] { return signalled_.load(); });
    } else {
        event_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return signalled_.load(); });
    }
    waiting_.store(false);
    signalled_.store(false);  // auto-reset
}

}  // namespace vbase
