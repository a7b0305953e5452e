/*
 * Keeps each timed task in two parts: a slot with the callback and repeat count, and a small heap
 * entry with the due time and slot number. AddTimer fills a slot and pushes its entry; Poll pops
 * due entries, runs them, and pushes them again or frees the slot. A slot may be reused only once
 * its entry has left the heap.
 */
#include "ui/timer_queue.h"

#include <algorithm>

#include "platform/window/ui_timer.h"

namespace ui {

namespace {

// The heap keeps the earliest due time on top.
constexpr auto Later = [](const auto& a, const auto& b) { return a.due > b.due; };

}  // namespace

TimerQueue& TimerQueue::GetInstance() {
    static TimerQueue* queue = new TimerQueue();  // lives until the process ends
    return *queue;
}

int64_t TimerQueue::Now() const { return clock_ ? clock_() : platform::UITimerNowNs(); }

bool TimerQueue::AddTimer(const std::weak_ptr<vbase::WeakFlag>& flag,
                          std::function<void()> callback, int64_t ms, int32_t repeat) {
    uint32_t slot;
    if (free_slots_.empty()) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        slot = free_slots_.back();
        free_slots_.pop_back();
    }
    Task& task = slots_[slot];
    task.callback = std::move(callback);
    // A millisecond is 1,000,000 ticks, so 16 ms becomes 16,000,000.
    task.interval = std::max<int64_t>(ms, 0) * (kFrequency / 1000);
    task.repeat = repeat;
    task.flag = flag;
    int64_t due = Now() + task.interval;
    // A task added by a callback waits for the next poll, even with interval 0.
    if (polling_) due = std::max(due, poll_now_ + 1);
    Push(due, slot);
    // A slow timer could tick too late for the new task, so it is replaced by the fast one; the
    // next poll slows it down again if possible.
    if (!platform::IsUITimerRunning() || !fast_mode_) StartFastTimer();
    return true;
}

void TimerQueue::Poll() {
    const int64_t now = Now();
    polling_ = true;
    poll_now_ = now;
    while (!heap_.empty()) {
        const Entry top = heap_.front();
        if (top.due > now) {
            const int64_t wait = top.due - now;
            if (wait >= kFrequency) {
                // The fraction is cut off, so the added 2 ms keep the tick from coming before the
                // task is due: a wait of 2.5 s sets 2502 ms.
                const auto ms = static_cast<uint32_t>(static_cast<double>(wait) * 1000.0 /
                                                      static_cast<double>(kFrequency));
                StartTimer(ms + 2);
                fast_mode_ = false;
            } else if (!fast_mode_ || !platform::IsUITimerRunning()) {
                StartFastTimer();
            }
            break;
        }
        std::pop_heap(heap_.begin(), heap_.end(), Later);
        heap_.pop_back();
        bool again = false;
        if (!slots_[top.slot].flag.expired()) {
            // Moved out while it runs: a callback that adds timers may move the slots.
            std::function<void()> callback = std::move(slots_[top.slot].callback);
            callback();
            if (top.slot >= slots_.size()) continue;  // the queue was reset meanwhile
            Task& task = slots_[top.slot];
            if (task.repeat == -1) {
                again = true;
            } else if (task.repeat >= 1) {
                // A count of 3 runs at 3, 2 and 1, and the last run frees the slot.
                again = task.repeat >= 2;
                --task.repeat;
            }
            if (again) {
                // The next due time counts from this poll, not from the old due time, so missed
                // intervals are not made up.
                task.callback = std::move(callback);
                // Never due again within this poll, whatever the interval.
                Push(now + std::max<int64_t>(task.interval, 1), top.slot);
                continue;
            }
        }
        // Drops whatever the callback captured before the slot is offered for reuse.
        slots_[top.slot] = Task();
        free_slots_.push_back(top.slot);
    }
    polling_ = false;
    // With an empty heap the loop never reaches the code that sets the period.
    if (heap_.empty()) StopTimer();
}

void TimerQueue::Push(int64_t due, uint32_t slot) {
    heap_.push_back(Entry{due, slot});
    std::push_heap(heap_.begin(), heap_.end(), Later);
}

void TimerQueue::StartFastTimer() {
    StartTimer(kFastPeriodMs);
    fast_mode_ = true;
}

void TimerQueue::StartTimer(uint32_t period_ms) {
    platform::KillUITimer();
    platform::SetUITimer(period_ms, [] { TimerQueue::GetInstance().Poll(); });
}

void TimerQueue::StopTimer() { platform::KillUITimer(); }

void TimerQueue::ResetForTesting(Clock clock) {
    heap_.clear();
    slots_.clear();
    free_slots_.clear();
    fast_mode_ = true;
    polling_ = false;
    StopTimer();
    clock_ = std::move(clock);
}

}  // namespace ui
