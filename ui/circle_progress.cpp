/*
 * Draws a progress value as a ring and keeps the indicator picture that travels along it.
 * Attributes and setters store the look and ask for a repaint; PaintStateImage works out the
 * geometry anew at each paint from the control's rectangle and the value range held by Progress.
 * The indicator is stored already turned for the current direction, so SetIndicator and
 * SetClockwise must agree on the turn they apply.
 */
#include "ui/circle_progress.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "platform/image_codec.h"
#include "ui/resource_root.h"

namespace ui {

namespace {

// A colour name after leading blanks and control characters; 0 when the table lacks it.
uint32_t ColourOf(const std::u16string& value) {
    // A value of blanks alone leaves an empty name for the table lookup.
    size_t skip = 0;
    while (skip < value.size() && value[skip] <= 32) ++skip;
    return TextColorArgb(value.substr(skip));
}

}  // namespace

CircleProgress::~CircleProgress() { DropIndicator(); }

void CircleProgress::DropIndicator() {
    ReleaseBitmap(indicator_);
    indicator_ = nullptr;
}

void CircleProgress::SetCircular(bool circular) {
    circular_ = circular;
    Invalidate();
}

void CircleProgress::SetCircleWidth(int32_t width) {
    circle_width_ = width;
    Invalidate();
}

void CircleProgress::SetClockwise(bool clockwise) {
    // Needed for more than speed: the half turn below is relative, so repeating it for an
    // unchanged direction would leave the picture upside down.
    if (clockwise == clockwise_) return;
    clockwise_ = clockwise;
    if (indicator_) {
        // The turned picture is made before the old one is released, because the old one is its
        // source. Loading uses 1 or 3 turns, and two more lead from one to the other: 1 + 2 = 3,
        // and 3 + 2 is 1 after a full round of 4.
        BitmapHandle turned = platform::RotateImage(indicator_, 2);
        DropIndicator();
        indicator_ = turned;
    }
    Invalidate();
}

void CircleProgress::SetIndicator(const std::u16string& path) {
    if (path == indicator_path_) return;
    indicator_path_ = path;
    DropIndicator();
    std::u16string file = path;
    std::error_code error;
    // The error_code form reports a bad path as no file instead of throwing.
    if (!std::filesystem::is_regular_file(ToNativePath(file), error)) {
        file = GetResourceRoot() + (GetWindow() ? GetWindow()->GetResourcePath() : std::u16string()) + path;
        if (!std::filesystem::is_regular_file(ToNativePath(file), error)) return;
    }
    std::unique_ptr<platform::DecodedImage> decoded = platform::DecodeImageFile(ToNativePath(file));
    if (!decoded || decoded->frames.empty()) return;
    indicator_ = platform::RotateImage(decoded->frames[0], clockwise_ ? 1 : 3);
    Invalidate();
}

void CircleProgress::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"circular") {
        SetCircular(value == u"true");
    } else if (name == u"circlewidth") {
        int32_t width = 0;
        // Text that is not a number leaves the width as it was.
        if (ReadAttributeNumber(value, width)) SetCircleWidth(width);
    } else if (name == u"indicator") {
        SetIndicator(value);
    } else if (name == u"clockwise") {
        SetClockwise(value == u"true");
    } else if (name == u"bgcolor") {
        SetBackgroundColor(ColourOf(value));
    } else if (name == u"fgcolor") {
        SetForegroundColor(ColourOf(value));
    } else if (name == u"gradientcolor") {
        // A result of 0 means no gradient to PaintStateImage, which then draws the arc in the
        // plain foreground colour.
        SetGradientColor(ColourOf(value));
    } else {
        Progress::SetAttribute(name, value);
    }
}

void CircleProgress::ClearImageCache() {
    Progress::ClearImageCache();
    // Loaded again only for a different path.
    DropIndicator();
}

void CircleProgress::PaintStateImage(IRenderContext* context) {
    Progress::PaintStateImage(context);
    if (!circular_) return;
    const double direction = clockwise_ ? 1 : -1;
    const Rect& p = pos_;
    const int32_t cx = p.left + p.GetWidth() / 2;
    const int32_t cy = p.top + p.GetHeight() / 2;
    // The ring lives in the largest centred square. A control of 100 by 60 at 0,0 gives centre
    // 50,30, d 60 and a square from 20,0; a pen of 10 gives inset 5 and the ring 26,6,74,54.
    const int32_t d = std::min(p.GetWidth(), p.GetHeight());
    const int32_t ox = cx - d / 2;
    const int32_t oy = cy - d / 2;
    const Size indicator = GetBitmapSize(indicator_);
    const int32_t inset = indicator_ ? indicator.cx / 2 : circle_width_ / 2;
    // The ring's box: the pen (or the indicator) stays inside the square.
    const Rect ring(ox + inset + 1, oy + inset + 1, ox + d - inset - 1, oy + d - inset - 1);
    const double range = static_cast<double>(max_) - min_;
    // Value 25 in 0 to 100 sweeps 90 degrees, or -90 when anticlockwise. An empty or reversed
    // range gives 0 rather than a division by zero.
    const double sweep = direction * 360.0 * (range > 0 ? (value_ - min_) / range : 0);

    if (circle_width_ > 0) context->DrawArc(ring, 270, 360, circle_width_, bg_color_);
    if (circle_width_ > 0 && sweep != 0) {
        if (gradient_color_ != 0) {
            // The gradient spans the whole square and not the arc, so the colour at a given height
            // stays put while the value grows.
            const VerticalGradient gradient{static_cast<double>(oy), static_cast<double>(oy) + d, fg_color_,
                                            gradient_color_, {{0, 0}, {0.2, 0.4}, {0.8, 0.6}, {1, 1}}};
            context->DrawArc(ring, 270, sweep, circle_width_, fg_color_, &gradient);
        } else {
            context->DrawArc(ring, 270, sweep, circle_width_, fg_color_);
        }
    }
    if (indicator_) {
        // Placed centred on the ring's top, then turned about the control's centre by the same
        // sweep, which keeps it at the arc's end.
        context->DrawRotatedImage(indicator_, Point{cx - indicator.cx / 2, ring.top - indicator.cy / 2}, sweep,
                                  Point{cx, cy});
    }
}

}  // namespace ui
