/*
 * Scrolls a box of children with one optional bar per axis, where the bars hold the scroll range
 * and value and the box reads its position from them. Arranging measures the content, sets the
 * bars' ranges from the excess over the view, and may arrange again when a bar appears or goes.
 * Keys, wheel, drags and bar steps end in SetScrollPos, which updates the bars, refreshes the
 * children's pictures, repaints and sends the scroll event. Children keep their unscrolled places;
 * painting and searching apply the scroll position instead. Two animations exist: one moves the
 * scroll position, the other a drawing offset.
 */
#include "ui/scrollable_box.h"

#include <algorithm>
#include <cstdlib>

#include "platform/window/keys.h"
#include "ui/attribute_values.h"
#include "ui/dpi_scale.h"
#include "ui/render_context.h"
#include "ui/window.h"

namespace ui {

namespace {

// The first paint of any scrollable box in the process refreshes its children's pictures once.
bool g_first_paint = true;

// Shifts a rectangle in 64 bits and clamps each edge, so large scroll positions cannot overflow.
Rect Moved(const Rect& r, Point by) {
    return Rect(Clamp32(int64_t{r.left} + by.x), Clamp32(int64_t{r.top} + by.y), Clamp32(int64_t{r.right} + by.x),
                Clamp32(int64_t{r.bottom} + by.y));
}

// A line step: the unit (20 when it is 0), at most `delta` unless that is -1.
int32_t LineStep(int32_t unit, int32_t delta) {
    int32_t step = unit == 0 ? 20 : unit;
    // For a positive unit, a delta of 0 or below -1 gives a step of 0. With unit 0, a delta of 120
    // gives 20, 8 gives 8 and -1 gives 20.
    if (delta != -1) step = std::min(step, std::max(delta, 0));
    return step;
}

}  // namespace

ScrollableBox::ScrollableBox(Layout* layout)
    : Box(layout),
      scroll_animation_(std::make_unique<AnimationPlayer>()),
      render_offset_animation_(std::make_unique<AnimationPlayer>()) {}

ScrollableBox::~ScrollableBox() {
    // The players go first, since the scroll animation's callback works through the bars. The bars
    // go next, while the box they point to as owner still exists.
    scroll_animation_.reset();
    render_offset_animation_.reset();
    vertical_bar_.reset();
    horizontal_bar_.reset();
}

// Lets the next paint of a box run the once-per-process picture refresh again.
void ScrollableBox::ResetFirstPaintForTesting() { g_first_paint = true; }

void ScrollableBox::SetWindow(Window* window, PlaceHolder* parent, bool init) {
    // The bars are kept in their own members and not added to items_, so window and mouse settings
    // are handed to them explicitly.
    if (vertical_bar_) vertical_bar_->SetWindow(window, this, init);
    if (horizontal_bar_) horizontal_bar_->SetWindow(window, this, init);
    Box::SetWindow(window, parent, init);
}

void ScrollableBox::SetMouseEnabled(bool enabled) {
    if (vertical_bar_) vertical_bar_->SetMouseEnabled(enabled);
    if (horizontal_bar_) horizontal_bar_->SetMouseEnabled(enabled);
    Box::SetMouseEnabled(enabled);
}

// A bar counts as active when its range is above 0, whether or not it is faded out. Positions,
// ranges, keys and layout all go by this test.
bool ScrollableBox::VerticalActive() const { return vertical_bar_ && vertical_bar_->GetScrollRange() > 0; }

bool ScrollableBox::HorizontalActive() const { return horizontal_bar_ && horizontal_bar_->GetScrollRange() > 0; }

bool ScrollableBox::HasVerticalScrollRange() const { return VerticalActive(); }

bool ScrollableBox::HasScrollRange() const { return VerticalActive() || HorizontalActive(); }

Point ScrollableBox::GetScrollPos() const {
    // An axis without an active bar reports position 0. The bars hold 64-bit values, which are
    // clamped to the 32-bit coordinates used here.
    return Point{HorizontalActive() ? Clamp32(horizontal_bar_->GetScrollValue()) : 0,
                 VerticalActive() ? Clamp32(vertical_bar_->GetScrollValue()) : 0};
}

Size ScrollableBox::GetScrollRange() const {
    return Size{HorizontalActive() ? Clamp32(horizontal_bar_->GetScrollRange()) : 0,
                VerticalActive() ? Clamp32(vertical_bar_->GetScrollRange()) : 0};
}

// ---- arrangement -------------------------------------------------------------------------------------

void ScrollableBox::SetPos(Rect pos) {
    // Read before arranging, which may change the range. If the view stood at 100 of 100 and the
    // content grows to a range of 150, it is moved on to 150 afterwards.
    const bool at_end = hold_end_ && VerticalActive() && vertical_bar_->GetScrollValue() == vertical_bar_->GetScrollRange();
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    ArrangeWithBars(pos);
    if (alive.expired()) return;
    // No second arrangement is wanted, as one has just been done, and no animation.
    if (at_end && VerticalActive()) ScrollToBottom(false, false);
}

void ScrollableBox::ArrangeWithBars(const Rect& rect) {
    // Each step below can run code that destroys the box, so the flag is tested before the next
    // one touches a member.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Control::SetPos(rect);
    if (alive.expired()) return;
    // The content is measured first because the bars' ranges depend on its size.
    const Size content = ArrangeContent(GetContentRect());
    if (alive.expired()) return;
    UpdateVerticalBar(pos_, content.cy);
    if (alive.expired()) return;
    UpdateHorizontalBar(pos_, content.cx);
}

Size ScrollableBox::ArrangeContent(Rect content) {
    // No children means a size of 0, so UpdateBar finds no excess and turns active bars off.
    if (items_.empty()) return Size{};
    // Bars that do not float take their room from the content: a 16 pixel vertical bar narrows it
    // by 16. A negative fixed size takes nothing.
    if (!bar_float_) {
        if (VerticalActive()) content.right = Clamp32(int64_t{content.right} - std::max(vertical_bar_->GetFixedWidth(), 0));
        if (HorizontalActive())
            content.bottom = Clamp32(int64_t{content.bottom} - std::max(horizontal_bar_->GetFixedHeight(), 0));
    }
    return layout_->ArrangeChild(items_, content);
}

void ScrollableBox::UpdateBar(ScrollBar* bar, int64_t view, int32_t content, const Rect& place) {
    // How far the content exceeds the view: 230 pixels of content in a view of 80 gives a range of
    // 150.
    const int64_t excess = int64_t{content} - view;
    const bool active = bar->GetScrollRange() > 0;
    if (excess > 0 && !active) {
        // The range is set before arranging again, because ArrangeContent reserves room only for a
        // bar that is already active.
        bar->SetScrollRange(excess);
        bar->SetScrollPos(0);
        // A bar that takes room narrows the content: arrange again with it.
        arranging_with_bar_ = true;
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        SetPos(pos_);
        // If the box is gone, the flag below is gone with it and must not be written.
        if (alive.expired()) return;
        arranging_with_bar_ = false;
        return;
    }
    if (!active) return;
    // Content that fits turns the bar off, except during the pass that has just turned it on.
    // Without that exception, content that fits only once the bar has taken its room would switch
    // the bar on and off endlessly.
    if (excess <= 0 && !arranging_with_bar_) {
        bar->SetScrollPos(0);
        bar->SetScrollRange(0);
        // The room the bar took is free again, so the content is arranged once more without it.
        SetPos(pos_);
        return;
    }
    bar->SetPos(place);
    const int64_t range = std::llabs(excess);
    if (bar->GetScrollRange() != range) {
        // Kept because SetScrollRange may pull the value back to the new range; a lower value
        // afterwards calls for a new arrangement.
        const int64_t old = bar->GetScrollValue();
        bar->SetScrollRange(range);
        if (range == 0) bar->SetScrollPos(0);
        if (old > bar->GetScrollValue()) SetPos(pos_);
    }
}

void ScrollableBox::UpdateVerticalBar(const Rect& rect, int32_t content_height) {
    UpdateAxisBar(false, rect, content_height);
}

void ScrollableBox::UpdateHorizontalBar(const Rect& rect, int32_t content_width) {
    UpdateAxisBar(true, rect, content_width);
}

void ScrollableBox::UpdateAxisBar(bool horizontal, const Rect& rect, int32_t content) {
    // A missing bar means the axis does not scroll, and nothing is measured for it.
    ScrollBar* bar = (horizontal ? horizontal_bar_ : vertical_bar_).get();
    if (!bar) return;
    // The track ignores the padding before the other axis (left for the vertical bar, top for the
    // horizontal one); the two bars overlap in the corner.
    Rect track(Clamp32(int64_t{rect.left} + bar_padding_.left), Clamp32(int64_t{rect.top} + bar_padding_.top),
               Clamp32(int64_t{rect.right} - bar_padding_.right), Clamp32(int64_t{rect.bottom} - bar_padding_.bottom));
    // The layout's padding reduces the view but not the bar's track: a height of 300 with 10 above
    // and below gives a view of 280.
    const Rect padding = layout_->GetPadding();
    int64_t view = 0;
    if (horizontal) {
        track.top = Clamp32(int64_t{track.bottom} - std::max(bar->GetFixedHeight(), 0));
        view = int64_t{rect.GetWidth()} - padding.left - padding.right;
    } else {
        // The bar sits against the right edge of the track area: with a right edge of 200 and a
        // width of 16 it covers 184 ... 200. The horizontal bar sits against the bottom in the
        // same way.
        track.left = Clamp32(int64_t{track.right} - std::max(bar->GetFixedWidth(), 0));
        view = int64_t{rect.GetHeight()} - padding.top - padding.bottom;
    }
    UpdateBar(bar, view, content, track);
}

// ---- bars and attributes -----------------------------------------------------------------------------

ScrollBar* ScrollableBox::MakeBar(bool horizontal) {
    auto* bar = new ScrollBar();
    bar->SetVisible(false);
    // A new bar starts with a range of 100, which would count as active. With 0 it stays inactive
    // until UpdateBar finds an excess.
    bar->SetScrollRange(0);
    // Done before SetOwner: with an owner, SetHorizontal would call this box's Arrange while the
    // bar is not yet stored in its member.
    if (horizontal) bar->SetHorizontal(true);
    bar->SetOwner(this);
    // Bound with this box as parent, as SetWindow binds it, so both ways agree.
    bar->SetWindow(GetWindow(), this, false);
    // Applied last, so the class's attributes can override the defaults set above. The caller
    // takes ownership of the returned bar.
    bar->ApplyClass(horizontal ? u"hscrollbar" : u"vscrollbar");
    return bar;
}

void ScrollableBox::EnableScrollBars(bool vertical, bool horizontal) {
    // A bar that exists and is still wanted is kept with its settings and position. One that is no
    // longer wanted is deleted, and its axis then reports position 0.
    if (vertical && !vertical_bar_) {
        vertical_bar_.reset(MakeBar(false));
    } else if (!vertical) {
        vertical_bar_.reset();
    }
    if (horizontal && !horizontal_bar_) {
        horizontal_bar_.reset(MakeBar(true));
    } else if (!horizontal) {
        horizontal_bar_.reset();
    }
    Arrange();
}

// Stored scaled. A stored 0 makes LineStep use its own 20, which is taken as it stands without
// scaling.
void ScrollableBox::SetVerticalUnit(int32_t unit) { vertical_unit_ = Scaled(unit); }

void ScrollableBox::SetHorizontalUnit(int32_t unit) { horizontal_unit_ = Scaled(unit); }

void ScrollableBox::SetAttribute(const std::u16string& name, const std::u16string& value) {
    using AttributeValue::ToBool;
    if (name == u"vscrollbar") {
        // The other bar's present state is passed along, so switching one axis leaves the other as
        // it is.
        EnableScrollBars(ToBool(value), horizontal_bar_ != nullptr);
    } else if (name == u"vscrollbarstyle") {
        // A style for a bar that does not exist yet creates it first, so the pointer used below is
        // set.
        if (!vertical_bar_) EnableScrollBars(true, horizontal_bar_ != nullptr);
        vertical_bar_->ApplyAttributeList(value);
    } else if (name == u"hscrollbar") {
        EnableScrollBars(vertical_bar_ != nullptr, ToBool(value));
    } else if (name == u"hscrollbarstyle") {
        if (!horizontal_bar_) EnableScrollBars(vertical_bar_ != nullptr, true);
        horizontal_bar_->ApplyAttributeList(value);
    } else if (name == u"scrollbarpadding") {
        // Preset to 0, so a number that is not read leaves no padding on that side. The order is
        // left, top, right, bottom, and the result is scaled.
        int32_t v[4] = {0, 0, 0, 0};
        AttributeValue::ReadList(value, v, 4);
        Rect padding(v[0], v[1], v[2], v[3]);
        DpiScale::GetInstance().ScaleRect(padding);
        bar_padding_ = padding;
    } else if (name == u"vscrollunit") {
        SetVerticalUnit(AttributeValue::ToInt(value));
    } else if (name == u"hscrollunit") {
        SetHorizontalUnit(AttributeValue::ToInt(value));
    } else if (name == u"scrollbarfloat") {
        bar_float_ = ToBool(value);
    } else if (name == u"defaultdisplayscrollbar") {
        default_display_bar_ = ToBool(value);
    } else if (name == u"holdend") {
        hold_end_ = ToBool(value);
    } else {
        Box::SetAttribute(name, value);
    }
}

// ---- scrolling ---------------------------------------------------------------------------------------

void ScrollableBox::SetScrollPos(Point pos) {
    const Size range = GetScrollRange();
    // The vertical position is limited here, since overrunning an end must also stop the
    // animation. At 90 of 100, a line step of 20 aims for 110, and the first frame past 100 ends
    // it. The horizontal position is limited by its bar.
    if (pos.y < 0) {
        pos.y = 0;
        StopScrollAnimation();
    } else if (pos.y > range.cy) {
        pos.y = range.cy;
        StopScrollAnimation();
    }
    const Point old = GetScrollPos();
    if (VerticalActive()) vertical_bar_->SetScrollPos(pos.y);
    if (HorizontalActive()) horizontal_bar_->SetScrollPos(pos.x);
    // Read back after the bars have clamped, so a request that moves nothing causes no refresh,
    // repaint or event.
    const Point now = GetScrollPos();
    const int64_t dx = int64_t{now.x} - old.x;
    const int64_t dy = int64_t{now.y} - old.y;
    if (dx == 0 && dy == 0) return;
    // The direction decides in which order the children's pictures are loaded.
    RefreshChildImages(dy > 0);
    Invalidate();
    // Sent last: a handler may scroll again or end the box, and no member is used after it.
    // Without a window no event is sent.
    if (Window* window = GetWindow()) SendEvent(EventKind::ScrollChange, 0, 0, 0, 0.0f, window->GetLastMousePos());
}

void ScrollableBox::StopScrollAnimation() {
    // A stopped player still counts as playing; later notches must not add up from its end.
    scroll_animation_->Stop();
    scroll_animation_->Reset();
}

void ScrollableBox::SetScrollPosY(int32_t y) { SetScrollPos(Point{GetScrollPos().x, y}); }

void ScrollableBox::SetScrollPosX(int32_t x) { SetScrollPos(Point{x, GetScrollPos().y}); }

void ScrollableBox::LineUp(int32_t delta, bool animate) {
    const int32_t step = LineStep(vertical_unit_, delta);
    const Point pos = GetScrollPos();
    // At the top, or with a step of 0, no animation is started.
    if (pos.y <= 0 || step == 0) return;
    if (!animate) {
        SetScrollPos(Point{pos.x, std::max(pos.y - step, 0)});
        return;
    }
    // The end of the animation may lie below 0; SetScrollPos then stops it at the top.
    AnimateLine(pos.y, -int64_t{step});
}

void ScrollableBox::AnimateLine(int32_t from, int64_t step) {
    AnimationPlayer& player = *scroll_animation_;
    // Notches in one direction add up while the last one still plays.
    const int32_t end = player.GetEndValue();
    // At 40 on the way to 60, another step down of 20 aims for 80. A step up from there drops the
    // old target and aims for 40 - 20 = 20.
    const bool same_way = step < 0 ? end <= from : end >= from;
    player.SetStartValue(from);
    player.SetEndValue(Clamp32((player.IsPlaying() && same_way ? int64_t{end} : int64_t{from}) + step));
    player.SetSpeedUpRatio(0);
    player.SetSpeedDownRatio(0.5);
    player.SetSpeedDownFactor(-0.012);
    player.SetTotalMillSeconds(-1);
    // Each frame goes through SetScrollPosY, so animated steps get the same limits, picture
    // refresh and event as direct ones.
    player.SetCallback(ToWeakCallback([this](int32_t y) { SetScrollPosY(y); }));
    player.Start();
}

void ScrollableBox::LineDown(int32_t delta, bool animate) {
    const int32_t step = LineStep(vertical_unit_, delta);
    const Point pos = GetScrollPos();
    if (pos.y >= GetScrollRange().cy || step == 0) return;
    if (!animate) {
        // Not limited to the range here; SetScrollPos cuts a larger value to it.
        SetScrollPos(Point{pos.x, Clamp32(std::max<int64_t>(int64_t{pos.y} + step, 0))});
        return;
    }
    AnimateLine(pos.y, step);
}

// Horizontal steps are not animated; they set the limited position directly.
void ScrollableBox::LineLeft(int32_t delta) {
    const int32_t step = LineStep(horizontal_unit_, delta);
    const Point pos = GetScrollPos();
    if (pos.x <= 0) return;
    SetScrollPos(Point{std::max(pos.x - step, 0), pos.y});
}

void ScrollableBox::LineRight(int32_t delta) {
    const int32_t step = LineStep(horizontal_unit_, delta);
    const Point pos = GetScrollPos();
    const int32_t range = GetScrollRange().cx;
    if (pos.x >= range) return;
    SetScrollPos(Point{Clamp32(std::min<int64_t>(int64_t{pos.x} + step, range)), pos.y});
}

void ScrollableBox::PageUp() {
    const Rect padding = layout_->GetPadding();
    int64_t page = int64_t{pos_.GetHeight()} - padding.top - padding.bottom;
    // The horizontal bar covers part of the view, so a page is shorter by its height: 300 high, 10
    // padding on two sides and a 16 pixel bar give 264. This applies to floating bars too.
    if (HorizontalActive()) page -= horizontal_bar_->GetFixedHeight();
    const Point pos = GetScrollPos();
    // May fall below 0, which SetScrollPos turns into the top and which also stops a running line
    // animation.
    SetScrollPos(Point{pos.x, Clamp32(int64_t{pos.y} - page)});
}

void ScrollableBox::PageDown() {
    const Rect padding = layout_->GetPadding();
    int64_t page = int64_t{pos_.GetHeight()} - padding.top - padding.bottom;
    if (HorizontalActive()) page -= horizontal_bar_->GetFixedHeight();
    const Point pos = GetScrollPos();
    SetScrollPos(Point{pos.x, Clamp32(int64_t{pos.y} + page)});
}

void ScrollableBox::PageLeft() {
    const Rect padding = layout_->GetPadding();
    const int64_t page = int64_t{pos_.GetWidth()} - padding.left - padding.right;
    const Point pos = GetScrollPos();
    // Limited here, as SetScrollPos itself corrects only the vertical position before handing both
    // to the bars.
    SetScrollPos(Point{Clamp32(std::max<int64_t>(int64_t{pos.x} - page, 0)), pos.y});
}

void ScrollableBox::PageRight() {
    const Rect padding = layout_->GetPadding();
    const int64_t page = int64_t{pos_.GetWidth()} - padding.left - padding.right;
    const Point pos = GetScrollPos();
    SetScrollPos(Point{Clamp32(std::min<int64_t>(int64_t{pos.x} + page, GetScrollRange().cx)), pos.y});
}

void ScrollableBox::ScrollToTop() { SetScrollPos(Point{GetScrollPos().x, 0}); }

void ScrollableBox::ScrollToLeft() { SetScrollPos(Point{0, GetScrollPos().y}); }

void ScrollableBox::ScrollToRight() { SetScrollPos(Point{GetScrollRange().cx, GetScrollPos().y}); }

void ScrollableBox::ScrollToBottom(bool arrange, bool animate) {
    if (arrange) {
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        // Children may have changed since the last arrangement, so the range is brought up to date
        // before its end is used.
        ArrangeWithBars(pos_);
        if (alive.expired()) return;
    }
    // How far the drawn view is from the end, counting an offset animation still on its way. Range
    // 500 at position 380 gives 120; at position 500 with an offset of -40 running to 0, it gives
    // 40.
    const int64_t distance = int64_t{GetScrollRange().cy} - GetScrollPos().y - render_offset_.y +
                             render_offset_animation_->GetEndValue();
    // The scroll position jumps to the end at once and only the drawing lags behind. Starting at
    // -120 with position 500 shows the view at 380, where it was, and the offset then runs to 0.
    if (animate && VerticalActive() && distance > 0) AnimateRenderOffsetY(Clamp32(-distance));
    SetScrollPos(Point{GetScrollPos().x, GetScrollRange().cy});
}

// Eases the drawing offset from `start` back to 0 without touching the scroll position, up to a
// longest duration. ScrollToBottom passes a negative start.
void ScrollableBox::AnimateRenderOffsetY(int32_t start) {
    AnimationPlayer& player = *render_offset_animation_;
    player.SetStartValue(start);
    player.SetEndValue(0);
    player.SetSpeedUpRatio(0.3);
    player.SetSpeedUpFactor(0.003);
    player.SetSpeedDownRatio(0.7);
    player.SetTotalMillSeconds(-1);
    player.SetMaxTotalMillSeconds(kRenderOffsetLongestMs);
    player.SetCallback(ToWeakCallback([this](int32_t y) { SetRenderOffsetY(y); }));
    player.Start();
}

void ScrollableBox::DragScrollUp(int32_t pixels) {
    const Point pos = GetScrollPos();
    // No test for running past the top is needed, as SetScrollPos limits the result. At the top
    // already, nothing happens.
    if (pos.y > 0) SetScrollPos(Point{pos.x, Clamp32(int64_t{pos.y} - pixels)});
}

void ScrollableBox::DragScrollDown(int32_t pixels) {
    const Point pos = GetScrollPos();
    if (pos.y < GetScrollRange().cy) SetScrollPos(Point{pos.x, Clamp32(int64_t{pos.y} + pixels)});
}

void ScrollableBox::RefreshChildImages(bool downward) {
    const Point scroll = GetScrollPos();
    // The visible area in the children's unscrolled coordinates. It is widened above and below by
    // kImageMargin, so pictures are loaded shortly before they come into sight.
    Rect view = Moved(pos_, Point{Clamp32(int64_t{scroll.x} + render_offset_.x), Clamp32(int64_t{scroll.y} + render_offset_.y)});
    view.top = Clamp32(int64_t{view.top} - kImageMargin);
    view.bottom = Clamp32(int64_t{view.bottom} + kImageMargin);
    const std::vector<Control*>* ordered = nullptr;
    size_t first = 0;
    size_t end = 0;
    const uint64_t generation = LayoutGeneration();
    bool ranged = OrderedChildren(view, &ordered, &first, &end);
    // The cached places are usable only if both this refresh and the last one worked on an ordered
    // range and no layout change came between them.
    const bool unmoved = ranged && refresh_ranged_ && refresh_generation_ == generation;
    if (unmoved) {
        // Nothing moved since the last refresh: only the children entering or leaving the range,
        // or whose side of the view's edge changed, are touched; the others keep what the last
        // refresh gave them (a picture unloaded since then loads when it is painted).
        const std::vector<Control*>& children = *ordered;
        // If the range goes from 3 ... 7 to 5 ... 9, this unloads children 3 and 4. The size test
        // guards against a list that is now shorter.
        for (size_t i = refreshed_first_; i < refreshed_end_ && i < children.size(); ++i) {
            if (i < first || i >= end) children[i]->UnloadBkImage();
        }
        places_.resize(end - first);
        for (size_t n = 0; n < end - first; ++n) {
            // Walks in the scrolling direction: from first to last when moving down, from last to
            // first when moving up.
            const size_t i = downward ? first + n : end - 1 - n;
            Control* child = children[i];
            const bool before = i >= refreshed_first_ && i < refreshed_end_;
            // A child that was in the last range has its place cached under its index less
            // refreshed_first_; a new one is asked for it.
            const Rect pos = before ? refreshed_places_[i - refreshed_first_] : child->GetPos();
            places_[i - first] = pos;
            const bool near = pos.Intersect(view);
            // Skipped when the child is on the same side of the view's edge as last time, so its
            // pictures need no change.
            if (before && near == pos.Intersect(refreshed_view_)) continue;
            if (near) {
                child->LoadImages();
            } else {
                child->UnloadBkImage();
            }
        }
        // Swapping keeps both buffers allocated for the next refresh. Entry 0 now belongs to the
        // child at `first`.
        refreshed_places_.swap(places_);
    } else {
        // By index and by copy: a picture that loads may not change the list, but be safe.
        const std::vector<Control*> children = items_;
        const size_t count = children.size();
        for (size_t n = 0; n < count; ++n) {
            Control* child = children[downward ? n : count - 1 - n];
            // Hidden and floating children are treated as out of view in this full pass.
            if (child->IsVisible() && !child->IsFloat() && child->GetPos().Intersect(view)) {
                child->LoadImages();
            } else {
                child->UnloadBkImage();
            }
        }
    }
    // Needed after a full pass, which fills no cache, and when loading pictures changed the
    // layout, which makes the places just collected stale.
    if (ranged && (!unmoved || LayoutGeneration() != generation)) {
        // Read after the pictures loaded, as the next refresh would have read them.
        refreshed_places_.clear();
        if (OrderedChildren(view, &ordered, &first, &end)) {
            for (size_t i = first; i < end; ++i) refreshed_places_.push_back((*ordered)[i]->GetPos());
        } else {
            // The range is no longer available, so the next refresh has to take the full pass.
            ranged = false;
        }
    }
    // Stored together: the places, the range and the view must describe the same refresh, or the
    // next one compares against the wrong children.
    refresh_ranged_ = ranged;
    refresh_generation_ = LayoutGeneration();
    refreshed_first_ = first;
    refreshed_end_ = end;
    refreshed_view_ = view;
}

// ---- events ------------------------------------------------------------------------------------------

void ScrollableBox::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    if (IsMouseEvent(kind) && !IsMouseEnabled()) {
        // A box that ignores the mouse hands the event to its parent control; without one, the
        // base class gets it.
        if (PlaceHolder* parent = GetParent(); parent && parent->AsControl()) {
            parent->AsControl()->DispatchEvent(args);
        } else {
            Control::HandleEvent(args);
        }
        return;
    }
    // The vertical axis has priority: with both bars active and the vertical one enabled, the
    // wheel and keys scroll vertically and the horizontal branch is not tried. Events not used for
    // scrolling go to the base class.
    if (VerticalActive() && vertical_bar_->IsEnabled()) {
        if (ScrollVertically(args)) return;
    } else if (HorizontalActive() && horizontal_bar_->IsEnabled()) {
        if (ScrollHorizontally(args)) return;
    }
    Control::HandleEvent(args);
}

bool ScrollableBox::ScrollVertically(EventArgs* args) {
    switch (args->kind) {
    case EventKind::KeyDown:
        switch (args->key) {
        case platform::VK_PRIOR: PageUp(); return true;
        case platform::VK_NEXT: PageDown(); return true;
        // Arranges first, so End reaches the end of the content as it is now, and slides there.
        case platform::VK_END: ScrollToBottom(true, true); return true;
        case platform::VK_HOME: ScrollToTop(); return true;
        case platform::VK_UP: LineUp(-1, true); return true;
        case platform::VK_DOWN: LineDown(-1, true); return true;
        default: return false;
        }
    case EventKind::ScrollWheel: {
        // The cast restores the sign: a positive delta scrolls up, a negative one down.
        const int64_t delta = static_cast<intptr_t>(args->wparam);
        // INT64_MIN has no positive counterpart, so it is raised by one before llabs. The size
        // only limits the step: 120 with a unit of 0 scrolls 20 pixels.
        const int32_t size = Clamp32(std::llabs(std::max<int64_t>(delta, -INT64_MAX)));
        if (delta > 0) {
            LineUp(size, true);
        } else {
            LineDown(size, true);
        }
        return true;
    }
    case EventKind::TouchDown:
    case EventKind::PointerDown:
    case EventKind::TouchMove:
    case EventKind::PointerMove:
    case EventKind::TouchUp:
    case EventKind::PointerUp:
        DragVertically(args);
        // Touch and pointer events are used up here while the vertical axis is active, even when
        // the drag changes nothing.
        return true;
    default:
        return false;
    }
}

// A touch or pointer drag moves the content with the finger.
void ScrollableBox::DragVertically(EventArgs* args) {
    switch (args->kind) {
    case EventKind::TouchDown:
    case EventKind::PointerDown:
        if (IsEnabled()) {
            SetMouseDown(true);
            last_touch_point_ = args->mouse_point;
        }
        return;
    case EventKind::TouchMove:
    case EventKind::PointerMove: {
        if (!IsMouseDown()) return;
        // Measured from the last point, not from where the drag began. Moving from 200 to 230
        // gives 30, which takes a scroll position of 100 down to 70.
        const int64_t dy = int64_t{args->mouse_point.y} - last_touch_point_.y;
        if (dy == 0) return;
        // Moves along even when the content is already at an end, so turning the finger round
        // takes effect at once.
        last_touch_point_ = args->mouse_point;
        if (dy > 0) {
            DragScrollUp(Clamp32(dy));
        } else {
            DragScrollDown(Clamp32(-dy));
        }
        return;
    }
    case EventKind::TouchUp:
    case EventKind::PointerUp:
        if (IsMouseDown()) {
            SetMouseDown(false);
            last_touch_point_ = args->mouse_point;
        }
        return;
    default:
        return;
    }
}

// Maps the up and previous keys to the left and the down and next keys to the right, so a box that
// scrolls only sideways can be used with the same keys.
bool ScrollableBox::ScrollHorizontally(EventArgs* args) {
    if (args->kind == EventKind::KeyDown) {
        switch (args->key) {
        case platform::VK_PRIOR: PageLeft(); return true;
        case platform::VK_NEXT: PageRight(); return true;
        case platform::VK_END: ScrollToRight(); return true;
        case platform::VK_HOME: ScrollToLeft(); return true;
        case platform::VK_UP: LineLeft(-1); return true;
        case platform::VK_DOWN: LineRight(-1); return true;
        default: return false;
        }
    }
    if (args->kind == EventKind::ScrollWheel) {
        // Only the sign of the wheel counts here; one notch moves a full line unit whatever its
        // size.
        if (static_cast<intptr_t>(args->wparam) > 0) {
            LineLeft(-1);
        } else {
            LineRight(-1);
        }
        return true;
    }
    return false;
}

void ScrollableBox::MouseEnter(EventArgs* args) {
    Control::MouseEnter(args);
    for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()}) {
        // Fades in bars that have something to scroll, are enabled and hide themselves; MouseLeave
        // fades the same set out.
        if (bar && bar->GetScrollRange() > 0 && bar->IsEnabled() && bar->IsAutoHideScroll()) bar->SetFadeVisible(true);
    }
}

void ScrollableBox::MouseLeave(EventArgs* args) {
    Control::MouseLeave(args);
    for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()}) {
        if (bar && bar->GetScrollRange() > 0 && bar->IsEnabled() && bar->IsAutoHideScroll()) bar->SetFadeVisible(false);
    }
}

// ---- search and painting -----------------------------------------------------------------------------

Control* ScrollableBox::FindControl(const FindControlProc& proc, void* data, uint32_t flags, Point) {
    if ((flags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((flags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if (flags & UIFIND_HITTEST) {
        // In a hit test, `data` must point to a Point; other searches do not read it here.
        if (!pos_.Contains(*static_cast<const Point*>(data))) return nullptr;
        // With mouse input to the children switched off, the bars can still be hit; otherwise the
        // box itself is the candidate.
        if (!mouse_child_enabled_) {
            for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()}) {
                if (bar)
                    if (Control* found = bar->FindControl(proc, data, flags)) return found;
            }
            return Control::FindControl(proc, data, flags);
        }
    }
    // The bars are asked before the children because they are painted over them.
    for (ScrollBar* bar : {vertical_bar_.get(), horizontal_bar_.get()}) {
        if (bar)
            if (Control* found = bar->FindControl(proc, data, flags)) return found;
    }
    // The scroll position is passed along because the children keep their unscrolled places.
    return Box::FindControl(proc, data, flags, GetScrollPos());
}

void ScrollableBox::PaintChildren(IRenderContext* context, const Rect& dirty) {
    if (!dirty.Intersect(pos_)) return;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    const Rect content = GetContentRect();
    const Point scroll = GetScrollPos();
    // The dirty part of the view in the children's own coordinates.
    Rect view;
    // False when the dirty area misses the content area; then only floating children and the bars
    // are painted.
    const bool any = Moved(dirty, render_offset_).Intersect(content, &view);
    // With a scroll position of 250, dirty rows 10 ... 30 of the view are rows 260 ... 280 in the
    // children's coordinates.
    const Rect child_dirty = Moved(view, scroll);
    PaintChildrenIn(any ? child_dirty : Rect(), [&](Control* child) {
        // Floating children do not scroll: they get the plain dirty area and no clip to the
        // content.
        if (child->IsFloat()) {
            child->PaintWithAlpha(context, dirty);
            return;
        }
        if (!any || !child_dirty.Intersect(child->GetPos())) return;
        AutoClip clip(context, content);
        // Shifts the drawing so that a child paints at its unscrolled place but appears scrolled.
        // The old origin is put back after the child, or the next one would be shifted twice.
        const Point origin = context->OffsetWindowOrg(scroll);
        child->PaintWithAlpha(context, child_dirty);
        context->SetWindowOrg(origin);
    });
    if (alive.expired()) return;
    // Painted after the children, so that the bars lie on top, and without the scroll shift.
    if (horizontal_bar_ && horizontal_bar_->IsVisible()) horizontal_bar_->PaintWithAlpha(context, dirty);
    if (vertical_bar_ && vertical_bar_->IsVisible()) vertical_bar_->PaintWithAlpha(context, dirty);
    if (g_first_paint) {
        // Cleared before the refresh, so a paint caused by loading pictures does not start another
        // one.
        g_first_paint = false;
        RefreshChildImages(true);
    }
}

void ScrollableBox::ClearImageCache() {
    Box::ClearImageCache();
    if (vertical_bar_) vertical_bar_->ClearImageCache();
    if (horizontal_bar_) horizontal_bar_->ClearImageCache();
}

}  // namespace ui
