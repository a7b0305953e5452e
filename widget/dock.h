#pragma once
// The desktop widget's docking: dragged against the left, right or top edge of the primary
// screen it slides out of view when the pointer leaves it, leaving a 33-pixel strip with a pull
// handle, and slides back when the pointer reaches the handle. It also keeps the window on the
// screen during drags, places it at start and re-docks it when the screen size changes.
//
// The geometry works through DockHost, so it runs against the real window and against a
// recording host in tests. UI thread only.
//
//   desk_widget::Dock dock(host);
//   dock.PlaceInitially();
//   every second: dock.WatchEdge();

#include <cstdint>
#include <string>

#include "platform/window/window_defs.h"

namespace desk_widget {

enum Edge : int32_t { kEdgeNone = 0, kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 3 };

inline constexpr int32_t kVisibleStrip = 33;
inline constexpr int32_t kSlideStep = 30;
inline constexpr int32_t kEdgeTolerance = 5;
inline constexpr int32_t kDockBottomMargin = 41;
inline constexpr int32_t kKeepOnScreenThreshold = 60;
inline constexpr int32_t kKeepOnScreenTarget = 108;
inline constexpr int32_t kSlideOutPauseMs = 10;
inline constexpr int32_t kSlideBackPauseMs = 2;
inline constexpr int32_t kHandleWaitMs = 120;
inline constexpr int32_t kCaptionHeight = 100;
// The reminder pop-up's place at the bottom right corner of the work area (the size of its
// skin): the widget's first position stays clear of it, kCornerGap pixels apart.
inline constexpr platform::Size kReminderCorner{340, 440};
inline constexpr int32_t kCornerGap = 8;

// What the docking reads and changes of the widget's window.
class DockHost {
public:
    virtual ~DockHost() = default;
    virtual platform::Rect WindowRect() = 0;
    // Primary screen width and height.
    virtual platform::Size ScreenSize() = 0;
    virtual platform::Rect WorkArea() = 0;
    virtual platform::Point CursorPos() = 0;
    // Whether the window under the cursor is the widget.
    virtual bool WidgetUnderCursor() = 0;
    // Moves the window, its size unchanged.
    virtual void MoveTo(int32_t x, int32_t y, bool repaint) = 0;
    // `pump`: keep the thread's windows responsive (PumpMessagesFor); else block (Sleep).
    virtual void Wait(int32_t ms, bool pump) = 0;
    virtual bool Locked() = 0;
    virtual bool Topmost() = 0;
    virtual void SetTopmost(bool on) = 0;
    // The caption (drag) area, in client pixels.
    virtual platform::Rect CaptionRect() = 0;
    virtual void SetCaptionRect(const platform::Rect& rect) = 0;
    // The process-wide DPI percentage.
    virtual int32_t DpiPercent() = 0;
    // Shows or hides a handle box ("h_right", ...) or button ("bnt_right", ...).
    virtual void SetHandleVisible(const std::u16string& name, bool visible) = 0;
};

// The edge a window rectangle touches on a screen `screen_width` wide: top first, then left,
// then right, each within 5 pixels.
Edge GetDockEdge(const platform::Rect& window, int32_t screen_width);

// The first position: `screen` the primary screen size, `work` its work area. 100 pixels from
// the right screen edge and 200 from the top (less a taskbar below the work area), then moved
// inside the work area, out of the docking tolerance of the edges where it can, and clear of the
// reminder pop-up's corner (kReminderCorner).
platform::Point InitialPosition(const platform::Rect& window, platform::Size screen, const platform::Rect& work);

// Keep-on-screen target of a window during a drag; equal to its position when nothing moves.
platform::Point KeptOnScreen(const platform::Rect& window, platform::Size screen, const platform::Rect& work);

// The caption area of an unlocked widget: (0, 0, 0, 100) scaled by the DPI percentage.
platform::Rect UnlockedCaption(int32_t dpi_percent);

class Dock {
public:
    explicit Dock(DockHost& host) : host_(host) {}

    void PlaceInitially();
    // Every second: hides toward the edge when the pointer is outside, raises when over it.
    void WatchEdge();
    void SlideOut(int32_t edge);
    void SlideBack(int32_t edge);
    // After a handle button was entered: waits 120 ms with messages, then slides back.
    void OnHandleEntered(int32_t edge);
    // True once per change of the primary screen size (zeros never count).
    bool ScreenSizeChanged();
    // WM_NCHITTEST and WM_EXITSIZEMOVE: back into range; the end of a drag also hides the handles.
    void KeepOnScreen(bool drag_ended);

    bool sliding() const { return sliding_; }
    int32_t dock_edge() const { return dock_edge_; }
    platform::Size stored_screen() const { return stored_; }
    void StoreScreen(platform::Size size) { stored_ = size; }

private:
    void HideHandles();
    void ShowHandleOf(int32_t edge, bool with_button);

    DockHost& host_;
    bool sliding_ = false;
    int32_t dock_edge_ = kEdgeNone;
    platform::Size stored_;
};

}  // namespace desk_widget
