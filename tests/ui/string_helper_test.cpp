/*
 * Checks the string helpers for splitting, replacing, trimming, slashes, formatting and conversion
 * between UTF-16 and byte encodings. The helpers are called as static functions and the tests
 * share no state, so they can run in any order. Tables pair an input with its wanted result, with
 * the weight on edge cases such as empty text, runs of delimiters and malformed bytes.
 */
#include "ui/string_helper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui {
namespace {

TEST(StringHelper, Split) {
    struct Case {
        std::u16string text;
        std::u16string delimiters;
        std::vector<std::u16string> pieces;
    };
    // Each character of the delimiter string splits by itself, as "=;" shows, and empty pieces are
    // dropped, so ",,," gives an empty list and not four empty strings.
    const Case cases[] = {
        {u",a,,b,", u",", {u"a", u"b"}},
        {u"", u",", {}},
        {u",,,", u",", {}},
        {u"a=b;c", u"=;", {u"a", u"b", u"c"}},
        {u"no delimiter", u",", {u"no delimiter"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringHelper::Split(c.text, c.delimiters), c.pieces);
    }
}

TEST(StringHelper, ReplaceAll) {
    struct Case {
        std::u16string find;
        std::u16string replace;
        std::u16string text;
        std::u16string result;
        int count;
    };
    // Matches are taken from the left without overlap: "aa" is found in "aaaa" at 0 and at 2,
    // which makes two replacements. An empty search text matches nothing, since it would otherwise
    // match at every position without end.
    const Case cases[] = {
        {u"aa", u"a", u"aaaa", u"aa", 2},
        {u"", u"x", u"abc", u"abc", 0},
        {u"a", u"aa", u"aba", u"aabaa", 2},  // replacements are not searched again
        {u"\\n", u"\n", u"x\\ny\\n", u"x\ny\n", 2},
        {u"q", u"", u"abc", u"abc", 0},
    };
    for (const auto& c : cases) {
        // ReplaceAll edits its third argument in place and returns the number of replacements, so
        // a const case needs a copy.
        std::u16string text = c.text;
        EXPECT_EQ(StringHelper::ReplaceAll(c.find, c.replace, text), c.count);
        EXPECT_EQ(text, c.result);
    }
}

TEST(StringHelper, TrimRightRemovesBlanksAndCodesBelow30) {
    struct Case {
        std::u16string text;
        std::u16string result;
    };
    // Trimming stops at the first character from the right that is kept: in the third case the two
    // blanks go and the 31 before them stays. Blanks on the left are not touched.
    const Case cases[] = {
        {u"ab \t\r\n\x1d", u"ab"},
        {u"ab\x1e", u"ab\x1e"},  // 30 and 31 stay
        {u"ab\x1f  ", u"ab\x1f"},
        {u" \t ", u""},
        {u"  ab", u"  ab"},
    };
    for (const auto& c : cases) {
        std::u16string text = c.text;
        StringHelper::TrimRight(text);
        EXPECT_EQ(text, c.result);
    }
}

TEST(StringHelper, NormalizeSlashes) {
    // Forward slashes become backslashes, and a pair of separators becomes one in a single pass.
    // So four give two, and three give two as well: one for the pair and one for the slash left
    // over.
    EXPECT_EQ(StringHelper::NormalizeSlashes(u"a/b//c"), u"a\\b\\c");
    EXPECT_EQ(StringHelper::NormalizeSlashes(u"a\\\\\\b"), u"a\\\\b");  // three become two
    EXPECT_EQ(StringHelper::NormalizeSlashes(u"\\\\\\\\"), u"\\\\");
    EXPECT_EQ(StringHelper::NormalizeSlashes(u"/\\x/"), u"\\x\\");
    EXPECT_EQ(StringHelper::NormalizeSlashes(u""), u"");
}

TEST(StringHelper, PrintfTakesWideAndNarrowArguments) {
    // The plain %s takes UTF-16 text here, unlike in the C library's printf; %hs is the one for
    // narrow text.
    EXPECT_EQ(StringHelper::Printf(u"%s-%d-%hs-%c", u"宽字", 42, "narrow", u'x'),
              u"宽字-42-narrow-x");
    EXPECT_EQ(StringHelper::Printf(u"Failed to load xml file %s", u"main/main.xml"),
              u"Failed to load xml file main/main.xml");
    // Longer than the first 1,024-character attempt: the whole text comes back.
    const std::u16string long_text(5000, u'z');
    EXPECT_EQ(StringHelper::Printf(u"<%s>", long_text.c_str()), u"<" + long_text + u">");
    EXPECT_EQ(StringHelper::Printf(u"%n"), u"");  // a formatting error gives ""
}

TEST(StringHelper, Utf8ToUtf16IsLenient) {
    struct Case {
        const char* utf8;
        std::u16string result;
    };
    // Malformed bytes do not make the call fail; they turn into U+FFFD. The cut-off sequence of
    // two bytes gives one mark, while the overlong form gives one for each of its two bytes.
    const Case cases[] = {
        {"plain", u"plain"},
        {"\xE4\xB8\xAD\xE6\x96\x87", u"中文"},
        {"a\xFF" "b", u"a\uFFFDb"},
        {"a\xE4\xB8", u"a\uFFFD"},          // cut-off sequence at the end
        {"\xC0\xAFx", u"\uFFFD\uFFFDx"},     // overlong form
        {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
        {"", u""},
    };
    for (const auto& c : cases) {
        // The old content shows that the output is replaced, not appended to. A null input, below,
        // empties it as well, though the call returns false.
        std::u16string out = u"old";
        EXPECT_TRUE(StringHelper::Utf8ToUtf16(c.utf8, out));
        EXPECT_EQ(out, c.result);
    }
    std::u16string out = u"old";
    EXPECT_FALSE(StringHelper::Utf8ToUtf16(nullptr, out));
    EXPECT_EQ(out, u"");
}

TEST(StringHelper, MbcsToUnicodeAndBack) {
    std::u16string out;
    // 65001 is the Windows code page number for UTF-8 and 936 the one for simplified Chinese
    // (GBK); the same two characters are read from both.
    EXPECT_TRUE(StringHelper::MbcsToUnicode("\xE4\xB8\xAD\xE6\x96\x87", out, 65001));
    EXPECT_EQ(out, u"中文");
    EXPECT_TRUE(StringHelper::MbcsToUnicode("\xD6\xD0\xCE\xC4", out, 936));
    EXPECT_EQ(out, u"中文");
    // The whole length counts, zero bytes included.
    EXPECT_TRUE(StringHelper::MbcsToUnicode(std::string("a\0b", 3), out, 65001));
    // The length is passed because a string built from the bare literal would end at its zero
    // character.
    EXPECT_EQ(out, std::u16string(u"a\0b", 3));

    std::string utf8;
    EXPECT_TRUE(StringHelper::UnicodeToUtf8(u"中", utf8));
    EXPECT_EQ(utf8, "\xE4\xB8\xAD");
    // A lone high surrogate has no UTF-8 form, so it is written as EF BF BD, the three bytes of
    // U+FFFD, and the call still succeeds.
    EXPECT_TRUE(StringHelper::UnicodeToUtf8(std::u16string(1, char16_t(0xD800)), utf8));
    EXPECT_EQ(utf8, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ui
