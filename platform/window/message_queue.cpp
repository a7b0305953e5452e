/*
 * Carries window messages to the UI thread, where the window procedures run. Post and SendAndWait
 * append to two lists under lock_ and wake the main context if both were empty; the GLib source
 * then calls DispatchOne, which removes one entry under the lock and runs it with the lock
 * released. A sending thread sleeps on done_cv_ until DispatchOne, CancelSendsTo or Detach marks
 * its entry done. Attach has to come first: posts and cross-thread sends fail while attached_ is
 * false.
 */
#include <glib.h>

#include <algorithm>
#include <map>

#include "platform/window/window_core.h"

namespace platform {
namespace detail {
namespace {

// The posted-message source: ready while the queue holds work, and allowed to recurse so that a
// modal loop run from a message handler still gets messages.
constexpr size_t kMessagesPerTurn = 64;

// `base` must stay first: GLib hands out a GSource pointer, and the callbacks cast it back to this
// struct.
struct QueueSource {
    GSource base;
    MessageQueue* queue;
};

// Sets no timeout, so the loop may sleep indefinitely; that is why filling an empty queue must
// wake the context.
gboolean QueuePrepare(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<QueueSource*>(source)->queue->HasWork();
}

gboolean QueueCheck(GSource* source) { return reinterpret_cast<QueueSource*>(source)->queue->HasWork(); }

gboolean QueueDispatch(GSource* source, GSourceFunc, gpointer) {
    // What was posted before this turn goes in it, as a Windows loop takes posted messages ahead
    // of input, but a bounded number, so that the other sources keep their turns.
    MessageQueue* queue = reinterpret_cast<QueueSource*>(source)->queue;
    // Counted once, so messages that handlers post meanwhile do not lengthen the turn: with 100
    // entries waiting, 64 run now and 36 are left. A nested loop may drain the queue first;
    // DispatchOne then returns false and ends the turn early.
    const size_t ready = std::min<size_t>(queue->PostedCount(), kMessagesPerTurn);
    for (size_t i = 0; i < ready && queue->DispatchOne(); ++i) {
    }
    return G_SOURCE_CONTINUE;
}

GSourceFuncs g_queue_source_funcs = {QueuePrepare, QueueCheck, QueueDispatch, nullptr, nullptr, nullptr};

}  // namespace

void MessageQueue::Attach(GMainContext* context) {
    std::lock_guard<std::mutex> lock(lock_);
    context_ = g_main_context_ref(context);
    source_ = g_source_new(&g_queue_source_funcs, sizeof(QueueSource));
    reinterpret_cast<QueueSource*>(source_)->queue = this;
    g_source_set_name(source_, "kesto window messages");
    g_source_set_priority(source_, G_PRIORITY_DEFAULT);
    g_source_set_can_recurse(source_, TRUE);
    g_source_attach(source_, context_);
    attached_.store(true);
}

// Closes the queue and empties both lists in one locked step, so nothing can be added in between.
// Waiting senders get 0; posted messages go to the drop hook.
void MessageQueue::Detach() {
    std::deque<PostedMessage> dropped;
    GSource* source = nullptr;
    GMainContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(lock_);
        attached_.store(false);
        dropped.swap(posted_);
        for (CrossThreadSend* s : sends_) {
            s->result = 0;
            s->done = true;
        }
        sends_.clear();
        source = source_;
        context = context_;
        source_ = nullptr;
        context_ = nullptr;
    }
    done_cv_.notify_all();
    if (source) {
        g_source_destroy(source);
        g_source_unref(source);
    }
    if (context) g_main_context_unref(context);
    Core& core = Core::Get();
    for (const PostedMessage& m : dropped)
        if (core.drop_hook) core.drop_hook(m.window, m.message, m.wparam, m.lparam);
}

bool MessageQueue::Post(const PostedMessage& message) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!attached_.load()) return false;
    const bool was_empty = posted_.empty() && sends_.empty();
    posted_.push_back(message);
    // A non-empty queue was already seen, or woke the context when it stopped being empty.
    if (was_empty) g_main_context_wakeup(context_);
    return true;
}

LResult MessageQueue::SendAndWait(WindowHandle window, uint32_t message, WParam wparam,
                                  LParam lparam) {
    // Lives on the caller's stack while sends_ holds a pointer to it. The pointer stays valid
    // because this function returns only after `done` is set, and by then the entry has left the
    // list.
    CrossThreadSend send;
    send.window = window;
    send.message = message;
    send.wparam = wparam;
    send.lparam = lparam;
    std::unique_lock<std::mutex> lock(lock_);
    // Checked under the queue lock: a window dying now cancels the send after it is queued.
    if (!attached_.load() || !Core::Get().IsAlive(window)) return 0;
    const bool was_empty = posted_.empty() && sends_.empty();
    sends_.push_back(&send);
    if (was_empty) g_main_context_wakeup(context_);
    done_cv_.wait(lock, [&] { return send.done; });
    return send.result;
}

// Releases senders still queued for the window with result 0. A send that DispatchOne has already
// taken is not in the list and completes there; posted messages stay queued until DispatchOne
// drops them.
void MessageQueue::CancelSendsTo(WindowHandle window) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = sends_.begin(); it != sends_.end();) {
            if ((*it)->window == window) {
                (*it)->result = 0;
                (*it)->done = true;
                it = sends_.erase(it);
            } else {
                ++it;
            }
        }
    }
    done_cv_.notify_all();
}

size_t MessageQueue::PostedCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return posted_.size() + sends_.size();
}

bool MessageQueue::HasWork() {
    std::lock_guard<std::mutex> lock(lock_);
    return !posted_.empty() || !sends_.empty();
}

bool MessageQueue::DispatchOne() {
    Core& core = Core::Get();
    CrossThreadSend* send = nullptr;
    PostedMessage posted;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Sends overtake posted messages, since a thread is blocked on each one.
        if (!sends_.empty()) {
            send = sends_.front();
            sends_.pop_front();
        } else if (!posted_.empty()) {
            posted = posted_.front();
            posted_.pop_front();
        } else {
            return false;
        }
    }
    if (send) {
        const LResult result = core.Send(send->window, send->message, send->wparam, send->lparam);
        {
            // The sender rechecks `done` under this lock, so it sees both stores or neither. Once
            // the lock is released `send` may be gone, so nothing below touches it.
            std::lock_guard<std::mutex> lock(lock_);
            send->result = result;
            send->done = true;
        }
        done_cv_.notify_all();
        return true;
    }
    if (core.Find(posted.window)) {
        core.Send(posted.window, posted.message, posted.wparam, posted.lparam);
    } else if (core.drop_hook) {
        // Copy first: the hook may replace itself.
        DropHook hook = core.drop_hook;
        hook(posted.window, posted.message, posted.wparam, posted.lparam);
    }
    return true;
}

}  // namespace detail

using detail::Core;

bool PostMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    Core& core = Core::Get();
    if (!core.IsAlive(window)) return false;
    return core.queue.Post(detail::PostedMessage{window, message, wparam, lparam});
}

LResult SendMessage(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
    Core& core = Core::Get();
    // The UI thread must call directly: waiting in the queue would block the very thread that
    // serves it.
    if (core.OnUiThread()) return core.Send(window, message, wparam, lparam);
    return core.queue.SendAndWait(window, message, wparam, lparam);
}

uint32_t RegisterWindowMessage(std::u16string_view name) {
    if (name.empty()) return 0;
    static std::mutex lock;
    static std::map<std::u16string, uint32_t>* names = new std::map<std::u16string, uint32_t>();
    std::lock_guard<std::mutex> guard(lock);
    const std::u16string key = detail::FoldName(name);
    auto it = names->find(key);
    if (it != names->end()) return it->second;
    // Entries are never removed, so the size gives the next free number: 0xC000, then 0xC001.
    // After 16384 names the sum is 0x10000, and a new name gets 0 without being stored.
    const uint32_t id = 0xC000 + static_cast<uint32_t>(names->size());
    if (id > 0xFFFF) return 0;
    names->emplace(key, id);
    return id;
}

DropHook SetDropHook(DropHook hook) {
    DropHook previous = std::move(Core::Get().drop_hook);
    Core::Get().drop_hook = std::move(hook);
    return previous;
}

void* CurrentNativeEvent() { return Core::Get().current_native; }

uint32_t GetMessageTime() { return Core::Get().message_time; }

bool NativeEvents::DispatchPostedMessage() { return Core::Get().queue.DispatchOne(); }

}  // namespace platform
