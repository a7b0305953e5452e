/*
 * Turns mouse and wheel input into the slider's value, and the value into the place of the fill
 * and the thumb. GetThumbRect and GetProgressRect go from value to pixels and ValueAt goes back;
 * they share the travel, which is the track length less the thumb. A press on the thumb sets
 * mouse_down_, moves then write value_, and a release ends the drag, takes the value at its point
 * and reports ValueChange.
 */
#include "ui/slider.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/dpi_scale.h"
#include "ui/string_helper.h"

namespace ui {

namespace {

// Casting a NaN or a double outside the int32_t range is undefined, so NaN becomes 0 and the rest
// is clamped first. The cast drops the fraction: 55.5 gives 55, -2.9 gives -2.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}
}  // namespace

Slider::Slider() {
    text_style_ = DT_SINGLELINE | DT_CENTER;
    thumb_size_ = Size{Scaled(10), Scaled(10)};
}

void Slider::SetThumbSize(Size size) {
    // Stored after DPI scaling, so GetThumbSize returns scaled pixels; feeding that back in here
    // would scale it a second time.
    thumb_size_ = Size{Scaled(size.cx), Scaled(size.cy)};
    Invalidate();
}

void Slider::SetProgressBarPadding(Rect padding) {
    DpiScale::GetInstance().ScaleRect(padding);
    bar_padding_ = padding;
    ArrangeOrInvalidate();
}

std::u16string Slider::GetThumbStateImage(ControlState state) const {
    auto it = thumb_images_.find(state);
    return it == thumb_images_.end() ? std::u16string() : it->second.text;
}

void Slider::SetThumbStateImage(ControlState state, const std::u16string& image) {
    thumb_images_[state].SetImageString(image);
    Invalidate();
}

void Slider::SetAttribute(const std::u16string& name, const std::u16string& value) {
    static constexpr std::pair<const char16_t*, ControlState> kThumbs[] = {
        {u"thumbnormalimage", ControlState::Normal},
        {u"thumbhotimage", ControlState::Hot},
        {u"thumbpushedimage", ControlState::Pushed},
        {u"thumbdisabledimage", ControlState::Disabled}};
    for (const auto& [attribute, state] : kThumbs) {
        if (name == attribute) {
            SetThumbStateImage(state, value);
            return;
        }
    }
    if (name == u"step") {
        int32_t step = 0;
        if (ReadAttributeNumber(value, step)) SetChangeStep(step);
    } else if (name == u"thumbsize") {
        int32_t v[2] = {0, 0};
        AttributeValue::ReadList(value, v, 2);
        SetThumbSize(Size{v[0], v[1]});
    } else if (name == u"progressbarpadding") {
        int32_t v[4] = {0, 0, 0, 0};
        AttributeValue::ReadList(value, v, 4);
        SetProgressBarPadding(Rect(v[0], v[1], v[2], v[3]));
    } else {
        Progress::SetAttribute(name, value);
    }
}

void Slider::ClearImageCache() {
    Progress::ClearImageCache();
    for (auto& [state, image] : thumb_images_) image.ClearCache();
}

// In the control's own coordinates. The fill ends under the middle of the thumb, hence the t / 2,
// and 0.5 rounds the result. With a width of 110, a thumb of 10 and a value of 50 in 0..100 it is
// 100 * 50 / 100 + 5 + 0.5, cut to 55.
Rect Slider::GetProgressRect() {
    const int32_t w = pos_.GetWidth();
    const int32_t h = pos_.GetHeight();
    const double range = static_cast<double>(max_) - min_;
    // An empty range gives a fill of no size, at the left or the bottom edge, and avoids the
    // division by zero below.
    if (range <= 0) return horizontal_ ? Rect(0, 0, 0, h) : Rect(0, h, w, h);
    if (horizontal_) {
        const int32_t t = thumb_size_.cx;
        return Rect(0, 0, Truncate((static_cast<double>(w) - t) * (value_ - min_) / range + t / 2 + 0.5), h);
    }
    const int32_t t = thumb_size_.cy;
    return Rect(0, Truncate((max_ - value_) * (static_cast<double>(h) - t) / range + t / 2 + 0.5), w, h);
}

Rect Slider::GetThumbRect() {
    const Rect& p = pos_;
    const double range = static_cast<double>(max_) - min_;
    const double f = range > 0 ? (value_ - min_) / range : 0;
    if (horizontal_) {
        const int32_t top = (p.bottom + p.top - thumb_size_.cy) / 2;
        const int32_t left = Truncate((static_cast<double>(p.right) - p.left - thumb_size_.cx) * f + p.left);
        return Rect(left, top, left + thumb_size_.cx, top + thumb_size_.cy);
    }
    const int32_t left = (p.right + p.left - thumb_size_.cx) / 2;
    // max_ is at the top: with top 0, bottom 110, a thumb of 10 and f = 0.25 this is 100 - 25 =
    // 75.
    const int32_t top = Truncate(p.bottom - thumb_size_.cy -
                                 (static_cast<double>(p.bottom) - thumb_size_.cy - p.top) * f);
    return Rect(left, top, left + thumb_size_.cx, top + thumb_size_.cy);
}

// The inverse of GetThumbRect, taking the point as the middle of the thumb. On a track from 0 to
// 110 with a thumb of 10 and a range of 0..100, x = 55 gives 50, while x up to 5 gives min_ and x
// from 105 on gives max_. On false the caller's value is not written.
bool Slider::ValueAt(Point point, double& value) const {
    const double range = static_cast<double>(max_) - min_;
    if (horizontal_) {
        const int32_t half = thumb_size_.cx / 2;
        const double room = static_cast<double>(pos_.right) - pos_.left - thumb_size_.cx;
        if (room <= 0 || range <= 0) return false;
        if (point.x >= pos_.right - half) value = max_;
        else if (point.x <= pos_.left + half) value = min_;
        else value = (static_cast<double>(point.x) - pos_.left - half) * range / room + min_;
        return true;
    }
    const int32_t half = thumb_size_.cy / 2;
    const double room = static_cast<double>(pos_.bottom) - pos_.top - thumb_size_.cy;
    if (room <= 0 || range <= 0) return false;
    if (point.y >= pos_.bottom - half) value = min_;
    else if (point.y <= pos_.top + half) value = max_;
    else value = (static_cast<double>(pos_.bottom) - half - point.y) * range / room + min_;
    return true;
}

void Slider::HandleEvent(EventArgs* args) {
    const EventKind kind = args->kind;
    if (IsMouseEvent(kind) && !IsMouseEnabled()) {
        if (parent_ && parent_->AsControl()) parent_->AsControl()->DispatchEvent(args);
        else Progress::HandleEvent(args);
        return;
    }
    switch (kind) {
    case EventKind::RawDoubleClick:
    case EventKind::ButtonDown:
    case EventKind::PointerDown: {
        if (!IsEnabled()) return;
        RepairRange();
        const Point scroll = parent_ ? parent_->GetScrollPos() : Point{};
        const Point at{args->mouse_point.x + scroll.x, args->mouse_point.y + scroll.y};
        if (GetThumbRect().Contains(at)) mouse_down_ = true;
        return;
    }
    case EventKind::MouseMove:
    case EventKind::PointerMove:
        if (mouse_down_) {
            RepairRange();
            if (double value = 0; ValueAt(args->mouse_point, value)) value_ = value;
            Invalidate();
        }
        return;
    case EventKind::ButtonUp:
    case EventKind::PointerUp:
        // Cleared before the enabled check, so a slider disabled during a drag does not stay in
        // it.
        mouse_down_ = false;
        if (IsEnabled()) {
            RepairRange();
            if (double value = 0; ValueAt(args->mouse_point, value)) value_ = value;
            // A ValueChange handler may destroy the slider, so its members are touched again only
            // while the flag lives.
            const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
            if (Window* window = GetWindow()) window->NotifyControl(this, EventKind::ValueChange);
            if (alive.expired()) return;
            Invalidate();
        }
        return;
    case EventKind::ScrollWheel: {
        // The window hands on the signed wheel delta itself.
        value_ += static_cast<intptr_t>(args->wparam) < 1 ? -step_ : step_;
        Invalidate();
        if (Window* window = GetWindow()) window->NotifyControl(this, EventKind::ValueChange);
        return;
    }
    default:
        Progress::HandleEvent(args);
    }
}

void Slider::PaintStateImage(IRenderContext* context) {
    const Rect pos = pos_;
    pos_ = Rect(pos.left + bar_padding_.left, pos.top + bar_padding_.top, pos.right - bar_padding_.right,
                pos.bottom - bar_padding_.bottom);
    Progress::PaintStateImage(context);
    // Put back before the thumb is placed: GetThumbRect reads pos_, and the thumb moves along the
    // whole track, not the padded one.
    pos_ = pos;
    const Rect thumb = GetThumbRect();
    // dest is relative to the control's corner: a thumb at 150,20 to 160,30 in a control at 100,20
    // gives 50,0,60,10.
    thumb_modify_ = StringHelper::Printf(u"destscale='false' dest='%d,%d,%d,%d'", thumb.left - pos.left,
                                         thumb.top - pos.top, thumb.right - pos.left, thumb.bottom - pos.top);
    bool drawn = false;
    if (mouse_down_) {
        if (auto it = thumb_images_.find(ControlState::Pushed); it != thumb_images_.end())
            drawn = DrawImage(context, it->second, thumb_modify_);
    }
    // The normal image stands in when the thumb is not held, has no pushed image or that image was
    // not drawn.
    if (!drawn) {
        if (auto it = thumb_images_.find(ControlState::Normal); it != thumb_images_.end())
            DrawImage(context, it->second, thumb_modify_);
    }
}

}  // namespace ui
