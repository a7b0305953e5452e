/*
 * Answers the browser handler's questions about rectangles, points and the cursor by asking the
 * window layer about whichever toolkit window is held at that moment. Without a window, or when
 * the layer gives no answer, the rectangle and point questions return false and leave the caller's
 * values as they were.
 */
#include "browser/control/window_host.h"

#include "platform/window/window.h"
#include "ui/window.h"

namespace vux_comp {

namespace {

Rect ToRect(const platform::Rect& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

bool WindowHost::GetClientRect(Rect* rect) const {
    platform::Rect client;
    if (!window_ || !platform::GetClientRect(window_->GetHWND(), &client)) return false;
    *rect = ToRect(client);
    return true;
}

bool WindowHost::GetRootWindowRect(Rect* rect) const {
    if (!window_) return false;
    // Child windows up to the top-level one (a top-level window's parent is its owner).
    platform::WindowHandle root = window_->GetHWND();
    // The climb ends after 64 steps, so a parent chain that loops can't hang the call; a handle
    // that is no window ends it at once.
    for (int depth = 0; depth < 64 && platform::IsWindow(root); ++depth) {
        if (!(static_cast<uint32_t>(platform::GetWindowLong(root, platform::GWL_STYLE)) & platform::WS_CHILD)) break;
        const platform::WindowHandle parent = platform::GetParent(root);
        if (!parent) break;
        root = parent;
    }
    platform::Rect bounds;
    if (!platform::GetWindowRect(root, &bounds)) return false;
    *rect = ToRect(bounds);
    return true;
}

bool WindowHost::ClientToScreen(int32_t* x, int32_t* y) const {
    if (!window_) return false;
    platform::Point point{*x, *y};
    if (!platform::ClientToScreen(window_->GetHWND(), &point)) return false;
    *x = point.x;
    *y = point.y;
    return true;
}

void WindowHost::SetCursor(CursorHandle cursor) {
    if (window_ && platform::IsWindow(window_->GetHWND())) platform::SetCursor(static_cast<int32_t>(cursor));
}

}  // namespace vux_comp
