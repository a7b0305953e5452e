/*
 * Checks the hot key list that HotKeyConfig holds in memory and its JSON file. The tests load
 * good, empty and malformed files, look at what load and load_or_create leave in memory and on
 * disk, and then query the list with find_desc after enable_only has set the flags. The list is
 * reached through static calls and so is shared by the whole process, which is why the fixture
 * clears both it and the file around each test. The enabled flag lives in memory only: it is not
 * written by save, and entries come back enabled after a load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

#include "tests/support/json_text.h"
#include "tests/support/test_env.h"
#include "base/config/hot_key_config.h"
#include "platform/trace.h"

namespace {

using kesto::test::parse_json_text;

namespace fs = std::filesystem;

using kesto::test::read_file;
using kesto::test::write_file;

class HotKeyConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        HotKeyConfig::reset_for_testing();
        fs::remove(HotKeyConfig::path());
    }
    // The same clearing runs afterwards, so neither a list nor a file reaches other suites in this
    // process.
    void TearDown() override { SetUp(); }
};

TEST_F(HotKeyConfigTest, FirstStartWritesTheEightDefaults) {
    HotKeyConfig::load_or_create();

    const std::vector<HotKeyEntry> list = HotKeyConfig::get_list();
    ASSERT_EQ(list, HotKeyConfig::defaults());
    const std::vector<std::string> order = {"hide_or_show", "sync_note_todo", "save_note_todo",
                                            "new_todo",     "new_note",       "delete_note_todo",
                                            "complete_todo", "search"};
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(list[i].desc, order[i]);
        EXPECT_TRUE(list[i].enabled);
    }
    // Entry 5 is the one default that uses Alt without Ctrl, so swapped modifiers would show here.
    EXPECT_EQ(list[5].key_code, 0x2E);
    EXPECT_FALSE(list[5].ctrl);
    EXPECT_TRUE(list[5].alt);

    const std::string text = read_file(HotKeyConfig::path());
    // Pins the exact layout: three-space indent, " : " between name and value, members in
    // alphabetical order. The key code is stored in decimal, so 0x59 appears as 89.
    EXPECT_NE(text.find("\n   {\n      \"alt\" : true,\n      \"ctrl\" : true,\n      \"desc\" : "
                        "\"hide_or_show\",\n      \"key_code\" : 89\n   },"),
              std::string::npos)
        << text;
    const Json::Value file = parse_json_text(text);
    ASSERT_TRUE(file.isArray());
    ASSERT_EQ(file.size(), 8u);
    for (const Json::Value& e : file) {
        // getMemberNames returns the names sorted, so the expected list is alphabetical. Comparing
        // it whole also proves that enabled is absent.
        EXPECT_EQ(e.getMemberNames(), (std::vector<std::string>{"alt", "ctrl", "desc", "key_code"}));
    }
}

TEST_F(HotKeyConfigTest, SavedListLoadsBackEnabled) {
    HotKeyConfig::reset_to_defaults();
    // Leaves seven of the eight entries disabled before saving, so the equality with the defaults
    // after the load can hold only if the flags were not stored.
    HotKeyConfig::enable_only({"search"});
    ASSERT_TRUE(HotKeyConfig::save());
    HotKeyConfig::reset_for_testing();

    ASSERT_TRUE(HotKeyConfig::load());
    EXPECT_EQ(HotKeyConfig::get_list(), HotKeyConfig::defaults());  // enabled is never stored
}

TEST_F(HotKeyConfigTest, CustomFileReplacesTheList) {
    HotKeyConfig::reset_to_defaults();
    write_file(HotKeyConfig::path(),
               R"([{"key_code": 65, "ctrl": false, "alt": true, "desc": "x"},
                   {"key_code": 66.0, "ctrl": 1, "alt": 0, "desc": "y", "extra": [1]}])");
    ASSERT_TRUE(HotKeyConfig::load());
    // The second entry shows the lenient side of reading: 66.0 is taken as 66, the numbers 1 and 0
    // as true and false, and the extra member is ignored.
    EXPECT_EQ(HotKeyConfig::get_list(), (std::vector<HotKeyEntry>{{65, false, true, "x", true},
                                                                   {66, true, false, "y", true}}));
}

TEST_F(HotKeyConfigTest, EmptyArrayIsReplacedByTheDefaults) {
    write_file(HotKeyConfig::path(), "[]");
    // An empty array parses, yet load reports failure, and that is what makes load_or_create fall
    // back to the defaults and write all eight.
    EXPECT_FALSE(HotKeyConfig::load());
    HotKeyConfig::load_or_create();
    EXPECT_EQ(HotKeyConfig::get_list(), HotKeyConfig::defaults());
    EXPECT_EQ(parse_json_text(read_file(HotKeyConfig::path())).size(), 8u);
}

TEST_F(HotKeyConfigTest, MalformedFiles) {
    struct Case {
        const char* name;
        const char* text;
        bool deleted;  // a read that throws deletes the file; other failures leave it
    };
    // Text that does not parse and a bare scalar leave the file alone. Rows with true parse but
    // fail while entries are read, for example 4294967296, which is 2 to the 32nd and does not fit
    // an int.
    const Case cases[] = {
        {"empty", "", false},
        {"no json", "[{\"key_code\": ", false},
        {"scalar root", "17", false},
        {"key code text", R"([{"key_code": "Y", "ctrl": true, "alt": true, "desc": "a"}])", true},
        {"key code too big", R"([{"key_code": 4294967296, "desc": "a"}])", true},
        {"ctrl text", R"([{"key_code": 1, "ctrl": "yes", "alt": true, "desc": "a"}])", true},
        {"desc object", R"([{"key_code": 1, "ctrl": true, "alt": true, "desc": {}}])", true},
        {"element not object", "[5]", true},
        {"object root", R"({"a": {"key_code": 1}})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotKeyConfig::reset_to_defaults();
        // Gives a list that differs both from an empty one and from the plain defaults, so the
        // comparison after the failed load would notice a cleared, reset or half-replaced list.
        HotKeyConfig::enable_only({"new_note"});
        const std::vector<HotKeyEntry> before = HotKeyConfig::get_list();
        write_file(HotKeyConfig::path(), c.text);
        platform::ScopedTraceCapture trace;

        EXPECT_FALSE(HotKeyConfig::load());
        EXPECT_EQ(HotKeyConfig::get_list(), before);
        EXPECT_EQ(!fs::exists(HotKeyConfig::path()), c.deleted);
        // The trace message and the deletion go together: it appears for the rows whose file is
        // removed and must be absent for the others.
        EXPECT_EQ(trace.text().find("快捷键的配置有误:") != std::string::npos, c.deleted)
            << trace.text();

        // Recovery has to work from both states, with the file gone and with the malformed one
        // still there. The defaults also return fully enabled, though only new_note was enabled
        // before.
        HotKeyConfig::load_or_create();
        EXPECT_EQ(HotKeyConfig::get_list(), HotKeyConfig::defaults());
        EXPECT_EQ(parse_json_text(read_file(HotKeyConfig::path())).size(), 8u);
    }
}

TEST_F(HotKeyConfigTest, FindDescNeedsExactModifiersAndAnEnabledEntry) {
    HotKeyConfig::reset_to_defaults();
    EXPECT_EQ(HotKeyConfig::find_desc(0x59, true, true), "hide_or_show");
    EXPECT_EQ(HotKeyConfig::find_desc(0x59, true, false), "");
    EXPECT_EQ(HotKeyConfig::find_desc(0x2E, false, true), "delete_note_todo");
    EXPECT_EQ(HotKeyConfig::find_desc(0x2E, true, true), "");

    // A name that matches no entry is ignored and does not stop the others from being enabled.
    HotKeyConfig::enable_only({"search", "hide_or_show", "unknown"});
    EXPECT_EQ(HotKeyConfig::find_desc(0x59, true, true), "hide_or_show");
    EXPECT_EQ(HotKeyConfig::find_desc(0x46, true, false), "search");
    // 0x4E with Ctrl is new_note, still in the list with the right modifiers, so the empty answer
    // comes from its flag alone.
    EXPECT_EQ(HotKeyConfig::find_desc(0x4E, true, false), "");
}

TEST_F(HotKeyConfigTest, EnableOnlyEnablesTheFirstOfTwoEntriesWithOneName) {
    write_file(HotKeyConfig::path(),
               R"([{"key_code": 1, "ctrl": true, "alt": false, "desc": "twin"},
                   {"key_code": 2, "ctrl": true, "alt": false, "desc": "twin"}])");
    ASSERT_TRUE(HotKeyConfig::load());
    HotKeyConfig::enable_only({"twin"});
    const std::vector<HotKeyEntry> list = HotKeyConfig::get_list();
    EXPECT_TRUE(list[0].enabled);
    EXPECT_FALSE(list[1].enabled);
    // The second twin keeps its own key but stays disabled, so its key finds nothing.
    EXPECT_EQ(HotKeyConfig::find_desc(2, true, false), "");
}

TEST_F(HotKeyConfigTest, EnableOnlyWithNoNameDisablesEverything) {
    HotKeyConfig::reset_to_defaults();
    platform::ScopedTraceCapture trace;
    HotKeyConfig::enable_only({});
    // Compares the whole captured text, so any further trace from this call would fail the test.
    EXPECT_EQ(trace.text(), "禁用了所有的快捷键。");
    for (const HotKeyEntry& e : HotKeyConfig::get_list()) EXPECT_FALSE(e.enabled);
    EXPECT_EQ(HotKeyConfig::find_desc(0x59, true, true), "");
}

TEST_F(HotKeyConfigTest, DefaultsAreTheEightKnownKeys) {
    const std::vector<HotKeyEntry> expected = {
        {0x59, true, true, "hide_or_show", true},   {0x54, true, false, "sync_note_todo", true},
        {0x53, true, false, "save_note_todo", true}, {0x42, true, false, "new_todo", true},
        {0x4E, true, false, "new_note", true},      {0x2E, false, true, "delete_note_todo", true},
        {0x4D, true, false, "complete_todo", true}, {0x46, true, false, "search", true},
    };
    EXPECT_EQ(HotKeyConfig::defaults(), expected);
    HotKeyConfig::reset_to_defaults();
    EXPECT_EQ(HotKeyConfig::get_list(), expected);
}

TEST_F(HotKeyConfigTest, ANewListFromThePageReplacesTheOldOneAndIsSaved) {
    HotKeyConfig::reset_to_defaults();
    // Both entries arrive disabled, and set_list keeps them so until enable_only names one.
    HotKeyConfig::set_list({{0x51, true, false, "quit", false}, {0x52, false, true, "reload", false}});
    EXPECT_EQ(HotKeyConfig::find_desc(0x59, true, true), "");  // the old list is gone
    EXPECT_EQ(HotKeyConfig::find_desc(0x51, true, false), "");  // not enabled yet
    HotKeyConfig::enable_only({"quit"});
    EXPECT_EQ(HotKeyConfig::find_desc(0x51, true, false), "quit");
    ASSERT_TRUE(HotKeyConfig::save());

    const Json::Value file = parse_json_text(read_file(HotKeyConfig::path()));
    // Saving does not look at the flag: reload was never enabled and is written all the same.
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["key_code"].asInt(), 0x51);
    EXPECT_EQ(file[1]["desc"].asString(), "reload");
    EXPECT_FALSE(file[0].isMember("enabled"));

    // An empty list from the page: nothing is written, the previous file stays.
    HotKeyConfig::set_list({});
    // save refuses an empty list, so the two entries stored before survive on disk although memory
    // now holds none.
    EXPECT_FALSE(HotKeyConfig::save());
    EXPECT_EQ(parse_json_text(read_file(HotKeyConfig::path())).size(), 2u);
}

TEST_F(HotKeyConfigTest, EmptyListIsNotSaved) {
    // SetUp has left the list empty and removed the file, so a refused save must not create one
    // either.
    EXPECT_FALSE(HotKeyConfig::save());
    EXPECT_FALSE(fs::exists(HotKeyConfig::path()));
}

}  // namespace
