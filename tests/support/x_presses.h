#pragma once
// Real button presses as this process reads them from the X server, for tests that click through
// XTest: GTK may drop a press (one on the page of a window that waits for its dialog), so a
// widget's handler is no sure sign that it arrived.

#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/extensions/XI2.h>

namespace kesto::test {

// The presses GDK has read so far, core or XInput 2 ones; counted from the first call on.
inline guint PressesRead() {
    static guint presses = 0;
    static const int xi = [] {
        int opcode = 0, event = 0, error = 0;
        return XQueryExtension(GDK_DISPLAY_XDISPLAY(gdk_display_get_default()), "XInputExtension", &opcode, &event,
                               &error)
                   ? opcode
                   : -1;
    }();
    static const bool counting = [] {
        gdk_window_add_filter(
            nullptr,
            [](GdkXEvent* native, GdkEvent*, gpointer) {
                const XEvent* x = static_cast<const XEvent*>(native);
                if (x->type == ButtonPress ||
                    (x->type == GenericEvent && x->xcookie.extension == xi && x->xcookie.evtype == XI_ButtonPress))
                    ++presses;
                return GDK_FILTER_CONTINUE;
            },
            nullptr);
        return true;
    }();
    (void)counting;
    return presses;
}

// GDK has handed on every event it read.
inline bool NoEventQueued() {
    GdkEvent* queued = gdk_display_peek_event(gdk_display_get_default());
    if (queued) gdk_event_free(queued);
    return queued == nullptr;
}

}  // namespace kesto::test
