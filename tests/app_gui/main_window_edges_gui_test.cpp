// The main window resized by real drags on each of its edges and corners, under each window
// manager and with none, at each screen size: the window's size follows the pointer, the page
// follows the window, and the page under the edges sees nothing of the drag. Dragged inward, an
// edge shrinks the window as far as its minimum lets it or leaves it as it is: the window never
// moves, and its header stays inside the work area.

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
#include <X11/Xatom.h>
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
var presses = 0, releases = 0, held_moves = 0;
addEventListener('mousedown', function () { ++presses; }, true);
addEventListener('mouseup', function () { ++releases; }, true);
addEventListener('mousemove', function (e) { if (e.buttons & 1) ++held_moves; }, true);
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

// Each edge and corner dragged inward as far as a user shrinks a window (120 pixels): the dragged
// sides move in no further than the pointer did and the window stays at least its minimum, the
// other sides stay where they were (the window never moves, under xfwm4 neither, whose drags of a
// window held to its size walked it off the screen), the header lies inside the work area, and the
// page sees none of the drag: no press, no release, no move with the button held.
TEST(MainWindowEdgesGui, EachEdgeAndCornerDraggedInwardLeavesTheWindowInPlace) {
    constexpr int kInward = 120;
    RunOnThread0([] {
        for (const Edge& edge : kEdges) {
            SCOPED_TRACE(std::string(edge.name) + " edge inward, " + Manager());
            MainWindow m;
            ASSERT_TRUE(m.hwnd);
            ASSERT_TRUE(m.LoadTextPage());
            ASSERT_TRUE(LoopUntil([&] { return !ServerBounds(m.hwnd).empty(); })) << "the main window did not show";
            platform::MonitorInfo monitor;
            ASSERT_TRUE(platform::GetMonitorInfo(
                platform::MonitorFromWindow(m.hwnd, platform::MONITOR_DEFAULTTONEAREST), &monitor));
            const platform::Rect work = monitor.work;
            platform::Rect start;
            ASSERT_TRUE(LoopUntil([&] {
                platform::Rect known;
                platform::GetWindowRect(m.hwnd, &known);
                start = ServerBounds(m.hwnd);
                return known == start;
            }));
            const XSizeHints limits = SizeHints(m.hwnd);
            const platform::Point grip{Side(edge.dx, start.left + 1, start.right - 2),
                                       Side(edge.dy, start.top + 1, start.bottom - 2)};
            ASSERT_EQ(platform::SendMessage(m.hwnd, platform::WM_NCHITTEST, 0, platform::PointToLParam(grip)), edge.hit);
            GdkWindow* native = gtk_widget_get_window(platform::gtk::NativeWindow(m.hwnd));
            const auto in = [&](int by) { return platform::Point{grip.x - edge.dx * by, grip.y - edge.dy * by}; };
            const auto kept = [&](const platform::Rect& b) {
                const bool others = (edge.dx < 0 || b.left == start.left) && (edge.dx > 0 || b.right == start.right) &&
                                    (edge.dy < 0 || b.top == start.top) && (edge.dy > 0 || b.bottom == start.bottom);
                const bool inward = b.left >= start.left && b.right <= start.right && b.top >= start.top &&
                                    b.bottom <= start.bottom && b.width() >= start.width() - kInward &&
                                    b.height() >= start.height() - kInward;
                const bool limited = b.width() >= std::min(limits.min_width, start.width()) &&
                                     b.height() >= std::min(limits.min_height, start.height());
                const bool header = b.top >= work.top && b.left >= work.left && b.right <= work.right;
                return others && inward && limited && header;
            };
            ASSERT_TRUE(LoopUntil([&] {
                PointerTo(grip);
                return PointerOn(native, grip);
            })) << "the pointer did not reach the window's edge";
            EvalScript(m.view, "presses = releases = held_moves = 0, ''");
            const size_t presses = m.frame.frame_presses.size();
            const int ends = m.frame.drag_ends;
            Button(true);
            ASSERT_TRUE(LoopUntil([&] { return m.frame.frame_presses.size() > presses; }))
                << "the window did not get the press on its edge";
            // In by steps, as a hand moves, and held at the end a moment for the manager to follow.
            for (int by = 10; by <= kInward; by += 10) {
                PointerTo(in(by));
                LoopFor(std::chrono::milliseconds(20));
            }
            Button(false);
            ASSERT_TRUE(LoopUntil([&] { return m.frame.drag_ends > ends; })) << "the drag did not end";
            platform::Rect after;
            EXPECT_TRUE(LoopUntil([&] {
                platform::Rect known;
                platform::GetWindowRect(m.hwnd, &known);
                after = ServerBounds(m.hwnd);
                return known == after && kept(after);
            })) << "the window is at " << Describe(after) << " from " << Describe(start) << ", work area "
                << Describe(work) << ", minimum " << limits.min_width << "x" << limits.min_height;
            if (::testing::Test::HasFailure()) {
                std::string shot = std::string("edges_inward_") + edge.name + "_" + Manager() + ".png";
                std::replace(shot.begin(), shot.end(), ' ', '_');
                kesto::test::SaveScreenPng(shot);
            }
            EXPECT_EQ(EvalScript(m.view, "presses + ' ' + releases + ' ' + held_moves"), "0 0 0")
                << "the page saw presses, releases and moves with the button held";
            if (::testing::Test::HasFailure()) return;
        }
    });
}

// A panel of the desktop's along the screen's bottom, `height` pixels high, docked as panels are
// (its strut tells the manager to keep windows off it).
struct Panel {
    explicit Panel(int height) {
        Display* d = XDisplay();
        const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
        XSetWindowAttributes a{};
        a.background_pixel = 0x336699;
        xid = XCreateWindow(d, DefaultRootWindow(d), 0, h - height, w, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel, &a);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, xid, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, w - 1};
        XChangeProperty(d, xid, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(d, xid, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(d, xid);
        XFlush(d);
    }
    ~Panel() { Close(); }
    void Close() {
        if (!xid) return;
        XDestroyWindow(XDisplay(), xid);
        XFlush(XDisplay());
        xid = 0;
    }
    Window xid = 0;
};

int ServerScreenHeight() { return DisplayHeight(XDisplay(), DefaultScreen(XDisplay())); }

platform::Rect WorkArea(platform::WindowHandle h) {
    platform::MonitorInfo monitor;
    platform::GetMonitorInfo(platform::MonitorFromWindow(h, platform::MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.work;
}

// A panel that comes up after the program and goes again, as the desktop's own does at login: the
// main window and the least size the user can drag it to fit the work area each time, its header
// inside it.
TEST(MainWindowEdgesGui, TheWindowAndItsMinimumFollowAPanelThatComesAndGoes) {
    if (!kesto::test::WindowManagerRuns()) GTEST_SKIP() << "without a manager no panel takes a work area";
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(LoopUntil([&] { return !ServerBounds(m.hwnd).empty(); })) << "the main window did not show";
        const platform::Rect before = WorkArea(m.hwnd);
        // The window and the sizes it gives the manager inside the work area, and the program told.
        const auto fits = [&](const platform::Rect& work, std::string* seen) {
            platform::Rect known;
            platform::GetWindowRect(m.hwnd, &known);
            const platform::Rect b = ServerBounds(m.hwnd);
            const XSizeHints limits = SizeHints(m.hwnd);
            *seen = Describe(b) + " (the program has " + Describe(known) + "), minimum " +
                    std::to_string(limits.min_width) + "x" + std::to_string(limits.min_height) + ", work area " +
                    Describe(work);
            return known == b && b.left >= work.left && b.top >= work.top && b.right <= work.right &&
                   b.bottom <= work.bottom && limits.min_width <= work.width() && limits.min_height <= work.height();
        };
        std::string seen;
        ASSERT_TRUE(LoopUntil([&] { return fits(before, &seen); })) << "as it starts: " << seen;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round + 1) + ", " + Manager());
            Panel panel(60);
            platform::Rect work;
            ASSERT_TRUE(LoopUntil([&] {
                work = WorkArea(m.hwnd);
                return work.bottom <= before.bottom - 1 && work.height() <= ServerScreenHeight() - 60;
            })) << "the manager did not keep the panel's room: work area " << Describe(WorkArea(m.hwnd));
            EXPECT_TRUE(LoopUntil([&] { return fits(work, &seen); })) << "with the panel up: " << seen;
            panel.Close();
            ASSERT_TRUE(LoopUntil([&] { return WorkArea(m.hwnd) == before; }))
                << "the work area is " << Describe(WorkArea(m.hwnd)) << ", not " << Describe(before) << " again";
            EXPECT_TRUE(LoopUntil([&] { return fits(before, &seen); })) << "with the panel gone: " << seen;
            if (::testing::Test::HasFailure()) {
                std::string shot = std::string("edges_panel_") + Manager() + ".png";
                std::replace(shot.begin(), shot.end(), ' ', '_');
                kesto::test::SaveScreenPng(shot);
                return;
            }
        }
    });
}

// The window's own maximise and restore buttons: maximised, the window fills the work area; restored,
// it has its size and its place back, wherever the user had put it (not the work area's corner).
TEST(MainWindowEdgesGui, MaximisedAndRestoredTheWindowComesBackWhereItWas) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(LoopUntil([&] { return !ServerBounds(m.hwnd).empty(); })) << "the main window did not show";
        const platform::Rect work = WorkArea(m.hwnd);
        platform::Rect start;
        platform::GetWindowRect(m.hwnd, &start);
        const int w = std::min(start.width(), work.width()), h = std::min(start.height(), work.height());
        const int x = work.left + std::min(40, work.width() - w), y = work.top + std::min(26, work.height() - h);
        const platform::Rect placed{x, y, x + w, y + h};
        platform::MoveWindow(m.hwnd, x, y, w, h, true);
        ASSERT_TRUE(m.At(placed)) << "the window is at " << Describe(ServerBounds(m.hwnd)) << ", not " << Describe(placed);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round + 1) + ", " + Manager());
            platform::SendMessage(m.hwnd, platform::WM_SYSCOMMAND, platform::SC_MAXIMIZE, 0);
            EXPECT_TRUE(LoopUntil([&] { return platform::IsZoomed(m.hwnd) && ServerBounds(m.hwnd) == work; }))
                << "maximised to " << Describe(ServerBounds(m.hwnd)) << " in a work area of " << Describe(work);
            platform::SendMessage(m.hwnd, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
            // Where the placed rectangle is the whole work area, only the restore itself tells the two apart.
            EXPECT_TRUE(LoopUntil([&] { return !platform::IsZoomed(m.hwnd); })) << "still maximised";
            EXPECT_TRUE(m.At(placed)) << "restored to " << Describe(ServerBounds(m.hwnd)) << ", not "
                                      << Describe(placed);
            if (::testing::Test::HasFailure()) {
                std::string shot = std::string("edges_restored_") + Manager() + ".png";
                std::replace(shot.begin(), shot.end(), ' ', '_');
                kesto::test::SaveScreenPng(shot);
                return;
            }
        }
    });
}

}  // namespace
