#pragma once
// The per-thread task loop.
//
// Every thread that receives work owns one MessageLoop, built, run and destroyed on that thread.
// Any thread may post closures to it; the owner runs them one at a time:
//  - immediate tasks in posting order, alternating with due delayed tasks (one of each per turn);
//  - delayed tasks by run time, equal run times in the order they entered the delayed heap;
//    PostDelayed with a zero delay still goes through the heap;
//  - non-nestable tasks never run inside a nested run (they wait for the outermost run);
//  - while a task runs, no other task of the loop starts (also not from a modal loop it enters).
// When the loop is destroyed its pending tasks are dropped unrun, delayed ones included, and its
// proxy refuses further posts. Lock order: proxy lock, then the incoming lock.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/closure.h"
#include "base/message_pump.h"
#include "base/task.h"
#include "base/tick_clock.h"
#include "base/weak_callback.h"

namespace vbase {

class MessageLoop;

// A list of observers that tolerates removal while it is being walked: removed entries are
// emptied and compacted once the outermost walk has finished.
template <typename Observer>
class ObserverList {
public:
    void Add(Observer* o) { observers_.push_back(o); }
    void Remove(Observer* o) {
        for (auto& p : observers_)
            if (p == o) p = nullptr;
        if (depth_ < 1) Compact();
    }
    template <typename Fn>
    void Notify(Fn fn) {
        ++depth_;
        for (size_t i = 0; i < observers_.size(); ++i)
            if (observers_[i]) fn(observers_[i]);
        if (--depth_ < 1) Compact();
    }
    bool empty() const { return observers_.empty(); }

private:
    void Compact() { std::erase(observers_, nullptr); }
    int depth_ = 0;
    std::vector<Observer*> observers_;
};

class TaskObserver {
public:
    virtual ~TaskObserver() = default;
    virtual void WillProcessTask() = 0;
    virtual void DidProcessTask() = 0;
};

class DestructionObserver {
public:
    virtual ~DestructionObserver() = default;
    virtual void WillDestroyCurrentMessageLoop() = 0;
};

// One active run of a loop, kept on the run's stack.
struct LoopRunState {
    int32_t run_depth = 1;
    bool quit_received = false;
    MessagePumpDispatcher* dispatcher = nullptr;
};

// The handle through which other threads post to a loop that may already be gone.
// Obtained from MessageLoop::proxy(); any thread may hold and use it.
class MessageLoopProxy : public SupportWeakCallback {
public:
    ~MessageLoopProxy() override = default;

    // Each returns true when the loop still existed and took the task; false otherwise (the
    // closure is dropped). A delay of exactly zero posts an immediate task.
    virtual bool PostTask(Closure task);
    virtual bool PostDelayedTask(Closure task, TimeDelta delay);
    virtual bool PostNonNestableTask(Closure task);
    virtual bool PostNonNestableDelayedTask(Closure task, TimeDelta delay);
    // True when the loop exists and is the calling thread's loop.
    virtual bool IsOnLoopThread();

protected:
    // Called by the loop being destroyed, on its thread: from now on every post returns false.
    virtual void OnLoopDestroyed();
    // The deleter of the proxy's shared pointers.
    virtual void DestroyOnLoopThread();

private:
    friend class MessageLoop;
    explicit MessageLoopProxy(MessageLoop* loop) : target_loop_(loop) {}
    bool PostTaskHelper(Closure task, TimeDelta delay, bool nestable);

    std::mutex lock_;
    MessageLoop* target_loop_;  // protected by lock_; none once the loop is destroyed
};

class MessageLoop : public MessagePump::Delegate {
public:
    enum Type : int32_t { kDefaultLoop = 0, kUILoop = 1, kIOLoop = 2 };

    // A worker (type 0) loop with a DefaultMessagePump, owned by the calling thread.
    MessageLoop();
    // Drops every pending task unrun, tells the proxy, and frees the thread's loop slot.
    ~MessageLoop() override;

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

    // The calling thread's loop, or none.
    static MessageLoop* current();
    // Wakes every live loop of the process so that each looks at its delayed tasks again: the
    // test clock (TestTickClock) calls it after moving time. Any thread.
    static void WakeAll();

    // Posting, from any thread. Never fails while the loop exists.
    void Post(Closure task);
    void PostDelayed(Closure task, TimeDelta delay);
    void PostNonNestable(Closure task);
    void PostNonNestableDelayed(Closure task, TimeDelta delay);

    // Runs the loop on the owner thread until its pump quits. A call from inside a task is a
    // nested run; tasks run in it only while nestable tasks are allowed (see
    // ScopedNestableTaskAllower). `dispatcher` is used by UI loops only.
    void Run(MessagePumpDispatcher* dispatcher = nullptr);

    // Asks the innermost run to end once the loop is idle: the immediate tasks queued and the
    // delayed tasks already due still run, later delayed tasks are dropped with the loop.
    // Owner thread only; no effect when the loop is not running.
    void QuitWhenIdle();

    int32_t type() const { return type_; }
    std::shared_ptr<MessageLoopProxy> proxy() const { return proxy_; }
    // Depth of the innermost active run (0 when not running).
    int32_t run_depth() const { return run_state_ ? run_state_->run_depth : 0; }
    bool IsNested() const { return run_depth() > 1; }

    // Owner thread only. False while a task runs: DoWork and DoDelayedWork then do nothing.
    bool NestableTasksAllowed() const { return nestable_tasks_allowed_; }
    void SetNestableTasksAllowed(bool allowed) { nestable_tasks_allowed_ = allowed; }

    // Lets a task run a nested loop that runs tasks; restores the previous state when it dies.
    class ScopedNestableTaskAllower {
    public:
        explicit ScopedNestableTaskAllower(MessageLoop* loop)
            : loop_(loop), old_(loop->NestableTasksAllowed()) {
            loop_->SetNestableTasksAllowed(true);
        }
        ~ScopedNestableTaskAllower() { loop_->SetNestableTasksAllowed(old_); }

    private:
        MessageLoop* loop_;
        bool old_;
    };

    // Owner thread only; nothing in the application registers these.
    void AddTaskObserver(TaskObserver* o) { task_observers_.Add(o); }
    void RemoveTaskObserver(TaskObserver* o) { task_observers_.Remove(o); }
    void AddDestructionObserver(DestructionObserver* o) { destruction_observers_.Add(o); }
    void RemoveDestructionObserver(DestructionObserver* o) { destruction_observers_.Remove(o); }

    MessagePump* pump() const { return pump_.get(); }

    // MessagePump::Delegate; called by the pump on the owner thread.
    bool DoWork() override;
    bool DoWaitingWork(const std::function<bool()>& go_on) override;
    bool DoDelayedWork(int64_t& next_run_time) override;
    bool DoIdleWork() override;

protected:
    // For the loops of other types: the same loop driven by `pump`.
    MessageLoop(int32_t type, std::shared_ptr<MessagePump> pump);

    // The common end of the four posting operations. Any thread.
    virtual void AddToIncomingQueue(QueuedTask task);

private:
    friend class MessageLoopProxy;
    struct TaskOrder;

    void RunTask(QueuedTask& task);
    void AddToDelayedQueue(QueuedTask task);
    void MoveToDelayedQueue(QueuedTask task);
    bool TakeFront(QueuedTask& task);
    void ReloadWorkQueue();
    bool DeletePendingTasks();

    int32_t type_;
    LoopRunState* run_state_ = nullptr;
    std::shared_ptr<MessagePump> pump_;
    bool nestable_tasks_allowed_ = true;

    std::mutex incoming_lock_;
    std::deque<QueuedTask> incoming_queue_;  // protected by incoming_lock_

    // Owner thread only.
    std::deque<QueuedTask> work_queue_;
    std::deque<QueuedTask> deferred_queue_;
    std::vector<QueuedTask> delayed_heap_;  // a heap by run time, then sequence number
    int32_t next_sequence_number_ = 0;
    int64_t recent_time_ = 0;
    ObserverList<TaskObserver> task_observers_;
    ObserverList<DestructionObserver> destruction_observers_;

    std::shared_ptr<MessageLoopProxy> proxy_;
};

// The UI thread's loop (type 1): the same loop driven by the GLib pump of the calling thread's
// main context (see message_pump_glib.h). Build it on the thread that will run it.
class UIMessageLoop : public MessageLoop {
public:
    UIMessageLoop();
    ~UIMessageLoop() override = default;
};

}  // namespace vbase
