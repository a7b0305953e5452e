/*
 * Owns one 32-bit cairo image surface and edits its pixels directly, mainly for the sake of the
 * alpha byte. ClearAlpha stamps a rectangle with a value, and RestoreAlpha with that value as key
 * makes pixels still carrying it transparent and the others opaque. Both cut their rectangle to
 * the picture first, which keeps the row arithmetic inside the buffer. Until Init succeeds there
 * are no bits, and the pixel methods do nothing.
 */
#include "ui/gdi_bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/window/image_surface.h"

namespace ui {
namespace {

constexpr int kAlphaByte = 3;  // blue, green, red, alpha in memory

// Runs `f` over `count` 32-bit pixels from `row`. Four at a step in plain integer operations, which
// GCC at -O2 makes into one vector operation (its loop vectoriser stays off there): this runs over
// every pixel of every layered paint.
template <typename F>
inline void ForEachPixel(uint8_t* row, size_t count, F f) {
    size_t x = 0;
    for (; x + 4 <= count; x += 4) {
        uint32_t p[4];
        // Copying in and out with memcpy avoids reading the byte buffer through a pointer of
        // another type.
        std::memcpy(p, row + x * 4, sizeof p);
        p[0] = f(p[0]);
        p[1] = f(p[1]);
        p[2] = f(p[2]);
        p[3] = f(p[3]);
        std::memcpy(row + x * 4, p, sizeof p);
    }
    for (; x < count; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, row + x * 4, 4);
        pixel = f(pixel);
        std::memcpy(row + x * 4, &pixel, 4);
    }
}

}  // namespace

GdiBitmap::~GdiBitmap() { Reset(); }

void GdiBitmap::Reset() {
    if (bitmap_) cairo_surface_destroy(bitmap_);
    bitmap_ = nullptr;
    bits_ = nullptr;
    width_ = 0;
    height_ = 0;
}

bool GdiBitmap::Init(DrawTarget* dc, int width, int height, bool flip) {
    // The earlier picture is released even when the new request then fails.
    Reset();
    if (!dc || width <= 0 || height <= 0) return false;
    cairo_surface_t* surface = platform::CreateArgbSurface(width, height);
    // Row offsets in this class are computed as width * 4, so a surface with padded rows is turned
    // down.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_image_surface_get_stride(surface) != width * 4) {
        cairo_surface_destroy(surface);
        return false;
    }
    bitmap_ = surface;
    bits_ = cairo_image_surface_get_data(surface);
    width_ = width;
    height_ = height;
    return true;
}

void GdiBitmap::Clear() {
    if (!bitmap_) return;
    cairo_surface_flush(bitmap_);
    std::memset(bits_, 0, static_cast<size_t>(width_) * height_ * 4);
    cairo_surface_mark_dirty(bitmap_);
}

BitmapHandle GdiBitmap::DetachBitmap() {
    BitmapHandle handle = bitmap_;
    // Cleared before Reset so that the surface is not destroyed; its reference passes to the
    // caller, and ReleaseBitmap gives it up.
    bitmap_ = nullptr;
    Reset();
    return handle;
}

Rect GdiBitmap::ClampToPicture(const Rect& rect) const {
    if (!bitmap_) return {};
    Rect r(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, width_),
           std::min(rect.bottom, height_));
    if (r.IsEmpty()) return {};
    return r;
}

void GdiBitmap::ClearAlpha(const Rect& rect, int value) {
    const Rect r = ClampToPicture(rect);
    if (r.IsEmpty()) return;
    cairo_surface_flush(bitmap_);
    const size_t stride = static_cast<size_t>(width_) * 4;
    for (int y = r.top; y < r.bottom; ++y) {
        // Writes the low eight bits of value to all four bytes of each pixel, colour as well as
        // alpha.
        std::memset(bits_ + y * stride + static_cast<size_t>(r.left) * 4,
                    static_cast<uint8_t>(value), static_cast<size_t>(r.GetWidth()) * 4);
    }
    cairo_surface_mark_dirty(bitmap_);
}

void GdiBitmap::RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key) {
    const Rect r = ClampToPicture(rect);
    if (r.IsEmpty()) return;
    cairo_surface_flush(bitmap_);
    const size_t stride = static_cast<size_t>(width_) * 4;
    // Columns and rows between the insets; a pixel outside both lies in a corner square.
    const int band_left = std::max(r.left + corner_insets.left, r.left);
    // The min, like the max above, stops a negative inset from reaching past the clamped
    // rectangle.
    const int band_right = std::min(r.right - corner_insets.right, r.right);
    const int band_top = r.top + corner_insets.top;
    const int band_bottom = r.bottom - corner_insets.bottom;
    constexpr uint32_t kAlpha = 0xFFu << (kAlphaByte * 8);
    // A key outside 1..255 matches no alpha.
    const bool has_key = key > 0 && key <= 255;
    const uint32_t keyed = has_key ? static_cast<uint32_t>(key) << (kAlphaByte * 8) : 0u;
    for (int y = r.top; y < r.bottom; ++y) {
        // A 10 × 10 rectangle at (0, 0) with insets of 2 is changed over its full width in rows 2
        // to 7, but only in columns 2 to 7 in the other rows, so the four 2 × 2 corners keep their
        // alpha.
        const bool in_rows = y >= band_top && y < band_bottom;
        const int from = in_rows ? r.left : band_left;
        const int to = in_rows ? r.right : band_right;
        if (from >= to) continue;
        uint8_t* row = bits_ + y * stride + static_cast<size_t>(from) * 4;
        const size_t count = static_cast<size_t>(to - from);
        if (!has_key) {
            ForEachPixel(row, count, [](uint32_t pixel) { return pixel | kAlpha; });
        } else {
            ForEachPixel(row, count, [keyed](uint32_t pixel) {
                // With key 1, 0x01000000 becomes 0 and 0x80102030 becomes 0xFF102030; the colour
                // bits stay.
                return (pixel & ~kAlpha) | ((pixel & kAlpha) == keyed ? 0u : kAlpha);
            });
        }
    }
    cairo_surface_mark_dirty(bitmap_);
}

void ReleaseBitmap(BitmapHandle bitmap) {
    if (bitmap) cairo_surface_destroy(bitmap);
}

Size GetBitmapSize(BitmapHandle bitmap) {
    if (!bitmap) return Size{};
    return Size{cairo_image_surface_get_width(bitmap), cairo_image_surface_get_height(bitmap)};
}

}  // namespace ui
