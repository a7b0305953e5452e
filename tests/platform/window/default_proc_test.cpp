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
    Clear();
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    const auto seq = rec().Messages(h, {WM_GETMINMAXINFO, WM_SIZE});
    EXPECT_EQ(seq, (std::vector<uint32_t>{WM_GETMINMAXINFO, WM_SIZE}));
    const auto size = rec().Find(h, WM_SIZE);
    EXPECT_EQ(size[0].wparam, SIZE_MAXIMIZED);
    EXPECT_EQ(GetXLParam(size[0].lparam), 1920);
    EXPECT_EQ(GetYLParam(size[0].lparam), 1040);
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{0, 0, 1920, 1040}));
    EXPECT_EQ(fake.window(h)->state, NativeShowState::kMaximized);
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
    const WindowHandle h = Make({-600, 100, -400, 200});
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_GETMINMAXINFO) {
            auto* mmi = reinterpret_cast<MinMaxInfo*>(m.lparam);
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
    EXPECT_EQ(r, (Rect{-1270, 34, -770, 434}));
}

TEST_F(DefaultProc, UnhandledRightButtonUpGivesAContextMenuAtTheScreenPoint) {
    const WindowHandle plain = Make({100, 100, 300, 250});
    const WindowHandle handled = Make({400, 100, 500, 250});
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_RBUTTONUP && m.window == handled) return 0;
        return std::nullopt;
    };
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
    int32_t code = HTCAPTION;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) return code;
        return std::nullopt;
    };
    Clear();
    fake.Press(h, {50, 5});
    EXPECT_EQ(rec().Messages(h, {WM_NCHITTEST, WM_NCLBUTTONDOWN, WM_LBUTTONDOWN}),
              (std::vector<uint32_t>{WM_NCHITTEST, WM_NCLBUTTONDOWN}));
    ASSERT_TRUE(fake.current_drag());
    EXPECT_TRUE(fake.current_drag()->move);
    EXPECT_EQ(fake.current_drag()->screen, (Point{150, 105}));
    // The window manager moves the window twice, then the button comes up.
    fake.Configure(h, {110, 100, 310, 250});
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
    fake.Press(h, {199, 149});
    ASSERT_TRUE(fake.current_drag());
    EXPECT_FALSE(fake.current_drag()->move);
    EXPECT_EQ(fake.current_drag()->edge, HTBOTTOMRIGHT);
    fake.Configure(h, {120, 104, 340, 270});
    fake.EndDrag();
    EXPECT_EQ(rec().Messages(h, {WM_SIZE, WM_EXITSIZEMOVE}), (std::vector<uint32_t>{WM_SIZE, WM_EXITSIZEMOVE}));
    EXPECT_EQ(rec().Find(h, WM_EXITSIZEMOVE).size(), 1u);

    // A handled WM_NCLBUTTONDOWN starts nothing; client presses never drag.
    code = HTCLIENT;
    fake.Press(h, {10, 10});
    fake.Release(h, {10, 10});
    EXPECT_EQ(fake.drags().size(), 2u);
}

TEST_F(DefaultProc, SetCursorShowsTheClassArrowOrTheResizeShape) {
    const WindowHandle h = Make({100, 100, 300, 250});
    int32_t code = HTCLIENT;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_NCHITTEST) return code;
        return std::nullopt;
    };
    const std::pair<int32_t, int32_t> table[] = {
        {HTCLIENT, IDC_ARROW},        {HTLEFT, IDC_SIZEWE},         {HTRIGHT, IDC_SIZEWE},
        {HTTOP, IDC_SIZENS},          {HTBOTTOM, IDC_SIZENS},       {HTTOPLEFT, IDC_SIZENWSE},
        {HTBOTTOMRIGHT, IDC_SIZENWSE}, {HTTOPRIGHT, IDC_SIZENESW},  {HTBOTTOMLEFT, IDC_SIZENESW},
        {HTCAPTION, IDC_ARROW}};
    for (const auto& [hit, cursor] : table) {
        code = hit;
        fake.Move(h, {hit, 10});
        EXPECT_EQ(fake.window(h)->cursor, cursor) << hit;
    }
    WindowClass hand;
    hand.name = u"Hand";
    hand.procedure = &Recorder::Proc;
    hand.cursor = IDC_HAND;
    RegisterClass(hand);
    const WindowHandle g = Make({400, 100, 500, 250}, u"Hand");
    code = HTCLIENT;
    fake.Move(g, {5, 5});
    EXPECT_EQ(fake.window(g)->cursor, IDC_HAND);
}

TEST_F(DefaultProc, AltF4Closes) {
    const WindowHandle h = Make();
    fake.KeyDown(h, 0xffe9);  // Alt_L
    fake.KeyDown(h, 0xffc1, kModAlt);  // F4
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(rec().Find(h, WM_SYSKEYDOWN).size(), 2u);
    EXPECT_TRUE(rec().Find(h, WM_KEYDOWN).empty());
}

}  // namespace
}  // namespace kesto::test
