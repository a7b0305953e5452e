/*
 * Turns size changes and repaint requests on a tree node into flags and window damage; no child is
 * positioned here. The size setters scale and store a value, then usually go through
 * ArrangeAncestor, which climbs parent_ to a node whose size does not depend on its children.
 * ArrangeSelf on that node sets its flags, invalidates its area and calls SetArrange on the
 * window. Invalidate uses GetScrollOffset to turn the placed rectangle into window coordinates.
 */
#include "ui/place_holder.h"

#include "platform/window/window.h"
#include "ui/dpi_scale.h"
#include "ui/render_context.h"
#include "ui/window.h"

namespace ui {

PlaceHolder::PlaceHolder() = default;

// Defined here because the header only forward-declares IRenderContext, and destroying
// cache_context_ needs the complete type.
PlaceHolder::~PlaceHolder() = default;

void PlaceHolder::SetWindow(Window* window, PlaceHolder* parent, bool init) {
    window_ = window;
    parent_ = parent;
    if (init && parent) Init();
}

Size PlaceHolder::EstimateSize(Size) { return Size{fixed_width_, fixed_height_}; }

void PlaceHolder::Arrange() {
    if (fixed_width_ == kAuto || fixed_height_ == kAuto) {
        ArrangeAncestor();
    } else {
        ArrangeSelf();
    }
}

void PlaceHolder::ArrangeAncestor() {
    // Set before any visibility check, so a hidden node still remembers that its size is stale.
    need_estimate_ = true;
    Window* window = GetWindow();
    if (window && window->GetRoot()) {
        // The first ancestor whose size does not depend on its children lays out again; the
        // auto-sized ones on the way only learn that their size is stale.
        for (PlaceHolder* p = parent_; p; p = p->parent_) {
            // kStretch ends the climb too: for an auto node in an auto box in a stretch box, the
            // auto box is only marked and the stretch box arranges.
            if (p->fixed_width_ != kAuto && p->fixed_height_ != kAuto) {
                p->ArrangeSelf();
                return;
            }
            p->need_estimate_ = true;
        }
        window->GetRoot()->ArrangeSelf();
        return;
    }
    // Without a window or root there is no tree to climb, so only the direct parent, or this node
    // itself, is marked.
    if (parent_) {
        parent_->ArrangeSelf();
    } else {
        ArrangeSelf();
    }
}

void PlaceHolder::ArrangeSelf() {
    if (!IsVisible()) return;
    need_estimate_ = true;
    arrange_pending_ = true;
    Invalidate();
    if (Window* window = GetWindow()) window->SetArrange(true);
}

void PlaceHolder::Invalidate() {
    if (!IsVisible()) return;
    Window* window = GetWindow();
    if (!window) return;
    cache_stale_ = true;
    // The placed rectangle ignores scrolling: a top of 500 under a scroll position of 120 is
    // damaged at 380.
    Rect r = GetPos(true);
    const Point offset = GetScrollOffset();
    const platform::Rect damage{r.left - offset.x, r.top - offset.y, r.right - offset.x,
                                r.bottom - offset.y};
    platform::InvalidateRect(window->GetHWND(), &damage, false);
    // A layered window is painted by the toolkit itself, on its own WM_PAINT.
    if (window->IsLayeredWindow()) window->PostLayeredPaint();
}

void PlaceHolder::SetFixedWidth(int32_t width, bool arrange, bool scale) {
    if (width < 0 && width != kStretch && width != kAuto) return;
    // Scaling comes before the comparison because fixed_width_ holds scaled pixels. The negative
    // markers must skip it or they would stop matching kStretch and kAuto.
    if (width > 0 && scale) DpiScale::GetInstance().ScaleInt(width);
    if (fixed_width_ == width) return;
    fixed_width_ = width;
    if (arrange) {
        ArrangeAncestor();
    } else {
        // The caller that passes arrange as false has to request the layout itself; here only the
        // estimate becomes stale.
        need_estimate_ = true;
    }
}

void PlaceHolder::SetFixedHeight(int32_t height, bool scale) {
    if (height < 0 && height != kStretch && height != kAuto) return;
    if (height > 0 && scale) DpiScale::GetInstance().ScaleInt(height);
    if (fixed_height_ == height) return;
    fixed_height_ = height;
    ArrangeAncestor();
}

namespace {

// Scales the value; false when the scaled value is the stored one or a negative minimum.
bool TakeSize(int32_t value, bool allow_negative, int32_t& field) {
    DpiScale::GetInstance().ScaleInt(value);
    if (value == field || (!allow_negative && value < 0)) return false;
    field = value;
    return true;
}

}  // namespace

void PlaceHolder::SetMinWidth(int32_t width) {
    // A floating node without an auto size arranges just itself; Arrange still climbs for an
    // auto-sized one.
    if (TakeSize(width, false, min_width_)) float_ ? Arrange() : ArrangeAncestor();
}

void PlaceHolder::SetMinHeight(int32_t height) {
    if (TakeSize(height, false, min_height_)) float_ ? Arrange() : ArrangeAncestor();
}

void PlaceHolder::SetMaxWidth(int32_t width) {
    if (TakeSize(width, true, max_width_)) float_ ? Arrange() : ArrangeAncestor();
}

void PlaceHolder::SetMaxHeight(int32_t height) {
    if (TakeSize(height, true, max_height_)) float_ ? Arrange() : ArrangeAncestor();
}

void PlaceHolder::SetCacheRenderContext(std::unique_ptr<IRenderContext> context) {
    cache_context_ = std::move(context);
}

Point PlaceHolder::GetScrollOffset() const {
    // A floating child of a vertically scrolling parent stays put, even when an ancestor further
    // up scrolls.
    if (parent_ && float_ && parent_->HasVerticalScrollRange()) return {};
    for (const PlaceHolder* p = parent_; p; p = p->parent_) {
        // Only the nearest scrolling ancestor counts; offsets of nested ones are not added up.
        if (p->HasScrollRange()) return p->GetScrollPos();
    }
    return {};
}

}  // namespace ui
