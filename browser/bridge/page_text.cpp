/*
 * Checks text for valid UTF-8, repairs it and wraps it as a small JSON object. The checker reads
 * the bytes once, front to back. The repair runs only when the checker refuses, by a round trip
 * through wide text, so valid text costs one scan and no conversion.
 */
#include "browser/bridge/page_text.h"

#include <json/json.h>

#include "platform/code_page.h"

namespace vux_comp {

// Strict well-formedness (no surrogates, no overlongs, nothing above U+10FFFF).
bool IsWellFormedUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = p[i];
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        int trail;
        // lo and hi narrow the second byte only. E0 80 would begin an overlong form, ED A0 is the
        // surrogate D800, and F4 90 lies above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            trail = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            trail = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            trail = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Keeps the reads below inside the text: with n = 3, i = 1 and trail = 2 only two bytes
        // are left, 2 <= 2 holds, and p[3] is never read.
        if (n - i <= static_cast<size_t>(trail)) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (int k = 2; k <= trail; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += trail + 1;
    }
    return true;
}

std::string WellFormedUtf8(std::string bytes) {
    if (IsWellFormedUtf8(bytes)) return bytes;
    return platform::WideToMultiByte(platform::kCodePageUtf8,
                                     platform::MultiByteToWide(platform::kCodePageUtf8, bytes));
}

std::string MessageJson(const std::string& text) {
    Json::Value v(Json::objectValue);
    v["message"] = text;
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, v);
}

}  // namespace vux_comp
