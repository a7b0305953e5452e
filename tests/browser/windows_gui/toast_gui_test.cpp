// The toast on the GTK backend under Xvfb: centred over its parent, closed by its own timer on
// the UI loop (whose clock the test moves), by its close button, Escape and a double click; its
// close button shows while the pointer is over it; it grows with its text.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/window_shots.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "base/message_loop.h"
#include "base/thread_registry.h"
#include "base/tick_clock.h"
#include "browser/windows/toast.h"
#include "platform/window/desktop.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "tests/ui/ui_test_util.h"
#include "tests/support/thread_zero.h"
#include "ui/control.h"
#include "ui/rich_edit.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/support/window_manager.h"

namespace vux_comp {
namespace {

const std::string kData = KESTO_POPUP_TEST_DATA;

using ui::test::XDisplay;

std::atomic<uint32_t> g_now_ms{1000};

// Runs the main context, thread 0's tasks included, until `done` or the limit.
bool RunUntil(const std::function<bool()>& done, int limit_ms = static_cast<int>(kesto::test::kStateWait.count())) {
    gdk_display_flush(gdk_display_get_default());
    return kesto::test::RunLoopUntil(done, std::chrono::milliseconds(limit_ms));
}

void Settle(int ms = 100) {
    gdk_display_sync(gdk_display_get_default());
    RunUntil([] { return false; }, ms);
}

// Moves the loop's clock and runs the delayed tasks now due, without waiting for the loop's own
// timeout, which counts real time.
void Advance(uint32_t ms) {
    g_now_ms += ms;
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    int64_t next = 0;
    while (loop->DoDelayedWork(next)) {
    }
    Settle(30);
}

// The body runs as a task of a UI loop registered as thread 0 on this thread, with the pointer
// in the screen's corner, off every toast: one that comes under it counts as entered, and shows
// its close button.
void OnThread0(std::function<void()> body) {
    kesto::test::RunOnThread0([body = std::move(body)] {
        XTestFakeMotionEvent(XDisplay(), -1, 0, 0, CurrentTime);
        XFlush(XDisplay());
        Settle(50);
        body();
    });
}

class Parent : public ui::WindowImplBase {
public:
    std::u16string WindowClassName() const override { return u"KestoToastParent"; }
    std::u16string GetSkinFolder() override { return u"host"; }
    std::u16string GetSkinFile() override { return u"below.xml"; }
};

// Every toast window now, oldest first.
std::vector<platform::WindowHandle> Toasts() {
    std::vector<platform::WindowHandle> out;
    for (platform::WindowHandle h = platform::GetWindow(platform::GetTopWindow(), platform::GW_HWNDFIRST); h;
         h = platform::GetWindow(h, platform::GW_HWNDNEXT))
        if (platform::GetClassName(h) == u"Toast") out.insert(out.begin(), h);
    return out;
}

Toast* ToastOf(platform::WindowHandle h) {
    // The window layer keeps the object as the window's user data.
    return dynamic_cast<Toast*>(reinterpret_cast<ui::Window*>(platform::GetWindowLongPtr(h, platform::GWL_USERDATA)));
}

using kesto::test::RectOf;
using kesto::test::SavePng;

class ToastGui : public ::testing::Test {
protected:
    void SetUp() override {
        vbase::TickClock::SetSourceForTesting([] { return g_now_ms.load(); });
        Start(u"theme");
    }
    void TearDown() override { vbase::TickClock::SetSourceForTesting({}); }

    void Start(const char16_t* theme, std::u16string resources = ui::test::Wide(kData + "/")) {
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Startup(resources, nullptr, theme, u"lang");
    }

    // Shows one toast and returns its window (none when it did not come).
    platform::WindowHandle Show(const std::u16string& text, platform::WindowHandle parent) {
        const size_t before = Toasts().size();
        Toast::ShowMessage(text, parent);
        const std::vector<platform::WindowHandle> now = Toasts();
        if (now.size() != before + 1) return {};
        const platform::WindowHandle h = now.back();
        RunUntil([&] { return platform::IsWindowVisible(h); });
        Settle(50);
        return h;
    }
};

TEST_F(ToastGui, ClosesItselfThreeSecondsAfterItWasShownEachOnItsOwnTimer) {
    OnThread0([&] {
        auto* parent = new Parent;
        ASSERT_TRUE(parent->Create({}, u"parent", platform::WS_POPUP | platform::WS_VISIBLE, 0, false,
                                   ui::Rect(0, 0, 400, 300)));
        platform::SetWindowPos(parent->GetHWND(), platform::HWND_TOP, 200, 150, 0, 0, platform::SWP_NOSIZE);
        const platform::WindowHandle first = Show(u"hi", parent->GetHWND());
        ASSERT_TRUE(first);
        // Centred over the parent.
        const platform::Rect p = RectOf(parent->GetHWND());
        const platform::Rect t = RectOf(first);
        EXPECT_NEAR((t.left + t.right) / 2, (p.left + p.right) / 2, 1);
        EXPECT_NEAR((t.top + t.bottom) / 2, (p.top + p.bottom) / 2, 1);

        Advance(1000);
        const platform::WindowHandle second = Show(u"there", parent->GetHWND());
        ASSERT_TRUE(second);
        Advance(1999);  // the first is 2999 ms old
        Settle(400);    // longer than a closing fade
        EXPECT_TRUE(platform::IsWindow(first));
        Advance(1);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(first); }));
        EXPECT_TRUE(platform::IsWindow(second));
        Advance(999);
        Settle(400);
        EXPECT_TRUE(platform::IsWindow(second));
        Advance(1);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(second); }));
        // A timer that fires after its window went does nothing.
        const platform::WindowHandle third = Show(u"gone", parent->GetHWND());
        ASSERT_TRUE(third);
        platform::DestroyWindow(third);
        Advance(3000);
        Settle(50);
        platform::DestroyWindow(parent->GetHWND());
    });
}

TEST_F(ToastGui, TheCloseButtonShowsWhileThePointerIsOverTheToast) {
    OnThread0([&] {
        const platform::WindowHandle h = Show(u"hover me", {});
        ASSERT_TRUE(h);
        Toast* toast = ToastOf(h);
        ASSERT_TRUE(toast && toast->GetCloseButton());
        ui::Control* close = toast->GetCloseButton();
        EXPECT_FALSE(close->IsVisible());
        const platform::Rect r = RectOf(h);
        XTestFakeMotionEvent(XDisplay(), -1, r.left + 10, r.top + 10, CurrentTime);
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return close->IsVisible(); }));
        // A leave while the cursor is still well inside keeps it.
        platform::SendMessage(h, platform::WM_MOUSELEAVE, 0, 0);
        Settle(50);
        EXPECT_TRUE(close->IsVisible());
        XTestFakeMotionEvent(XDisplay(), -1, r.right + 50, r.bottom + 50, CurrentTime);
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return !close->IsVisible(); }));
        platform::DestroyWindow(h);
    });
}

TEST_F(ToastGui, ItsCloseButtonADoubleClickAndEscapeCloseIt) {
    OnThread0([&] {
        // The close button.
        platform::WindowHandle h = Show(u"one", {});
        ASSERT_TRUE(h);
        platform::Rect r = RectOf(h);
        XTestFakeMotionEvent(XDisplay(), -1, r.left + 10, r.top + 10, CurrentTime);
        XFlush(XDisplay());
        ui::Control* close = ToastOf(h)->GetCloseButton();
        ASSERT_TRUE(RunUntil([&] { return close->IsVisible(); }));
        Settle(400);  // the fade in
        const ui::Rect b = close->GetPos();
        XTestFakeMotionEvent(XDisplay(), -1, r.left + (b.left + b.right) / 2, r.top + (b.top + b.bottom) / 2, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));

        // A double click on the client area.
        h = Show(u"two", {});
        r = RectOf(h);
        XTestFakeMotionEvent(XDisplay(), -1, r.left + 5, r.top + 5, CurrentTime);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
            XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        }
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));

        // Escape (the toast has the focus once shown).
        h = Show(u"three", {});
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), XK_Escape), True, CurrentTime);
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), XK_Escape), False, CurrentTime);
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
    });
}

TEST_F(ToastGui, ASkinWithoutACloseButtonStillClosesByTimerEscapeAndDoubleClick) {
    Start(u"theme_noclose");
    OnThread0([&] {
        platform::WindowHandle h = Show(u"timer", {});
        ASSERT_TRUE(h);
        EXPECT_FALSE(ToastOf(h)->GetCloseButton());
        platform::SendMessage(h, platform::WM_MOUSEMOVE, 0, platform::MakeLParam(5, 5));
        platform::SendMessage(h, platform::WM_MOUSELEAVE, 0, 0);
        Advance(3000);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
        h = Show(u"escape", {});
        platform::PostMessage(h, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
        h = Show(u"double", {});
        platform::PostMessage(h, platform::WM_LBUTTONDBLCLK, 0, platform::MakeLParam(5, 5));
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
    });
}

TEST_F(ToastGui, TheWindowGrowsWithItsText) {
    OnThread0([&] {
        std::u16string twenty;
        for (int i = 0; i < 20; ++i) twenty += u"line " + std::u16string(1, char16_t(u'a' + i)) + u"\n";
        const platform::WindowHandle one = Show(u"one line", {});
        const platform::WindowHandle many = Show(twenty, {});
        ASSERT_TRUE(one && many);
        EXPECT_GT(RectOf(many).height(), RectOf(one).height() + 100);
        EXPECT_EQ(RectOf(many).width(), RectOf(one).width());
        // Bad text: zero characters and lone surrogates; nothing breaks.
        std::u16string odd = u"a";
        odd += char16_t(0);
        odd += char16_t(0xD800);
        odd += u"b";
        odd += char16_t(0xDFFF);
        const platform::WindowHandle bad = Show(odd, {});
        EXPECT_TRUE(bad);
        // A 1 MiB text: the window still comes and is taller again.
        std::u16string huge;
        while (huge.size() < (size_t{1} << 20)) huge += u"a long message with words that wrap, ";
        const platform::WindowHandle big = Show(huge, {});
        ASSERT_TRUE(big);
        EXPECT_GT(RectOf(big).height(), RectOf(many).height());
        for (platform::WindowHandle h : {one, many, bad, big}) platform::DestroyWindow(h);
    });
}

// A long message over a parent low on the screen: the toast takes its height before it is
// placed, so it is centred over the parent at that height and stays inside the work area; a
// text taller than the work area is cut to it. Checked on the window as shown, before any paint
// could still resize it, and again after it has painted.
TEST_F(ToastGui, ALongMessageIsCentredAtItsFinalHeightInsideTheWorkArea) {
    OnThread0([&] {
        auto* parent = new Parent;
        ASSERT_TRUE(parent->Create({}, u"parent", platform::WS_POPUP | platform::WS_VISIBLE, 0, false,
                                   ui::Rect(0, 0, 400, 300)));
        const platform::Rect work = platform::GetPrimaryWorkArea();
        platform::SetWindowPos(parent->GetHWND(), platform::HWND_TOP, 300, work.bottom - 440, 0, 0, platform::SWP_NOSIZE);
        const platform::Rect p = RectOf(parent->GetHWND());
        std::u16string twenty;
        for (int i = 0; i < 20; ++i) twenty += u"line " + std::u16string(1, char16_t(u'a' + i)) + u"\n";
        Toast::ShowMessage(twenty, parent->GetHWND());
        ASSERT_FALSE(Toasts().empty());
        const platform::WindowHandle h = Toasts().back();
        const platform::Rect placed = RectOf(h);
        EXPECT_GT(placed.height(), 300);
        EXPECT_NEAR((placed.top + placed.bottom) / 2, (p.top + p.bottom) / 2, 1);
        EXPECT_LE(placed.bottom, work.bottom);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(h); }));
        Settle(100);
        EXPECT_EQ(RectOf(h), placed);  // the paint found the size already taken
        SavePng(h, "toast_long.png");

        std::u16string huge;
        while (huge.size() < (size_t{1} << 18)) huge += u"a long message with words that wrap, ";
        Toast::ShowMessage(huge, parent->GetHWND());
        const platform::WindowHandle big = Toasts().back();
        ASSERT_NE(big, h);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(big); }));
        Settle(100);
        const platform::Rect b = RectOf(big);
        EXPECT_EQ(b.top, work.top);
        EXPECT_EQ(b.bottom, work.bottom);
        EXPECT_GE(b.left, work.left);
        EXPECT_LE(b.right, work.right);
        for (platform::WindowHandle w : {h, big}) platform::DestroyWindow(w);
        platform::DestroyWindow(parent->GetHWND());
    });
}

TEST_F(ToastGui, TheInstalledSkinDrawsLightTextOnADarkBody) {
    Start(u"themes/default", vbase::CurrentModuleDirectory() + u"resources/");
    OnThread0([&] {
        const platform::WindowHandle h = Show(u"Saved to the notebook \"Work\"", {});
        ASSERT_TRUE(h);
        const platform::Rect r = RectOf(h);
        XTestFakeMotionEvent(XDisplay(), -1, r.left + 10, r.top + 10, CurrentTime);
        XFlush(XDisplay());
        ui::Control* close = ToastOf(h)->GetCloseButton();
        ASSERT_TRUE(close);
        EXPECT_TRUE(RunUntil([&] { return close->IsVisible(); }));
        Settle(400);  // the fade in
        SavePng(h, "toast.png");
        cairo_surface_t* surface = platform::GetWindowSurface(h);
        ASSERT_TRUE(surface);
        // The body's corner is dark; somewhere along the text's middle row a pixel is light.
        const ui::Rect text = ToastOf(h)->GetContent()->GetPos();
        auto luma = [&](int x, int y) {
            const uint32_t p = ui::test::Pixel(surface, x, y);
            return ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3;
        };
        EXPECT_GT(ui::test::Pixel(surface, 2, 2) >> 24, 0xC0u);
        EXPECT_LT(luma(2, 2), 0x60);
        int lightest = 0;
        for (int x = text.left; x < text.right; ++x) lightest = std::max<int>(lightest, luma(x, (text.top + text.bottom) / 2));
        EXPECT_GT(lightest, 0xB0);
        platform::DestroyWindow(h);
    });
}

// A page's call reaches the UI thread while a 64 KiB message is being put into a toast: it is
// answered at once, as the message costs about one layout of the beginning it shows.
TEST_F(ToastGui, ALongMessageLeavesTheUiThreadAnsweringAPageCall) {
    Start(u"themes/default", vbase::CurrentModuleDirectory() + u"resources/");
    OnThread0([&] {
        std::u16string text;
        for (int i = 0; text.size() < 64 * 1024; ++i) {
            text += u"A message from the page runs on and on, 中文也一样, words wrap at the width. ";
            if (i % 7 == 6) text += u"\n";
        }
        text.resize(64 * 1024);
        std::atomic<bool> showing{false};
        std::atomic<int64_t> waited_ms{-1};
        vbase::ThreadRegistry::PostTo(0, [&] {
            showing = true;
            Toast::ShowMessage(text, {});
        });
        // The page's bridge, on its own thread: a call that thread 0 answers.
        std::thread page([&] {
            while (!showing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto asked = std::chrono::steady_clock::now();
            vbase::ThreadRegistry::PostTo(0, [&waited_ms, asked] {
                waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
            });
        });
        const bool answered = RunUntil([&] { return waited_ms >= 0; }, 120000);
        page.join();
        ASSERT_TRUE(answered);
        // Laying out the whole message held the call for many seconds; the bound leaves room for
        // a loaded machine, and the size of what the toast holds below is the exact check.
        EXPECT_LE(waited_ms.load(), 5000);
        ASSERT_EQ(Toasts().size(), 1u);
        // The beginning of the message, as much as the work area shows.
        const std::u16string held = ToastOf(Toasts().back())->GetContent()->GetText();
        EXPECT_GT(held.size(), 1000u);
        EXPECT_LT(held.size(), 8192u);
        EXPECT_EQ(held, text.substr(0, held.size()));
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(Toasts().back()); }));
        Settle(100);
        SavePng(Toasts().back(), "toast_64k.png");
        for (platform::WindowHandle h : Toasts()) platform::DestroyWindow(h);
    });
}

// Messages taller than the work area, of the shapes that cost pango most: one run without a
// break chance, short lines, and many of them. The toast holds (and so lays out) only the
// beginning the work area shows, and that beginning shows from the toast's top, each time at
// the work area's height.
TEST_F(ToastGui, AMessageTallerThanTheWorkAreaShowsItsBeginningAndHoldsNoMore) {
    Start(u"themes/default", vbase::CurrentModuleDirectory() + u"resources/");
    struct Case {
        const char* what;
        std::u16string text;
    };
    std::vector<Case> cases;
    cases.push_back({"64 KiB without a break chance", std::u16string(64 * 1024, u'a')});
    std::u16string lines;
    for (int i = 0; i < 656; ++i) lines += std::u16string(99, u'x') + u"\n";
    cases.push_back({"656 lines of 99 characters", lines});
    std::u16string many;
    while (many.size() < (size_t{1} << 20)) many += u"line\r\n";
    cases.push_back({"1 MiB of short lines", many});
    OnThread0([&] {
        const platform::Rect work = platform::GetPrimaryWorkArea();
        int shot = 0;
        for (const Case& c : cases) {
            const platform::WindowHandle h = Show(c.text, {});
            ASSERT_TRUE(h) << c.what;
            const platform::Rect r = RectOf(h);
            EXPECT_EQ(r.top, work.top) << c.what;
            EXPECT_EQ(r.bottom, work.bottom) << c.what;
            const std::u16string held = ToastOf(h)->GetContent()->GetText();
            EXPECT_GT(held.size(), 300u) << c.what;
            EXPECT_LT(held.size(), 8192u) << c.what;
            EXPECT_EQ(held, c.text.substr(0, held.size())) << c.what;
            // Light text on the dark body in the first line's band, and in the last full one.
            platform::InvalidateRect(h, nullptr, false);
            Settle(100);
            SavePng(h, ("toast_tall_" + std::to_string(++shot) + ".png").c_str());
            cairo_surface_t* surface = platform::GetWindowSurface(h);
            ASSERT_TRUE(surface) << c.what;
            const ui::Rect text = ToastOf(h)->GetContent()->GetPos();
            auto light_in_rows = [&](int top, int bottom) {
                for (int y = std::max(top, 0); y < bottom; ++y)
                    for (int x = text.left; x < text.right; ++x) {
                        const uint32_t p = ui::test::Pixel(surface, x, y);
                        if (((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) / 3 > 0xB0) return true;
                    }
                return false;
            };
            EXPECT_TRUE(light_in_rows(text.top, text.top + 16)) << c.what << ": the first line";
            EXPECT_TRUE(light_in_rows(text.bottom - 40, text.bottom - 20)) << c.what << ": the foot";
            platform::DestroyWindow(h);
        }
    });
}

// Long runs of combining marks: one cluster fills one line however long it is, so the lines the
// toast lays out do not bound the characters. The toast holds the beginning cut inside the long
// cluster, at a code point, and what comes before it whole.
TEST_F(ToastGui, ALongRunOfCombiningMarksIsLaidOutOnlyAsFarAsItCanShow) {
    Start(u"themes/default", vbase::CurrentModuleDirectory() + u"resources/");
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string kept_whole;  // the beginning held unchanged
    };
    const std::u16string acutes(32767, u'\u0301');
    const std::u16string emoji_marks = u"\U0001F600" + std::u16string(20000, u'\u20DD');
    const Case cases[] = {
        {"a and 32,767 acute accents", u"a" + acutes, u"a"},
        {"words, then the run", u"Saved 已保存 a" + acutes + u" and more", u"Saved 已保存 a"},
        {"a surrogate pair with enclosing marks", emoji_marks, u"\U0001F600"},
    };
    OnThread0([&] {
        for (const Case& c : cases) {
            const platform::WindowHandle h = Show(c.text, {});
            ASSERT_TRUE(h) << c.what;
            const std::u16string held = ToastOf(h)->GetContent()->GetText();
            EXPECT_GE(held.size(), c.kept_whole.size()) << c.what;
            EXPECT_LE(held.size(), c.kept_whole.size() + 64) << c.what;
            EXPECT_EQ(held, c.text.substr(0, held.size())) << c.what;
            platform::DestroyWindow(h);
        }
    });
}

TEST_F(ToastGui, AMissingSkinShowsNothing) {
    Start(u"theme_empty");
    int boxes = 0;
    platform::SetMessageBoxHook([&](platform::WindowHandle, std::u16string_view, std::u16string_view, uint32_t) {
        ++boxes;
        return 1;
    });
    OnThread0([&] { Toast::ShowMessage(u"nothing", {}); });
    platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(Toasts().empty());
}

// ---- Stacking, also run under openbox with and without a compositor ---------------------------------

::Window XidOf(platform::WindowHandle h) {
    return GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h)));
}

// `upper` is above `lower` in the stacking order the manager (or the server) keeps; a manager
// publishes its order a little later, so it is given a second.
::testing::AssertionResult StackedAbove(platform::WindowHandle upper, platform::WindowHandle lower) {
    int u = -1, l = -1;
    const bool ok = RunUntil([&] {
        const std::vector<::Window> order = kesto::test::StackingOrder();
        u = kesto::test::StackIndex(order, XidOf(upper));
        l = kesto::test::StackIndex(order, XidOf(lower));
        return u >= 0 && l >= 0 && u > l;
    }, 1000);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "at " << u << ", the other at " << l;
}

// The main window, a topmost pop-up and the guide the main window owns, over each other; a
// toast over the main window comes and goes: the main window takes the focus back but stays
// below the pop-up and its guide.
TEST_F(ToastGui, StackingClosingAToastKeepsTheTopmostPopupAndTheOwnedGuideAboveTheMainWindow) {
    OnThread0([&] {
        auto* main = new Parent;
        ASSERT_TRUE(main->Create({}, u"main", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 400, 300)));
        const platform::WindowHandle m = main->GetHWND();
        platform::SetWindowPos(m, platform::HWND_TOP, 100, 100, 0, 0, platform::SWP_NOSIZE);
        platform::SetForegroundWindow(m);
        auto* guide = new Parent;
        ASSERT_TRUE(guide->Create(m, u"guide", platform::WS_POPUP, platform::WS_EX_TOOLWINDOW, false,
                                  ui::Rect(150, 150, 350, 300)));
        const platform::WindowHandle g = guide->GetHWND();
        platform::ShowWindow(g, platform::SW_SHOWNOACTIVATE);
        auto* popup = new Parent;
        ASSERT_TRUE(popup->Create({}, u"popup", platform::WS_POPUP, platform::WS_EX_TOOLWINDOW | platform::WS_EX_TOPMOST,
                                  false, ui::Rect(300, 250, 600, 450)));
        const platform::WindowHandle p = popup->GetHWND();
        platform::ShowWindow(p, platform::SW_SHOWNOACTIVATE);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(g) && platform::IsWindowVisible(p); }));
        Settle(200);
        ASSERT_TRUE(StackedAbove(p, m));
        ASSERT_TRUE(StackedAbove(g, m));

        const platform::WindowHandle t = Show(u"saved", m);
        ASSERT_TRUE(t);
        platform::SendMessage(t, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
        ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(t); }));
        Settle(300);
        EXPECT_TRUE(StackedAbove(p, m)) << "the pop-up";
        EXPECT_TRUE(StackedAbove(g, m)) << "the guide";
        // A click on the main window activates it: still below both.
        XTestFakeMotionEvent(XDisplay(), -1, 120, 120, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        Settle(300);
        EXPECT_TRUE(StackedAbove(p, m)) << "the pop-up, after a click";
        EXPECT_TRUE(StackedAbove(g, m)) << "the guide, after a click";
        platform::DestroyWindow(p);
        platform::DestroyWindow(m);
    });
}

}  // namespace
}  // namespace vux_comp
