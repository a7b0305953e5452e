#pragma once
// Our windows and the pointer as the X server shows them, for the window tests that drag and click
// through XTest. Include it last: the X11 headers define macros (Bool, None) that other headers
// use as names.

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"

#include <X11/Xlib.h>

namespace kesto::test {

// Where the top-level window of `h` shows, from the server; empty when it is not viewable or gone.
inline platform::Rect ServerBounds(platform::WindowHandle h) {
    GtkWidget* native = platform::gtk::NativeWindow(h);
    if (!native || !gtk_widget_get_window(native)) return {};
    Display* d = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(native));
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    // An X window gone meanwhile shows nowhere (GDK would end the program on the error).
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool known = XGetWindowAttributes(d, xid, &a) && a.map_state == IsViewable &&
                       XTranslateCoordinates(d, xid, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    if (!known) return {};
    return {x, y, x + a.width, y + a.height};
}

// The pointer is at `p` of the screen, over the top-level GDK window `top`.
inline bool PointerOn(GdkWindow* top, platform::Point p) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    int x = 0, y = 0;
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
    return top && under && gdk_window_get_toplevel(under) == top && x == p.x && y == p.y;
}

// A rectangle as a geometry: "<width>x<height>+<left>+<top>".
inline std::string Describe(const platform::Rect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

}  // namespace kesto::test
