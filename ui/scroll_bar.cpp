/*
 * Lays out, paints and drives a scroll bar whose thumb rectangle is derived from its length, range
 * and value. A press marks the part under the point as pushed and starts a repeat timer; moves
 * merely store a drag offset, which the next timer tick turns into a value. With an owner, steps
 * go to the box, which writes the result back through SetScrollPos; without one, the bar changes
 * its own value. SetScrollPos and SetScrollRange rebuild the rectangles that painting and hit
 * tests read. After calls that might destroy the bar, a weak flag is checked before members are
 * used again.
 */
#include "ui/scroll_bar.h"

#include <algorithm>

#include "platform/window/window.h"
#include "ui/attribute_values.h"
#include "ui/dpi_scale.h"
#include "ui/render_context.h"
#include "ui/scrollable_box.h"
#include "ui/string_helper.h"
#include "ui/timer_queue.h"
#include "ui/window.h"

namespace ui {

namespace {

// __int128 is a compiler extension; __extension__ keeps pedantic builds from warning about it.
__extension__ typedef __int128 Wide;

// a × b / c without overflow for any 64-bit operands; 0 for c = 0.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
    if (c == 0) return 0;
    // The product of two 64-bit values fits in 128 bits, so only the quotient can leave the 64-bit
    // range. Division truncates towards zero.
    const Wide r = static_cast<Wide>(a) * b / c;
    if (r > INT64_MAX) return INT64_MAX;
    if (r < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(r);
}

// Adds in 128 bits and clamps, so a step near the limits sticks at INT64_MAX or INT64_MIN instead
// of wrapping round.
int64_t SatAdd(int64_t a, int64_t b) {
    const Wide r = static_cast<Wide>(a) + b;
    return r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : static_cast<int64_t>(r);
}

// Keeps the result inside the four picture slots of a part, even for a state value outside 0 ...
// 3.
int Index(ControlState state) { return std::clamp(static_cast<int>(state), 0, 3); }

bool HasFile(const ImageSpec& image) { return !image.file.empty(); }

}  // namespace

// Starts as a vertical bar: fixed width, stretched height. The line size and minimum thumb length
// from the header are scaled here, so the members hold scaled pixels from then on.
ScrollBar::ScrollBar() {
    float_ = true;
    fixed_width_ = Scaled(kDefaultThickness);
    fixed_height_ = kStretch;
    release_on_focus_loss_ = true;
    line_size_ = Scaled(line_size_);
    thumb_min_length_ = Scaled(thumb_min_length_);
}

// Ends the repeat timer, which may still be running if the bar goes away while a part is held.
ScrollBar::~ScrollBar() { repeat_flag_.Cancel(); }

// Taken from the fixed size across the axis, not from the current position; a negative fixed size
// counts as 0.
int32_t ScrollBar::Thickness() const { return std::max(horizontal_ ? fixed_height_ : fixed_width_, 0); }

int32_t ScrollBar::Length() const { return horizontal_ ? pos_.GetWidth() : pos_.GetHeight(); }

void ScrollBar::SetPos(Rect pos) {
    // The flag is taken before the base call, since the bar may be gone when that returns and
    // LayoutParts would then touch freed members.
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    Control::SetPos(pos);
    if (!alive.expired()) LayoutParts();
}

void ScrollBar::LayoutParts() {
    const Rect& r = pos_;
    const int32_t thickness = Thickness();
    const int64_t length = Length();
    int64_t track = length;
    if (show_button1_) track -= thickness;
    if (show_button2_) track -= thickness;
    // Along the axis a = start, b = end; across c = start, d = end.
    const int32_t a = horizontal_ ? r.left : r.top;
    const int32_t b = horizontal_ ? r.right : r.bottom;
    const int32_t c = horizontal_ ? r.top : r.left;
    // Builds a rectangle from a span along the axis and a width across it, so the code below
    // serves both directions. Positions are computed in 64 bits and clamped here.
    auto make = [this, c](int64_t from, int64_t to, int32_t across) {
        const int32_t f = Clamp32(from);
        const int32_t t = Clamp32(to);
        return horizontal_ ? Rect(f, c, t, Clamp32(int64_t{c} + across)) : Rect(c, f, Clamp32(int64_t{c} + across), t);
    };
    if (track > thickness) {
        // A hidden button becomes an empty rectangle at its end of the bar, so b1 and b2 below
        // still mark where the track starts and stops.
        button1_rect_ = show_button1_ ? make(a, int64_t{a} + thickness, thickness) : make(a, a, 0);
        button2_rect_ = show_button2_ ? make(int64_t{b} - thickness, b, thickness) : make(b, b, 0);
        const int64_t b1 = horizontal_ ? button1_rect_.right : button1_rect_.bottom;
        const int64_t b2 = horizontal_ ? button2_rect_.left : button2_rect_.top;
        const int32_t across = horizontal_ ? r.GetHeight() : r.GetWidth();
        if (range_ > 0) {
            // The thumb takes the share of the track that the visible length has in length +
            // range. With length 200, two 16 pixel buttons and range 100, the track is 168 and the
            // thumb 200 * 168 / 300 = 112.
            int64_t thumb = MulDiv64(length, track, SatAdd(length, range_));
            thumb = std::max<int64_t>(thumb, thumb_min_length_);
            // The value is spread over the room the thumb leaves free. In the same example value
            // 50 gives 16 + 56 * 50 / 100 = 44, and value 100 gives 72, where the thumb ends at
            // 184, the start of the second button.
            int64_t top = b1 + MulDiv64(track - thumb, value_, range_);
            int64_t bottom = top + thumb;
            // A thumb that would run into the second button is moved back to end at its edge.
            if (bottom > b2) {
                top -= bottom - b2;
                bottom = b2;
            }
            thumb_rect_ = make(top, bottom, across);
        } else {
            // Nothing to scroll: the thumb fills the whole track.
            thumb_rect_ = make(b1, b2, across);
        }
        return;
    }
    // Too short for its parts: the buttons share the length, no thumb.
    const int32_t button = static_cast<int32_t>(std::min<int64_t>(length / 2, thickness));
    button1_rect_ = show_button1_ ? make(a, int64_t{a} + button, thickness) : make(a, a, 0);
    button2_rect_ = show_button2_ ? make(int64_t{b} - button, b, thickness) : make(b, b, 0);
    // Painting, paging and the repeat timer test for this empty rectangle and then skip the thumb
    // and rail.
    thumb_rect_ = Rect();
}

void ScrollBar::SetVisible(bool visible) {
    if (visible == visible_) return;
    const bool was_visible = IsVisible();
    // The place it leaves is drawn again.
    if (!visible) Invalidate();
    // Changed after the Invalidate above, which has to run while the bar still counts as visible.
    visible_ = visible;
    BumpLayoutGeneration();
    focused_ = false;
    Window* window = GetWindow();
    // A hidden bar must not keep the window's focus.
    if (!visible && window && window->GetFocus() == this) window->SetFocusControl(nullptr);
    // Compares the effective visibility, so a change of the bar's own flag that leaves IsVisible()
    // the same causes no new arrangement.
    if (IsVisible() != was_visible) ArrangeSelf();
}

void ScrollBar::SetEnabled(bool enabled) {
    Control::SetEnabled(enabled);
    // All three parts get the same state, so a hot or pushed look is dropped when the bar is
    // enabled or disabled.
    const int state = enabled ? kNormal : kDisabled;
    button1_state_ = button2_state_ = thumb_state_ = state;
}

void ScrollBar::SetFocus() {
    // Focus goes to the box, which handles the scrolling keys itself.
    if (owner_) {
        owner_->SetFocus();
        return;
    }
    Control::SetFocus();
}

void ScrollBar::SetHorizontal(bool horizontal) {
    if (horizontal == horizontal_) return;
    horizontal_ = horizontal;
    const int32_t thickness = Scaled(kDefaultThickness);
    if (horizontal) {
        // The sizes are swapped only while the size across the new axis is still stretched. If a
        // fixed height was set beforehand, turning horizontal leaves both sizes alone.
        if (fixed_height_ == kStretch) {
            fixed_height_ = thickness;
            fixed_width_ = kStretch;
        }
    } else if (fixed_width_ == kStretch) {
        fixed_width_ = thickness;
        fixed_height_ = kStretch;
    }
    need_estimate_ = true;
    if (owner_) {
        owner_->Arrange();
    } else {
        ArrangeAncestor();
    }
}

void ScrollBar::SetScrollRange(int64_t range) {
    if (range == range_) return;
    range_ = std::max<int64_t>(range, 0);
    // Pulled back before LayoutParts runs, which relies on the value lying in 0 ... range. Value
    // 80 becomes 50 when the range shrinks to 50.
    if (value_ > range_) value_ = range_;
    if (range_ == 0) {
        // A range of 0 hides the bar. A positive range shows it here only without auto-hide;
        // otherwise the owning box fades it in when the mouse enters.
        SetVisible(false);
    } else if (!auto_hide_ && !visible_) {
        SetVisible(true);
    }
    LayoutParts();
    Invalidate();
}

void ScrollBar::SetScrollPos(int64_t value) {
    if (value == value_) return;
    // Out-of-range input is clamped: 130 with a range of 100 ends at 100, and -5 ends at 0.
    value_ = std::clamp<int64_t>(value, 0, range_);
    LayoutParts();
    Invalidate();
}

// Takes an unscaled size and stores it scaled, as the constructor does with the default.
void ScrollBar::SetLineSize(int32_t size) { line_size_ = Scaled(size); }

void ScrollBar::SetThumbMinLength(int32_t length) {
    thumb_min_length_ = Scaled(length);
    // The minimum feeds into the thumb's length, so the rectangles are rebuilt at once.
    LayoutParts();
}

// ---- pictures ----------------------------------------------------------------------------------------

void ScrollBar::SetPartImage(Part part, ControlState state, const std::u16string& image) {
    // Index clamps the state, so no state value can reach past the part's pictures.
    images_[part][Index(state)].SetImageString(image);
    Invalidate();
}

void ScrollBar::SetBkStateImage(ControlState state, const std::u16string& image) { SetPartImage(kBk, state, image); }
void ScrollBar::SetButton1StateImage(ControlState state, const std::u16string& image) {
    SetPartImage(kButton1, state, image);
}
void ScrollBar::SetButton2StateImage(ControlState state, const std::u16string& image) {
    SetPartImage(kButton2, state, image);
}
void ScrollBar::SetThumbStateImage(ControlState state, const std::u16string& image) {
    SetPartImage(kThumb, state, image);
}
void ScrollBar::SetRailStateImage(ControlState state, const std::u16string& image) {
    SetPartImage(kRail, state, image);
}

void ScrollBar::ClearImageCache() {
    Control::ClearImageCache();
    for (auto& part : images_)
        for (ImageSpec& image : part) image.ClearCache();
}

// Picture attributes are a part prefix followed by a state word, so "thumbhotimage" sets the hot
// picture of the thumb. Names that match no such pair go on to the bar's own attributes and then
// to the base class.
void ScrollBar::SetAttribute(const std::u16string& name, const std::u16string& value) {
    static constexpr struct {
        const char16_t* prefix;
        Part part;
    } kParts[] = {{u"button1", kButton1}, {u"button2", kButton2}, {u"thumb", kThumb}, {u"rail", kRail}, {u"bk", kBk}};
    static constexpr struct {
        const char16_t* word;
        ControlState state;
    } kStates[] = {{u"normalimage", ControlState::Normal},
                   {u"hotimage", ControlState::Hot},
                   {u"pushedimage", ControlState::Pushed},
                   {u"disabledimage", ControlState::Disabled}};
    for (const auto& part : kParts) {
        const std::u16string_view prefix(part.prefix);
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        for (const auto& state : kStates) {
            // The rest of the name must match a state word exactly. "thumbminlength" shares the
            // "thumb" prefix but leaves "minlength", so it falls through to the plain attributes
            // below.
            if (std::u16string_view(name).substr(prefix.size()) == state.word) {
                SetPartImage(part.part, state.state, value);
                return;
            }
        }
    }
    using AttributeValue::ToBool;
    using AttributeValue::ToInt;
    if (name == u"hor") {
        SetHorizontal(ToBool(value));
    } else if (name == u"linesize") {
        SetLineSize(ToInt(value));
    } else if (name == u"thumbminlength") {
        SetThumbMinLength(ToInt(value));
    } else if (name == u"range") {
        SetScrollRange(ToInt(value));
    } else if (name == u"value") {
        // Clamped against the range known so far, so a larger range has to be set first: value 150
        // under the default range of 100 is stored as 100.
        SetScrollPos(ToInt(value));
    } else if (name == u"showbutton1") {
        show_button1_ = ToBool(value);
        LayoutParts();
        Invalidate();
    } else if (name == u"showbutton2") {
        show_button2_ = ToBool(value);
        LayoutParts();
        Invalidate();
    } else if (name == u"autohidescroll") {
        auto_hide_ = ToBool(value);
    } else {
        Control::SetAttribute(name, value);
    }
}

// ---- painting ----------------------------------------------------------------------------------------

void ScrollBar::Paint(IRenderContext* context, const Rect& dirty) {
    // Painted from back to front: the rail comes last because it lies on top of the thumb.
    if (!dirty.Intersect(pos_, &paint_rect_)) return;
    PaintBk(context);
    PaintButton1(context);
    PaintButton2(context);
    PaintThumb(context);
    PaintRail(context);
}

void ScrollBar::PaintPart(IRenderContext* context, Part part, int state, const Rect& part_rect, bool fallback) {
    ImageSpec* set = images_[part];
    int chosen = std::clamp(state, 0, 3);
    if (fallback) {
        // Both steps can apply in one call: pushed falls to hot, and if hot has no picture either,
        // to normal.
        if (chosen == kPushed && !HasFile(set[kPushed])) chosen = kHot;
        if (chosen != kNormal && !HasFile(set[chosen])) chosen = kNormal;
    }
    ImageSpec& image = set[chosen];
    if (!HasFile(image)) return;
    // The target is relative to the bar's corner. For a bar at (184, 0), a thumb of 184 ... 200 by
    // 44 ... 156 becomes '0,44,16,156'.
    modify_text_ = StringHelper::Printf(u"destscale='false' dest='%d,%d,%d,%d'", part_rect.left - pos_.left,
                                        part_rect.top - pos_.top, part_rect.right - pos_.left,
                                        part_rect.bottom - pos_.top);
    DrawImage(context, image, modify_text_);
}

void ScrollBar::PaintBk(IRenderContext* context) {
    // The background follows the state of the control as a whole, not a part state, and has no
    // fallback picture.
    ImageSpec& image = images_[kBk][Index(state_)];
    if (HasFile(image)) DrawImage(context, image);
}

void ScrollBar::PaintButton1(IRenderContext* context) {
    if (!show_button1_) return;
    int state = button1_state_;
    // While the thumb is held, a button at rest is drawn hot, so the bar looks active as a whole.
    if (thumb_state_ == kPushed && state == kNormal) state = kHot;
    PaintPart(context, kButton1, state, button1_rect_, true);
}

void ScrollBar::PaintButton2(IRenderContext* context) {
    if (!show_button2_) return;
    int state = button2_state_;
    if (thumb_state_ == kPushed && state == kNormal) state = kHot;
    PaintPart(context, kButton2, state, button2_rect_, true);
}

void ScrollBar::PaintThumb(IRenderContext* context) {
    if (thumb_rect_.IsEmpty()) return;
    // Without the fallback, a state that has no thumb picture draws no thumb.
    PaintPart(context, kThumb, thumb_state_, thumb_rect_, false);
}

void ScrollBar::PaintRail(IRenderContext* context) {
    if (thumb_rect_.IsEmpty()) return;
    const int32_t thickness = Thickness();
    // The grip is as long as the bar is thick and centred on the thumb: for a thumb of 44 ... 156
    // and thickness 16 it covers 92 ... 108.
    Rect grip = thumb_rect_;
    if (horizontal_) {
        grip.left = (thumb_rect_.left + thumb_rect_.right) / 2 - thickness / 2;
        grip.right = grip.left + thickness;
    } else {
        grip.top = (thumb_rect_.top + thumb_rect_.bottom) / 2 - thickness / 2;
        grip.bottom = grip.top + thickness;
    }
    PaintPart(context, kRail, thumb_state_, grip, true);
}

// ---- input -------------------------------------------------------------------------------------------

void ScrollBar::MoveTo(int64_t value) {
    if (owner_) {
        // The box scrolls both axes at once, so the other axis is passed back unchanged. The box's
        // SetScrollPos then sets this bar's value.
        const Point now = owner_->GetScrollPos();
        const int32_t v = Clamp32(value);
        owner_->SetScrollPos(horizontal_ ? Point{v, now.y} : Point{now.x, v});
        return;
    }
    SetScrollPos(value);
}

void ScrollBar::StepLine(bool forward) {
    if (owner_) {
        if (horizontal_) {
            // -1 asks the box for one full line unit of its own; the bar's line size applies only
            // without an owner.
            forward ? owner_->LineRight(-1) : owner_->LineLeft(-1);
        } else {
            forward ? owner_->LineDown(-1, true) : owner_->LineUp(-1, true);
        }
        return;
    }
    SetScrollPos(SatAdd(value_, forward ? line_size_ : -int64_t{line_size_}));
}

void ScrollBar::StepPage(bool forward) {
    if (owner_) {
        if (horizontal_) {
            forward ? owner_->PageRight() : owner_->PageLeft();
        } else {
            forward ? owner_->PageDown() : owner_->PageUp();
        }
        return;
    }
    // Without an owner, a page is the full length of the bar, buttons included.
    const int64_t length = Length();
    SetScrollPos(SatAdd(value_, forward ? length : -length));
}

void ScrollBar::PassToOwner(EventArgs* args) {
    if (owner_) {
        owner_->DispatchEvent(args);
    } else {
        Control::HandleEvent(args);
    }
}

void ScrollBar::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    if (IsMouseEvent(kind) && !IsMouseEnabled()) {
        // With the mouse disabled, the event goes to the owning box; a bar without an owner drops
        // it.
        if (owner_) owner_->DispatchEvent(args);
        return;
    }
    switch (kind) {
    case EventKind::ContextMenuRequest:
    case EventKind::FocusGained:
    case EventKind::FocusLost:
        return;
    case EventKind::ButtonDown:
    case EventKind::RawDoubleClick:
    case EventKind::PointerDown:
        Press(args);
        return;
    case EventKind::MouseMove:
    case EventKind::PointerMove:
        DragThumb(args->mouse_point);
        return;
    case EventKind::ButtonUp:
    case EventKind::PointerUp:
        Release(args);
        return;
    case EventKind::MouseEnter:
    case EventKind::MouseLeave: {
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        kind == EventKind::MouseEnter ? MouseEnter(args) : MouseLeave(args);
        // The box also needs enter and leave, as it fades its auto-hiding bars on them. The check
        // comes first because the handler above may have ended the bar.
        if (!alive.expired() && owner_) owner_->DispatchEvent(args);
        return;
    }
    case EventKind::SetCursor:
        if (cursor_type_ == CursorType::Hand) {
            platform::SetCursor(platform::IDC_HAND);
        } else if (cursor_type_ == CursorType::Arrow) {
            platform::SetCursor(platform::IDC_ARROW);
        } else {
            PassToOwner(args);
        }
        return;
    default:
        PassToOwner(args);
        return;
    }
}

void ScrollBar::Press(EventArgs* args) {
    if (!IsEnabled()) return;
    const Point point = args->mouse_point;
    drag_offset_ = 0;
    repeat_ticks_ = 0;
    // Ends the timer of a press that got no release, so two timers never step the bar together.
    repeat_flag_.Cancel();
    // Started before the first step below, because that step runs the owner's scrolling code and
    // the bar might not outlive it.
    TimerQueue::GetInstance().AddTimer(repeat_flag_.GetWeakFlag(), ToWeakCallback([this] { OnRepeatTimer(); }),
                                       kRepeatMs, -1);
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    if (button1_rect_.Contains(point)) {
        button1_state_ = kPushed;
        StepLine(false);
    } else if (button2_rect_.Contains(point)) {
        button2_state_ = kPushed;
        StepLine(true);
    } else if (thumb_rect_.Contains(point)) {
        thumb_state_ = kPushed;
        // ThumbHeld needs both this flag and the pushed state; a pushed button does not set it
        // here.
        SetMouseDown(true);
        drag_start_point_ = point;
        // The drag is measured from this value and point, so later moves cannot add up rounding
        // errors.
        drag_start_value_ = value_;
    } else if (!thumb_rect_.IsEmpty()) {
        PageTowards(point);
    }
    if (alive.expired()) return;
    Control::ButtonDown(args);
}

void ScrollBar::DragThumb(Point point) {
    if (!ThumbHeld()) return;
    // The track less the thumb is the same free room LayoutParts uses. With 200 - 112 - 16 - 16 =
    // 56 pixels and range 100, moving 14 pixels gives an offset of 14 * 100 / 56 = 25.
    int64_t track = int64_t{Length()} - (horizontal_ ? thumb_rect_.GetWidth() : thumb_rect_.GetHeight());
    if (show_button1_) track -= Thickness();
    if (show_button2_) track -= Thickness();
    if (track == 0) return;
    const int64_t moved = horizontal_ ? int64_t{point.x} - drag_start_point_.x : int64_t{point.y} - drag_start_point_.y;
    drag_offset_ = MulDiv64(moved, range_, track);
}

void ScrollBar::Release(EventArgs* args) {
    repeat_ticks_ = 0;
    drag_offset_ = 0;
    repeat_flag_.Cancel();
    // Tested before ButtonUp, which clears the mouse-down flag that ThumbHeld depends on.
    if (ThumbHeld()) {
        thumb_state_ = pos_.Contains(args->mouse_point) ? kHot : kNormal;
    } else if (button1_state_ == kPushed) {
        button1_state_ = kNormal;
        Invalidate();
    } else if (button2_state_ == kPushed) {
        button2_state_ = kNormal;
        Invalidate();
    }
    ButtonUp(args);
}

void ScrollBar::OnRepeatTimer() {
    ++repeat_ticks_;
    if (ThumbHeld()) {
        // Start value plus offset, not current value plus offset, so repeated ticks with a still
        // mouse change nothing. A drag has no initial delay.
        MoveTo(SatAdd(drag_start_value_, drag_offset_));
        return;
    }
    if (button1_state_ == kPushed) {
        // The delay is over on the sixth tick, 6 * 50 = 300 ms after the press; from then on the
        // bar steps on each tick.
        if (repeat_ticks_ > kRepeatDelayTicks) StepLine(false);
        return;
    }
    if (button2_state_ == kPushed) {
        if (repeat_ticks_ > kRepeatDelayTicks) StepLine(true);
        return;
    }
    // No part is marked pushed, so the press was on the rail. The current cursor position is used,
    // and paging pauses once the thumb lies under it.
    if (repeat_ticks_ <= kRepeatDelayTicks || thumb_rect_.IsEmpty()) return;
    platform::Point cursor;
    if (!platform::GetCursorPos(&cursor)) return;
    if (Window* window = GetWindow()) platform::ScreenToClient(window->GetHWND(), &cursor);
    PageTowards(Point{cursor.x, cursor.y});
}

void ScrollBar::PageTowards(Point point) {
    const int32_t p = horizontal_ ? point.x : point.y;
    if (p < (horizontal_ ? thumb_rect_.left : thumb_rect_.top)) {
        // The end edge counts as after the thumb: with a thumb of 44 ... 156, point 43 pages back,
        // 156 pages forward and 155 does nothing.
        StepPage(false);
    } else if (p >= (horizontal_ ? thumb_rect_.right : thumb_rect_.bottom)) {
        StepPage(true);
    }
}

bool ScrollBar::ButtonUp(EventArgs* args) {
    bool activated = false;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    // True only after a press that set the mouse-down flag. Releasing inside the bar activates it;
    // releasing outside just returns it to the normal look.
    if (IsMouseDown()) {
        SetMouseDown(false);
        Invalidate();
        if (pos_.Contains(args->mouse_point)) {
            state_ = ControlState::Hot;
            hot_alpha_ = 255;
            Activate();
            // Activate may destroy the bar, so the fade check below must not run then.
            if (alive.expired()) return true;
            activated = true;
        } else {
            state_ = ControlState::Normal;
            hot_alpha_ = 0;
        }
    }
    // A drag can end outside the box, in which case the auto-hiding bar is faded out here.
    if (auto_hide_ && owner_ && !owner_->GetPos().Contains(args->mouse_point)) SetFadeVisible(false);
    return activated;
}

void ScrollBar::MouseEnter(EventArgs*) {
    // Starts from the normal state only, so a pressed bar does not lose its pushed parts to the
    // hot look.
    if (!IsEnabled() || state_ != ControlState::Normal) return;
    state_ = ControlState::Hot;
    GetAnimator().PlayHotIn();
    button1_state_ = button2_state_ = thumb_state_ = kHot;
    Invalidate();
}

void ScrollBar::MouseLeave(EventArgs*) {
    // Any state but hot is left alone, so leaving the bar resets the parts only when it was merely
    // hovered.
    if (!IsEnabled() || state_ != ControlState::Hot) return;
    state_ = ControlState::Normal;
    GetAnimator().PlayHotOut();
    button1_state_ = button2_state_ = thumb_state_ = kNormal;
    Invalidate();
}

}  // namespace ui
