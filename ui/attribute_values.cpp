/*
 * Parses attribute texts into integers, rectangles, points, sizes and colour names. Malformed
 * input never fails: ReadInt yields 0 where it finds no digits, and ReadList carries on from
 * there.
 */
#include "ui/attribute_values.h"

#include <limits>

namespace ui::AttributeValue {

namespace {

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

int32_t ReadInt(const char16_t* p, const char16_t** end) {
    const char16_t* s = p;
    while (IsSpace(*s)) ++s;
    bool negative = false;
    if (*s == u'+' || *s == u'-') {
        negative = *s == u'-';
        ++s;
    }
    if (*s < u'0' || *s > u'9') {
        // Points back before the skipped spaces and sign, so the caller sees that nothing was
        // read.
        if (end) *end = p;
        return 0;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; *s >= u'0' && *s <= u'9'; ++s) {
        // Growth stops once the value exceeds 2147483648, which keeps it far inside int64_t, but
        // the remaining digits are still consumed so that `end` lands after the number.
        if (value <= kLimit) value = value * 10 + (*s - u'0');
    }
    if (end) *end = s;
    if (negative) return value >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-value);
    return value >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(value);
}

// Missing entries become 0: "5,,7" read as four values gives 5, 0, 7, 0.
void ReadList(const std::u16string& value, int32_t* out, int count) {
    const char16_t* p = value.c_str();
    for (int i = 0; i < count; ++i) {
        const char16_t* end = p;
        out[i] = ReadInt(p, &end);
        p = end;
        if (*p) ++p;  // the separator, whatever it is
    }
}

Rect ToRect(const std::u16string& value) {
    int32_t v[4];
    ReadList(value, v, 4);
    return Rect(v[0], v[1], v[2], v[3]);
}

Point ToPoint(const std::u16string& value) {
    int32_t v[2];
    ReadList(value, v, 2);
    return Point{v[0], v[1]};
}

Size ToSize(const std::u16string& value) {
    int32_t v[2];
    ReadList(value, v, 2);
    return Size{v[0], v[1]};
}

// An all-blank text gives an empty name; trailing blanks are kept.
std::u16string ToColorName(const std::u16string& value) {
    size_t start = 0;
    while (start < value.size() && value[start] <= 32) ++start;
    return value.substr(start);
}

int32_t ToSizeValue(const std::u16string& value) {
    if (value == u"stretch") return -1;
    if (value == u"auto") return -2;
    return ToInt(value);
}

}  // namespace ui::AttributeValue
