/*
 * Keeps a process-wide map from integer identifiers to framework threads and posts closures
 * through it. Registration lives in two places that must agree: the shared map under lock_, and
 * the calling thread's ThreadRecord with its count and identifier. Posting by identifier fetches
 * the loop's proxy under the lock and posts after releasing it. Repetition is a chain: PostRepeat
 * queues a task that calls RunRepeat, which runs the callback and calls PostRepeat for the next
 * round.
 */
#include "base/thread_registry.h"

#include <utility>

#include "base/framework_thread.h"

namespace vbase {
namespace {

void PostRepeat(bool by_identifier, int32_t identifier, WeakClosure callback, TimeDelta delay,
                int32_t count);

// Runs one round inside the posted task. The reference is to the task's own callback, which is
// moved on into the next task. A count of 3 runs and posts 2, runs and posts 1, then runs and
// stops: three runs.
void RunRepeat(bool by_identifier, int32_t identifier, WeakClosure& callback, TimeDelta delay,
               int32_t count) {
    if (callback.Expired()) return;
    callback();
    if (callback.Expired()) return;  // the callback may have destroyed its owner
    // -1 repeats until the owner is gone; so does any count of 0 or below (never reaching 0),
    // which is held at -1 rather than counted down towards overflow.
    const int32_t next = count <= 0 ? -1 : count - 1;
    if (next == 0) return;
    PostRepeat(by_identifier, identifier, std::move(callback), delay, next);
}

void PostRepeat(bool by_identifier, int32_t identifier, WeakClosure callback, TimeDelta delay,
                int32_t count) {
    // The lambda is mutable because RunRepeat calls the captured callback and then moves it out.
    // The task is the sole carrier of the repetition, so a refused post below ends the chain.
    Closure task = [by_identifier, identifier, callback = std::move(callback), delay,
                    count]() mutable { RunRepeat(by_identifier, identifier, callback, delay, count); };
    if (by_identifier) {
        // The identifier is looked up afresh each round, so the chain goes to whichever thread is
        // registered under it at that moment.
        ThreadRegistry::PostDelayedTo(identifier, std::move(task), delay);
    } else {
        ThreadRegistry::PostDelayedToCurrent(std::move(task), delay);
    }
}

}  // namespace

ThreadRegistry& ThreadRegistry::Instance() {
    static ThreadRegistry registry;
    return registry;
}

bool ThreadRegistry::RegisterCurrentThread(int32_t identifier) {
    ThreadRecord* record = FrameworkThread::CurrentThreadRecord();
    if (record == nullptr) return false;
    ThreadRegistry& self = Instance();
    std::lock_guard<std::mutex> guard(self.lock_);
    // emplace leaves an existing entry alone, so a second thread cannot take over an identifier,
    // while its present holder passes the check and is counted again.
    auto [it, inserted] = self.threads_.emplace(identifier, record->owner);
    if (!inserted && it->second != record->owner) return false;
    ++record->registration_count;
    record->identifier = identifier;
    return true;
}

bool ThreadRegistry::UnregisterCurrentThread() {
    ThreadRecord* record = FrameworkThread::CurrentThreadRecord();
    if (record == nullptr || record->registration_count < 1) return false;
    // After two registrations the first call only lowers the count; the second removes the entry.
    if (--record->registration_count == 0) {
        ThreadRegistry& self = Instance();
        std::lock_guard<std::mutex> guard(self.lock_);
        auto it = self.threads_.find(record->identifier);
        if (it != self.threads_.end() && it->second == record->owner) self.threads_.erase(it);
        record->identifier = -1;
    }
    return true;
}

void ThreadRegistry::ForgetCurrentThread() {
    ThreadRecord* record = FrameworkThread::CurrentThreadRecord();
    if (record == nullptr || record->registration_count < 1) return;
    ThreadRegistry& self = Instance();
    std::lock_guard<std::mutex> guard(self.lock_);
    // Erases by owner, not by identifier: a thread registered under several identifiers has
    // several entries, but its record keeps just the latest.
    std::erase_if(self.threads_, [record](const auto& entry) { return entry.second == record->owner; });
    record->registration_count = 0;
    record->identifier = -1;
}

int32_t ThreadRegistry::CurrentThreadIdentifier() {
    ThreadRecord* record = FrameworkThread::CurrentThreadRecord();
    if (record == nullptr || record->registration_count < 1) return -1;
    return record->identifier;
}

std::shared_ptr<MessageLoopProxy> ThreadRegistry::FindLoopProxy(int32_t identifier) {
    ThreadRegistry& self = Instance();
    std::lock_guard<std::mutex> guard(self.lock_);
    auto it = self.threads_.find(identifier);
    if (it == self.threads_.end() || it->second == nullptr) return nullptr;
    // Still under the lock, so ForgetCurrentThread cannot remove the entry between the lookup and
    // the reading of its loop.
    MessageLoop* loop = it->second->message_loop();
    return loop ? loop->proxy() : nullptr;
}

bool ThreadRegistry::PostTo(int32_t identifier, Closure closure) {
    std::shared_ptr<MessageLoopProxy> proxy = FindLoopProxy(identifier);
    if (!proxy) return false;
    proxy->PostTask(std::move(closure));
    return true;
}

bool ThreadRegistry::PostDelayedTo(int32_t identifier, Closure closure, TimeDelta delay) {
    std::shared_ptr<MessageLoopProxy> proxy = FindLoopProxy(identifier);
    if (!proxy) return false;
    proxy->PostDelayedTask(std::move(closure), delay);
    return true;
}

bool ThreadRegistry::PostDelayedToCurrent(Closure closure, TimeDelta delay) {
    // Uses the thread's own loop directly, so this works for a thread that never registered.
    MessageLoop* loop = MessageLoop::current();
    if (loop == nullptr) return false;
    loop->PostDelayed(std::move(closure), delay);
    return true;
}

void ThreadRegistry::PostRepeatingTo(int32_t identifier, WeakClosure callback, TimeDelta delay,
                                     int32_t count) {
    PostRepeat(true, identifier, std::move(callback), delay, count);
}

void ThreadRegistry::PostRepeatingToCurrent(WeakClosure callback, TimeDelta delay, int32_t count) {
    // The -1 only fills the parameter; the current-thread path does not use it.
    PostRepeat(false, -1, std::move(callback), delay, count);
}

}  // namespace vbase
