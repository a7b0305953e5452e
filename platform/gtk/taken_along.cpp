#include "platform/gtk/taken_along.h"

#include <gtk/gtk.h>

namespace platform::gtk {

bool StaysWithoutOwner(const NativeWindowFlags& f, bool owned) {
    return f.tool && !f.popup && (owned ? f.topmost : !(f.kept_below && !f.topmost));
}

bool BringBackTakenAlong(GtkWidget* window, const NativeWindowFlags& f, bool owned, bool owner_minimised,
                         bool minimise_asked) {
    GdkWindow* gw = gtk_widget_get_window(window);
    if (!gw || minimise_asked || !gtk_widget_get_visible(window)) return false;
    if (!(gdk_window_get_state(gw) & GDK_WINDOW_STATE_ICONIFIED)) return false;
    if (!StaysWithoutOwner(f, owned) || (owned && !owner_minimised)) return false;
    gtk_window_deiconify(GTK_WINDOW(window));
    return true;
}

}  // namespace platform::gtk
