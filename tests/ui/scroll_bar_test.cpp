/*
 * Checks a scroll bar's part geometry, clamping, mouse handling and painting against pixel values
 * worked out by hand. One group of tests drives a bar standing alone and reads its own value; the
 * other drives a bar inside a scrollable box and reads the box's position. Mouse input enters
 * through the fake backend and time moves only when a test advances the fake clock, so repeats are
 * counted in timer ticks rather than real time. Layout has to be done before a press, because the
 * points are chosen from the laid-out rectangles.
 */
#include "ui/scroll_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"
#include "ui/scrollable_box.h"

namespace ui {
namespace {

class ScrollBarTest : public test::ScrollFixture {
protected:
    // An ownerless bar 16 x 200 at the window's top-left.
    ScrollBar* AddBar(int64_t range = 600, int64_t value = 0) {
        auto* bar = new ScrollBar();
        bar->SetFixedHeight(200);
        // The root takes ownership, so tests never delete this bar. Setting the root's position
        // lays the bar out at once, without waiting for a posted arrangement.
        root_->Add(bar);
        root_->SetPos(Rect(0, 0, 800, 600));
        // The range goes first because a value is clamped to the range in force when it is set.
        bar->SetScrollRange(range);
        bar->SetScrollPos(value);
        return bar;
    }
    // A box 100 x 200 over 800 px of content, with its vertical bar always shown.
    ScrollableBox* AddBox() {
        auto* box = new ScrollableBox(new VLayout());
        box->SetFixedWidth(100);
        box->SetFixedHeight(200);
        // The attribute creates the bar that the next line dereferences; a box without a vertical
        // bar returns null there.
        box->SetAttribute(u"vscrollbar", u"true");
        box->GetVerticalScrollBar()->SetAutoHideScroll(false);
        auto* content = new Control();
        content->SetFixedHeight(800);
        box->Add(content);
        root_->Add(box);
        root_->SetPos(Rect(0, 0, 800, 600));
        return box;
    }
    // Steps the clock 1 ms at a time so that it stops right on the wanted tick, before a later one
    // can change the value. The limit of 2000 steps turns a timer that never fires into a failure
    // instead of an endless loop. The assertion leaves only this helper, and the calling test goes
    // on.
    void TicksUntil(ScrollBar* bar, int ticks) {
        for (int i = 0; i < 2000 && bar->GetRepeatTicks() < ticks; ++i) Advance(1);
        ASSERT_EQ(bar->GetRepeatTicks(), ticks);
    }
};

TEST_F(ScrollBarTest, PartsLayout) {
    ScrollBar* bar = AddBar(600, 150);
    EXPECT_EQ(bar->GetPos(), Rect(0, 0, 16, 200));
    EXPECT_EQ(bar->GetButton1Rect(), Rect(0, 0, 16, 16));
    EXPECT_EQ(bar->GetButton2Rect(), Rect(0, 184, 16, 200));
    // The track is 200 - 2 x 16 = 168. The thumb is 168 x 200 / (600 + 200) = 42 long, which
    // leaves 126 px of travel; 126 x 150 / 600 = 31.5 is cut to 31, so the top is 16 + 31 = 47.
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 47, 16, 89));

    // Too short a thumb by the formula: drawn at the minimum, and still ending at button 2.
    bar->SetScrollRange(100000);
    bar->SetScrollPos(100000);
    // The formula gives less than 1 px here, so the 30 px minimum applies, and the travel becomes
    // 168 - 30 = 138: 16 + 138 = 154.
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 154, 16, 184));
    bar->SetScrollPos(0);
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 16, 16, 46));

    // Without buttons the whole length is track.
    bar->SetScrollRange(600);
    bar->ApplyAttributeList(u"showbutton1=\"false\" showbutton2=\"false\"");
    // With 200 px of track the thumb is 200 x 200 / 800 = 50 long and travels 150.
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 0, 16, 50));
    EXPECT_EQ(bar->GetButton1Rect(), Rect(0, 0, 0, 0));
    bar->SetScrollPos(600);
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 150, 16, 200));

    // A bar too short for its parts: the buttons share the length, no thumb.
    bar->ApplyAttributeList(u"showbutton1=\"true\" showbutton2=\"true\"");
    // Two 16 px buttons need 32 px and only 20 are there, so each gets 10.
    bar->SetPos(Rect(0, 0, 16, 20));
    EXPECT_EQ(bar->GetButton1Rect(), Rect(0, 0, 16, 10));
    EXPECT_EQ(bar->GetButton2Rect(), Rect(0, 10, 16, 20));
    EXPECT_TRUE(bar->GetThumbRect().IsEmpty());

    // Horizontal: 16 high, the same across.
    auto* hor = new ScrollBar();
    hor->SetAttribute(u"hor", u"true");
    EXPECT_EQ(hor->GetFixedHeight(), 16);
    EXPECT_EQ(hor->GetFixedWidth(), PlaceHolder::kStretch);
    hor->SetScrollRange(600);
    hor->SetScrollPos(150);
    // This bar has no parent to lay it out, so it is positioned directly, and it must be deleted
    // by hand below. Its thumb offsets are those of the vertical bar, 47 to 89, moved to the x
    // axis.
    hor->SetPos(Rect(0, 300, 200, 316));
    EXPECT_EQ(hor->GetThumbRect(), Rect(47, 300, 89, 316));
    delete hor;
}

TEST_F(ScrollBarTest, RangesAndValuesAreClamped) {
    ScrollBar* bar = AddBar(600, 150);
    EXPECT_TRUE(bar->IsVisible());
    // A range of 0 hides the bar and pulls the old value of 150 down to 0.
    bar->SetScrollRange(0);
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(bar->GetScrollValue(), 0);
    bar->SetScrollRange(50);  // auto-hide: the owner fades it in, the range does not
    EXPECT_FALSE(bar->IsVisible());
    bar->SetScrollRange(0);
    // With auto-hide off, the range alone decides visibility, so the next nonzero range shows the
    // bar.
    bar->SetAttribute(u"autohidescroll", u"false");
    bar->SetScrollRange(50);
    EXPECT_TRUE(bar->IsVisible());

    struct Case {
        int64_t range, value, want_range, want_value;
    };
    // Negative ranges become 0 and values are held within 0 to the range. The large rows guard the
    // thumb arithmetic: 2^40 does not fit in 32 bits, and adding the bar's length to INT64_MAX
    // would overflow 64.
    const Case cases[] = {
        {-5, 3, 0, 0},
        {600, -1, 600, 0},
        {600, 601, 600, 600},
        {int64_t{1} << 40, int64_t{1} << 40, int64_t{1} << 40, int64_t{1} << 40},
        {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
        {INT64_MAX, INT64_MIN, INT64_MAX, 0},
    };
    for (const Case& c : cases) {
        bar->SetScrollRange(c.range);
        bar->SetScrollPos(c.value);
        EXPECT_EQ(bar->GetScrollRange(), c.want_range);
        EXPECT_EQ(bar->GetScrollValue(), c.want_value);
        const Rect thumb = bar->GetThumbRect();
        // Whatever the range, the thumb stays on the track between the buttons, 16 to 184.
        EXPECT_GE(thumb.top, 16);
        EXPECT_LE(thumb.bottom, 184);
    }
    bar->SetScrollRange(int64_t{1} << 40);
    bar->SetScrollPos(int64_t{1} << 40);
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 154, 16, 184));
}

TEST_F(ScrollBarTest, ThumbDragAppliesOnTheNextTick) {
    ScrollableBox* box = AddBox();
    ScrollBar* bar = box->GetVerticalScrollBar();
    ASSERT_EQ(box->GetScrollRange().cy, 600);
    ASSERT_TRUE(bar->IsVisible());
    EXPECT_EQ(bar->GetPos(), Rect(84, 0, 100, 200));
    EXPECT_EQ(bar->GetThumbRect(), Rect(84, 16, 100, 58));
    // The press lands inside the thumb (16 to 58), so it starts a drag and not a page. Later moves
    // count from this y of 30.
    fake_.Press(hwnd(), {90, 30});
    EXPECT_EQ(bar->GetThumbState(), ScrollBar::kPushed);
    fake_.Move(hwnd(), {90, 114});
    EXPECT_EQ(box->GetScrollPos().y, 0);  // not on the move
    TicksUntil(bar, 1);
    EXPECT_EQ(box->GetScrollPos().y, 400);  // 84 x 600 / 126
    // 470 px below the press would give about 2238, which is clamped to the range.
    fake_.Move(hwnd(), {90, 500});
    TicksUntil(bar, 2);
    EXPECT_EQ(box->GetScrollPos().y, 600);
    // The release point lies well outside the bar and must still end the drag. The tick count then
    // stands still, which shows that the repeat timer has stopped.
    fake_.Release(hwnd(), {300, 500});
    EXPECT_EQ(bar->GetThumbState(), ScrollBar::kNormal);
    EXPECT_FALSE(bar->IsMouseDown());
    const int ticks = bar->GetRepeatTicks();
    Advance(200);
    EXPECT_EQ(bar->GetRepeatTicks(), ticks);
}

TEST_F(ScrollBarTest, ButtonsRepeatFromTheSixthTick) {
    ScrollBar* bar = AddBar(600, 100);
    // The press itself moves one line of 8, from 100 to 108. Ticks 1 to 5 are the delay before
    // repeating, and from the sixth on each tick adds another 8.
    fake_.Press(hwnd(), {8, 190});
    EXPECT_EQ(bar->GetScrollValue(), 108);
    EXPECT_EQ(bar->GetButton2State(), ScrollBar::kPushed);
    TicksUntil(bar, 5);
    EXPECT_EQ(bar->GetScrollValue(), 108);
    TicksUntil(bar, 6);
    EXPECT_EQ(bar->GetScrollValue(), 116);
    TicksUntil(bar, 7);
    EXPECT_EQ(bar->GetScrollValue(), 124);
    fake_.Release(hwnd(), {8, 190});
    EXPECT_EQ(bar->GetButton2State(), ScrollBar::kNormal);
    Advance(300);
    EXPECT_EQ(bar->GetScrollValue(), 124);

    fake_.Press(hwnd(), {8, 5});
    EXPECT_EQ(bar->GetScrollValue(), 116);
    TicksUntil(bar, 6);
    EXPECT_EQ(bar->GetScrollValue(), 108);
    fake_.Release(hwnd(), {8, 5});
}

TEST_F(ScrollBarTest, RailPagesUntilTheThumbReachesTheCursor) {
    ScrollBar* bar = AddBar(600, 0);
    ASSERT_EQ(bar->GetThumbRect(), Rect(0, 16, 16, 58));
    fake_.Press(hwnd(), {8, 130});  // below the thumb: one page of the bar's length
    // At value 200 the thumb covers 16 + 126 x 200 / 600 = 58 to 100, still above the cursor at
    // 130, so a second page follows once the delay is over.
    EXPECT_EQ(bar->GetScrollValue(), 200);
    TicksUntil(bar, 5);
    EXPECT_EQ(bar->GetScrollValue(), 200);
    TicksUntil(bar, 6);  // the cursor is read through the window layer
    EXPECT_EQ(bar->GetScrollValue(), 400);
    EXPECT_EQ(bar->GetThumbRect(), Rect(0, 100, 16, 142));
    TicksUntil(bar, 9);  // the thumb is under the cursor: paging stops
    EXPECT_EQ(bar->GetScrollValue(), 400);
    // The button is still down, so paging resumes when the cursor leaves the thumb. It now lies
    // above the thumb, and the direction turns round: 400 - 200 = 200.
    fake_.Move(hwnd(), {8, 20});
    TicksUntil(bar, 10);
    EXPECT_EQ(bar->GetScrollValue(), 200);
    fake_.Release(hwnd(), {8, 20});
}

TEST_F(ScrollBarTest, PaintsFiveLayersAndHotButtonsWhileTheThumbIsPushed) {
    ScrollBar* bar = AddBar(600, 150);
    bar->ApplyAttributeList(
        u"bknormalimage=\"red.png\" button1normalimage=\"green.png\" button1hotimage=\"blue.png\" "
        u"button2normalimage=\"green.png\" thumbnormalimage=\"yellow.png\" railnormalimage=\"cyan.png\"");
    test::RecordingContext context;
    context.Resize(20, 200);
    // Builds ARGB from bytes stored blue first, to compare with the constants below. Rows are
    // taken to be exactly width x 4 bytes long.
    auto pixel = [&context](int x, int y) {
        const uint8_t* p = context.GetBits() + (y * context.GetWidth() + x) * 4;
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    };
    auto paint = [&] {
        context.Clear();
        bar->PaintWithAlpha(&context, Rect(0, 0, 20, 200));
    };
    paint();
    // At value 150 the thumb runs from 47 to 89 with its centre at 68, so the grip covers 68 - 8
    // to 68 + 8. The samples at 59 and 76 sit just outside it, as the bottom edge is exclusive.
    EXPECT_EQ(pixel(8, 8), 0xFF00FF00u);    // button 1
    EXPECT_EQ(pixel(8, 30), 0xFFFF0000u);   // background between button 1 and the thumb
    EXPECT_EQ(pixel(8, 50), 0xFFFFFF00u);   // thumb
    EXPECT_EQ(pixel(8, 65), 0xFF00FFFFu);   // the grip: 16 px centred on the thumb (60 to 76)
    EXPECT_EQ(pixel(8, 59), 0xFFFFFF00u);
    EXPECT_EQ(pixel(8, 76), 0xFFFFFF00u);
    EXPECT_EQ(pixel(8, 120), 0xFFFF0000u);
    EXPECT_EQ(pixel(8, 190), 0xFF00FF00u);  // button 2
    EXPECT_EQ(pixel(18, 100), 0u);          // nothing outside the bar
    // The thumb pushed: a normal button shows its hot picture (button 2 has none: normal).
    fake_.Press(hwnd(), {8, 50});
    paint();
    EXPECT_EQ(pixel(8, 8), 0xFF0000FFu);
    EXPECT_EQ(pixel(8, 190), 0xFF00FF00u);
    EXPECT_EQ(pixel(8, 50), 0u);  // no pushed thumb picture: the thumb itself has no fallback
    EXPECT_EQ(pixel(8, 65), 0xFF00FFFFu);  // the grip falls back to normal
    fake_.Release(hwnd(), {8, 50});
}

TEST_F(ScrollBarTest, WheelOverTheBarScrollsItsBox) {
    ScrollableBox* box = AddBox();
    // The point is over the bar (x 84 to 100), not the content. One notch is 30 px, reached by an
    // animation, hence the wait.
    Wheel(90, 100, -120);
    Advance(500);
    EXPECT_EQ(box->GetScrollPos().y, 30);
}

TEST_F(ScrollBarTest, FocusLossEndsTheDrag) {
    ScrollableBox* box = AddBox();
    ScrollBar* bar = box->GetVerticalScrollBar();
    fake_.Press(hwnd(), {90, 30});
    ASSERT_TRUE(bar->IsMouseDown());
    // The window loses the focus while the button is down, with no release message. The move that
    // follows must neither tick nor scroll.
    window_->HandleMessage(platform::WM_KILLFOCUS, 0, 0);
    EXPECT_FALSE(bar->IsMouseDown());
    EXPECT_EQ(bar->GetThumbState(), ScrollBar::kNormal);
    const int ticks = bar->GetRepeatTicks();
    fake_.Move(hwnd(), {90, 150});
    Advance(300);
    EXPECT_EQ(bar->GetRepeatTicks(), ticks);
    EXPECT_EQ(box->GetScrollPos().y, 0);
}

TEST_F(ScrollBarTest, BoxDeletedWhileARepeatRuns) {
    ScrollableBox* box = AddBox();
    // Holds button 2 (y 184 to 200) so that a repeat is pending when the box goes away. Settling
    // runs the posted deletion before the clock moves on; the test passes if the late ticks and
    // the release touch nothing that was freed.
    fake_.Press(hwnd(), {90, 190});
    root_->Remove(box);
    Settle();
    Advance(500);  // the repeat timer died with its bar
    fake_.Release(hwnd(), {90, 190});
    SUCCEED();
}

TEST_F(ScrollBarTest, FactoryNames) {
    std::unique_ptr<Control> made(MarkupBuilder::CreateControl(u"ScrollBar"));
    // The cast gives null if the factory made some other control, and the assertion stops the test
    // before the pointer is used.
    auto* bar = dynamic_cast<ScrollBar*>(made.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsFloat());
    EXPECT_TRUE(bar->IsReleaseOnFocusLoss());
    EXPECT_EQ(bar->GetFixedWidth(), 16);
}

}  // namespace
}  // namespace ui
