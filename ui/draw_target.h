#pragma once
// What a device-context handle points at: a cairo surface, a cairo_t on it, the window origin
// and the stack of saved states. A window's paint target wraps its backing surface; a render
// context's wraps its picture.
//
// Coordinates given to a target are logical: the device point is the logical one minus the
// window origin (the cairo_t's matrix carries that translation). SaveDC/RestoreDC are
// cairo_save/cairo_restore plus the origin, so a restore brings the clip and the origin back, as
// RestoreDC does.
//
// Thread: the UI thread only.

#include <cairo.h>

#include <vector>

#include "ui/rect.h"

namespace ui {

struct DrawTarget {
public:
    // Takes a reference to the surface; null makes a target that draws nothing.
    explicit DrawTarget(cairo_surface_t* surface = nullptr);
    ~DrawTarget();
    DrawTarget(const DrawTarget&) = delete;
    DrawTarget& operator=(const DrawTarget&) = delete;

    // Points the target at another surface (or none); the origin stays, saved states are
    // dropped and the clip is reset.
    void SetSurface(cairo_surface_t* surface);
    cairo_surface_t* surface() const { return surface_; }
    cairo_t* cr() const { return cr_; }

    Point GetOrigin() const { return origin_; }
    // Sets the origin, returns the old one.
    Point SetOrigin(Point origin);

    // Saves clip and origin; returns the number of saved states (the identifier).
    int Save();
    // Restores the state `id` (a value Save returned; -1 the latest), dropping later ones.
    bool Restore(int id = -1);
    int SavedCount() const { return static_cast<int>(saved_origins_.size()); }

private:
    void ApplyOrigin();

    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    Point origin_;
    std::vector<Point> saved_origins_;
};

// Copies the source rectangle at (sx, sy) of `source` (logical coordinates of each target) to
// (x, y, width, height) of `dest`, replacing the pixels there (inside the clip).
bool BitBlt(DrawTarget* dest, int x, int y, int width, int height, DrawTarget* source, int sx,
            int sy);

}  // namespace ui
