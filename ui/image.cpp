/*
 * Turns an image attribute string into an image record, and a picture file into owned frames.
 * SetImageString drops the old picture, resets the fields and then parses the text in one pass
 * from left to right, where a later key overwrites an earlier one. LoadFromFile moves the decoded
 * frames into an ImageInfo, whose destructor releases them. GetCurrentFrameDelay depends on the
 * picture and the frame position, both of which ClearCache resets.
 */
#include "ui/image.h"

#include <limits>

#include "platform/image_codec.h"
#include "ui/attribute_values.h"
#include "ui/dpi_scale.h"
#include "ui/string_helper.h"

namespace ui {
namespace {

inline bool IsSpace(char16_t c) { return c >= 1 && c <= 32; }

}  // namespace

ImageInfo::~ImageInfo() {
    for (BitmapHandle frame : frames) ReleaseBitmap(frame);
}

std::unique_ptr<ImageInfo> ImageInfo::LoadFromFile(const std::u16string& path) {
    std::unique_ptr<platform::DecodedImage> decoded = platform::DecodeImageFile(ToNativePath(path));
    if (!decoded) return nullptr;
    std::unique_ptr<ImageInfo> info(new ImageInfo());
    info->width = decoded->width;
    info->height = decoded->height;
    info->path = path;
    info->alpha = decoded->alpha;
    if (decoded->frames.size() > 1) {
        // Integer division drops the last digit: 45 ms is stored as 4, which GetCurrentFrameDelay
        // reads as 40 and raises to 50.
        for (int ms : decoded->delays_ms) info->frame_delays.push_back(ms / 10);
    }
    info->frames = std::move(decoded->frames);
    // The handles belong to info from here on, so none may stay behind in the decoded image.
    decoded->frames.clear();
    return info;
}

void ImageSpec::Reset() {
    text.clear();
    file.clear();
    dest = Rect(-1, -1, -1, -1);
    source = Rect(-1, -1, -1, -1);
    corner = Rect(0, 0, 0, 0);
    fade = 255;
    xtiled = false;
    ytiled = false;
    playcount = -1;
}

void ImageSpec::Parse(const std::u16string& s) {
    const size_t n = s.size();
    size_t p = 0;
    // Affects only the dest items that come after it in the text: destscale='false' has to precede
    // dest to leave it unscaled.
    bool scale_dest = true;
    for (;;) {
        while (p < n && IsSpace(s[p])) ++p;
        const size_t key_start = p;
        while (p < n && s[p] != u'=' && s[p] >= 33) ++p;
        const std::u16string key = s.substr(key_start, p - key_start);
        while (p < n && IsSpace(s[p])) ++p;
        // A plain path such as a.png ends here without any item, and the file name set by
        // SetImageString stands.
        if (p >= n || s[p] != u'=') return;
        ++p;
        while (p < n && IsSpace(s[p])) ++p;
        if (p >= n || s[p] != u'\'') return;
        ++p;
        const size_t value_start = p;
        while (p < n && s[p] != u'\'') ++p;
        if (p >= n) return;  // an unterminated value drops the item
        const std::u16string value = s.substr(value_start, p - value_start);
        ++p;
        if (!value.empty()) {
            if (key == u"file" || key == u"res") {
                file = value;
            } else if (key == u"destscale") {
                scale_dest = value == u"true";
            } else if (key == u"dest") {
                dest = AttributeValue::ToRect(value);
                if (scale_dest) DpiScale::GetInstance().ScaleRect(dest);
            } else if (key == u"source") {
                source = AttributeValue::ToRect(value);
            } else if (key == u"corner") {
                corner = AttributeValue::ToRect(value);
            } else if (key == u"fade") {
                // Only the low eight bits are kept, so 300 becomes 44.
                fade = static_cast<uint8_t>(AttributeValue::ToInt(value) & 0xFF);
            } else if (key == u"xtiled") {
                xtiled = value == u"true";
            } else if (key == u"ytiled") {
                ytiled = value == u"true";
            } else if (key == u"playcount") {
                playcount = AttributeValue::ToInt(value);
            }
        }
        // Another item is read only after a space directly behind the closing quote; any other
        // character ends the parse, and the items already applied stay.
        if (p < n && s[p] == u' ' && p + 1 < n) {
            ++p;
            continue;
        }
        return;
    }
}

void ImageSpec::SetImageString(const std::u16string& attributes) {
    ClearCache();
    Reset();
    text = attributes;
    file = attributes;
    Parse(attributes);
}

void ImageSpec::ClearCache() {
    picture.reset();
    current_frame = 0;
    playing = false;
    completed_loops = 0;
}

int32_t ImageSpec::GetCurrentFrameDelay() const {
    if (!picture || picture->frame_delays.empty() || current_frame < 0 ||
        static_cast<size_t>(current_frame) >= picture->frames.size() ||
        static_cast<size_t>(current_frame) >= picture->frame_delays.size()) {
        return 0;
    }
    int32_t ms = picture->frame_delays[current_frame] * 10;
    if (ms < 30) ms = 100;
    else if (ms < 50) ms = 50;
    return ms;
}

}  // namespace ui
