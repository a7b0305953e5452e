/*
 * Pins formatting, UTF-8 and UTF-16 conversion, path splitting, folder and file writing, and the
 * paths of the running program. Conversion and formatting report failure by an empty result, the
 * path functions by false, and WriteWholeFile by -1. Tests that touch the disk work in their own
 * TempDir, and paths go in as UTF-16 while the results are checked through std::filesystem.
 */
#include "base/string_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "base/text_conv.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Takes ints because a constant such as 0x80 does not fit a signed char and would be refused as
// narrowing inside braces.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::u16string Units(std::initializer_list<int> values) {
    std::u16string s;
    for (int v : values) s.push_back(static_cast<char16_t>(v));
    return s;
}

// Binary mode keeps each byte as stored. A file that cannot be opened reads as empty, so comparing
// with "" would not prove that it exists.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(FormatString, FormatsLikePrintf) {
    EXPECT_EQ(vbase::FormatString("%.2f", 12.345), "12.35");
    // 2.25 is exact in binary and lies midway between 2.2 and 2.3; the tie goes to the even digit,
    // and width 5 then pads it to "002.2".
    EXPECT_EQ(vbase::FormatString("%s-%d-%05.1f", "a", -3, 2.25), "a--3-002.2");
    EXPECT_EQ(vbase::FormatString("%lld", static_cast<long long>(-9000000000LL)), "-9000000000");
    EXPECT_EQ(vbase::FormatString("%s", ""), "");
}

TEST(FormatString, TextsAroundTheFirstBufferComeWhole) {
    // The lengths lie on both sides of 1024 bytes: 1023 characters and the closing zero just fill
    // them, 1024 need one more. The second call adds one character, which moves each length over
    // by one.
    for (size_t length : {1023u, 1024u, 1025u, 5000u, 70000u}) {
        SCOPED_TRACE(length);
        const std::string text(length, 'x');
        EXPECT_EQ(vbase::FormatString("%s", text.c_str()), text);
        EXPECT_EQ(vbase::FormatString("%s%s", text.c_str(), "!"), text + "!");
    }
}

TEST(FormatString, TextOf32MiCharactersOrMoreIsEmpty) {
    // The limit is 33554432 characters. One fewer still comes back whole; the added "!" reaches
    // the limit exactly, and the result is then empty, not cut short.
    const size_t limit = 32u * 1024u * 1024u;
    const std::string fits(limit - 1, 'a');
    EXPECT_EQ(vbase::FormatString("%s", fits.c_str()).size(), limit - 1);
    EXPECT_EQ(vbase::FormatString("%s!", fits.c_str()), "");
}

TEST(FormatWideString, FormatsWideAndNarrowArguments) {
    struct Case {
        // Holds the finished result and not the arguments, since each row passes other types and
        // the calls must be made while the table is built.
        std::u16string got;
        std::u16string want;
    };
    // In a wide format %s takes a char16_t text, while %hs and %S take a narrow one and decode it
    // as UTF-8. A width given by '*' may be negative, which means left-justified: -3 with 5 gives
    // "5  ". A negative precision counts as none, so "de" comes whole. %hhd and %hd cut the value
    // to its low bits, so 257 and 65537 both print 1. A null text prints as "(null)".
    const Case cases[] = {
        {vbase::FormatWideString(u"全选(%d/%d)", 3, 10), u"全选(3/10)"},
        {vbase::FormatWideString(u"%s|%5s|%-4s|", u"文件", u"ab", u"c"), u"文件|   ab|c   |"},
        {vbase::FormatWideString(u"%.2s", u"abcdef"), u"ab"},
        {vbase::FormatWideString(u"%hs", "笔记"), u"笔记"},
        {vbase::FormatWideString(u"[%S]", "路径"), u"[路径]"},
        {vbase::FormatWideString(u"%c%c", u'中', u'x'), u"中x"},
        {vbase::FormatWideString(u"%05.1f%%", 3.14159), u"003.1%"},
        {vbase::FormatWideString(u"%x %X %o %u", 255, 255u, 8, 4000000000u), u"ff FF 10 4000000000"},
        {vbase::FormatWideString(u"%lld %I64d %zu", -1LL, static_cast<long long>(1) << 40,
                                 static_cast<size_t>(7)),
         u"-1 1099511627776 7"},
        {vbase::FormatWideString(u"%*d|%-*d|", 4, 7, 3, 1), u"   7|1  |"},
        {vbase::FormatWideString(u"%*d|%.*s|%.*s", -3, 5, 2, u"abc", -1, u"de"), u"5  |ab|de"},
        {vbase::FormatWideString(u"%hhd %hd %+d % d %#x", 257, 65537, 5, 5, 255),
         u"1 1 +5  5 0xff"},
        {vbase::FormatWideString(u"%Lf|%5.1e", 1.5L, 1500.0), u"1.500000|1.5e+03"},
        {vbase::FormatWideString(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
        {vbase::FormatWideString(u"😀%s", u"\U0001F600"), u"😀😀"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].got, cases[i].want);
    }
}

TEST(FormatWideString, UnknownConversionIsAnError) {
    // A bad conversion discards the whole result, including text already formatted: "abc%" does
    // not give "abc". The caller sees the same empty string as for an empty format.
    EXPECT_EQ(vbase::FormatWideString(u"%y", 1), u"");
    EXPECT_EQ(vbase::FormatWideString(u"abc%"), u"");
    // A long text still comes whole, so the empty results above are due to the format and not to
    // length.
    const std::u16string long_text(5000, u'字');
    EXPECT_EQ(vbase::FormatWideString(u"%s", long_text.c_str()), long_text);
}

TEST(Utf8ToUtf16, DecodesWellFormedText) {
    struct Case {
        std::string in;
        std::u16string out;
    };
    // The rows sit on the edges where the encoded length changes (0x7F/0x80, 0x7FF/0x800,
    // 0xFFFF/0x10000), on both sides of the surrogate range, and at the last code point. For F0 9F
    // 98 80 the code point is 0x1F600; less 0x10000 that is 0xF600, whose upper ten bits 0x3D give
    // D83D and whose lower ten bits 0x200 give DE00.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {Bytes({0x7F}), Units({0x7F})},
        {Bytes({0xC2, 0x80}), Units({0x80})},
        {Bytes({0xDF, 0xBF}), Units({0x7FF})},
        {Bytes({0xE0, 0xA0, 0x80}), Units({0x800})},
        {Bytes({0xED, 0x9F, 0xBF}), Units({0xD7FF})},
        {Bytes({0xEE, 0x80, 0x80}), Units({0xE000})},
        {Bytes({0xEF, 0xBF, 0xBF}), Units({0xFFFF})},
        {Bytes({0xF0, 0x90, 0x80, 0x80}), Units({0xD800, 0xDC00})},
        {Bytes({0xF0, 0x9F, 0x98, 0x80}), Units({0xD83D, 0xDE00})},
        {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), Units({0xDBFF, 0xDFFF})},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"中文笔记", u"中文笔记"},
    };
    for (const auto& c : cases) {
        // PrintToString escapes zero and control bytes, so the failing row can be read in the
        // output.
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(vbase::Utf8ToUtf16(c.in), c.out);
    }
}

TEST(Utf8ToUtf16, AnyIllFormedOrTruncatedSequenceEmptiesTheWholeResult) {
    // Nothing is replaced or skipped: one bad byte costs the whole text. Some leads narrow the
    // range of the next byte: E0 9F BF would decode to 0x7FF, which fits in two bytes, and ED A0
    // 80 to the surrogate 0xD800. An empty result for input that was not empty is the only sign of
    // the error.
    const std::string cases[] = {
        Bytes({'a', 0x80}),                          // lone trail byte
        Bytes({'a', 0xBF, 'b'}),                     // lone trail byte
        Bytes({0xC0, 0x80}),                         // overlong NUL
        Bytes({0xC1, 0xBF}),                         // overlong
        Bytes({0xE0, 0x9F, 0xBF}),                   // overlong three-byte form
        Bytes({0xED, 0xA0, 0x80}),                   // high surrogate code point
        Bytes({0xED, 0xBF, 0xBF}),                   // low surrogate code point
        Bytes({0xF0, 0x8F, 0xBF, 0xBF}),             // overlong four-byte form
        Bytes({0xF4, 0x90, 0x80, 0x80}),             // above U+10FFFF
        Bytes({0xF5, 0x80, 0x80, 0x80}),             // lead above 0xF4
        Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}),       // five-byte form
        Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), // six-byte form
        Bytes({0xFE}),
        Bytes({0xFF, 'a', 'b', 'c', 'd', 'e', 'f'}),
        Bytes({0xC2, 'a'}),                          // trail byte missing inside
        Bytes({0xE4, 0xB8, 'x'}),
        Bytes({'a', 'b', 0xE4}),                     // cut after the first byte
        Bytes({'a', 'b', 0xE4, 0xB8}),               // cut after the second byte
        Bytes({0xF0, 0x9F, 0x98}),
        Bytes({0xC2}),
    };
    for (const auto& in : cases) {
        SCOPED_TRACE(testing::PrintToString(in));
        EXPECT_EQ(vbase::Utf8ToUtf16(in), u"");
    }
    // An error far behind the first 4096 units still empties everything before it.
    std::string long_text(10000, 'a');
    long_text += Bytes({0xC0, 0x80});
    EXPECT_EQ(vbase::Utf8ToUtf16(long_text), u"");
}

TEST(Utf16ToUtf8, EncodesAndKeepsUnpairedSurrogatesExceptATrailingHighOne) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A lone surrogate is written as a three-byte form, 0xDC00 as ED B0 80, which Utf8ToUtf16
    // refuses, so such text does not survive the way back. In D800 D800 DC00 the first unit stands
    // alone and the second pairs with the third. A high surrogate at the very end empties the
    // whole result, even the 'a' before it.
    const Case cases[] = {
        {u"", ""},
        {u"abc", "abc"},
        {Units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}),
         Bytes({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
        {Units({0xD83D, 0xDE00}), Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {Units({0xDBFF, 0xDFFF}), Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {Units({'a', 0xDC00, 'b'}), Bytes({'a', 0xED, 0xB0, 0x80, 'b'})},
        {Units({0xD800, 'x'}), Bytes({0xED, 0xA0, 0x80, 'x'})},
        {Units({0xD800, 0xD800, 0xDC00}), Bytes({0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80})},
        {Units({'a', 0xD83D}), ""},
        {Units({0xD83D}), ""},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vbase::Utf16ToUtf8(cases[i].in), cases[i].out);
    }
}

TEST(Utf8Utf16, RoundTripOfEveryScalarValueRange) {
    std::u16string all;
    // Samples the range instead of trying each value. 97 shares no factor with 64, so the samples
    // run through all values of the last six bits, the ones a trail byte carries.
    for (uint32_t c = 1; c < 0x110000; c += 97) {
        // Surrogates are no characters of their own, and their encoded form would empty the whole
        // decoded text.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all.push_back(static_cast<char16_t>(c));
        } else {
            // Less 0x10000, the code point has twenty bits: the upper ten go into the high
            // surrogate, the lower ten into the low one.
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = vbase::Utf16ToUtf8(all);
    EXPECT_EQ(vbase::Utf8ToUtf16(utf8), all);
    // The separate converter from text_conv.h has to agree with this one on well-formed text.
    EXPECT_EQ(utf8, WideToUtf8(all));
}

TEST(PathOfPath, DirectoryOfPath) {
    struct Case {
        std::u16string path;
        bool ok;
        std::u16string dir;
    };
    // The result keeps its closing separator, and a path that already ends in one comes back
    // unchanged. Both kinds of slash count and the last one wins, so "a/b\c" gives "a/b\".
    const Case cases[] = {
        {u"C:\\a\\b.txt", true, u"C:\\a\\"},
        {u"C:\\a\\", true, u"C:\\a\\"},
        {u"/home/u/笔记.txt", true, u"/home/u/"},
        {u"/home/u/", true, u"/home/u/"},
        {u"a/b\\c", true, u"a/b\\"},
        {u"b.txt", false, u""},
        {u"/b.txt", false, u""},  // the first character is never examined
        {u"/", false, u""},
        {u"", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        // Starts with old text to show that a failed call clears the output too.
        std::u16string dir = u"stale";
        EXPECT_EQ(vbase::DirectoryOfPath(c.path, dir), c.ok);
        EXPECT_EQ(dir, c.dir);
    }
}

TEST(PathOfPath, FileNameOfPath) {
    struct Case {
        std::u16string path;
        bool ok;
        std::u16string name;
    };
    // A '/' counts only when the path has no "\" at all. A path that ends in its separator has no
    // file name, and the call returns false.
    const Case cases[] = {
        {u"C:\\a\\b.txt", true, u"b.txt"},
        {u"/home/u/笔记.txt", true, u"笔记.txt"},
        {u"b.txt", true, u"b.txt"},
        {u"C:\\a\\", false, u""},
        {u"/home/u/", false, u""},
        {u"a\\b/c", true, u"b/c"},  // the last "\" wins over a later "/"
        {u"", false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        std::u16string name;
        EXPECT_EQ(vbase::FileNameOfPath(c.path, name), c.ok);
        EXPECT_EQ(name, c.name);
    }
}

TEST(PathOfPath, SplitPathComponents) {
    struct Case {
        std::u16string path;
        bool ok;
        std::vector<std::u16string> parts;
    };
    // Each part keeps its separator, turned into "/", so joining the parts gives a path again:
    // "C:/", "data/", "notes". A run of separators counts as one, which also shrinks the double
    // backslash before a server name to a single "/".
    const Case cases[] = {
        {u"C:\\data\\notes", true, {u"C:/", u"data/", u"notes"}},
        {u"a//b/", true, {u"a/", u"b/"}},
        {u"/home/用户/x", true, {u"/", u"home/", u"用户/", u"x"}},
        {u"\\\\server\\share", true, {u"/", u"server/", u"share"}},
        {u"name", true, {u"name"}},
        {u"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        // The old element must be gone afterwards, even for the empty path, where the call returns
        // false.
        std::vector<std::u16string> parts = {u"stale"};
        EXPECT_EQ(vbase::SplitPathComponents(c.path.c_str(), parts), c.ok);
        EXPECT_EQ(parts, c.parts);
    }
    std::vector<std::u16string> parts;
    EXPECT_FALSE(vbase::SplitPathComponents(static_cast<const char16_t*>(nullptr), parts));
}

TEST(CreateDirectoryTree, CreatesEveryMissingLevel) {
    kesto::test::TempDir dir;
    const std::u16string root = Utf8ToWide(dir.str());
    // Mixes both slashes and a doubled one; the check below finds the same four nested folders as
    // for plain "/".
    EXPECT_TRUE(vbase::CreateDirectoryTree(root + u"/笔记/a\\b//c"));
    EXPECT_TRUE(fs::is_directory(dir / "笔记/a/b/c"));
    EXPECT_TRUE(vbase::CreateDirectoryTree(root + u"/笔记/a"));  // already there
    EXPECT_FALSE(vbase::CreateDirectoryTree(static_cast<const char16_t*>(nullptr)));
    EXPECT_FALSE(vbase::CreateDirectoryTree(u""));

    // The unnamed stream is closed at the end of this statement, so the file is there before the
    // next call. A plain file where a folder is needed makes the call fail.
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(vbase::CreateDirectoryTree(root + u"/file/y"));
    EXPECT_FALSE(fs::exists(dir / "file/y"));
}

TEST(CreateDirectoryTree, StopsAtALevelItCannotCreateKeepingTheOnesBefore) {
    kesto::test::TempDir dir;
    const std::u16string too_long(300, u'n');  // longer than a file name may be
    // A failure is not undone: "made" was created before the long name was refused and stays.
    // Callers may find part of the tree after false.
    EXPECT_FALSE(vbase::CreateDirectoryTree(Utf8ToWide(dir.str()) + u"/made/" + too_long + u"/z"));
    EXPECT_TRUE(fs::is_directory(dir / "made"));
}

TEST(WriteWholeFile, ReplacesTheFileAndReportsTheByteCount) {
    kesto::test::TempDir dir;
    const std::u16string path = Utf8ToWide((dir / "缩略图.png").string());
    // The length is given because the text holds a zero byte, at which a plain literal would end
    // after four bytes.
    const std::string bytes("\x89PNG\0\r\n", 7);
    // The longer text goes first, so the shorter write after it proves that the old tail is cut
    // off.
    EXPECT_EQ(vbase::WriteWholeFile(path, bytes + bytes), 14);
    EXPECT_EQ(vbase::WriteWholeFile(path, bytes), 7);
    EXPECT_EQ(ReadAll(dir / "缩略图.png"), bytes);
    // Writing nothing is a success that returns 0 and leaves an empty file, so callers must test
    // for -1 and not for zero.
    EXPECT_EQ(vbase::WriteWholeFile(path, ""), 0);
    EXPECT_TRUE(fs::exists(dir / "缩略图.png"));
    EXPECT_EQ(fs::file_size(dir / "缩略图.png"), 0u);
}

TEST(WriteWholeFile, FailsWithMinusOne) {
    kesto::test::TempDir dir;
    const std::u16string root = Utf8ToWide(dir.str());
    // Missing parent folders are not created here; the caller has to make them first, for example
    // with CreateDirectoryTree.
    EXPECT_EQ(vbase::WriteWholeFile(root + u"/missing/x.bin", "abc"), -1);
    EXPECT_EQ(vbase::WriteWholeFile(root, "abc"), -1);  // a folder
    EXPECT_EQ(vbase::WriteWholeFile(u"", "abc"), -1);
}

TEST(ModulePaths, NameTheRunningExecutable) {
    // Asks the system for the path directly, so the expected value does not depend on the
    // functions under test.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(vbase::ModuleFilePath(), Utf8ToWide(exe.string()));
    // ModuleDirectory ends in "/" while parent_path does not, hence the added one. A file name can
    // be appended to the result as it is.
    EXPECT_EQ(vbase::ModuleDirectory(), Utf8ToWide(exe.parent_path().string() + "/"));
    EXPECT_EQ(vbase::ModuleFileName(), Utf8ToWide(exe.filename().string()));
    EXPECT_EQ(vbase::CurrentModuleDirectory(), vbase::ModuleDirectory());
    EXPECT_EQ(vbase::CurrentModuleFileName(), vbase::ModuleFileName());
    // An address inside the executable names it too.
    EXPECT_EQ(vbase::ModuleFilePath(reinterpret_cast<const void*>(&vbase::ModuleFilePath)),
              vbase::ModuleFilePath());
}

TEST(TempDirectory, IsTmpdirWithItsSeparator) {
    // TMPDIR must be set, because a std::string cannot be built from null. The expected text adds
    // the separator, so the variable is taken to have none at its end.
    const std::string tmpdir = std::getenv("TMPDIR");
    EXPECT_EQ(vbase::TempDirectory(), Utf8ToWide(tmpdir + "/"));
}
