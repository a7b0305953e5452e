/*
 * Converts, splits, trims and replaces text, and finds how much of a long text is worth laying
 * out. For that cut, BoxedTextEnd turns a box into limits on units and lines, the ShownTextEnd
 * with a break count looks for an earlier end at a line break, and the other ShownTextEnd moves
 * the end to a cluster boundary with the help of ContinuesCluster.
 */
#include "ui/string_helper.h"

#include <glib.h>

#include <algorithm>
#include <cstdarg>
#include <string_view>

#include "base/string_util.h"
#include "platform/code_page.h"

namespace ui::StringHelper {

std::u16string Printf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = vbase::FormatWideStringV(format, args);
    va_end(args);
    return out;
}

bool Utf8ToUtf16(const char* utf8, std::u16string& out) {
    out.clear();
    if (!utf8) return false;
    out = platform::MultiByteToWide(platform::kCodePageUtf8, std::string_view(utf8));
    return true;
}

bool MbcsToUnicode(const std::string& bytes, std::u16string& out, unsigned code_page) {
    out = platform::MultiByteToWide(code_page, bytes);
    return true;
}

bool UnicodeToUtf8(const std::u16string& text, std::string& out) {
    out = platform::WideToMultiByte(platform::kCodePageUtf8, text);
    return true;
}

// For "a==b=" split at "=", the empty pieces between the first two delimiters and after the last
// are dropped, leaving a and b. When no delimiter is left, start ends up past the text and the
// loop stops.
std::vector<std::u16string> Split(const std::u16string& text, const std::u16string& delimiters) {
    std::vector<std::u16string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(delimiters, start);
        const size_t stop = end == std::u16string::npos ? text.size() : end;
        if (stop > start) pieces.emplace_back(text, start, stop - start);
        start = stop + 1;
    }
    return pieces;
}

int ReplaceAll(const std::u16string& find, const std::u16string& replace, std::u16string& text) {
    // An empty string is found at every position, so the loop below would never end.
    if (find.empty()) return 0;
    int count = 0;
    size_t pos = 0;
    while ((pos = text.find(find, pos)) != std::u16string::npos) {
        text.replace(pos, find.size(), replace);
        // Going on behind the inserted text keeps a replacement that holds the search text, such
        // as aa for a, from looping forever.
        pos += replace.size();
        ++count;
    }
    return count;
}

void TrimRight(std::u16string& text) {
    size_t end = text.size();
    while (end > 0 && IsTrimmedChar(text[end - 1])) --end;
    text.erase(end);
}

std::u16string NormalizeSlashes(const std::u16string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i] == u'/' ? u'\\' : text[i];
        out.push_back(c);
        if (c != u'\\' || i + 1 >= text.size()) continue;
        const char16_t next = text[i + 1] == u'/' ? u'\\' : text[i + 1];
        if (next == u'\\') ++i;  // the pair collapses; the pass goes on after it
    }
    return out;
}

}  // namespace ui::StringHelper

namespace ui {

std::string ToNativePath(const std::u16string& path) {
    std::string out = platform::WideToMultiByte(platform::kCodePageUtf8, path);
    // Bytes can be compared one by one here: UTF-8 writes non-ASCII characters with bytes of 0x80
    // and up, so a backslash byte is a real backslash.
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

}  // namespace ui

namespace ui {

namespace {

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Whether the code point at `i` continues the cluster before it: a mark (accents, variation
// selectors), a joiner or what a joiner joins, an emoji modifier, the second half of a pair or
// the LF of a CR LF.
bool ContinuesCluster(std::u16string_view text, size_t i) {
    if (i == 0) return false;
    const char16_t c = text[i];
    if (IsLowSurrogate(c) && IsHighSurrogate(text[i - 1])) return true;
    if (c == u'\n') return text[i - 1] == u'\r';
    size_t before = i - 1;
    if (IsLowSurrogate(text[before]) && before > 0 && IsHighSurrogate(text[before - 1])) --before;
    if (text[before] == 0x200D) return true;
    // A pair is joined into its code point before the tests: D83C DFFB gives 0x10000 + 0xF000 +
    // 0x3FB = 0x1F3FB, an emoji modifier. A lone surrogate is tested as it stands.
    gunichar point = c;
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        point = 0x10000 + ((gunichar{c} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    if (point == 0x200D || (point >= 0x1F3FB && point <= 0x1F3FF)) return true;
    return g_unichar_ismark(point) != FALSE;
}

}  // namespace

// Walks unit by unit, noting where the current cluster starts, then checks whether the cut splits
// one. For "abe" followed by a combining accent and 3 units, the cut falls before the accent, so
// the end goes back to 2 and the e is left out with its accent.
size_t ShownTextEnd(std::u16string_view text, size_t units) {
    const size_t limit = std::min(units, text.size());
    // Inside a cluster: never between the halves of a pair or of a CR LF.
    const auto inside = [&](size_t at) { return IsLowSurrogate(text[at]) || text[at] == u'\n' ? at - 1 : at; };
    size_t cluster = 0;  // where the cluster being read starts
    size_t i = 0;
    for (; i < limit; ++i) {
        if (!ContinuesCluster(text, i)) {
            cluster = i;
        } else if (i - cluster >= kLongestShownCluster) {
            // A cluster starting at 10 is cut at 42, or at 41 when 42 would split a pair.
            return inside(i);
        }
    }
    if (i == text.size() || !ContinuesCluster(text, i)) return i;
    // The cut falls inside a cluster: before it, or inside the first one.
    return cluster > 0 ? cluster : inside(i);
}

namespace {

bool IsShownLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

}  // namespace

size_t ShownTextEnd(std::u16string_view text, size_t units, size_t breaks) {
    const size_t end = std::min(units, text.size());
    size_t seen = 0;
    for (size_t i = 0; i < end; ++i) {
        if (!IsShownLineBreak(text[i])) continue;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        if (++seen >= breaks) return ShownTextEnd(text, i + 1);
    }
    return ShownTextEnd(text, end);
}

size_t BoxedTextEnd(std::u16string_view text, int32_t width, int32_t height, int32_t line) {
    const auto side = [](int32_t v) { return static_cast<size_t>(v < 0 ? kShownScreenSide : std::min(v, kShownScreenSide)); };
    // At least 1, so that a line height of zero or less does not divide by zero; narrow has the
    // same floor for lines under 6 pixels.
    const size_t tall = static_cast<size_t>(std::clamp(line, 1, kShownScreenSide));
    const size_t narrow = std::max<size_t>(1, tall / 6);
    // A box of 120 x 40 with 12-pixel lines gives 40 / 12 + 2 = 5 lines of 120 / 2 + 2 = 62 units,
    // so 310 units.
    const size_t lines = side(height) / tall + 2;
    const size_t per_line = side(width) / narrow + 2;
    // Both at most a few thousand: the product fits.
    const size_t units = std::min(lines * per_line, kMostShownUnits);
    return ShownTextEnd(text, units, lines);
}

}  // namespace ui
