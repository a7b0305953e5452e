#pragma once
// Posting to threads by identifier.
//
// A thread running a FrameworkThread may register under a small integer; any thread can then post
// to it without holding a pointer. The UI thread registers as 0 in its Init and unregisters in
// its Cleanup, so a post to 0 outside that window returns false and drops the closure. Posting to
// a worker does not pass through here: post to its loop.
//
// Every operation is static and thread-safe; the registry lock is never held while posting.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "base/closure.h"
#include "base/message_loop.h"
#include "base/tick_clock.h"
#include "base/weak_callback.h"

namespace vbase {

class FrameworkThread;

class ThreadRegistry {
public:
    static ThreadRegistry& Instance();

    // Registers the calling framework thread under `identifier`. False when the calling thread
    // runs no FrameworkThread or the identifier belongs to another thread object. Registering
    // again under the same identifier only counts once more.
    static bool RegisterCurrentThread(int32_t identifier);
    // Undoes one registration of the calling thread; the last one removes the entry.
    static bool UnregisterCurrentThread();
    // The calling thread's identifier; -1 when it is not registered.
    static int32_t CurrentThreadIdentifier();

    // The proxy of the loop registered under `identifier`, or none.
    static std::shared_ptr<MessageLoopProxy> FindLoopProxy(int32_t identifier);

    // False (closure dropped) when no running loop is registered under `identifier`. True once
    // handed to the loop's proxy, even if the loop then went away and dropped it.
    static bool PostTo(int32_t identifier, Closure closure);
    // As PostTo, after `delay`; a delay of exactly zero posts an immediate task.
    static bool PostDelayedTo(int32_t identifier, Closure closure, TimeDelta delay);
    // Posts to the calling thread's loop; false only when the calling thread has no loop.
    static bool PostDelayedToCurrent(Closure closure, TimeDelta delay);

    // Runs `callback` one `delay` after the call and then one `delay` after each run has ended,
    // `count` times (0 or below: until the owner is gone). Stops when the callback's owner is gone,
    // or when the target refuses the next post.
    static void PostRepeatingTo(int32_t identifier, WeakClosure callback, TimeDelta delay,
                                int32_t count);
    static void PostRepeatingToCurrent(WeakClosure callback, TimeDelta delay, int32_t count);

    // Drops every registration of the calling thread (its loop is about to be destroyed).
    static void ForgetCurrentThread();

private:
    ThreadRegistry() = default;

    std::mutex lock_;
    std::map<int32_t, FrameworkThread*> threads_;  // protected by lock_
};

}  // namespace vbase
