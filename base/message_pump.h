#pragma once
// The pump interface of the task loops and the default pump of worker threads.
//
// A pump decides how its thread sleeps and wakes, and calls back into its delegate (the loop)
// for immediate, delayed and idle work. Only ScheduleWork is called from other threads; every
// other operation runs on the pump's own thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

typedef struct _GMainContext GMainContext;

namespace vbase {

class MessagePump {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Runs at most one immediate task. True when more work may be pending.
        virtual bool DoWork() = 0;
        // Runs the immediate tasks already waiting, in posting order, asking `go_on` after each
        // whether another may run; tasks they post wait for a later call. True when a task ran.
        virtual bool DoWaitingWork(const std::function<bool()>& go_on) {
            (void)go_on;
            return DoWork();
        }
        // Runs at most one due delayed task; `next_run_time` receives the run time of the next
        // delayed task (0 when the loop knows of none). True when a task ran.
        virtual bool DoDelayedWork(int64_t& next_run_time) = 0;
        // Runs one held-back task, or quits the pump when the loop was asked to quit when idle.
        virtual bool DoIdleWork() = 0;
    };

    virtual ~MessagePump() = default;
    // Runs until Quit; calls back into `delegate` on this thread.
    virtual void Run(Delegate* delegate) = 0;
    // Ends the innermost Run at its next check. Owner thread only.
    virtual void Quit() = 0;
    // Wakes the pump so it calls DoWork soon. Any thread.
    virtual void ScheduleWork() = 0;
    // Tells the pump when the earliest delayed task is due. Owner thread only.
    virtual void ScheduleDelayedWork(const int64_t& delayed_work_time) = 0;
};

// May take over the dispatching of the UI thread's events (see WinMessagePump).
class MessagePumpDispatcher {
public:
    virtual ~MessagePumpDispatcher() = default;
    // Dispatches what is ready in `context`, as g_main_context_iteration(context, may_block)
    // would. Called only when something is ready, or with may_block when the loop has nothing
    // to do and should sleep there until an event, a posted task or a delayed task's time.
    // Returns false to end the run.
    virtual bool Dispatch(GMainContext* context, bool may_block) = 0;
};

// Worker pump: an auto-reset wake event and a timed wait.
class DefaultMessagePump : public MessagePump {
public:
    DefaultMessagePump() = default;
    ~DefaultMessagePump() override = default;

    void Run(Delegate* delegate) override;
    void Quit() override;
    void ScheduleWork() override;
    void ScheduleDelayedWork(const int64_t& delayed_work_time) override;

private:
    // Waits for the wake event; timeout_ms < 0 waits without limit.
    void WaitForWork(int64_t timeout_ms);

    // The wake event. Posters set signalled_ and take the lock to notify only when the pump is
    // waiting (or about to wait) on the condition variable; both flags are sequentially
    // consistent, so either the poster sees waiting_ or the pump sees signalled_.
    std::mutex event_lock_;
    std::condition_variable event_cv_;
    std::atomic<bool> signalled_{false};
    std::atomic<bool> waiting_{false};

    // Owner thread only.
    bool should_quit_ = false;
    int64_t delayed_work_time_ = 0;
    // False after a sleep that ended by its timeout: the next wait sleeps at once.
    bool watch_ = true;
};

}  // namespace vbase
