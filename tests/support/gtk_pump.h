#pragma once
// A bounded run of the GTK loop for window tests.

#include <gdk/gdk.h>
#include <glib.h>

#include <chrono>

#include "tests/support/wait.h"

namespace kesto::test {

// Runs the GTK loop until `done` or `timeout_ms` (less after a failure, see WithinTheTestsBudget);
// false on the limit.
template <typename Done>
bool PumpUntil(Done done, int timeout_ms = static_cast<int>(kStateWait.count())) {
    const gint64 end =
        g_get_monotonic_time() + WithinTheTestsBudget(std::chrono::milliseconds(timeout_ms)).count() * 1000;
    gdk_display_flush(gdk_display_get_default());
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

// Runs the default main context, with no display, until `done` or `timeout_ms` (less after a
// failure); false on the limit. For parts that only set GLib timers.
template <typename Done>
bool MainContextUntil(Done done, int timeout_ms = static_cast<int>(kStateWait.count())) {
    const gint64 end =
        g_get_monotonic_time() + WithinTheTestsBudget(std::chrono::milliseconds(timeout_ms)).count() * 1000;
    // Wakes the loop now and then, so that the bound holds when nothing else is pending.
    const guint wake = g_timeout_add(50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

}  // namespace kesto::test
