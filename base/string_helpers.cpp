/*
 * Converts between numbers and text, and searches, splits, trims and decodes byte strings. ToLower
 * and TrimSpaces touch ASCII bytes alone, so UTF-8 sequences pass through them unchanged. The
 * functions keep no state; results come back by value, except that ReplaceAll edits its argument
 * and one SplitString fills the caller's vector. A failed read or search yields 0, an empty string
 * or -1 instead of an error.
 */
#include "base/string_helpers.h"

#include <cctype>
#include <sstream>

namespace {

template <typename T>
T ReadNumber(const std::string& text) {
    std::istringstream in(text);
    T value = 0;
    // A number out of range also fails the stream, which by then has stored the nearest limit in
    // value, so 0 is returned explicitly. "12ab" reads as 12.
    if (!(in >> value)) return 0;
    return value;
}

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

int32_t StringToInt(const std::string& text) { return ReadNumber<int32_t>(text); }

int64_t StringToInt64(const std::string& text) { return ReadNumber<int64_t>(text); }

std::string IntToPaddedString(int32_t value, int32_t width) {
    if (value < 0) {
        // The magnitude in 64 bits, so the smallest value has one too.
        const int64_t magnitude = -static_cast<int64_t>(value);
        std::string digits = std::to_string(magnitude);
        // The sign takes one of the width places: -5 at width 4 leaves 3 for digits and gives
        // "-005".
        const int32_t inner = width - 1;
        if (inner > 0 && digits.size() < static_cast<size_t>(inner)) {
            digits.insert(0, static_cast<size_t>(inner) - digits.size(), '0');
        }
        return "-" + digits;
    }
    std::string digits = std::to_string(value);
    if (width > 0 && digits.size() < static_cast<size_t>(width)) {
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    }
    return digits;
}

std::string Int64ToString(int64_t value) { return std::to_string(value); }

std::string UIntToString(uint32_t value) { return std::to_string(value); }

std::string ToLower(const std::string& text) {
    std::string out(text.c_str());
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement) {
    if (pattern.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(pattern, pos)) != std::string::npos) {
        text.replace(pos, pattern.size(), replacement);
        // Going on behind the inserted text keeps the loop finite: replacing "a" with "aa" would
        // otherwise match its own output forever.
        pos += replacement.size();
    }
}

std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        // Both digits must exist: "%41" has n = 3, so 0 + 2 < 3 holds and it becomes "A", while
        // "%4" is copied as it is.
        if (text[i] == '%' && i + 2 < n) {
            out.push_back(
                static_cast<char>(16 * HexDigitValue(text[i + 1]) + HexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::string> SplitString(const std::string& text, const std::string& separators) {
    std::vector<std::string> pieces;
    SplitString(text, separators, pieces);
    return pieces;
}

void SplitString(const std::string& text, const std::string& separators,
                 std::vector<std::string>& out) {
    out.clear();
    const std::string whole(text.c_str());
    size_t pos = 0;
    while (pos < whole.size()) {
        // Skipping a whole run of separators here is why no empty piece arises: ",a,,b" split at
        // "," gives "a" and "b".
        const size_t start = whole.find_first_not_of(separators, pos);
        if (start == std::string::npos) break;
        size_t end = whole.find_first_of(separators, start);
        if (end == std::string::npos) end = whole.size();
        out.push_back(whole.substr(start, end - start));
        pos = end;
    }
}

std::string TrimSpaces(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::string StringVectorAt(const std::vector<std::string>& list, size_t index) {
    return index < list.size() ? list[index] : std::string();
}

int32_t StringVectorCount(const std::vector<std::string>& list, const std::string& text) {
    int32_t count = 0;
    for (const auto& item : list) {
        if (item == text) ++count;
    }
    return count;
}

int32_t StringVectorLastIndexOf(const std::vector<std::string>& list, const std::string& text) {
    // i runs one above the index because an unsigned counter cannot pass below 0 to end the loop.
    for (size_t i = list.size(); i > 0; --i) {
        if (list[i - 1] == text) return static_cast<int32_t>(i - 1);
    }
    return -1;
}
