#include "platform/gtk/activation.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/taken_along.h"

namespace platform::gtk {

bool ManagerGivesFocus() {
    GdkScreen* screen = gdk_screen_get_default();
    return screen && GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"));
}

void ActivateNativeWindow(GtkWidget* window) {
    GtkWindow* win = GTK_WINDOW(window);
    if (ManagerGivesFocus()) {
        gtk_window_present_with_time(win, GDK_CURRENT_TIME);
        return;
    }
    gtk_widget_show(window);
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    gdk_window_show(gw);  // raised
    // As GTK presents a window, with the time of the user's last event: never a newer one that
    // would take the keyboard from another program the user went to since.
    if (gtk_window_get_accept_focus(win)) gdk_window_focus(gw, gdk_x11_display_get_user_time(gdk_window_get_display(gw)));
}

void TakeFocusOnPress(GtkWidget* window, bool may_activate, const GdkEventButton& press) {
    if (!may_activate || ManagerGivesFocus() || !gtk_window_get_accept_focus(GTK_WINDOW(window))) return;
    // Only a press on the window itself: one a pointer grab brings from elsewhere is not the user's
    // choice of it.
    GdkWindow* gw = gtk_widget_get_window(window);
    gint x = 0, y = 0;
    if (!gw) return;
    gdk_window_get_origin(gw, &x, &y);
    if (press.x_root < x || press.y_root < y || press.x_root >= x + gdk_window_get_width(gw) ||
        press.y_root >= y + gdk_window_get_height(gw))
        return;
    TakeFocusOnClick(window, press.time);
}

void NoteUserRequest(WindowHandle window, uint32_t time) {
    GtkWidget* native = NativeWindow(window);
    GdkWindow* gw = native ? gtk_widget_get_window(native) : nullptr;
    if (!gw || !GDK_IS_X11_WINDOW(gw)) return;
    if (time == GDK_CURRENT_TIME) time = gdk_x11_get_server_time(gw);
    gdk_x11_window_set_user_time(gw, time);
}

}  // namespace platform::gtk
