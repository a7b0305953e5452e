/*
 * Tests the order, timing, nesting and destruction of MessageLoop. Posted tasks first enter an
 * incoming queue; DoWork runs the immediate ones and moves the delayed ones into a heap, from
 * which DoDelayedWork runs those that are due. Most tests build a loop on their own thread, post
 * closures that add a name to `order`, run until a quit and compare the names. Tests that depend
 * on exact times replace the tick source, which is shared by the whole process and must be put
 * back before the captured counters go away.
 */
#include "base/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/tick_clock.h"
#include "tests/support/wait.h"

namespace vbase {
namespace {

// Replaces the tick source with a counter the test moves by hand.
class FakeClock {
public:
    FakeClock() {
        // The source keeps a pointer to this object, so the destructor has to remove it before ms_
        // is gone.
        TickClock::SetSourceForTesting([this] { return ms_.load(); });
    }
    ~FakeClock() { TickClock::SetSourceForTesting(nullptr); }
    void Advance(uint32_t ms) { ms_ += ms; }
    void Set(uint32_t ms) { ms_ = ms; }

private:
    std::atomic<uint32_t> ms_{1000};
};

// Counts how often the closures holding it were destroyed and run.
struct Tracker {
    int runs = 0;
    int drops = 0;
};

// Copies share one Token, so copying a closure on its way through the queues counts nothing. A
// drop is counted once, when the last copy is destroyed.
class Tracked {
public:
    explicit Tracked(Tracker* t) : t_(std::make_shared<Token>(t)) {}
    void operator()() const { ++t_->tracker->runs; }

private:
    struct Token {
        explicit Token(Tracker* t) : tracker(t) {}
        ~Token() { ++tracker->drops; }
        Tracker* tracker;
    };
    std::shared_ptr<Token> t_;
};

// The quit is itself a task, so it runs behind what is already queued. Run then finishes the
// immediate and due work and returns; tasks not yet due stay in the loop.
void RunUntilIdle(MessageLoop& loop) {
    loop.Post([&loop] { loop.QuitWhenIdle(); });
    loop.Run();
}

class MessageLoopTest : public ::testing::Test {
protected:
    std::vector<std::string> order;
    // The closure refers to the fixture, and the name is added when the task runs, not when it is
    // posted.
    Closure Note(std::string what) {
        return [this, what] { order.push_back(what); };
    }
};

TEST_F(MessageLoopTest, ConstructorClaimsTheThreadAndDestructorReleasesIt) {
    EXPECT_EQ(MessageLoop::current(), nullptr);
    {
        MessageLoop loop;
        EXPECT_EQ(MessageLoop::current(), &loop);
        EXPECT_EQ(loop.type(), MessageLoop::kDefaultLoop);
        EXPECT_EQ(loop.run_depth(), 0);
        EXPECT_TRUE(loop.proxy()->IsOnLoopThread());
        // Starts as true so that the false expected below must come from the other thread.
        bool elsewhere = true;
        std::thread([&] { elsewhere = loop.proxy()->IsOnLoopThread(); }).join();
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_EQ(MessageLoop::current(), nullptr);
}

TEST_F(MessageLoopTest, ImmediateTasksRunInPostingOrder) {
    MessageLoop loop;
    for (int i = 0; i < 5; ++i) loop.Post(Note("t" + std::to_string(i)));
    RunUntilIdle(loop);
    EXPECT_EQ(order, (std::vector<std::string>{"t0", "t1", "t2", "t3", "t4"}));
}

TEST_F(MessageLoopTest, DelayedTasksRunByRunTimeThenByHeapEntry) {
    FakeClock clock;
    MessageLoop loop;
    loop.PostDelayed(Note("a10"), TimeDelta::OfMilliseconds(10));
    loop.PostDelayed(Note("b5"), TimeDelta::OfMilliseconds(5));
    loop.PostDelayed(Note("c10"), TimeDelta::OfMilliseconds(10));
    loop.PostDelayed(Note("d5"), TimeDelta::OfMilliseconds(5));
    clock.Advance(5);
    // Same run time as a10 and c10, posted later: enters the heap after them.
    loop.PostDelayed(Note("e5"), TimeDelta::OfMilliseconds(5));
    loop.PostDelayed(Note("f1"), TimeDelta::OfMilliseconds(1));
    clock.Advance(100);
    RunUntilIdle(loop);
    // The clock starts at 1000 ms. b5 and d5 are due at 1005, f1 at 1006, and a10, c10 and e5 all
    // at 1010, where the order of entering the heap decides.
    EXPECT_EQ(order, (std::vector<std::string>{"b5", "d5", "f1", "a10", "c10", "e5"}));
}

TEST_F(MessageLoopTest, ImmediateAndDueDelayedTasksAlternate) {
    FakeClock clock;
    MessageLoop loop;
    for (int i = 1; i <= 3; ++i) loop.PostDelayed(Note("d" + std::to_string(i)), TimeDelta::OfMilliseconds(1));
    for (int i = 1; i <= 3; ++i) loop.Post(Note("i" + std::to_string(i)));
    clock.Advance(5);
    RunUntilIdle(loop);
    // Each pass runs one immediate task and then one due delayed task, so neither kind holds up
    // the other. The delayed ones were posted first, yet i1 leads.
    EXPECT_EQ(order, (std::vector<std::string>{"i1", "d1", "i2", "d2", "i3", "d3"}));
}

TEST_F(MessageLoopTest, ZeroDelayGoesThroughTheHeapButNotThroughTheProxy) {
    FakeClock clock;
    {
        MessageLoop loop;
        // Posted on the loop itself, a delay of zero still means the heap, so the immediate task
        // posted after it runs first.
        loop.PostDelayed(Note("delayed0"), TimeDelta());
        loop.Post(Note("immediate"));
        RunUntilIdle(loop);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"immediate", "delayed0"}));
    order.clear();
    {
        MessageLoop loop;
        // The proxy treats a zero delay as an immediate post. proxy0 and nonnestable0 therefore
        // keep their place in the posting order, and only proxy1, with a real delay, goes through
        // the heap.
        EXPECT_TRUE(loop.proxy()->PostDelayedTask(Note("proxy0"), TimeDelta()));
        EXPECT_TRUE(loop.proxy()->PostTask(Note("immediate")));
        EXPECT_TRUE(loop.proxy()->PostNonNestableDelayedTask(Note("nonnestable0"), TimeDelta()));
        EXPECT_TRUE(loop.proxy()->PostDelayedTask(Note("proxy1"), TimeDelta::OfMilliseconds(1)));
        EXPECT_TRUE(loop.proxy()->PostNonNestableTask(Note("last")));
        clock.Advance(2);
        RunUntilIdle(loop);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"proxy0", "immediate", "nonnestable0", "last", "proxy1"}));
}

TEST_F(MessageLoopTest, NegativeDelayRunsAtTheNextDelayedCheck) {
    FakeClock clock;
    MessageLoop loop;
    // The run time is 1000 - 50 = 950 ms, already past. The task still goes through the heap and
    // so comes after the immediate one.
    loop.PostDelayed(Note("past"), TimeDelta::OfMilliseconds(-50));
    loop.Post(Note("immediate"));
    RunUntilIdle(loop);
    EXPECT_EQ(order, (std::vector<std::string>{"immediate", "past"}));
}

TEST_F(MessageLoopTest, DelayedTaskWaitsForItsTimeOnTheRealClock) {
    MessageLoop loop;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration ran_after{};
    loop.PostDelayed([&] {
        ran_after = std::chrono::steady_clock::now() - start;
        loop.QuitWhenIdle();
    }, TimeDelta::OfMilliseconds(30));
    loop.Run();
    // One millisecond is allowed because the tick clock counts whole ones. Posted at 10.9 ms, the
    // task reads 10 and is due at 40, only 29.1 ms later.
    EXPECT_GE(ran_after, std::chrono::milliseconds(29));
}

TEST_F(MessageLoopTest, TheTestClockWakesASleepingLoopWhenItsDelayComesDue) {
    TestTickClock clock;
    std::promise<std::shared_ptr<MessageLoopProxy>> started;
    std::promise<void> ran;
    std::thread worker([&] {
        MessageLoop loop;
        loop.PostDelayed([&] {
            ran.set_value();
            loop.QuitWhenIdle();
        }, TimeDelta::OfSeconds(3600));
        // Handed over after the delayed post, so the task's run time is fixed before this test
        // moves the clock.
        started.set_value(loop.proxy());
        loop.Run();
    });
    const std::shared_ptr<MessageLoopProxy> proxy = started.get_future().get();
    std::future<void> done = ran.get_future();
    // Half of the delay: the task must not run yet.
    clock.Advance(TimeDelta::OfSeconds(1800));
    // Two hops: the loop has been through a delayed step after the advance.
    std::promise<void> settled;
    proxy->PostTask([&] { MessageLoop::current()->Post([&] { settled.set_value(); }); });
    ASSERT_EQ(settled.get_future().wait_for(kesto::test::kStateWait), std::future_status::ready);
    EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    // Asleep until the task's time: only the clock's wake-up brings it in now.
    clock.Advance(TimeDelta::OfSeconds(1800));
    const bool woke = done.wait_for(kesto::test::kStateWait) == std::future_status::ready;
    EXPECT_TRUE(woke);
    // If the clock did not wake the loop, an empty task does. The loop then finds the delayed task
    // due, and the join below does not hang.
    if (!woke) proxy->PostTask([] {});
    worker.join();
}

TEST_F(MessageLoopTest, WorkDoesNothingWhileATaskRuns) {
    FakeClock clock;
    MessageLoop loop;
    loop.Post([&] {
        loop.Post(Note("inner"));
        loop.PostDelayed(Note("inner-delayed"), TimeDelta());
        // Any value but 0 would do: it shows that DoDelayedWork writes 0 even when it refuses to
        // work.
        int64_t next = 12345;
        EXPECT_FALSE(loop.DoWork());
        EXPECT_FALSE(loop.DoDelayedWork(next));
        EXPECT_EQ(next, 0);
        EXPECT_FALSE(loop.NestableTasksAllowed());
        order.push_back("outer");
    });
    RunUntilIdle(loop);
    // The two calls inside the task ran nothing, so the inner tasks wait until "outer" has ended.
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "inner-delayed"}));
}

TEST_F(MessageLoopTest, DelayedWorkReportsTheNextRunTimeAndReadsTheClockOncePerDueBatch) {
    std::atomic<uint32_t> now{1000};
    std::atomic<int> reads{0};
    TickClock::SetSourceForTesting([&] {
        ++reads;
        return now.load();
    });
    {
        MessageLoop loop;
        loop.PostDelayed(Note("d1"), TimeDelta::OfMilliseconds(1));
        loop.PostDelayed(Note("d2"), TimeDelta::OfMilliseconds(2));
        loop.PostDelayed(Note("d3"), TimeDelta::OfMilliseconds(50));
        EXPECT_FALSE(loop.DoWork());  // moves all three into the heap
        // The clock reading of 1000 ms in microseconds, the unit of run times.
        const int64_t base = int64_t{1000} * 1000;

        int64_t next = -1;
        EXPECT_FALSE(loop.DoDelayedWork(next));  // nothing due yet
        EXPECT_EQ(next, base + 1000);

        // The clock now shows 1010 ms, so d1 (1001) and d2 (1002) are due and d3 (1050) is not.
        now += 10;
        reads = 0;
        EXPECT_TRUE(loop.DoDelayedWork(next));
        // d1 has run, and the next run time reported is that of d2, even though it has already
        // passed.
        EXPECT_EQ(next, base + 2000);
        EXPECT_TRUE(loop.DoDelayedWork(next));  // known to be due: no second clock reading
        EXPECT_EQ(next, base + 50000);
        EXPECT_EQ(reads, 1);
        EXPECT_FALSE(loop.DoDelayedWork(next));  // d3 is not due: the clock is read again
        EXPECT_EQ(reads, 2);
        EXPECT_EQ(next, base + 50000);

        // At 1110 ms d3 is due as well.
        now += 100;
        next = 777;
        EXPECT_TRUE(loop.DoDelayedWork(next));  // runs d3 and empties the heap
        EXPECT_EQ(next, 777);                    // an emptied heap leaves it alone
        EXPECT_FALSE(loop.DoDelayedWork(next));  // an empty heap reports none
        EXPECT_EQ(next, 0);
    }
    // The source refers to `now` and `reads`, so it must be removed before this test returns.
    TickClock::SetSourceForTesting(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"d1", "d2", "d3"}));
}

TEST_F(MessageLoopTest, WakeUpIsScheduledOutsideTheIncomingLock) {
    // A pump whose wake-up posts to its own loop: under the incoming lock this would deadlock.
    class ReentrantPump : public DefaultMessagePump {
    public:
        void ScheduleWork() override {
            ++wakes;
            // Only the first wake-up posts, which keeps the pump from calling itself without end.
            if (loop && wakes == 1) loop->Post([this] { ran_from_wake = true; });
            DefaultMessagePump::ScheduleWork();
        }
        MessageLoop* loop = nullptr;
        int wakes = 0;
        bool ran_from_wake = false;
    };
    class PumpedLoop : public MessageLoop {
    public:
        explicit PumpedLoop(std::shared_ptr<MessagePump> pump) : MessageLoop(kDefaultLoop, std::move(pump)) {}
    };
    auto pump = std::make_shared<ReentrantPump>();
    PumpedLoop loop(pump);
    // Set after the loop is built, because the loop needs the pump in its constructor; until then
    // the null check skips the post.
    pump->loop = &loop;
    loop.Post(Note("first"));
    // "first" found the queue empty and woke the pump. The post made from inside that wake-up
    // found "first" waiting, so it asked for no other.
    EXPECT_EQ(pump->wakes, 1);  // the second post found the queue non-empty
    RunUntilIdle(loop);
    EXPECT_TRUE(pump->ran_from_wake);
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));
}

TEST_F(MessageLoopTest, NestedRunHoldsBackNonNestableTasks) {
    MessageLoop loop;
    loop.Post([&] {
        order.push_back("outer-begin");
        loop.Post(Note("n1"));
        loop.PostNonNestable(Note("non-nestable"));
        loop.Post(Note("n2"));
        // Ends the nested run only; the outer run needs the quit posted further down.
        loop.Post([&] {
            EXPECT_EQ(loop.run_depth(), 2);
            loop.QuitWhenIdle();
        });
        {
            // Without this the loop refuses work while a task runs, so the nested Run would never
            // reach its quit task.
            MessageLoop::ScopedNestableTaskAllower allow(&loop);
            loop.Run();
        }
        EXPECT_EQ(loop.run_depth(), 1);
        order.push_back("outer-end");
        loop.Post([&] { loop.QuitWhenIdle(); });
    });
    loop.Run();
    // The nested run passes over the non-nestable task and goes on with n2. The task is kept and
    // runs once the depth is back to 1.
    EXPECT_EQ(order, (std::vector<std::string>{"outer-begin", "n1", "n2", "outer-end", "non-nestable"}));
}

TEST_F(MessageLoopTest, NestedRunHoldsBackDueNonNestableDelayedTasks) {
    FakeClock clock;
    MessageLoop loop;
    loop.Post([&] {
        // Both delayed tasks are due at once, and this one enters the heap first. The nested run
        // has to set it aside to reach the nestable one behind it.
        loop.PostNonNestableDelayed(Note("late-non-nestable"), TimeDelta());
        loop.PostDelayed(Note("late-nestable"), TimeDelta());
        loop.Post([&] { loop.QuitWhenIdle(); });
        MessageLoop::ScopedNestableTaskAllower allow(&loop);
        loop.Run();
        order.push_back("outer-end");
        loop.Post([&] { loop.QuitWhenIdle(); });
    });
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"late-nestable", "outer-end", "late-non-nestable"}));
}

TEST_F(MessageLoopTest, QuitWhenIdleRunsQueuedAndDueTasksAndDropsTheRest) {
    FakeClock clock;
    // Declared outside the loop's scope because the last drop is counted in the loop's destructor.
    Tracker due, later, immediate;
    {
        MessageLoop loop;
        // The quit comes first in the queue, yet the tasks behind it still run: it takes effect
        // only when no immediate or due work is left.
        loop.Post([&] { loop.QuitWhenIdle(); });
        loop.Post(Tracked(&immediate));
        loop.PostDelayed(Tracked(&due), TimeDelta::OfMilliseconds(1));
        loop.PostDelayed(Tracked(&later), TimeDelta::OfSeconds(3600));
        loop.Post(Tracked(&immediate));
        clock.Advance(1);
        loop.Run();
        EXPECT_EQ(immediate.runs, 2);
        EXPECT_EQ(due.runs, 1);
        EXPECT_EQ(later.runs, 0);
        EXPECT_EQ(later.drops, 0);  // still queued until the loop goes
    }
    EXPECT_EQ(later.runs, 0);
    EXPECT_EQ(later.drops, 1);
}

TEST_F(MessageLoopTest, DestructionDropsEveryPendingTaskUnrun) {
    FakeClock clock;
    Tracker tracker;
    auto loop = std::make_unique<MessageLoop>();
    loop->Post(Tracked(&tracker));
    loop->PostNonNestable(Tracked(&tracker));
    // Due at once, but destruction does not run even due tasks.
    loop->PostDelayed(Tracked(&tracker), TimeDelta());
    loop->PostDelayed(Tracked(&tracker), TimeDelta::OfSeconds(10));
    loop.reset();
    EXPECT_EQ(tracker.runs, 0);
    EXPECT_EQ(tracker.drops, 4);
}

// A closure whose destruction posts another task to the loop that is being destroyed.
struct PostsWhenDropped {
    MessageLoop* loop;
    std::shared_ptr<MessageLoopProxy> proxy;
    Tracker* tracker;
    int depth;
    struct Guard {
        MessageLoop* loop;
        std::shared_ptr<MessageLoopProxy> proxy;
        Tracker* tracker;
        int depth;
        ~Guard() {
            ++tracker->drops;
            // Ends the chain. The depth falls by one with each new closure, and a guard at 0 posts
            // nothing, so destruction of the loop can finish.
            if (depth <= 0) return;
            // The plain loop pointer may be used here because the guards die no later than during
            // the loop's own destructor.
            loop->Post(PostsWhenDropped{loop, proxy, tracker, depth - 1}.Make());
            loop->PostDelayed(Tracked(tracker), TimeDelta::OfSeconds(1));
            // The result is not checked: whether the proxy takes the closure or refuses it, the
            // closure must end up dropped without running.
            proxy->PostTask(Tracked(tracker));
        }
    };
    Closure Make() {
        auto guard = std::make_shared<Guard>(Guard{loop, proxy, tracker, depth});
        Tracker* t = tracker;
        return [guard, t] { ++t->runs; };
    }
};

TEST_F(MessageLoopTest, ClosuresPostingFromTheirDestructorsDuringDestructionNeverRun) {
    FakeClock clock;
    Tracker tracker;
    std::shared_ptr<MessageLoopProxy> proxy;
    {
        MessageLoop loop;
        proxy = loop.proxy();
        loop.Post(PostsWhenDropped{&loop, proxy, &tracker, 5}.Make());
        loop.PostDelayed(PostsWhenDropped{&loop, proxy, &tracker, 5}.Make(), TimeDelta::OfSeconds(5));
    }
    EXPECT_EQ(tracker.runs, 0);
    EXPECT_GT(tracker.drops, 12);
    // The proxy outlives the loop and by now refuses the post, so this closure does not run
    // either.
    EXPECT_FALSE(proxy->PostTask(Tracked(&tracker)));
    EXPECT_EQ(tracker.runs, 0);
}

TEST_F(MessageLoopTest, ProxyRefusesPostsOnceTheLoopIsGone) {
    Tracker tracker;
    std::shared_ptr<MessageLoopProxy> proxy;
    {
        MessageLoop loop;
        proxy = loop.proxy();
        EXPECT_TRUE(proxy->PostTask(Tracked(&tracker)));
        RunUntilIdle(loop);
        EXPECT_EQ(tracker.runs, 1);
    }
    EXPECT_FALSE(proxy->IsOnLoopThread());
    // Taken after the loop is gone, so the task that did run is already counted and the difference
    // below belongs to the refused posts.
    const int drops = tracker.drops;
    EXPECT_FALSE(proxy->PostTask(Tracked(&tracker)));
    EXPECT_FALSE(proxy->PostDelayedTask(Tracked(&tracker), TimeDelta::OfMilliseconds(1)));
    EXPECT_FALSE(proxy->PostNonNestableTask(Tracked(&tracker)));
    EXPECT_FALSE(proxy->PostNonNestableDelayedTask(Tracked(&tracker), TimeDelta()));
    EXPECT_EQ(tracker.runs, 1);
    EXPECT_EQ(tracker.drops, drops + 4);  // refused closures are dropped at once
}

TEST_F(MessageLoopTest, ProxyPostsRacingTheLoopsDestructionLandOrAreRefused) {
    for (int round = 0; round < 20; ++round) {
        std::shared_ptr<MessageLoopProxy> proxy;
        std::atomic<int> accepted{0}, refused{0};
        std::atomic<bool> go{false};
        std::atomic<int> ran{0};
        std::thread poster;
        {
            MessageLoop loop;
            proxy = loop.proxy();
            // The thread gets its own copy of the proxy, which keeps it alive however the loop's
            // end falls among the posts.
            poster = std::thread([&, proxy] {
                while (!go) std::this_thread::yield();
                for (int i = 0; i < 2000; ++i) {
                    if (proxy->PostTask([&] { ++ran; })) ++accepted; else ++refused;
                }
            });
            // Lets the posts start just as the loop's scope ends, so that they overlap its
            // destruction. The rounds vary the timing.
            go = true;
            std::this_thread::yield();
        }
        poster.join();
        // The loop is never run, so an accepted task must be dropped just as a refused one is;
        // each post still gives exactly one answer.
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(accepted + refused, 2000);
        EXPECT_FALSE(proxy->PostTask([] {}));
    }
}

TEST_F(MessageLoopTest, TaskObserversSeeEveryTask) {
    struct Counter : TaskObserver {
        int before = 0, after = 0;
        void WillProcessTask() override { ++before; }
        void DidProcessTask() override { ++after; }
    };
    Counter counter;
    MessageLoop loop;
    loop.AddTaskObserver(&counter);
    loop.Post([] {});
    loop.Post([&] { loop.RemoveTaskObserver(&counter); });
    loop.Post([] {});
    RunUntilIdle(loop);
    // The observer hears both ends of the first task. The second removes it while running, so only
    // its start is heard, and the tasks after it are not heard at all.
    EXPECT_EQ(counter.before, 2);
    EXPECT_EQ(counter.after, 1);

    // An observer added by a task hears that task end, and both ends of the tasks after it.
    Counter late;
    loop.Post([&] { loop.AddTaskObserver(&late); });
    loop.Post([] {});
    RunUntilIdle(loop);
    EXPECT_EQ(late.before, 2);  // the empty task and the quit task
    EXPECT_EQ(late.after, 3);
}

TEST_F(MessageLoopTest, DestructionObserversAreToldBeforeTheProxyIsCut) {
    struct Watcher : DestructionObserver {
        std::shared_ptr<MessageLoopProxy> proxy;
        bool told = false, proxy_alive = false;
        void WillDestroyCurrentMessageLoop() override {
            told = true;
            // True only while the proxy is still connected to the loop; after the loop's
            // destruction the same call gives false.
            proxy_alive = proxy->IsOnLoopThread();
        }
    } watcher;
    {
        MessageLoop loop;
        watcher.proxy = loop.proxy();
        loop.AddDestructionObserver(&watcher);
    }
    EXPECT_TRUE(watcher.told);
    EXPECT_TRUE(watcher.proxy_alive);
}

TEST(TickClockTest, KeepsRisingAcrossThe32BitWrap) {
    std::atomic<uint32_t> reading{0xFFFFFFF0u};
    TickClock::SetSourceForTesting([&] { return reading.load(); });
    const int64_t before = TickClock::Now();
    EXPECT_EQ(before, int64_t{0xFFFFFFF0} * 1000);
    reading = 0xFFFFFFFFu;
    EXPECT_EQ(TickClock::Now(), int64_t{0xFFFFFFFF} * 1000);
    // A reading lower than the last one counts as a wrap and adds 2^32 ms, so 5 stands for 2^32 +
    // 5 ms.
    reading = 5;
    const int64_t after = TickClock::Now();
    EXPECT_EQ(after, (int64_t{1} << 32) * 1000 + 5000);
    // The same reading again is no wrap; only a smaller one is.
    reading = 5;
    EXPECT_EQ(TickClock::Now(), after);
    reading = 1;  // a second wrap
    EXPECT_EQ(TickClock::Now(), ((int64_t{2} << 32) + 1) * 1000);
    TickClock::SetSourceForTesting(nullptr);

    // With the source removed, the clock uses its normal ticks again. They do not go back and are
    // whole milliseconds.
    const int64_t a = TickClock::Now();
    const int64_t b = TickClock::Now();
    EXPECT_LE(a, b);
    EXPECT_EQ(a % 1000, 0);
}

TEST(TickClockTest, DelayedTaskPostedBeforeTheWrapRunsAfterIt) {
    std::atomic<uint32_t> reading{0xFFFFFFF0u};
    TickClock::SetSourceForTesting([&] { return reading.load(); });
    {
        MessageLoop loop;
        bool ran = false;
        loop.PostDelayed([&] { ran = true; }, TimeDelta::OfMilliseconds(20));
        // The start lies 16 ms before the wrap, so a delay of 20 ms ends at reading 4. Taken as a
        // plain 32-bit number, 4 would look far earlier than the start.
        loop.Post([&] { reading = 4; });  // 20 ms later, across the wrap
        RunUntilIdle(loop);
        EXPECT_TRUE(ran);
    }
    TickClock::SetSourceForTesting(nullptr);
}

TEST(TimeDeltaTest, Units) {
    EXPECT_EQ(TimeDelta::OfMilliseconds(3).ToMicroseconds(), 3000);
    EXPECT_EQ(TimeDelta::OfSeconds(2).ToMicroseconds(), 2000000);
    EXPECT_EQ(TimeDelta::OfMilliseconds(-7).ToMicroseconds(), -7000);
}

TEST(MessageLoopStress, HundredThousandTasksFromEightThreadsArriveOnceInOrder) {
    constexpr int kPosters = 8;
    constexpr int kPerPoster = 12500;
    MessageLoop loop;
    // Needs no lock, like `total`: the tasks that write to it all run on this thread, inside Run.
    std::vector<std::vector<int>> seen(kPosters);
    int total = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            while (!go) std::this_thread::yield();
            auto proxy = loop.proxy();
            for (int i = 0; i < kPerPoster; ++i) {
                auto task = [&, p, i] {
                    seen[p].push_back(i);
                    // The last of the 100000 tasks asks for the quit, so Run cannot return while a
                    // post is still outstanding.
                    if (++total == kPosters * kPerPoster) loop.QuitWhenIdle();
                };
                // Half through the loop, half through its proxy.
                if (i % 2 == 0) {
                    // Both routes must lead into the same queue: if they did not, the even and odd
                    // numbers of one poster could arrive out of order.
                    loop.Post(task);
                } else {
                    ASSERT_TRUE(proxy->PostTask(task));
                }
            }
        });
    }
    go = true;
    loop.Run();
    // The posters use the loop by reference, so they are joined before it is destroyed.
    for (auto& t : posters) t.join();
    EXPECT_EQ(total, kPosters * kPerPoster);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerPoster)) << p;
        // Posters may mix with one another, but the numbers of each must arrive as 0, 1, 2 and so
        // on, which rules out lost, doubled and swapped tasks.
        for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(seen[p][i], i) << p;
    }
}

}  // namespace
}  // namespace vbase
