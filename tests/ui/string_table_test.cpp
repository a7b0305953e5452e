/*
 * Checks how the lines of a language file turn into lookups in the string table. The fixture
 * writes raw bytes to a file in a temporary folder, loads it into the shared table and reads
 * strings back by key. A load replaces what the table held before, even when it fails, and this is
 * why the cases can follow one another without a reset.
 */
#include "ui/string_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"

namespace ui {
namespace {

using test::Wide;

class StringTableTest : public ::testing::Test {
protected:
    // Writes the file and loads it into the table.
    bool Load(const std::string& bytes) {
        kesto::test::write_file(dir_ / "gdstrings.ini", bytes);
        return StringTable::GetInstance().LoadFromFile(Wide((dir_ / "gdstrings.ini").string()));
    }
    // A missing key reads as an empty string, so a wanted u"" below means that the line gave no
    // entry under that key.
    std::u16string Get(const std::u16string& key) {
        return StringTable::GetInstance().GetStringById(key);
    }

    kesto::test::TempDir dir_;
};

TEST_F(StringTableTest, LinesToLookups) {
    struct Case {
        std::string file;
        std::vector<std::pair<std::u16string, std::u16string>> lookups;
    };
    // With the file's text running on after the full read, "b=c" comes out as an entry of its own
    // although no line break precedes it.
    const std::string long_value(4093, 'v');  // "a=" + 4,093 bytes fill one 4,095-byte read
    // A line counts only with exactly one "=" and no ";" anywhere in it. The outer ends of the
    // line are trimmed but the blanks around "=" are kept, so "name = value" is stored under "name
    // ". A byte order mark stays part of the first key.
    const Case cases[] = {
        {"title=Hello, world\n", {{u"title", u"Hello, world"}}},
        {"name = value\n", {{u"name ", u" value"}, {u"name", u""}}},
        {"k=v=w\n", {{u"k", u""}}},
        {";c=d\nx;y=z\n", {{u";c", u""}, {u"x;y", u""}}},
        {"dup=first\ndup=second\n", {{u"dup", u"second"}}},
        {"n=a\\nb\nr=a\\rb\n", {{u"n", u"a\nb"}, {u"r", u"a\rb"}}},
        {"\xEF\xBB\xBF" "first=1\nsecond=2\n", {{u"\uFEFFfirst", u"1"}, {u"first", u""},
                                                {u"second", u"2"}}},
        {"a=" + long_value + "b=c\n", {{u"a", Wide(long_value)}, {u"b", u"c"}}},
        {"one=1\r\ntwo=2\r\n", {{u"one", u"1"}, {u"two", u"2"}}},
        {" \tpadded=v\t \n", {{u"padded", u"v"}}},
        {"kept=v\x1e\n", {{u"kept", u"v\x1e"}}},
        {"bad=a\xFF" "b\n", {{u"bad", u"a\uFFFDb"}}},
        {"==x==\n=\n\n  \n", {{u"", u""}, {u"x", u""}}},
        {"last=no newline", {{u"last", u"no newline"}}},
        {"\xE5\x90\x8D=\xE5\x80\xBC\n", {{u"名", u"值"}}},
    };
    for (const auto& c : cases) {
        // Forty characters name the case well enough and keep the 4,000-byte value out of the
        // failure message.
        SCOPED_TRACE(c.file.substr(0, 40));
        ASSERT_TRUE(Load(c.file));
        for (const auto& [key, value] : c.lookups) EXPECT_EQ(Get(key), value);
    }
}

TEST_F(StringTableTest, EmptyAndMissingFiles) {
    ASSERT_TRUE(Load("key=value\n"));
    EXPECT_EQ(Get(u"key"), u"value");

    EXPECT_TRUE(Load(""));
    EXPECT_EQ(Get(u"key"), u"");

    ASSERT_TRUE(Load("key=value\n"));
    // The failed load still empties the table: the key loaded just before is gone.
    EXPECT_FALSE(StringTable::GetInstance().LoadFromFile(Wide((dir_ / "missing.ini").string())));
    EXPECT_EQ(Get(u"key"), u"");
    // A folder is no language file either.
    EXPECT_FALSE(StringTable::GetInstance().LoadFromFile(Wide(dir_.str())));
}

}  // namespace
}  // namespace ui
