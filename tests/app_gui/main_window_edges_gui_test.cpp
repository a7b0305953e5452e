// The main window resized by real drags on each of its edges and corners, under each window
// manager and with none, at each screen size: the window's size follows the pointer, the page
// follows the window, and the page under the edges sees nothing of the drag.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "browser/control/cef_control_base.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "ui/window.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include "tests/app_gui/server_windows.h"
#include "tests/support/window_manager.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

const char* Manager() { return std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "no manager"; }

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void PointerTo(platform::Point p) {
    XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
    XFlush(XDisplay());
}

void Button(bool down) {
    XTestFakeButtonEvent(XDisplay(), 1, down ? True : False, CurrentTime);
    XFlush(XDisplay());
}

// Text from edge to edge, selectable as any page's, and a count of the presses the page saw.
const char kTextPage[] = R"(<html><body style='margin:0;overflow:hidden;font:24px monospace;word-break:break-all'>
<div id='text'></div><script>
var presses = 0;
addEventListener('mousedown', function () { ++presses; }, true);
var t = '';
for (var i = 0; i < 6000; ++i) t += String.fromCharCode(97 + i % 26);
document.getElementById('text').textContent = t;
console.warn('ready');
</script></body></html>)";

// The presses the window takes on its frame and the ends of its drags.
struct FrameMessages : ui::IUIMessageFilter {
    platform::LResult FilterMessage(uint32_t message, platform::WParam wparam, platform::LParam,
                                    bool& handled) override {
        handled = false;
        if (message == platform::WM_NCLBUTTONDOWN) frame_presses.push_back(static_cast<int32_t>(wparam));
        if (message == platform::WM_EXITSIZEMOVE) ++drag_ends;
        return 0;
    }
    std::vector<int32_t> frame_presses;  // hit codes
    int drag_ends = 0;
};

// The main window as the program shows it, its page the text page.
struct MainWindow {
    MainWindow() {
        form = new CMainForm();
        hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        if (!hwnd) return;
        form->AddMessageFilter(&frame);
        form->PlaceInWorkArea();
        form->Show(true, true);
    }
    ~MainWindow() {
        if (platform::IsWindow(hwnd)) {
            form->RemoveMessageFilter(&frame);
            platform::DestroyWindow(hwnd);
        }
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    }
    bool LoadTextPage() {
        vux_comp::CefControlBase* browser = form->browser_control();
        if (!browser) return false;
        browser->SetConsoleMessageCallback([this](int, const std::string& m, const std::string&, int) {
            if (m == "ready") ++ready;
        });
        if (!LoopUntil([&] { return !browser->url().empty(); })) return false;
        const std::filesystem::path page = EngineEnvironment::res_ / "edges_text.html";
        write_file(page, kTextPage);
        browser->Navigate(page.string());
        if (!LoopUntil([&] { return ready > 0; })) return false;
        view = static_cast<WebKitWebView*>(browser->GetBrowserWindow());
        return view != nullptr;
    }
    // The window on the server at `r`, and the program told of it.
    bool At(const platform::Rect& r) {
        return LoopUntil([&] {
            platform::Rect known;
            platform::GetWindowRect(hwnd, &known);
            return ServerBounds(hwnd) == r && known == r;
        });
    }

    CMainForm* form = nullptr;
    platform::WindowHandle hwnd;
    WebKitWebView* view = nullptr;
    int ready = 0;
    FrameMessages frame;
};

struct Edge {
    const char* name;
    int dx, dy;  // outward
    int32_t hit;
};

// Each edge and corner, dragged outward.
const Edge kEdges[] = {
    {"left", -1, 0, platform::HTLEFT},
    {"right", 1, 0, platform::HTRIGHT},
    {"bottom", 0, 1, platform::HTBOTTOM},
    {"top", 0, -1, platform::HTTOP},
    {"bottom left", -1, 1, platform::HTBOTTOMLEFT},
    {"bottom right", 1, 1, platform::HTBOTTOMRIGHT},
    {"top left", -1, -1, platform::HTTOPLEFT},
    {"top right", 1, -1, platform::HTTOPRIGHT},
};

// How far the pointer goes out.
constexpr int kReach = 24;

// The window's side by the edge's direction along one axis: its far side when `d` > 0.
int Side(int d, int low, int high) { return d < 0 ? low : d > 0 ? high : (low + high) / 2; }

// The size limits the window gives the manager, as the server holds them.
XSizeHints SizeHints(platform::WindowHandle h) {
    XSizeHints hints{};
    long supplied = 0;
    GtkWidget* native = platform::gtk::NativeWindow(h);
    if (!native || !gtk_widget_get_window(native)) return hints;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XGetWMNormalHints(XDisplay(), GDK_WINDOW_XID(gtk_widget_get_window(native)), &hints, &supplied);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return hints;
}

// The main window fills the work area of a small screen and is held to at least that size (at
// 1024x768 to exactly that size; at 1366x768 it may widen to the screen's width): each drag
// grows it where its limits and the screen leave room and leaves it as it is elsewhere.
TEST(MainWindowEdgesGui, EachEdgeAndCornerResizesTheWindowAndThePageSeesNothing) {
    RunOnThread0([] {
        for (const Edge& edge : kEdges) {
            SCOPED_TRACE(std::string(edge.name) + " edge, " + Manager());
            MainWindow m;
            ASSERT_TRUE(m.hwnd);
            ASSERT_TRUE(m.LoadTextPage());
            ASSERT_TRUE(LoopUntil([&] { return !ServerBounds(m.hwnd).empty(); })) << "the main window did not show";
            // Room beside the dragged side where the screen has it: the window against the other.
            platform::MonitorInfo monitor;
            ASSERT_TRUE(platform::GetMonitorInfo(
                platform::MonitorFromWindow(m.hwnd, platform::MONITOR_DEFAULTTONEAREST), &monitor));
            platform::Rect start = ServerBounds(m.hwnd);
            const int w = start.width(), h = start.height();
            const int left = edge.dx < 0 ? monitor.monitor.right - w : edge.dx > 0 ? monitor.monitor.left : start.left;
            start = {left, start.top, left + w, start.bottom};
            platform::MoveWindow(m.hwnd, start.left, start.top, w, h, true);
            ASSERT_TRUE(m.At(start)) << "the window is at " << Describe(ServerBounds(m.hwnd)) << ", not "
                                     << Describe(start);
            const XSizeHints limits = SizeHints(m.hwnd);
            ASSERT_GT(limits.max_width, 0);
            // It widens when it may and the pointer has room beside it.
            const bool widens = edge.dx != 0 && limits.max_width > w && monitor.monitor.width() - w >= kReach;

            // Just inside the edge (the size box is 4 pixels wide), in the middle of a side.
            const platform::Point grip{Side(edge.dx, start.left + 1, start.right - 2),
                                       Side(edge.dy, start.top + 1, start.bottom - 2)};
            ASSERT_EQ(platform::SendMessage(m.hwnd, platform::WM_NCHITTEST, 0, platform::PointToLParam(grip)), edge.hit);
            GdkWindow* native = gtk_widget_get_window(platform::gtk::NativeWindow(m.hwnd));
            const auto out = [&](int by) {
                return platform::Point{std::clamp(grip.x + edge.dx * by, monitor.monitor.left, monitor.monitor.right - 1),
                                       std::clamp(grip.y + edge.dy * by, monitor.monitor.top, monitor.monitor.bottom - 1)};
            };
            // The dragged sides out by no more than the pointer went, the others where they were,
            // the size within the window's limits.
            const auto followed = [&](const platform::Rect& b) {
                const bool others = (edge.dx < 0 || b.left == start.left) && (edge.dx > 0 || b.right == start.right) &&
                                    (edge.dy < 0 || b.top == start.top) && (edge.dy > 0 || b.bottom == start.bottom);
                const bool near = start.left - b.left <= kReach && b.right - start.right <= kReach &&
                                  start.top - b.top <= kReach && b.bottom - start.bottom <= kReach;
                const bool limited = b.width() >= w && b.width() <= limits.max_width && b.height() >= h &&
                                     b.height() <= std::max(limits.max_height, h);
                const bool wider = !widens || b.width() > w;
                return others && near && limited && wider;
            };
            // A manager takes the drag a moment after it is asked: the user holds the button and
            // keeps moving until the window follows, or lets go and drags again.
            bool done = false;
            for (int attempt = 0; attempt < 4 && !done; ++attempt) {
                ASSERT_TRUE(LoopUntil([&] {
                    PointerTo(grip);
                    return PointerOn(native, grip);
                })) << "the pointer did not reach the window's edge";
                const size_t presses = m.frame.frame_presses.size();
                const int ends = m.frame.drag_ends;
                Button(true);
                // The window takes the press on its edge as the start of a resize.
                ASSERT_TRUE(LoopUntil([&] { return m.frame.frame_presses.size() > presses; }))
                    << "the window did not get the press on its edge (the page has "
                    << EvalScript(m.view, "String(presses)") << ")";
                EXPECT_EQ(m.frame.frame_presses.back(), edge.hit);
                // Past the drag threshold, then on out, held there while the window follows (a
                // manager that resizes an outline until the release shows nothing meanwhile).
                PointerTo(out(10));
                int moves = 0;
                if (widens) {
                    LoopUntil(
                        [&] {
                            PointerTo(out(++moves % 2 ? kReach - 2 : kReach));
                            const platform::Rect b = ServerBounds(m.hwnd);
                            return b.width() > w && followed(b);
                        },
                        std::chrono::seconds(3));
                }
                PointerTo(out(kReach - 1));
                PointerTo(out(kReach));
                Button(false);
                // The program hears of the drag's end once the button is up.
                ASSERT_TRUE(LoopUntil([&] { return m.frame.drag_ends > ends; })) << "the drag did not end";
                done = !widens || LoopUntil(
                                      [&] {
                                          const platform::Rect b = ServerBounds(m.hwnd);
                                          return b.width() > w && followed(b);
                                      },
                                      std::chrono::seconds(5));
                // A window that moved otherwise than asked is judged as it is.
                if (!done && ServerBounds(m.hwnd) != start) break;
            }
            if (!done) {
                std::string shot = std::string("edges_") + edge.name + "_" + Manager() + ".png";
                std::replace(shot.begin(), shot.end(), ' ', '_');
                kesto::test::SaveScreenPng(shot);
            }
            ASSERT_TRUE(done) << "the window stayed " << Describe(ServerBounds(m.hwnd)) << " from " << Describe(start);
            // The program and its page follow: the page fills the window below the header, clear
            // of the resize borders.
            platform::Rect after;
            std::string page, want;
            EXPECT_TRUE(LoopUntil([&] {
                platform::Rect known;
                platform::GetWindowRect(m.hwnd, &known);
                after = ServerBounds(m.hwnd);
                want = std::to_string(after.width() - 8) + "x" + std::to_string(after.height() - 36);
                return known == after && (page = EvalScript(m.view, "innerWidth + 'x' + innerHeight")) == want;
            })) << "the page is " << page << ", not " << want << ", in a window of " << Describe(after);
            EXPECT_TRUE(followed(after)) << Describe(after) << " from " << Describe(start) << ", limits "
                                         << limits.max_width << "x" << limits.max_height;
            // The page saw no press and selected nothing.
            EXPECT_EQ(EvalScript(m.view, "String(presses)"), "0");
            EXPECT_EQ(EvalScript(m.view, "String(getSelection())"), "");
        }
    });
}

}  // namespace
