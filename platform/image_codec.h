#pragma once
// Picture decoding, quarter turns and the one PNG scaler, over gdk-pixbuf and cairo (no GTK; any
// thread).
//
// Only PNG, JPEG, GIF, BMP and ICO are decoded: the format and the size are read from the file
// first, and a picture of more than 16,384 pixels per side or 64 megapixels is refused before
// anything is decoded. Frames are premultiplied ARGB32 cairo surfaces, fully composited; an
// animation whose frames together would pass 256 MiB is refused. Every refusal leaves one trace
// line.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

inline constexpr int kMaxImageSide = 16384;
inline constexpr int64_t kMaxImagePixels = 64LL * 1024 * 1024;
inline constexpr int64_t kMaxImageFrameBytes = 256LL * 1024 * 1024;

struct DecodedImage {
    DecodedImage() = default;
    ~DecodedImage();
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    int width = 0;
    int height = 0;
    // One surface per frame (owned) and, for animations, each frame's delay in milliseconds as
    // the decoder reports it.
    std::vector<cairo_surface_t*> frames;
    std::vector<int> delays_ms;
    // The picture has an alpha channel and some alpha byte is not 255.
    bool alpha = false;
};

// The picture in the file, or none (missing, refused, undecodable).
std::unique_ptr<DecodedImage> DecodeImageFile(const std::string& path);

// A copy of the picture (ARGB32) turned by `quarter_turns` × 90 degrees clockwise; the caller
// owns it.
cairo_surface_t* RotateImage(cairo_surface_t* source, int quarter_turns);

// Scales the whole picture of `source` into width × height (aspect ratio not kept, alpha kept)
// and writes it to `target` as PNG. False when nothing was written.
bool ResizeImageToPng(const std::string& source, const std::string& target, int width,
                      int height);

}  // namespace platform
