#pragma once
// Pixels of one page frame kept for the window's paints: a 32-bit premultiplied BGRA picture,
// rows from the top, as the engine hands frames over, with a draw target to copy it from.

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "ui/draw_target.h"

namespace vux_comp {

struct PaintBuffer {
    PaintBuffer() = default;
    ~PaintBuffer() { Clear(); }
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;

    // Drops the picture; width and height stay as they were.
    void Clear();
    // Makes the picture when there is none yet and the reference, width and height are all
    // given; `bits` (when not null) receives the first pixel. False, and nothing changes,
    // otherwise.
    bool Create(ui::DrawTarget* reference, int32_t width, int32_t height, uint8_t** bits);
    // Clear, then Create; on success the size is stored and every pixel is zero.
    bool Reset(ui::DrawTarget* reference, int32_t width, int32_t height);
    // Copies a frame of the stored size (width x height x 4 bytes, rows packed) into the
    // picture. False when there is no picture.
    bool CopyFrom(const void* pixels);

    std::unique_ptr<ui::DrawTarget> dc;
    cairo_surface_t* bitmap = nullptr;
    uint8_t* bits = nullptr;
    int32_t stride = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool valid = false;
};

}  // namespace vux_comp
