#pragma once
// A window of another program, as the user works in it beside ours: a plain top-level window on a
// connection of its own, which takes the keyboard focus when clicked and counts the keys it gets.
// For a test program with GDK's display open.

#include "tests/support/x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kesto::test {

class ForeignWindow {
public:
    ForeignWindow(int x, int y, int width, int height) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, 0, 0x3060A0);
        XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = True;
        XSetWMHints(display_, window_, &hints);
        // Where it asks to be, so that managers do not place it over ours.
        XSizeHints size{};
        size.flags = USPosition | USSize;
        size.x = x;
        size.y = y;
        size.width = width;
        size.height = height;
        XSetWMNormalHints(display_, window_, &size);
        XStoreName(display_, window_, "another program");
        XMapWindow(display_, window_);
        XFlush(display_);
    }
    ~ForeignWindow() {
        if (!display_) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    ForeignWindow(const ForeignWindow&) = delete;
    ForeignWindow& operator=(const ForeignWindow&) = delete;

    Window xid() const { return window_; }
    bool connected() const { return display_ != nullptr; }

    // The user activates it: through the window manager, as a pager or taskbar asks, or without
    // one, raised and given the keyboard by the program itself.
    void Activate(bool manager_runs) {
        if (!display_) return;
        if (manager_runs) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window_;
            e.xclient.message_type = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(display_, DefaultRootWindow(display_), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &e);
        } else {
            XRaiseWindow(display_, window_);
            XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        }
        XFlush(display_);
    }

    // Reads what has come for the window.
    void Drain() {
        if (!display_) return;
        while (XPending(display_)) {
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == KeyPress) ++keys_;
            if (e.type == MapNotify) mapped_ = true;
            if (e.type == UnmapNotify) mapped_ = false;
        }
    }
    bool mapped() {
        Drain();
        return mapped_;
    }
    int keys() {
        Drain();
        return keys_;
    }

    // Whether the X keyboard focus is in `top` (a top-level window, ours or this one) or below it.
    // Read on GDK's display, under a trap: the window focused may go meanwhile, and an error on
    // this connection would end the program.
    bool FocusWithin(Window top) const {
        if (!display_) return false;
        Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        const XErrorTrap trap;
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        const Window root = DefaultRootWindow(d);
        for (int depth = 0; depth < 16 && focus != 0 && focus != PointerRoot && focus != root; ++depth) {
            if (focus == top) return true;
            Window root_return = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(d, focus, &root_return, &parent, &children, &count)) return false;
            if (children) XFree(children);
            focus = parent;
        }
        return false;
    }
    bool Focused() const { return FocusWithin(window_); }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
    bool mapped_ = false;
    int keys_ = 0;
};

}  // namespace kesto::test
