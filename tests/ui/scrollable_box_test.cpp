/*
 * Checks how a scrollable box turns content size into a scroll range and how keys, wheel,
 * animations and content changes move its position within it. Most tests build a column, let the
 * fake backend run posted layout and paint, then scroll and compare positions with hand-computed
 * values. Layout changes need such a settling step before the range is read, while a plain
 * position change shows at once. Others look at what follows from the position: the pixels drawn,
 * the control found under a point, and which row pictures stay in memory.
 */
#include "ui/scrollable_box.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/window/keys.h"
#include "tests/ui/scroll_test_util.h"

namespace ui {
namespace {

// Columns are 400 high, so the vertical range is the sum of the row heights less 400, or 0 if that
// is negative.
class ScrollableBoxTest : public test::ScrollFixture {
protected:
    // A column 200 x 400 at the top-left with a vertical bar (shown whenever active) and rows of
    // the given heights.
    ScrollableBox* AddColumn(const std::vector<int>& heights, const std::u16string& attributes = u"") {
        auto* box = new ScrollableBox(new VLayout());
        box->SetFixedWidth(200);
        box->SetFixedHeight(400);
        box->SetAttribute(u"vscrollbar", u"true");
        box->GetVerticalScrollBar()->SetAutoHideScroll(false);
        // Extra attributes are applied after the defaults, so a test can override them, and before
        // the rows are added.
        if (!attributes.empty()) box->ApplyAttributeList(attributes);
        for (int h : heights) box->Add(Row(h));
        root_->Add(box);
        // Adding only posts the arrangement; without this the range and the row positions would
        // not be ready for the caller.
        Settle();
        return box;
    }
    static Control* Row(int height) {
        auto* row = new Control();
        row->SetFixedHeight(height);
        return row;
    }
    // Counts scroll events in changes_ from here on; the return value is constant and carries no
    // count. The handler keeps a pointer to the member, which is valid because TearDown destroys
    // the window, and the box with it, before the fixture goes.
    int ScrollChanges(ScrollableBox* box) {
        int* count = &changes_;
        box->AttachEvent(EventKind::ScrollChange, [count](EventArgs*) {
            ++*count;
            return true;
        });
        return 0;
    }

    int changes_ = 0;
};

TEST_F(ScrollableBoxTest, RangeAndPaging) {
    ScrollableBox* box = AddColumn({1000});
    EXPECT_EQ(box->GetScrollRange(), (Size{0, 600}));
    EXPECT_TRUE(box->GetVerticalScrollBar()->IsVisible());
    EXPECT_EQ(box->GetVerticalScrollBar()->GetPos(), Rect(184, 0, 200, 400));
    // A page is the view height of 400. The second one would reach 800 and is clamped to 1000 -
    // 400 = 600; one page up from there gives 200.
    box->PageDown();
    EXPECT_EQ(box->GetScrollPos().y, 400);
    box->PageDown();
    EXPECT_EQ(box->GetScrollPos().y, 600);
    box->PageUp();
    EXPECT_EQ(box->GetScrollPos().y, 200);
    box->ScrollToTop();
    EXPECT_EQ(box->GetScrollPos().y, 0);
    // Keys reach the box when it has the focus.
    box->SetFocus();
    Key(platform::VK_NEXT);
    EXPECT_EQ(box->GetScrollPos().y, 400);
    Key(platform::VK_HOME);
    EXPECT_EQ(box->GetScrollPos().y, 0);
    // The horizontal axis has no bar: it never moves.
    box->SetScrollPos(Point{50, 10});
    EXPECT_EQ(box->GetScrollPos(), (Point{0, 10}));
    box->LineRight();
    EXPECT_EQ(box->GetScrollPos().x, 0);
}

TEST_F(ScrollableBoxTest, WheelNotchesAnimateAndAddUp) {
    ScrollableBox* box = AddColumn({1000});
    Wheel(50, 50, -120);
    EXPECT_LT(box->GetScrollPos().y, 30);  // animated, not jumped
    Advance(400);
    EXPECT_EQ(box->GetScrollPos().y, 30);
    // Three quick notches aim 90 px below the start.
    Wheel(50, 50, -120);
    Advance(16);
    Wheel(50, 50, -120);
    Wheel(50, 50, -120);
    EXPECT_EQ(box->GetScrollAnimation().GetEndValue(), 120);
    Advance(600);
    EXPECT_EQ(box->GetScrollPos().y, 120);
    // Up again; an animated line up near the top stops at 0.
    box->SetScrollPosY(10);
    box->LineUp(-1, true);
    Advance(600);
    EXPECT_EQ(box->GetScrollPos().y, 0);
    // Setting a position directly must win over an earlier animation, so the clock runs on to give
    // a leftover one the chance to overwrite it.
    box->SetScrollPosY(100);
    Advance(600);
    EXPECT_EQ(box->GetScrollPos().y, 100);  // the stopped animation does not come back
    // Wheel deltas of any size: one unit at most, and nothing beyond the ends.
    for (int64_t delta : {int64_t{INT32_MIN}, int64_t{-1} << 40, INT64_MIN, int64_t{0}}) {
        box->SetScrollPosY(590);
        box->SendEvent(EventKind::ScrollWheel, static_cast<platform::WParam>(delta));
        Advance(600);
        EXPECT_EQ(box->GetScrollPos().y, delta == 0 ? 590 : 600);
    }
    for (int64_t delta : {int64_t{INT32_MAX}, INT64_MAX}) {
        box->SetScrollPosY(10);
        box->SendEvent(EventKind::ScrollWheel, static_cast<platform::WParam>(delta));
        Advance(600);
        EXPECT_EQ(box->GetScrollPos().y, 0);
    }
}

TEST_F(ScrollableBoxTest, HoldEndKeepsTheLastRowInView) {
    ScrollableBox* box = AddColumn(std::vector<int>(10, 100), u"holdend=\"true\"");
    ASSERT_EQ(box->GetScrollRange().cy, 600);
    // The box has to stand at the end before the row is added, as only then does it follow the new
    // end from 600 to 700. Scrolled away to 100, it keeps its place when the next row arrives.
    box->ScrollToBottom(false, false);
    box->Add(Row(100));
    Settle();
    EXPECT_EQ(box->GetScrollRange().cy, 700);
    EXPECT_EQ(box->GetScrollPos().y, 700);
    box->SetScrollPosY(100);
    box->Add(Row(100));
    Settle();
    EXPECT_EQ(box->GetScrollRange().cy, 800);
    EXPECT_EQ(box->GetScrollPos().y, 100);
}

TEST_F(ScrollableBoxTest, ShrinkingContentHidesTheBar) {
    ScrollableBox* box = AddColumn({300, 300});
    box->SetScrollPosY(200);
    ScrollBar* bar = box->GetVerticalScrollBar();
    ASSERT_TRUE(bar->IsVisible());
    // The content drops from 600 to 300, less than the view, so the range falls to 0 and the old
    // position of 200 has to go back to 0 with it.
    box->RemoveAt(1);
    Settle();
    EXPECT_EQ(bar->GetScrollRange(), 0);
    EXPECT_EQ(bar->GetScrollValue(), 0);
    EXPECT_FALSE(bar->IsVisible());
    EXPECT_EQ(box->GetScrollPos().y, 0);
    // Content of height 0, and no content at all.
    box->GetItemAt(0)->SetFixedHeight(0);
    Settle();
    EXPECT_EQ(box->GetScrollRange().cy, 0);
    box->RemoveAll();
    Settle();
    EXPECT_EQ(box->GetScrollRange().cy, 0);
    // Paging and line steps on an empty box must stay at 0.
    box->PageDown();
    box->LineDown(-1, false);
    EXPECT_EQ(box->GetScrollPos().y, 0);
}

TEST_F(ScrollableBoxTest, NonFloatingBarNarrowsTheChildren) {
    ScrollableBox* box = AddColumn({100}, u"scrollbarfloat=\"false\"");
    Control* row = box->GetItemAt(0);
    // The bar takes no width while the content fits: 100 is less than 400. With 600 px of content
    // it becomes active, and the row is narrowed by its 16 px to 184.
    EXPECT_EQ(row->GetPos().GetWidth(), 200);
    box->Add(Row(500));
    Settle();
    EXPECT_EQ(box->GetScrollRange().cy, 200);
    EXPECT_EQ(row->GetPos().GetWidth(), 184);
    // The same with the default floating bar: full width.
    ScrollableBox* floating = new ScrollableBox(new VLayout());
    floating->SetFixedWidth(200);
    floating->SetFixedHeight(400);
    floating->SetAttribute(u"vscrollbar", u"true");
    floating->Add(Row(600));
    root_->Add(floating);
    Settle();
    EXPECT_EQ(floating->GetScrollRange().cy, 200);
    EXPECT_EQ(floating->GetItemAt(0)->GetPos().GetWidth(), 200);
}

TEST_F(ScrollableBoxTest, HitTestFindsTheRowDrawnThere) {
    ScrollableBox* box = AddColumn(std::vector<int>(10, 100));
    const char16_t* colours[] = {u"red.png", u"green.png", u"blue.png", u"yellow.png"};
    // The colours repeat every four rows, so neighbouring rows differ and a drawing that is off by
    // a row shows up.
    for (int i = 0; i < 10; ++i) box->GetItemAt(static_cast<size_t>(i))->SetBkImage(colours[i % 4]);
    box->SetScrollPosY(250);
    Settle();
    cairo_surface_t* surface = fake_.BackingSurface(hwnd());
    ASSERT_NE(surface, nullptr);
    // Cairo must finish pending drawing before the pixel memory is read directly.
    cairo_surface_flush(surface);
    auto pixel = [surface](int x, int y) {
        // Rows are found through the stride, since a cairo image row may be longer than width x 4
        // bytes.
        const uint8_t* p = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4;
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    };
    // Saves the picture for viewing when the environment variable names a folder; the checks do
    // not depend on it.
    if (const char* dir = std::getenv("KESTO_TEST_PNG_DIR"))
        cairo_surface_write_to_png(surface, (std::string(dir) + "/scrolled_list.png").c_str());
    EXPECT_EQ(pixel(10, 10), 0xFF0000FFu);   // content 260: row 2
    EXPECT_EQ(pixel(10, 50), 0xFFFFFF00u);   // content 300: row 3
    EXPECT_EQ(pixel(10, 160), 0xFFFF0000u);  // content 410: row 4
    // Row 6 spans content 600 to 700, thus 350 to 450 in the window, and has to be clipped at the
    // box's lower edge of 400.
    EXPECT_EQ(pixel(10, 405), 0u);           // below the box: nothing spills
    // Drawn at y 50 of the window: content y 300, row 3.
    EXPECT_EQ(window_->FindControlAt(Point{10, 50}), box->GetItemAt(3));
    EXPECT_EQ(window_->FindControlAt(Point{10, 399}), box->GetItemAt(6));
    // The bar is found before the rows.
    EXPECT_EQ(window_->FindControlAt(Point{190, 50}), box->GetVerticalScrollBar());
    // Children keep their content coordinates; the offset is the box's position.
    EXPECT_EQ(box->GetItemAt(3)->GetPos().top, 300);
    EXPECT_EQ(box->GetItemAt(3)->GetScrollOffset(), (Point{0, 250}));
    // The point is in window coordinates, and the control adds the offset itself: 50 + 250 = 300,
    // which is the row's top edge and counts as inside.
    EXPECT_TRUE(box->GetItemAt(3)->IsPointInside(Point{10, 50}));
    // A floating child of a vertically scrolled box is not offset.
    auto* badge = new Control();
    badge->SetFloat(true);
    badge->SetFixedWidth(20);
    badge->SetFixedHeight(20);
    box->Add(badge);
    Settle();
    EXPECT_EQ(badge->GetScrollOffset(), (Point{0, 0}));
}

TEST_F(ScrollableBoxTest, HitTestAmongManyRows) {
    // Enough rows for the box's index of its column; one row hidden, one disabled.
    ScrollableBox* box = AddColumn(std::vector<int>(200, 10));
    box->GetItemAt(31)->SetVisible(false);
    box->GetItemAt(33)->SetEnabled(false);
    // Hiding a row moves the later ones up by 10, so positions must be settled before hit tests.
    Settle();
    box->SetScrollPosY(1000);
    // Content y is 1000 + 5 = 1005. With row 31 gone, row 101 starts at 100 x 10 = 1000; in the
    // same way 1395 falls in row 140.
    EXPECT_EQ(window_->FindControlAt(Point{10, 5}), box->GetItemAt(101));
    EXPECT_EQ(window_->FindControlAt(Point{10, 395}), box->GetItemAt(140));
    box->SetScrollPosY(300);
    EXPECT_EQ(window_->FindControlAt(Point{10, 5}), box->GetItemAt(30));
    EXPECT_EQ(window_->FindControlAt(Point{10, 15}), box->GetItemAt(32));  // 31 is hidden: 32 moved up
    EXPECT_EQ(window_->FindControlAt(Point{10, 25}), box->GetItemAt(33));  // disabled rows are still hit
    // x 250 is to the right of the 200 px box, so the root itself is hit.
    EXPECT_EQ(window_->FindControlAt(Point{250, 15}), root_);
}

TEST_F(ScrollableBoxTest, MouseFlagOffPassesTheWheelOut) {
    ScrollableBox* outer = AddColumn({});
    auto* inner = new ScrollableBox(new VLayout());
    inner->SetFixedHeight(300);
    inner->SetAttribute(u"vscrollbar", u"true");
    inner->Add(Row(1000));
    outer->Add(inner);
    outer->Add(Row(500));
    Settle();
    // The outer content is 300 + 500 = 800 in a view of 400, and the inner is 1000 in a view of
    // 300. Both can scroll, so the test shows which of them took the wheel.
    ASSERT_EQ(outer->GetScrollRange().cy, 400);
    ASSERT_EQ(inner->GetScrollRange().cy, 700);
    Wheel(50, 50, -120);
    Advance(400);
    EXPECT_EQ(inner->GetScrollPos().y, 30);
    EXPECT_EQ(outer->GetScrollPos().y, 0);
    // The cursor is still over the inner box, but with its mouse flag off the notch goes to the
    // outer one and the inner stays at 30.
    inner->SetMouseEnabled(false);
    Wheel(50, 50, -120);
    Advance(400);
    EXPECT_EQ(inner->GetScrollPos().y, 30);
    EXPECT_EQ(outer->GetScrollPos().y, 30);
}

TEST_F(ScrollableBoxTest, ScrollChangeOnlyWhenSomethingMoved) {
    ScrollableBox* box = AddColumn({1000});
    ScrollChanges(box);
    // None of these three calls moves anything: the position is already 0, there is no horizontal
    // range, and the box is at the top.
    box->SetScrollPos(Point{0, 0});
    box->SetScrollPos(Point{500, 0});
    box->ScrollToTop();
    EXPECT_EQ(changes_, 0);
    box->SetScrollPosY(100);
    EXPECT_EQ(changes_, 1);
    // Clamped to 600, this is still a real move from 100 and counts once. The page and line steps
    // after it start at the end and count nothing.
    box->SetScrollPosY(100000);
    EXPECT_EQ(changes_, 2);
    box->PageDown();
    box->LineDown(-1, false);
    EXPECT_EQ(changes_, 2);
}

TEST_F(ScrollableBoxTest, AnimatedScrollToBottomSlidesTheDrawing) {
    ScrollableBox* box = AddColumn({1000});
    box->ScrollToBottom(true, true);
    EXPECT_EQ(box->GetScrollPos().y, 600);  // at once
    // The scroll position jumps to the end while the drawing starts 600 px back, where the old
    // view was, and slides until the offset is 0. Code that reads the position therefore sees the
    // final value during the slide.
    EXPECT_EQ(box->GetRenderOffset().y, -600);
    EXPECT_LE(box->GetRenderOffsetAnimation().GetTotalMillSeconds(), 650);
    Advance(300);
    EXPECT_GT(box->GetRenderOffset().y, -600);
    EXPECT_LT(box->GetRenderOffset().y, 0);
    // 300 + 400 = 700 ms is past the longest duration allowed above, 650 ms.
    Advance(400);
    EXPECT_EQ(box->GetRenderOffset().y, 0);
    EXPECT_EQ(box->GetScrollPos().y, 600);
}

TEST_F(ScrollableBoxTest, FarImagesAreUnloadedAndReloaded) {
    // 30 rows are walked one by one; 100 through the box's index of its column.
    for (int count : {30, 100}) {
        SCOPED_TRACE(count);
        root_->RemoveAll();
        Settle();
        // The refresh on first paint happens once and its state is shared by all boxes, so it is
        // reset for the second pass too.
        ScrollableBox::ResetFirstPaintForTesting();
        auto* box = new ScrollableBox(new VLayout());
        box->SetFixedWidth(200);
        box->SetFixedHeight(400);
        box->SetAttribute(u"vscrollbar", u"true");
        std::vector<Control*> rows;
        for (int i = 0; i < count; ++i) {
            Control* row = Row(100);
            row->SetBkImage(u"grey.png");
            // Pictures are loaded up front, so a missing one later proves that the box unloaded
            // it.
            row->LoadImages();
            rows.push_back(row);
            box->Add(row);
        }
        root_->Add(box);
        Settle();  // the first paint refreshes once
        auto loaded = [&rows](int i) { return rows[static_cast<size_t>(i)]->GetBkImageSpec().picture != nullptr; };
        EXPECT_TRUE(loaded(0));
        EXPECT_TRUE(loaded(11));   // 1100 to 1200 meets 0 to 1130
        EXPECT_FALSE(loaded(12));  // 1200 to 1300 is more than 730 px below
        EXPECT_FALSE(loaded(29));
        // The kept zone is the view widened by 730 px at both ends: 1500 - 730 = 770 and 1900 +
        // 730 = 2630. Row 7 (700 to 800) reaches into it and row 6 ends before it.
        box->SetScrollPosY(1500);  // view 1500 to 1900: 770 to 2630 keeps its pictures
        EXPECT_FALSE(loaded(0));
        EXPECT_FALSE(loaded(6));
        EXPECT_TRUE(loaded(7));
        EXPECT_TRUE(loaded(26));
        EXPECT_FALSE(loaded(27));
        box->SetScrollPosY(200);  // back up: 0 to 1330
        EXPECT_TRUE(loaded(0));
        EXPECT_TRUE(loaded(13));
        EXPECT_FALSE(loaded(14));
        EXPECT_FALSE(loaded(26));
        // Notch by notch down to the end and back: after each step exactly the rows within
        // 730 px of the view hold their pictures.
        const int range = box->GetScrollRange().cy;
        std::vector<int> steps;
        for (int y = 0; y <= range; y += 30) steps.push_back(y);
        for (int y = range; y >= 0; y -= 70) steps.push_back(y);
        for (int y : steps) {
            box->SetScrollPosY(y);
            for (int i = 0; i < count; ++i) {
                // Both comparisons are strict, so a row that only touches the zone's edge is
                // unloaded. At y 930 the zone starts at 200, and row 1, which ends at 200, is out.
                const bool near = 100 * (i + 1) > y - 730 && 100 * i < y + 400 + 730;
                ASSERT_EQ(loaded(i), near) << "row " << i << " at " << y;
            }
        }
    }
}

TEST_F(ScrollableBoxTest, BarsTakeTheirSkinClasses) {
    // The classes must be registered before the box creates its bars, which read them at that
    // point.
    SkinRegistry::AddClass(u"vscrollbar", u"width=\"10\" linesize=\"5\"");
    SkinRegistry::AddClass(u"hscrollbar", u"height=\"12\"");
    auto* box = new ScrollableBox(new VLayout());
    box->ApplyAttributeList(u"vscrollbar=\"true\" hscrollbar=\"true\" scrollbarpadding=\"1,2,3,4\"");
    box->SetFixedWidth(200);
    box->SetFixedHeight(400);
    box->Add(Row(1000));
    root_->Add(box);
    Settle();
    EXPECT_EQ(box->GetVerticalScrollBar()->GetFixedWidth(), 10);
    EXPECT_EQ(box->GetVerticalScrollBar()->GetLineSize(), 5);
    EXPECT_TRUE(box->GetHorizontalScrollBar()->IsHorizontal());
    EXPECT_EQ(box->GetHorizontalScrollBar()->GetFixedHeight(), 12);
    // The padding is left, top, right, bottom. The right edge is 200 - 3 = 197 and the left 197 -
    // 10 = 187; the height runs from 2 to 400 - 4 = 396, and the horizontal bar takes nothing off
    // it.
    EXPECT_EQ(box->GetVerticalScrollBar()->GetPos(), Rect(187, 2, 197, 396));
    // Turning the bars off removes them, so pointers fetched earlier must not be used afterwards.
    // The range becomes 0 although the content is still 1000 high.
    box->EnableScrollBars(false, false);
    EXPECT_EQ(box->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(box->GetScrollRange(), (Size{0, 0}));
}

}  // namespace
}  // namespace ui
