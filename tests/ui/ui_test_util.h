#pragma once
// Small helpers shared by the toolkit's tests.

#include <string>

#include "ui/string_helper.h"

namespace ui::test {

// UTF-8 (paths, literals) to the toolkit's UTF-16.
inline std::u16string Wide(const std::string& utf8) {
    std::u16string out;
    StringHelper::Utf8ToUtf16(utf8.c_str(), out);
    return out;
}

}  // namespace ui::test

#include <cairo.h>

#include <cstdint>

namespace ui::test {

// Writes a w x h PNG filled with one ARGB colour.
inline bool WritePng(const std::string& path, int width, int height, uint32_t argb) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                          (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace ui::test
