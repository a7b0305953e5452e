/*
 * Keeps a cairo context, its surface reference and a logical origin in step, and copies pixels
 * between two such targets. Constructor and destructor both go through SetSurface, which does the
 * acquiring and releasing. Save and Restore move the origin stack and cairo's state stack
 * together, and a surface change empties both.
 */
#include "ui/draw_target.h"

namespace ui {

DrawTarget::DrawTarget(cairo_surface_t* surface) { SetSurface(surface); }

DrawTarget::~DrawTarget() { SetSurface(nullptr); }

void DrawTarget::SetSurface(cairo_surface_t* surface) {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
    cr_ = nullptr;
    surface_ = surface ? cairo_surface_reference(surface) : nullptr;
    saved_origins_.clear();
    if (surface_) {
        cr_ = cairo_create(surface_);
        ApplyOrigin();
    }
}

void DrawTarget::ApplyOrigin() {
    if (!cr_) return;
    // Starting from identity keeps repeated calls from adding up their translations.
    cairo_identity_matrix(cr_);
    cairo_translate(cr_, -origin_.x, -origin_.y);
}

Point DrawTarget::SetOrigin(Point origin) {
    const Point old = origin_;
    origin_ = origin;
    ApplyOrigin();
    return old;
}

int DrawTarget::Save() {
    saved_origins_.push_back(origin_);
    if (cr_) cairo_save(cr_);
    return static_cast<int>(saved_origins_.size());
}

bool DrawTarget::Restore(int id) {
    if (saved_origins_.empty()) return false;
    if (id < 0) id = static_cast<int>(saved_origins_.size());
    if (id == 0 || id > static_cast<int>(saved_origins_.size())) return false;
    // The state id itself is popped too: with three saved, Restore(2) pops two and leaves one.
    while (static_cast<int>(saved_origins_.size()) >= id) {
        origin_ = saved_origins_.back();
        saved_origins_.pop_back();
        if (cr_) cairo_restore(cr_);
    }
    return true;
}

bool BitBlt(DrawTarget* dest, int x, int y, int width, int height, DrawTarget* source, int sx,
            int sy) {
    if (!dest || !source || !dest->cr() || !source->surface()) return false;
    if (width <= 0 || height <= 0) return true;
    cairo_t* cr = dest->cr();
    const Point so = source->GetOrigin();
    cairo_surface_flush(source->surface());
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    // Places the source so that its device pixel (sx - so.x, sy - so.y) lands on (x, y): x 10, sx
    // 30 and so.x 20 give offset 0.
    cairo_set_source_surface(cr, source->surface(), x - (sx - so.x), y - (sy - so.y));
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    return true;
}

}  // namespace ui
