/*
 * Exercises how a FrameworkThread starts, runs, stops and starts again, using real threads. Most
 * tests use ProbeThread, whose Init and Cleanup leave their findings in members that the test
 * reads from its own thread. Where a test must show that a call is still waiting, a gate holds
 * Init or the loop, and the gate opens once the wait helper reports the caller blocked. The usual
 * order is Start, posts to message_loop(), then Stop; the tests expect message_loop() to be null
 * before the first and after the last.
 */
#include "base/framework_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "base/message_loop.h"
#include "base/tick_clock.h"
#include "tests/support/wait.h"

namespace vbase {
namespace {

using namespace std::chrono_literals;

// Records what Init and Cleanup saw on the framework thread.
class ProbeThread : public FrameworkThread {
public:
    ProbeThread() : FrameworkThread("probe") {}
    // Init waits for `init_gate` to open.
    explicit ProbeThread(std::shared_future<void> init_gate) : FrameworkThread("probe"), init_gate_(std::move(init_gate)) {}
    // Stops while the object is still a ProbeThread. Once this destructor has finished, a virtual
    // call to Cleanup would no longer reach the override, and the flags the thread writes would be
    // gone.
    ~ProbeThread() override { Stop(); }

    std::atomic<bool> init_done{false};
    std::atomic<bool> cleanup_done{false};
    std::atomic<MessageLoop*> loop_in_init{nullptr};
    std::atomic<bool> record_in_init{false};
    // Not atomic: it is written before init_done is set, and the test reads it only after Start
    // has returned and init_done was seen true.
    std::thread::id init_thread;

protected:
    void Init() override {
        // A default-constructed shared_future has no state and must not be waited on, so a probe
        // made without a gate skips the wait.
        if (init_gate_.valid()) init_gate_.wait();
        loop_in_init = MessageLoop::current();
        ThreadRecord* record = CurrentThreadRecord();
        // The record must already exist when Init runs and name this object as owner, with
        // identifier -1 and a registration count of 0.
        record_in_init = record != nullptr && record->owner == this && record->identifier == -1 &&
                         record->registration_count == 0;
        init_thread = std::this_thread::get_id();
        // Set last, so that whoever sees it true also sees the results stored above.
        init_done = true;
    }
    void Cleanup() override {
        cleanup_done = MessageLoop::current() == message_loop();
    }

private:
    std::shared_future<void> init_gate_;
};

TEST(FrameworkThreadTest, StartReturnsOnceTheLoopIsBuiltAndInitHasRun) {
    std::promise<void> open_init;
    ProbeThread thread(open_init.get_future().share());
    EXPECT_EQ(thread.message_loop(), nullptr);
    // Init is held until Start is seen waiting for it.
    const pid_t starter = kesto::test::ThisThreadId();
    // The gate needs a thread of its own because this one is inside Start. The check is an EXPECT,
    // so the gate opens even when it fails; otherwise Init would wait forever.
    std::thread opener([&] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(starter, kesto::test::kLockWait));
        open_init.set_value();
    });
    const bool started = thread.Start();
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable ends the process.
    opener.join();
    ASSERT_TRUE(started);
    EXPECT_TRUE(thread.init_done);
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_NE(thread.message_loop(), nullptr);
    EXPECT_EQ(thread.loop_in_init.load(), thread.message_loop());
    EXPECT_TRUE(thread.record_in_init);
    EXPECT_NE(thread.init_thread, std::this_thread::get_id());
    EXPECT_EQ(thread.message_loop()->type(), MessageLoop::kDefaultLoop);
    EXPECT_EQ(thread.name(), "probe");

    EXPECT_FALSE(thread.Start());  // a second Start starts nothing

    thread.Stop();
    EXPECT_TRUE(thread.cleanup_done);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.message_loop(), nullptr);
}

// Both calls must be harmless on an object that has no thread to wait for and no loop to post to.
TEST(FrameworkThreadTest, StopWithoutStartReturnsAtOnce) {
    ProbeThread thread;
    thread.Stop();
    thread.RequestQuit();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.init_done);
}

TEST(FrameworkThreadTest, StopRunsEverythingQueuedAndDropsWhatIsNotDue) {
    TestTickClock clock;
    ProbeThread thread;
    ASSERT_TRUE(thread.Start());
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    auto later = std::make_shared<int>(0);
    // Tells whether the delayed closure still exists without keeping its captured value alive.
    std::weak_ptr<int> later_alive = later;
    std::atomic<bool> later_ran{false};
    thread.message_loop()->Post([gate] { gate.wait(); });  // keeps the rest queued
    for (int i = 0; i < 1000; ++i) thread.message_loop()->Post([&ran] { ++ran; });
    // Due long before the gate opens: they run too.
    std::atomic<int> due_ran{0};
    thread.message_loop()->PostDelayed([&due_ran] { ++due_ran; }, TimeDelta());
    thread.message_loop()->PostDelayed([&due_ran] { ++due_ran; }, TimeDelta::OfMilliseconds(1));
    thread.message_loop()->PostDelayed([&later_ran, later] { later_ran = true; },
                                       TimeDelta::OfSeconds(3600));
    // Leaves the posted closure as the sole owner, so later_alive expires exactly when that
    // closure is destroyed.
    later.reset();
    // The delays of 0 and 1 ms are now due, while the one of 3600 s is far from it.
    clock.Advance(TimeDelta::OfMilliseconds(1));
    std::atomic<pid_t> stopper_id{0};
    std::thread stopper([&] {
        stopper_id = kesto::test::ThisThreadId();
        thread.Stop();
    });
    // The gate opens once Stop has asked for the quit and waits for the thread.
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return stopper_id.load() != 0; }));
    EXPECT_TRUE(kesto::test::WaitUntilBlocked(stopper_id, kesto::test::kLockWait));
    release.set_value();
    stopper.join();
    EXPECT_EQ(ran, 1000);
    EXPECT_EQ(due_ran, 2);
    EXPECT_FALSE(later_ran);
    EXPECT_TRUE(later_alive.expired());  // dropped with the loop
}

TEST(FrameworkThreadTest, RequestQuitTwicePostsOneQuitTask) {
    // Declared before the thread object and so destroyed after it, because the loop keeps a plain
    // pointer to the observer.
    struct Counter : TaskObserver {
        std::atomic<int> tasks{0};
        void WillProcessTask() override { ++tasks; }
        void DidProcessTask() override {}
    } counter;
    class Observed : public FrameworkThread {
    public:
        explicit Observed(Counter* c) : FrameworkThread("observed"), c_(c) {}
        ~Observed() override { Stop(); }
    protected:
        void Init() override { MessageLoop::current()->AddTaskObserver(c_); }
    private:
        Counter* c_;
    } thread(&counter);
    ASSERT_TRUE(thread.Start());
    thread.RequestQuit();
    thread.RequestQuit();
    thread.Stop();
    // Init adds the observer before any task runs, so no task escapes the count. The two requests
    // and the one made by Stop would give 3 if each posted a task.
    EXPECT_EQ(counter.tasks, 1);
}

TEST(FrameworkThreadTest, CanStartAgainAfterStop) {
    ProbeThread thread;
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(thread.Start()) << round;
        // Lives for one round only. The posted closure refers to it, which works because Stop
        // returns after the queued tasks have run.
        std::atomic<bool> ran{false};
        thread.message_loop()->Post([&ran] { ran = true; });
        thread.Stop();
        EXPECT_TRUE(ran);
    }
}

TEST(FrameworkThreadTest, DestructorStopsTheThread) {
    // Outlives the inner scope because the tasks still queued there run, and count, during the
    // destructor of `thread`.
    std::atomic<int> ran{0};
    {
        ProbeThread thread;
        ASSERT_TRUE(thread.Start());
        for (int i = 0; i < 100; ++i) thread.message_loop()->Post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran, 100);
}

TEST(FrameworkThreadTest, IoLoopIsNotAvailableAndFailsCleanly) {
    ProbeThread thread;
    EXPECT_FALSE(thread.StartWithLoop(MessageLoop::kIOLoop));
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.init_done);
    EXPECT_EQ(thread.message_loop(), nullptr);
    EXPECT_FALSE(thread.StartWithLoop(FrameworkThread::kLoopFromFactory));  // no factory

    // Starts as true so that the false expected below can only come from the call.
    bool ran_on_current = true;
    // Uses a fresh thread, whose loop and record slots start empty, so anything the failed call
    // left there would show.
    std::thread([&] {
        ran_on_current = thread.RunOnCurrentThread(MessageLoop::kIOLoop);
        EXPECT_EQ(FrameworkThread::CurrentThreadRecord(), nullptr);
        EXPECT_EQ(MessageLoop::current(), nullptr);
    }).join();
    EXPECT_FALSE(ran_on_current);
    EXPECT_FALSE(thread.init_done);

    ASSERT_TRUE(thread.Start());  // the object is still usable
    thread.Stop();
}

TEST(FrameworkThreadTest, LoopFactoryMakesTheLoop) {
    struct Factory : MessageLoopFactory {
        std::atomic<int> made{0};
        std::unique_ptr<MessageLoop> CreateMessageLoop() override {
            ++made;
            return std::make_unique<MessageLoop>();
        }
    };
    auto factory = std::make_shared<Factory>();
    ProbeThread thread;
    thread.SetLoopFactory(factory);
    ASSERT_TRUE(thread.StartWithLoop(FrameworkThread::kLoopFromFactory));
    EXPECT_EQ(factory->made, 1);
    thread.Stop();
    // The thread object is still alive here, so a count of 1 shows that after Stop it no longer
    // holds the factory either.
    EXPECT_EQ(factory.use_count(), 1);  // released with the loop
}

TEST(FrameworkThreadTest, RunOnCurrentThreadLeavesNothingBehind) {
    class SelfQuitting : public FrameworkThread {
    public:
        SelfQuitting() : FrameworkThread("self") {}
        bool saw_record = false;
        bool saw_loop = false;
    protected:
        void Init() override {
            saw_record = CurrentThreadRecord() != nullptr && CurrentThreadRecord()->owner == this;
            saw_loop = MessageLoop::current() == message_loop();
            // Nobody calls Stop in this test. This task, queued before the loop runs, is what lets
            // RunOnCurrentThread return.
            message_loop()->Post([] { MessageLoop::current()->QuitWhenIdle(); });
        }
    } thread;
    bool ok = false;
    std::thread([&] {
        ok = thread.RunOnCurrentThread(MessageLoop::kDefaultLoop);
        EXPECT_EQ(MessageLoop::current(), nullptr);
        EXPECT_EQ(FrameworkThread::CurrentThreadRecord(), nullptr);
    }).join();
    EXPECT_TRUE(ok);
    EXPECT_TRUE(thread.saw_record);
    EXPECT_TRUE(thread.saw_loop);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.message_loop(), nullptr);
}

TEST(FrameworkThreadTest, StopWaitsForALoopThatNeverBecomesIdle) {
    ProbeThread thread;
    ASSERT_TRUE(thread.Start());
    std::atomic<bool> keep_going{true};
    std::function<void()> again;
    // Each run queues the next one, so the loop always has work and a quit that waits for idleness
    // cannot take effect. The closure refers to `again` and `keep_going`, which must outlive the
    // last run.
    again = [&] {
        if (keep_going) MessageLoop::current()->Post(again);
    };
    thread.message_loop()->Post(again);
    std::atomic<bool> stopped{false};
    std::atomic<pid_t> stopper_id{0};
    std::thread stopper([&] {
        stopper_id = kesto::test::ThisThreadId();
        thread.Stop();
        stopped = true;
    });
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return stopper_id.load() != 0; }));
    EXPECT_TRUE(kesto::test::WaitUntilBlocked(stopper_id, kesto::test::kLockWait));
    EXPECT_FALSE(stopped);  // the watchdog: Stop is still waiting
    // The next run posts nothing, the queue empties, and the quit already requested ends the loop
    // and releases Stop.
    keep_going = false;
    stopper.join();
    EXPECT_TRUE(stopped);
}

TEST(FrameworkThreadTest, QuitTaskOfADestroyedThreadObjectDoesNothing) {
    // The quit task is weakly bound to its thread object: once the object is gone, the task must
    // not quit whatever loop it happens to run on.
    MessageLoop loop;
    auto owner = std::make_unique<ProbeThread>();
    Closure quit = owner->ToWeakCallback([] { MessageLoop::current()->QuitWhenIdle(); });
    owner.reset();
    int after = 0;
    loop.Post(quit);
    loop.Post([&] { ++after; });
    // A quit taken from the first task would end Run before these 20 ms have passed, leaving
    // `after` at 1 instead of 2.
    loop.PostDelayed([&] { ++after; loop.QuitWhenIdle(); }, TimeDelta::OfMilliseconds(20));
    loop.Run();
    EXPECT_EQ(after, 2);  // the delayed task still ran: no quit came before it
}

}  // namespace
}  // namespace vbase
