#pragma once
// Monitors, the virtual screen, the window under a point, and the fixed system answers.
// UI thread only; the answers come from the installed backend.

#include <cstdint>

#include "platform/window/window_defs.h"

namespace platform {

// A monitor: 1 + its index in the backend's list; 0 is none.
struct MonitorHandle {
    uint32_t id = 0;
    constexpr explicit operator bool() const { return id != 0; }
    constexpr bool operator==(const MonitorHandle&) const = default;
};

struct MonitorInfo {
    Rect monitor;     // screen coordinates
    Rect work;        // the monitor less panels and docks
    uint32_t flags = 0;  // MONITORINFOF_PRIMARY
};

// The monitor that holds the point; otherwise by `flags`: none, the primary one, or the nearest.
MonitorHandle MonitorFromPoint(Point screen_point, uint32_t flags);
// The monitor with the largest share of the window's rectangle; otherwise by `flags` (a window
// that is dead or touches no monitor: the one nearest its rectangle's centre).
MonitorHandle MonitorFromWindow(WindowHandle window, uint32_t flags);
bool GetMonitorInfo(MonitorHandle monitor, MonitorInfo* info);
MonitorHandle PrimaryMonitor();
int32_t MonitorCount();
// The primary monitor's work area (SPI_GETWORKAREA).
Rect GetPrimaryWorkArea();
// The union of every monitor's rectangle.
Rect VirtualScreenRect();

// SM_CXSCREEN/SM_CYSCREEN (the primary monitor), the virtual screen, double-click rectangle,
// icon sizes, drag threshold, monitor count. Unknown indices give 0.
int32_t GetSystemMetrics(int32_t index);

// This process's top-level window under a screen point (the upper one where windows overlap;
// hidden and input-transparent windows are skipped), or 0 when none of this process's windows
// is there.
WindowHandle WindowFromPoint(Point screen_point);

// A compositing manager runs on the screen: layered windows' transparent pixels show what lies
// below them. Without one they show black.
bool IsCompositingActive();

// Fixed 96 DPI.
int32_t GetSystemDpi();
// Double-click time (ms) and distance (pixels either way) the input translator uses.
uint32_t GetDoubleClickTime();
int32_t GetDoubleClickDistance();

// The system version tests of the toolkit: "6.0 or later" is true (fades on), "6.2 or later"
// false (no on-screen keyboard); the layer answers as a 6.1 system.
bool IsSystemVersionAtLeast(int32_t major, int32_t minor);

}  // namespace platform
