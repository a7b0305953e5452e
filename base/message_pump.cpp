#include "base/message_pump.h"

#include <chrono>
#include <thread>

#include "base/tick_clock.h"

namespace vbase {
namespace {
// How long an idle pump keeps looking for new work before it sleeps. Bounded in time, not in
// yields: what a yield costs varies many times over with the machine's load.
constexpr std::chrono::microseconds kWatchBeforeSleep{100};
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
    // Work posted in a stream (the next of a burst, the reply to a call just handed on) usually
    // arrives within microseconds, and waking a sleeping thread costs tens of microseconds when
    // its processor has halted (a virtual machine's idle processor above all): look for it for a
    // short while first. Not after a timer's wake-up, so that a thread woken only by its timers
    // stays idle between them.
    if (watch_) {
        const auto deadline = std::chrono::steady_clock::now() + kWatchBeforeSleep;
        while (!signalled_.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    std::unique_lock<std::mutex> lock(event_lock_);
    waiting_.store(true);
    // A signal already there (a task that posted to this loop, a timer's own next turn above all)
    // says nothing of where the next work comes from: the watch stays as it was.
    if (!signalled_.load()) {
        if (timeout_ms < 0) {
            event_cv_.wait(lock, [this] { return signalled_.load(); });
            watch_ = true;
        } else {
            watch_ = event_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                        [this] { return signalled_.load(); });
        }
    }
    waiting_.store(false);
    signalled_.store(false);  // auto-reset
}

}  // namespace vbase
