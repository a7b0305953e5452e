/*
 * Checks how a layout node stores its sizes, hands an arrange request up its chain of ancestors,
 * and reports damage to its window. The nodes are mostly stack objects wired together with
 * SetWindow; a test clears their flags after the wiring, makes one call and reads which flags that
 * call raised. Damage is read from the update rectangle of a fake native window, and paints are
 * counted by its window procedure once the fake backend has run until idle. The DPI scale is a
 * process-wide singleton, so the fixture resets it on both sides of each test.
 */
#include "ui/place_holder.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"
#include "ui/window.h"

namespace ui {
namespace {

// A node whose flags the test may set.
template <typename Base>
class Flags : public Base {
public:
    using Base::internal_visible_;
    using Base::visible_;
    // Wiring and setters may leave marks behind, so this has to come after them and right before
    // the call under test; otherwise a check for a raised flag proves nothing.
    void ClearFlags() {
        this->need_estimate_ = false;
        this->arrange_pending_ = false;
        this->cache_stale_ = false;
    }
};
using Node = Flags<PlaceHolder>;
using RootBox = Flags<Box>;

// A container scrolled by (0, 30) with a vertical bar.
class ScrolledBox : public Node {
public:
    bool HasVerticalScrollRange() const override { return true; }
    bool HasScrollRange() const override { return true; }
    Point GetScrollPos() const override { return {0, 30}; }
};

class TestWindow : public Window {
public:
    TestWindow(platform::WindowHandle handle, bool layered) {
        hwnd_ = handle;
        layered_ = layered;
    }
};

// The window procedure is a plain function and carries no state of its own, so the count is
// global; a test sets it to 0 before counting.
int g_paints = 0;
platform::LResult CountPaints(platform::WindowHandle h, uint32_t m, platform::WParam w,
                              platform::LParam l) {
    if (m == platform::WM_PAINT) ++g_paints;
    return platform::DefWindowProc(h, m, w, l);
}

class PlaceHolderTest : public ::testing::Test {
protected:
    void SetUp() override { DpiScale::GetInstance().ResetForTesting(); }
    void TearDown() override { DpiScale::GetInstance().ResetForTesting(); }
    static void Scale150() {
        DpiScale::GetInstance().SetEnabled(true);
        DpiScale::GetInstance().SetScale(150);
    }
};

TEST_F(PlaceHolderTest, FixedMinimumAndMaximumSizes) {
    Scale150();
    Node n;
    // Negative values are markers, not lengths, and stay unscaled: at 150 percent -1 would round
    // to -2 and -2 would become -3, which is not accepted here but stored as kStretch.
    n.SetFixedWidth(-3);
    EXPECT_EQ(n.GetFixedWidth(), PlaceHolder::kStretch);
    n.SetFixedWidth(-2);
    EXPECT_EQ(n.GetFixedWidth(), -2);
    n.SetFixedWidth(-1);
    EXPECT_EQ(n.GetFixedWidth(), -1);
    n.SetFixedWidth(10);
    EXPECT_EQ(n.GetFixedWidth(), 15);
    n.SetFixedWidth(10, true, false);
    EXPECT_EQ(n.GetFixedWidth(), 10);
    n.SetFixedHeight(-2);
    EXPECT_EQ(n.GetFixedHeight(), -2);
    n.SetFixedHeight(3);
    EXPECT_EQ(n.GetFixedHeight(), 5);  // MulDiv(3, 150, 100)

    n.SetMinWidth(-5);
    EXPECT_EQ(n.GetMinWidth(), -1);  // a negative minimum is ignored
    n.SetMinWidth(20);
    EXPECT_EQ(n.GetMinWidth(), 30);
    // A negative maximum goes through the scaling as well: -4 * 1.5 = -6.
    n.SetMaxHeight(-4);
    EXPECT_EQ(n.GetMaxHeight(), -6);  // a negative maximum is stored
    EXPECT_EQ(n.GetMaxWidth(), PlaceHolder::kNoMaximum);

    DpiScale::GetInstance().ResetForTesting();
    Node plain;
    plain.SetFixedWidth(10);
    EXPECT_EQ(plain.GetFixedWidth(), 10);  // scaling off: stored as written
    // The estimate of the base is the fixed size.
    EXPECT_EQ(plain.EstimateSize(Size{100, 100}), (Size{10, -1}));
}

TEST_F(PlaceHolderTest, ArrangeAncestorFindsTheFirstFixedAncestor) {
    platform::ScopedFakeBackend fake;
    TestWindow window(platform::WindowHandle(), false);
    auto* root_box = new RootBox();
    window.SetRoot(root_box);
    RootBox& root = *root_box;
    Node fixed, autosized, leaf;
    root.SetWindow(&window, nullptr, false);
    fixed.SetWindow(&window, &root, false);
    autosized.SetWindow(&window, &fixed, false);
    leaf.SetWindow(&window, &autosized, false);
    fixed.SetFixedWidth(100, false);
    autosized.SetFixedWidth(PlaceHolder::kAuto, false);
    root.ClearFlags();
    for (Node* n : {&fixed, &autosized, &leaf}) n->ClearFlags();
    window.SetArrange(false);

    // The chain is root, fixed, autosized, leaf. An auto-sized ancestor depends on its content, so
    // it is marked for a new estimate and the request climbs on; fixed keeps its size, takes the
    // arrange mark and ends the climb, which leaves root unmarked.
    leaf.ArrangeAncestor();
    EXPECT_TRUE(leaf.IsNeedEstimate());
    EXPECT_TRUE(autosized.IsNeedEstimate());
    EXPECT_FALSE(autosized.IsArrangePending());
    EXPECT_TRUE(fixed.IsArrangePending());
    EXPECT_FALSE(root.IsArrangePending());
    EXPECT_TRUE(window.IsArrangeNeeded());

    // With every ancestor auto-sized, the window's root arranges.
    fixed.SetFixedHeight(PlaceHolder::kAuto);
    // One automatic side is enough: fixed still has its width of 100, yet the request now passes
    // it.
    root.ClearFlags();
    for (Node* n : {&fixed, &autosized, &leaf}) n->ClearFlags();
    leaf.ArrangeAncestor();
    EXPECT_TRUE(fixed.IsNeedEstimate());
    EXPECT_FALSE(fixed.IsArrangePending());
    EXPECT_TRUE(root.IsArrangePending());

    // Without a window the parent arranges itself.
    Node parent, child;
    child.SetWindow(nullptr, &parent, false);
    parent.ClearFlags();
    child.ClearFlags();
    child.SetFixedHeight(PlaceHolder::kAuto);  // Arrange of an auto-sized node goes up
    // The setter may have raised marks itself; cleared again, the parent's mark below can come
    // from Arrange alone.
    parent.ClearFlags();
    child.ClearFlags();
    child.Arrange();
    EXPECT_TRUE(parent.IsArrangePending());
    EXPECT_FALSE(child.IsArrangePending());
}

TEST_F(PlaceHolderTest, InvalidateMarksDamageAndPaintsLayeredWindows) {
    platform::ScopedFakeBackend fake;
    platform::WindowClass c;
    c.name = u"PlaceHolderTest";
    c.procedure = &CountPaints;
    platform::RegisterClass(c);
    // Hidden windows: the layer itself makes no WM_PAINT for them.
    const auto plain_handle =
        platform::CreateWindowEx(0, u"PlaceHolderTest", u"", platform::WS_POPUP, 0, 0, 200, 200, {}, nullptr);
    const auto layered_handle = platform::CreateWindowEx(platform::WS_EX_LAYERED, u"PlaceHolderTest", u"",
                                                         platform::WS_POPUP, 0, 0, 200, 200, {}, nullptr);
    TestWindow plain(plain_handle, false);
    TestWindow layered(layered_handle, true);

    ScrolledBox box;
    box.SetWindow(&plain, nullptr, false);
    Node child, floating;
    child.SetWindow(&plain, &box, false);
    floating.SetWindow(&plain, &box, false);
    floating.SetFloat(true);
    child.SetPos(Rect(10, 40, 50, 60));
    floating.SetPos(Rect(100, 100, 120, 110));

    g_paints = 0;
    // Top 40 and bottom 60 less the scroll of 30 give 10 and 30.
    child.Invalidate();
    EXPECT_TRUE(child.IsCacheStale());
    platform::Rect damage;
    ASSERT_TRUE(platform::GetUpdateRect(plain_handle, &damage, false));
    EXPECT_EQ(damage, (platform::Rect{10, 10, 50, 30}));  // scrolled by 30
    // Damage adds up until it is validated; without this the next query would give the bounds of
    // both nodes, (10, 10) to (120, 110).
    platform::ValidateRect(plain_handle, nullptr);
    floating.Invalidate();
    ASSERT_TRUE(platform::GetUpdateRect(plain_handle, &damage, false));
    EXPECT_EQ(damage, (platform::Rect{100, 100, 120, 110}));  // floating: not scrolled
    fake.RunUntilIdle();
    EXPECT_EQ(g_paints, 0);

    Node on_layered;
    on_layered.SetWindow(&layered, nullptr, false);
    on_layered.SetPos(Rect(0, 0, 5, 5));
    on_layered.Invalidate();
    fake.RunUntilIdle();
    EXPECT_EQ(g_paints, 1);

    // Hidden nodes and nodes without a window do nothing.
    Node hidden;
    hidden.SetWindow(&layered, nullptr, false);
    hidden.visible_ = false;
    hidden.ClearFlags();
    hidden.Invalidate();
    hidden.ArrangeSelf();
    Node lonely;
    lonely.ClearFlags();
    lonely.Invalidate();
    fake.RunUntilIdle();
    EXPECT_EQ(g_paints, 1);
    EXPECT_FALSE(hidden.IsCacheStale());
    EXPECT_FALSE(hidden.IsArrangePending());
    EXPECT_FALSE(lonely.IsCacheStale());
    platform::DestroyWindow(plain_handle);
    platform::DestroyWindow(layered_handle);
}

// The right and bottom edges lie outside, so x from 1 to 5 covers 1, 2, 3 and 4, and two
// rectangles that merely share an edge do not both contain a point.
TEST(Rect, ContainsIsInclusiveTopLeftOnly) {
    const Rect r(1, 2, 5, 6);
    EXPECT_TRUE(r.Contains({1, 2}));
    EXPECT_TRUE(r.Contains({4, 5}));
    EXPECT_FALSE(r.Contains({5, 5}));
    EXPECT_FALSE(r.Contains({4, 6}));
    EXPECT_FALSE(r.Contains({0, 3}));
}

}  // namespace
}  // namespace ui
