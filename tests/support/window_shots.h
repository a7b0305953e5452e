#pragma once
// Looking at windows from a test: where they are, their backing surface kept as a PNG, and what
// its pixels hold.

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "ui/rect.h"

namespace kesto::test {

inline platform::Rect RectOf(platform::WindowHandle h) {
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return r;
}

// Keeps a window's backing surface for a look when KESTO_UI_PNG_DIR names a folder.
inline void SavePng(platform::WindowHandle h, const char* name) {
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
        cairo_surface_write_to_png(platform::GetWindowSurface(h), (std::string(out) + "/" + name).c_str());
}

// One premultiplied ARGB pixel of an image surface.
inline uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const uint8_t* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

// The box of the pixels inside `r` that differ from `background`.
struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    double cx() const { return (left + right) / 2.0; }
    double cy() const { return (top + bottom) / 2.0; }
};
inline Ink InkIn(cairo_surface_t* surface, const ui::Rect& r, uint32_t background) {
    Ink ink;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (SurfacePixel(surface, x, y) == background) continue;
            ink.left = std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

// Whether two areas of the same size hold the same pixels.
inline bool SamePixels(cairo_surface_t* a, const ui::Rect& ra, cairo_surface_t* b, const ui::Rect& rb) {
    if (ra.GetWidth() != rb.GetWidth() || ra.GetHeight() != rb.GetHeight()) return false;
    for (int y = 0; y < ra.GetHeight(); ++y) {
        for (int x = 0; x < ra.GetWidth(); ++x) {
            if (SurfacePixel(a, ra.left + x, ra.top + y) != SurfacePixel(b, rb.left + x, rb.top + y)) return false;
        }
    }
    return true;
}

}  // namespace kesto::test
