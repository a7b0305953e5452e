/*
 * Keeps the pixels of one frame in a cairo image surface, with a draw target over that same
 * surface for paints to copy from. Reset drops the old picture, makes a new one and only then
 * records its size; CopyFrom relies on that recorded size for its row length and row count.
 */
#include "browser/control/paint_buffer.h"

#include <cstring>

namespace vux_comp {

void PaintBuffer::Clear() {
    // The draw target was made over the surface, so it goes first, before the reference held here
    // is given up.
    dc.reset();
    if (bitmap) cairo_surface_destroy(bitmap);
    bitmap = nullptr;
    bits = nullptr;
    stride = 0;
    valid = false;
}

bool PaintBuffer::Create(ui::DrawTarget* reference, int32_t w, int32_t h, uint8_t** out_bits) {
    if (dc || !reference || w <= 0 || h <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    bitmap = surface;
    dc = std::make_unique<ui::DrawTarget>(surface);
    bits = cairo_image_surface_get_data(surface);
    stride = cairo_image_surface_get_stride(surface);
    valid = true;
    if (out_bits) *out_bits = bits;
    return true;
}

bool PaintBuffer::Reset(ui::DrawTarget* reference, int32_t w, int32_t h) {
    Clear();
    if (!Create(reference, w, h, nullptr)) return false;
    width = w;
    height = h;
    cairo_surface_flush(bitmap);
    std::memset(bits, 0, static_cast<size_t>(stride) * static_cast<size_t>(h));
    cairo_surface_mark_dirty(bitmap);
    return true;
}

bool PaintBuffer::CopyFrom(const void* pixels) {
    if (!valid || !bits || !pixels) return false;
    const size_t row = static_cast<size_t>(width) * 4;
    const auto* from = static_cast<const uint8_t*>(pixels);
    cairo_surface_flush(bitmap);
    if (static_cast<size_t>(stride) == row) {
        std::memcpy(bits, from, row * static_cast<size_t>(height));
    } else {
        // A source row is width x 4 bytes, 400 for a width of 100; when cairo's stride is longer,
        // each row has to start at its own stride offset.
        for (int32_t y = 0; y < height; ++y) std::memcpy(bits + static_cast<size_t>(y) * stride, from + y * row, row);
    }
    cairo_surface_mark_dirty(bitmap);
    return true;
}

}  // namespace vux_comp
