/*
 * Draws a value's share of a range as a filled strip, by colour, picture or both. Setters and
 * attributes store their input and invalidate, leaving min, max and value unchecked against each
 * other until painting. PaintStateImage then calls RepairRange first, takes the filled part from
 * GetProgressRect, and draws the colour below the picture.
 */
#include "ui/progress.h"

#include <algorithm>
#include <cmath>

#include "ui/attribute_values.h"
#include "ui/string_helper.h"

namespace ui {

bool ReadAttributeNumber(const std::u16string& value, int32_t& out) {
    const char16_t* end = nullptr;
    const int32_t number = AttributeValue::ReadInt(value.c_str(), &end);
    // An end pointer that has not moved means no number was read; text following a number is not
    // checked.
    if (!end || end == value.c_str()) return false;
    out = number;
    return true;
}

namespace {

// Truncation of a double into int32 that stays defined for huge or odd values.
int32_t Truncate(double v) {
    if (std::isnan(v)) return 0;
    // Casting a double outside the int32 range is undefined, so the clamp must come first.
    return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

Progress::Progress() {
    text_style_ = DT_SINGLELINE | DT_CENTER;
    SetFixedHeight(12);
}

void Progress::SetHorizontal(bool horizontal) {
    if (horizontal == horizontal_) return;
    horizontal_ = horizontal;
    Invalidate();
}

void Progress::SetMinValue(int32_t min) {
    // Not compared with max_ here, so min 200 followed by max 300 works although max starts at
    // 100, provided no paint falls between the two.
    min_ = min;
    Invalidate();
}

void Progress::SetMaxValue(int32_t max) {
    max_ = max;
    Invalidate();
}

void Progress::SetValue(double value) {
    // std::clamp passes NaN through, so a stored NaN would survive RepairRange; infinities are
    // accepted and clamped when painting.
    if (std::isnan(value)) return;
    value_ = value;
    Invalidate();
}

void Progress::SetStretchForeImage(bool stretch) {
    if (stretch == stretch_fore_) return;
    stretch_fore_ = stretch;
    Invalidate();
}

void Progress::SetProgressImage(const std::u16string& image) {
    fore_image_.ClearCache();
    fore_image_.SetImageString(image);
    Invalidate();
}

void Progress::SetProgressColor(const std::u16string& color) {
    const std::u16string name = AttributeValue::ToColorName(color);
    if (name == progress_color_) return;
    progress_color_ = name;
    Invalidate();
}

void Progress::SetAttribute(const std::u16string& name, const std::u16string& value) {
    int32_t number = 0;
    if (name == u"hor") {
        SetHorizontal(value == u"true");
    } else if (name == u"min") {
        if (ReadAttributeNumber(value, number)) SetMinValue(number);
    } else if (name == u"max") {
        if (ReadAttributeNumber(value, number)) SetMaxValue(number);
    } else if (name == u"value") {
        if (ReadAttributeNumber(value, number)) SetValue(number);
    } else if (name == u"progressimage") {
        SetProgressImage(value);
    } else if (name == u"isstretchfore") {
        SetStretchForeImage(value == u"true");
    } else if (name == u"progresscolor") {
        SetProgressColor(value);
    } else {
        LabelTemplate<Control>::SetAttribute(name, value);
    }
}

void Progress::ClearImageCache() {
    LabelTemplate<Control>::ClearImageCache();
    fore_image_.ClearCache();
}

void Progress::RepairRange() {
    // With min 10 and max 3, max becomes 11. At INT32_MAX adding one would overflow, so max equals
    // min and the next line lowers min instead, leaving a range of at least 1.
    if (min_ >= max_) max_ = min_ == INT32_MAX ? min_ : min_ + 1;
    if (min_ >= max_) min_ = max_ - 1;
    value_ = std::clamp(value_, static_cast<double>(min_), static_cast<double>(max_));
}

Rect Progress::GetProgressRect() {
    const int32_t w = pos_.GetWidth();
    const int32_t h = pos_.GetHeight();
    // Subtracted as doubles, since the span of two int32 limits does not fit in 32 bits.
    const double range = static_cast<double>(max_) - min_;
    // Reachable when called before a paint has repaired the range; the result is an empty strip
    // and no division by zero.
    if (range <= 0) return horizontal_ ? Rect(0, 0, 0, h) : Rect(0, h, w, h);
    // Width 200, range 0 to 100 and value 25 give a right edge of 50.
    if (horizontal_) return Rect(0, 0, Truncate(w * (value_ - min_) / range), h);
    // Vertical bars grow from the bottom, so the top edge moves: height 200 and value 25 of 100
    // give a top of 150.
    return Rect(0, Truncate((max_ - value_) * h / range), w, h);
}

void Progress::PaintStateImage(IRenderContext* context) {
    RepairRange();
    const Rect r = GetProgressRect();
    if (const uint32_t color = TextColorArgb(progress_color_); color != 0) {
        // DrawColor gets the strip in the coordinates of pos_, while r is relative to the control:
        // left 40 and r.right 50 fill up to 90.
        Rect fill = pos_;
        if (horizontal_) fill.right = fill.left + r.right;
        else fill.top += r.top;
        context->DrawColor(fill, color, 255);
    }
    if (fore_image_.file.empty()) return;
    if (stretch_fore_) {
        // Without a source rectangle the picture is fitted into the filled part; below, source
        // equals dest, so the picture is cut at the value and keeps its scale.
        fore_modify_ = StringHelper::Printf(u"destscale='false' dest='%d,%d,%d,%d'", r.left, r.top, r.right, r.bottom);
    } else {
        fore_modify_ = StringHelper::Printf(u"destscale='false' dest='%d,%d,%d,%d' source='%d,%d,%d,%d'", r.left,
                                            r.top, r.right, r.bottom, r.left, r.top, r.right, r.bottom);
    }
    DrawImage(context, fore_image_, fore_modify_);
}

}  // namespace ui
