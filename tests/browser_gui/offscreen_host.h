/*
 * Puts the off-screen control into a real X window, so that a test can drive it with synthetic
 * input and read back what it painted. Including the header registers an environment that brings
 * up GTK, then the skins, then the engine. A test writes a page with PageUri, builds a Host and
 * calls Load; the control's callbacks then fill the counter and console list that the Host's waits
 * poll. Because the window sits at the screen's origin, a window point serves both the pointer
 * helpers and the pixel checks.
 */
#pragma once
// The off-screen browser control's GUI tests: the GTK backend and the engine, X input through
// XTest, and a layered toolkit window holding the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "browser/control/cef_control.h"
#include "browser/engine/web_view_browser.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/skin_registry.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace offscreen_test {

using namespace kesto::test;
namespace fs = std::filesystem;
using vux_comp::CefControl;

// Opaque, alpha in the top byte, as Pixel returns it; the same colour as #2060a0 in a page's
// style.
constexpr uint32_t kSteel = 0xFF2060A0;

class OffscreenEnvironment : public EngineEnvironment {
public:
    void SetUp() override {
        // Both variables must be set before Initialize, since GTK reads them as it starts. XTest
        // input needs the X11 backend, and the simple input method keeps keys from passing through
        // an input method service.
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        // A failed assertion returns from SetUp at once, so without a display neither the skins
        // nor the engine are started.
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::ResetForTesting();
        ui::SkinRegistry::Startup(ui::test::Wide(root().string() + "/"), nullptr, u"", u"lang");
        ui::SkinRegistry::AddTextColor(u"steel", kSteel);
        EngineEnvironment::SetUp();
    }
    void TearDown() override {
        // The reverse of SetUp: the engine goes down while GTK is still running.
        EngineEnvironment::TearDown();
        platform::gtk::Shutdown();
    }
};
// An inline variable is one object however many sources include the header, so the environment is
// registered once. Google Test owns and deletes it.
inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new OffscreenEnvironment);

inline std::string PageUri(const std::string& name, const std::string& html) {
    const fs::path p = EngineEnvironment::res_ / name;
    fs::create_directories(p.parent_path());
    write_file(p, html);
    return FileUri(p.string());
}

inline Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
inline void PointerTo(int x, int y) {
    // Screen -1 means the one the pointer is on. Xlib buffers requests, so without the flush the
    // event could stay unsent while a test waits for its effect.
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}
inline void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(XDisplay(), button, down ? True : False, CurrentTime);
    XFlush(XDisplay());
}
inline void ClickAt(int x, int y) {
    PointerTo(x, y);
    // Lets the main loop handle the motion first, so that the press finds the pointer already over
    // its target.
    RunFor(std::chrono::milliseconds(30));
    Button(1, true);
    Button(1, false);
}
inline void KeyEvent(guint keyval, bool down) {
    // A keysym is turned into a physical key, so 'A' and 'a' press the same one; for a capital,
    // hold Shift with KeyEvent around the call.
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyval), down ? True : False, CurrentTime);
    XFlush(XDisplay());
}
inline void Key(guint keyval) {
    KeyEvent(keyval, true);
    KeyEvent(keyval, false);
}

// The point must lie inside a surface with 32-bit pixels. The stride is in bytes, so the row is
// found with byte arithmetic before the cast, and only x counts in pixels.
inline uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// A control that counts the frames it is handed.
class CountingControl : public CefControl {
public:
    // Frames arrive by two routes, here with a pixel buffer and in OnHeldFrame without one. Both
    // count before the base class runs, so a held frame counts even when the base returns false.
    void OnPaint(vux_comp::BrowserRef browser, vux_comp::PaintElementType type,
                 const std::vector<vux_comp::ViewRect>& dirty, const void* buffer, int w, int h) override {
        ++frames;
        CefControl::OnPaint(browser, type, dirty, buffer, w, h);
    }
    bool OnHeldFrame(vux_comp::BrowserRef browser, const std::vector<vux_comp::ViewRect>& dirty, int w,
                     int h) override {
        ++frames;
        return CefControl::OnHeldFrame(browser, dirty, w, h);
    }
    int frames = 0;
};

// A layered toolkit window at (0, 0), 600 x 700, whose tree puts the control 400 x 600 at
// (100, 50) on a steel background.
class Host {
public:
    // A page point is the window point less (100, 50): the page's (200, 300) is at (300, 350) in
    // the window. The callbacks are set before the tree joins the window, so nothing the browser
    // reports is missed.
    Host() : window(u"KestoOffscreenHost", platform::CS_DBLCLKS) {
        hwnd = window.Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, true, ui::Rect(0, 0, 600, 700));
        auto* root = new ui::VBox();
        root->SetBkColor(u"steel");
        auto* top = new ui::Control();
        top->SetFixedHeight(50, false);
        row = new ui::HBox();
        row->SetFixedHeight(600, false);
        auto* left = new ui::Control();
        left->SetFixedWidth(100, false, false);
        control = new CountingControl();
        control->SetFixedWidth(400, false, false);
        control->SetLoadEndCallback([this](int) { ++load_ends; });
        control->SetConsoleMessageCallback([this](int, const std::string& m, const std::string&, int) {
            console.push_back(m);
        });
        row->Add(left);
        row->Add(control);
        root->Add(top);
        root->Add(row);
        window.SetRoot(root);
        platform::InvalidateRect(hwnd, nullptr, false);
    }

    bool WaitBrowser() { return RunUntil([&] { return control->handler()->GetBrowser() != nullptr; }); }
    // Null until the browser exists, or if it is not a WebViewBrowser.
    WebKitWebView* View() const {
        auto browser = std::dynamic_pointer_cast<vux_comp::WebViewBrowser>(control->handler()->GetBrowser());
        return browser ? browser->view() : nullptr;
    }
    bool Load(const std::string& uri) {
        if (!WaitBrowser()) return false;
        // Taken before Navigate, so that a load finished earlier is not mistaken for this one. The
        // callback's argument is ignored: true means that a load ended, not that it succeeded.
        const int before = load_ends;
        control->Navigate(uri);
        return RunUntil([&] { return load_ends > before; });
    }
    // Waits for the page's pixels at a window point.
    bool WaitPixel(int x, int y, uint32_t want) {
        // The surface is fetched anew on each poll, and the colour must match exactly.
        return RunUntil([&] {
            cairo_surface_t* s = platform::GetWindowSurface(hwnd);
            return s && Pixel(s, x, y) == want;
        });
    }
    bool Logged(const std::string& line) {
        return RunUntil([&] { return std::find(console.begin(), console.end(), line) != console.end(); });
    }

    ui::test::TestWindow window;
    platform::WindowHandle hwnd;
    ui::HBox* row = nullptr;
    CountingControl* control = nullptr;  // owned by the tree
    int load_ends = 0;
    std::vector<std::string> console;
};

}  // namespace offscreen_test
