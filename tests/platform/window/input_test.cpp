// Raw input -> the exact Win32 message sequences; key states, focus and tracking.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

constexpr uint32_t kKeyA = 'a';
constexpr uint32_t kKeyV = 'v';
constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kBackSpace = 0xff08;
constexpr uint32_t kShiftL = 0xffe1;
constexpr uint32_t kControlL = 0xffe3;
constexpr uint32_t kCapsLock = 0xffe5;

const std::vector<uint32_t> kButtons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};

struct InputCase {
    const char* name;
    const char16_t* window_class;
    std::function<void(FakeBackend&, WindowHandle)> input;
    std::vector<uint32_t> only;  // the messages compared (empty: all)
    std::vector<uint32_t> expected;
};

class InputTable : public WindowTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputTable, GivesTheExactSequence) {
    const InputCase& c = GetParam();
    const WindowHandle h = Make({100, 100, 300, 250}, c.window_class);
    fake.RunUntilIdle();
    Clear();
    c.input(fake, h);
    fake.RunUntilIdle();
    EXPECT_EQ(rec().Messages(h, c.only), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, InputTable,
    ::testing::Values(
        InputCase{"click", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Click(h, {10, 10}); },
                  {},
                  {WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        InputCase{"double click, CS_DBLCLKS", u"Dbl",
                  [](FakeBackend& f, WindowHandle h) {
                      f.Click(h, {10, 10});
                      f.AdvanceClock(200);
                      f.Click(h, {12, 11});
                  },
                  kButtons,
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        InputCase{"double click without CS_DBLCLKS", u"Plain",
                  [](FakeBackend& f, WindowHandle h) {
                      f.Click(h, {10, 10});
                      f.Click(h, {10, 10});
                  },
                  kButtons,
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        InputCase{"second click too late", u"Dbl",
                  [](FakeBackend& f, WindowHandle h) {
                      f.Click(h, {10, 10});
                      f.AdvanceClock(501);
                      f.Click(h, {10, 10});
                  },
                  kButtons,
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        InputCase{"second click too far", u"Dbl",
                  [](FakeBackend& f, WindowHandle h) {
                      f.Click(h, {10, 10});
                      f.Click(h, {15, 10});
                  },
                  kButtons,
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        InputCase{"third click starts over", u"Dbl",
                  [](FakeBackend& f, WindowHandle h) {
                      for (int i = 0; i < 3; ++i) f.Click(h, {10, 10});
                  },
                  kButtons,
                  {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_LBUTTONDOWN,
                   WM_LBUTTONUP}},
        InputCase{"right click", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Click(h, {10, 10}, 3); },
                  {},
                  {WM_NCHITTEST, WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU}},
        InputCase{"motion", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Move(h, {5, 6}); },
                  {},
                  {WM_NCHITTEST, WM_SETCURSOR, WM_MOUSEMOVE}},
        InputCase{"wheel notch", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Wheel(h, {5, 6}, -1); },
                  {},
                  {WM_MOUSEWHEEL}},
        InputCase{"smooth 40 + 40 + 40", u"Plain",
                  [](FakeBackend& f, WindowHandle h) {
                      for (int i = 0; i < 3; ++i) f.SmoothWheel(h, {5, 6}, 40);
                  },
                  {},
                  {WM_MOUSEWHEEL}},
        InputCase{"key a", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Key(h, kKeyA); },
                  {},
                  {WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
        InputCase{"Tab", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Key(h, kTab); },
                  {},
                  {WM_KEYDOWN, WM_CHAR, WM_KEYUP}},
        InputCase{"IM commit 中文 then U+1F600", u"Plain",
                  [](FakeBackend& f, WindowHandle h) {
                      f.ImeCommit(h, "中文");
                      f.ImeCommit(h, "\xF0\x9F\x98\x80");
                  },
                  {},
                  {WM_CHAR, WM_CHAR, WM_CHAR, WM_CHAR}},
        InputCase{"preedit start, end", u"Plain",
                  [](FakeBackend& f, WindowHandle h) {
                      f.PreeditStart(h);
                      f.PreeditEnd(h);
                  },
                  {},
                  {WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION}},
        InputCase{"key without a virtual key: only its text", u"Plain",
                  [](FakeBackend& f, WindowHandle h) { f.Key(h, 0xe9 /* eacute */); },
                  {},
                  {WM_CHAR}},
        InputCase{"disabled window", u"Dbl",
                  [](FakeBackend& f, WindowHandle h) {
                      EnableWindow(h, false);
                      f.Click(h, {10, 10});
                      f.Click(h, {10, 10});
                      f.Move(h, {11, 11});
                      f.Wheel(h, {11, 11}, 1);
                      f.Key(h, kKeyA);
                      f.ImeCommit(h, "x");
                      f.PreeditStart(h);
                  },
                  {},
                  {WM_ENABLE}}),
    [](const ::testing::TestParamInfo<InputCase>& info) { return "case" + std::to_string(info.index); });

using Input = WindowTest;

TEST_F(Input, MessageParametersCarryPointsKeysAndDeltas) {
    const WindowHandle h = Make({100, 100, 300, 250});
    Clear();
    fake.Move(h, {5, 6});
    const auto setcursor = rec().Find(h, WM_SETCURSOR);
    ASSERT_EQ(setcursor.size(), 1u);
    EXPECT_EQ(setcursor[0].wparam, HandleToWParam(h));
    EXPECT_EQ(LoWord(static_cast<uintptr_t>(setcursor[0].lparam)), HTCLIENT);
    EXPECT_EQ(HiWord(static_cast<uintptr_t>(setcursor[0].lparam)), WM_MOUSEMOVE);
    EXPECT_EQ(PointFromLParam(rec().Find(h, WM_NCHITTEST)[0].lparam), (Point{105, 106}));  // screen
    EXPECT_EQ(PointFromLParam(rec().Find(h, WM_MOUSEMOVE)[0].lparam), (Point{5, 6}));     // client

    Clear();
    fake.Wheel(h, {5, 6}, -1);
    fake.SmoothWheel(h, {5, 6}, 40);
    fake.SmoothWheel(h, {5, 6}, 40);
    fake.SmoothWheel(h, {5, 6}, 40);
    const auto wheel = rec().Find(h, WM_MOUSEWHEEL);
    ASSERT_EQ(wheel.size(), 2u);
    EXPECT_EQ(GetWheelDelta(wheel[0].wparam), -120);
    EXPECT_EQ(GetWheelDelta(wheel[1].wparam), 120);
    EXPECT_EQ(PointFromLParam(wheel[0].lparam), (Point{105, 106}));

    // Keys: a, Tab, Return, Backspace.
    const std::pair<uint32_t, std::pair<WParam, WParam>> keys[] = {
        {kKeyA, {0x41, 'a'}}, {kTab, {9, 9}}, {kReturn, {13, 13}}, {kBackSpace, {8, 8}}};
    for (const auto& [sym, expect] : keys) {
        Clear();
        fake.Key(h, sym);
        const auto down = rec().Find(h, WM_KEYDOWN);
        const auto ch = rec().Find(h, WM_CHAR);
        const auto up = rec().Find(h, WM_KEYUP);
        ASSERT_EQ(down.size(), 1u);
        ASSERT_EQ(ch.size(), 1u);
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(down[0].wparam, expect.first);
        EXPECT_EQ(ch[0].wparam, expect.second);
        EXPECT_EQ(up[0].wparam, expect.first);
        EXPECT_TRUE(static_cast<uint32_t>(up[0].lparam) & (1u << 31));  // transition bit of a release
    }

    // IM commits: one WM_CHAR per UTF-16 unit, surrogate pairs included.
    Clear();
    fake.ImeCommit(h, "中文");
    fake.ImeCommit(h, "\xF0\x9F\x98\x80");
    std::vector<WParam> units;
    for (const Msg& m : rec().Find(h, WM_CHAR)) units.push_back(m.wparam);
    EXPECT_EQ(units, (std::vector<WParam>{0x4E2D, 0x6587, 0xD83D, 0xDE00}));

    // A long commit arrives whole.
    Clear();
    fake.ImeCommit(h, std::string(5000, 'x'));
    EXPECT_EQ(rec().Find(h, WM_CHAR).size(), 5000u);
}

TEST_F(Input, CtrlVGivesKeyDownWithControlHeldAndChar22) {
    const WindowHandle h = Make();
    int16_t control_state = 0;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_KEYDOWN && m.wparam == 0x56) control_state = GetKeyState(VK_CONTROL);
        return std::nullopt;
    };
    Clear();
    fake.KeyDown(h, kControlL);
    fake.Key(h, kKeyV, kModControl);
    fake.KeyUp(h, kControlL, kModControl);
    EXPECT_LT(control_state, 0);
    const auto chars = rec().Find(h, WM_CHAR);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].wparam, 22u);
    EXPECT_EQ(rec().Messages(h, {WM_KEYDOWN}), (std::vector<uint32_t>{WM_KEYDOWN, WM_KEYDOWN}));
    EXPECT_EQ(rec().Find(h, WM_KEYDOWN)[0].wparam, static_cast<WParam>(VK_CONTROL));
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST_F(Input, KeyStatesHaveSidesAndToggles) {
    const WindowHandle h = Make();
    fake.KeyDown(h, kShiftL);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
    EXPECT_GE(GetKeyState(VK_RSHIFT), 0);
    EXPECT_NE(GetAsyncKeyState(VK_LSHIFT), 0);
    fake.KeyUp(h, kShiftL, kModShift);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    EXPECT_GE(GetKeyState(VK_LSHIFT), 0);

    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    // An event's modifier mask is the state before it, as X reports it.
    fake.KeyDown(h, kCapsLock, 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    EXPECT_LT(GetKeyState(VK_CAPITAL), 0);
    fake.KeyUp(h, kCapsLock, kModCapsLock);
    fake.Key(h, kKeyA, kModCapsLock);  // the lock stays on
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
    fake.KeyDown(h, kCapsLock, kModCapsLock);
    EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
    fake.KeyUp(h, kCapsLock, 0);
    EXPECT_EQ(GetKeyState(VK_CAPITAL), 0);
    fake.Key(h, kKeyA, kModNumLock);  // Num Lock from the event's mask
    EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);

    // A modifier released while another program had the focus is corrected by the next event.
    fake.KeyDown(h, kControlL);
    fake.Move(h, {1, 1}, 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetKeyState(-1), 0);
    EXPECT_EQ(GetKeyState(256), 0);
}

TEST_F(Input, CurrentNativeEventIsTheInjectedTokenOnlyInsideTranslatedMessages) {
    const WindowHandle h = Make();
    int token = 0;
    std::vector<std::pair<uint32_t, void*>> seen;
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_KEYDOWN || m.message == WM_CHAR) seen.push_back({m.message, m.native});
        return std::nullopt;
    };
    fake.KeyDown(h, kKeyA, 0, &token);
    fake.KeyDown(h, kTab, 0, &token);
    PostMessage(h, WM_KEYDOWN, 0x41, 0);
    fake.RunUntilIdle();
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].second, &token) << i;
    EXPECT_EQ(seen[4].second, nullptr);  // the posted WM_KEYDOWN
    EXPECT_EQ(CurrentNativeEvent(), nullptr);
}

TEST_F(Input, FocusMovesWithActivationAndFocusMessages) {
    const WindowHandle a = Make();
    const WindowHandle b = Make();
    SetFocus(a);
    Clear();
    EXPECT_EQ(SetFocus(b), a);
    EXPECT_EQ(GetFocus(), b);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(fake.native_focus(), b);
    const std::vector<uint32_t> focus_msgs = {WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS};
    EXPECT_EQ(rec().Messages(a, focus_msgs), (std::vector<uint32_t>{WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS}));
    EXPECT_EQ(rec().Messages(b, focus_msgs), (std::vector<uint32_t>{WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(rec().Find(a, WM_KILLFOCUS)[0].wparam, HandleToWParam(b));
    EXPECT_EQ(rec().Find(b, WM_SETFOCUS)[0].wparam, HandleToWParam(a));
    EXPECT_EQ(rec().Find(a, WM_ACTIVATE)[0].wparam, WA_INACTIVE);
    EXPECT_EQ(rec().Find(a, WM_ACTIVATE)[0].lparam, HandleToLParam(b));
    EXPECT_EQ(rec().Find(b, WM_ACTIVATE)[0].wparam, WA_ACTIVE);
    EXPECT_EQ(rec().Find(b, WM_NCACTIVATE)[0].wparam, 1u);
    // A focus message from the window's own order: the old window hears of the loss first.
    std::vector<uint32_t> order;
    for (const Msg& m : rec().log) order.push_back(m.message);
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_NCACTIVATE, WM_ACTIVATE, WM_NCACTIVATE, WM_ACTIVATE,
                                             WM_KILLFOCUS, WM_SETFOCUS}));

    // The desktop takes the focus away, then gives it back.
    Clear();
    fake.FocusOut(b);
    EXPECT_FALSE(GetFocus());
    EXPECT_EQ(rec().Find(b, WM_KILLFOCUS)[0].wparam, 0u);
    fake.FocusIn(a);
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(rec().Find(a, WM_SETFOCUS)[0].wparam, 0u);

    // A disabled window cannot take it.
    EnableWindow(b, false);
    EXPECT_FALSE(SetFocus(b));
    EXPECT_EQ(GetFocus(), a);
}

// A disabled owner waits for its modal dialog: a click on it (the manager gives it the focus)
// hands the dialog the keyboard, not the topmost pop-up it also owns; and a window of the program
// that the manager raises as it is clicked or given the keyboard leaves the dialog above it, while
// a topmost one stays above the dialog.
TEST_F(Input, ADisabledOwnerWaitsForItsModalDialogAndTheDialogStaysAbove) {
    const WindowHandle owner = Make({0, 0, 800, 600});
    const WindowHandle dialog = Make({200, 150, 500, 400}, u"Plain", WS_POPUP, 0, owner);
    const WindowHandle popup =
        Make({600, 450, 800, 600}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, owner);
    const WindowHandle other = Make({100, 300, 400, 700});
    ShowWindow(popup, SW_SHOWNOACTIVATE);
    EnableWindow(owner, false);
    ASSERT_TRUE(SetWindowModal(dialog, true));
    EXPECT_TRUE(IsWindowModal(dialog));
    EXPECT_FALSE(IsWindowModal(popup));
    ShowWindow(dialog, SW_SHOWNORMAL);
    ASSERT_EQ(GetFocus(), dialog);
    auto above = [&](WindowHandle upper, WindowHandle lower) {
        const std::vector<WindowHandle> order = fake.stacking();  // top first
        return std::find(order.begin(), order.end(), upper) < std::find(order.begin(), order.end(), lower);
    };

    // The user clicks the disabled owner after the pop-up came up: the manager raises the owner
    // and gives it the focus, which goes on to the dialog.
    fake.Restack(popup, NativeStackOp::kTop, WindowHandle());
    fake.Restack(owner, NativeStackOp::kTop, WindowHandle());
    fake.FocusIn(owner);
    fake.Click(owner, {10, 10});
    EXPECT_EQ(GetFocus(), dialog);
    EXPECT_TRUE(above(dialog, owner));

    // Another window of the program, clicked and so raised by the manager, then given the focus.
    const struct {
        const char* name;
        std::function<void()> act;
    } cases[] = {
        {"a click", [&] { fake.Click(other, {10, 10}); }},
        {"the keyboard", [&] { fake.FocusIn(other); }},
    };
    for (const auto& c : cases) {
        fake.Restack(other, NativeStackOp::kTop, WindowHandle());
        ASSERT_TRUE(above(other, dialog)) << c.name;
        c.act();
        EXPECT_TRUE(above(dialog, other)) << c.name;
        EXPECT_TRUE(above(popup, dialog)) << c.name;
    }

    // Once it is no longer modal, the dialog keeps no place above the others.
    SetWindowModal(dialog, false);
    EnableWindow(owner, true);
    fake.Restack(other, NativeStackOp::kTop, WindowHandle());
    fake.Click(other, {10, 10});
    EXPECT_TRUE(above(other, dialog));
}

// An open modal dialog stays above our windows: after a click on a topmost pop-up of ours, which a
// manager may answer by restacking the program's other windows (a widget over the dialog), and
// wherever the dialog is moved or resized, by the user or the program. A window that keeps the
// topmost band on its own leaves it while the dialog overlaps it; an owned one (the pop-up) stays
// above; a window the dialog does not reach keeps its band.
TEST_F(Input, AModalDialogComesBackOverOurWindowsWhereverItIsMovedAndWhateverIsClicked) {
    const WindowHandle owner = Make({0, 0, 600, 500});
    const WindowHandle dialog = Make({100, 100, 400, 350}, u"Plain", WS_POPUP, 0, owner);
    const WindowHandle widget = Make({700, 50, 1000, 650}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW);
    // The pop-up takes no keyboard, as the reminder's.
    const WindowHandle popup = Make({750, 500, 1024, 768}, u"Plain", WS_POPUP,
                                    WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, owner);
    const WindowHandle far_topmost = Make({0, 700, 100, 768}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    for (WindowHandle h : {widget, popup, far_topmost}) ShowWindow(h, SW_SHOWNOACTIVATE);
    EnableWindow(owner, false);
    ASSERT_TRUE(SetWindowModal(dialog, true));
    ShowWindow(dialog, SW_SHOWNORMAL);
    auto above = [&](WindowHandle upper, WindowHandle lower) {
        const std::vector<WindowHandle> order = fake.stacking();  // top first
        return std::find(order.begin(), order.end(), upper) < std::find(order.begin(), order.end(), lower);
    };
    auto topmost = [](WindowHandle h) { return (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };

    // The widget out of the topmost band, raised by the manager over the dialog as the pop-up is
    // clicked.
    fake.Restack(widget, NativeStackOp::kTop, WindowHandle());
    fake.Restack(popup, NativeStackOp::kTop, WindowHandle());
    fake.Click(popup, {10, 10});
    EXPECT_TRUE(above(dialog, widget));
    EXPECT_TRUE(above(popup, dialog));

    const struct {
        const char* name;
        Rect to;
        std::function<void(const Rect&)> act;
    } moves[] = {
        {"moved by the user", {650, 100, 950, 350}, [&](const Rect& r) { fake.Configure(dialog, r); }},
        {"resized by the user", {400, 100, 760, 350}, [&](const Rect& r) { fake.Configure(dialog, r); }},
        {"moved by the program", {680, 200, 980, 450},
         [&](const Rect& r) { SetWindowPos(dialog, WindowHandle(), r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE); }},
        {"moved onto the pop-up", {700, 450, 1000, 700}, [&](const Rect& r) { fake.Configure(dialog, r); }},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.name);
        // Clear of the widget, which takes the topmost band again.
        fake.Configure(dialog, {100, 100, 400, 350});
        SetWindowPos(widget, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        ASSERT_TRUE(topmost(widget));
        ASSERT_TRUE(above(widget, dialog));
        m.act(m.to);
        Rect at;
        GetWindowRect(dialog, &at);
        ASSERT_EQ(at, m.to);
        EXPECT_FALSE(topmost(widget));
        EXPECT_TRUE(above(dialog, widget));
        EXPECT_TRUE(topmost(popup));
        EXPECT_TRUE(above(popup, dialog));
        EXPECT_TRUE(topmost(far_topmost));
        EXPECT_TRUE(above(far_topmost, dialog));
    }

    // Once it is no longer modal, the dialog moves under the topmost widget like any window.
    SetWindowModal(dialog, false);
    EnableWindow(owner, true);
    fake.Configure(dialog, {100, 100, 400, 350});
    SetWindowPos(widget, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    fake.Configure(dialog, {650, 100, 950, 350});
    EXPECT_TRUE(topmost(widget));
    EXPECT_TRUE(above(widget, dialog));
}

// A dialog waits with its owner: hidden by the program (ShowWindow or SetWindowPos), the owner takes
// its shown dialogs along, never its topmost pop-up or a dialog hidden on its own; shown again, it
// brings them back above it, the modal one with the keyboard when the owner is shown with it.
TEST_F(Input, OwnedDialogsHideAndShowWithTheirOwner) {
    const struct {
        const char* name;
        std::function<void(WindowHandle)> hide, show;
    } ways[] = {
        {"ShowWindow", [](WindowHandle h) { ShowWindow(h, SW_HIDE); }, [](WindowHandle h) { ShowWindow(h, SW_SHOW); }},
        {"SetWindowPos",
         [](WindowHandle h) { SetWindowPos(h, WindowHandle(), 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE); },
         [](WindowHandle h) { SetWindowPos(h, WindowHandle(), 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const WindowHandle owner = Make({0, 0, 800, 600});
        const WindowHandle dialog = Make({200, 150, 500, 400}, u"Plain", WS_CAPTION, 0, owner);
        const WindowHandle hidden = Make({100, 100, 300, 300}, u"Plain", WS_CAPTION, 0, owner);
        const WindowHandle popup =
            Make({600, 450, 800, 600}, u"Plain", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, owner);
        ShowWindow(popup, SW_SHOWNOACTIVATE);
        EnableWindow(owner, false);
        ASSERT_TRUE(SetWindowModal(dialog, true));
        ShowWindow(dialog, SW_SHOWNORMAL);
        ASSERT_EQ(GetFocus(), dialog);

        way.hide(owner);
        EXPECT_FALSE(IsWindowVisible(owner));
        EXPECT_FALSE(IsWindowVisible(dialog));
        EXPECT_EQ(fake.window(dialog)->state, NativeShowState::kHidden);
        EXPECT_TRUE(IsWindowVisible(popup));
        EXPECT_NE(GetFocus(), dialog);

        way.show(owner);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_NE(fake.window(dialog)->state, NativeShowState::kHidden);
        EXPECT_FALSE(IsWindowVisible(hidden));
        const std::vector<WindowHandle> order = fake.stacking();  // top first
        EXPECT_LT(std::find(order.begin(), order.end(), dialog), std::find(order.begin(), order.end(), owner));
        EXPECT_LT(std::find(order.begin(), order.end(), popup), std::find(order.begin(), order.end(), dialog));
        EXPECT_EQ(GetFocus(), dialog);

        // Hidden by the program while its owner was, it stays hidden.
        way.hide(owner);
        ShowWindow(dialog, SW_HIDE);
        way.show(owner);
        EXPECT_FALSE(IsWindowVisible(dialog));
        for (WindowHandle h : {popup, hidden, dialog, owner}) DestroyWindow(h);
    }
}

TEST_F(Input, LeaveTrackingIsOneShotAndHeldBackByTheCapture) {
    const WindowHandle h = Make();
    auto leaves = [&] { return rec().Find(h, WM_MOUSELEAVE).size(); };
    fake.Move(h, {5, 5});
    fake.Leave(h);
    fake.RunUntilIdle();
    EXPECT_EQ(leaves(), 0u);  // no tracking

    fake.Move(h, {5, 5});
    EXPECT_TRUE(TrackMouseEvent({TME_LEAVE, h, HOVER_DEFAULT}));
    fake.Leave(h);
    fake.Move(h, {6, 6});
    fake.Leave(h);
    fake.RunUntilIdle();
    EXPECT_EQ(leaves(), 1u);  // one-shot

    fake.Move(h, {5, 5});
    TrackMouseEvent({TME_LEAVE, h, HOVER_DEFAULT});
    SetCapture(h);
    fake.Leave(h);
    fake.RunUntilIdle();
    EXPECT_EQ(leaves(), 1u);  // not while captured
    ReleaseCapture();         // the pointer is outside: the held-back leave comes now
    fake.RunUntilIdle();
    EXPECT_EQ(leaves(), 2u);

    // Tracking asked while the pointer is elsewhere answers at once.
    TrackMouseEvent({TME_LEAVE, h, HOVER_DEFAULT});
    fake.RunUntilIdle();
    EXPECT_EQ(leaves(), 3u);
}

TEST_F(Input, HoverComesOnceAfterRestingInTheHoverRectangle) {
    const WindowHandle h = Make({100, 100, 300, 250});
    auto hovers = [&] { return rec().Find(h, WM_MOUSEHOVER); };
    fake.Move(h, {20, 20});
    TrackMouseEvent({TME_HOVER, h, HOVER_DEFAULT});
    fake.AdvanceClock(399);
    EXPECT_TRUE(hovers().empty());
    fake.Move(h, {21, 22});  // inside the rectangle: still resting
    fake.AdvanceClock(1);
    ASSERT_EQ(hovers().size(), 1u);
    EXPECT_EQ(PointFromLParam(hovers()[0].lparam), (Point{21, 22}));
    fake.AdvanceClock(2000);
    EXPECT_EQ(hovers().size(), 1u);  // one-shot

    // Leaving the hover rectangle first: none at the first deadline.
    fake.Move(h, {50, 50});
    TrackMouseEvent({TME_HOVER, h, 100});
    fake.AdvanceClock(60);
    fake.Move(h, {60, 50});
    fake.AdvanceClock(60);
    EXPECT_EQ(hovers().size(), 1u);
    fake.AdvanceClock(40);  // rested 100 ms at the new place
    EXPECT_EQ(hovers().size(), 2u);

    // Leaving the window cancels it.
    TrackMouseEvent({TME_HOVER, h, 100});
    fake.Leave(h);
    fake.AdvanceClock(500);
    EXPECT_EQ(hovers().size(), 2u);
}

TEST_F(Input, CaptureTakesEveryMouseMessageWithoutHitTests) {
    const WindowHandle a = Make({0, 0, 100, 100});
    const WindowHandle b = Make({200, 0, 300, 100});
    SetCapture(a);
    EXPECT_EQ(fake.captured(), a);
    Clear();
    fake.Move(b, {10, 10});
    fake.Click(b, {10, 10});
    EXPECT_TRUE(rec().Messages(b).empty());
    EXPECT_EQ(rec().Messages(a), (std::vector<uint32_t>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(PointFromLParam(rec().Find(a, WM_LBUTTONDOWN)[0].lparam), (Point{210, 10}));
    Clear();
    ReleaseCapture();
    EXPECT_EQ(rec().Messages(a), (std::vector<uint32_t>{WM_CAPTURECHANGED}));
    EXPECT_FALSE(GetCapture());
}

TEST_F(Input, AReleaseGoesToTheWindowThatWasPressed) {
    const WindowHandle a = Make({0, 0, 100, 100});
    const WindowHandle b = Make({200, 0, 300, 100});
    Clear();
    fake.Press(a, {10, 10});
    fake.Release(b, {10, 10});  // the pointer moved over b while the button was held
    EXPECT_EQ(rec().Messages(a, {WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}),
              (std::vector<uint32_t>{WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(PointFromLParam(rec().Find(a, WM_LBUTTONUP)[0].lparam), (Point{210, 10}));
    EXPECT_TRUE(rec().Messages(b, {WM_NCHITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
}

TEST_F(Input, APressActivatesAnInactiveWindowFirst) {
    const WindowHandle a = Make({0, 0, 100, 100});
    const WindowHandle b = Make({200, 0, 300, 100});
    const WindowHandle quiet = Make({400, 0, 500, 100}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_NOACTIVATE);
    ASSERT_EQ(GetFocus(), b);
    Clear();
    fake.Click(a, {10, 10});
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(rec().Messages(a), (std::vector<uint32_t>{WM_NCHITTEST, WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE,
                                                        WM_SETFOCUS, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    EXPECT_EQ(rec().Find(b, WM_KILLFOCUS).size(), 1u);
    // No activation for WS_EX_NOACTIVATE, nor when the procedure says so; "and eat" drops the press.
    fake.Click(quiet, {10, 10});
    EXPECT_EQ(GetFocus(), a);
    rec().handler = [&](const Msg& m) -> std::optional<LResult> {
        if (m.message == WM_MOUSEACTIVATE) return MA_NOACTIVATEANDEAT;
        return std::nullopt;
    };
    Clear();
    fake.Click(b, {10, 10});
    EXPECT_EQ(GetFocus(), a);
    EXPECT_EQ(rec().Messages(b), (std::vector<uint32_t>{WM_NCHITTEST, WM_MOUSEACTIVATE, WM_LBUTTONUP}));
}

}  // namespace
}  // namespace kesto::test
