/*
 * Passes work area changes on to the window layer. A filter on the root window and two screen
 * signals all lead to TellLater, which folds a burst of changes into one idle callback.
 * FollowWorkArea installs the sources once and StopFollowingWorkArea takes them off again;
 * g_following pairs the two.
 */
#include "platform/gtk/work_area_follow.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "platform/window/native_backend.h"

namespace platform::gtk {
namespace {

bool g_following = false;
Atom g_workarea = 0;
Atom g_gtk_workareas = 0;

// Once the changes of one burst are in (a manager rewrites the property for each panel).
guint g_pending = 0;

void TellLater() {
    if (g_pending) return;
    g_pending = g_idle_add(
        [](gpointer) -> gboolean {
            // Cleared before the call, so that a change arriving during it can queue another
            // callback.
            g_pending = 0;
            NativeEvents::WorkAreaChanged();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

GdkFilterReturn OnRootEvent(GdkXEvent* native, GdkEvent*, gpointer) {
    const XEvent* e = static_cast<const XEvent*>(native);
    if (e->type == PropertyNotify &&
        (e->xproperty.atom == g_workarea || e->xproperty.atom == g_gtk_workareas))
        TellLater();
    // The filter only listens; GDK goes on to handle the event itself.
    return GDK_FILTER_CONTINUE;
}

void OnScreenChanged(GdkScreen*, gpointer) { TellLater(); }

}  // namespace

void FollowWorkArea() {
    if (g_following) return;
    GdkDisplay* display = gdk_display_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    if (!display || !screen || !GDK_IS_X11_DISPLAY(display)) return;
    g_following = true;
    g_workarea = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    g_gtk_workareas = gdk_x11_get_xatom_by_name_for_display(display, "_GTK_WORKAREAS_D0");
    GdkWindow* root = gdk_screen_get_root_window(screen);
    // Added to the events already selected, since the call replaces the whole mask.
    gdk_window_set_events(root, static_cast<GdkEventMask>(gdk_window_get_events(root) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root, OnRootEvent, nullptr);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(OnScreenChanged), nullptr);
    g_signal_connect(screen, "size-changed", G_CALLBACK(OnScreenChanged), nullptr);
}

void StopFollowingWorkArea() {
    if (!g_following) return;
    g_following = false;
    GdkScreen* screen = gdk_screen_get_default();
    gdk_window_remove_filter(gdk_screen_get_root_window(screen), OnRootEvent, nullptr);
    g_signal_handlers_disconnect_by_func(screen, reinterpret_cast<gpointer>(OnScreenChanged), nullptr);
    // A callback still queued would otherwise report a change after following has ended.
    if (g_pending) g_source_remove(g_pending);
    g_pending = 0;
}

}  // namespace platform::gtk
