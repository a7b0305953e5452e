#pragma once
// Row texts and tooltips of the desktop widget and the reminder pop-up, cut to what can show.
// A page or a store may hand over a title of a million characters; shaped whole it would cost
// a second on every repaint. The label's own end ellipsis still places the visible "…".

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/string_util.h"

namespace row_text {

// More than any row shows: the rows are at most 420 px wide and no glyph of their fonts is
// narrower than 2 px.
inline constexpr size_t kRowUnits = 256;
// A tooltip wraps at 300 px: about ten lines.
inline constexpr size_t kTooltipUnits = 200;

// `text` when it has at most `units` UTF-16 units; otherwise its first `units` - 1 units (one
// fewer where the cut would split a surrogate pair) followed by "…".
inline std::u16string Cut(std::u16string_view text, size_t units) {
    if (text.size() <= units) return std::u16string(text);
    size_t keep = units > 0 ? units - 1 : 0;
    if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
    std::u16string out(text.substr(0, keep));
    out += u'\u2026';
    return out;
}

// One line for a row: line feeds removed, then cut. Reads no further than the cut needs.
inline std::u16string OneLine(std::u16string_view text, size_t units = kRowUnits) {
    std::u16string line;
    line.reserve(std::min(text.size(), units + 1));
    for (size_t i = 0; i < text.size() && line.size() <= units; ++i) {
        if (text[i] != u'\n') line += text[i];
    }
    return Cut(line, units);
}

// The same from UTF-8: only the prefix that can show is converted.
inline std::u16string OneLineFromUtf8(std::string_view text, size_t units = kRowUnits) {
    // A unit takes at most three bytes (four bytes give two): this prefix holds more than the cut.
    const size_t bytes = (units + 1) * 3;
    if (text.size() <= bytes) return OneLine(vbase::Utf8ToUtf16(std::string(text)), units);
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    std::u16string line = OneLine(vbase::Utf8ToUtf16(std::string(text.substr(0, end))), units);
    if (line.empty() || line.back() != u'\u2026') line += u'\u2026';
    return line;
}

}  // namespace row_text
