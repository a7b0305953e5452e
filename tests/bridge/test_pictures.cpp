/*
 * Paints a one-colour PNG in memory with cairo, and reads a picture file's dimensions back through
 * the platform decoder, folding a failed decode into zero sizes.
 */
#include "tests/bridge/test_pictures.h"

#include <cairo.h>

#include "platform/image_codec.h"

namespace bridge_test {

std::string PngBytes(int width, int height) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 0.9, 0.3, 0.1);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* out, const unsigned char* data, unsigned int length) {
            // Cairo hands the PNG over in pieces, so each is appended; the explicit length keeps
            // the zero bytes a PNG contains.
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
}

std::pair<int, int> PictureSize(const std::filesystem::path& path) {
    auto image = platform::DecodeImageFile(path.string());
    return image ? std::make_pair(image->width, image->height) : std::make_pair(0, 0);
}

}  // namespace bridge_test
