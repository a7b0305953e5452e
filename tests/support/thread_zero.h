#pragma once
// Thread 0 for tests: a worker standing for the UI thread in headless tests, or a UI loop on the
// calling thread, as the program's own UI thread runs.

#include <glib.h>

#include <chrono>
#include <functional>
#include <future>
#include <utility>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "tests/support/wait.h"

namespace kesto::test {

class ThreadZero : public vbase::FrameworkThread {
public:
    ThreadZero() : FrameworkThread("MainThread") {}
    ~ThreadZero() override { Stop(); }

protected:
    void Init() override { vbase::ThreadRegistry::RegisterCurrentThread(0); }
    void Cleanup() override { vbase::ThreadRegistry::UnregisterCurrentThread(); }
};

// Runs `body` as a task of a UI loop registered as thread 0 on the calling thread.
inline void RunOnThread0(std::function<void()> body) {
    class Thread0 : public vbase::FrameworkThread {
    public:
        explicit Thread0(std::function<void()> body) : FrameworkThread("MainThread"), body_(std::move(body)) {}

    protected:
        void Init() override {
            vbase::ThreadRegistry::RegisterCurrentThread(0);
            vbase::MessageLoop* loop = message_loop();
            loop->Post([this, loop] {
                body_();
                loop->QuitWhenIdle();
            });
        }
        void Cleanup() override { vbase::ThreadRegistry::UnregisterCurrentThread(); }

    private:
        std::function<void()> body_;
    };
    Thread0 thread(std::move(body));
    thread.RunOnCurrentThread(vbase::MessageLoop::kUILoop);
}

// Waits until thread 0 (a running ThreadZero) has run what was posted to it and every delayed
// task that is due now, as after moving a test clock: its loop takes one posted and one due
// delayed task a turn, so the second of two tasks posted one after the other runs after them.
inline void CatchUpThread0() {
    for (int round = 0; round < 2; ++round) {
        std::promise<void> ran;
        std::future<void> done = ran.get_future();
        vbase::ThreadRegistry::PostTo(0, [&ran] { ran.set_value(); });
        done.wait();
    }
}

// Runs the main context, thread 0's tasks (nested ones too) included, until `done` or `limit`
// (less once the test has failed, see WithinTheTestsBudget); false on the limit. A 5 ms tick wakes
// the context to look again when nothing else comes.
inline bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    vbase::MessageLoop::ScopedNestableTaskAllower allow(vbase::MessageLoop::current());
    const auto end = std::chrono::steady_clock::now() + WithinTheTestsBudget(limit);
    const guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    g_source_remove(tick);
    return ok;
}

}  // namespace kesto::test
