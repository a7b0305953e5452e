// Geometry, stacking, monitors, the window under a point, clamping and the UI timer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

using Geometry = WindowTest;

// Walks from the top window downwards until the null handle, so the result is top first and empty
// when there is no window.
std::vector<WindowHandle> ZOrder() {
    std::vector<WindowHandle> z;
    for (WindowHandle h = GetTopWindow(); h; h = GetWindow(h, GW_HWNDNEXT)) z.push_back(h);
    return z;
}

TEST_F(Geometry, ClientAndScreenMapping) {
    const WindowHandle h = Make({100, 50, 300, 250});
    Point p{10, 20};
    ASSERT_TRUE(ClientToScreen(h, &p));
    EXPECT_EQ(p, (Point{110, 70}));
    ASSERT_TRUE(ScreenToClient(h, &p));
    EXPECT_EQ(p, (Point{10, 20}));
    Rect client;
    GetClientRect(h, &client);
    // The client area has the full 200 x 200 of the window: no frame is taken off, which is why
    // client and screen points differ by the window's corner alone.
    EXPECT_EQ(client, (Rect{0, 0, 200, 200}));
    // A handle that names no window makes the call fail.
    EXPECT_FALSE(ClientToScreen(WindowHandle(999), &p));
    const WindowHandle other = Make({0, 10, 50, 60});
    Point pts[2] = {{0, 0}, {5, 5}};
    ASSERT_TRUE(MapWindowPoints(h, other, pts, 2));
    // Through the screen: (0, 0) in the first window is (100, 50), and less the other's corner (0,
    // 10) that is (100, 40).
    EXPECT_EQ(pts[0], (Point{100, 40}));
    EXPECT_EQ(pts[1], (Point{105, 45}));
    // A null handle stands for the screen. The count of 1 maps the first point alone: (100, 40) +
    // (0, 10) = (100, 50).
    ASSERT_TRUE(MapWindowPoints(other, {}, pts, 1));
    EXPECT_EQ(pts[0], (Point{100, 50}));
    EXPECT_EQ(GetParent(other), WindowHandle());
    EXPECT_EQ(GetPrimaryWorkArea(), (Rect{0, 0, 1920, 1040}));
}

// One row of the table: a call on three windows and the state expected after it. The defaults
// describe an A that stays visible and not topmost while C keeps the focus, so a row names these
// just where they differ.
struct PosCase {
    const char* name;
    std::function<void(WindowHandle a, WindowHandle b, WindowHandle c)> act;
    Rect rect;                 // A's rectangle afterwards
    std::vector<int> zorder;   // top first, 0 = A, 1 = B, 2 = C
    bool visible = true;       // A
    int focus = 2;             // index of the focus window
    bool topmost = false;      // A
};

// Joins the window fixture, with its backend and recorder, to a table of parameters; each row runs
// with a fresh set-up.
class SetWindowPosTable : public WindowTest, public ::testing::WithParamInterface<PosCase> {};

// The three windows are created in the order A, B, C and each lands on top, so the start is C, B,
// A with the focus on C. The two assertions hold that start fixed, since the expected orders in
// the table depend on it.
TEST_P(SetWindowPosTable, Applies) {
    const PosCase& c = GetParam();
    WindowHandle w[3] = {Make({100, 100, 300, 250}), Make({0, 0, 50, 50}), Make({60, 0, 110, 50})};
    ASSERT_EQ(ZOrder(), (std::vector<WindowHandle>{w[2], w[1], w[0]}));
    ASSERT_EQ(GetFocus(), w[2]);
    c.act(w[0], w[1], w[2]);
    Rect r;
    GetWindowRect(w[0], &r);
    EXPECT_EQ(r, c.rect) << c.name;
    EXPECT_EQ(fake.window(w[0])->bounds, c.rect) << c.name;
    std::vector<WindowHandle> z;
    for (int i : c.zorder) z.push_back(w[i]);
    EXPECT_EQ(ZOrder(), z) << c.name;
    // The backend keeps its own stacking, and a change applied on one side alone would show here.
    EXPECT_EQ(fake.stacking(), z) << c.name;
    EXPECT_EQ(IsWindowVisible(w[0]), c.visible) << c.name;
    EXPECT_EQ(GetFocus(), w[c.focus]) << c.name;
    EXPECT_EQ((GetWindowLong(w[0], GWL_EXSTYLE) & WS_EX_TOPMOST) != 0, c.topmost) << c.name;
    // The style bit and the native flag must agree, or the desktop would stack the window
    // differently from the toolkit.
    EXPECT_EQ(fake.window(w[0])->flags.topmost, c.topmost) << c.name;
}

// With these flags a call changes no position, size, order or focus, which leaves just the show or
// hide flag added to them.
constexpr uint32_t kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;

// A starts at (100, 100) with 200 x 150. Without the move, 50 x 60 gives {100, 100, 150, 160};
// without the size, (5, 5) gives {5, 5, 205, 155}. Tests are named by index because the row names
// hold spaces and commas, which a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Flags, SetWindowPosTable,
    ::testing::Values(
        PosCase{"no move", [](auto a, auto, auto) { SetWindowPos(a, {}, 5, 5, 50, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); },
                {100, 100, 150, 160}, {2, 1, 0}},
        PosCase{"no size", [](auto a, auto, auto) { SetWindowPos(a, {}, 5, 5, 50, 60, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); },
                {5, 5, 205, 155}, {2, 1, 0}},
        PosCase{"move and size", [](auto a, auto, auto) { SetWindowPos(a, {}, 5, 5, 50, 60, SWP_NOZORDER | SWP_NOACTIVATE); },
                {5, 5, 55, 65}, {2, 1, 0}},
        PosCase{"to the top, no activate", [](auto a, auto, auto) { SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
                {100, 100, 300, 250}, {0, 2, 1}},
        PosCase{"to the top, activate", [](auto a, auto, auto) { SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); },
                {100, 100, 300, 250}, {0, 2, 1}, true, 0},
        PosCase{"no z-order ignores insert-after", [](auto a, auto, auto) { SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, kKeep); },
                {100, 100, 300, 250}, {2, 1, 0}},
        PosCase{"bottom", [](auto, auto, auto c) { SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
                {100, 100, 300, 250}, {1, 0, 2}},
        PosCase{"insert after", [](auto a, auto, auto c) { SetWindowPos(a, c, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); },
                {100, 100, 300, 250}, {2, 0, 1}},
        PosCase{"topmost stays above", [](auto a, auto b, auto) {
                    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    // B asks for the top but stops below A, since ordinary windows stay under
                    // topmost ones: the order is A, B, C.
                    SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                }, {100, 100, 300, 250}, {0, 1, 2}, true, 2, true},
        PosCase{"not topmost", [](auto a, auto, auto) {
                    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                    // Losing the topmost state puts A at the head of the ordinary windows, not
                    // back at the bottom where it started.
                    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                }, {100, 100, 300, 250}, {0, 2, 1}},
        PosCase{"hide", [](auto a, auto, auto) { SetWindowPos(a, {}, 0, 0, 0, 0, kKeep | SWP_HIDEWINDOW); },
                {100, 100, 300, 250}, {2, 1, 0}, false},
        PosCase{"show again, no activate", [](auto a, auto, auto) {
                    // Hidden first, so that the show flag below has something to do.
                    ShowWindow(a, SW_HIDE);
                    // The last two numbers are a size, not a corner: (1, 2) with 3 x 4 ends at (4,
                    // 6).
                    SetWindowPos(a, {}, 1, 2, 3, 4, SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
                }, {1, 2, 4, 6}, {2, 1, 0}, true}),
    [](const ::testing::TestParamInfo<PosCase>& info) { return "case" + std::to_string(info.index); });

TEST_F(Geometry, SetWindowPosSendsChangingChangedMoveAndSize) {
    const WindowHandle h = Make({100, 100, 300, 250});
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_WINDOWPOSCHANGING) {
            auto* wp = reinterpret_cast<WindowPos*>(m.lparam);
            wp->cx = 120;  // a handler may edit the change
        }
        return std::nullopt;
    };
    Clear();
    SetWindowPos(h, {}, 10, 20, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    // The order is part of the contract: the handler edits the change first, then the result is
    // announced, then the move and the size are told apart.
    EXPECT_EQ(rec().Messages(h), (std::vector<uint32_t>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    Rect r;
    GetWindowRect(h, &r);
    // The call asked for a width of 100 and the handler made it 120, so the right side is 10 + 120
    // = 130; the height stays 100.
    EXPECT_EQ(r, (Rect{10, 20, 130, 120}));
    EXPECT_EQ(fake.window(h)->bounds, r);
    EXPECT_EQ(GetXLParam(rec().Find(h, WM_SIZE)[0].lparam), 120);
    // Nothing changes: no WM_WINDOWPOSCHANGED.
    Clear();
    // The window is already 120 x 100 at (10, 20), and the handler's edit repeats the same width.
    // The question is still asked, since whether anything changes is known after the answer.
    SetWindowPos(h, {}, 10, 20, 120, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(rec().Messages(h), (std::vector<uint32_t>{WM_WINDOWPOSCHANGING}));
}

TEST_F(Geometry, SizesAndPositionsAreClampedBeforeTheBackend) {
    const WindowHandle h = Make({-100000, 40000, -100000 + 100000, 40000 + 5});
    Rect r;
    GetWindowRect(h, &r);
    // Position and size are clamped apart: the left side to -32768, the top to 32767 and the width
    // of 100000 to 32767. The height of 5 is in range and stays, so the bottom may lie beyond
    // 32767.
    EXPECT_EQ(r, (Rect{-32768, 32767, -32768 + 32767, 32767 + 5}));
    EXPECT_EQ(fake.window(h)->bounds, r);
    // A negative width becomes 0, so the left and right sides meet at 32767; the height of 70000
    // is cut to 32767.
    MoveWindow(h, 50000, -50000, -10, 70000, false);
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{32767, -32768, 32767, -32768 + 32767}));
    EXPECT_EQ(fake.window(h)->bounds, r);
}

// Two monitors side by side: 1280 x 1024 at negative x with 24 pixels taken at its top, and the
// primary 1920 x 1080 with 40 taken at its bottom. Their different heights leave a gap below the
// left one.
class Monitors : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        fake.SetMonitors({MonitorInfo{{-1280, 0, 0, 1024}, {-1280, 24, 0, 1024}, 0},
                          MonitorInfo{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, MONITORINFOF_PRIMARY}});
    }
};

TEST_F(Monitors, NearestMonitorWorkAreasAndTheVirtualScreen) {
    MonitorInfo info;
    // The point is in the strip above the left work area. It still finds the monitor, because the
    // full bounds count here.
    const MonitorHandle left = MonitorFromPoint({-5, 10}, MONITOR_DEFAULTTONULL);
    ASSERT_TRUE(GetMonitorInfo(left, &info));
    EXPECT_EQ(info.work, (Rect{-1280, 24, 0, 1024}));
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(PrimaryMonitor(), MonitorFromPoint({5, 10}, MONITOR_DEFAULTTONULL));
    // This is in the gap: the left monitor ends at y = 1024, so no monitor holds the point.
    EXPECT_FALSE(MonitorFromPoint({-100, 1050}, MONITOR_DEFAULTTONULL));
    // The left monitor is some 26 pixels above the point, while the primary begins 100 pixels to
    // its right.
    EXPECT_EQ(MonitorFromPoint({-100, 1050}, MONITOR_DEFAULTTONEAREST), left);
    EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTOPRIMARY), PrimaryMonitor());
    // The same answer as above for another reason: here the primary is chosen by distance, not by
    // the flag.
    EXPECT_EQ(MonitorFromPoint({5000, 5000}, MONITOR_DEFAULTTONEAREST), PrimaryMonitor());

    // A window over both belongs to the one holding more of it.
    const WindowHandle mostly_left = Make({-300, 10, 100, 100});
    // Of its 400 columns 300 are on the left monitor and 100 on the primary.
    EXPECT_EQ(MonitorFromWindow(mostly_left, MONITOR_DEFAULTTONULL), left);
    const WindowHandle off = Make({-3000, 2000, -2900, 2100});
    EXPECT_FALSE(MonitorFromWindow(off, MONITOR_DEFAULTTONULL));
    EXPECT_EQ(MonitorFromWindow(off, MONITOR_DEFAULTTONEAREST), left);

    // The smallest rectangle around both monitors, so it also takes in the gap that belongs to
    // neither. Its width is 1920 + 1280 = 3200.
    EXPECT_EQ(VirtualScreenRect(), (Rect{-1280, 0, 1920, 1080}));
    EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
    // The plain screen size is that of the primary monitor, not of the virtual screen.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetSystemDpi(), 96);
    EXPECT_TRUE(IsSystemVersionAtLeast(6, 0));
    EXPECT_FALSE(IsSystemVersionAtLeast(6, 2));
}

// A panel comes up after the program: a window the user sizes moves and shrinks into the work
// area, a pop-up keeps its place, and the sizes the manager lets the user drag to fit the work
// area; the panel goes again, and the window stays as it is, still inside.
TEST_F(Geometry, AWindowTheUserSizesFollowsItsWorkArea) {
    // WS_THICKFRAME is what makes this window one the user can size; the pop-up below lacks it and
    // is left alone.
    const WindowHandle sized = Make({100, 60, 1900, 1040}, u"Plain", WS_POPUP | WS_THICKFRAME | WS_VISIBLE);
    const WindowHandle popup = Make({100, 900, 300, 1040});
    const struct {
        const char* what;
        Rect work;
        Rect sized_at;
        Size max;  // of the size hints
    } steps[] = {
        {"a panel of 80 pixels at the bottom", {0, 0, 1920, 1000}, {100, 20, 1900, 1000}, {1920, 1000}},
        {"another at the top", {0, 120, 1920, 1000}, {100, 120, 1900, 1000}, {1920, 880}},
        {"both gone", {0, 0, 1920, 1080}, {100, 120, 1900, 1000}, {1920, 1080}},
    };
    // The steps build on each other with the same window. First its height of 980 fits into 1000,
    // so it moves up by 40. Then just 880 remain and it shrinks to 120..1000. Last the room
    // returns, and the hint grows while the window does not.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        fake.SetMonitors({MonitorInfo{{0, 0, 1920, 1080}, step.work, MONITORINFOF_PRIMARY}});
        NativeEvents::WorkAreaChanged();
        Rect r;
        GetWindowRect(sized, &r);
        EXPECT_EQ(r, step.sized_at);
        EXPECT_EQ(fake.window(sized)->bounds, step.sized_at);
        EXPECT_EQ(fake.window(sized)->max_size, step.max);
        GetWindowRect(popup, &r);
        // Its bottom at 1040 hangs 40 pixels below the work area in the first two steps and must
        // not be pulled in.
        EXPECT_EQ(r, (Rect{100, 900, 300, 1040}));
    }
}

TEST_F(Geometry, WindowFromPointFindsTheUpperWindow) {
    const WindowHandle a = Make({0, 0, 200, 200});
    const WindowHandle b = Make({100, 100, 300, 300});
    // Both windows hold this point; the later one was created on top.
    EXPECT_EQ(WindowFromPoint({150, 150}), b);
    EXPECT_EQ(WindowFromPoint({50, 50}), a);
    EXPECT_FALSE(WindowFromPoint({500, 500}));
    BringWindowToTop(a);
    EXPECT_EQ(WindowFromPoint({150, 150}), a);
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(WindowFromPoint({150, 150}), b);
    // A transparent window lets the point through, and with the other one hidden nothing is left
    // to find.
    SetWindowLong(b, GWL_EXSTYLE, static_cast<int32_t>(WS_EX_TRANSPARENT));
    EXPECT_FALSE(WindowFromPoint({150, 150}));
}

TEST_F(Geometry, ShowCommandsAndActivation) {
    const WindowHandle a = Make();
    // Without WS_VISIBLE it starts hidden and does not take the focus from the first window.
    const WindowHandle b = Make({0, 0, 10, 10}, u"Plain", WS_POPUP);
    ASSERT_EQ(GetFocus(), a);
    Clear();
    // The result tells whether the window was visible before, not whether the call worked: false
    // here, true for the next call on the same window.
    EXPECT_FALSE(ShowWindow(b, SW_SHOWNA));
    EXPECT_TRUE(IsWindowVisible(b));
    // SW_SHOWNA shows without activating, so the focus must not move.
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(rec().Find(b, WM_SHOWWINDOW).size(), 1u);
    EXPECT_TRUE(ShowWindow(b, SW_SHOW));
    EXPECT_EQ(GetFocus(), b);
    EXPECT_FALSE(fake.window(b)->activated);  // already shown: the focus came through SetFocus
    EXPECT_EQ(fake.native_focus(), b);
    // Hiding the focus window hands the focus to nobody here (b has no owner).
    ShowWindow(b, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(b));
    EXPECT_FALSE(GetFocus());
    EXPECT_EQ(fake.window(b)->state, NativeShowState::kHidden);

    // An owned window hands the focus back to its owner.
    const WindowHandle owned = Make({0, 0, 10, 10}, u"Plain", WS_POPUP | WS_VISIBLE, 0, a);
    EXPECT_EQ(GetFocus(), owned);
    ShowWindow(owned, SW_HIDE);
    EXPECT_EQ(GetFocus(), a);
}

TEST_F(Geometry, TheLastPeriodSetIsTheOneThatFires) {
    int first = 0;
    int second = 0;
    SetUITimer(16, [&] { ++first; });
    EXPECT_TRUE(IsUITimerRunning());
    fake.AdvanceClock(48);
    EXPECT_EQ(first, 3);
    // There is one timer: setting it again replaces both the period and the callback, and the new
    // period is counted from this call.
    SetUITimer(100, [&] { ++second; });
    EXPECT_EQ(UITimerPeriod(), 100u);
    fake.AdvanceClock(99);
    EXPECT_EQ(second, 0);
    fake.AdvanceClock(1);
    EXPECT_EQ(second, 1);
    // The replaced callback must not fire again, though 100 ms would have held six of its periods.
    EXPECT_EQ(first, 3);
    // Late ticks merge: a UI thread busy for 1 s sees one tick.
    fake.JumpClock(1000);
    // The jump spans ten periods of 100 ms, yet it adds a single tick.
    EXPECT_EQ(second, 2);
    KillUITimer();
    EXPECT_FALSE(IsUITimerRunning());
    fake.AdvanceClock(1000);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(UITimerNowNs(), fake.now_ms() * 1000000);
}

TEST_F(Geometry, ServicesReachTheBackend) {
    const WindowHandle h = Make();
    // The explicit length of 12 keeps the zero and the tail in the string: 7 characters, the zero
    // and 4 more. A bare literal would already end at the zero.
    EXPECT_TRUE(SetClipboardText(std::u16string(u"中文 text\0tail", 12)));
    EXPECT_EQ(GetClipboardText(), u"中文 text");
    // The cut at the first zero also holds for text the backend supplies, not just for text set
    // through the call above.
    fake.SetClipboard(std::u16string(u"a\0b", 3));
    EXPECT_EQ(GetClipboardText(), u"a");
    TooltipInfo tip{u"tip", {1, 2, 3, 4}, 200};
    ShowTooltip(h, tip);
    ASSERT_TRUE(fake.window(h)->tooltip);
    EXPECT_EQ(fake.window(h)->tooltip->max_width, 200);
    HideTooltip(h);
    EXPECT_FALSE(fake.window(h)->tooltip);
    EXPECT_EQ(GetTooltipInitialDelay(), 500u);
    SetImeCompositionRect(h, {5, 6, 7, 20});
    EXPECT_EQ(*fake.window(h)->ime_rect, (Rect{5, 6, 7, 20}));
    EXPECT_EQ(MessageBox(h, u"text", u"VuxUI", MB_ICONERROR), IDOK);
    EXPECT_EQ(fake.message_boxes(), (std::vector<std::u16string>{u"VuxUI|text"}));
    // The hook answers in place of the backend. The call returns the hook it displaced, which is
    // put back below so that later boxes behave as before.
    auto previous = SetMessageBoxHook([](WindowHandle, std::u16string_view, std::u16string_view, uint32_t) { return IDCANCEL; });
    EXPECT_EQ(MessageBox(h, u"x", u"y", MB_OK), IDCANCEL);
    SetMessageBoxHook(previous);
    // Still the one box from before: the hooked one did not reach the backend.
    EXPECT_EQ(fake.message_boxes().size(), 1u);
    SetWindowText(h, u"标题");
    EXPECT_EQ(fake.window(h)->title, u"标题");
    RoundRectRegion region{{0, 0, 201, 151}, 6, 6};
    SetWindowRgn(h, &region, false);
    EXPECT_EQ(fake.window(h)->region->ellipse_width, 6);
}

// A window raised, activated or given the focus lifts its native window over all; the windows
// it owns come back over it, lowest first, in the backend's order too.
TEST_F(Geometry, OwnedWindowsComeBackOverTheirOwnerWhenItRises) {
    const WindowHandle main = Make({0, 0, 400, 300});
    const WindowHandle guide = Make({50, 50, 250, 200}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, main);
    // The owner is the guide, not the main window, so the chain has two levels and both must come
    // back in order.
    const WindowHandle tip = Make({60, 60, 120, 80}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, guide);
    const WindowHandle other = Make({300, 300, 500, 400});
    // Reads the backend's own order rather than the toolkit's. The answer is also false when
    // either window is absent from it.
    auto above = [&](WindowHandle upper, WindowHandle lower) {
        const std::vector<WindowHandle> order = fake.stacking();  // top first
        const auto u = std::find(order.begin(), order.end(), upper);
        const auto l = std::find(order.begin(), order.end(), lower);
        return u != order.end() && l != order.end() && u < l;
    };
    // Three ways for the owner to rise; each must bring the owned windows along.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"raised", [&] { SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }},
        {"shown active", [&] { ShowWindow(main, SW_SHOW); }},
        {"focused", [&] {
             // The focus goes elsewhere first, so that giving it to the main window is a real
             // change.
             SetFocus(other);
             SetFocus(main);
         }},
    };
    for (const auto& [what, step] : steps) {
        // Puts the unrelated window on top before each step, so the main window has something to
        // rise over.
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        step();
        EXPECT_TRUE(above(guide, main)) << what;
        EXPECT_TRUE(above(tip, guide)) << what;
    }
    // Hidden, an owned window stays where it is.
    ShowWindow(guide, SW_HIDE);
    SetWindowPos(main, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Had the hidden guide been lifted along, it would be over the main window again.
    EXPECT_FALSE(above(guide, main));
}

// A tooltip of the given size for a tool with the pointer on it: below the tool at the pointer,
// above it where the work area ends, and inside the work area always (1366x768, a 40-pixel panel
// at the bottom).
TEST(TooltipPlace, BelowTheToolAboveItAtTheBottomAndInsideTheWorkArea) {
    // 768 pixels less the panel's 40 leave a bottom of 728.
    const Rect work{0, 0, 1366, 728};
    struct Case {
        const char* what;
        Size size;
        Rect tool;
        Point cursor;
        Point want;
    };
    // Below means 2 pixels under the tool: 130 + 2 = 132. At the right edge 1250 + 400 would pass
    // 1366, so x becomes 1366 - 400 = 966. For the bottom bar 724 + 2 + 20 = 746 passes 728, so
    // the tip goes above: 690 - 2 - 20 = 668. Where above has no room either, the top is held at
    // 0.
    const Case cases[] = {
        {"below, at the pointer", {120, 20}, {100, 100, 300, 130}, {150, 110}, {150, 132}},
        {"pointer off the tool: at its left", {120, 20}, {100, 100, 300, 130}, {50, 50}, {100, 132}},
        {"a notice row at the right edge", {400, 60}, {1000, 300, 1366, 330}, {1250, 310}, {966, 332}},
        {"wider than the work area: its left edge", {1500, 20}, {1000, 300, 1366, 330}, {1250, 310}, {0, 332}},
        {"a bottom bar: above the tool", {80, 20}, {600, 690, 640, 724}, {610, 700}, {610, 668}},
        {"taller than the room above and below", {80, 700}, {600, 20, 640, 60}, {610, 30}, {610, 0}},
        {"left of the work area", {80, 20}, {-50, 100, 10, 120}, {-40, 110}, {0, 122}},
    };
    for (const Case& c : cases) {
        const Point p = PlaceTooltip(c.size, c.tool, c.cursor, work);
        EXPECT_EQ(p.x, c.want.x) << c.what;
        EXPECT_EQ(p.y, c.want.y) << c.what;
        EXPECT_GE(p.x, work.left) << c.what;
        EXPECT_GE(p.y, work.top) << c.what;
        // A tip wider than the work area cannot end inside it, so then just its left edge is held;
        // the same goes for the height below.
        if (c.size.cx <= work.width()) {
            EXPECT_LE(p.x + c.size.cx, work.right) << c.what;
        }
        if (c.size.cy <= work.height()) {
            EXPECT_LE(p.y + c.size.cy, work.bottom) << c.what;
        }
    }
    // No work area known: as the tool and pointer say.
    EXPECT_EQ(PlaceTooltip({80, 20}, {600, 690, 640, 724}, {610, 700}, Rect{}).y, 726);
}

// A window over another moves the least distance that clears it and stays inside the work area;
// a clear window stays where it is. Where no place inside the work area is clear, it goes where the
// other covers least (the nearest of those): a 1024x768 screen's dialog beside the widget at its
// first place goes into the corner the widget leaves freest.
TEST(PlaceClearOf, MovesTheLeastDistanceInsideTheWorkArea) {
    const Rect work{0, 0, 1366, 740};
    // It ends at the bottom of the work area, so a window can clear it to the left, to the right
    // or above, but not below.
    const Rect widget{846, 200, 1266, 740};
    // To the left, the window's right side moves from 900 to the widget's 846, which is 54 pixels;
    // clearing it upwards would take 300. In the next case 50 pixels to the right beat 400 to the
    // left.
    const struct {
        const char* what;
        Rect window, obstacle, work, expected;
    } cases[] = {
        {"clear already", {100, 100, 400, 300}, widget, work, {100, 100, 400, 300}},
        {"to the left", {500, 300, 900, 500}, widget, work, {446, 300, 846, 500}},
        {"to the right when nearer", {1200, 300, 1300, 400}, {900, 0, 1250, 740}, work, {1250, 300, 1350, 400}},
        {"above when the sides have no room", {300, 500, 1000, 700}, {0, 600, 1366, 740}, work, {300, 400, 1000, 600}},
        {"no room: stays", {0, 0, 1366, 740}, widget, work, {0, 0, 1366, 740}},
        {"no clear place: least covered, a corner", {302, 190, 722, 578}, {256, 168, 676, 768}, {0, 0, 1024, 768},
         {604, 0, 1024, 388}},
        {"no clear place: least covered, a side", {100, 100, 500, 700}, {300, 0, 700, 740}, {0, 0, 800, 740},
         {0, 100, 400, 700}},
        {"larger than the work area: its top left corner inside", {100, 100, 1500, 900}, widget, work,
         {0, 0, 1400, 800}},
        {"no work area: anywhere", {1200, 300, 1300, 400}, {1150, 0, 1250, 740}, Rect{}, {1250, 300, 1350, 400}},
        {"nothing to clear", {500, 300, 900, 500}, Rect{}, work, {500, 300, 900, 500}},
    };
    // In the side case the obstacle spans the full height, so moving up or down gains nothing and
    // y stays 100. At the left edge 100 columns are covered, at the right edge 300.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The size is kept in every row, even for a window larger than the work area. In the
        // corner case the top right place is covered by 72 x 220 pixels, the top left by 164 x 220
        // and the bottom right by 72 x 388, so the top right wins.
        EXPECT_EQ(PlaceClearOf(c.window, c.obstacle, c.work), c.expected);
    }
}

}  // namespace
}  // namespace kesto::test
