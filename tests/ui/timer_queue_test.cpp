/*
 * Runs the process-wide timer queue on a fake backend whose clock the tests advance by hand, and
 * checks when tasks run, repeat and leave. AddTimer ties a task to a weak flag; advancing the
 * clock fires the UI timer, which polls the queue. Two tests also call Poll directly, one of them
 * with a clock of its own. The queue is a singleton shared by the tests, so each starts and ends
 * with a reset.
 */
#include "ui/timer_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"

namespace ui {
namespace {

class TimerQueueTest : public ::testing::Test {
protected:
    // gtest builds fake_ before SetUp and destroys it after TearDown, so both resets run with the
    // fake backend in place.
    void SetUp() override { Queue().ResetForTesting(); }
    void TearDown() override { Queue().ResetForTesting(); }
    static TimerQueue& Queue() { return TimerQueue::GetInstance(); }

    platform::ScopedFakeBackend fake_;
};

TEST_F(TimerQueueTest, RepeatCountsAsATableOfRunTimes) {
    // The UI timer ticks every 16 ms from the first AddTimer; a run re-queues at the poll's time
    // plus the interval, so runs land on the first tick at or after each due time.
    struct Case {
        int32_t repeat;
        std::vector<int64_t> times;
    };
    // With interval 100 the first due time lands on tick 112, the next, 212, on 224, and 324 on
    // 336. Of the values here only -1 repeats without end; 0 and -5 run once, like 1.
    const Case cases[] = {
        {1, {112}},
        {3, {112, 224, 336}},
        {0, {112}},
        {-1, {112, 224, 336, 448, 560, 672, 784, 896}},
        {-5, {112}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeat);
        const int64_t base = fake_.now_ms();
        vbase::WeakCallbackFlag flag;
        std::vector<int64_t> times;
        Queue().AddTimer(flag.GetWeakFlag(), [&] { times.push_back(fake_.now_ms() - base); }, 100,
                         c.repeat);
        fake_.AdvanceClock(1000);
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(Queue().GetTaskCount(), c.repeat == -1 ? 1u : 0u);
        // The endless task last ran at 896 and is due again at 996, so 200 ms more is enough for a
        // poll to drop it. The next case needs the timer stopped, because its ticks count from its
        // own AddTimer.
        flag.Cancel();
        fake_.AdvanceClock(200);
        EXPECT_EQ(Queue().GetTaskCount(), 0u);
        EXPECT_FALSE(platform::IsUITimerRunning());
    }
}

TEST_F(TimerQueueTest, DeadFlagsNeverRunAndLeaveAtTheirDueTime) {
    int runs = 0;
    auto owner = std::make_unique<vbase::WeakCallbackFlag>();
    Queue().AddTimer(owner->GetWeakFlag(), [&] { ++runs; }, 300, 1);
    owner.reset();
    fake_.AdvanceClock(288);
    EXPECT_EQ(Queue().GetTaskCount(), 1u);  // not due yet
    fake_.AdvanceClock(16);
    EXPECT_EQ(Queue().GetTaskCount(), 0u);
    EXPECT_EQ(runs, 0);

    // Added without a live flag at all.
    Queue().AddTimer(std::weak_ptr<vbase::WeakFlag>(), [&] { ++runs; }, 0, -1);
    // The dead flag outweighs the endless repeat: the entry goes without a run.
    fake_.AdvanceClock(100);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(Queue().GetTaskCount(), 0u);
}

TEST_F(TimerQueueTest, TimerAddedInsideACallbackWaitsForTheNextPoll) {
    vbase::WeakCallbackFlag flag;
    std::vector<int64_t> inner;
    Queue().AddTimer(flag.GetWeakFlag(), [&] {
        Queue().AddTimer(flag.GetWeakFlag(), [&] { inner.push_back(fake_.now_ms()); }, 0, 1);
    }, 10, 1);
    // The outer task, due at 10, runs on tick 16. The inner one is due at that same moment but
    // must wait for tick 32.
    fake_.AdvanceClock(16);
    EXPECT_TRUE(inner.empty());
    fake_.AdvanceClock(16);
    EXPECT_EQ(inner, std::vector<int64_t>{32});
}

TEST_F(TimerQueueTest, FarTimerSwitchesToTheLongPeriodAndBack) {
    vbase::WeakCallbackFlag flag;
    int runs = 0;
    Queue().AddTimer(flag.GetWeakFlag(), [&] { ++runs; }, 5000, 1);
    EXPECT_EQ(platform::UITimerPeriod(), 16u);
    fake_.AdvanceClock(16);
    // 4984 ms left, plus 2.
    EXPECT_EQ(platform::UITimerPeriod(), 4986u);
    EXPECT_FALSE(Queue().IsFastMode());
    // Adding a nearer task restores the short period at once, without a poll; otherwise the 100 ms
    // task would wait for the long tick.
    Queue().AddTimer(flag.GetWeakFlag(), [] {}, 100, 1);
    EXPECT_EQ(platform::UITimerPeriod(), 16u);
    EXPECT_TRUE(Queue().IsFastMode());
    fake_.AdvanceClock(5000);
    EXPECT_EQ(runs, 1);
    // An empty heap stops the timer.
    EXPECT_EQ(Queue().GetTaskCount(), 0u);
    EXPECT_FALSE(platform::IsUITimerRunning());
}

TEST_F(TimerQueueTest, ZeroAndNegativeIntervalsRunOncePerPoll) {
    vbase::WeakCallbackFlag flag;
    int zero = 0;
    int negative = 0;
    Queue().AddTimer(flag.GetWeakFlag(), [&] { ++zero; }, 0, -1);
    Queue().AddTimer(flag.GetWeakFlag(), [&] { ++negative; }, -40, -1);
    // A task re-queued with no delay is due again at the same instant, so a poll that picked up
    // its own re-queued tasks would never end.
    Queue().Poll();  // returns: each ran once
    EXPECT_EQ(zero, 1);
    EXPECT_EQ(negative, 1);
    // 160 / 16 = 10 further polls, plus the direct one, make 11.
    fake_.AdvanceClock(160);
    EXPECT_EQ(zero, 11);
    EXPECT_EQ(negative, 11);
}

TEST_F(TimerQueueTest, InjectedClockDrivesPoll) {
    int64_t now = 0;
    Queue().ResetForTesting([&] { return now; });
    vbase::WeakCallbackFlag flag;
    int runs = 0;
    Queue().AddTimer(flag.GetWeakFlag(), [&] { ++runs; }, 300, 3);
    // The injected clock counts nanoseconds while intervals are in milliseconds, hence the factor.
    now = 299 * 1000000LL;
    Queue().Poll();
    EXPECT_EQ(runs, 0);
    // A late poll runs a repeating task once, not once per missed interval.
    now = 2000 * 1000000LL;
    Queue().Poll();
    EXPECT_EQ(runs, 1);
    // The late run re-queued the task from 2000, so it is due at 2300.
    now += 300 * 1000000LL;
    Queue().Poll();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace ui
