#include "platform/gtk/window_manager_hints.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/gtk/taken_along.h"

namespace platform::gtk {

// Owned windows are transient for their owner, so that managers keep them above it (a dialog
// over its disabled owner), except a window kept below (a shadow), a topmost window over an owner
// that is not (the reminder pop-up: its own layer keeps it above, and managers move a whole
// transient family into one layer, fluxbox lifting the owner for good), and a topmost tool window
// while its owner is minimised: managers minimise transients with their owner and bring the owner
// back when one shows (openbox does both), and it must show alone.
void ApplyTransient(GtkWidget* window, const NativeWindowFlags& f, GtkWidget* owner, bool owner_topmost,
                    bool owner_minimised) {
    const bool transient = owner && !f.kept_below && (!f.topmost || owner_topmost) &&
                           !(StaysWithoutOwner(f, true) && owner_minimised);
    GtkWindow* parent = transient ? GTK_WINDOW(owner) : nullptr;
    if (gtk_window_get_transient_for(GTK_WINDOW(window)) != parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
}

void ApplyManagerHints(GtkWidget* window, const NativeWindowFlags& f, bool owned) {
    GtkWindow* win = GTK_WINDOW(window);
    // A modal dialog is reached through its owner (icewm lists transient windows too).
    gtk_window_set_skip_taskbar_hint(win, f.tool || f.popup || f.modal);
    gtk_window_set_skip_pager_hint(win, f.tool || f.popup || f.modal);
    // A window kept below is a plain window in a group of its own: managers (openbox) make a
    // utility window of the program's group transient for the group and stack it above it.
    const bool below = f.kept_below && !f.topmost;
    if (!gtk_widget_get_mapped(window)) {
        gtk_window_set_type_hint(win, f.popup           ? GDK_WINDOW_TYPE_HINT_POPUP_MENU
                                      : f.tool && !below ? GDK_WINDOW_TYPE_HINT_UTILITY
                                                         : GDK_WINDOW_TYPE_HINT_NORMAL);
    }
    gtk_window_set_keep_above(win, f.topmost);
    gtk_window_set_keep_below(win, below);
    // A window that takes the keyboard only when clicked keeps it while it has it.
    gtk_window_set_accept_focus(win, !f.no_activate && !below &&
                                         (!TakesFocusOnlyWhenClicked(f, owned) || gtk_window_has_toplevel_focus(win)));
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return;
    if (below) gdk_window_set_group(gw, gw);
    // An unowned tool window (the desktop widget) docks into a strip at a screen edge.
    // Managers keep a tenth of an ordinary window on the screen on each side where it
    // has no strut (openbox); a one-pixel strut along a stretch no monitor has lifts that
    // rule on the left, right and top without reserving any of the work area.
    if (f.tool && !f.popup && !below && !owned) {
        const long strut[12] = {1, 1, 1, 0, -2, -1, -2, -1, -2, -1, 0, 0};
        gdk_property_change(gw, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                            gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                            reinterpret_cast<const guchar*>(strut), 12);
    }
}

void LeaveAboveLayer(GtkWidget* window, const NativeWindowFlags& f) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || !gtk_widget_get_mapped(window) || f.kept_below) return;
    // The older layer request (_WIN_LAYER, 4 = normal), which icewm obeys where it ignores the
    // removal of _NET_WM_STATE_ABOVE; other managers ignore it.
    GdkDisplay* display = gdk_window_get_display(gw);
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = GDK_WINDOW_XID(gw);
    e.xclient.message_type = gdk_x11_get_xatom_by_name_for_display(display, "_WIN_LAYER");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 4;
    e.xclient.data.l[1] = CurrentTime;
    gdk_x11_display_error_trap_push(display);
    XSendEvent(x, GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(gw))), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    gdk_x11_display_error_trap_pop_ignored(display);
}

namespace {

GdkFilterReturn OnReleased(GdkXEvent* native, GdkEvent*, gpointer data) {
    const XEvent* e = static_cast<const XEvent*>(native);
    if (e->type != ReparentNotify) return GDK_FILTER_CONTINUE;
    auto* window = static_cast<GtkWidget*>(data);
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || e->xreparent.window != GDK_WINDOW_XID(gw) || !gtk_widget_get_mapped(window)) return GDK_FILTER_CONTINUE;
    Display* x = e->xreparent.display;
    if (e->xreparent.parent != DefaultRootWindow(x)) return GDK_FILTER_CONTINUE;
    // Back under the root and unmapped while it is to show: ask again, now the manager sees it
    // as a new window.
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes a;
    if (XGetWindowAttributes(x, e->xreparent.window, &a) && a.map_state == IsUnmapped)
        XMapWindow(x, e->xreparent.window);
    gdk_x11_display_error_trap_pop_ignored(display);
    return GDK_FILTER_CONTINUE;
}

}  // namespace

void KeepShownThroughRelease(GtkWidget* window) {
    if (GdkWindow* gw = gtk_widget_get_window(window)) gdk_window_add_filter(gw, OnReleased, window);
}

bool ManagerMaximises() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && gdk_x11_screen_supports_net_wm_hint(
                         screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

void RestackWindow(GtkWidget* window, NativeStackOp op, GtkWidget* sibling) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw) return;
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_x11_display_error_trap_push(display);
    if (op == NativeStackOp::kTop) {
        gdk_window_raise(gw);
    } else if (op == NativeStackOp::kBottom) {
        gdk_window_lower(gw);
    } else if (GdkWindow* sw = sibling ? gtk_widget_get_window(sibling) : nullptr) {
        gdk_window_restack(gw, sw, FALSE);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
}

}  // namespace platform::gtk
