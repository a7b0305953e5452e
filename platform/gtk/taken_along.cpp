#include "platform/gtk/taken_along.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace platform::gtk {

bool StaysWithoutOwner(const NativeWindowFlags& f, bool owned) {
    return f.tool && !f.popup && (owned ? f.topmost : !(f.kept_below && !f.topmost));
}

bool TakesFocusOnlyWhenClicked(const NativeWindowFlags& f, bool owned) {
    return !f.no_activate && StaysWithoutOwner(f, owned);
}

void TakeFocusOnClick(GtkWidget* window, uint32_t time) {
    GtkWindow* win = GTK_WINDOW(window);
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || gtk_window_has_toplevel_focus(win) || !gdk_window_is_viewable(gw)) return;
    gtk_window_set_accept_focus(win, TRUE);
    // Set by the program itself, at the click's time, as a client may for a click: managers
    // weigh an activation request against their own focus rules (xfwm4 may refuse it).
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gw), RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(display);
}

bool TakeFocusBack(GtkWidget* window) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || !gdk_window_is_viewable(gw)) return false;
    // Now: the manager's own change came after the click that gave the window the keyboard.
    GdkDisplay* display = gdk_window_get_display(gw);
    gdk_x11_display_error_trap_push(display);
    XSetInputFocus(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gw), RevertToParent, CurrentTime);
    gdk_x11_display_error_trap_pop_ignored(display);
    return true;
}

bool BringBackTakenAlong(GtkWidget* window, const NativeWindowFlags& f, bool owned, bool owner_minimised,
                         bool minimise_asked) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || minimise_asked || !gtk_widget_get_visible(window)) return false;
    if (!(gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return false;
    if (!StaysWithoutOwner(f, owned) || (owned && !owner_minimised)) return false;
    // Shown again without activation: the user works elsewhere.
    GtkWindow* win = GTK_WINDOW(window);
    gtk_window_set_focus_on_map(win, FALSE);
    gdk_x11_window_set_user_time(gw, 0);
    gtk_window_deiconify(win);
    return true;
}

}  // namespace platform::gtk
