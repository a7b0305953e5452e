#pragma once
// The screen as users' desktops run it: the window manager that may be there (openbox, started by
// scripts/wm-run.sh), the stacking order it keeps, the compositor a test may start itself, and the
// screen's own pixels.

#include <gdk/gdkx.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/gtk_pump.h"
#include "tests/support/wait.h"
#include "tests/support/x_errors.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace kesto::test {

inline Display* ScreenDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// A window manager runs (it has set its check window on the root).
inline bool WindowManagerRuns() {
    return gdk_x11_screen_supports_net_wm_hint(gdk_screen_get_default(),
                                               gdk_atom_intern_static_string("_NET_SUPPORTING_WM_CHECK"));
}

// The run was started by scripts/wm-run.sh: KESTO_WM and KESTO_WM_COMPOSITED say how.
inline bool UnderTestWindowManager() { return std::getenv("KESTO_WM") != nullptr; }

// The top-level window under the root that holds `w` (a manager's frame around it), or `w`.
inline Window FrameOf(Display* d, Window w) {
    const Window root = DefaultRootWindow(d);
    const XErrorTrap trap;  // the window, or a frame above it, may go meanwhile
    for (int depth = 0; depth < 16; ++depth) {
        Window root_return = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root_return, &parent, &children, &count)) return w;
        if (children) XFree(children);
        if (parent == root || parent == 0) return w;
        w = parent;
    }
    return w;
}

// Top-level X windows, bottom first: where a manager runs, its clients in the order the server
// stacks their frames (a manager's own stacking list may keep another order: fluxbox lists its
// clients as they came), else the root's mapped children.
inline std::vector<Window> StackingOrder() {
    Display* d = ScreenDisplay();
    gdk_display_sync(gdk_display_get_default());
    std::vector<Window> out;
    const std::vector<Window> tops = RootChildren(d);
    if (WindowManagerRuns()) {
        // A client may go while it is looked at.
        const XErrorTrap trap;
        Atom actual = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<std::pair<int, Window>> placed;
        const Atom prop = XInternAtom(d, "_NET_CLIENT_LIST", False);
        if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 4096, False, XA_WINDOW, &actual, &format, &n, &after,
                               &data) == Success && data) {
            const long* ids = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < n; ++i) {
                const Window client = static_cast<Window>(ids[i]);
                const auto at = std::find(tops.begin(), tops.end(), FrameOf(d, client));
                if (at != tops.end()) placed.emplace_back(static_cast<int>(at - tops.begin()), client);
            }
        }
        if (data) XFree(data);
        std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [index, client] : placed) out.push_back(client);
        return out;
    }
    return ViewableOf(d, tops);
}

// The root's shown children, bottom first, whether a manager runs or not.
inline std::vector<Window> MappedTopLevels() {
    Display* d = ScreenDisplay();
    return ViewableOf(d, RootChildren(d));
}

// -1 when the window is not in the order.
inline int StackIndex(const std::vector<Window>& order, Window w) {
    const auto it = std::find(order.begin(), order.end(), w);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Starts xcompmgr on this display when no compositor runs yet, and ends it again; nothing when
// one runs already or xcompmgr is not installed (`Runs()` says whether the screen is composited).
class ScopedCompositor {
public:
    ScopedCompositor() {
        GdkScreen* screen = gdk_screen_get_default();
        if (gdk_screen_is_composited(screen)) return;
        gchar* path = g_find_program_in_path("xcompmgr");
        if (!path) return;
        gchar* argv[] = {path, nullptr};
        GPid pid = 0;
        if (g_spawn_async(nullptr, argv, nullptr,
                          GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                          nullptr, nullptr, &pid, nullptr)) {
            pid_ = pid;
        }
        g_free(path);
        PumpUntil([&] { return gdk_screen_is_composited(screen) != FALSE; });
    }
    ~ScopedCompositor() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        g_spawn_close_pid(pid_);
        PumpUntil([] { return !gdk_screen_is_composited(gdk_screen_get_default()); });
    }
    ScopedCompositor(const ScopedCompositor&) = delete;
    ScopedCompositor& operator=(const ScopedCompositor&) = delete;

    bool Runs() const { return gdk_screen_is_composited(gdk_screen_get_default()) != FALSE; }

private:
    GPid pid_ = 0;
};

// The screen's pixel at a point as it is shown (0xRRGGBB): what a compositor painted, or the
// windows' own contents without one.
inline uint32_t ShownPixel(int x, int y) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
    if (!shot) return 0;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const uint32_t rgb = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

// The top-level windows as the server holds them, bottom first, each with the windows right
// inside it (a manager's frame and its client): id, place, size, whether shown, and name.
inline std::string DescribeTopLevels() {
    Display* d = ScreenDisplay();
    const XErrorTrap trap;  // a window may go while it is looked at
    std::string out;
    auto line = [&](Window w, const char* indent) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) return;
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        char* name = nullptr;
        XFetchName(d, w, &name);
        char head[160];
        std::snprintf(head, sizeof(head), "%s0x%lx at %d,%d %dx%d%s", indent, w, x, y, a.width, a.height,
                      a.map_state == IsViewable ? " shown" : "");
        out += head;
        if (name) out += std::string(" \"") + name + "\"";
        out += "\n";
        if (name) XFree(name);
    };
    for (const Window top : RootChildren(d)) {
        if (!Viewable(d, top)) continue;
        line(top, "");
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, top, &root, &parent, &children, &count) && children) {
            for (unsigned int i = 0; i < count; ++i) line(children[i], "  ");
        }
        if (children) XFree(children);
    }
    return out;
}

// Saves the whole screen as a PNG under the test's working folder.
inline void SaveScreenPng(const std::string& name) {
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot) return;
    gdk_pixbuf_save(shot, name.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
}

}  // namespace kesto::test
