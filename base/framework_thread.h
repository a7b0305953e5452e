#pragma once
// Named threads that each own one task loop.
//
// FrameworkThread::Start starts an operating-system thread, builds the loop on it, runs Init and
// only then returns. The loop runs until Stop (or the destructor) asks it to quit when idle:
// everything queued and due runs first, delayed tasks not yet due are dropped. Then Cleanup runs
// on the thread, the loop is destroyed and Stop returns once the thread has ended. The UI thread
// runs the same steps on the process's main thread through RunOnCurrentThread.
//
// Start, Stop, RequestQuit and the destructor belong to the controlling thread; ThreadMain,
// Init and Cleanup run on the framework thread. A subclass that overrides Init or Cleanup calls
// Stop in its own destructor, so that Cleanup never runs on a half-destroyed object.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/message_loop.h"
#include "base/weak_callback.h"

namespace vbase {

class FrameworkThread;

// Per-thread data of a thread that runs a FrameworkThread (kept in a thread-local slot).
struct ThreadRecord {
    FrameworkThread* owner = nullptr;
    int32_t registration_count = 0;  // kept by ThreadRegistry
    int32_t identifier = -1;         // -1: not registered
};

// A bare operating-system thread that calls Run.
class Thread {
public:
    Thread() = default;
    // Waits for a thread still running.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread, which calls Run at once. False when it cannot be created or one
    // already runs.
    bool Create();
    // Waits for the thread to end (no-op without one).
    void Join();
    bool HasThread() const { return thread_.joinable(); }
    std::thread::id thread_id() const { return thread_id_.load(); }

    // The thread's body.
    virtual void Run() {}

protected:
    std::atomic<std::thread::id> thread_id_{};

private:
    std::thread thread_;
};

// Makes the loop of a thread whose loop type is kLoopFromFactory.
class MessageLoopFactory {
public:
    virtual ~MessageLoopFactory() = default;
    virtual std::unique_ptr<MessageLoop> CreateMessageLoop() = 0;
};

class FrameworkThread : public Thread, public virtual SupportWeakCallback {
public:
    // Loop types: MessageLoop::Type values, plus this one.
    static constexpr int32_t kLoopFromFactory = 3;

    explicit FrameworkThread(const char* name);
    ~FrameworkThread() override;

    // Starts the thread with a worker loop. False when the object already has a loop or the
    // thread cannot be created; otherwise true once the thread has built its loop and run Init.
    bool Start();
    // Start with another loop type: 0 worker, 1 UI (GLib; the thread's default main context),
    // 3 from the loop factory. Type 2 (I/O loop) is not available and fails, as does type 3
    // without a factory; the thread then ends at once without Init.
    bool StartWithLoop(int32_t loop_type);

    // Runs the framework thread on the calling thread and returns when its loop has ended and
    // its work is torn down. False, at once, when the loop type cannot be built or the object
    // is already running.
    bool RunOnCurrentThread(int32_t loop_type, MessagePumpDispatcher* dispatcher = nullptr);

    // Asks the loop to quit when idle and waits, without time limit, for the thread to end.
    // Nothing happens when the object is not running.
    void Stop();
    // Posts the quit task once (later calls do nothing until Stop).
    void RequestQuit();

    // The loop, from just before Init until its teardown begins (after Cleanup, just before the
    // loop is destroyed); otherwise none. Posting through it is valid only while the thread runs;
    // a poster that may outlive the loop posts through the loop's proxy.
    MessageLoop* message_loop() const { return message_loop_.load(std::memory_order_acquire); }
    const std::string& name() const { return name_; }
    bool IsRunning() const { return running_; }
    int32_t loop_type() const { return loop_type_; }
    void SetLoopFactory(std::shared_ptr<MessageLoopFactory> factory) { factory_ = std::move(factory); }

    // The calling thread's record, or none.
    static ThreadRecord* CurrentThreadRecord();

protected:
    void Run() final { ThreadMain(); }
    virtual void ThreadMain();
    virtual void Init() {}
    virtual void Cleanup() {}

private:
    std::unique_ptr<MessageLoop> CreateLoop();
    void SignalStarted(bool ok);

    bool running_ = false;
    bool quit_requested_ = false;
    int32_t loop_type_ = 0;
    std::atomic<MessageLoop*> message_loop_{nullptr};
    std::shared_ptr<MessageLoopFactory> factory_;
    MessagePumpDispatcher* dispatcher_ = nullptr;

    // The loop's proxy while the loop exists: the quit task goes through it, so a loop that has
    // already ended on its own is never touched.
    std::mutex proxy_lock_;
    std::shared_ptr<MessageLoopProxy> loop_proxy_;  // protected by proxy_lock_

    std::mutex start_lock_;
    std::condition_variable start_cv_;
    bool start_signalled_ = false;  // protected by start_lock_
    bool start_ok_ = false;         // protected by start_lock_

    std::string name_;
};

}  // namespace vbase
