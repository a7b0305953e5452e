#pragma once
// The UI thread's pump, on the GLib main context that GTK runs.
//
// WinUIMessagePump interleaves the context's events with the loop's tasks. Each turn handles, in
// this order, one iteration of the context (the events that are ready), the immediate tasks that
// were waiting when its task step began (in posting order, at most 64 and about 4 ms of them;
// tasks they post wait for the next turn) and one due delayed task; idle work comes only when
// all three found nothing. A burst of posts thus costs one poll of the context per batch, not
// one per task. Posted work wakes the
// context through a private wake-up source, armed at most once until the pump consumes it; the
// source has idle priority, so it never takes the turn of another ready event.
// Delayed work is also driven by one replaceable timeout source (10 ms at least, 2^32 - 2 ms at
// most; idle priority too), so tasks keep running while a modal loop entered from an event handler iterates the
// context instead of the pump (a wake-up there runs one batch); a modal loop entered from inside
// a task runs no tasks (the loop refuses work while a task runs).
//
// The run ends on a quit message (PostQuitMessage), which stays pending so that every enclosing
// run ends too, or when the loop asks the pump to quit (quit when idle), or when a dispatcher
// returns false.
//
// The pump uses the calling thread's default main context (g_main_context_ref_thread_default)
// at construction; build and run it on that thread. The I/O completion-port pump has no
// counterpart here: a loop of type 2 cannot be built.

#include <atomic>
#include <cstdint>

#include "base/message_pump.h"

typedef struct _GSource GSource;

namespace vbase {

// One run of a WinMessagePump, on the run's stack.
struct PumpRunState {
    int32_t run_depth = 1;
    bool should_quit = false;
    MessagePump::Delegate* delegate = nullptr;
    MessagePumpDispatcher* dispatcher = nullptr;
};

// Common base of the UI pumps: run states, the delayed work time and the have-work flag.
class WinMessagePump : public MessagePump {
public:
    using Dispatcher = MessagePumpDispatcher;

    ~WinMessagePump() override = default;

    void Run(Delegate* delegate) override { RunWithDispatcher(delegate, nullptr); }
    // Sets should quit on the current run, when there is one. Owner thread; does not wake.
    void Quit() override;

    // Runs with `dispatcher` taking over the dispatching of events (none: the pump's own).
    void RunWithDispatcher(Delegate* delegate, Dispatcher* dispatcher);

    // Milliseconds until the delayed work time, rounded up: -1 when none, 0 when overdue.
    int64_t GetCurrentDelay() const;

    bool is_running() const { return state_ != nullptr; }

protected:
    virtual void DoRunLoop() = 0;

    int64_t delayed_work_time_ = 0;     // owner thread only
    std::atomic<int> have_work_{0};     // 1 while a wake-up is pending
    PumpRunState* state_ = nullptr;     // owner thread only
};

class WinUIMessagePump : public WinMessagePump {
public:
    WinUIMessagePump();
    ~WinUIMessagePump() override;

    void ScheduleWork() override;
    void ScheduleDelayedWork(const int64_t& delayed_work_time) override;

    // The main context this pump runs.
    GMainContext* context() const { return context_; }
    // Elapse in milliseconds of the delayed-work timeout now armed; -1 when none.
    int64_t timer_elapse_ms() const { return timer_elapse_ms_; }

    // Quit messages are per thread, like the thread message queue they stand for. Posting one
    // ends the calling thread's innermost UI run and, since it stays pending, every enclosing
    // one. Calling thread only.
    static void PostQuitMessage(int exit_code);
    // True when a quit message is pending on the calling thread; its exit code in *exit_code.
    static bool PeekQuitMessage(int* exit_code);
    // Removes a pending quit message of the calling thread (to run a UI loop there again).
    static void ClearQuitMessage();

protected:
    void DoRunLoop() override;

private:
    struct WakeSource;

public:
    // GLib callbacks (plain C signatures: gboolean is int, gpointer is void*).
    static int WakeSourcePrepare(GSource* source, int* timeout);
    static int WakeSourceDispatch(GSource* source, int (*callback)(void*), void* data);
    static int OnTimer(void* pump);

private:

    bool ProcessEvents(bool may_block);
    // The turn's immediate tasks; true when one ran.
    bool DoTurnWork();
    void KillTimer();
    void HandleWakeUp();

    GMainContext* context_ = nullptr;
    GSource* wake_source_ = nullptr;
    GSource* timer_source_ = nullptr;  // owner thread only
    int64_t timer_elapse_ms_ = -1;
    // g_main_depth() of the dispatches made by this pump's own event step; -1 outside it.
    int own_dispatch_depth_ = -1;
    // g_main_depth() while the pump blocks waiting for work; -1 when it does not.
    int wait_depth_ = -1;
};

}  // namespace vbase
