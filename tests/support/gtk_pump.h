#pragma once
// A bounded run of the GTK loop for window tests.

#include <gdk/gdk.h>
#include <glib.h>

namespace kesto::test {

// Runs the GTK loop until `done` or `timeout_ms`; false on the limit.
template <typename Done>
bool PumpUntil(Done done, int timeout_ms = 3000) {
    const gint64 end = g_get_monotonic_time() + gint64{timeout_ms} * 1000;
    gdk_display_flush(gdk_display_get_default());
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

}  // namespace kesto::test
