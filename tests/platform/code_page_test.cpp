/*
 * Checks conversion between byte strings and UTF-16 for the ANSI, UTF-8 and GBK pages, and that an
 * unknown page gives an empty result. Input that cannot be converted is replaced: by U+FFFD when
 * decoding, by a question mark when encoding to GBK.
 */
#include "platform/code_page.h"

#include <gtest/gtest.h>

namespace {

// Takes ints because values above 0x7F in a braced list of char would be a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

}  // namespace

TEST(CodePage, Utf8PagesAreUtf8) {
    EXPECT_TRUE(platform::IsUtf8CodePage(platform::kCodePageAnsi));
    EXPECT_TRUE(platform::IsUtf8CodePage(platform::kCodePageUtf8));
    EXPECT_FALSE(platform::IsUtf8CodePage(platform::kCodePageGbk));
    for (unsigned cp : {platform::kCodePageAnsi, platform::kCodePageUtf8}) {
        EXPECT_EQ(platform::MultiByteToWide(cp, "a中😀"), u"a中😀");
        EXPECT_EQ(platform::WideToMultiByte(cp, u"a中😀"), "a中😀");
    }
}

TEST(CodePage, LenientUtf8DecodingReplacesEachBadPart) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // A cut-off but valid start counts as one bad part: E4 B8 before `a` gives one mark and keeps
    // the `a`. Bytes that can never form a character count singly, so ED A0 80, a surrogate, gives
    // three. The explicit length keeps the embedded null.
    const Case cases[] = {
        {Bytes({0xC0, 0x80}), u"\uFFFD\uFFFD"},
        {Bytes({0xED, 0xA0, 0x80}), u"\uFFFD\uFFFD\uFFFD"},
        {Bytes({0xE4, 0xB8, 'a'}), u"\uFFFDa"},
        {Bytes({0xF4, 0x90, 0x80, 0x80}), u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {Bytes({'x', 0xF0, 0x9F, 0x98}), u"x\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageUtf8, c.in), c.out);
    }
}

TEST(CodePage, GbkConvertsForReal) {
    const std::string gbk = Bytes({0xC4, 0xAC, 0xC8, 0xCF, 0xB1, 0xCA, 0xBC, 0xC7});  // 默认笔记
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageGbk, gbk), u"默认笔记");
    EXPECT_EQ(platform::WideToMultiByte(platform::kCodePageGbk, u"默认笔记"), gbk);
    // The emoji is two UTF-16 units but becomes a single question mark.
    EXPECT_EQ(platform::WideToMultiByte(platform::kCodePageGbk, u"A😀B"), "A?B");
    std::u16string lone = u"a";
    lone.push_back(static_cast<char16_t>(0xDC00));
    EXPECT_EQ(platform::WideToMultiByte(platform::kCodePageGbk, lone + u"b"), "a?b");
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageGbk, Bytes({0xFF, 'z'})), u"\uFFFDz");
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageGbk, Bytes({0x80})), u"€");
    // Long texts cross the converter's internal buffer whole.
    std::u16string long_text;
    // Each round adds three GBK bytes, 15000 in all, so a buffer's end can fall inside a two-byte
    // character.
    for (int i = 0; i < 5000; ++i) long_text += u"中a";
    EXPECT_EQ(platform::MultiByteToWide(platform::kCodePageGbk,
                                        platform::WideToMultiByte(platform::kCodePageGbk, long_text)),
              long_text);
}

TEST(CodePage, UnknownCodePageConvertsNothing) {
    EXPECT_EQ(platform::MultiByteToWide(12345678, "abc"), u"");
    EXPECT_EQ(platform::WideToMultiByte(12345678, u"abc"), "");
}
