#include "base/thread_registry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/message_pump_glib.h"

namespace vbase {
namespace {

using namespace std::chrono_literals;

// The application's UI thread in small: registers as 0 in Init, unregisters in Cleanup, runs a
// UI loop that ends on a quit message. Runs on its own std::thread with its own main context.
class UiThread : public FrameworkThread {
public:
    UiThread() : FrameworkThread("MainThread") {}

    void Launch() {
        Begin();
        started_.get_future().wait();
    }
    // Starts the thread without waiting for its Init.
    void Begin() {
        thread_ = std::thread([this] {
            GMainContext* context = g_main_context_new();
            g_main_context_push_thread_default(context);
            RunOnCurrentThread(MessageLoop::kUILoop);
            WinUIMessagePump::ClearQuitMessage();
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
    }
    // Holds Init (before it registers) until Release; returns once Init has been entered.
    void HoldInit() { hold_ = true; }
    void WaitForInitEntered() { entered_.get_future().wait(); }
    void Release() { release_.set_value(); }
    void WaitForStarted() { started_.get_future().wait(); }
    // Asks the UI thread to post itself a quit message, then waits for it to end.
    void Finish() {
        ThreadRegistry::PostTo(0, [] { WinUIMessagePump::PostQuitMessage(0); });
        thread_.join();
    }

    std::atomic<int> identifier_in_init{-2};
    std::atomic<bool> unregistered_in_cleanup{false};

protected:
    void Init() override {
        if (hold_) {
            entered_.set_value();
            release_.get_future().wait();
        }
        ThreadRegistry::RegisterCurrentThread(0);
        identifier_in_init = ThreadRegistry::CurrentThreadIdentifier();
        started_.set_value();
    }
    void Cleanup() override { unregistered_in_cleanup = ThreadRegistry::UnregisterCurrentThread(); }

private:
    std::atomic<bool> hold_{false};
    std::promise<void> entered_;
    std::promise<void> release_;
    std::promise<void> started_;
    std::thread thread_;
};

// A worker that registers itself under `id` in Init.
class RegisteringWorker : public FrameworkThread {
public:
    explicit RegisteringWorker(int32_t id, int times = 1) : FrameworkThread("worker"), id_(id), times_(times) {}
    ~RegisteringWorker() override { Stop(); }
    std::atomic<int> registered{0};

protected:
    void Init() override {
        for (int i = 0; i < times_; ++i) registered += ThreadRegistry::RegisterCurrentThread(id_) ? 1 : 0;
    }

private:
    int32_t id_;
    int times_;
};

// Runs `fn` on `thread`'s loop and waits for its result.
template <typename Fn>
auto RunOn(FrameworkThread& thread, Fn fn) -> decltype(fn()) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    auto shared = std::make_shared<decltype(task)>(std::move(task));
    thread.message_loop()->Post([shared] { (*shared)(); });
    return result.get();
}

TEST(ThreadRegistryTest, PostsToTheUiThreadOnlyBetweenItsInitAndCleanup) {
    std::atomic<int> ran{0};
    EXPECT_FALSE(ThreadRegistry::PostTo(0, [&] { ++ran; }));
    EXPECT_FALSE(ThreadRegistry::PostDelayedTo(0, [&] { ++ran; }, TimeDelta::OfMilliseconds(1)));
    EXPECT_EQ(ThreadRegistry::FindLoopProxy(0), nullptr);

    UiThread ui;
    ui.Launch();
    EXPECT_EQ(ui.identifier_in_init, 0);

    std::promise<std::thread::id> where;
    std::promise<int> identifier;
    EXPECT_TRUE(ThreadRegistry::PostTo(0, [&] {
        ++ran;
        identifier.set_value(ThreadRegistry::CurrentThreadIdentifier());
        where.set_value(std::this_thread::get_id());
    }));
    EXPECT_EQ(identifier.get_future().get(), 0);
    EXPECT_NE(where.get_future().get(), std::this_thread::get_id());
    EXPECT_EQ(ThreadRegistry::CurrentThreadIdentifier(), -1);  // a thread outside the framework
    EXPECT_NE(ThreadRegistry::FindLoopProxy(0), nullptr);

    ui.Finish();
    EXPECT_TRUE(ui.unregistered_in_cleanup);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(ThreadRegistry::PostTo(0, [&] { ++ran; }));
    EXPECT_FALSE(ThreadRegistry::PostDelayedTo(0, [&] { ++ran; }, TimeDelta()));
    EXPECT_EQ(ThreadRegistry::FindLoopProxy(0), nullptr);
    EXPECT_EQ(ran, 1);
}

TEST(ThreadRegistryTest, PostsToTheUiThreadAreRefusedWhileItsInitHasNotRegistered) {
    UiThread ui;
    ui.HoldInit();
    ui.Begin();
    ui.WaitForInitEntered();  // the thread runs and owns its loop, but is not registered yet
    std::atomic<int> ran{0};
    EXPECT_FALSE(ThreadRegistry::PostTo(0, [&] { ++ran; }));
    EXPECT_FALSE(ThreadRegistry::PostDelayedTo(0, [&] { ++ran; }, TimeDelta()));
    EXPECT_EQ(ThreadRegistry::FindLoopProxy(0), nullptr);
    ui.Release();
    ui.WaitForStarted();
    std::promise<void> done;
    EXPECT_TRUE(ThreadRegistry::PostTo(0, [&] {
        ++ran;
        done.set_value();
    }));
    done.get_future().wait();
    ui.Finish();
    EXPECT_EQ(ran, 1);
}

TEST(ThreadRegistryTest, IdentifierBelongsToOneThreadAndCountsRegistrations) {
    RegisteringWorker first(7, 2);
    RegisteringWorker second(7);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(first.registered, 2);
    EXPECT_EQ(second.registered, 0);  // 7 belongs to the first thread
    EXPECT_EQ(RunOn(second, [] { return ThreadRegistry::CurrentThreadIdentifier(); }), -1);
    EXPECT_EQ(RunOn(first, [] { return ThreadRegistry::CurrentThreadIdentifier(); }), 7);

    auto loop_of = [](FrameworkThread& t) { return t.message_loop(); };
    std::atomic<MessageLoop*> ran_on{nullptr};
    auto post_and_wait = [&] {
        std::promise<void> done;
        bool ok = ThreadRegistry::PostTo(7, [&] {
            ran_on = MessageLoop::current();
            done.set_value();
        });
        if (ok) done.get_future().wait();
        return ok;
    };
    EXPECT_TRUE(post_and_wait());
    EXPECT_EQ(ran_on.load(), loop_of(first));

    EXPECT_TRUE(RunOn(first, [] { return ThreadRegistry::UnregisterCurrentThread(); }));
    EXPECT_TRUE(post_and_wait());  // one registration left
    EXPECT_TRUE(RunOn(first, [] { return ThreadRegistry::UnregisterCurrentThread(); }));
    EXPECT_FALSE(post_and_wait());
    EXPECT_FALSE(RunOn(first, [] { return ThreadRegistry::UnregisterCurrentThread(); }));
    EXPECT_EQ(RunOn(first, [] { return ThreadRegistry::CurrentThreadIdentifier(); }), -1);

    // Now free: the second thread may take it.
    EXPECT_TRUE(RunOn(second, [] { return ThreadRegistry::RegisterCurrentThread(7); }));
    EXPECT_TRUE(post_and_wait());
    EXPECT_EQ(ran_on.load(), loop_of(second));
}

TEST(ThreadRegistryTest, ThreadsOutsideTheFrameworkCannotRegister) {
    EXPECT_FALSE(ThreadRegistry::RegisterCurrentThread(11));
    EXPECT_FALSE(ThreadRegistry::UnregisterCurrentThread());
    EXPECT_EQ(ThreadRegistry::CurrentThreadIdentifier(), -1);
    EXPECT_FALSE(ThreadRegistry::PostTo(11, [] {}));
}

TEST(ThreadRegistryTest, RegistrationEndsWithTheThreadsLoop) {
    // A thread that forgets to unregister must not leave a dangling entry behind.
    auto worker = std::make_unique<RegisteringWorker>(12);
    ASSERT_TRUE(worker->Start());
    EXPECT_NE(ThreadRegistry::FindLoopProxy(12), nullptr);
    worker->Stop();
    EXPECT_EQ(ThreadRegistry::FindLoopProxy(12), nullptr);
    EXPECT_FALSE(ThreadRegistry::PostTo(12, [] {}));
}

TEST(ThreadRegistryTest, ExactZeroDelayByIdentifierIsImmediate) {
    RegisteringWorker worker(5);
    ASSERT_TRUE(worker.Start());
    std::vector<std::string> order;  // touched on the worker only
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    worker.message_loop()->Post([gate] { gate.wait(); });
    EXPECT_TRUE(ThreadRegistry::PostDelayedTo(5, [&] { order.push_back("by-id-0"); }, TimeDelta()));
    EXPECT_TRUE(ThreadRegistry::PostTo(5, [&] { order.push_back("by-id-now"); }));
    worker.message_loop()->PostDelayed([&] { order.push_back("loop-0"); }, TimeDelta());
    worker.message_loop()->Post([&] { order.push_back("loop-now"); });
    release.set_value();
    worker.Stop();
    EXPECT_EQ(order, (std::vector<std::string>{"by-id-0", "by-id-now", "loop-now", "loop-0"}));
}

TEST(ThreadRegistryTest, PostDelayedToCurrentNeedsALoop) {
    EXPECT_FALSE(ThreadRegistry::PostDelayedToCurrent([] {}, TimeDelta()));
    MessageLoop loop;
    bool ran = false;
    EXPECT_TRUE(ThreadRegistry::PostDelayedToCurrent([&] { ran = true; loop.QuitWhenIdle(); },
                                                     TimeDelta::OfMilliseconds(5)));
    loop.Run();
    EXPECT_TRUE(ran);
}

struct Owner : SupportWeakCallback {};

// Returns once the loop behind `proxy` has been through a whole turn after the call: an immediate
// task that posts another runs on both sides of a turn's delayed step, so a delayed task that was
// due at the call has run.
void SettleLoop(const std::shared_ptr<MessageLoopProxy>& proxy) {
    auto done = std::make_shared<std::promise<void>>();
    ASSERT_TRUE(proxy->PostTask([done] { MessageLoop::current()->Post([done] { done->set_value(); }); }));
    ASSERT_EQ(done->get_future().wait_for(10s), std::future_status::ready);
}

// Moves `clock` by `ms` and waits until `count` reaches `expected` (bounded).
bool AdvanceUntil(TestTickClock& clock, int64_t ms, const std::atomic<int>& count, int expected) {
    clock.Advance(TimeDelta::OfMilliseconds(ms));
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (count.load() < expected && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    return count.load() == expected;
}

TEST(ThreadRegistryTest, RepeatingPostRunsCountTimesOneDelayAfterEachRun) {
    TestTickClock clock;
    RegisteringWorker worker(21);
    ASSERT_TRUE(worker.Start());
    const std::shared_ptr<MessageLoopProxy> proxy = ThreadRegistry::FindLoopProxy(21);
    ASSERT_NE(proxy, nullptr);
    Owner owner;  // outlives the worker's loop
    std::mutex lock;
    std::vector<int64_t> runs;  // clock readings in microseconds, under lock
    std::atomic<int> count{0};
    const int64_t start = TickClock::Now();
    ThreadRegistry::PostRepeatingTo(21, owner.ToWeakCallback([&] {
        {
            std::lock_guard<std::mutex> guard(lock);
            runs.push_back(TickClock::Now());
        }
        clock.Advance(TimeDelta::OfMilliseconds(5));  // the run takes 5 ms: the next counts from its end
        ++count;
    }), TimeDelta::OfMilliseconds(15), 3);
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        clock.Advance(TimeDelta::OfMilliseconds(14));
        SettleLoop(proxy);
        EXPECT_EQ(count.load(), run - 1);  // not before its delay
        ASSERT_TRUE(AdvanceUntil(clock, 1, count, run));
        SettleLoop(proxy);  // the run has posted the next one
    }
    // A fourth run would come 15 ms after the third ended.
    clock.Advance(TimeDelta::OfSeconds(1));
    SettleLoop(proxy);
    SettleLoop(proxy);
    worker.Stop();
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0] - start, 15000);
    EXPECT_EQ(runs[1] - runs[0], 20000);
    EXPECT_EQ(runs[2] - runs[1], 20000);
}

TEST(ThreadRegistryTest, RepeatingPostStopsOnceItsOwnerIsGone) {
    struct Counter : TaskObserver {
        std::atomic<int> tasks{0};
        void WillProcessTask() override { ++tasks; }
        void DidProcessTask() override {}
    };
    for (const bool owner_destroyed_by_callback : {false, true}) {
        SCOPED_TRACE(owner_destroyed_by_callback ? "callback destroys its owner" : "owner destroyed between runs");
        TestTickClock clock;
        FrameworkThread worker("worker");
        ASSERT_TRUE(worker.Start());
        const std::shared_ptr<MessageLoopProxy> proxy = worker.message_loop()->proxy();
        Counter counter;
        std::atomic<int> calls{0};
        RunOn(worker, [&] {
            MessageLoop::current()->AddTaskObserver(&counter);
            auto* owner = new Owner();  // lives and dies on the worker
            ThreadRegistry::PostRepeatingToCurrent(owner->ToWeakCallback([&, owner] {
                ++calls;
                if (owner_destroyed_by_callback) {
                    delete owner;
                } else {
                    MessageLoop::current()->Post([owner] { delete owner; });
                }
            }), TimeDelta::OfMilliseconds(10), -1);
            return 0;
        });
        ASSERT_TRUE(AdvanceUntil(clock, 10, calls, 1));
        SettleLoop(proxy);  // the run has posted the next one
        // The one repeat that finds its owner gone.
        clock.Advance(TimeDelta::OfMilliseconds(10));
        SettleLoop(proxy);
        const int tasks = counter.tasks;
        clock.Advance(TimeDelta::OfSeconds(1));
        SettleLoop(proxy);
        EXPECT_EQ(counter.tasks, tasks + 2);  // the settling's two tasks: nothing is posted any more
        EXPECT_EQ(calls, 1);
        worker.Stop();
    }
}

TEST(ThreadRegistryTest, RepeatingPostByIdentifierEndsWhenTheIdentifierGoes) {
    auto worker = std::make_unique<RegisteringWorker>(22);
    ASSERT_TRUE(worker->Start());
    Owner owner;
    std::atomic<int> calls{0};
    std::promise<void> twice;
    auto token = std::make_shared<int>(0);  // lives as long as some copy of the callback
    std::weak_ptr<int> chain_alive = token;
    ThreadRegistry::PostRepeatingTo(22, owner.ToWeakCallback([&, token] {
        if (++calls == 2) twice.set_value();
    }), TimeDelta::OfMilliseconds(5), 0);  // count 0: until the owner is gone
    token.reset();
    twice.get_future().wait();
    // Stop ends the loop at its next idle moment, between two runs: the pending repeat is
    // dropped with the loop and nothing re-posts it, although the owner still lives.
    worker->Stop();
    const int after_stop = calls;
    EXPECT_GE(after_stop, 2);
    EXPECT_TRUE(chain_alive.expired());
    EXPECT_FALSE(ThreadRegistry::PostTo(22, [] {}));
    EXPECT_EQ(calls, after_stop);
}

}  // namespace
}  // namespace vbase
