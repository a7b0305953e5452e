// The picture test and the type refinement of the attachment store.

#include "storage/file_type.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/file.h"
#include "base/string_helpers.h"

namespace {

constexpr size_t kImageHeadLength = 32;

struct ImageSignature {
    std::string_view bytes;
    size_t offset;
    const char* name;
};

using namespace std::string_view_literals;

// No signature is the beginning of another, so at most one matches. WebP is a RIFF container
// with the form type "WEBP" at offset 8; other RIFF files (WAV, AVI) are no pictures.
constexpr ImageSignature kImageSignatures[] = {
    {"\x89PNG\r\n\x1a\n"sv, 0, "png"},
    {"\xFF\xD8\xFF"sv, 0, "JPEG"},
    {"\x00\x00\x01\x00\x01\x00\x00\x00"sv, 0, "ico"},
    {"BM"sv, 0, "bmp"},
    {"GIF89a"sv, 0, "gif"},
    {"<?xml ve"sv, 0, "svg"},
    {"<svg xml"sv, 0, "svg"},
    {"<svg ver"sv, 0, "svg"},
    {"II*"sv, 0, "tiff"},
    {"MM\x00*"sv, 0, "tiff"},
};

bool head_has(const unsigned char* head, std::string_view bytes, size_t offset) {
    return std::memcmp(head + offset, bytes.data(), bytes.size()) == 0;
}

// The beginning of the SVG namespace address, up to and including the W3C's host.
constexpr std::string_view kW3cPrefix = "http://www.w3.org";

}  // namespace

std::string detect_image_type(const std::string& path, bool& is_picture) {
    is_picture = false;
    unsigned char head[kImageHeadLength] = {};
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) return "Unknown";
    (void)std::fread(head, 1, sizeof head, file);
    std::fclose(file);

    if (head_has(head, "RIFF"sv, 0) && head_has(head, "WEBP"sv, 8)) {
        is_picture = true;
        return "webp";
    }
    for (const ImageSignature& signature : kImageSignatures) {
        if (head_has(head, signature.bytes, signature.offset)) {
            is_picture = true;
            return signature.name;
        }
    }
    return "Unknown";
}

std::string refine_media_type(const std::string& type, const std::string& path,
                              const std::string& head) {
    const std::string extension = ToLower(File(path).extension());
    if (type == "audio/x-ms-wma" && extension == "wmv") return "video/x-ms-wma";
    if (type == "audio/x-pn-realaudio" && (extension == "rmvb" || extension == "rm")) {
        return "video/x-pn-realaudio";
    }
    if (type == "text/plain" && head.find("svg") != std::string::npos &&
        head.find(kW3cPrefix) != std::string::npos &&
        head.find("<?xml version") != std::string::npos) {
        return "image/svg+xml";
    }
    return type;
}
