// Top-level windows moved or resized at once as they show (a dialog centred on its owner right
// after it showed itself): each ends where it was last asked, also when the window manager takes
// the window on only after those requests went by. The Placement tests run under every manager
// the tests know.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/support/spawn_self.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include "tests/support/window_manager.h"

namespace {

using namespace platform;
using ui::test::RunUntil;
using ui::test::XDisplay;

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) { return DefWindowProc(h, m, w, l); }

Window Xid(WindowHandle h) { return GDK_WINDOW_XID(gtk_widget_get_window(gtk::NativeWindow(h))); }

std::string Describe(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Where the X server shows the window (its own area, whatever frame is around it); empty when it
// is not shown.
Rect OnTheScreen(WindowHandle h) {
    Display* d = XDisplay();
    const kesto::test::XErrorTrap trap;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, Xid(h), &a) || a.map_state != IsViewable) return {};
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, Xid(h), DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return Rect{x, y, x + a.width, y + a.height};
}

Rect Layer(WindowHandle h) {
    Rect r;
    GetWindowRect(h, &r);
    return r;
}

WindowHandle MakeHidden(const Rect& r) {
    WindowClass c;
    c.name = u"PlacedAsShown";
    c.procedure = &Proc;
    RegisterClass(c);
    return CreateWindowEx(0, c.name, u"placed as shown", WS_POPUP, r.left, r.top, r.width(), r.height(), {}, nullptr);
}

void Place(WindowHandle h, const Rect& r) {
    SetWindowPos(h, {}, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

struct Case {
    const char* name;
    Rect made;
    std::vector<Rect> asked;  // one after another, right after the show
};

const Case kCases[] = {
    {"moved", {20, 20, 260, 200}, {{300, 200, 540, 380}}},
    {"resized", {20, 20, 260, 200}, {{20, 20, 420, 320}}},
    {"moved and resized", {20, 20, 260, 200}, {{300, 200, 700, 500}}},
    {"made narrow and back", {20, 20, 620, 400}, {{20, 20, 300, 220}, {20, 20, 620, 400}}},
};

// Shown and placed in one go: the window ends where it was last asked, on the screen and for the
// layer.
TEST(PlacedAsShown, PlacementAWindowPlacedAsItShowsEndsWhereAsked) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const WindowHandle h = MakeHidden(c.made);
        ASSERT_TRUE(h);
        ShowWindow(h, SW_SHOWNA);
        for (const Rect& r : c.asked) Place(h, r);
        const Rect want = c.asked.back();
        EXPECT_TRUE(RunUntil([&] { return OnTheScreen(h) == want && Layer(h) == want; }))
            << "asked " << Describe(want) << ", shown " << Describe(OnTheScreen(h)) << ", the layer's "
            << Describe(Layer(h));
        DestroyWindow(h);
    }
}

// ---- a window manager that takes a window on late

// The root property a test changes to have the manager below take on the windows mapped so far.
constexpr char kTakeOn[] = "KESTO_TEST_TAKE_ON";

// Run only as a second process by the test below: a manager that lets a window's requests
// through until it is told to take the window on, then maps it where it was when its map was
// asked (as fluxbox does on a busy machine), telling the window that old rectangle as it takes it
// on and once it is mapped (as xfwm4 does), and grants what the window asks.
TEST(LateManagerHelper, DISABLED_Serve) {
    const char* ready = std::getenv("KESTO_LATE_MANAGER_READY");
    ASSERT_NE(ready, nullptr);
    Display* d = XDisplay();
    const Window root = DefaultRootWindow(d);
    const Atom take_on = XInternAtom(d, kTakeOn, False);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask | PropertyChangeMask);
    XSync(d, False);
    FILE* f = std::fopen(ready, "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::map<Window, XRectangle> waiting;  // where each window was when its map was asked
    std::set<Window> taken;
    auto tell = [&](Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return;
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = w;
        e.xconfigure.window = w;
        e.xconfigure.x = a.x;
        e.xconfigure.y = a.y;
        e.xconfigure.width = a.width;
        e.xconfigure.height = a.height;
        XSendEvent(d, w, False, StructureNotifyMask, &e);
    };
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        // The test's windows may go at any time.
        const kesto::test::XErrorTrap trap;
        if (e.type == MapRequest) {
            const Window w = e.xmaprequest.window;
            XWindowAttributes a;
            if (taken.count(w)) {
                XMapWindow(d, w);
            } else if (XGetWindowAttributes(d, w, &a)) {
                waiting[w] = XRectangle{static_cast<short>(a.x), static_cast<short>(a.y),
                                        static_cast<unsigned short>(a.width), static_cast<unsigned short>(a.height)};
            }
        } else if (e.type == ConfigureRequest) {
            const XConfigureRequestEvent& r = e.xconfigurerequest;
            XWindowChanges c{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
            // Granted as asked: the window's own configure event is all it hears.
            XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &c);
        } else if (e.type == PropertyNotify && e.xproperty.atom == take_on) {
            // As xfwm4 does: the window's old rectangle told once as the manager takes it on, and
            // again once it is mapped.
            for (const auto& [w, at] : waiting) {
                XMoveResizeWindow(d, w, at.x, at.y, at.width, at.height);
                tell(w);
                XMapWindow(d, w);
                tell(w);
                taken.insert(w);
            }
            waiting.clear();
        } else if (e.type == DestroyNotify) {
            waiting.erase(e.xdestroywindow.window);
            taken.erase(e.xdestroywindow.window);
        }
        XFlush(d);
    }
}

// A manager that takes the window on only after the requests made as it showed went by, and maps
// it where it was: the window is asked for again and ends where it was last asked.
TEST(PlacedAsShown, AManagerThatTakesTheWindowOnLateIsAskedAgain) {
    if (kesto::test::WindowManagerRuns()) GTEST_SKIP() << "the test's own manager needs a screen without one";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kesto_late_manager_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ready = (dir / "ready").string();
    const pid_t manager =
        kesto::test::SpawnSelf("LateManagerHelper.DISABLED_Serve", {"KESTO_LATE_MANAGER_READY=" + ready});
    ASSERT_GT(manager, 0);
    EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(ready); })) << "the test's manager did not start";
    Display* d = XDisplay();
    for (const Case& c : kCases) {
        if (::testing::Test::HasFailure()) break;
        SCOPED_TRACE(c.name);
        const WindowHandle h = MakeHidden(c.made);
        ASSERT_TRUE(h);
        ShowWindow(h, SW_SHOWNA);
        for (const Rect& r : c.asked) Place(h, r);
        // After the requests above, in the server's order.
        const long now = 1;
        XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, kTakeOn, False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&now), 1);
        XFlush(d);
        const Rect want = c.asked.back();
        EXPECT_TRUE(RunUntil([&] { return OnTheScreen(h) == want && Layer(h) == want; }))
            << "asked " << Describe(want) << ", shown " << Describe(OnTheScreen(h)) << ", the layer's "
            << Describe(Layer(h));
        DestroyWindow(h);
    }
    kill(manager, SIGTERM);
    int status = 0;
    waitpid(manager, &status, 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
