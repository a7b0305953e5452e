/*
 * Decodes picture files through gdk-pixbuf into cairo surfaces, turns such surfaces and scales a
 * picture into a PNG. Both functions that read a picture go through CheckFile first, so format and
 * size are settled from the header before pixels are allocated. For a GIF, DecodeImageFile also
 * counts the frames from the raw blocks, since their total memory has to be known before decoding.
 * ToSurface then copies each frame into a DecodedImage, which owns the surfaces. Nothing is kept
 * between calls.
 */
#include "platform/image_codec.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/trace.h"

namespace platform {
namespace {

template <typename... Args>
void TraceF(const char* format, Args... args) {
    // A longer message, for example one with a very long path, is cut to 511 characters; snprintf
    // still terminates it.
    char text[512];
    std::snprintf(text, sizeof(text), format, args...);
    Trace(text);
}

bool AcceptedFormat(const char* name) {
    for (const char* ok : {"png", "jpeg", "gif", "bmp", "ico"}) {
        if (std::strcmp(name, ok) == 0) return true;
    }
    return false;
}

// Format and size from the file's header; false (with a trace line) when the picture may not be
// decoded.
bool CheckFile(const std::string& path, int* width, int* height, std::string* format) {
    int w = 0, h = 0;
    GdkPixbufFormat* info = gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
    if (!info) {
        TraceF("image: no picture in %s", path.c_str());
        return false;
    }
    // The name is a fresh allocation that the caller frees, while the format record itself stays
    // with gdk-pixbuf.
    gchar* name = gdk_pixbuf_format_get_name(info);
    *format = name ? name : "";
    g_free(name);
    if (!AcceptedFormat(format->c_str())) {
        TraceF("image: format %s refused: %s", format->c_str(), path.c_str());
        return false;
    }
    // Both limits are needed: 16384x16384 passes the side check but has 268,435,456 pixels and is
    // refused, while 8192x8192 is exactly 67,108,864 and passes.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide ||
        static_cast<int64_t>(w) * h > kMaxImagePixels) {
        TraceF("image: size %dx%d refused: %s", w, h, path.c_str());
        return false;
    }
    *width = w;
    *height = h;
    return true;
}

// A premultiplied ARGB32 copy of the pixbuf; `alpha` is set when a byte of alpha is not 255.
cairo_surface_t* ToSurface(const GdkPixbuf* pixbuf, bool* alpha) {
    const int w = gdk_pixbuf_get_width(pixbuf);
    const int h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int src_stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    // cairo reports failure through a surface in an error state, not a null pointer, so the status
    // has to be asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    const int dst_stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        // Rows are found by stride, not by width, because either side may pad its rows.
        const guchar* s = src + static_cast<size_t>(y) * src_stride;
        uint32_t* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dst_stride);
        for (int x = 0; x < w; ++x, s += channels) {
            // The fourth byte exists only with an alpha channel; without one a pixel has three
            // bytes and counts as opaque.
            const uint32_t a = has_alpha ? s[3] : 255;
            if (a != 255) *alpha = true;
            // Adding 127 rounds the division to the nearest value: 200 at alpha 128 gives (25600 +
            // 127) / 255 = 100. A channel can't exceed its alpha, as premultiplied data requires:
            // 255 gives exactly a.
            const uint32_t r = (s[0] * a + 127) / 255;
            const uint32_t g = (s[1] * a + 127) / 255;
            const uint32_t b = (s[2] * a + 127) / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    // cairo has to be told that the pixels were changed behind its back; the flush above is the
    // other half of that pair.
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The number of images in a GIF file, read from its block structure without decoding; 0 when
// the structure is broken before the first image.
int CountGifFrames(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (!file) return 0;
    std::string bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes.append(buffer, n);
        // Bounds the memory held for the scan: reading ends with the first chunk that passes the
        // limit.
        if (bytes.size() > static_cast<size_t>(kMaxImageFrameBytes)) break;
    }
    std::fclose(file);
    const size_t size = bytes.size();
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    // 13 bytes are the signature and the screen descriptor; "GIF8" matches both GIF87a and GIF89a.
    if (size < 13 || bytes.compare(0, 4, "GIF8") != 0) return 0;
    size_t p = 13;
    // A global colour table follows when the top bit is set, with 2^(n+1) entries of 3 bytes: n =
    // 7 skips 768 bytes.
    if (byte(10) & 0x80) p += 3u << ((byte(10) & 7) + 1);
    // Sub-blocks are a length byte and that many data bytes, ended by a length of 0. A length that
    // points past the end leaves p beyond size, which ends the outer loop too.
    const auto skip_sub_blocks = [&] {
        while (p < size) {
            const size_t length = byte(p++);
            if (length == 0) return;
            p += length;
        }
    };
    int frames = 0;
    while (p < size) {
        const uint8_t b = byte(p++);
        if (b == 0x3B) break;
        if (b == 0x21) {
            ++p;  // the extension label
            skip_sub_blocks();
        } else if (b == 0x2C) {
            // The descriptor's 9 bytes must be present before its last one, the flags, is read.
            if (p + 9 > size) break;
            const uint8_t flags = byte(p + 8);
            p += 9;
            if (flags & 0x80) p += 3u << ((flags & 7) + 1);
            ++p;  // the LZW code size
            skip_sub_blocks();
            // An image whose data is cut short still counts, so the total doesn't fall below what
            // the blocks announce.
            ++frames;
        } else {
            break;
        }
    }
    return frames;
}

}  // namespace

DecodedImage::~DecodedImage() {
    for (cairo_surface_t* frame : frames) cairo_surface_destroy(frame);
}

std::unique_ptr<DecodedImage> DecodeImageFile(const std::string& path) {
    int width = 0, height = 0;
    std::string format;
    if (!CheckFile(path, &width, &height, &format)) return nullptr;
    // Widened before multiplying. The largest picture CheckFile lets through takes 67,108,864 * 4
    // bytes, exactly kMaxImageFrameBytes, so a single frame needs no check of its own.
    const int64_t frame_bytes = static_cast<int64_t>(width) * height * 4;
    int gif_frames = 1;
    if (format == "gif") {
        gif_frames = CountGifFrames(path);
        if (gif_frames <= 0) {
            TraceF("image: broken GIF %s", path.c_str());
            return nullptr;
        }
        // At 1000x1000 a frame takes 4,000,000 bytes, so 67 frames fit and 68 are refused.
        if (gif_frames * frame_bytes > kMaxImageFrameBytes) {
            TraceF("image: %d frames of %s pass the size limit", gif_frames, path.c_str());
            return nullptr;
        }
    }
    GError* error = nullptr;
    GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path.c_str(), &error);
    if (!animation) {
        TraceF("image: cannot decode %s: %s", path.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        return nullptr;
    }
    auto image = std::make_unique<DecodedImage>();
    image->width = gdk_pixbuf_animation_get_width(animation);
    image->height = gdk_pixbuf_animation_get_height(animation);
    bool ok = true;
    // Formats other than GIF keep the count of 1 and come here; delays_ms then stays empty.
    if (gif_frames <= 1 || gdk_pixbuf_animation_is_static_image(animation)) {
        // The animation keeps ownership of this pixbuf, so it is copied before the animation is
        // released and is not unreferenced here.
        GdkPixbuf* pixbuf = gdk_pixbuf_animation_get_static_image(animation);
        cairo_surface_t* frame = pixbuf ? ToSurface(pixbuf, &image->alpha) : nullptr;
        if (frame) image->frames.push_back(frame);
        ok = frame != nullptr;
    } else {
        // The frames one after another on a clock of our own: advancing by a frame's delay
        // reaches the next one.
        // gdk-pixbuf's animation iterator still takes the deprecated GTimeVal.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GTimeVal time = {0, 0};
        GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
        G_GNUC_END_IGNORE_DEPRECATIONS
        for (int i = 0; i < gif_frames && ok; ++i) {
            // The pixbuf belongs to the iterator and may be reused after an advance, so it is
            // copied first. The loop is bounded by the counted frames because an animation may
            // repeat endlessly.
            GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
            cairo_surface_t* frame = pixbuf ? ToSurface(pixbuf, &image->alpha) : nullptr;
            if (!frame) {
                ok = false;
                break;
            }
            image->frames.push_back(frame);
            const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
            image->delays_ms.push_back(delay < 0 ? 0 : delay);
            // The decoder reports -1 for a frame that stays forever. Without a positive delay the
            // clock can't move, and another pass would copy the same picture again.
            if (delay <= 0) break;
            // g_time_val_add takes microseconds: a delay of 100 ms moves the clock by 100,000.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            g_time_val_add(&time, static_cast<glong>(delay) * 1000);
            gdk_pixbuf_animation_iter_advance(iter, &time);
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        g_object_unref(iter);
    }
    g_object_unref(animation);
    // On failure the destructor of image releases the frames copied so far.
    if (!ok || image->frames.empty()) return nullptr;
    return image;
}

cairo_surface_t* RotateImage(cairo_surface_t* source, int quarter_turns) {
    const int w = cairo_image_surface_get_width(source);
    const int h = cairo_image_surface_get_height(source);
    const bool swap = quarter_turns % 2 != 0;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, swap ? h : w, swap ? w : h);
    cairo_t* cr = cairo_create(out);
    // The rotation turns about the origin and moves the picture out of view; the translation
    // brings it back. For one turn a point (x, y) lands at (h - y, x), so the top left corner
    // becomes the top right one.
    switch (quarter_turns % 4) {
    case 1: cairo_translate(cr, h, 0); break;
    case 2: cairo_translate(cr, w, h); break;
    case 3: cairo_translate(cr, 0, w); break;
    default: break;
    }
    cairo_rotate(cr, 90.0 * (quarter_turns % 4) * 3.14159265358979323846 / 180.0);
    cairo_set_source_surface(cr, source, 0, 0);
    // SOURCE copies colour and alpha as they are instead of blending them over the new surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

bool ResizeImageToPng(const std::string& source, const std::string& target, int width,
                      int height) {
    if (width <= 0 || height <= 0 || width > kMaxImageSide || height > kMaxImageSide) return false;
    int w = 0, h = 0;
    std::string format;
    // The size found here isn't used further; the call is made for its refusals.
    if (!CheckFile(source, &w, &h, &format)) return false;
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(source.c_str(), &error);
    if (!pixbuf) {
        TraceF("image: cannot decode %s: %s", source.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        return false;
    }
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_HYPER);
    // The scaled pixbuf is a separate copy, so the original can go before the result is checked.
    g_object_unref(pixbuf);
    if (!scaled) return false;
    const bool saved = gdk_pixbuf_save(scaled, target.c_str(), "png", &error, nullptr);
    g_object_unref(scaled);
    if (!saved) {
        TraceF("image: cannot write %s: %s", target.c_str(), error ? error->message : "?");
        if (error) g_error_free(error);
        // A failed save can leave part of a file behind, which must not pass for a picture.
        std::remove(target.c_str());
    }
    return saved;
}

}  // namespace platform
