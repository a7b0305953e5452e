/*
 * Pins the edge cases of the small string helpers: number parsing and printing, case, replacement,
 * URL decoding, splitting, trimming and lookups in string vectors. Most tests walk a table and
 * name the failing row with SCOPED_TRACE. Bad input gives a fixed fallback such as 0, an empty
 * string or -1, so a caller cannot tell "abc" from "0" by the result of StringToInt.
 */
#include "base/string_helpers.h"

#include <gtest/gtest.h>

TEST(StringHelpers, StringToIntReadsLikeAStream) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit, so "0x10" gives 0. One past the largest value, 2147483648, gives 0 as well and is
    // not clamped.
    const Case cases[] = {
        {"42", 42}, {"  -17abc", -17}, {"+8", 8}, {"\t 5 6", 5}, {"abc", 0}, {"", 0},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", 0}, {"0x10", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StringToInt(c.text), c.value);
    }
    EXPECT_EQ(StringToInt64("1702345678901"), 1702345678901LL);
    EXPECT_EQ(StringToInt64(" -9223372036854775808"), INT64_MIN);
    EXPECT_EQ(StringToInt64("x1"), 0);
}

TEST(StringHelpers, NumbersToText) {
    struct Case {
        int32_t value;
        int32_t width;
        const char* text;
    };
    // The width is a minimum that counts the minus sign, and the zeros go after the sign: -5 in
    // width 3 is "-05". A width of zero or less pads nothing.
    const Case cases[] = {
        {7, 2, "07"}, {123, 2, "123"}, {-5, 3, "-05"}, {0, 0, "0"}, {5, -3, "5"},
        {-5, 0, "-5"}, {-5, 1, "-5"}, {-123, 6, "-00123"}, {INT32_MIN, 0, "-2147483648"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IntToPaddedString(c.value, c.width), c.text);
    }
    EXPECT_EQ(Int64ToString(-9000000000LL), "-9000000000");
    EXPECT_EQ(Int64ToString(0), "0");
    EXPECT_EQ(UIntToString(4294967295u), "4294967295");
}

TEST(StringHelpers, ToLowerLowersAsciiOnlyAndStopsAtZero) {
    // '@' and '[' sit just outside 'A' to 'Z' in ASCII, so they catch a range that is off by one.
    EXPECT_EQ(ToLower("AbC-Z@[中文]"), "abc-z@[中文]");
    EXPECT_EQ(ToLower(std::string("AB\0CD", 5)), "ab");
}

TEST(StringHelpers, ReplaceAllDoesNotSearchWhatItInserted) {
    struct Case {
        std::string text, pattern, replacement, result;
    };
    // The search goes on behind the inserted text: "aaa" with "a" to "aa" ends at six letters,
    // where searching the insertion again would never end. An empty pattern leaves the text alone.
    const Case cases[] = {
        {"a.b.c", ".", "\\.", "a\\.b\\.c"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abab", "ab", "b", "bb"},
        {"xyz", "q", "r", "xyz"},
        {"'it''s'", "'", "''", "''it''''s''"},
        {"abc", "", "x", "abc"},
    };
    // Copies the row, because ReplaceAll changes its first argument in place.
    for (auto c : cases) {
        SCOPED_TRACE(c.text + "/" + c.pattern);
        ReplaceAll(c.text, c.pattern, c.replacement);
        EXPECT_EQ(c.text, c.result);
    }
}

TEST(StringHelpers, UrlDecode) {
    struct Case {
        std::string in, out;
    };
    // A '%' with two characters after it is always consumed, and a character that is no hex digit
    // counts as 0: "%4g" gives 0x40 and "%zz" a zero byte. With fewer than two left, the '%' stays
    // as it is. '+' does not become a space.
    const Case cases[] = {
        {"a%41b", "aAb"},
        {"%zz", std::string(1, '\0')},
        {"a%4", "a%4"},
        {"a%", "a%"},
        {"a+b", "a+b"},
        {"%e4%b8%ad", "中"},
        {"%E4%B8%AD%", "中%"},
        {"%4g", std::string(1, '\x40')},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(UrlDecode(c.in), c.out);
    }
}

TEST(StringHelpers, SplitStringDropsEmptyPieces) {
    struct Case {
        std::string text, separators;
        std::vector<std::string> pieces;
    };
    // Each character of separators splits on its own. The text ends at its first zero byte, so the
    // ",c" behind it in the last row is lost.
    const Case cases[] = {
        {",a,,b,", ",", {"a", "b"}},
        {"a b\tc", " \t", {"a", "b", "c"}},
        {"", ",", {}},
        {",,,", ",", {}},
        {"abc", ",", {"abc"}},
        {std::string("a,b\0,c", 6), ",", {"a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitString(c.text, c.separators), c.pieces);
        // The old element shows that this form replaces the contents of out and does not append.
        std::vector<std::string> out = {"stale"};
        SplitString(c.text, c.separators, out);
        EXPECT_EQ(out, c.pieces);
    }
}

TEST(StringHelpers, TrimSpaces) {
    EXPECT_EQ(TrimSpaces("\tx y  "), "x y");
    EXPECT_EQ(TrimSpaces("x"), "x");
    EXPECT_EQ(TrimSpaces(" \t "), "");
    EXPECT_EQ(TrimSpaces(""), "");
    // Only spaces and tabs are trimmed; line breaks stay.
    EXPECT_EQ(TrimSpaces("\nx\n"), "\nx\n");
}

TEST(StringHelpers, StringVectors) {
    const std::vector<std::string> list = {"a", "b", "b", "bb"};
    EXPECT_EQ(StringVectorAt(list, 1), "b");
    // An index past the end gives an empty string, which looks the same as an empty element.
    EXPECT_EQ(StringVectorAt(list, 4), "");
    EXPECT_EQ(StringVectorAt({}, 0), "");
    EXPECT_EQ(StringVectorCount(list, "b"), 2);
    EXPECT_EQ(StringVectorCount(list, "B"), 0);
    EXPECT_EQ(StringVectorCount({}, "b"), 0);
    EXPECT_EQ(StringVectorLastIndexOf(list, "b"), 2);
    EXPECT_EQ(StringVectorLastIndexOf(list, "a"), 0);
    EXPECT_EQ(StringVectorLastIndexOf(list, "c"), -1);
    EXPECT_EQ(StringVectorLastIndexOf({}, "b"), -1);
    // Compares whole lengths, so "a" with a zero byte behind it is a different string and the
    // match is at 0, not 1.
    EXPECT_EQ(StringVectorLastIndexOf({"a", std::string("a\0", 2)}, "a"), 0);
}
