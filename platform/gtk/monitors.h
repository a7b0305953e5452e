#pragma once
// The display's monitors as GDK knows them. UI thread only.

#include <vector>

#include "platform/window/desktop.h"

namespace platform::gtk {

std::vector<MonitorInfo> DisplayMonitors();
// Geometry only: GDK keeps it, while each work area is read from the server.
std::vector<Rect> DisplayMonitorRects();
// The work area of the monitor at the point (the nearest monitor's, off every monitor).
Rect WorkAreaAt(Point p);

}  // namespace platform::gtk
