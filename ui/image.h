#pragma once
// Pictures of controls: the image attribute string and record (`ImageSpec`), and the decoded
// picture shared by every control that shows the same file (`ImageInfo`, kept in the registry's
// image cache while anyone holds it).
//
// Decoding goes through platform/image_codec.h: PNG, JPEG, GIF (all frames), BMP and ICO only.
// The alpha flag is "the decoded picture has an alpha channel and some alpha byte is not 255".
// Frame delays are kept in hundredths of a second (the decoder's milliseconds / 10), so the GIF
// timing below applies to them unchanged.
//
// Thread: the UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/rect.h"
#include "ui/render_objects.h"

namespace ui {

class ImageInfo {
public:
    ~ImageInfo();
    ImageInfo(const ImageInfo&) = delete;
    ImageInfo& operator=(const ImageInfo&) = delete;

    // The picture of the file, or none when it is missing, refused or cannot be decoded.
    static std::unique_ptr<ImageInfo> LoadFromFile(const std::u16string& path);

    int32_t width = 0;
    int32_t height = 0;
    std::u16string path;  // the cache key
    bool alpha = false;
    bool cached = false;
    // One delay per frame in hundredths of a second; empty for a single frame.
    std::vector<int32_t> frame_delays;
    // One picture per frame, owned.
    std::vector<BitmapHandle> frames;

private:
    ImageInfo() = default;
};

struct ImageSpec {
    std::u16string text;
    std::u16string file;
    Rect dest{-1, -1, -1, -1};
    Rect source{-1, -1, -1, -1};
    Rect corner{0, 0, 0, 0};
    uint8_t fade = 255;
    bool xtiled = false;
    bool ytiled = false;
    int32_t playcount = -1;

    std::shared_ptr<ImageInfo> picture;
    int32_t current_frame = 0;
    bool playing = false;
    int32_t completed_loops = 0;

    // Attribute defaults (text and file emptied); the picture and the playback stay.
    void Reset();
    // Applies the key='value' items of the text; keys not present keep their values.
    void Parse(const std::u16string& attributes);
    // What every setter of an image record does: ClearCache, Reset, text and file = the
    // string, Parse.
    void SetImageString(const std::u16string& attributes);
    // Drops the picture and rewinds the playback.
    void ClearCache();
    // Milliseconds of the current frame: below 30 → 100, 30 to 49 → 50. 0 without a picture,
    // without delays, or past the last frame.
    int32_t GetCurrentFrameDelay() const;
};

}  // namespace ui
