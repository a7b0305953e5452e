/*
 * Reads the monitors of GDK's default display afresh on each call, so the display must be open,
 * and turns GDK's origin and size into edges.
 */
#include "platform/gtk/monitors.h"

#include <gdk/gdk.h>

namespace platform::gtk {

std::vector<MonitorInfo> DisplayMonitors() {
    std::vector<MonitorInfo> out;
    GdkDisplay* d = gdk_display_get_default();
    const int n = gdk_display_get_n_monitors(d);
    GdkMonitor* primary = gdk_display_get_primary_monitor(d);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(d, i);
        GdkRectangle g, wa;
        gdk_monitor_get_geometry(m, &g);
        gdk_monitor_get_workarea(m, &wa);
        MonitorInfo info;
        // Right and bottom are exclusive: a 1920x1080 monitor at (1920, 0) becomes {1920, 0, 3840,
        // 1080}.
        info.monitor = Rect{g.x, g.y, g.x + g.width, g.y + g.height};
        info.work = Rect{wa.x, wa.y, wa.x + wa.width, wa.y + wa.height};
        // When GDK names no primary monitor the first one is flagged, so callers still find one in
        // a list that is not empty.
        info.flags = (m == primary || (!primary && i == 0)) ? MONITORINFOF_PRIMARY : 0;
        out.push_back(info);
    }
    return out;
}

Rect WorkAreaAt(Point p) {
    GdkDisplay* d = gdk_display_get_default();
    GdkMonitor* m = gdk_display_get_monitor_at_point(d, p.x, p.y);
    // Without a monitor the result is a default Rect, which callers must allow for.
    if (!m) return {};
    GdkRectangle wa;
    gdk_monitor_get_workarea(m, &wa);
    return Rect{wa.x, wa.y, wa.x + wa.width, wa.y + wa.height};
}

std::vector<Rect> DisplayMonitorRects() {
    std::vector<Rect> out;
    GdkDisplay* d = gdk_display_get_default();
    const int n = gdk_display_get_n_monitors(d);
    for (int i = 0; i < n; ++i) {
        GdkRectangle g;
        gdk_monitor_get_geometry(gdk_display_get_monitor(d, i), &g);
        out.push_back(Rect{g.x, g.y, g.x + g.width, g.y + g.height});
    }
    return out;
}

}  // namespace platform::gtk
