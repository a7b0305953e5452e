#include "base/message_loop.h"

#include <algorithm>
#include <utility>

#include "base/message_pump_glib.h"

namespace vbase {
namespace {

thread_local MessageLoop* g_current_loop = nullptr;

// The pumps of the live loops, for WakeAll. A loop leaves the list before its pump can go.
struct LiveLoops {
    std::mutex lock;
    // State below is protected by lock.
    std::vector<MessagePump*> pumps;
};

LiveLoops& TheLiveLoops() {
    static LiveLoops* live = new LiveLoops();  // never destroyed: loops may outlive statics
    return *live;
}

// Passes bounding the drop of pending tasks at destruction: dropping a closure may post more.
constexpr int kMaxDeletePasses = 100;

}  // namespace

// std::push_heap keeps the "largest" element on top; here that is the earliest run time and,
// among equal run times, the lowest sequence number.
struct MessageLoop::TaskOrder {
    bool operator()(const QueuedTask& a, const QueuedTask& b) const {
        if (a.run_time != b.run_time) return a.run_time > b.run_time;
        return a.sequence_number > b.sequence_number;
    }
};

// ---------------------------------------------------------------------------------------------
// MessageLoopProxy

bool MessageLoopProxy::PostTask(Closure task) {
    return PostTaskHelper(std::move(task), TimeDelta(), true);
}

bool MessageLoopProxy::PostDelayedTask(Closure task, TimeDelta delay) {
    return PostTaskHelper(std::move(task), delay, true);
}

bool MessageLoopProxy::PostNonNestableTask(Closure task) {
    return PostTaskHelper(std::move(task), TimeDelta(), false);
}

bool MessageLoopProxy::PostNonNestableDelayedTask(Closure task, TimeDelta delay) {
    return PostTaskHelper(std::move(task), delay, false);
}

bool MessageLoopProxy::PostTaskHelper(Closure task, TimeDelta delay, bool nestable) {
    // A refused closure is destroyed after the lock is released (it is a parameter), so its
    // destructor may post through this proxy again.
    std::lock_guard<std::mutex> guard(lock_);
    if (!target_loop_) return false;
    const int64_t run_time =
        delay.ToMicroseconds() == 0 ? 0 : TickClock::Now() + delay.ToMicroseconds();
    target_loop_->AddToIncomingQueue(QueuedTask(std::move(task), run_time, nestable));
    return true;
}

bool MessageLoopProxy::IsOnLoopThread() {
    std::lock_guard<std::mutex> guard(lock_);
    return target_loop_ != nullptr && target_loop_ == MessageLoop::current();
}

void MessageLoopProxy::OnLoopDestroyed() {
    std::lock_guard<std::mutex> guard(lock_);
    target_loop_ = nullptr;
}

void MessageLoopProxy::DestroyOnLoopThread() {
    std::unique_lock<std::mutex> lock(lock_);
    if (target_loop_ != nullptr && target_loop_ != MessageLoop::current()) {
        // Delete on the loop's thread. The task owns the proxy, so the proxy goes away whether
        // the task runs or is dropped with the loop; it first waits for this thread to leave
        // the lock.
        std::shared_ptr<MessageLoopProxy> self(this, [](MessageLoopProxy* p) {
            { std::lock_guard<std::mutex> wait(p->lock_); }
            delete p;
        });
        target_loop_->AddToIncomingQueue(QueuedTask([self] {}, 0, false));
        return;
    }
    lock.unlock();
    delete this;
}

// ---------------------------------------------------------------------------------------------
// MessageLoop

MessageLoop::MessageLoop() : MessageLoop(kDefaultLoop, std::make_shared<DefaultMessagePump>()) {}

MessageLoop::MessageLoop(int32_t type, std::shared_ptr<MessagePump> pump)
    : type_(type), pump_(std::move(pump)) {
    g_current_loop = this;
    proxy_ = std::shared_ptr<MessageLoopProxy>(new MessageLoopProxy(g_current_loop),
                                               [](MessageLoopProxy* p) { p->DestroyOnLoopThread(); });
    LiveLoops& live = TheLiveLoops();
    std::lock_guard<std::mutex> guard(live.lock);
    live.pumps.push_back(pump_.get());
}

void MessageLoop::WakeAll() {
    LiveLoops& live = TheLiveLoops();
    std::lock_guard<std::mutex> guard(live.lock);
    for (MessagePump* pump : live.pumps) pump->ScheduleWork();
}

MessageLoop::~MessageLoop() {
    {
        LiveLoops& live = TheLiveLoops();
        std::lock_guard<std::mutex> guard(live.lock);
        live.pumps.erase(std::find(live.pumps.begin(), live.pumps.end(), pump_.get()));
    }
    for (int pass = 0; pass < kMaxDeletePasses; ++pass) {
        if (!DeletePendingTasks()) break;
    }

    destruction_observers_.Notify([](DestructionObserver* o) { o->WillDestroyCurrentMessageLoop(); });

    proxy_->OnLoopDestroyed();
    proxy_.reset();

    if (g_current_loop == this) g_current_loop = nullptr;

    // Whatever was posted while the tasks were dropped goes now, unrun. Dropping may post
    // again, so take the queue over until it stays empty (bounded like the passes above).
    for (int pass = 0; pass < kMaxDeletePasses; ++pass) {
        std::deque<QueuedTask> rest;
        {
            std::lock_guard<std::mutex> guard(incoming_lock_);
            rest.swap(incoming_queue_);
        }
        rest.insert(rest.end(), std::make_move_iterator(work_queue_.begin()),
                    std::make_move_iterator(work_queue_.end()));
        work_queue_.clear();
        if (rest.empty()) break;
    }
}

MessageLoop* MessageLoop::current() { return g_current_loop; }

void MessageLoop::Post(Closure task) { AddToIncomingQueue(QueuedTask(std::move(task), 0, true)); }

void MessageLoop::PostDelayed(Closure task, TimeDelta delay) {
    AddToIncomingQueue(
        QueuedTask(std::move(task), TickClock::Now() + delay.ToMicroseconds(), true));
}

void MessageLoop::PostNonNestable(Closure task) {
    AddToIncomingQueue(QueuedTask(std::move(task), 0, false));
}

void MessageLoop::PostNonNestableDelayed(Closure task, TimeDelta delay) {
    AddToIncomingQueue(
        QueuedTask(std::move(task), TickClock::Now() + delay.ToMicroseconds(), false));
}

void MessageLoop::AddToIncomingQueue(QueuedTask task) {
    std::shared_ptr<MessagePump> pump;
    {
        std::lock_guard<std::mutex> guard(incoming_lock_);
        const bool was_empty = incoming_queue_.empty();
        incoming_queue_.push_back(std::move(task));
        if (!was_empty) return;  // a wake-up is already pending
        pump = pump_;
    }
    pump->ScheduleWork();
}

void MessageLoop::Run(MessagePumpDispatcher* dispatcher) {
    LoopRunState state;
    state.run_depth = run_state_ ? run_state_->run_depth + 1 : 1;
    state.dispatcher = dispatcher;

    struct Restore {
        MessageLoop* loop;
        LoopRunState* previous;
        ~Restore() { loop->run_state_ = previous; }
    } restore{this, run_state_};
    run_state_ = &state;

    if (dispatcher != nullptr && type_ == kUILoop) {
        static_cast<WinMessagePump*>(pump_.get())->RunWithDispatcher(this, dispatcher);
    } else {
        pump_->Run(this);
    }
}

void MessageLoop::QuitWhenIdle() {
    if (run_state_) run_state_->quit_received = true;
}

void MessageLoop::ReloadWorkQueue() {
    if (!work_queue_.empty()) return;
    std::lock_guard<std::mutex> guard(incoming_lock_);
    if (!incoming_queue_.empty()) incoming_queue_.swap(work_queue_);
}

void MessageLoop::AddToDelayedQueue(QueuedTask task) {
    task.sequence_number = next_sequence_number_;
    // Wraps like the 32-bit counter it is, without signed overflow.
    next_sequence_number_ = static_cast<int32_t>(static_cast<uint32_t>(next_sequence_number_) + 1u);
    delayed_heap_.push_back(std::move(task));
    std::push_heap(delayed_heap_.begin(), delayed_heap_.end(), TaskOrder());
}

// A delayed task met in the work queue goes to the heap; the pump learns of it when it is the
// new earliest.
void MessageLoop::MoveToDelayedQueue(QueuedTask task) {
    const int64_t run_time = task.run_time;
    const int32_t sequence = next_sequence_number_;
    AddToDelayedQueue(std::move(task));
    if (delayed_heap_.front().sequence_number == sequence && delayed_heap_.front().run_time == run_time) {
        pump_->ScheduleDelayedWork(run_time);
    }
}

// Takes the work queue's front: a delayed task goes to the heap, a non-nestable one met in a
// nested run to the deferred queue. True when `task` may run now.
bool MessageLoop::TakeFront(QueuedTask& task) {
    task = std::move(work_queue_.front());
    work_queue_.pop_front();
    if (task.run_time != 0) {
        MoveToDelayedQueue(std::move(task));
        return false;
    }
    if (task.nestable || run_depth() <= 1) return true;
    deferred_queue_.push_back(std::move(task));
    return false;
}

bool MessageLoop::DoWork() {
    if (!nestable_tasks_allowed_) return false;
    for (;;) {
        ReloadWorkQueue();
        if (work_queue_.empty()) return false;
        do {
            QueuedTask task;
            if (TakeFront(task)) {
                RunTask(task);
                return true;
            }
        } while (!work_queue_.empty());
    }
}

bool MessageLoop::DoWaitingWork(const std::function<bool()>& go_on) {
    if (!nestable_tasks_allowed_) return false;
    ReloadWorkQueue();
    // Only what waits now; a nested run inside a task may take some of it meanwhile.
    size_t waiting = work_queue_.size();
    bool ran = false;
    while (waiting > 0 && !work_queue_.empty()) {
        --waiting;
        QueuedTask task;
        if (!TakeFront(task)) continue;
        RunTask(task);
        ran = true;
        if (!go_on()) break;
        waiting = std::min(waiting, work_queue_.size());
    }
    return ran;
}

bool MessageLoop::DoDelayedWork(int64_t& next_run_time) {
    if (!nestable_tasks_allowed_ || delayed_heap_.empty()) {
        recent_time_ = 0;
        next_run_time = 0;
        return false;
    }
    const int64_t top_time = delayed_heap_.front().run_time;
    if (top_time > recent_time_) {
        recent_time_ = TickClock::Now();
        if (top_time > recent_time_) {
            next_run_time = top_time;
            return false;
        }
    }
    std::pop_heap(delayed_heap_.begin(), delayed_heap_.end(), TaskOrder());
    QueuedTask task = std::move(delayed_heap_.back());
    delayed_heap_.pop_back();
    if (!delayed_heap_.empty()) next_run_time = delayed_heap_.front().run_time;

    if (task.nestable || run_depth() <= 1) {
        RunTask(task);
        return true;
    }
    deferred_queue_.push_back(std::move(task));
    return false;
}

bool MessageLoop::DoIdleWork() {
    if (run_depth() == 1 && !deferred_queue_.empty()) {
        QueuedTask task = std::move(deferred_queue_.front());
        deferred_queue_.pop_front();
        RunTask(task);
        return true;
    }
    if (run_state_ && run_state_->quit_received) pump_->Quit();
    return false;
}

void MessageLoop::RunTask(QueuedTask& task) {
    nestable_tasks_allowed_ = false;
    // The list is read afresh after the closure: observers it added are told it ended.
    if (!task_observers_.empty()) task_observers_.Notify([](TaskObserver* o) { o->WillProcessTask(); });
    if (task.closure) task.closure();
    if (!task_observers_.empty()) task_observers_.Notify([](TaskObserver* o) { o->DidProcessTask(); });
    nestable_tasks_allowed_ = true;
}

bool MessageLoop::DeletePendingTasks() {
    // Tasks are moved into locals before they die: a dying closure may post to this loop.
    auto drop_queues = [this] {
        {
            std::deque<QueuedTask> immediate;
            while (!work_queue_.empty()) {
                QueuedTask task = std::move(work_queue_.front());
                work_queue_.pop_front();
                if (task.run_time != 0) {
                    AddToDelayedQueue(std::move(task));
                } else {
                    immediate.push_back(std::move(task));
                }
            }
        }
        {
            std::deque<QueuedTask> deferred;
            deferred.swap(deferred_queue_);
        }
        std::vector<QueuedTask> delayed;
        delayed.swap(delayed_heap_);
        return !delayed.empty();
    };

    drop_queues();
    if (!work_queue_.empty()) return true;
    {
        std::lock_guard<std::mutex> guard(incoming_lock_);
        incoming_queue_.swap(work_queue_);
    }
    return drop_queues();
}

}  // namespace vbase
