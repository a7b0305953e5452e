/*
 * Derives the sized copy's path from the picture's own, has the platform scaler write it, and
 * returns that path without looking at the outcome.
 */
#include "bridge/image/resize_image_to_png.h"

#include "base/string_util.h"
#include "platform/image_codec.h"

std::u16string resize_image_to_png(const std::u16string& path, int32_t width, int32_t height) {
    const size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos) return u"";
    const std::u16string name = path.substr(slash + 1);
    const std::u16string stem = name.size() < 4 ? name : name.substr(0, name.size() - 4);
    const std::string size = "_" + std::to_string(width) + "_" + std::to_string(height) + ".png";
    std::u16string copy = path.substr(0, slash + 1) + stem;
    // The suffix is plain ASCII, so copying it char by char into UTF-16 keeps it exact.
    copy.append(size.begin(), size.end());
    const std::string source = vbase::Utf16ToUtf8(path);
    if (source.empty()) return u"";
    platform::ResizeImageToPng(source, vbase::Utf16ToUtf8(copy), width, height);
    return copy;
}
