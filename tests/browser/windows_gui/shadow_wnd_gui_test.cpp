// The drop shadow on the GTK backend under Xvfb: it follows its host in place and in the X
// stacking order, lets clicks through to the window below, and hides or closes with its host.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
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

// The mapped top-level X windows, bottom first.
std::vector<::Window> MappedStack() {
    ::Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(XDisplay(), DefaultRootWindow(XDisplay()), &root_return, &parent, &children, &count);
    std::vector<::Window> out;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(XDisplay(), children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
    }
    if (children) XFree(children);
    return out;
}

// The shadow lies directly below the host: in the layer's order and in the X server's.
::testing::AssertionResult DirectlyBelow(platform::WindowHandle shadow, platform::WindowHandle host) {
    if (platform::GetWindow(host, platform::GW_HWNDNEXT) != shadow)
        return ::testing::AssertionFailure() << "not next below the host in the layer's order";
    gdk_display_sync(gdk_display_get_default());
    const std::vector<::Window> stack = MappedStack();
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
    void SetUp() override { Start(ui::test::Wide(kData + "/"), u"theme"); }

    void Start(const std::u16string& resources, const std::u16string& theme) {
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Startup(resources, nullptr, theme, u"lang");
    }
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

    // Inside the shadow's band, outside the host, over the window below.
    XTestFakeMotionEvent(XDisplay(), -1, 150 - kBand / 2, 200, CurrentTime);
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

}  // namespace
}  // namespace vux_comp
