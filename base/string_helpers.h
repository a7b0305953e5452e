#pragma once
// Texts of numbers and small text and text-list helpers. Pure functions on values.

#include <cstdint>
#include <string>
#include <vector>

// A decimal number from the start of the text (leading white space, optional sign), read as a
// stream reads it; 0 when none can be read or it does not fit.
int32_t StringToInt(const std::string& text);
int64_t StringToInt64(const std::string& text);

// Decimal digits with "0" in front up to `width` characters; a negative value is "-" followed
// by its magnitude padded to width - 1.
std::string IntToPaddedString(int32_t value, int32_t width);
std::string Int64ToString(int64_t value);
std::string UIntToString(uint32_t value);

// A copy up to the first zero byte with A-Z lowered; every other byte stays.
std::string ToLower(const std::string& text);

// Replaces every occurrence of `pattern`; text a replacement brings in is not searched again.
// An empty pattern changes nothing.
void ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);

// The value of a hexadecimal digit (either case); 0 for any other character.
int HexDigitValue(char c);

// "%XY" becomes the byte 16*X+Y (a non-hex digit counts 0); a "%" among the last two
// characters and "+" stay as they are.
std::string UrlDecode(const std::string& text);

// The non-empty pieces between runs of separator characters; the text ends at its first zero.
std::vector<std::string> SplitString(const std::string& text, const std::string& separators);
// The same, filling `out` (cleared first).
void SplitString(const std::string& text, const std::string& separators,
                 std::vector<std::string>& out);

// Without the blanks and tabs at both ends; a text of only blanks and tabs gives "".
std::string TrimSpaces(const std::string& text);

// The element at `index`, "" when the index is not below the size.
std::string StringVectorAt(const std::vector<std::string>& list, size_t index);
// How many elements equal `text` exactly.
int32_t StringVectorCount(const std::vector<std::string>& list, const std::string& text);
// Index of the last element equal to `text`; -1 when none.
int32_t StringVectorLastIndexOf(const std::vector<std::string>& list, const std::string& text);
