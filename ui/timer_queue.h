#pragma once
// The toolkit's one source of timed callbacks on the UI thread: animations, animated pictures,
// scroll repeat, the caret, the delayed window close and the application's own timers. Tasks
// wait in a heap ordered by due time; one UI timer of the window layer (a periodic GLib timeout
// on the UI context) runs `Poll`, every 16 ms while something is near, at the wait + 2 ms while
// only far tasks are left, not at all while the heap is empty.
//
// A task is cancelled only by the death of the weak flag it was added with.
//
// The clock is a counter of nanoseconds (frequency 1e9): the window layer's UI clock, which is
// CLOCK_MONOTONIC on a real backend and the fake's clock in tests; tests may inject another.
//
// Late ticks of the UI timer merge into one poll (the GLib timeout does not queue them), so a
// busy UI thread runs one poll for several missed ticks.
//
// Thread: the UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/weak_callback.h"

namespace ui {

class TimerQueue {
public:
    static constexpr int64_t kFrequency = 1000000000;  // counter ticks per second
    static constexpr uint32_t kFastPeriodMs = 16;

    using Clock = std::function<int64_t()>;

    static TimerQueue& GetInstance();

    // Runs `callback` after `ms` milliseconds (a negative interval counts as 0), then again at
    // that interval: `repeat` -1 until the flag dies, n >= 2 n runs in all, anything else once.
    // A task whose flag is already dead is queued but never runs. Always true.
    bool AddTimer(const std::weak_ptr<vbase::WeakFlag>& flag, std::function<void()> callback,
                  int64_t ms, int32_t repeat);
    bool AddTimer(vbase::SupportWeakCallback& owner, std::function<void()> callback, int64_t ms,
                  int32_t repeat) {
        return AddTimer(owner.GetWeakFlag(), std::move(callback), ms, repeat);
    }

    // Runs every due task whose flag lives and drops the due ones whose flag died, then sets the
    // UI timer for what is left. The UI timer calls it; tests may call it directly.
    void Poll();

    // The counter now, in ticks.
    int64_t Now() const;

    size_t GetTaskCount() const { return heap_.size(); }
    bool IsFastMode() const { return fast_mode_; }

    // An empty heap, fast mode, the UI timer stopped and the clock given (none: the UI clock).
    void ResetForTesting(Clock clock = nullptr);

private:
    struct Task {
        std::function<void()> callback;
        int64_t interval = 0;  // ticks
        int32_t repeat = 0;
        std::weak_ptr<vbase::WeakFlag> flag;
    };
    // The heap orders small entries; the tasks stay in their slots.
    struct Entry {
        int64_t due = 0;
        uint32_t slot = 0;
    };

    TimerQueue() = default;
    void StartFastTimer();
    void StartTimer(uint32_t period_ms);
    void StopTimer();
    void Push(int64_t due, uint32_t slot);

    std::vector<Entry> heap_;  // earliest due on top
    std::vector<Task> slots_;
    std::vector<uint32_t> free_slots_;
    bool fast_mode_ = true;
    bool polling_ = false;
    int64_t poll_now_ = 0;
    Clock clock_;
};

}  // namespace ui
