/*
 * Checks where layouts put their children and which size they report. Most tests call ArrangeChild
 * or EstimateSizeByChild directly with a list of children and a rectangle, then read the
 * children's positions; no window takes part in these. Children made by Fixed have set sizes,
 * while plain controls stretch and share what is left. The display scale is shared by the whole
 * process and one test changes it, so it is reset before and after each test.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"

namespace ui {
namespace {

// A width or height of -1 leaves that side stretching, so Fixed(100, -1) is fixed in a row's
// direction and fills its height. The control comes back as a raw pointer for the caller to add to
// a box.
Control* Fixed(int w, int h, Rect margin = Rect()) {
    auto* c = new Control();
    c->SetFixedWidth(w);
    c->SetFixedHeight(h);
    c->SetMargin(margin, false);
    return c;
}

class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override { DpiScale::GetInstance().ResetForTesting(); }
    void TearDown() override { DpiScale::GetInstance().ResetForTesting(); }
};

TEST_F(LayoutTest, RowWorkedExampleAndItsColumnMirror) {
    for (bool horizontal : {true, false}) {
        SCOPED_TRACE(horizontal ? "row" : "column");
        // The cast gives both branches of the conditional one type, as HBox and VBox pointers do
        // not convert to each other.
        std::unique_ptr<Box> box(horizontal ? static_cast<Box*>(new HBox()) : new VBox());
        box->GetLayout()->SetChildMargin(10);
        auto* first = horizontal ? Fixed(100, -1, Rect(5, 0, 5, 0)) : Fixed(-1, 100, Rect(0, 5, 0, 5));
        auto* second = new Control();
        auto* third = new Control();
        horizontal ? third->SetMinWidth(150) : third->SetMinHeight(150);
        for (Control* c : {first, second, third}) box->Add(c);
        const Rect rect = horizontal ? Rect(0, 0, 300, 40) : Rect(0, 0, 40, 300);
        // The fixed child takes 100 plus margins of 5 + 5, and two gaps take 20, so 170 of the 300
        // are left, 85 for each stretching child. The second runs from 5 + 100 + 5 + 10 = 120 to
        // 205. The third starts at 215 and is raised to its minimum of 150, so it ends at 365,
        // past the rectangle; the returned size says so.
        const Size needed = box->GetLayout()->ArrangeChild({first, second, third}, rect);
        auto span = [horizontal](Control* c) {
            const Rect r = c->GetPos();
            // Reading just the side along the layout's direction lets the row and the column share
            // the same expected numbers.
            return horizontal ? std::pair{r.left, r.right} : std::pair{r.top, r.bottom};
        };
        EXPECT_EQ(span(first), (std::pair{5, 105}));
        EXPECT_EQ(span(second), (std::pair{120, 205}));
        EXPECT_EQ(span(third), (std::pair{215, 365}));
        EXPECT_EQ(horizontal ? needed.cx : needed.cy, 365);
        // The other axis: stretch to the whole rect.
        EXPECT_EQ(horizontal ? second->GetPos().GetHeight() : second->GetPos().GetWidth(), 40);
    }
}

TEST_F(LayoutTest, StretchSharesAndClamps) {
    HBox box;
    auto* a = new Control();
    auto* b = new Control();
    box.Add(a);
    box.Add(b);
    box.GetLayout()->ArrangeChild({a, b}, Rect(0, 0, 101, 10));
    // An odd pixel goes to the earlier child: 101 is split into 51 and 50.
    EXPECT_EQ(a->GetPos(), Rect(0, 0, 51, 10));
    EXPECT_EQ(b->GetPos(), Rect(51, 0, 101, 10));

    // A clamped stretch child gives nothing back: the space stays empty.
    a->SetMaxWidth(40);
    auto* c = Fixed(10, 10);
    box.Add(c);
    // The stretching child is offered 200 - 10 = 190 but stops at 40, and the fixed one follows
    // right after it. The second child is still in the box but not in the list, and takes no space
    // here.
    box.GetLayout()->ArrangeChild({a, c}, Rect(0, 0, 200, 10));
    EXPECT_EQ(a->GetPos(), Rect(0, 0, 40, 10));
    EXPECT_EQ(c->GetPos(), Rect(40, 0, 50, 10));
}

TEST_F(LayoutTest, OverfullColumnGivesStretchZeroThenItsMinimum) {
    VBox box;
    auto* big = Fixed(-1, 100);
    auto* stretch = new Control();
    auto* with_min = new Control();
    with_min->SetMinHeight(7);
    for (Control* c : {big, stretch, with_min}) box.Add(c);
    // The fixed 100 already exceeds the 50 available, so the stretching children share nothing.
    // One gets height 0, and the other is raised to its minimum of 7 and starts at 100, below the
    // rectangle.
    box.GetLayout()->ArrangeChild({big, stretch, with_min}, Rect(0, 0, 30, 50));
    EXPECT_EQ(stretch->GetPos().GetHeight(), 0);
    EXPECT_EQ(with_min->GetPos().GetHeight(), 7);
    EXPECT_EQ(with_min->GetPos().top, 100);
}

TEST_F(LayoutTest, AsymmetricClamps) {
    // "maxheight" "stretch" (-1) collapses a child; "maxwidth" "stretch" means no maximum.
    HBox row;
    auto* c = Fixed(30, 20);
    c->SetAttribute(u"maxheight", u"stretch");
    c->SetAttribute(u"maxwidth", u"stretch");
    row.Add(c);
    row.GetLayout()->ArrangeChild({c}, Rect(0, 0, 100, 100));
    EXPECT_EQ(c->GetPos().GetWidth(), 30);
    EXPECT_EQ(c->GetPos().GetHeight(), 0);
}

TEST_F(LayoutTest, Tiles) {
    TileBox box;
    TileLayout* tiles = static_cast<TileLayout*>(box.GetLayout());
    box.SetAttribute(u"itemsize", u"100,20");
    std::vector<Control*> items;
    for (int i = 0; i < 5; ++i) {
        auto* c = new Control();  // stretch: fills its cell
        // The last tile is made higher than the item size, to show that a row follows its tallest
        // tile.
        c->SetFixedHeight(i == 4 ? 30 : 20);
        box.Add(c);
        items.push_back(c);
    }
    // At 100 pixels an item, 350 has room for 3 columns, and these share the whole width as 117,
    // 117 and 116.
    const Size size = tiles->ArrangeChild(items, Rect(0, 0, 350, 500));
    EXPECT_EQ(tiles->GetColumns(), 3);
    EXPECT_EQ(items[0]->GetPos(), Rect(0, 0, 117, 20));
    EXPECT_EQ(items[1]->GetPos(), Rect(117, 0, 234, 20));
    EXPECT_EQ(items[2]->GetPos(), Rect(234, 0, 350, 20));
    // The second row is as high as its tallest tile; the 20-high tile is centred in it.
    EXPECT_EQ(items[3]->GetPos(), Rect(0, 25, 117, 45));
    EXPECT_EQ(items[4]->GetPos(), Rect(117, 20, 234, 50));
    EXPECT_EQ(size, (Size{350, 50}));

    // "columns" with item width 0 stays whatever the width.
    TileBox fixed_columns;
    fixed_columns.SetAttribute(u"columns", u"4");
    fixed_columns.SetAttribute(u"columns", u"0");  // ignored
    auto* t = static_cast<TileLayout*>(fixed_columns.GetLayout());
    auto* one = new Control();
    fixed_columns.Add(one);
    t->ArrangeChild({one}, Rect(0, 0, 1000, 100));
    EXPECT_EQ(t->GetColumns(), 4);
    // One child does not widen its cell: 1000 / 4 = 250.
    EXPECT_EQ(one->GetPos().GetWidth(), 250);
    t->ArrangeChild({one}, Rect(0, 0, 10, 100));
    EXPECT_EQ(t->GetColumns(), 4);
}

TEST_F(LayoutTest, EstimatesAndPadding) {
    Box plain;
    plain.GetLayout()->SetPadding(Rect(1, 2, 3, 4), false);
    // Without children the estimate stays at its starting value of -9999, and the padding is added
    // all the same: 1 + 3 across and 2 + 4 down.
    EXPECT_EQ(plain.GetLayout()->EstimateSizeByChild({}, Size{100, 100}), (Size{-9999 + 4, -9999 + 6}));

    HBox row;
    row.GetLayout()->SetChildMargin(5);
    auto* a = Fixed(10, 20, Rect(1, 1, 1, 1));
    auto* b = Fixed(30, 5);
    row.Add(a);
    row.Add(b);
    // The first child takes 10 + 1 + 1 = 12, the second 30 and the gap 5, 47 in all. The height is
    // the larger of 20 + 2 and 5.
    EXPECT_EQ(row.GetLayout()->EstimateSizeByChild({a, b}, Size{100, 100}), (Size{12 + 30 + 5, 22}));

    Box scaled;
    scaled.SetAttribute(u"padding", u"4,4,4,4");
    EXPECT_EQ(scaled.GetLayout()->GetPadding(), Rect(4, 4, 4, 4));
    DpiScale::GetInstance().SetEnabled(true);
    DpiScale::GetInstance().SetScale(150);
    // The same text now gives 4 * 1.5 = 6. Below, 3 * 1.5 = 4.5 is rounded up to 5.
    scaled.SetAttribute(u"padding", u"4,4,4,4");
    EXPECT_EQ(scaled.GetLayout()->GetPadding(), Rect(6, 6, 6, 6));
    scaled.SetAttribute(u"childmargin", u"3");
    EXPECT_EQ(scaled.GetLayout()->GetChildMargin(), 5);
}

// Text of 300 px at one line of 10 px, wrapping to the width it is given.
class WrappingText : public Control {
public:
    Size EstimateText(Size, bool&) override {
        ++estimates;
        // The number of lines is rounded up: at width 100 this is (300 + 99) / 100 = 3 lines, so
        // 30 high. The test for a positive width keeps out zero, which would divide by zero, and
        // the negative placeholders.
        if (fixed_width_ > 0) return Size{fixed_width_, (300 + fixed_width_ - 1) / fixed_width_ * 10};
        return Size{300, 10};
    }
    int estimates = 0;
};

TEST_F(LayoutTest, AutoTextWiderThanTheSpaceIsEstimatedAgainAtItsWidth) {
    platform::ScopedFakeBackend fake;
    test::HostWindow window;
    auto* root = new Box();
    window.SetRoot(root);
    auto* text = new WrappingText();
    text->SetAttribute(u"width", u"auto");
    text->SetAttribute(u"height", u"auto");
    text->SetAttribute(u"maxwidth", u"stretch");
    root->Add(text);
    // Building the tree has asked for an arrangement already. Both marks are cleared so that the
    // last check sees only what SetFloatPos asks for.
    root->SetArrangePending(false);
    window.SetArrange(false);
    // The first estimate is 300 wide, too much for 100, so the text is measured again with its
    // width held at 100, which gives 100 by 30. The width must then be automatic again, or later
    // texts would keep the old size.
    const Size size = Layout::SetFloatPos(text, Rect(0, 0, 100, 200));
    EXPECT_EQ(size, (Size{100, 30}));
    EXPECT_EQ(text->GetPos(), Rect(0, 0, 100, 30));
    EXPECT_EQ(text->GetFixedWidth(), PlaceHolder::kAuto);
    EXPECT_EQ(text->estimates, 2);
    // No arrangement was asked for on the way.
    EXPECT_FALSE(window.IsArrangeNeeded());
}

TEST_F(LayoutTest, BadNumbersNeverBreakTheLayout) {
    // The list mixes the small negative numbers that can act as placeholders with the 32-bit
    // limits. Two sizes of 1 << 30 already add up to more than an int32 can hold.
    const int32_t values[] = {0, -1, -2, -5, std::numeric_limits<int32_t>::max(),
                              std::numeric_limits<int32_t>::min(), 1 << 30};
    for (int32_t v : values) {
        for (int kind = 0; kind < 4; ++kind) {
            std::unique_ptr<Box> box(kind == 0 ? new Box() : kind == 1 ? static_cast<Box*>(new HBox())
                                     : kind == 2 ? static_cast<Box*>(new VBox()) : new TileBox());
            box->GetLayout()->SetPadding(Rect(v, v, v, v), false);
            box->GetLayout()->SetChildMargin(v);
            // The first number does not fit in 32 bits, so the parsing of the attribute is tried
            // as well.
            box->SetAttribute(u"itemsize", u"99999999999,5");
            std::vector<Control*> items;
            for (int i = 0; i < 3; ++i) {
                // The first child gets the bad width and the second the bad height; the bad
                // margins and bounds go to all three.
                auto* c = Fixed(i == 0 ? v : 10, i == 1 ? v : 10, Rect(v, v, v, v));
                c->SetMinWidth(v);
                c->SetMaxHeight(v);
                box->Add(c);
                items.push_back(c);
            }
            // No result is compared from here on: the calls have to run to the end for each value
            // and kind of box.
            box->GetLayout()->ArrangeChild(items, Rect(0, 0, v, v));
            box->GetLayout()->ArrangeChild(items, Rect(0, 0, 0, 0));
            box->GetLayout()->EstimateSizeByChild(items, Size{v, v});
            box->SetFixedWidth(PlaceHolder::kAuto);
            box->EstimateSize(Size{v, v});
            // For a positive value this rectangle is inside out, with its right edge left of its
            // left edge.
            box->SetPos(Rect(v, v, 0, 0));
        }
    }
}

}  // namespace
}  // namespace ui
