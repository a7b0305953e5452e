#pragma once
// X calls of a test on GDK's display about windows that may go between the call that found them
// and the one that reads them: another program's windows, the program's under test, or a window
// of ours the toolkit destroys. GDK's default handler ends the whole program on the first
// BadWindow; under a trap the call answers as for a missing window instead.

#include <gdk/gdkx.h>

#include <utility>
#include <vector>

#include <X11/Xlib.h>

namespace kesto::test {

// X errors on GDK's display are ignored while it lives, also those the server reports later for
// the requests sent meanwhile.
class XErrorTrap {
public:
    XErrorTrap() : display_(gdk_display_get_default()) { gdk_x11_display_error_trap_push(display_); }
    ~XErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    GdkDisplay* display_;
};

// What `call` answers, run under an XErrorTrap.
template <typename Call>
auto Trapped(Call&& call) {
    const XErrorTrap trap;
    return std::forward<Call>(call)();
}

// The root's children, bottom first.
inline std::vector<Window> RootChildren(Display* d) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> out;
    if (XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count) && children)
        out.assign(children, children + count);
    if (children) XFree(children);
    return out;
}

// The window's attributes; false when it is gone.
inline bool WindowAttributes(Display* d, Window w, XWindowAttributes& out) {
    return Trapped([&] { return XGetWindowAttributes(d, w, &out) != 0; });
}

// Whether the window is there and shown.
inline bool Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return WindowAttributes(d, w, a) && a.map_state == IsViewable;
}

// Of `windows`, in their order, those shown; one gone since they were listed is left out.
inline std::vector<Window> ViewableOf(Display* d, const std::vector<Window>& windows) {
    std::vector<Window> out;
    for (const Window w : windows)
        if (Viewable(d, w)) out.push_back(w);
    return out;
}

// The window's top-left corner on the root; false when it is gone.
inline bool RootPosition(Display* d, Window w, int& x, int& y) {
    Window child = 0;
    return Trapped([&] { return XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child) != 0; });
}

// The X keyboard focus is in the X window `top` or below it. The focus may be in another client's
// window that goes away meanwhile.
inline bool XFocusWithin(Display* d, Window top) {
    const XErrorTrap trap;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    for (int depth = 0; depth < 16 && focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(d); ++depth) {
        if (focus == top) return true;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

}  // namespace kesto::test
