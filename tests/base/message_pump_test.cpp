#include "base/message_pump.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/message_loop.h"
#include "base/message_pump_glib.h"
#include "base/tick_clock.h"
#include "tests/support/wait.h"

namespace vbase {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Default pump

class CountingPump : public DefaultMessagePump {
public:
    void ScheduleWork() override {
        ++wakes;
        DefaultMessagePump::ScheduleWork();
    }
    std::atomic<int> wakes{0};
};

class CountingLoop : public MessageLoop {
public:
    explicit CountingLoop(std::shared_ptr<MessagePump> pump) : MessageLoop(kDefaultLoop, std::move(pump)) {}
};

TEST(DefaultMessagePumpTest, WakesOnlyOnTheEmptyToNonEmptyStep) {
    auto pump = std::make_shared<CountingPump>();
    CountingLoop loop(pump);
    for (int i = 0; i < 10; ++i) loop.Post([] {});
    EXPECT_EQ(pump->wakes, 1);
    loop.Post([&] { loop.QuitWhenIdle(); });
    loop.Run();
    EXPECT_EQ(pump->wakes, 1);
    loop.Post([] {});
    EXPECT_EQ(pump->wakes, 2);
}

TEST(DefaultMessagePumpTest, SleepingLoopWakesForAPostFromAnotherThread) {
    MessageLoop loop;
    auto proxy = loop.proxy();
    const pid_t loop_thread = kesto::test::ThisThreadId();
    std::thread poster([proxy, loop_thread] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(loop_thread, kesto::test::kLockWait));
        proxy->PostTask([] { MessageLoop::current()->QuitWhenIdle(); });
    });
    loop.Run();  // returns only through the posted quit
    poster.join();
}

TEST(DefaultMessagePumpTest, DelayedTaskPostedWhileSleepingShortensTheWait) {
    MessageLoop loop;
    bool short_ran = false;
    loop.PostDelayed([&] { loop.QuitWhenIdle(); }, TimeDelta::OfSeconds(3600));
    auto proxy = loop.proxy();
    const pid_t loop_thread = kesto::test::ThisThreadId();
    std::thread poster([proxy, &short_ran, loop_thread] {
        // Posted while the loop sleeps towards its hour-long timer.
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(loop_thread, kesto::test::kLockWait));
        proxy->PostDelayedTask([&short_ran] {
            short_ran = true;
            MessageLoop::current()->QuitWhenIdle();
        }, TimeDelta::OfMilliseconds(10));
    });
    loop.Run();
    poster.join();
    EXPECT_TRUE(short_ran);
}

// A loop that woke by its timer sleeps again without first watching for work, also after the
// timer's task posted its next turn to the loop itself; a post from another thread must still
// wake it, whether a far timer is pending or none is.
TEST(DefaultMessagePumpTest, LoopWokenByItsOwnTimerStillWakesForAPost) {
    for (const bool far_timer : {false, true}) {
        SCOPED_TRACE(far_timer ? "far timer pending" : "no timer pending");
        MessageLoop loop;
        auto proxy = loop.proxy();
        if (far_timer) loop.PostDelayed([&] { ADD_FAILURE() << "the far timer ran"; }, TimeDelta::OfSeconds(3600));
        std::atomic<bool> turns_done{false};
        int turns = 0;
        std::function<void()> turn = [&] {
            if (++turns < 5) {
                loop.PostDelayed(turn, TimeDelta::OfMilliseconds(1));
            } else {
                turns_done.store(true);
            }
        };
        loop.PostDelayed(turn, TimeDelta::OfMilliseconds(1));
        bool posted_ran = false;
        const pid_t loop_thread = kesto::test::ThisThreadId();
        std::thread poster([&] {
            EXPECT_TRUE(kesto::test::WaitUntil([&] { return turns_done.load(); }));
            EXPECT_TRUE(kesto::test::WaitUntilBlocked(loop_thread, kesto::test::kLockWait));
            proxy->PostTask([&] {
                posted_ran = true;
                MessageLoop::current()->QuitWhenIdle();
            });
        });
        loop.Run();  // returns only through the posted quit
        poster.join();
        EXPECT_EQ(turns, 5);
        EXPECT_TRUE(posted_ran);
    }
}

// ---------------------------------------------------------------------------------------------
// UI pump on GLib

// Each test gets a fresh main context as this thread's default, so sources never leak between
// tests.
class UiPumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
    }
    void TearDown() override {
        WinUIMessagePump::ClearQuitMessage();
        // Drain what the test left behind before the context goes.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    // A source that is ready at every iteration, at the default priority (an input event) unless
    // told otherwise; `fn` returns whether it stays.
    guint AddEvent(std::function<bool()> fn, int priority = G_PRIORITY_DEFAULT) {
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, priority);
        auto* heap = new std::function<bool()>(std::move(fn));
        g_source_set_callback(
            source, [](gpointer data) -> gboolean {
                return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });
        guint id = g_source_attach(source, context_);
        g_source_unref(source);
        return id;
    }
    // A one-shot timeout in the test's context.
    void AddTimeout(guint ms, std::function<void()> fn) {
        GSource* source = g_timeout_source_new(ms);
        auto* heap = new std::function<void()>(std::move(fn));
        g_source_set_callback(
            source, [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        g_source_attach(source, context_);
        g_source_unref(source);
    }

    GMainContext* context_ = nullptr;
    std::vector<std::string> order;
};

TEST_F(UiPumpTest, EachTurnRunsTheWaitingTasksAfterOneEventIteration) {
    // The clock stands still, so a slow machine can't end the turn on its time budget.
    std::atomic<uint32_t> now{5000};
    TickClock::SetSourceForTesting([&] { return now.load(); });
    {
        UIMessageLoop loop;
        EXPECT_EQ(loop.type(), MessageLoop::kUILoop);
        int events = 0;
        AddEvent([&] {
            order.push_back("e" + std::to_string(++events));
            return events < 3;
        });
        for (int i = 1; i <= 3; ++i) loop.Post([&, i] { order.push_back("t" + std::to_string(i)); });
        loop.Post([&] { loop.QuitWhenIdle(); });
        loop.Run();
    }
    TickClock::SetSourceForTesting(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"e1", "t1", "t2", "t3", "e2", "e3"}));
}

TEST_F(UiPumpTest, EventsTasksAndDueDelayedTasksShareEachTurn) {
    std::atomic<uint32_t> now{5000};
    TickClock::SetSourceForTesting([&] { return now.load(); });
    {
        UIMessageLoop loop;
        int events = 0;
        AddEvent([&] {
            order.push_back("e" + std::to_string(++events));
            return events < 2;
        });
        loop.PostDelayed([&] { order.push_back("d1"); }, TimeDelta::OfMilliseconds(1));
        loop.PostDelayed([&] { order.push_back("d2"); }, TimeDelta::OfMilliseconds(1));
        loop.Post([&] { order.push_back("t1"); });
        loop.Post([&] { order.push_back("t2"); });
        now += 2;
        loop.Post([&] { loop.QuitWhenIdle(); });
        loop.Run();
    }
    TickClock::SetSourceForTesting(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"e1", "t1", "t2", "d1", "e2", "d2"}));
}

// A burst of waiting tasks is cut into batches: by count, by the tick clock, and at a quit
// message; the event iteration comes between the batches and the order is kept.
TEST_F(UiPumpTest, ATurnsTasksAreBoundedByCountTimeAndQuit) {
    struct Case {
        const char* name;
        int tasks;
        int slow_task;   // advances the clock by 4 ms; -1: none
        int quit_task;   // posts a quit message; -1: none
        std::vector<int> batch_sizes;
    };
    const Case cases[] = {
        {"count", 150, -1, -1, {64, 64, 22}},
        {"time", 10, 2, -1, {3, 7}},
        {"quit", 10, -1, 4, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<uint32_t> now{1000};
        TickClock::SetSourceForTesting([&] { return now.load(); });
        {
            UIMessageLoop loop;
            int events = 0;
            std::vector<int> seen;  // the event count each task saw, in running order
            std::vector<int> ran;
            const guint event = AddEvent([&] {
                ++events;
                return true;
            });
            for (int i = 0; i < c.tasks; ++i) {
                loop.Post([&, i] {
                    ran.push_back(i);
                    seen.push_back(events);
                    if (i == c.slow_task) now += 4;
                    if (i == c.quit_task) WinUIMessagePump::PostQuitMessage(0);
                    if (i == c.tasks - 1) WinUIMessagePump::PostQuitMessage(0);
                });
            }
            loop.Run();
            WinUIMessagePump::ClearQuitMessage();
            g_source_destroy(g_main_context_find_source_by_id(context_, event));
            std::vector<int> sizes;
            for (size_t k = 0; k < seen.size(); ++k) {
                if (k == 0 || seen[k] != seen[k - 1]) sizes.push_back(0);
                ++sizes.back();
            }
            EXPECT_EQ(sizes, c.batch_sizes);
            for (size_t k = 0; k < ran.size(); ++k) EXPECT_EQ(ran[k], static_cast<int>(k));
            for (size_t k = 1; k < seen.size(); ++k) {
                if (seen[k] != seen[k - 1]) {
                    EXPECT_EQ(seen[k], seen[k - 1] + 1);  // one iteration between
                }
            }
        }
        TickClock::SetSourceForTesting(nullptr);
        order.clear();
    }
}

TEST_F(UiPumpTest, TheWakeUpNeverTakesTheTurnOfAWaitingEvent) {
    // A stream of tasks keeps a wake-up pending at every turn; events of lower priority than
    // input (GTK's redraw and layout) must still get their turn, one per turn, as they would
    // behind the wake-up message.
    UIMessageLoop loop;
    int tasks = 0;
    std::function<void()> again = [&] {
        order.push_back("t" + std::to_string(++tasks));
        if (tasks < 4) {
            loop.Post(again);
        } else {
            loop.QuitWhenIdle();
        }
    };
    int redraws = 0;
    AddEvent([&] {
        order.push_back("r" + std::to_string(++redraws));
        return redraws < 3;
    }, G_PRIORITY_HIGH_IDLE + 20);  // GTK's redraw priority
    loop.Post(again);
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"r1", "t1", "r2", "t2", "r3", "t3", "t4"}));
}

TEST_F(UiPumpTest, ADueDelayedTaskKeepsItsPlaceAfterTheTurnsEventAndTask) {
    // The delayed-work timeout comes due while a delayed task runs; in the next turn the waiting
    // event goes first, then the immediate task, then the due delayed one: the timeout never
    // jumps ahead of them, as a timer message never does.
    UIMessageLoop loop;
    loop.PostDelayed([&] {
        std::this_thread::sleep_for(40ms);  // the armed timeout is ready when this returns
        AddEvent([&] {
            order.push_back("event");
            return false;
        });
        loop.Post([&] { order.push_back("task"); });
    }, TimeDelta());  // through the heap, due at once: runs in the first turn, without a wait
    loop.PostDelayed([&] {
        order.push_back("delayed");
        loop.QuitWhenIdle();
    }, TimeDelta::OfMilliseconds(15));
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"event", "task", "delayed"}));
}

TEST_F(UiPumpTest, DelayedWorkTimerIsBounded) {
    std::atomic<uint32_t> now{1000};
    TickClock::SetSourceForTesting([&] { return now.load(); });
    {
        // A later task does not become the heap's top and leaves the armed timer alone.
        UIMessageLoop loop;
        auto* pump = static_cast<WinUIMessagePump*>(loop.pump());
        EXPECT_EQ(pump->timer_elapse_ms(), -1);
        EXPECT_EQ(pump->GetCurrentDelay(), -1);
        loop.PostDelayed([] {}, TimeDelta::OfMilliseconds(40));
        loop.PostDelayed([] {}, TimeDelta::OfMilliseconds(900));
        EXPECT_FALSE(loop.DoWork());  // moves both into the heap, outside any run
        EXPECT_EQ(pump->timer_elapse_ms(), 40);
    }
    {
        // Each new task is the earliest so far and re-arms the one timer.
        UIMessageLoop loop;
        auto* pump = static_cast<WinUIMessagePump*>(loop.pump());
        const int64_t delays[] = {int64_t{1} << 33, int64_t{1} << 32, 250, 10, 3};
        const int64_t elapses[] = {0xFFFFFFFELL, 0xFFFFFFFELL, 250, 10, 10};
        for (size_t i = 0; i < std::size(delays); ++i) {
            loop.PostDelayed([] {}, TimeDelta::OfMilliseconds(delays[i]));
            EXPECT_FALSE(loop.DoWork());
            EXPECT_EQ(pump->timer_elapse_ms(), elapses[i]) << delays[i];
        }
        EXPECT_EQ(pump->GetCurrentDelay(), 3);
        now += 5;
        EXPECT_EQ(pump->GetCurrentDelay(), 0);  // overdue counts as 0
    }
    TickClock::SetSourceForTesting(nullptr);
}

TEST_F(UiPumpTest, DelayedTaskRunsWhileThePumpSleeps) {
    UIMessageLoop loop;
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration after{};
    loop.PostDelayed([&] {
        after = std::chrono::steady_clock::now() - start;
        loop.QuitWhenIdle();
    }, TimeDelta::OfMilliseconds(25));
    loop.Run();
    EXPECT_GE(after, 24ms);
}

TEST_F(UiPumpTest, PostFromAnotherThreadWakesTheSleepingPump) {
    UIMessageLoop loop;
    auto proxy = loop.proxy();
    const pid_t loop_thread = kesto::test::ThisThreadId();
    std::thread poster([proxy, loop_thread] {
        EXPECT_TRUE(kesto::test::WaitUntilBlocked(loop_thread, kesto::test::kPollWait));
        EXPECT_TRUE(proxy->PostTask([] { MessageLoop::current()->QuitWhenIdle(); }));
    });
    loop.Run();
    poster.join();
}

TEST_F(UiPumpTest, WakeUpsAreCoalesced) {
    UIMessageLoop loop;
    auto* pump = static_cast<WinUIMessagePump*>(loop.pump());
    for (int i = 0; i < 100; ++i) pump->ScheduleWork();
    // One pending wake-up: one dispatch, then nothing. Outside a run it only clears the flag.
    EXPECT_TRUE(g_main_context_iteration(context_, FALSE));
    EXPECT_FALSE(g_main_context_iteration(context_, FALSE));
    pump->ScheduleWork();  // the flag was cleared: a new wake-up is armed
    EXPECT_TRUE(g_main_context_iteration(context_, FALSE));
    EXPECT_FALSE(g_main_context_iteration(context_, FALSE));
}

TEST_F(UiPumpTest, QuitMessageEndsTheRunAndStaysPending) {
    UIMessageLoop loop;
    bool task_after_quit = false;
    AddEvent([&] {
        WinUIMessagePump::PostQuitMessage(42);
        loop.Post([&] { task_after_quit = true; });
        return false;
    });
    loop.Run();
    EXPECT_FALSE(task_after_quit);  // the quit is seen before the turn's task
    int code = 0;
    EXPECT_TRUE(WinUIMessagePump::PeekQuitMessage(&code));
    EXPECT_EQ(code, 42);

    loop.Run();  // a run that starts with the quit pending ends at once
    EXPECT_FALSE(task_after_quit);

    WinUIMessagePump::ClearQuitMessage();
    EXPECT_FALSE(WinUIMessagePump::PeekQuitMessage(&code));
    loop.Post([&] { loop.QuitWhenIdle(); });
    loop.Run();
    EXPECT_TRUE(task_after_quit);
}

TEST_F(UiPumpTest, QuitMessageEndsNestedAndEnclosingRuns) {
    UIMessageLoop loop;
    loop.Post([&] {
        order.push_back("outer-task");
        AddEvent([&] {
            order.push_back("event");
            WinUIMessagePump::PostQuitMessage(3);
            return false;
        });
        MessageLoop::ScopedNestableTaskAllower allow(&loop);
        loop.Run();
        order.push_back("nested-ended");
    });
    loop.Run();
    order.push_back("outer-ended");
    EXPECT_EQ(order, (std::vector<std::string>{"outer-task", "event", "nested-ended", "outer-ended"}));
}

TEST_F(UiPumpTest, ModalLoopFromAnEventHandlerKeepsRunningTasks) {
    UIMessageLoop loop;
    AddEvent([&] {
        order.push_back("handler-begin");
        GMainLoop* modal = g_main_loop_new(context_, FALSE);
        loop.Post([&] { order.push_back("task-in-modal"); });
        loop.PostDelayed([&, modal] {
            order.push_back("delayed-in-modal");
            g_main_loop_quit(modal);
        }, TimeDelta::OfMilliseconds(20));
        g_main_loop_run(modal);  // what a dialog or a menu does
        g_main_loop_unref(modal);
        order.push_back("handler-end");
        // A wake-up seen by a modal loop runs the waiting tasks as one batch, bounded like a turn.
        int ran = 0;
        for (int i = 0; i < 70; ++i) loop.Post([&] { ++ran; });
        g_main_context_iteration(context_, FALSE);
        EXPECT_EQ(ran, 64);
        while (ran < 70 && g_main_context_iteration(context_, FALSE)) {
        }
        EXPECT_EQ(ran, 70);
        loop.Post([&] { loop.QuitWhenIdle(); });
        return false;
    });
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"handler-begin", "task-in-modal", "delayed-in-modal",
                                               "handler-end"}));
}

TEST_F(UiPumpTest, ModalLoopFromATaskRunsNoTasks) {
    UIMessageLoop loop;
    loop.Post([&] {
        order.push_back("task-begin");
        GMainLoop* modal = g_main_loop_new(context_, FALSE);
        loop.Post([&] { order.push_back("posted"); });
        loop.PostDelayed([&] { order.push_back("delayed"); }, TimeDelta::OfMilliseconds(1));
        AddEvent([&] {
            order.push_back("event-in-modal");  // events still flow
            return false;
        });
        AddTimeout(40, [modal] { g_main_loop_quit(modal); });
        g_main_loop_run(modal);
        g_main_loop_unref(modal);
        order.push_back("task-end");
        loop.PostDelayed([&] { loop.QuitWhenIdle(); }, TimeDelta::OfMilliseconds(5));
    });
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"task-begin", "event-in-modal", "task-end", "posted",
                                               "delayed"}));
}

TEST_F(UiPumpTest, DelayedWorkReachesAModalLoopAfterATaskSpentTheTimer) {
    UIMessageLoop loop;
    loop.PostDelayed([&] { order.push_back("d1"); }, TimeDelta::OfMilliseconds(20));
    loop.PostDelayed([&] { order.push_back("d2"); }, TimeDelta::OfMilliseconds(150));
    // A task that sits in a modal loop while the timer of d1 fires: no task may run there, and
    // the spent timer is not re-armed by it.
    loop.PostDelayed([&] {
        GMainLoop* busy = g_main_loop_new(context_, FALSE);
        AddTimeout(50, [busy] { g_main_loop_quit(busy); });
        g_main_loop_run(busy);
        g_main_loop_unref(busy);
        order.push_back("task-end");
        // Later an event handler opens a modal loop that only d2 (or the safety net) closes.
        AddTimeout(40, [&] {
            GMainLoop* modal = g_main_loop_new(context_, FALSE);
            loop.PostDelayed([&, modal] {
                order.push_back("quit-in-modal");
                g_main_loop_quit(modal);
            }, TimeDelta::OfMilliseconds(150));
            AddTimeout(2000, [&, modal] {
                order.push_back("safety");
                g_main_loop_quit(modal);
            });
            g_main_loop_run(modal);
            g_main_loop_unref(modal);
            loop.Post([&] { loop.QuitWhenIdle(); });
        });
    }, TimeDelta::OfMilliseconds(5));
    loop.Run();
    EXPECT_EQ(order, (std::vector<std::string>{"task-end", "d1", "d2", "quit-in-modal"}));
}

TEST_F(UiPumpTest, DispatcherTakesOverAndCanEndTheRun) {
    struct CountingDispatcher : MessagePumpDispatcher {
        int calls = 0;
        bool Dispatch(GMainContext* context, bool may_block) override {
            ++calls;
            g_main_context_iteration(context, may_block);
            return calls < 5;
        }
    } dispatcher;
    UIMessageLoop loop;
    int tasks = 0;
    std::function<void()> again = [&] {
        ++tasks;
        loop.Post(again);
    };
    loop.Post(again);
    loop.Run(&dispatcher);
    EXPECT_EQ(dispatcher.calls, 5);
    EXPECT_EQ(tasks, 4);  // the fifth turn ends before its task
}

TEST_F(UiPumpTest, RunWithADispatcherSleepsWhenIdleAndQuitsWhenIdle) {
    // The dispatcher is consulted only for events that are ready; a run with nothing to do
    // sleeps in it and still reaches idle work, so quit when idle ends the run.
    struct Dispatcher : MessagePumpDispatcher {
        int calls = 0;
        int blocking_calls = 0;
        bool Dispatch(GMainContext* context, bool may_block) override {
            ++calls;
            if (may_block) ++blocking_calls;
            g_main_context_iteration(context, may_block);
            return true;
        }
    } dispatcher;
    UIMessageLoop loop;
    bool gave_up = false;
    AddTimeout(3000, [&] {  // ends a run that would otherwise never quit
        gave_up = true;
        WinUIMessagePump::PostQuitMessage(1);
    });
    int events = 0;
    AddEvent([&] { return ++events < 3; });
    loop.Post([&] { order.push_back("t1"); });
    loop.PostDelayed([&] {
        order.push_back("d1");
        loop.QuitWhenIdle();
    }, TimeDelta::OfMilliseconds(30));
    loop.Run(&dispatcher);
    EXPECT_FALSE(gave_up);
    EXPECT_EQ(order, (std::vector<std::string>{"t1", "d1"}));
    EXPECT_EQ(events, 3);
    EXPECT_GE(dispatcher.blocking_calls, 1);  // it slept while waiting for d1
    EXPECT_LT(dispatcher.calls, 50);          // and did not spin
}

TEST_F(UiPumpTest, StressPostsFromManyThreadsAmidEventsAllArriveInOrder) {
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 20000;
    UIMessageLoop loop;
    std::vector<std::vector<int>> seen(kPosters);
    int total = 0;
    int events = 0;
    bool stop_events = false;
    AddEvent([&] {
        ++events;
        return !stop_events;
    });
    std::vector<std::thread> posters;
    auto proxy = loop.proxy();
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p, proxy] {
            for (int i = 0; i < kPerPoster; ++i) {
                proxy->PostTask([&, p, i] {
                    seen[p].push_back(i);
                    ++total;
                    // The second half runs without events, so the pump sleeps between posts.
                    if (total == kPosters * kPerPoster / 2) stop_events = true;
                    if (total == kPosters * kPerPoster) loop.QuitWhenIdle();
                });
                if (i % 1000 == 0) std::this_thread::yield();
            }
        });
    }
    loop.Run();
    for (auto& t : posters) t.join();
    EXPECT_GT(events, 0);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kPerPoster)) << p;
        for (int i = 0; i < kPerPoster; ++i) ASSERT_EQ(seen[p][i], i) << p;
    }
}

}  // namespace
}  // namespace vbase
