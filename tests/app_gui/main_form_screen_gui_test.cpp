// The main window and its guide as the screen shows them, with or without a window manager and
// a compositor (also run under openbox, scripts/wm-run.sh), and the header on a narrow window
// (also run at a scale of 2 on a 1366x768 screen).

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/login/guide_ui.h"
#include "base/config/app_config.h"
#include "app/login/third_party_login_wnd.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/message_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/support/thread_zero.h"
#include "tests/support/test_env.h"
#include "ui/control.h"
#include "widget/desktop_widget.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include "tests/support/window_manager.h"
#include "tests/support/x_presses.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

// What the screen shows at a client point of a window is what the window painted there: not a
// shadow's black, not a window in front of it.
::testing::AssertionResult ShownAsPainted(platform::WindowHandle h, int x, int y) {
    cairo_surface_t* surface = platform::GetWindowSurface(h);
    if (!surface) return ::testing::AssertionFailure() << "no surface";
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    const uint32_t painted = reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
    platform::Point p{x, y};
    platform::ClientToScreen(h, &p);
    uint32_t shown = 0;
    // A compositor paints a moment later.
    LoopUntil([&] { return (shown = kesto::test::ShownPixel(p.x, p.y)) == painted; });
    if (shown == painted && painted != 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "painted " << painted << ", shown " << shown << std::dec
                                         << " at " << p.x << "," << p.y;
}

// Once the running test has failed: the screen kept as "<what>_failed_<manager>_<size>.png" in the
// working folder, and the top-level windows as the server holds them, for a look afterwards.
void RecordScreenOnFailure(const std::string& what) {
    if (!::testing::Test::HasFailure()) return;
    const char* wm = std::getenv("KESTO_WM");
    const char* composited = std::getenv("KESTO_WM_COMPOSITED");
    GdkWindow* root = gdk_get_default_root_window();
    std::string name = what + "_failed_" + (wm ? wm : "nowm") + (composited && *composited == '1' ? "_composited_" : "_") +
                       std::to_string(gdk_window_get_width(root)) + "x" + std::to_string(gdk_window_get_height(root)) +
                       ".png";
    std::replace(name.begin(), name.end(), ' ', '_');
    kesto::test::SaveScreenPng(name);
    std::printf("screen kept as %s; top-level windows:\n%s", name.c_str(), kesto::test::DescribeTopLevels().c_str());
}

// The window's own area as the X server shows it.
std::string ShownSize(platform::WindowHandle h) {
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const kesto::test::XErrorTrap trap;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h))), &a))
        return "gone";
    return std::to_string(a.width) + "x" + std::to_string(a.height) + (a.map_state == IsViewable ? "" : " not shown");
}

// The main window and the first-run guide over it, as the program shows them, with or without a
// window manager and a compositor: both show on the screen as they painted themselves.
TEST(MainFormScreenGui, StackingTheWindowAndItsGuideShowAsPainted) {
    RunOnThread0([] {
        Form f;
        ASSERT_TRUE(f.hwnd);
        f.form->Show(true, true);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        auto* guide = new GuidUI();
        const platform::WindowHandle g =
            guide->Create(f.hwnd, GuidUI::kClassName, platform::WS_CHILD, platform::WS_EX_TOOLWINDOW, false);
        ASSERT_TRUE(g);
        guide->CenterWindow();
        guide->Show(true, true);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(g); }));
        LoopFor(std::chrono::milliseconds(1500));
        const char* env = !std::getenv("KESTO_WM")                      ? "nowm"
                          : std::string(std::getenv("KESTO_WM_COMPOSITED") ? std::getenv("KESTO_WM_COMPOSITED") : "") == "1"
                              ? "openbox_composited"
                              : "openbox";
        kesto::test::SaveScreenPng(std::string("main_and_guide_") + env + ".png");
        // The window is as large on the screen as the layer placed and painted it (a manager that
        // holds it to its minimum size would grow it past the painted part).
        {
            platform::Rect placed;
            platform::GetWindowRect(f.hwnd, &placed);
            GdkWindow* shown = gtk_widget_get_window(platform::gtk::NativeWindow(f.hwnd));
            EXPECT_EQ(gdk_window_get_height(shown), placed.bottom - placed.top);
            EXPECT_EQ(gdk_window_get_width(shown), placed.right - placed.left);
        }
        // The header's application button, left of the guide; the guide's middle.
        ui::Control* app = f.form->FindControl(u"btn_app");
        ASSERT_NE(app, nullptr);
        const ui::Rect a = app->GetPos();
        EXPECT_TRUE(ShownAsPainted(f.hwnd, a.left + 3, (a.top + a.bottom) / 2)) << "the main window's header";
        platform::Rect gr;
        platform::GetClientRect(g, &gr);
        EXPECT_TRUE(ShownAsPainted(g, gr.right / 2, gr.bottom / 2)) << "the guide";
        EXPECT_TRUE(ShownAsPainted(g, gr.right / 2, 12)) << "the guide's top";
        {
            platform::Rect placed;
            platform::GetWindowRect(g, &placed);
            if (::testing::Test::HasFailure())
                std::printf("the guide placed at %d,%d %dx%d\n", placed.left, placed.top, placed.width(), placed.height());
        }
        RecordScreenOnFailure("main_and_guide");
        platform::DestroyWindow(g);
    });
}

// The header keeps the window's own buttons inside the window and on the screen, however narrow
// the window (a small screen at a scale of 2); the widget switch's box sits in the middle of its
// 32-pixel row, beside its text.
TEST(MainFormScreenGui, PlacementTheHeaderKeepsTheWindowButtonsOnTheScreen) {
    RunOnThread0([] {
        Form f;
        ASSERT_TRUE(f.hwnd);
        f.form->Show(true, true);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(platform::MonitorFromWindow(f.hwnd, platform::MONITOR_DEFAULTTONEAREST),
                                             &monitor));
        // The header as laid out for the window's present client size; empty when it fits.
        auto misfit = [&]() -> std::string {
            platform::Rect client;
            platform::GetClientRect(f.hwnd, &client);
            for (const char16_t* name : {u"minbtn", u"maxbtn", u"my_close_btn", u"btn_app"}) {
                ui::Control* button = f.form->FindControl(name);
                if (!button) return "a window button is missing";
                const ui::Rect b = button->GetPos();
                if (!button->IsVisible() || b.GetWidth() <= 0) return "a window button is not shown";
                if (b.right > client.right) return "a window button lies right of the client area";
                platform::Point right{b.right, b.top};
                platform::ClientToScreen(f.hwnd, &right);
                if (right.x > monitor.monitor.right) return "a window button lies right of the screen";
            }
            // The header's shown buttons do not overlap.
            int32_t last_right = 0;
            for (const char16_t* name : {u"btn_app", u"btn_dev_tool", u"btn_widget", u"btn_feedback", u"btn_kefu",
                                         u"btn_settings", u"btn_menu", u"minbtn"}) {
                ui::Control* c = f.form->FindControl(name);
                if (!c || !c->IsVisible()) continue;
                if (c->GetPos().left < last_right) return "two header buttons overlap";
                last_right = c->GetPos().right;
            }
            return {};
        };
        auto width = [&] {
            platform::Rect r;
            platform::GetWindowRect(f.hwnd, &r);
            return r.right - r.left;
        };
        // A manager answers a resize later (fluxbox may apply one half-way, and the program asks
        // again), and the header is laid out after that: the check waits for the size asked for to
        // take effect, on the screen as for the program, and for the header to fit it.
        auto on_screen = [&] {
            platform::Rect r;
            platform::GetWindowRect(f.hwnd, &r);
            // The server counts device pixels (two to a pixel of the program's at a scale of 2).
            const int scale = gdk_window_get_scale_factor(gtk_widget_get_window(platform::gtk::NativeWindow(f.hwnd)));
            return ShownSize(f.hwnd) ==
                   std::to_string((r.right - r.left) * scale) + "x" + std::to_string((r.bottom - r.top) * scale);
        };
        auto check = [&](const char* what, const std::function<bool(int)>& size_taken) {
            std::string last;
            EXPECT_TRUE(LoopUntil([&] { return size_taken(width()) && on_screen() && (last = misfit()).empty(); }))
                << what << ": width " << width() << " (on the screen " << ShownSize(f.hwnd) << "), " << last;
            RecordScreenOnFailure(std::string("header_") + what);
        };
        check("as the window starts", [](int) { return true; });
        platform::Rect start;
        platform::GetWindowRect(f.hwnd, &start);
        const int start_width = start.right - start.left;
        // As narrow as a 1366-pixel screen at a scale of 2 makes it, whatever the minimum.
        platform::SetWindowPos(f.hwnd, {}, monitor.work.left, monitor.work.top, 655, 384,
                               platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        check("655 pixels wide", [&](int w) { return w < start_width || w <= 655; });
        platform::SetWindowPos(f.hwnd, {}, start.left, start.top, start.right - start.left, start.bottom - start.top,
                               platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        check("back at its starting size", [&](int w) { return w == start_width; });
        ui::Control* widget = f.form->FindControl(u"btn_widget");
        ASSERT_NE(widget, nullptr);
        if (start.right - start.left >= 1000) {
            EXPECT_TRUE(widget->IsVisible()) << "the widget switch is back";
        }

        // The check box's box: rows that differ from the header's colour at the box's middle column,
        // once the window has painted its present layout.
        const ui::Rect w = widget->GetPos();
        int first = -1, last = -1;
        auto box_rows = [&] {
            cairo_surface_t* surface = platform::GetWindowSurface(f.hwnd);
            if (!surface) return false;
            cairo_surface_flush(surface);
            auto pixel = [&](int x, int y) {
                const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
                return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
            };
            const uint32_t header = pixel(w.left + 8, w.top);
            first = last = -1;
            for (int y = w.top; y < w.bottom; ++y) {
                if (pixel(w.left + 8, y) == header) continue;
                if (first < 0) first = y - w.top;
                last = y - w.top;
            }
            return first >= 0 && std::abs(first + last - (w.GetHeight() - 1)) <= 2;
        };
        LoopUntil(box_rows);
        ASSERT_NE(platform::GetWindowSurface(f.hwnd), nullptr);
        ASSERT_GE(first, 0) << "no box drawn";
        EXPECT_NEAR(first + last, w.GetHeight() - 1, 2) << "box rows " << first << ".." << last << " in " << w.GetHeight();
    });
}

// ---- the program's other windows over the main window

Display* ScreenX() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
Window XidOf(platform::WindowHandle h) { return GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h))); }

// A window the program has just made may still change its X window: an X window gone meanwhile
// reads as not viewable (GDK would end the program on the error).
bool Viewable(platform::WindowHandle h) {
    XWindowAttributes a{};
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const bool viewable = XGetWindowAttributes(ScreenX(), XidOf(h), &a) && a.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(display);
    return viewable;
}

platform::Rect Bounds(platform::WindowHandle h) {
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return r;
}

bool Overlap(const platform::Rect& a, const platform::Rect& b) { return !platform::IntersectRect(a, b).empty(); }

std::string Describe(const platform::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// A binding page of the test's own, in a folder of the program's pages.
std::string BindingPages() {
    static const std::string folder = [] {
        const std::filesystem::path dir = EngineEnvironment::res_ / "binding";
        std::filesystem::create_directories(dir);
        write_file(dir / "bind.html", "<html><body style='background:#fff'>bind</body></html>");
        return dir.string() + "/";
    }();
    return folder;
}

void PointerTo(platform::Point p) {
    XTestFakeMotionEvent(ScreenX(), -1, p.x, p.y, CurrentTime);
    XFlush(ScreenX());
}

// A real click at a screen point; true once the press reached the program (the window manager,
// which sees it first, has done what it does with it then) within `limit`.
bool RealClick(platform::Point p, std::chrono::milliseconds limit = kesto::test::kStateWait) {
    PointerTo(p);
    LoopFor(std::chrono::milliseconds(50));
    const guint before = PressesRead();
    XTestFakeButtonEvent(ScreenX(), 1, True, CurrentTime);
    XTestFakeButtonEvent(ScreenX(), 1, False, CurrentTime);
    XFlush(ScreenX());
    return LoopUntil([&] { return PressesRead() > before && NoEventQueued(); }, limit);
}

// The main window shown, with the binding page at hand.
bool ShowWithBindingPages(Form& f) {
    if (!f.hwnd) return false;
    f.form->SetPageFolderForTesting(BindingPages());
    f.form->Show(true, true);
    return LoopUntil([&] { return Viewable(f.hwnd); });
}

// The program's binding window, modal over the main window, opened as the page asks for it.
ThirdPartyLoginQQWechatWnd* OpenBinding(Form& f) {
    f.form->main_window_bridge().OpenThirdPartyLogin("bind.html", 360, 240);
    ThirdPartyLoginQQWechatWnd* qq = f.form->main_window_bridge().qq_wechat_window_object();
    if (qq && !LoopUntil([&] { return Viewable(qq->GetHWND()); })) return nullptr;
    return qq;
}

// The binding window, modal over the main window, stays above it when the user clicks the
// disabled main window: a window manager raises what is clicked, and with it the windows tied to
// it, so the binding window comes to the front.
TEST(MainFormScreenGui, StackingTheBindingWindowStaysAboveItsOwnerWhenTheOwnerIsClicked) {
    RunOnThread0([] {
        Form f;
        ASSERT_TRUE(ShowWithBindingPages(f));
        ThirdPartyLoginQQWechatWnd* qq = OpenBinding(f);
        ASSERT_NE(qq, nullptr);
        const platform::WindowHandle h = qq->GetHWND();
        ASSERT_FALSE(platform::IsWindowEnabled(f.hwnd));
        auto above = [&] {
            const std::vector<Window> order = kesto::test::StackingOrder();
            return kesto::test::StackIndex(order, XidOf(h)) > kesto::test::StackIndex(order, XidOf(f.hwnd));
        };
        ASSERT_TRUE(LoopUntil(above)) << "shown";
        const platform::Rect m = Bounds(f.hwnd);
        const platform::Rect d = Bounds(h);
        const platform::Point beside{m.left + 20, (m.top + m.bottom) / 2};
        ASSERT_FALSE(d.Contains(beside));
        ASSERT_TRUE(RealClick(beside)) << "the press did not reach the main window";
        EXPECT_TRUE(LoopUntil(above)) << "the main window came over its binding window";
        // On the screen too: the binding window's caption is its own.
        const platform::Point caption{d.left + 40, d.top + 8};
        EXPECT_TRUE(LoopUntil([&] { return platform::WindowFromPoint(caption) == h; }))
            << "under " << platform::WindowFromPoint(caption).id << ", main " << f.hwnd.id << ", binding " << h.id;
        kesto::test::SaveScreenPng(std::string("binding_after_owner_click_") +
                                   (std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "nowm") + ".png");
        qq->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
    });
}

// Whether a window of `size` fits inside `work` beside `obstacle` on one of its four sides.
bool RoomBeside(const platform::Rect& obstacle, int32_t width, int32_t height, const platform::Rect& work) {
    return obstacle.left - work.left >= width || work.right - obstacle.right >= width ||
           obstacle.top - work.top >= height || work.bottom - obstacle.bottom >= height;
}

// The desktop widget at its first place covers neither a toast of the main window nor the binding
// window, locked (on top of every other window) or after the user's last click on it: each shows
// clear of it where the work area has room (on a 1366x768 screen), and otherwise (1024x768) the
// binding window shows above it. Its close button, its caption and its middle are its own under
// the pointer, and a real click on its close button closes it.
void WidgetBesideToastAndBinding(bool locked) {
    RunOnThread0([locked] {
        {
            Form f;
            ASSERT_TRUE(ShowWithBindingPages(f));
            AppConfig::instance().set("locked", locked ? "1" : "0");
            DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
            const auto [widget, w] = ShowDeskWidget(f.form, f.hwnd);
            ASSERT_TRUE(w);
            ASSERT_TRUE(LoopUntil([&] { return Viewable(w); }));
            const platform::Rect wr = Bounds(w);
            const platform::Rect m = Bounds(f.hwnd);
            platform::MonitorInfo monitor;
            ASSERT_TRUE(platform::GetMonitorInfo(platform::MonitorFromWindow(w, platform::MONITOR_DEFAULTTONEAREST), &monitor));
            const platform::Point centre{(m.left + m.right) / 2, (m.top + m.bottom) / 2};
            // Where our windows centred over the main window would have their close buttons (right
            // of the centre): the widget covers that.
            ASSERT_TRUE(Overlap(wr, platform::Rect{centre.x + 100, centre.y - 150, centre.x + 260, centre.y + 150}))
                << "the widget at " << Describe(wr) << " is clear of the main window's middle " << Describe(m);
            if (!locked) {
                // The middle of its lists, which takes the click and nothing else; the pointer rests
                // there, and the widget's edge watch lifts it over the other windows. A manager may
                // have shown it below the main window the user is in, or the main window may come
                // back over it as its page settles (fluxbox): the user brings it to the front as a
                // taskbar does and clicks it again.
                const platform::Point middle{(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2};
                auto lifted = [&] {
                    return (platform::GetWindowLongPtr(w, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
                };
                for (int attempt = 0; attempt < 5 && !lifted(); ++attempt) {
                    if (kesto::test::WindowManagerRuns()) {
                        XEvent e{};
                        e.xclient.type = ClientMessage;
                        e.xclient.window = XidOf(w);
                        e.xclient.message_type = XInternAtom(ScreenX(), "_NET_ACTIVE_WINDOW", False);
                        e.xclient.format = 32;
                        e.xclient.data.l[0] = 2;
                        e.xclient.data.l[1] = CurrentTime;
                        XSendEvent(ScreenX(), DefaultRootWindow(ScreenX()), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
                    }
                    PointerTo(middle);
                    if (!LoopUntil([&] { return platform::WindowFromPoint(middle) == w; }, std::chrono::seconds(5)))
                        continue;
                    if (RealClick(middle, std::chrono::seconds(10))) LoopUntil(lifted, std::chrono::seconds(3));
                }
                ASSERT_TRUE(lifted()) << "the widget did not come over the other windows";
            }
            const std::string shot = std::string(locked ? "_locked_" : "_clicked_") +
                                     (std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "nowm") + "_" +
                                     std::to_string(monitor.monitor.width()) + ".png";

            f.form->main_window_bridge().ShowToast(u"已保存：一条长一点的提示，占两行左右的宽度，看看它和桌面小部件的位置");
            const platform::WindowHandle toast = platform::FindWindow(u"Toast");
            ASSERT_TRUE(toast);
            const platform::Rect tr = Bounds(toast);
            EXPECT_FALSE(Overlap(tr, wr)) << "toast at " << Describe(tr) << ", widget at " << Describe(wr);
            const platform::Point toast_corner{tr.right - 30, tr.top + 22};
            PointerTo(toast_corner);
            EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(toast) || platform::WindowFromPoint(toast_corner) == toast; },
                                  std::chrono::seconds(5)))
                << "the toast's close button lies under " << platform::WindowFromPoint(toast_corner).id << ", widget "
                << w.id;
            kesto::test::SaveScreenPng("toast_beside_widget" + shot);

            ThirdPartyLoginQQWechatWnd* qq = OpenBinding(f);
            ASSERT_NE(qq, nullptr);
            const platform::WindowHandle h = qq->GetHWND();
            ui::Control* close = qq->FindControl(u"qq_wchat_login_dlg_close_btn");
            ASSERT_NE(close, nullptr);
            const platform::Rect d = Bounds(h);
            EXPECT_TRUE(d.left >= monitor.work.left && d.top >= monitor.work.top && d.right <= monitor.work.right &&
                        d.bottom <= monitor.work.bottom)
                << "binding window at " << Describe(d) << ", work area " << Describe(monitor.work);
            if (RoomBeside(wr, d.width(), d.height(), monitor.work)) {
                EXPECT_FALSE(Overlap(d, wr)) << "binding window at " << Describe(d) << ", widget at " << Describe(wr);
            }
            const ui::Rect c = close->GetPos();
            platform::Point button{(c.left + c.right) / 2, (c.top + c.bottom) / 2};
            platform::ClientToScreen(h, &button);
            // Its close button, its caption's left end and its middle: the binding window's own,
            // in the stacking as on the screen.
            for (const platform::Point p : {platform::Point{d.left + 30, d.top + 12},
                                            platform::Point{(d.left + d.right) / 2, (d.top + d.bottom) / 2}, button}) {
                PointerTo(p);
                EXPECT_TRUE(LoopUntil([&] { return platform::WindowFromPoint(p) == h; }))
                    << p.x << "," << p.y << " lies under " << platform::WindowFromPoint(p).id << ", widget " << w.id
                    << "; binding window at " << Describe(d) << ", widget at " << Describe(wr);
            }
            kesto::test::SaveScreenPng("binding_beside_widget" + shot);
            EXPECT_TRUE(RealClick(button));
            EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }))
                << "a click on its close button did not close the binding window";
            if (platform::IsWindow(h)) {
                qq->CloseWindow();
                LoopUntil([&] { return !platform::IsWindow(h); });
            }
            platform::DestroyWindow(w);
            LoopUntil([&] { return !platform::IsWindow(w); });
            DesktopWidgetWndEx::SetBrowserFactory(nullptr);
            AppConfig::instance().set("locked", "0");
        }
    });
}

TEST(MainFormScreenGui, StackingTheWidgetCoversNeitherAToastNorTheBindingWindowLocked) {
    WidgetBesideToastAndBinding(true);
}

TEST(MainFormScreenGui, StackingTheWidgetCoversNeitherAToastNorTheBindingWindowAfterAClickOnIt) {
    WidgetBesideToastAndBinding(false);
}

}  // namespace
