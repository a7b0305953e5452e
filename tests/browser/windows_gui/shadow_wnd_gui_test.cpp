// The drop shadow on the GTK backend under Xvfb: it follows its host in place and in the X
// stacking order, lets clicks through to the window below, and hides or closes with its host.
// A shadow needs a compositor: the fixture starts one where none runs. Under a window manager
// (scripts/wm-run.sh) the shadow stays below its host whatever raises it, and without a
// compositor no shadow window is made.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/window_shots.h"
#include "browser/windows/shadow_wnd.h"
#include "base/string_util.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>
#include "tests/support/window_manager.h"
#include "tests/support/x11_windows.h"

namespace vux_comp {
namespace {

const std::string kData = KESTO_POPUP_TEST_DATA;
constexpr int kBand = 14;  // the shadow skin's band on each side

using ui::test::RunUntil;
using ui::test::Settle;
using ui::test::XDisplay;

class Host : public ShadowWndBase {
public:
    explicit Host(bool* deleted) : deleted_(deleted) {}
    ~Host() override { *deleted_ = true; }
    std::u16string WindowClassName() const override { return u"KestoShadowHost"; }
    std::u16string GetSkinFolder() override { return u"host"; }
    std::u16string GetSkinFile() override { return u"host.xml"; }
    // A window that hides instead of closing, while `hide_on_close` is set.
    LResult OnClose(uint32_t m, WParam w, LParam l, bool& handled) override {
        if (!hide_on_close) return ShadowWndBase::OnClose(m, w, l, handled);
        Show(false, false);
        return 0;
    }
    bool hide_on_close = false;

private:
    bool* deleted_;
};

// A plain window that counts the presses it gets.
class LowerWindow : public ui::WindowImplBase {
public:
    std::u16string WindowClassName() const override { return u"KestoShadowBelow"; }
    std::u16string GetSkinFolder() override { return u"host"; }
    std::u16string GetSkinFile() override { return u"below.xml"; }
    LResult HandleMessage(uint32_t m, WParam w, LParam l) override {
        if (m == platform::WM_LBUTTONDOWN) ++presses;
        return WindowImplBase::HandleMessage(m, w, l);
    }
    int presses = 0;
};

::Window Xid(platform::WindowHandle h) {
    return GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h)));
}

// The top-level X window that the server delivers the pointer's events to where it is now.
::Window TopLevelUnderPointer() {
    ::Window root = 0, child = 0;
    int rx = 0, ry = 0, x = 0, y = 0;
    unsigned int mask = 0;
    XQueryPointer(XDisplay(), DefaultRootWindow(XDisplay()), &root, &child, &rx, &ry, &x, &y, &mask);
    return child;
}

// The shadow lies directly below the host: in the layer's order and in the X server's.
::testing::AssertionResult DirectlyBelow(platform::WindowHandle shadow, platform::WindowHandle host) {
    if (platform::GetWindow(host, platform::GW_HWNDNEXT) != shadow)
        return ::testing::AssertionFailure() << "not next below the host in the layer's order";
    gdk_display_sync(gdk_display_get_default());
    const std::vector<::Window> stack = kesto::test::MappedTopLevels();
    for (size_t i = 1; i < stack.size(); ++i)
        if (stack[i] == Xid(host))
            return stack[i - 1] == Xid(shadow) ? ::testing::AssertionSuccess()
                                               : ::testing::AssertionFailure() << "another X window between them";
    return ::testing::AssertionFailure() << "host not mapped above anything";
}

platform::Rect Grown(const platform::Rect& r) {
    return {r.left - kBand, r.top - kBand, r.right + kBand, r.bottom + kBand};
}

using kesto::test::RectOf;
using kesto::test::SavePng;

class ShadowGui : public ::testing::Test {
protected:
    void SetUp() override {
        Start(ui::test::Wide(kData + "/"), u"theme");
        compositor_ = std::make_unique<kesto::test::ScopedCompositor>();
        if (!compositor_->Runs()) GTEST_SKIP() << "no compositor (xcompmgr) on this screen";
    }
    void TearDown() override { compositor_.reset(); }

    void Start(const std::u16string& resources, const std::u16string& theme) {
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Startup(resources, nullptr, theme, u"lang");
    }

    std::unique_ptr<kesto::test::ScopedCompositor> compositor_;
};

TEST_F(ShadowGui, FollowsItsHostInPlaceAndInTheStackingOrder) {
    bool deleted = false;
    auto* host = new Host(&deleted);
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, true, ui::Rect(100, 100, 300, 200));
    ASSERT_TRUE(h);
    EXPECT_FALSE(host->IsLayeredWindow());
    ShadowWnd* shadow = host->GetShadow();
    ASSERT_TRUE(shadow && shadow->GetHWND());
    const platform::WindowHandle s = shadow->GetHWND();
    EXPECT_EQ(shadow->GetHost(), host);
    EXPECT_FALSE(platform::IsWindowEnabled(s));
    EXPECT_TRUE(shadow->IsLayeredWindow());
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(s) && RectOf(s) == Grown(RectOf(h)); }));
    EXPECT_TRUE(DirectlyBelow(s, h));

    for (const auto& to : std::vector<std::pair<int, int>>{{300, 250}, {40, 500}, {700, 60}}) {
        platform::SetWindowPos(h, platform::HWND_TOP, to.first, to.second, 0, 0,
                               platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
        EXPECT_EQ(RectOf(s), Grown(RectOf(h))) << to.first;
        EXPECT_TRUE(DirectlyBelow(s, h)) << to.first;
    }
    // Another window comes up over both; re-activating the host brings the shadow along under it.
    auto* other = new LowerWindow;
    ASSERT_TRUE(other->Create({}, u"other", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 400, 300)));
    platform::SetWindowPos(other->GetHWND(), platform::HWND_TOP, 0, 0, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOMOVE);
    platform::SendMessage(h, platform::WM_ACTIVATE, platform::WA_ACTIVE, 0);
    platform::SetWindowPos(h, platform::HWND_TOP, 0, 0, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOMOVE);
    EXPECT_TRUE(DirectlyBelow(s, h));

    // Hidden: the shadow hides with the host and does not follow its moves.
    const platform::Rect before = RectOf(s);
    platform::ShowWindow(h, platform::SW_HIDE);
    EXPECT_FALSE(platform::IsWindowVisible(s));
    platform::SetWindowPos(h, platform::HWND_TOP, 500, 400, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    EXPECT_EQ(RectOf(s), before);
    EXPECT_FALSE(platform::IsWindowVisible(s));
    // Shown: the shadow shows with it; the next move places it again.
    platform::ShowWindow(h, platform::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(platform::IsWindowVisible(s));
    platform::SetWindowPos(h, platform::HWND_TOP, 510, 410, 0, 0, platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
    EXPECT_EQ(RectOf(s), Grown(RectOf(h)));
    EXPECT_TRUE(DirectlyBelow(s, h));

    platform::DestroyWindow(other->GetHWND());
    host->Close();
    ASSERT_TRUE(RunUntil([&] { return deleted && !platform::IsWindow(s); }));
}

TEST_F(ShadowGui, AClickOnTheBandReachesTheWindowBelowAndTheShadowNeverTakesFocus) {
    auto* below = new LowerWindow;
    ASSERT_TRUE(below->Create({}, u"below", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 400, 300)));
    platform::SetWindowPos(below->GetHWND(), platform::HWND_TOP, 50, 50, 0, 0, platform::SWP_NOSIZE);
    bool deleted = false;
    auto* host = new Host(&deleted);
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(0, 0, 200, 100));
    ASSERT_TRUE(h);
    platform::SetWindowPos(h, platform::HWND_TOP, 150, 150, 0, 0, platform::SWP_NOSIZE);
    const platform::WindowHandle s = host->GetShadow()->GetHWND();
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(s) && RectOf(s) == Grown(RectOf(h)); }));
    Settle(100);

    // Inside the shadow's band, outside the host, over the window below. The press goes where the
    // server has the pointer: once the window below takes it there, through the band (the windows'
    // moves and the band's input shape reach the server a moment after the toolkit makes them).
    XTestFakeMotionEvent(XDisplay(), -1, 150 - kBand / 2, 200, CurrentTime);
    XFlush(XDisplay());
    ASSERT_TRUE(RunUntil([&] { return TopLevelUnderPointer() == Xid(below->GetHWND()); }))
        << "under the pointer: " << TopLevelUnderPointer() << ", below " << Xid(below->GetHWND()) << ", shadow "
        << Xid(s) << ", host " << Xid(h);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    EXPECT_TRUE(RunUntil([&] { return below->presses == 1; }));
    EXPECT_NE(platform::GetFocus(), s);
    EXPECT_NE(platform::GetActiveWindow(), s);

    host->Close();
    platform::DestroyWindow(below->GetHWND());
    ASSERT_TRUE(RunUntil([&] { return deleted && !platform::IsWindow(s); }));
}

TEST_F(ShadowGui, AHostThatHidesOnCloseKeepsItsShadowOneThatClosesTakesItAlong) {
    bool deleted = false;
    auto* host = new Host(&deleted);
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(100, 100, 300, 200));
    ASSERT_TRUE(h);
    ShadowWnd* shadow = host->GetShadow();
    const platform::WindowHandle s = shadow->GetHWND();
    shadow->SetHideOnlyOnHostClose(true);
    host->hide_on_close = true;
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(s); }));

    platform::SendMessage(h, platform::WM_CLOSE, 0, 0);
    EXPECT_FALSE(platform::IsWindowVisible(h));
    EXPECT_FALSE(platform::IsWindowVisible(s));
    Settle(400);  // past the close fade a closing shadow would run
    ASSERT_TRUE(platform::IsWindow(s));
    EXPECT_EQ(host->GetShadow(), shadow);

    platform::ShowWindow(h, platform::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(platform::IsWindowVisible(s));
    EXPECT_EQ(host->GetShadow()->GetHWND(), s);

    // Without the flag the shadow closes with its host and its object goes.
    shadow->SetHideOnlyOnHostClose(false);
    host->hide_on_close = false;
    const std::weak_ptr<vbase::WeakFlag> shadow_alive = shadow->GetWeakFlag();
    host->Close();
    ASSERT_TRUE(RunUntil([&] { return deleted && shadow_alive.expired(); }));
    EXPECT_FALSE(platform::IsWindow(s));
    EXPECT_FALSE(platform::IsWindow(h));
}

TEST_F(ShadowGui, TheInstalledShadowIsABandThatFadesOutwardsAroundItsHost) {
    Start(vbase::CurrentModuleDirectory() + u"resources/", u"themes/default");
    // Any installed skin will do for the host; the toast's has a solid body.
    class InstalledHost : public ShadowWndBase {
    public:
        std::u16string WindowClassName() const override { return u"KestoShadowHost"; }
        std::u16string GetSkinFolder() override { return u"toast"; }
        std::u16string GetSkinFile() override { return u"toast.xml"; }
    };
    auto* host = new InstalledHost;
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(100, 100, 400, 250));
    ASSERT_TRUE(h);
    const platform::WindowHandle s = host->GetShadow()->GetHWND();
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(s) && RectOf(s).left < RectOf(h).left; }));
    Settle(200);
    SavePng(s, "shadow.png");
    SavePng(h, "shadow_host.png");
    cairo_surface_t* surface = platform::GetWindowSurface(s);
    ASSERT_TRUE(surface);
    const int band = RectOf(h).left - RectOf(s).left;
    const int mid = cairo_image_surface_get_height(surface) / 2;
    auto alpha = [&](int x, int y) { return ui::test::Pixel(surface, x, y) >> 24; };
    EXPECT_LT(alpha(0, mid), alpha(band - 2, mid));
    EXPECT_LE(alpha(0, 0), alpha(0, mid));
    host->Close();
    ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(s); }));
}

// ---- Stacking and the screen, also run under openbox with and without a compositor ------------------

constexpr uint32_t kHostColour = 0xF4F6F8;  // the test skin's "bk_window"

// The host's centre and a point of its edge show the host, not black, on the screen itself. A
// compositor, or a manager that places and frames the window, shows it a while later.
::testing::AssertionResult HostPaintedOnScreen(platform::WindowHandle h) {
    std::string last;
    const bool painted = RunUntil([&] {
        const platform::Rect r = RectOf(h);
        const std::pair<int, int> points[] = {{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, {r.left + 2, r.top + 2}};
        for (const auto& [x, y] : points) {
            const uint32_t shown = kesto::test::ShownPixel(x, y);
            if (shown != kHostColour) {
                std::ostringstream out;
                out << "screen at " << x << "," << y << " shows " << std::hex << shown;
                last = out.str();
                return false;
            }
        }
        return true;
    });
    if (painted) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << last;
}

// The shadow's X window is below the host's in the stacking order the manager (or the server)
// keeps, which a manager publishes a little later.
::testing::AssertionResult ShadowBelowHost(platform::WindowHandle s, platform::WindowHandle h) {
    int host = -1, shadow = -1;
    const bool below = RunUntil([&] {
        const std::vector<::Window> order = kesto::test::StackingOrder();
        host = kesto::test::StackIndex(order, Xid(h));
        shadow = kesto::test::StackIndex(order, Xid(s));
        return host >= 0 && shadow < host;
    });
    if (below) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "shadow at " << shadow << ", the host at " << host;
}

class ShadowStacking : public ShadowGui {};

TEST_F(ShadowStacking, TheShadowNeverRisesAboveItsHostAndTheHostStaysPainted) {
    bool deleted = false;
    auto* host = new Host(&deleted);
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(200, 150, 600, 450));
    ASSERT_TRUE(h);
    ShadowWnd* shadow = host->GetShadow();
    ASSERT_TRUE(shadow && shadow->GetHWND());
    const platform::WindowHandle s = shadow->GetHWND();
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(s) && RectOf(s) == Grown(RectOf(h)); }));
    Settle(300);
    if (kesto::test::WindowManagerRuns()) {
        // Kept below by the manager itself, whatever raises it later.
        std::string state;
        kesto::test::ReadWindowProperty(XDisplay(), Xid(s), XInternAtom(XDisplay(), "_NET_WM_STATE", False), XA_ATOM, state);
        const Atom below = XInternAtom(XDisplay(), "_NET_WM_STATE_BELOW", False);
        bool found = false;
        for (size_t i = 0; i + sizeof(long) <= state.size(); i += sizeof(long))
            found = found || *reinterpret_cast<const long*>(state.data() + i) == long(below);
        EXPECT_TRUE(found) << "no _NET_WM_STATE_BELOW on the shadow";
    }
    EXPECT_TRUE(ShadowBelowHost(s, h));
    EXPECT_TRUE(HostPaintedOnScreen(h));
    kesto::test::SaveScreenPng(std::string("shadow_screen_") + (kesto::test::WindowManagerRuns() ? "wm" : "nowm") + ".png");

    // Whatever raises the host or its shadow: activation, a move, a click, the shadow's own raise.
    platform::SetWindowPos(h, platform::HWND_TOP, 250, 180, 0, 0, platform::SWP_NOSIZE);
    Settle(200);
    EXPECT_TRUE(ShadowBelowHost(s, h)) << "after a move";
    platform::SetForegroundWindow(h);
    Settle(200);
    EXPECT_TRUE(ShadowBelowHost(s, h)) << "after activation";
    const platform::Rect r = RectOf(h);
    XTestFakeMotionEvent(XDisplay(), -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    Settle(300);
    EXPECT_TRUE(ShadowBelowHost(s, h)) << "after a click";
    if (kesto::test::WindowManagerRuns()) {
        // Only a manager keeps a window below one that raises itself.
        gdk_window_raise(gtk_widget_get_window(platform::gtk::NativeWindow(s)));
        Settle(300);
        EXPECT_TRUE(ShadowBelowHost(s, h)) << "after the shadow's own raise";
    }
    EXPECT_TRUE(HostPaintedOnScreen(h));

    host->Close();
    ASSERT_TRUE(RunUntil([&] { return deleted && !platform::IsWindow(s); }));
}

TEST(ShadowStackingPlain, WithoutACompositorNoShadowWindowIsMadeAndTheHostIsPainted) {
    if (platform::IsCompositingActive()) GTEST_SKIP() << "a compositor runs on this screen";
    ui::SkinRegistry::ResetForTesting();
    ui::StringTable::GetInstance().ResetForTesting();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Startup(ui::test::Wide(kData + "/"), nullptr, u"theme", u"lang");
    Settle(300);
    const size_t windows_before = kesto::test::StackingOrder().size();
    bool deleted = false;
    auto* host = new Host(&deleted);
    const platform::WindowHandle h =
        host->Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, ui::Rect(200, 150, 600, 450));
    ASSERT_TRUE(h);
    ShadowWnd* shadow = host->GetShadow();
    EXPECT_TRUE(!shadow || !shadow->GetHWND());
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(h); }));
    Settle(300);
    // One new top-level window: the host alone.
    EXPECT_TRUE(RunUntil([&] { return kesto::test::StackingOrder().size() == windows_before + 1; }))
        << kesto::test::StackingOrder().size() << " windows, " << windows_before << " before";
    EXPECT_TRUE(HostPaintedOnScreen(h));
    kesto::test::SaveScreenPng(std::string("shadowless_screen_") + (kesto::test::WindowManagerRuns() ? "wm" : "nowm") +
                               ".png");
    // The host's moves and showing go on without a shadow to follow.
    platform::SetWindowPos(h, platform::HWND_TOP, 300, 200, 0, 0, platform::SWP_NOSIZE);
    platform::ShowWindow(h, platform::SW_HIDE);
    platform::ShowWindow(h, platform::SW_SHOWNOACTIVATE);
    host->Close();
    ASSERT_TRUE(RunUntil([&] { return deleted; }));
}

// The screen helpers the stacking checks read the X windows with: a window that another program
// destroys between the listing and the read is answered as gone, and the test program lives on.
TEST(ScreenHelpers, AWindowGoneBetweenItsListingAndItsReadIsAnsweredAsGone) {
    Display* d = XDisplay();
    Display* other = XOpenDisplay(nullptr);
    ASSERT_TRUE(other);
    const auto make = [&](int x) {
        const ::Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), x, 40, 60, 60, 0, 0, 0x3060A0);
        XChangeProperty(other, w, XInternAtom(other, "_NET_WM_NAME", False), XInternAtom(other, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>("gone"), 4);
        XMapWindow(other, w);
        return w;
    };
    const ::Window stays = make(40), goes = make(140);
    XSync(other, False);
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<::Window> shown = kesto::test::MappedTopLevels();
        return kesto::test::StackIndex(shown, kesto::test::FrameOf(d, stays)) >= 0 &&
               kesto::test::StackIndex(shown, kesto::test::FrameOf(d, goes)) >= 0;
    }));
    const std::vector<::Window> listed = kesto::test::RootChildren(d);
    XDestroyWindow(other, goes);
    XSync(other, False);

    const std::vector<::Window> shown = kesto::test::ViewableOf(d, listed);
    EXPECT_GE(kesto::test::StackIndex(shown, kesto::test::FrameOf(d, stays)), 0);
    // Under a manager the frame may outlive its client a moment; without one it is the window.
    if (!kesto::test::WindowManagerRuns()) {
        EXPECT_EQ(kesto::test::StackIndex(shown, goes), -1);
    }
    std::string name;
    EXPECT_FALSE(kesto::test::ReadWindowProperty(d, goes, XInternAtom(d, "_NET_WM_NAME", False),
                                                 XInternAtom(d, "UTF8_STRING", False), name));
    XWindowAttributes a;
    EXPECT_FALSE(kesto::test::WindowAttributes(d, goes, a));
    int x = 0, y = 0;
    EXPECT_FALSE(kesto::test::RootPosition(d, goes, x, y));
    EXPECT_EQ(kesto::test::FrameOf(d, goes), goes);
    kesto::test::StackingOrder();
    gdk_display_sync(gdk_display_get_default());
    XCloseDisplay(other);
}

}  // namespace
}  // namespace vux_comp
