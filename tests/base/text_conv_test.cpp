/*
 * Pins the conversions between narrow, UTF-8 and UTF-16 text, where the narrow side is UTF-8 by
 * default and GBK when that code page is passed. Bad input is never reported: it shows up only as
 * replacement characters in the result. Results also stop at the first zero, even when the input's
 * length goes beyond it.
 */
#include "base/text_conv.h"

#include <gtest/gtest.h>

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    // Taking ints lets a caller mix character literals with values above 127, which a list of
    // signed chars would reject as narrowing.
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// "中文" in GBK (code page 936).
const std::string kGbkChinese = Bytes({0xD6, 0xD0, 0xCE, 0xC4});

}  // namespace

TEST(TextConv, AnsiIsUtf8AndKeepsWellFormedText) {
    const std::string text = "收集箱 notes ✓ 😀";
    EXPECT_EQ(AnsiToUtf8(text), text);
    EXPECT_EQ(Utf8ToAnsi(text), text);
    EXPECT_EQ(AnsiToWide(text), u"收集箱 notes ✓ 😀");
    EXPECT_EQ(WideToAnsi(u"收集箱 notes ✓ 😀"), text);
    EXPECT_EQ(Utf8ToWide(text), u"收集箱 notes ✓ 😀");
    EXPECT_EQ(WideToUtf8(u"收集箱 notes ✓ 😀"), text);
}

TEST(TextConv, EmptyInputGivesEmptyOutput) {
    EXPECT_EQ(AnsiToUtf8(""), "");
    EXPECT_EQ(Utf8ToAnsi(""), "");
    EXPECT_EQ(AnsiToWide(""), u"");
    EXPECT_EQ(WideToAnsi(u""), "");
    EXPECT_EQ(Utf8ToWide(""), u"");
    EXPECT_EQ(WideToUtf8(u""), "");
    EXPECT_EQ(AnsiToUtf8("", platform::kCodePageGbk), "");
}

TEST(TextConv, Gbk936RoundTripsThroughTheCodePageParameter) {
    EXPECT_EQ(AnsiToUtf8(kGbkChinese, platform::kCodePageGbk), "中文");
    EXPECT_EQ(Utf8ToAnsi("中文", platform::kCodePageGbk), kGbkChinese);
    EXPECT_EQ(AnsiToWide(kGbkChinese, platform::kCodePageGbk), u"中文");
    EXPECT_EQ(WideToAnsi(u"中文", platform::kCodePageGbk), kGbkChinese);

    const std::string mixed = "默认笔记 abc 回收站";
    const std::string gbk = Utf8ToAnsi(mixed, platform::kCodePageGbk);
    // Without this check, a conversion that ignored the code page and returned its input would
    // still pass the round trip below.
    EXPECT_NE(gbk, mixed);
    EXPECT_EQ(AnsiToUtf8(gbk, platform::kCodePageGbk), mixed);
}

TEST(TextConv, UnmappableCharactersAreReplacedNeverReported) {
    // A character GBK lacks becomes the code page's default character.
    EXPECT_EQ(Utf8ToAnsi("a😀b", platform::kCodePageGbk), "a?b");
    EXPECT_EQ(WideToAnsi(u"a😀b", platform::kCodePageGbk), "a?b");
    // Bytes that do not decode become U+FFFD.
    EXPECT_EQ(AnsiToWide(Bytes({'a', 0xFF, 'b'}), platform::kCodePageGbk), u"a\uFFFDb");
    // 0xD6 opens a two-byte GBK character; with its second byte missing it gives one U+FFFD.
    EXPECT_EQ(AnsiToWide(Bytes({'a', 0xD6}), platform::kCodePageGbk), u"a\uFFFD");
    // 0xC0 cannot start a UTF-8 sequence and 0x80 cannot stand alone, so each is replaced
    // separately. The cut-off three-byte sequence in the next check gives a single U+FFFD for both
    // its bytes.
    EXPECT_EQ(Utf8ToWide(Bytes({'a', 0xC0, 0x80, 'b'})), u"a\uFFFD\uFFFDb");
    EXPECT_EQ(Utf8ToWide(Bytes({'a', 0xE4, 0xB8})), u"a\uFFFD");
    EXPECT_EQ(AnsiToUtf8(Bytes({'x', 0xFF})), "x\xEF\xBF\xBD");
    // A lone surrogate has no UTF-8 form.
    std::u16string lone = u"a";
    lone.push_back(static_cast<char16_t>(0xD800));
    EXPECT_EQ(WideToUtf8(lone), "a\xEF\xBF\xBD");
}

TEST(TextConv, ByteOrderMarkIsDroppedByAnsiToWideOnly) {
    EXPECT_EQ(AnsiToWide("\xEF\xBB\xBFtext"), u"text");
    EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBFtext"), u"\uFEFFtext");
    EXPECT_EQ(AnsiToWide("\xEF\xBB\xBF"), u"");
}

TEST(TextConv, ResultsEndAtTheFirstZero) {
    // The explicit length keeps the bytes after the zero; built from the bare literal, the string
    // would already end at "ab".
    const std::string with_zero("ab\0cd", 5);
    EXPECT_EQ(AnsiToUtf8(with_zero), "ab");
    EXPECT_EQ(Utf8ToAnsi(with_zero), "ab");
    EXPECT_EQ(AnsiToWide(with_zero), u"ab");
    EXPECT_EQ(Utf8ToWide(with_zero), u"ab");
    EXPECT_EQ(WideToAnsi(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(WideToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
}

TEST(TextConv, WideTextIsUtf16Units) {
    const std::u16string wide = Utf8ToWide("😀");
    // U+1F600 less 0x10000 is 0xF600: its high ten bits, 0x3D, give 0xD83D and its low ten, 0x200,
    // give 0xDE00.
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[0], 0xD83D);
    EXPECT_EQ(wide[1], 0xDE00);
    // Long texts (beyond any small buffer) convert whole.
    const std::string long_text(100000, 'x');
    EXPECT_EQ(WideToUtf8(Utf8ToWide(long_text + "末")), long_text + "末");
}
