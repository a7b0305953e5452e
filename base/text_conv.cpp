/*
 * Converts between ANSI, UTF-8 and UTF-16 with UTF-16 as the pivot: a narrow-to-narrow conversion
 * decodes to UTF-16 and then encodes again. The converters return early on empty input and pass
 * their result through CutAtZero last, so text behind an embedded zero is lost.
 */
#include "base/text_conv.h"

namespace {

std::string CutAtZero(std::string text) {
    const size_t zero = text.find('\0');
    // The zero itself goes too: "ab", a zero and "cd" come back as "ab".
    if (zero != std::string::npos) text.resize(zero);
    return text;
}

std::u16string CutAtZero(std::u16string text) {
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos) text.resize(zero);
    return text;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi, unsigned code_page) {
    if (ansi.empty()) return {};
    const std::u16string wide = platform::MultiByteToWide(code_page, ansi);
    return CutAtZero(platform::WideToMultiByte(platform::kCodePageUtf8, wide));
}

std::string Utf8ToAnsi(const std::string& utf8, unsigned code_page) {
    if (utf8.empty()) return {};
    const std::u16string wide = platform::MultiByteToWide(platform::kCodePageUtf8, utf8);
    return CutAtZero(platform::WideToMultiByte(code_page, wide));
}

std::u16string AnsiToWide(const std::string& ansi, unsigned code_page) {
    if (ansi.empty()) return {};
    std::u16string wide = platform::MultiByteToWide(code_page, ansi);
    // Just the first unit is tested, so a second U+FEFF would stay. Utf8ToWide has no such step.
    if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
    return CutAtZero(std::move(wide));
}

std::string WideToAnsi(const std::u16string& wide, unsigned code_page) {
    if (wide.empty()) return {};
    return CutAtZero(platform::WideToMultiByte(code_page, wide));
}

std::u16string Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    return CutAtZero(platform::MultiByteToWide(platform::kCodePageUtf8, utf8));
}

std::string WideToUtf8(const std::u16string& wide) {
    if (wide.empty()) return {};
    return CutAtZero(platform::WideToMultiByte(platform::kCodePageUtf8, wide));
}
