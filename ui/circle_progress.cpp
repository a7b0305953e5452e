#include "ui/circle_progress.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/image_codec.h"
#include "ui/draw_target.h"
#include "ui/resource_root.h"

namespace ui {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Radians(double degrees) { return degrees * kPi / 180.0; }

void SetSource(cairo_t* cr, uint32_t argb) {
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                          (argb >> 24) / 255.0);
}

void AddStop(cairo_pattern_t* pattern, double offset, uint32_t from, uint32_t to, double f) {
    auto mix = [f](uint32_t a, uint32_t b, int shift) {
        return (((a >> shift) & 0xFF) * (1 - f) + ((b >> shift) & 0xFF) * f) / 255.0;
    };
    cairo_pattern_add_color_stop_rgba(pattern, offset, mix(from, to, 16), mix(from, to, 8), mix(from, to, 0),
                                      mix(from, to, 24));
}

// A copy of the picture turned by a multiple of 90 degrees clockwise.
cairo_surface_t* Rotated(cairo_surface_t* source, int quarter_turns) {
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    const bool swap = quarter_turns % 2 != 0;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, swap ? h : w, swap ? w : h);
    cairo_t* cr = cairo_create(out);
    switch (quarter_turns % 4) {
    case 1: cairo_translate(cr, h, 0); break;
    case 2: cairo_translate(cr, w, h); break;
    case 3: cairo_translate(cr, 0, w); break;
    default: break;
    }
    cairo_rotate(cr, Radians(90.0 * (quarter_turns % 4)));
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

// A colour name after leading blanks and control characters; 0 when the table lacks it.
uint32_t ColourOf(const std::u16string& value) {
    size_t skip = 0;
    while (skip < value.size() && value[skip] <= 32) ++skip;
    return TextColorArgb(value.substr(skip));
}

}  // namespace

CircleProgress::~CircleProgress() { DropIndicator(); }

void CircleProgress::DropIndicator() {
    if (indicator_) cairo_surface_destroy(indicator_);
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
    if (clockwise == clockwise_) return;
    clockwise_ = clockwise;
    if (indicator_) {
        cairo_surface_t* turned = Rotated(indicator_, 2);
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
    if (!std::filesystem::is_regular_file(ToNativePath(file), error)) {
        file = GetResourceRoot() + (GetWindow() ? GetWindow()->GetResourcePath() : std::u16string()) + path;
        if (!std::filesystem::is_regular_file(ToNativePath(file), error)) return;
    }
    std::unique_ptr<platform::DecodedImage> decoded = platform::DecodeImageFile(ToNativePath(file));
    if (!decoded || decoded->frames.empty()) return;
    indicator_ = Rotated(decoded->frames[0], clockwise_ ? 1 : 3);
    Invalidate();
}

void CircleProgress::SetAttribute(const std::u16string& name, const std::u16string& value) {
    if (name == u"circular") {
        SetCircular(value == u"true");
    } else if (name == u"circlewidth") {
        int32_t width = 0;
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
    cairo_t* cr = context->GetDC() ? context->GetDC()->cr() : nullptr;
    if (!cr) return;
    const double direction = clockwise_ ? 1 : -1;
    const Rect& p = pos_;
    const int32_t cx = p.left + p.GetWidth() / 2;
    const int32_t cy = p.top + p.GetHeight() / 2;
    const int32_t d = std::min(p.GetWidth(), p.GetHeight());
    const double ox = cx - d / 2;
    const double oy = cy - d / 2;
    const int32_t indicator_width = indicator_ ? cairo_image_surface_get_width(indicator_) : 0;
    const int32_t indicator_height = indicator_ ? cairo_image_surface_get_height(indicator_) : 0;
    const double inset = indicator_ ? indicator_width / 2 : circle_width_ / 2;
    const double ax = ox + inset + 1;
    const double ay = oy + inset + 1;
    const double aw = d - 2 * inset - 2;
    const double ah = d - 2 * inset - 2;
    const double range = static_cast<double>(max_) - min_;
    const double sweep = direction * 360.0 * (range > 0 ? (value_ - min_) / range : 0);

    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, std::max(circle_width_, 0));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Shapes put pixel centres on whole coordinates.
    auto arc = [&](double start, double degrees) {
        cairo_new_path(cr);
        if (aw <= 0 || ah <= 0) return false;
        cairo_save(cr);
        cairo_translate(cr, ax + aw / 2 + 0.5, ay + ah / 2 + 0.5);
        cairo_scale(cr, aw / 2, ah / 2);
        if (degrees >= 0) cairo_arc(cr, 0, 0, 1, Radians(start), Radians(start + degrees));
        else cairo_arc_negative(cr, 0, 0, 1, Radians(start), Radians(start + degrees));
        cairo_restore(cr);
        return true;
    };
    if (circle_width_ > 0 && arc(270, 360)) {
        SetSource(cr, bg_color_);
        cairo_stroke(cr);
    }
    if (circle_width_ > 0 && sweep != 0 && arc(270, sweep)) {
        if (gradient_color_ != 0) {
            cairo_pattern_t* pattern = cairo_pattern_create_linear(0, oy, 0, oy + d);
            static constexpr double kStops[][2] = {{0, 0}, {0.2, 0.4}, {0.8, 0.6}, {1, 1}};
            for (const auto& stop : kStops) AddStop(pattern, stop[0], fg_color_, gradient_color_, stop[1]);
            cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
            cairo_set_source(cr, pattern);
            cairo_pattern_destroy(pattern);
        } else {
            SetSource(cr, fg_color_);
        }
        cairo_stroke(cr);
    }
    if (indicator_) {
        cairo_translate(cr, cx, cy);
        cairo_rotate(cr, Radians(sweep));
        cairo_translate(cr, -cx, -cy);
        cairo_set_source_surface(cr, indicator_, cx - indicator_width / 2, ay - indicator_height / 2);
        cairo_paint(cr);
    }
    cairo_restore(cr);
}

}  // namespace ui
