#pragma once
// How attribute values from skins and code read as numbers: like the C library's wide integer
// reader (leading white space, an optional sign, digits; anything after the digits ignored, no
// digits 0, values beyond 32 bits saturated), and lists of numbers that skip exactly one
// character (the comma) between numbers, a missing number reading 0.

#include <cstdint>
#include <string>

#include "ui/rect.h"

namespace ui::AttributeValue {

// Reads one number from `p`; `end` (when given) gets the first character after the digits, or
// `p` itself when there were none.
int32_t ReadInt(const char16_t* p, const char16_t** end = nullptr);
inline int32_t ToInt(const std::u16string& value) { return ReadInt(value.c_str()); }
// The first `count` numbers of the list into `out`.
void ReadList(const std::u16string& value, int32_t* out, int count);
Rect ToRect(const std::u16string& value);
Point ToPoint(const std::u16string& value);
Size ToSize(const std::u16string& value);
// "stretch" -1, "auto" -2, else a number.
int32_t ToSizeValue(const std::u16string& value);
// A colour name: the text after its leading characters up to code 32.
std::u16string ToColorName(const std::u16string& value);
// Exactly "true".
inline bool ToBool(const std::u16string& value) { return value == u"true"; }

}  // namespace ui::AttributeValue
