#include "base/message_pump_glib.h"

#include <glib.h>

#include <algorithm>
#include <climits>

#include "base/tick_clock.h"

namespace vbase {
namespace {

// The UI timer never fires sooner than this, like the window timer it stands for.
constexpr int64_t kMinTimerElapseMs = 10;
constexpr int64_t kMaxTimerElapseMs = 0xFFFFFFFELL;

// A turn runs the tasks waiting at its start, but no more than these, so that input and paint
// come between the batches of a burst.
constexpr int kMaxTasksPerTurn = 64;
constexpr int64_t kTurnTaskBudgetUs = 4000;

struct QuitMessage {
    bool pending = false;
    int exit_code = 0;
};
thread_local QuitMessage t_quit;

}  // namespace

// ---------------------------------------------------------------------------------------------
// WinMessagePump

void WinMessagePump::Quit() {
    if (state_) state_->should_quit = true;
}

void WinMessagePump::RunWithDispatcher(Delegate* delegate, Dispatcher* dispatcher) {
    PumpRunState state;
    state.run_depth = state_ ? state_->run_depth + 1 : 1;
    state.delegate = delegate;
    state.dispatcher = dispatcher;

    struct Restore {
        WinMessagePump* pump;
        PumpRunState* previous;
        ~Restore() { pump->state_ = previous; }
    } restore{this, state_};
    state_ = &state;
    DoRunLoop();
}

int64_t WinMessagePump::GetCurrentDelay() const {
    if (delayed_work_time_ == 0) return -1;
    const int64_t delay_us = delayed_work_time_ - TickClock::Now();
    const int64_t delay_ms = delay_us > 0 ? (delay_us + 999) / 1000 : delay_us / 1000;
    return delay_ms < 0 ? 0 : delay_ms;
}

// ---------------------------------------------------------------------------------------------
// WinUIMessagePump

// The wake-up source: ready (ready time 0) while a wake-up is pending. Its prepare also gives
// the context's poll its time limit while the pump itself waits for work.
struct WinUIMessagePump::WakeSource {
    GSource base;
    WinUIMessagePump* pump;

    static gboolean Prepare(GSource* source, gint* timeout) {
        WinUIMessagePump* pump = reinterpret_cast<WakeSource*>(source)->pump;
        *timeout = -1;
        if (pump->wait_depth_ >= 0 && pump->wait_depth_ == g_main_depth()) {
            const int64_t delay = pump->GetCurrentDelay();
            if (delay >= 0) *timeout = static_cast<gint>(std::min<int64_t>(delay, INT_MAX));
        }
        return FALSE;
    }

    static gboolean Dispatch(GSource* source, GSourceFunc, gpointer) {
        WinUIMessagePump* pump = reinterpret_cast<WakeSource*>(source)->pump;
        g_source_set_ready_time(source, -1);
        pump->HandleWakeUp();
        return G_SOURCE_CONTINUE;
    }
};

namespace {
GSourceFuncs g_wake_source_funcs = {
    &WinUIMessagePump::WakeSourcePrepare,
    nullptr,
    &WinUIMessagePump::WakeSourceDispatch,
    nullptr,
    nullptr,
    nullptr,
};
}  // namespace

gboolean WinUIMessagePump::WakeSourcePrepare(GSource* source, gint* timeout) {
    return WakeSource::Prepare(source, timeout);
}

gboolean WinUIMessagePump::WakeSourceDispatch(GSource* source, GSourceFunc f, gpointer data) {
    return WakeSource::Dispatch(source, f, data);
}

WinUIMessagePump::WinUIMessagePump() {
    context_ = g_main_context_ref_thread_default();
    wake_source_ = g_source_new(&g_wake_source_funcs, sizeof(WakeSource));
    reinterpret_cast<WakeSource*>(wake_source_)->pump = this;
    g_source_set_name(wake_source_, "kesto task wake-up");
    // The wake-up never takes the turn of a waiting event: any other ready source (input,
    // timeouts, GTK's layout and redraw) is dispatched instead while the wake-up stays pending,
    // and the turn's task runs anyway. It still ends a blocking wait at once, and a modal loop
    // gets to it as soon as nothing else is ready.
    g_source_set_priority(wake_source_, G_PRIORITY_DEFAULT_IDLE);
    // A nested run inside a task run from this source must still be woken by it.
    g_source_set_can_recurse(wake_source_, TRUE);
    g_source_attach(wake_source_, context_);
}

WinUIMessagePump::~WinUIMessagePump() {
    KillTimer();
    g_source_destroy(wake_source_);
    g_source_unref(wake_source_);
    g_main_context_unref(context_);
}

void WinUIMessagePump::ScheduleWork() {
    if (have_work_.exchange(1) == 1) return;  // one wake-up pending at most
    g_source_set_ready_time(wake_source_, 0);
}

void WinUIMessagePump::ScheduleDelayedWork(const int64_t& delayed_work_time) {
    delayed_work_time_ = delayed_work_time;
    const int64_t delay = GetCurrentDelay();
    const int64_t elapse =
        delay < kMinTimerElapseMs ? kMinTimerElapseMs : std::min(delay, kMaxTimerElapseMs);
    KillTimer();
    timer_source_ = g_timeout_source_new(static_cast<guint>(elapse));
    g_source_set_name(timer_source_, "kesto delayed work");
    // Like a timer message, it fires only when no other event is ready: in the pump's own turn
    // a due task then runs in the turn's delayed step, after the turn's event and task.
    g_source_set_priority(timer_source_, G_PRIORITY_DEFAULT_IDLE);
    g_source_set_callback(timer_source_, &WinUIMessagePump::OnTimer, this, nullptr);
    g_source_attach(timer_source_, context_);
    timer_elapse_ms_ = elapse;
}

void WinUIMessagePump::KillTimer() {
    if (!timer_source_) return;
    g_source_destroy(timer_source_);
    g_source_unref(timer_source_);
    timer_source_ = nullptr;
    timer_elapse_ms_ = -1;
}

gboolean WinUIMessagePump::OnTimer(gpointer data) {
    auto* pump = static_cast<WinUIMessagePump*>(data);
    // The source ends with this dispatch; forget it first, since the delayed work below may arm
    // a new one.
    g_source_unref(pump->timer_source_);
    pump->timer_source_ = nullptr;
    pump->timer_elapse_ms_ = -1;
    if (pump->state_) {
        pump->state_->delegate->DoDelayedWork(pump->delayed_work_time_);
        if (pump->delayed_work_time_ != 0) pump->ScheduleDelayedWork(pump->delayed_work_time_);
    }
    return G_SOURCE_REMOVE;
}

void WinUIMessagePump::HandleWakeUp() {
    have_work_.store(0);  // the pending wake-up is consumed
    if (!state_) return;
    // In the pump's own event step the loop's immediate work comes right after; anywhere else
    // (a modal loop iterating the context) the work is done here, one task per wake-up.
    if (g_main_depth() == own_dispatch_depth_) return;
    if (DoTurnWork()) ScheduleWork();
}

bool WinUIMessagePump::DoTurnWork() {
    const int64_t deadline = TickClock::Now() + kTurnTaskBudgetUs;
    int ran = 0;
    return state_->delegate->DoWaitingWork([&] {
        return ++ran < kMaxTasksPerTurn && !state_->should_quit && !t_quit.pending && TickClock::Now() < deadline;
    });
}

bool WinUIMessagePump::ProcessEvents(bool may_block) {
    if (t_quit.pending) {
        state_->should_quit = true;  // the quit message stays pending for the enclosing runs
        return false;
    }
    const int saved_own = own_dispatch_depth_;
    const int saved_wait = wait_depth_;
    own_dispatch_depth_ = g_main_depth() + 1;
    wait_depth_ = may_block ? g_main_depth() : -1;
    bool more;
    if (state_->dispatcher) {
        // The dispatcher does not say whether it found an event: it is handed only a context
        // with something ready (or one to sleep on), and a turn that found events counts as
        // work, so the run still sleeps and reaches idle work.
        more = may_block || g_main_context_pending(context_);
        if (more && !state_->dispatcher->Dispatch(context_, may_block)) state_->should_quit = true;
    } else {
        more = g_main_context_iteration(context_, may_block ? TRUE : FALSE) != FALSE;
    }
    own_dispatch_depth_ = saved_own;
    wait_depth_ = saved_wait;
    if (t_quit.pending) {
        state_->should_quit = true;
        return false;
    }
    return more;
}

void WinUIMessagePump::DoRunLoop() {
    bool block = false;
    for (;;) {
        // One iteration of the context: the events now ready (after waiting for one, or for
        // posted or delayed work, when the previous turn found nothing to do).
        bool more = ProcessEvents(block);
        block = false;
        if (state_->should_quit) return;

        more |= DoTurnWork();
        if (state_->should_quit) return;

        more |= state_->delegate->DoDelayedWork(delayed_work_time_);
        if (more && delayed_work_time_ == 0) KillTimer();
        if (state_->should_quit) return;
        if (more) continue;

        more = state_->delegate->DoIdleWork();
        if (state_->should_quit) return;
        if (more) continue;

        // The timer may have been spent while a task ran (a modal loop inside a task runs no
        // delayed work and does not re-arm it); arm it again so that a modal loop entered from
        // an event handler during this wait still gets the delayed work.
        if (delayed_work_time_ != 0 && timer_source_ == nullptr) ScheduleDelayedWork(delayed_work_time_);
        block = true;
    }
}

void WinUIMessagePump::PostQuitMessage(int exit_code) {
    t_quit.pending = true;
    t_quit.exit_code = exit_code;
    g_main_context_wakeup(g_main_context_get_thread_default());
}

bool WinUIMessagePump::PeekQuitMessage(int* exit_code) {
    if (t_quit.pending && exit_code) *exit_code = t_quit.exit_code;
    return t_quit.pending;
}

void WinUIMessagePump::ClearQuitMessage() { t_quit = QuitMessage(); }

}  // namespace vbase
