/*
 * Runs the two transfer threads and delivers tasks to them. The pump of "browser-ui" alternates
 * the message loop's work with the HTTP multi's poll, while "browser-file" is started with its
 * default loop. Starting publishes a proxy for each thread in a shared, locked record; posting
 * copies a proxy out of it, and stopping clears it. Posts are refused until StartTransferThreads
 * has succeeded.
 */
#include "browser/transfer/transfer_threads.h"

#include <atomic>
#include <mutex>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/message_pump.h"
#include "base/tick_clock.h"
#include "platform/http_multi.h"

namespace {

thread_local platform::HttpMulti* t_multi = nullptr;

// The pump of "browser-ui": the loop's tasks alternate with libcurl's work, and the thread
// sleeps in libcurl's poll, which a posted task ends early.
class TransferPump : public vbase::MessagePump {
public:
    void Run(Delegate* delegate) override {
        t_multi = &multi_;
        for (;;) {
            bool more = delegate->DoWork();
            // Quit just sets a flag, and a task may call it, so the flag is tested after the
            // delegate calls and before Poll; otherwise the thread could go to sleep with a quit
            // pending.
            if (should_quit_) break;
            more |= delegate->DoDelayedWork(delayed_work_time_);
            if (should_quit_) break;
            if (!more) {
                more = delegate->DoIdleWork();
                if (should_quit_) break;
            }
            int timeout_ms = 0;
            // Taking the flag here closes the gap between the last DoWork and Poll: a task posted
            // in between makes the timeout 0 and the loop goes round again. When more is already
            // true the flag stays set, which costs at most an extra pass later.
            if (!more && !signalled_.exchange(false)) {
                if (delayed_work_time_ == 0) {
                    timeout_ms = -1;
                } else {
                    const int64_t delay_us = delayed_work_time_ - vbase::TickClock::Now();
                    // Rounded up so the thread does not wake early and spin until the task is due:
                    // 1500 us gives (1500 + 999) / 1000 = 2 ms.
                    timeout_ms = delay_us <= 0 ? 0 : static_cast<int>((delay_us + 999) / 1000);
                }
            }
            multi_.Poll(timeout_ms);
        }
        should_quit_ = false;
        t_multi = nullptr;
    }
    void Quit() override { should_quit_ = true; }
    void ScheduleWork() override {
        // The first post since the flag was last taken calls Wakeup; later ones find it set and
        // skip the call.
        if (!signalled_.exchange(true)) multi_.Wakeup();
    }
    void ScheduleDelayedWork(const int64_t& delayed_work_time) override {
        // No wakeup is needed: this is called on the owner thread, which reads the new time before
        // its next Poll.
        delayed_work_time_ = delayed_work_time;
    }

private:
    platform::HttpMulti multi_;
    std::atomic<bool> signalled_{false};
    bool should_quit_ = false;          // owner thread
    int64_t delayed_work_time_ = 0;     // owner thread
};

class TransferLoop : public vbase::MessageLoop {
public:
    TransferLoop() : MessageLoop(kDefaultLoop, std::make_shared<TransferPump>()) {}
};

class TransferLoopFactory : public vbase::MessageLoopFactory {
public:
    std::unique_ptr<vbase::MessageLoop> CreateMessageLoop() override { return std::make_unique<TransferLoop>(); }
};

struct Threads {
    std::mutex lock;  // guards everything below
    std::unique_ptr<vbase::FrameworkThread> ui;
    std::unique_ptr<vbase::FrameworkThread> file;
    std::shared_ptr<vbase::MessageLoopProxy> proxies[2];
};

Threads& threads() {
    static Threads* t = new Threads;  // never destroyed: posts may come late from any thread
    return *t;
}

}  // namespace

bool PostTransferTask(cef_thread_id_t thread, vbase::Closure task) {
    std::shared_ptr<vbase::MessageLoopProxy> proxy;
    {
        std::lock_guard<std::mutex> hold(threads().lock);
        if (thread == TID_UI || thread == TID_FILE) proxy = threads().proxies[thread];
    }
    // Posted after the lock is released, through a copy that keeps the proxy alive.
    return proxy && proxy->PostTask(std::move(task));
}

bool cef_post_task(cef_thread_id_t thread, std::shared_ptr<CefTask> task) {
    if (!task) return false;
    return PostTransferTask(thread, [task = std::move(task)] { task->Execute(); });
}

bool CefCurrentlyOn(cef_thread_id_t thread) {
    std::shared_ptr<vbase::MessageLoopProxy> proxy;
    {
        std::lock_guard<std::mutex> hold(threads().lock);
        if (thread == TID_UI || thread == TID_FILE) proxy = threads().proxies[thread];
    }
    return proxy && proxy->IsOnLoopThread();
}

bool StartTransferThreads() {
    Threads& t = threads();
    std::lock_guard<std::mutex> hold(t.lock);
    if (t.ui && t.file) return true;
    auto ui = std::make_unique<vbase::FrameworkThread>("browser-ui");
    ui->SetLoopFactory(std::make_shared<TransferLoopFactory>());
    auto file = std::make_unique<vbase::FrameworkThread>("browser-file");
    if (!ui->StartWithLoop(vbase::FrameworkThread::kLoopFromFactory)) return false;
    // Both threads stay in locals until both run, so a failure leaves the shared record untouched.
    if (!file->Start()) {
        ui->Stop();
        return false;
    }
    t.proxies[TID_UI] = ui->message_loop()->proxy();
    t.proxies[TID_FILE] = file->message_loop()->proxy();
    t.ui = std::move(ui);
    t.file = std::move(file);
    return true;
}

void StopTransferThreads() {
    Threads& t = threads();
    std::unique_ptr<vbase::FrameworkThread> ui, file;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        ui = std::move(t.ui);
        file = std::move(t.file);
    }
    // Stopped outside the lock: their last tasks may still post (and be refused).
    if (ui) ui->Stop();
    // Stopped second, because the last tasks of "browser-ui" may still queue file work; the
    // proxies stay in place until both have stopped.
    if (file) file->Stop();
    std::lock_guard<std::mutex> hold(t.lock);
    t.proxies[TID_UI].reset();
    t.proxies[TID_FILE].reset();
}

platform::HttpMulti* CurrentTransferMulti() { return t_multi; }
