/*
 * Runs fade and slide animations on a simulated clock and checks their values, timing, order and
 * timer bookkeeping. Some tests start a player through a control's animator and let the fake
 * backend's clock fire the queued steps; the reverse and curve tests give the timer queue a clock
 * of their own and call Step by hand, so that a sample falls on an exact millisecond. The timer
 * queue is one shared instance, so the fixture resets it before and after a test. For curves, one
 * helper records a whole run and a second one judges the record.
 */
#include "ui/animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "ui/control.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

class AnimationTest : public ::testing::Test {
protected:
    void SetUp() override { TimerQueue::GetInstance().ResetForTesting(); }
    void TearDown() override { TimerQueue::GetInstance().ResetForTesting(); }

    // Constructed before SetUp and destroyed after TearDown, so both resets of the queue happen
    // while the fake backend is in place.
    platform::ScopedFakeBackend fake_;
};

TEST_F(AnimationTest, AlphaFadeShowsIn250MsAndHidesBackward) {
    Control c;
    c.SetAttribute(u"fadealpha", u"true");
    EXPECT_EQ(c.GetAlpha(), 0);
    c.SetFadeVisible(true);
    // 240 ms is 15 polls of 16 ms, the last poll before the 250 ms end, so the value must still be
    // between the two ends.
    fake_.AdvanceClock(240);
    EXPECT_GT(c.GetAlpha(), 0);
    EXPECT_LT(c.GetAlpha(), 255);
    fake_.AdvanceClock(16);  // the poll at 256 ms is past the 250 ms curve
    EXPECT_EQ(c.GetAlpha(), 255);
    fake_.AdvanceClock(16);  // the finished step timer leaves at its next due time
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
    EXPECT_EQ(c.GetAlpha(), 255);

    c.SetFadeVisible(false);
    // Hiding with a fade keeps the control visible until the player completes; if the flag dropped
    // at the call, nothing of the fade could be seen.
    EXPECT_TRUE(c.IsVisible());
    fake_.AdvanceClock(240);
    EXPECT_TRUE(c.IsVisible());
    EXPECT_LT(c.GetAlpha(), 255);
    fake_.AdvanceClock(16);
    EXPECT_EQ(c.GetAlpha(), 0);
    EXPECT_FALSE(c.IsVisible());
}

TEST_F(AnimationTest, HideWithoutFadeHidesAtOnce) {
    Control c;
    // No fade attribute is set, so there is no player to wait for and visibility changes inside
    // the call, without the clock moving.
    c.SetFadeVisible(false);
    EXPECT_FALSE(c.IsVisible());
    c.SetFadeVisible(true);
    EXPECT_TRUE(c.IsVisible());
}

TEST_F(AnimationTest, ReverseMirrorsThePlayedTime) {
    int64_t now = 0;
    // The clock reads the local by reference, so assigning to it is what moves the queue's time.
    TimerQueue::GetInstance().ResetForTesting([&] { return now; });
    Control c;
    AnimationPlayer* p = c.GetAnimator().SetFadeAlpha(true);
    p->Continue();
    // The queue's clock counts nanoseconds: 100 x 1000000 is the 100 ms that GetPlayedTime
    // reports.
    now = 100 * 1000000LL;
    p->Step();
    EXPECT_DOUBLE_EQ(p->GetPlayedTime(), 100);
    // The first 0.3 of the 250 ms, 75 ms, covers 0.3 x 255 = 76.5. With the next 25 ms the sum is
    // 76.5 + 51 - 3.64 = 123.86, which is cut to 123, not rounded.
    EXPECT_EQ(c.GetAlpha(), 123);  // 76.5 + 2.04 x 25 - 0.00583 x 25^2
    p->Reverse();
    // With 100 of 250 ms played, the mirrored run starts at 250 - 100 = 150 ms, and the two end
    // values change places. The distance at 150 ms is 196.7; it is cut to 196 before it is taken
    // from 255, hence 59 and not 58.
    EXPECT_DOUBLE_EQ(p->GetPlayedTime(), 150);
    EXPECT_EQ(p->GetStartValue(), 255);
    EXPECT_EQ(p->GetEndValue(), 0);
    // 150 ms into the mirrored curve (whose slow end is the start): 255 - 196.
    EXPECT_EQ(p->GetCurrentValue(), 59);
}

TEST_F(AnimationTest, ReverseOnAFreshPlayerRunsFromEndToStart) {
    Control c;
    AnimationPlayer* p = c.GetAnimator().SetFadeHot(true);
    std::vector<int32_t> values;
    p->SetCallback([&](int32_t v) { values.push_back(v); });
    // Nothing has been played yet, so the run is not mirrored from a position but starts whole at
    // the former end value.
    p->Reverse();
    EXPECT_EQ(p->GetValue(), 255);
    EXPECT_EQ(p->GetStartValue(), 255);
    fake_.AdvanceClock(400);
    ASSERT_FALSE(values.empty());
    EXPECT_GT(values.front(), 200);
    EXPECT_EQ(values.back(), 0);
    // Sorted when read from the back means that the values never rise over time; equal neighbours
    // are allowed.
    EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
    EXPECT_FALSE(p->IsPlaying());
}

TEST_F(AnimationTest, EqualStartAndEndCompleteWithoutPlaying) {
    AnimationPlayer p;
    p.SetStartValue(5);
    p.SetEndValue(5);
    p.SetTotalMillSeconds(100);
    int played = 0;
    int completed = 0;
    p.SetCallback([&](int32_t) { ++played; });
    p.SetCompleteCallback([&] { ++completed; });
    // There is no distance to cover, so Start reports completion within the call, with no value
    // callback and no task left in the queue.
    p.Start();
    EXPECT_EQ(played, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
}

// What every curve must do: start at its start value, move only towards its end, stay short of the
// end until its total time and reach it then, and ease in and out (r1 0.3, r2 0.7: the first and
// last tenths of the time cover little of the way). Sampled on the queue's clock, one step a
// 2000th of the total time.
struct CurveTrace {
    int32_t total_ms = 0;
    std::vector<std::pair<int64_t, int32_t>> samples;  // (ms, value) while playing
    // Stays -1 when the run never completes, which then fails the lower bound on the completion
    // time in ExpectEasedCurve.
    int64_t completed_at_ms = -1;
};

// Plays the player from time 0 to its completion and records it. The queue's clock must read
// now_ns, and callbacks already set on the player are replaced.
CurveTrace TraceAnimationCurve(AnimationPlayer& p, int64_t& now_ns) {
    CurveTrace trace;
    bool completed = false;
    p.SetCallback([](int32_t) {});
    p.SetCompleteCallback([&] { completed = true; });
    now_ns = 0;
    p.Start();
    // Read after Start, because a total time given as -1 is worked out from the acceleration by
    // then.
    trace.total_ms = p.GetTotalMillSeconds();
    // For 250 ms the division gives 0, so the minimum of 1 ms keeps the loop moving.
    const int64_t step_ms = std::max<int64_t>(1, trace.total_ms / 2000);
    trace.samples.emplace_back(0, p.GetValue());
    // Twice the total time is the limit, so a player that never completes ends the loop instead of
    // hanging it.
    for (int64_t ms = step_ms; !completed && ms <= 2 * int64_t{trace.total_ms} + step_ms; ms += step_ms) {
        now_ns = ms * 1000000;
        p.Step();
        if (completed) {
            trace.completed_at_ms = ms;
        } else {
            trace.samples.emplace_back(ms, p.GetValue());
        }
    }
    return trace;
}

// Multiplying by the direction lets rising and falling curves share the checks: from 255 to 0, a
// value of 200 counts as 55 of 255 covered. Start and end must differ, as the span is a divisor.
void ExpectEasedCurve(const CurveTrace& trace, int32_t start, int32_t end) {
    ASSERT_GT(trace.total_ms, 0);
    ASSERT_FALSE(trace.samples.empty());
    EXPECT_EQ(trace.samples.front().second, start);
    // The first sample is at 0 ms, so the time of the second is the step itself.
    const int64_t step_ms = trace.samples.size() > 1 ? trace.samples[1].first : 1;
    EXPECT_GE(trace.completed_at_ms, trace.total_ms);
    EXPECT_LT(trace.completed_at_ms, trace.total_ms + step_ms);
    const int32_t dir = end > start ? 1 : -1;
    const double span = std::abs(static_cast<double>(end) - start);
    int32_t previous = start;
    for (const auto& [ms, value] : trace.samples) {
        SCOPED_TRACE(ms);
        EXPECT_GE(dir * (value - previous), 0);  // never back
        EXPECT_LT(dir * (value - start), span);  // short of the end while playing
        EXPECT_GE(dir * (value - start), 0);
        previous = value;
        const double done = dir * (value - start) / span;
        // With ratios 0.3 and 0.7 the first tenth of the time covers 0.3 x (1/3)² = 0.033 of the
        // way, and at the start of the last tenth 0.7 x (1/7)² = 0.014 is left. Both limits of a
        // tenth therefore leave room, while a straight line would fail them.
        if (ms <= trace.total_ms / 10) {
            EXPECT_LT(done, 0.1);
        }
        if (ms >= trace.total_ms - trace.total_ms / 10) {
            EXPECT_GT(done, 0.9);
        }
    }
}

TEST_F(AnimationTest, CurvesRunFromStartToEndAndEase) {
    int64_t now = 0;
    TimerQueue::GetInstance().ResetForTesting([&] { return now; });
    struct Case {
        const char* name;
        int32_t start;
        int32_t end;
        int32_t total_ms;      // -1: from the acceleration
        double speed_up;       // 0: from the total time
        int32_t expected_total_ms;
    };
    // The 1091 ms follow from the speed-up part: 0.3 x 300 = 90 pixels at 0.00084 per ms² take
    // sqrt(90 / 0.00084) = 327.3 ms, which is 0.3 of the total.
    const Case cases[] = {
        {"alpha fade in", 0, 255, 250, 0, 250},
        {"alpha fade out", 255, 0, 250, 0, 250},
        // A width fade of 300 pixels takes about 1091 ms.
        {"300 px width", 0, 300, -1, 0.00084, 1091},
        {"300 px width back", 300, 0, -1, 0.00084, 1091},
        // Too slow a curve is cut to the longest total time and still ends on its end value.
        {"too slow", 0, 300000000, -1, 0.00084, AnimationPlayer::kLongestTotalTime},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        AnimationPlayer p;
        p.SetStartValue(k.start);
        p.SetEndValue(k.end);
        p.SetTotalMillSeconds(k.total_ms);
        p.SetSpeedUpRatio(0.3);
        p.SetSpeedDownRatio(0.7);
        if (k.speed_up != 0) p.SetSpeedUpFactor(k.speed_up);
        const CurveTrace trace = TraceAnimationCurve(p, now);
        EXPECT_EQ(trace.total_ms, k.expected_total_ms);
        ExpectEasedCurve(trace, k.start, k.end);
        EXPECT_EQ(p.GetValue(), k.end);
    }
}

TEST_F(AnimationTest, AlphaFadeIs250MsAndWidthFadeFollowsItsAcceleration) {
    // An alpha fade is 250 ms, its acceleration about 0.0136 per ms².
    Control alpha_control;
    AnimationPlayer* alpha = alpha_control.GetAnimator().SetFadeAlpha(true);
    ASSERT_NE(alpha, nullptr);
    // Works out the total time and the acceleration without starting the player, so no clock is
    // needed.
    alpha->InitFactors();
    EXPECT_EQ(alpha->GetTotalMillSeconds(), 250);
    // 76.5 covered in 75 ms gives 76.5 / 75² = 0.0136.
    EXPECT_NEAR(alpha->GetSpeedUpFactor(), 0.0136, 0.00005);

    Control wide;
    wide.SetFixedWidth(300);
    AnimationPlayer* w = wide.GetAnimator().SetFadeWidth(true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetEndValue(), 300);
    w->InitFactors();
    EXPECT_EQ(w->GetTotalMillSeconds(), 1091);
}

TEST_F(AnimationTest, SlidesStartAtTheEstimatedSizeOr100) {
    Control zero;
    zero.SetFixedWidth(0);
    zero.SetFixedHeight(0);
    // A size of 0 would give a slide without distance, so 100 stands in for it. The second
    // argument sets the sign: true starts at a negative offset, false at a positive one.
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutX(true, false)->GetStartValue(), 100);
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutX(true, true)->GetStartValue(), -100);
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutY(true, true)->GetStartValue(), -100);
    Control sized;
    sized.SetFixedWidth(40);
    sized.SetFixedHeight(30);
    EXPECT_EQ(sized.GetAnimator().SetFadeInOutX(true, true)->GetStartValue(), -40);
    EXPECT_EQ(sized.GetAnimator().SetFadeInOutY(true, false)->GetStartValue(), 30);
    // A false first argument takes the slide away again, so there is no player to return.
    EXPECT_EQ(sized.GetAnimator().SetFadeInOutY(false, false), nullptr);
    EXPECT_EQ(sized.GetAnimator().GetPlayer(AnimationType::PosYFromTop), nullptr);

    // A slide from the left plays its render offset down to 0.
    sized.SetFadeVisible(true);
    fake_.AdvanceClock(2000);
    EXPECT_EQ(sized.GetRenderOffset(), (Point{0, 0}));
}

TEST_F(AnimationTest, ShowAndHideOrder) {
    Control c;
    ControlAnimator& a = c.GetAnimator();
    a.SetFadeAlpha(true);
    a.SetFadeHeight(true);
    a.SetFadeWidth(true);
    a.SetFadeInOutY(true, true);
    a.SetFadeInOutY(true, false);
    a.SetFadeInOutX(true, true);
    a.SetFadeInOutX(true, false);
    std::vector<int> order;
    for (int type = 1; type <= 8; ++type) {
        if (type == 4) continue;
        AnimationPlayer* p = a.GetPlayer(static_cast<AnimationType>(type));
        ASSERT_NE(p, nullptr);
        // The two values must differ: a player with equal ends completes without calling its value
        // callback and would be missing from the order.
        p->SetStartValue(1);
        p->SetEndValue(2);
        p->SetCallback([&order, type](int32_t) { order.push_back(type); });
    }
    // The first value of a player is reported inside this call, so the order is known before the
    // clock moves. It is not plain numeric order, as 3 comes before 2.
    a.PlayShowAnimations();
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 5, 6, 7, 8}));

    // Hiding reverses each; the control hides when they complete.
    fake_.AdvanceClock(2000);
    a.PlayHideAnimations();
    EXPECT_TRUE(c.IsVisible());
    fake_.AdvanceClock(2000);
    EXPECT_FALSE(c.IsVisible());
}

TEST_F(AnimationTest, DestroyedControlDropsItsSteps) {
    auto c = std::make_unique<Control>();
    c->SetAttribute(u"fadealpha", u"true");
    c->SetFadeVisible(true);
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 1u);
    // The control goes while its step timer is still queued. The next due time must drop that task
    // rather than step a player that no longer exists.
    c.reset();
    fake_.AdvanceClock(100);
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
}

}  // namespace
}  // namespace ui
