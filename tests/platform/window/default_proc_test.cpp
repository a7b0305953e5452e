// Default processing: (message, handled or not) -> effect.

#include <gtest/gtest.h>

#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

using DefaultProc = WindowTest;

TEST_F(DefaultProc, CloseDestroysUnlessHandled) {
    const WindowHandle a = Make();
    const WindowHandle b = Make();
    // A value returned from the handler is the message's result and keeps default processing from
    // running; nullopt lets the message go on to it.
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_CLOSE && m.window == b) return 0;  // handled: stays
        return std::nullopt;
    };
    SendMessage(a, WM_CLOSE, 0, 0);
    SendMessage(b, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(IsWindow(b));
    // SC_CLOSE goes through WM_CLOSE; the desktop's close button sends SC_CLOSE.
    const WindowHandle c = Make();
    fake.CloseButton(c);
    EXPECT_FALSE(IsWindow(c));
    const auto sys = rec().Find(c, WM_SYSCOMMAND);
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_EQ(sys[0].wparam, SC_CLOSE);
}

TEST_F(DefaultProc, MaximizeAsksMinMaxInfoAndFillsTheWorkArea) {
    const WindowHandle h = Make({100, 100, 300, 250});
    // Forgets what creation recorded, so the lists below hold the maximize alone.
    Clear();
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    const auto seq = rec().Messages(h, {WM_GETMINMAXINFO, WM_SIZE});
    // The limits are asked for before the size is applied; in the other order an answer would come
    // too late to shape it.
    EXPECT_EQ(seq, (std::vector<uint32_t>{WM_GETMINMAXINFO, WM_SIZE}));
    const auto size = rec().Find(h, WM_SIZE);
    EXPECT_EQ(size[0].wparam, SIZE_MAXIMIZED);
    EXPECT_EQ(GetXLParam(size[0].lparam), 1920);
    EXPECT_EQ(GetYLParam(size[0].lparam), 1040);
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(fake.window(h)->state, NativeShowState::kMaximized);
    // The native window must end at the same rectangle as the one GetWindowRect reports.
    EXPECT_EQ(fake.window(h)->bounds, r);

    // Restore: SIZE_RESTORED at the old rectangle.
    Clear();
    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsZoomed(h));
    const auto restored = rec().Find(h, WM_SIZE);
    ASSERT_EQ(restored.size(), 1u);
    EXPECT_EQ(restored[0].wparam, SIZE_RESTORED);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{100, 100, 300, 250}));
    EXPECT_EQ(fake.window(h)->bounds, r);

    // Minimise.
    Clear();
    SendMessage(h, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(IsIconic(h));
    const auto minimized = rec().Find(h, WM_SIZE);
    ASSERT_EQ(minimized.size(), 1u);
    EXPECT_EQ(minimized[0].wparam, SIZE_MINIMIZED);
    SendMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(h));
}

TEST_F(DefaultProc, MaximizeUsesWhatMinMaxInfoSays) {
    MonitorInfo left{{-1280, 0, 0, 1024}, {-1280, 24, 0, 1024}, 0};
    MonitorInfo right{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, MONITORINFOF_PRIMARY};
    fake.SetMonitors({left, right});
    // The window lies wholly at negative x, so it is the left monitor, not the primary one, that
    // it fills.
    const WindowHandle h = Make({-600, 100, -400, 200});
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MinMaxInfo*>(m.lparam);
            // The work area starts at (-1280, 24) and the monitor at (-1280, 0), so the offset is
            // (0, 24). The size below is 1280 by 1024 - 24 = 1000.
            EXPECT_EQ(mmi->max_position, (Point{0, 24}));  // relative to the monitor
            EXPECT_EQ(mmi->max_size, (Point{1280, 1000}));
            mmi->max_position = Point{10, 34};
            mmi->max_size = Point{500, 400};
            return 0;
        }
        return std::nullopt;
    };
    ShowWindow(h, SW_MAXIMIZE);
    Rect r;
    GetWindowRect(h, &r);
    // The position is added to the monitor's origin: -1280 + 10 = -1270 and 0 + 34 = 34. The size
    // 500 x 400 then gives the right side -770 and the bottom 434.
    EXPECT_EQ(r, (Rect{-1270, 34, -770, 434}));
}

TEST_F(DefaultProc, UnhandledRightButtonUpGivesAContextMenuAtTheScreenPoint) {
    const WindowHandle plain = Make({100, 100, 300, 250});
    const WindowHandle handled = Make({400, 100, 500, 250});
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_RBUTTONUP && m.window == handled) return 0;
        return std::nullopt;
    };
    // Button 3 is the right one. The point is relative to the window, while WM_CONTEXTMENU carries
    // screen coordinates: (100 + 10, 100 + 20) = (110, 120).
    fake.Click(plain, {10, 20}, 3);
    fake.Click(handled, {10, 20}, 3);
    const auto menu = rec().Find(plain, WM_CONTEXTMENU);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].wparam, HandleToWParam(plain));
    EXPECT_EQ(PointFromLParam(menu[0].lparam), (Point{110, 120}));
    EXPECT_TRUE(rec().Find(handled, WM_CONTEXTMENU).empty());
}

TEST_F(DefaultProc, HitTestCodesStartMoveAndResizeDragsEndedByOneExitSizeMove) {
    const WindowHandle h = Make({100, 100, 300, 250});
    // The handler below reads this by reference, so setting it changes what the next hit test
    // answers without a new handler.
    int32_t code = HTCAPTION;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) return code;
        return std::nullopt;
    };
    Clear();
    fake.Press(h, {50, 5});
    // A caption hit turns the press into the non-client message, and the client one must not come
    // as well.
    EXPECT_EQ(rec().Messages(h, {WM_NCHITTEST, WM_NCLBUTTONDOWN, WM_LBUTTONDOWN}),
              (std::vector<uint32_t>{WM_NCHITTEST, WM_NCLBUTTONDOWN}));
    ASSERT_TRUE(fake.current_drag());
    EXPECT_TRUE(fake.current_drag()->move);
    EXPECT_EQ(fake.current_drag()->screen, (Point{150, 105}));
    // The window manager moves the window twice, then the button comes up.
    fake.Configure(h, {110, 100, 310, 250});
    // Both steps keep the size of 200 x 150, so each gives one WM_MOVE; WM_EXITSIZEMOVE waits for
    // the button to come up.
    fake.Configure(h, {120, 104, 320, 254});
    fake.EndDrag();
    EXPECT_EQ(rec().Messages(h, {WM_MOVE, WM_EXITSIZEMOVE}),
              (std::vector<uint32_t>{WM_MOVE, WM_MOVE, WM_EXITSIZEMOVE}));
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{120, 104, 320, 254}));
    EXPECT_EQ(PointFromLParam(rec().Find(h, WM_MOVE).back().lparam), (Point{120, 104}));

    code = HTBOTTOMRIGHT;
    Clear();
    // The last pixel of the 200 x 150 window, though the handler's code, not the point, decides
    // which part is hit.
    fake.Press(h, {199, 149});
    ASSERT_TRUE(fake.current_drag());
    EXPECT_FALSE(fake.current_drag()->move);
    EXPECT_EQ(fake.current_drag()->edge, HTBOTTOMRIGHT);
    fake.Configure(h, {120, 104, 340, 270});
    fake.EndDrag();
    // The top left corner stays at (120, 104) and the size grows to 220 x 166, so this drag is
    // reported by WM_SIZE.
    EXPECT_EQ(rec().Messages(h, {WM_SIZE, WM_EXITSIZEMOVE}), (std::vector<uint32_t>{WM_SIZE, WM_EXITSIZEMOVE}));
    EXPECT_EQ(rec().Find(h, WM_EXITSIZEMOVE).size(), 1u);

    // A handled WM_NCLBUTTONDOWN starts nothing; client presses never drag.
    code = HTCLIENT;
    fake.Press(h, {10, 10});
    fake.Release(h, {10, 10});
    // The two drags are the caption's and the corner's; the client press must leave the count
    // alone.
    EXPECT_EQ(fake.drags().size(), 2u);
}

// An edge drag moves only the sides that can change size, and never the window: a manager that
// cannot size it as dragged may move it in its place, and the sides away from the drag stay.
TEST_F(DefaultProc, EdgeDragsSizeTheWindowAndNeverMoveIt) {
    // The size is 200 x 150. A case whose limits equal one of these numbers holds the window on
    // that axis.
    const Rect start{100, 100, 300, 250};
    const struct {
        const char* what;
        Point min, max;  // tracking sizes (0: no limit)
        int32_t hit;
        int32_t dragged;  // the edge the manager is asked to drag
        Rect given;       // what the manager makes of it
        Rect kept;        // where the window ends
    } cases[] = {
        {"a free window sized on its left", {1, 1}, {0, 0}, HTLEFT, HTLEFT, {80, 100, 300, 250}, {80, 100, 300, 250}},
        {"a free window shrunk from its top left", {1, 1}, {0, 0}, HTTOPLEFT, HTTOPLEFT, {120, 110, 300, 250},
         {120, 110, 300, 250}},
        {"held to its size, walked left by a drag of its right edge", {200, 150}, {200, 150}, HTRIGHT, HTNOWHERE,
         {-20, 100, 180, 250}, start},
        {"held to its size, moved by a drag of its top left corner", {200, 150}, {200, 150}, HTTOPLEFT, HTNOWHERE,
         {130, 120, 330, 270}, start},
        {"held to its height: a corner drags its side only", {1, 150}, {0, 150}, HTTOPLEFT, HTLEFT,
         {90, 80, 300, 230}, {90, 100, 300, 250}},
        {"held to its width: a corner drags its end only", {200, 1}, {200, 0}, HTBOTTOMRIGHT, HTBOTTOM,
         {90, 100, 290, 270}, {100, 100, 300, 270}},
        {"at its minimum and as wide as it may grow: the left edge held, the window not moved", {200, 1},
         {200, 0}, HTLEFT, HTNOWHERE, {-20, 100, 180, 250}, start},
        {"at its minimum, a shrink of its left edge moves its left side back", {200, 1}, {0, 0}, HTLEFT, HTLEFT,
         {130, 100, 330, 250}, start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowHandle h = Make(start);
        rec().handler = [&](const Msg& m) -> std::optional<LResult> {
            if (m.message == WM_NCHITTEST) return c.hit;
            if (m.message == WM_GETMINMAXINFO) {
                auto* mmi = reinterpret_cast<MinMaxInfo*>(m.lparam);
                mmi->min_track_size = c.min;
                // A zero leaves the limit that default processing filled in before asking.
                if (c.max.x) mmi->max_track_size.x = c.max.x;
                if (c.max.y) mmi->max_track_size.y = c.max.y;
                return 0;
            }
            return std::nullopt;
        };
        // The handler answers every hit test with the case's code, so the same point serves for
        // all edges.
        fake.Press(h, {100, 75});
        ASSERT_TRUE(fake.current_drag());
        // Where neither axis can change in the dragged direction a drag still starts, but with
        // HTNOWHERE, so that the manager gets no edge to pull.
        EXPECT_EQ(fake.current_drag()->edge, c.dragged);
        fake.Configure(h, c.given);
        fake.EndDrag();
        // The manager's last answer may come once the button is up.
        fake.Configure(h, c.given);
        Rect r;
        GetWindowRect(h, &r);
        // Sides away from the drag are put back. With the height held, the manager's {90, 80, 300,
        // 230} keeps its left side 90 but returns to top 100 and bottom 250. In the last case
        // {130, 100, 330, 250} is still 200 wide, so with the right side back at 300 the left one
        // is 100 again.
        EXPECT_EQ(r, c.kept);
        // The correction must reach the native window too, or the two rectangles would differ from
        // here on.
        EXPECT_EQ(fake.window(h)->bounds, c.kept);
        // Takes away this case's hit code and limits before the plain moves that follow.
        rec().handler = nullptr;
        // The program's own move afterwards is the window's, and so is the manager's next one.
        MoveWindow(h, 10, 20, 200, 150, false);
        fake.Configure(h, {30, 40, 230, 190});
        GetWindowRect(h, &r);
        // Were the drag's fixed sides still in force, this move would be undone.
        EXPECT_EQ(r, (Rect{30, 40, 230, 190}));
        DestroyWindow(h);
    }
}

TEST_F(DefaultProc, SetCursorShowsTheClassArrowOrTheResizeShape) {
    const WindowHandle h = Make({100, 100, 300, 250});
    int32_t code = HTCLIENT;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) return code;
        return std::nullopt;
    };
    // Opposite corners share a diagonal shape, opposite sides share a straight one, and the
    // caption keeps the class arrow because it resizes nothing.
    const std::pair<int32_t, int32_t> table[] = {
        {HTCLIENT, IDC_ARROW},        {HTLEFT, IDC_SIZEWE},         {HTRIGHT, IDC_SIZEWE},
        {HTTOP, IDC_SIZENS},          {HTBOTTOM, IDC_SIZENS},       {HTTOPLEFT, IDC_SIZENWSE},
        {HTBOTTOMRIGHT, IDC_SIZENWSE}, {HTTOPRIGHT, IDC_SIZENESW},  {HTBOTTOMLEFT, IDC_SIZENESW},
        {HTCAPTION, IDC_ARROW}};
    for (const auto& [hit, cursor] : table) {
        code = hit;
        // The hit code doubles as the x coordinate, which puts the pointer at a new point for each
        // row.
        fake.Move(h, {hit, 10});
        EXPECT_EQ(fake.window(h)->cursor, cursor) << hit;
    }
    WindowClass hand;
    hand.name = u"Hand";
    // The recorder's procedure lets the handler above answer the hit tests of this class too.
    hand.procedure = &Recorder::Proc;
    hand.cursor = IDC_HAND;
    RegisterClass(hand);
    const WindowHandle g = Make({400, 100, 500, 250}, u"Hand");
    // The loop ended on HTCAPTION; the class cursor is to be checked over the client area.
    code = HTCLIENT;
    fake.Move(g, {5, 5});
    EXPECT_EQ(fake.window(g)->cursor, IDC_HAND);
}

TEST_F(DefaultProc, AltF4Closes) {
    const WindowHandle h = Make();
    fake.KeyDown(h, 0xffe9);  // Alt_L
    // With Alt held, F4 comes as a system key, and its default processing closes the window.
    fake.KeyDown(h, 0xffc1, kModAlt);  // F4
    EXPECT_FALSE(IsWindow(h));
    // Alt itself counts as a system key as well, hence two. The record outlives the window, so it
    // can be searched after the close.
    EXPECT_EQ(rec().Find(h, WM_SYSKEYDOWN).size(), 2u);
    EXPECT_TRUE(rec().Find(h, WM_KEYDOWN).empty());
}

}  // namespace
}  // namespace kesto::test
