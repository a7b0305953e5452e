// Top-level windows hidden and shown again before the window manager has let go of them: each
// ends as it was last asked, on the screen or off it. Run under every manager the tests know.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include "tests/support/window_manager.h"

namespace {

using namespace platform;
using ui::test::RunUntil;
using ui::test::XDisplay;

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) { return DefWindowProc(h, m, w, l); }

Window Xid(WindowHandle h) { return GDK_WINDOW_XID(gtk_widget_get_window(gtk::NativeWindow(h))); }

// What the X server and the manager say of a window.
struct ServerView {
    bool viewable = false;
    bool under_root = true;
    long wm_state = -1;  // WM_STATE's state, -1 without the property
};

ServerView Look(WindowHandle h) {
    Display* d = XDisplay();
    gdk_display_sync(gdk_display_get_default());
    ServerView v;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, Xid(h), &a)) v.viewable = a.map_state == IsViewable;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, Xid(h), &root, &parent, &children, &count)) v.under_root = parent == root;
    if (children) XFree(children);
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, Xid(h), XInternAtom(d, "WM_STATE", False), 0, 2, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success && data && n > 0)
        v.wm_state = reinterpret_cast<const long*>(data)[0];
    if (data) XFree(data);
    return v;
}

// On the screen, and framed by the manager where one runs.
bool Shown(WindowHandle h) {
    const ServerView v = Look(h);
    return v.viewable && (!kesto::test::WindowManagerRuns() || v.wm_state == NormalState);
}

// Off the screen, and let go of by the manager where one runs.
bool Released(WindowHandle h) {
    const ServerView v = Look(h);
    return !v.viewable && (!kesto::test::WindowManagerRuns() || (v.under_root && v.wm_state != NormalState));
}

std::string Describe(WindowHandle h) {
    const ServerView v = Look(h);
    return std::string(v.viewable ? "viewable" : "not viewable") + (v.under_root ? ", under the root" : ", framed") +
           ", WM_STATE " + std::to_string(v.wm_state);
}

struct Kind {
    const char* name;
    uint32_t ex_style;
    bool owned;
};

// The program's windows as the desktop widget and the reminder pop-up are made: a plain top-level
// window, a tool window, and a tool window with an owner.
const Kind kKinds[] = {
    {"top-level window", 0, false},
    {"tool window", WS_EX_TOOLWINDOW, false},
    {"owned tool window", WS_EX_TOOLWINDOW, true},
};

class ShownAgain : public ::testing::Test {
protected:
    void SetUp() override {
        WindowClass c;
        c.name = u"ShownAgainHost";
        c.procedure = &Proc;
        RegisterClass(c);
        owner_ = CreateWindowEx(0, c.name, u"owner", WS_POPUP | WS_VISIBLE, 20, 20, 300, 200, {}, nullptr);
        ASSERT_TRUE(RunUntil([&] { return Shown(owner_); })) << Describe(owner_);
    }
    void TearDown() override {
        for (WindowHandle h : made_) DestroyWindow(h);
        DestroyWindow(owner_);
        ui::test::Settle(50);
    }
    // A window of `kind`, shown and framed.
    WindowHandle Make(const Kind& kind) {
        const WindowHandle h = CreateWindowEx(kind.ex_style, u"ShownAgainHost", u"shown again", WS_POPUP | WS_VISIBLE,
                                              400, 100, 240, 180, kind.owned ? owner_ : WindowHandle{}, nullptr);
        made_.push_back(h);
        EXPECT_TRUE(RunUntil([&] { return Shown(h); })) << kind.name << ": " << Describe(h);
        return h;
    }

    // Once a window shown after the calls under test is framed, the manager has handled what
    // those calls asked of it: it takes its requests in order.
    void ManagerCaughtUp() {
        const WindowHandle h = CreateWindowEx(0, u"ShownAgainHost", u"later", WS_POPUP | WS_VISIBLE, 700, 400, 100,
                                              100, {}, nullptr);
        made_.push_back(h);
        ASSERT_TRUE(RunUntil([&] { return Shown(h); })) << Describe(h);
    }

    WindowHandle owner_;
    std::vector<WindowHandle> made_;
};

// Hidden and shown again in one go, as a page may switch the widget off and on, or twice: the
// window comes back on the screen, framed, under every manager.
TEST_F(ShownAgain, PlacementAWindowHiddenAndShownAtOnceComesBack) {
    for (const Kind& kind : kKinds) {
        for (const int times : {1, 2}) {
            SCOPED_TRACE(std::string(kind.name) + ", hidden and shown " + std::to_string(times) + " time(s)");
            const WindowHandle h = Make(kind);
            for (int i = 0; i < times; ++i) {
                ShowWindow(h, SW_HIDE);
                ShowWindow(h, SW_SHOWNA);
            }
            ASSERT_NO_FATAL_FAILURE(ManagerCaughtUp());
            EXPECT_TRUE(RunUntil([&] { return Shown(h); })) << Describe(h);
            EXPECT_TRUE(IsWindowVisible(h));
        }
    }
}

// Hidden, shown and hidden again in one go: the window ends off the screen once the manager has
// let go of it, and hidden for the program too.
TEST_F(ShownAgain, PlacementAWindowHiddenLastStaysHidden) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const WindowHandle h = Make(kind);
        ShowWindow(h, SW_HIDE);
        ShowWindow(h, SW_SHOWNA);
        ShowWindow(h, SW_HIDE);
        ASSERT_NO_FATAL_FAILURE(ManagerCaughtUp());
        // A manager may still frame it once more on the way; it ends off the screen.
        ASSERT_TRUE(RunUntil([&] { return Released(h); })) << Describe(h);
        // What the release sent this program is handled by now.
        gdk_display_sync(gdk_display_get_default());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_TRUE(Released(h)) << Describe(h);
        EXPECT_FALSE(IsWindowVisible(h));
    }
}

}  // namespace
