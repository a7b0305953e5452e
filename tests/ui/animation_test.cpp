#include "ui/animation.h"

#include <gtest/gtest.h>

#include <cmath>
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

    platform::ScopedFakeBackend fake_;
};

TEST_F(AnimationTest, AlphaFadeShowsIn250MsAndHidesBackward) {
    Control c;
    c.SetAttribute(u"fadealpha", u"true");
    EXPECT_EQ(c.GetAlpha(), 0);
    c.SetFadeVisible(true);
    fake_.AdvanceClock(240);
    EXPECT_GT(c.GetAlpha(), 0);
    EXPECT_LT(c.GetAlpha(), 255);
    fake_.AdvanceClock(16);  // the poll at 256 ms is past the 250 ms curve
    EXPECT_EQ(c.GetAlpha(), 255);
    fake_.AdvanceClock(16);  // the finished step timer leaves at its next due time
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
    EXPECT_EQ(c.GetAlpha(), 255);

    c.SetFadeVisible(false);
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
    c.SetFadeVisible(false);
    EXPECT_FALSE(c.IsVisible());
    c.SetFadeVisible(true);
    EXPECT_TRUE(c.IsVisible());
}

TEST_F(AnimationTest, ReverseMirrorsThePlayedTime) {
    int64_t now = 0;
    TimerQueue::GetInstance().ResetForTesting([&] { return now; });
    Control c;
    AnimationPlayer* p = c.GetAnimator().SetFadeAlpha(true);
    p->Continue();
    now = 100 * 1000000LL;
    p->Step();
    EXPECT_DOUBLE_EQ(p->GetPlayedTime(), 100);
    EXPECT_EQ(c.GetAlpha(), 123);  // 76.5 + 2.04 x 25 - 0.00583 x 25^2
    p->Reverse();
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
    p->Reverse();
    EXPECT_EQ(p->GetValue(), 255);
    EXPECT_EQ(p->GetStartValue(), 255);
    fake_.AdvanceClock(400);
    ASSERT_FALSE(values.empty());
    EXPECT_GT(values.front(), 200);
    EXPECT_EQ(values.back(), 0);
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
    p.Start();
    EXPECT_EQ(played, 0);
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(p.IsPlaying());
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
}

TEST_F(AnimationTest, CurveConstants) {
    // Alpha: 250 ms given, acceleration derived.
    AnimationPlayer alpha;
    alpha.SetStartValue(0);
    alpha.SetEndValue(255);
    alpha.SetTotalMillSeconds(250);
    alpha.SetSpeedUpRatio(0.3);
    alpha.SetSpeedDownRatio(0.7);
    alpha.InitFactors();
    EXPECT_NEAR(alpha.GetSpeedUpFactor(), 255.0 / (0.3 * 250 * 250), 1e-12);

    // A 300 px width fade lasts about 1091 ms.
    Control wide;
    wide.SetFixedWidth(300);
    AnimationPlayer* w = wide.GetAnimator().SetFadeWidth(true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->GetEndValue(), 300);
    w->InitFactors();
    EXPECT_EQ(w->GetTotalMillSeconds(), 1091);

    // Too slow a curve is clamped to 1,000,000 ms and its acceleration recomputed.
    AnimationPlayer slow;
    slow.SetStartValue(0);
    slow.SetEndValue(300000000);
    slow.SetSpeedUpRatio(0.3);
    slow.SetSpeedDownRatio(0.7);
    slow.SetSpeedUpFactor(0.00084);
    slow.InitFactors();
    EXPECT_EQ(slow.GetTotalMillSeconds(), 1000000);
    EXPECT_NEAR(slow.GetSpeedUpFactor(), 300000000.0 / (0.3 * 1e12), 1e-12);
}

TEST_F(AnimationTest, SlidesStartAtTheEstimatedSizeOr100) {
    Control zero;
    zero.SetFixedWidth(0);
    zero.SetFixedHeight(0);
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutX(true, false)->GetStartValue(), 100);
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutX(true, true)->GetStartValue(), -100);
    EXPECT_EQ(zero.GetAnimator().SetFadeInOutY(true, true)->GetStartValue(), -100);
    Control sized;
    sized.SetFixedWidth(40);
    sized.SetFixedHeight(30);
    EXPECT_EQ(sized.GetAnimator().SetFadeInOutX(true, true)->GetStartValue(), -40);
    EXPECT_EQ(sized.GetAnimator().SetFadeInOutY(true, false)->GetStartValue(), 30);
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
        p->SetStartValue(1);
        p->SetEndValue(2);
        p->SetCallback([&order, type](int32_t) { order.push_back(type); });
    }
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
    c.reset();
    fake_.AdvanceClock(100);
    EXPECT_EQ(TimerQueue::GetInstance().GetTaskCount(), 0u);
}

}  // namespace
}  // namespace ui
