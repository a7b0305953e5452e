/*
 * Runs a task loop on a new thread or on the calling one, with ThreadMain doing the same steps for
 * both. StartWithLoop creates the thread and blocks until ThreadMain signals that the loop was
 * built and Init has run, or that no loop could be made. RequestQuit reaches the loop only through
 * its proxy, which ThreadMain drops before destroying the loop. Stop must follow a started run,
 * even one whose loop ended by itself, before the object can start again.
 */
#include "base/framework_thread.h"

#include "base/thread_registry.h"
#include "platform/crash_handler.h"

namespace vbase {
namespace {

// Points at a record owned by ThreadMain's stack frame, which clears the slot before it returns.
thread_local ThreadRecord* t_thread_record = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Thread

Thread::~Thread() { Join(); }

bool Thread::Create() {
    // A thread that has finished stays joinable until Join, so Create fails until then.
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread([this] {
            // A crash on this thread, a stack overflow included, still gets its dump.
            platform::ThreadSignalStack signal_stack;
            thread_id_.store(std::this_thread::get_id());
            Run();
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void Thread::Join() {
    // A thread joining itself would raise an error, so a call from the thread's own body skips the
    // wait.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    thread_id_.store(std::thread::id());
}

// ---------------------------------------------------------------------------------------------
// FrameworkThread

FrameworkThread::FrameworkThread(const char* name) : name_(name ? name : "") {}

// The wait happens here and not just in the base destructor, because ThreadMain uses members that
// are gone by the time the base destructor runs.
FrameworkThread::~FrameworkThread() {
    Stop();
    Join();
}

bool FrameworkThread::Start() { return StartWithLoop(MessageLoop::kDefaultLoop); }

bool FrameworkThread::StartWithLoop(int32_t loop_type) {
    if (message_loop() != nullptr || running_ || HasThread()) return false;
    loop_type_ = loop_type;
    dispatcher_ = nullptr;
    {
        // The flags are reset before Create, since the new thread may signal before this one
        // reaches its wait.
        std::lock_guard<std::mutex> guard(start_lock_);
        start_signalled_ = false;
        start_ok_ = false;
    }
    if (!Create()) return false;

    bool ok;
    {
        std::unique_lock<std::mutex> lock(start_lock_);
        // The condition is tested under the lock, so a signal given before the wait is not lost
        // and a spurious wake-up does not end it.
        start_cv_.wait(lock, [this] { return start_signalled_; });
        start_signalled_ = false;  // auto-reset
        ok = start_ok_;
    }
    if (!ok) {
        // Joining the failed thread makes HasThread false again, so a later start is possible.
        Join();
        return false;
    }
    running_ = true;
    return true;
}

bool FrameworkThread::RunOnCurrentThread(int32_t loop_type, MessagePumpDispatcher* dispatcher) {
    if (message_loop() != nullptr || running_) return false;
    loop_type_ = loop_type;
    dispatcher_ = dispatcher;
    running_ = true;
    ThreadMain();
    const bool ok = start_ok_;  // written by ThreadMain on this same thread
    running_ = false;
    quit_requested_ = false;
    return ok;
}

std::unique_ptr<MessageLoop> FrameworkThread::CreateLoop() {
    // Numbers without a case of their own, such as 7, get the default worker loop.
    switch (loop_type_) {
        case kLoopFromFactory:
            return factory_ ? factory_->CreateMessageLoop() : nullptr;
        case MessageLoop::kIOLoop:
            return nullptr;  // no I/O completion-port loop on this platform
        case MessageLoop::kUILoop:
            return std::make_unique<UIMessageLoop>();
        default:
            return std::make_unique<MessageLoop>();
    }
}

void FrameworkThread::SignalStarted(bool ok) {
    {
        std::lock_guard<std::mutex> guard(start_lock_);
        start_signalled_ = true;
        start_ok_ = ok;
    }
    start_cv_.notify_all();
}

void FrameworkThread::ThreadMain() {
    std::unique_ptr<ThreadRecord> own_record;
    // A thread that already has a record keeps it, with its first owner. Only the call that made
    // the record clears the slot.
    if (t_thread_record == nullptr) {
        own_record = std::make_unique<ThreadRecord>();
        own_record->owner = this;
        t_thread_record = own_record.get();
    }
    thread_id_.store(std::this_thread::get_id());

    std::unique_ptr<MessageLoop> loop = CreateLoop();
    if (!loop) {
        if (own_record) t_thread_record = nullptr;
        thread_id_.store(std::thread::id());
        // Signalled last, so the identifier is already cleared when the starter wakes.
        SignalStarted(false);
        return;
    }
    // Published before Init, so that Init can already use message_loop().
    message_loop_.store(loop.get(), std::memory_order_release);
    {
        std::lock_guard<std::mutex> guard(proxy_lock_);
        loop_proxy_ = loop->proxy();
    }

    Init();
    SignalStarted(true);

    loop->Run(dispatcher_);

    Cleanup();

    // Nothing may reach the loop by identifier once it is gone.
    ThreadRegistry::ForgetCurrentThread();
    {
        std::lock_guard<std::mutex> guard(proxy_lock_);
        loop_proxy_.reset();
    }
    message_loop_.store(nullptr, std::memory_order_release);
    loop.reset();
    // A factory serves one run: starting again with type 3 needs another SetLoopFactory call, or
    // CreateLoop returns none.
    if (loop_type_ == kLoopFromFactory) factory_.reset();
    thread_id_.store(std::thread::id());

    if (own_record) t_thread_record = nullptr;
}

void FrameworkThread::RequestQuit() {
    if (quit_requested_) return;
    std::shared_ptr<MessageLoopProxy> proxy;
    {
        // The copy keeps the proxy alive after the lock is released, even if ThreadMain drops its
        // own reference meanwhile.
        std::lock_guard<std::mutex> guard(proxy_lock_);
        proxy = loop_proxy_;
    }
    if (!proxy) return;
    quit_requested_ = true;
    // The task looks up the current loop when it runs, so it carries no loop pointer that could go
    // stale.
    proxy->PostNonNestableTask(ToWeakCallback([] {
        MessageLoop* current = MessageLoop::current();
        if (current) current->QuitWhenIdle();
    }));
}

void FrameworkThread::Stop() {
    if (!running_) return;
    RequestQuit();
    Join();
    running_ = false;
    quit_requested_ = false;
}

ThreadRecord* FrameworkThread::CurrentThreadRecord() { return t_thread_record; }

}  // namespace vbase
