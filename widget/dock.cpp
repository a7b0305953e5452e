/*
 * Slides a window out past the left, right or top screen edge until only a strip shows, and brings
 * it back when its handle is entered. The free functions are pure geometry over rectangles and
 * sizes; Dock feeds them what DockHost reports and moves the window through the same host.
 * WatchEdge decides on each call whether to slide out, and OnHandleEntered leads to SlideBack.
 * Both slides run as blocking loops that may pump messages, so they share sliding_ to keep one
 * from starting inside the other. dock_edge_ remembers the edge of the latest slide out, and
 * stored_ the screen size last seen.
 */
#include "widget/dock.h"

#include <algorithm>

#include "platform/mul_div.h"

namespace desk_widget {

namespace {

constexpr const char16_t* kHandleBoxes[] = {u"h_right", u"h_left", u"h_top"};
// A window manager that keeps bouncing a window back could otherwise hold a slide for ever.
constexpr int kMaxSteps = 4096;

// Compares position only, so a resize during a slide does not count as progress.
bool SamePlace(const platform::Rect& a, const platform::Rect& b) { return a.left == b.left && a.top == b.top; }

}  // namespace

// The order of the tests settles corners: top wins over left, and left over right. The bottom edge
// never docks. A window already slid past an edge still reports that edge, since its coordinate
// lies beyond the limit.
Edge GetDockEdge(const platform::Rect& window, int32_t screen_width) {
    if (window.top <= kEdgeTolerance) return kEdgeTop;
    if (window.left <= kEdgeTolerance) return kEdgeLeft;
    if (int64_t{window.right} + kEdgeTolerance >= screen_width) return kEdgeRight;
    return kEdgeNone;
}

platform::Point InitialPosition(const platform::Rect& window, platform::Size screen, const platform::Rect& work) {
    const int64_t width = window.width();
    const int64_t height = window.height();
    // Inside the work area (on a 768-pixel screen 200 pixels from the top puts the bottom bar
    // below it) and, where it can, out of the docking tolerance of the screen's edges, where the
    // edge watch would slide it away at once. A window larger than the work area keeps its top
    // left corner inside.
    const int64_t away = kEdgeTolerance + 1;
    // Clamps value to low..high, narrowed to the keep range only when the two overlap. The lower
    // bound is applied last, so it wins when high is below low, as with an oversized window.
    auto place = [](int64_t value, int64_t low, int64_t high, int64_t keep_low, int64_t keep_high) {
        if (std::max(low, keep_low) <= std::min(high, keep_high)) {
            low = std::max(low, keep_low);
            high = std::min(high, keep_high);
        }
        return std::max(std::min(value, high), low);
    };
    const int64_t x_low = work.left, x_high = int64_t{work.right} - width;
    const int64_t y_low = work.top, y_high = int64_t{work.bottom} - height;
    const int64_t x_keep_low = away, x_keep_high = int64_t{screen.cx} - away - width;
    // On a 1920x1080 screen whose work area ends at 1040, a 300-pixel-wide window aims at x = 1920
    // - 300 - 100 = 1520 and y = 1040 - 1080 + 200 = 160, before clamping. The vertical call
    // passes y_high twice because the bottom edge needs no docking distance.
    int64_t x = place(int64_t{screen.cx} - width - 100, x_low, x_high, x_keep_low, x_keep_high);
    int64_t y = place(int64_t{work.bottom} - screen.cy + 200, y_low, y_high, away, y_high);
    // Clear of the reminder pop-up's corner: above it when there is room, else to its left.
    const int64_t corner_left = int64_t{work.right} - kReminderCorner.cx;
    const int64_t corner_top = int64_t{work.bottom} - kReminderCorner.cy;
    const bool overlaps = x < work.right && x + width > corner_left && y < work.bottom && y + height > corner_top;
    if (overlaps) {
        // Both alternatives must stay inside the work area and out of docking range; if neither
        // fits, the overlapping position stands.
        if (corner_top - kCornerGap - height >= std::max<int64_t>(work.top, away)) {
            y = corner_top - kCornerGap - height;
        } else if (corner_left - kCornerGap - width >= std::max<int64_t>(work.left, away)) {
            x = corner_left - kCornerGap - width;
        }
    }
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

// Limits only the right and bottom. Negative left values pass unchanged, so a widget slid out to
// the left is not pulled back here.
platform::Point KeptOnScreen(const platform::Rect& window, platform::Size screen, const platform::Rect& work) {
    const int32_t x = std::min(window.left, screen.cx);
    const int32_t y = window.top >= work.bottom - kKeepOnScreenThreshold ? work.bottom - kKeepOnScreenTarget
                                                                         : window.top;
    return {x, y};
}

platform::Rect UnlockedCaption(int32_t dpi_percent) {
    return {0, 0, 0, platform::MulDiv(kCaptionHeight, dpi_percent, 100)};
}

void Dock::PlaceInitially() {
    const platform::Size screen = host_.ScreenSize();
    // Gives ScreenSizeChanged its baseline; while either stored dimension is zero it reports no
    // change.
    stored_ = screen;
    const platform::Point at = InitialPosition(host_.WindowRect(), screen, host_.WorkArea());
    host_.MoveTo(at.x, at.y, true);
}

void Dock::HideHandles() {
    for (const char16_t* name : kHandleBoxes) host_.SetHandleVisible(name, false);
}

// The handle sits on the part that stays visible: a widget docked left shows its right side, hence
// h_right, and the reverse for the right edge.
void Dock::ShowHandleOf(int32_t edge, bool with_button) {
    switch (edge) {
    case kEdgeLeft:
        host_.SetHandleVisible(u"h_right", true);
        if (with_button) host_.SetHandleVisible(u"bnt_right", true);
        break;
    case kEdgeRight:
        host_.SetHandleVisible(u"h_left", true);
        if (with_button) host_.SetHandleVisible(u"bnt_left", true);
        break;
    case kEdgeTop:
        host_.SetHandleVisible(u"h_top", true);
        if (with_button) host_.SetHandleVisible(u"bnt_top", true);
        break;
    default:
        break;
    }
}

void Dock::WatchEdge() {
    const platform::Point cursor = host_.CursorPos();
    const platform::Rect rect = host_.WindowRect();
    const Edge edge = GetDockEdge(rect, host_.ScreenSize().cx);
    const bool inside = rect.Contains(cursor);
    // The pointer resting on the widget keeps it topmost: dropping and taking the state again
    // every second would raise it over the reminder pop-up each time.
    const bool hovered = inside && host_.WidgetUnderCursor();
    if (edge == kEdgeNone && host_.Topmost()) {
        HideHandles();
        if (!host_.Locked() && !hovered) {
            host_.SetTopmost(true);
            host_.SetTopmost(false);
        }
    }
    if (!inside) {
        // Also reached with kEdgeNone: nothing moves then, but SlideOut records that no edge is
        // docked and restores an emptied caption.
        SlideOut(edge);
        return;
    }
    // Handles left from another edge are stale once the widget sits at a new one.
    if (edge != kEdgeNone && edge != dock_edge_) HideHandles();
    // Raised once, when it becomes topmost; never again while it is.
    if (hovered && !host_.Topmost()) host_.SetTopmost(true);
}

void Dock::SlideOut(int32_t edge) {
    // The waits below can pump messages, so WatchEdge may call in again during a slide; sliding_
    // turns that call away.
    if (host_.Locked() || sliding_) return;
    sliding_ = true;
    if (edge != kEdgeNone) {
        host_.SetCaptionRect({});
        if (!host_.Topmost()) host_.SetTopmost(true);
    }
    dock_edge_ = edge;
    platform::Rect rect = host_.WindowRect();
    const platform::Size screen = host_.ScreenSize();
    const platform::Rect work = host_.WorkArea();
    const int32_t w = screen.cx;
    const int32_t h = screen.cy;

    // Each loop also ends when a step changed nothing (a window manager may clamp the move).
    auto step = [&](int32_t x, int32_t y, bool pump) {
        const platform::Rect before = rect;
        host_.MoveTo(x, y, false);
        host_.Wait(kSlideOutPauseMs, pump);
        rect = host_.WindowRect();
        return !SamePlace(before, rect);
    };

    if (edge == kEdgeLeft) {
        for (int i = 0; rect.right > kVisibleStrip && i < kMaxSteps; ++i) {
            // The last step is shortened to land exactly on the strip: with 5 pixels to go and a
            // larger kSlideStep, it moves 5.
            const int32_t by = rect.right - kSlideStep <= kVisibleStrip ? rect.right - kVisibleStrip : kSlideStep;
            if (!step(rect.left - by, rect.top, false)) break;
        }
        host_.SetHandleVisible(u"h_right", true);
        // Applies when the window was already further out than the strip, so the loop never ran.
        if (rect.right < kVisibleStrip) {
            host_.MoveTo(kVisibleStrip - rect.width(), rect.top, true);
            rect = host_.WindowRect();
        }
        if (rect.bottom > h && rect.bottom > work.bottom) {
            host_.MoveTo(rect.left, h - kDockBottomMargin - rect.height(), true);
        }
        ShowHandleOf(kEdgeLeft, true);
    } else if (edge == kEdgeRight) {
        for (int i = 0; rect.left < w - kVisibleStrip && i < kMaxSteps; ++i) {
            if (!step(rect.left + kSlideStep, rect.top, false)) break;
        }
        host_.SetHandleVisible(u"h_left", true);
        // Steps to the right are not shortened, so the loop can overshoot; this pulls the strip
        // back into view.
        if (rect.left > w - kVisibleStrip) {
            host_.MoveTo(w - kVisibleStrip, rect.top, true);
            rect = host_.WindowRect();
        }
        if (rect.bottom > h) host_.MoveTo(w - kVisibleStrip, h - kDockBottomMargin - rect.height(), true);
        ShowHandleOf(kEdgeRight, true);
    } else if (edge == kEdgeTop) {
        for (int i = 0; rect.bottom > kVisibleStrip && i < kMaxSteps; ++i) {
            if (!step(rect.left, rect.top - kSlideStep, true)) break;
        }
        host_.SetHandleVisible(u"h_top", true);
        const int64_t width = rect.width();
        // Straightens a window hanging over a side by more than a third of its width. At 300 wide,
        // 101 pixels beyond the right gives 303 > 300 and it is aligned to that side; 100 pixels
        // is left alone.
        if ((int64_t{rect.right} - w) * 3 > width) {
            host_.MoveTo(w - rect.width(), rect.top, true);
            rect = host_.WindowRect();
        } else if (int64_t{rect.left} * 3 < -width) {
            host_.MoveTo(0, rect.top, true);
            rect = host_.WindowRect();
        }
        // Full steps may overshoot upwards, so the bottom is set to the strip exactly.
        if (rect.bottom != kVisibleStrip) host_.MoveTo(rect.left, kVisibleStrip - rect.height(), true);
        ShowHandleOf(kEdgeTop, true);
    }

    sliding_ = false;
    // The lock is read again because it may have changed during a pumped wait; a locked widget
    // keeps its empty caption.
    if (!host_.Locked() && host_.CaptionRect().height() <= 0) host_.SetCaptionRect(UnlockedCaption(host_.DpiPercent()));
}

// Ends with the window flush against its edge, still within docking range, so WatchEdge slides it
// out again once the pointer leaves. With kEdgeNone only the handles and topmost state are
// touched.
void Dock::SlideBack(int32_t edge) {
    if (sliding_) return;
    HideHandles();
    sliding_ = true;
    platform::Rect rect = host_.WindowRect();
    const int32_t w = host_.ScreenSize().cx;

    auto step = [&](int32_t x, int32_t y, const char16_t* handle) {
        const platform::Rect before = rect;
        host_.MoveTo(x, y, true);
        host_.Wait(kSlideBackPauseMs, true);
        rect = host_.WindowRect();
        host_.SetHandleVisible(handle, false);
        return !SamePlace(before, rect);
    };

    if (edge == kEdgeTop) {
        for (int i = 0; rect.top < 0 && i < kMaxSteps; ++i) {
            // Capped at 0 so that the last step cannot leave a gap above the window.
            if (!step(rect.left, std::min(rect.top + kSlideStep, 0), u"h_top")) break;
        }
    } else if (edge == kEdgeRight) {
        for (int i = 0; rect.right > w && i < kMaxSteps; ++i) {
            const int32_t by = rect.right - kSlideStep <= w ? rect.right - w : kSlideStep;
            if (!step(rect.left - by, rect.top, u"h_left")) break;
        }
        if (rect.right < w) host_.MoveTo(w - rect.width(), rect.top, true);
    } else if (edge == kEdgeLeft) {
        for (int i = 0; rect.left < 0 && i < kMaxSteps; ++i) {
            if (!step(std::min(rect.left + kSlideStep, 0), rect.top, u"h_right")) break;
        }
    }
    // An unlocked widget ends outside the topmost band, while a locked one keeps its state.
    if (!host_.Locked()) {
        host_.SetTopmost(true);
        host_.SetTopmost(false);
    }
    sliding_ = false;
}

void Dock::OnHandleEntered(int32_t edge) {
    // Messages are handled during this wait and may move the window; SlideBack reads the rectangle
    // afresh afterwards.
    host_.Wait(kHandleWaitMs, true);
    SlideBack(edge);
}

// Reports each change once, because the new size is stored before returning true: going from
// 1920x1080 to 1280x720 gives true, then false. A zero dimension counts as unknown and leaves the
// stored size alone.
bool Dock::ScreenSizeChanged() {
    const platform::Size now = host_.ScreenSize();
    if (stored_.cx == 0 || stored_.cy == 0 || now.cx == 0 || now.cy == 0) return false;
    if (now == stored_) return false;
    stored_ = now;
    return true;
}

void Dock::KeepOnScreen(bool drag_ended) {
    const platform::Rect rect = host_.WindowRect();
    const platform::Point at = KeptOnScreen(rect, host_.ScreenSize(), host_.WorkArea());
    if (at.x != rect.left || at.y != rect.top) host_.MoveTo(at.x, at.y, false);
    // A drag may have taken the widget away from its edge; the next SlideOut shows the handle that
    // fits.
    if (drag_ended) HideHandles();
}

}  // namespace desk_widget
