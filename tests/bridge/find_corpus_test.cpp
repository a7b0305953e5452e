// Bad input over every function of the search group (dialogs scripted, window operations
// recorded): exactly one reply per call and a reply object with "ec" and "desc".

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "model/mexports.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Feeds malformed, odd and very large parameter texts to the functions that RegisterXFindFunctions
// adds, and checks the shape of the replies more than their content. Both tests use this helper.
// Code 87 marks a refused call, which must leave no window operation and must not reach the asio
// loop; a link that is opened must start with http. A failed ASSERT here leaves only the helper,
// so the calling test goes on with its next input. The fixture resets the static hot key list
// before and after each test.
void ExpectOneSoundReply(const CallResult& r) {
    ASSERT_EQ(r.reply_count, 1);
    ASSERT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
    EXPECT_TRUE(r.json.isMember("ec") && r.json.isMember("desc")) << r.text.substr(0, 200);
    if (r.json["ec"] == 87) {
        EXPECT_TRUE(r.window_ops.empty());
        EXPECT_EQ(r.loops_used.count("asio"), 0u);
    }
    for (const auto& op : r.window_ops) {
        if (op.name == "OpenWebLink") {
            EXPECT_EQ(op.args.asString().rfind("http", 0), 0u);
        }
    }
}

class FindCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(MExports::set_user_id("55900"));
        HotKeyConfig::reset_for_testing();
        h_.set_trace_capture(false);
        h_.set_call_bound(std::chrono::minutes(2));
    }
    void TearDown() override { HotKeyConfig::reset_for_testing(); }
    BridgeHarness h_{{bridge::RegisterXFindFunctions}};
};

TEST_F(FindCorpusTest, EveryRowAnswersOnce) {
    // Gives, for each function, the key under which the corpus places its bad values. A newly
    // registered function needs a row here: the size check below stops the test when the counts
    // differ, and at() throws for a name the table lacks.
    const std::map<std::string, std::string> key_of = {
        {"xfind_key_word_in_tags", "keyWord"},
        {"xfind_who_has_the_tag", "tagId"},
        {"xfind_note_key_word_in_title", "keyWord"},
        {"xfind_todo_key_word_in_title", "keyWord"},
        {"xutils_calc_text_md5", "text"},
        {"xutils_calc_text_words", "text"},
        {"xutils_make_uuid", "x"},
        {"xutils_open_web_link", "url"},
        {"xutils_open_file_dialog", "filter"},
        {"xutils_save_file_dialog", "name_default"},
        {"xutils_browser_for_folder", "x"},
        {"xutils_shell_open_folder", "folder"},
        {"xutils_get_hotkeys", "x"},
        {"xutils_set_hotkeys", "hot_keys"},
        {"xutils_enable_hotkeys", "enable"},
    };
    const std::vector<std::string> names = h_.names();
    ASSERT_EQ(names.size(), key_of.size());
    h_.set_dialog_answer(std::string("/tmp/chosen"));
    for (const std::string& name : names) {
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({key_of.at(name)})) {
            SCOPED_TRACE(name + " / " + entry->label);
            ExpectOneSoundReply(h_.call(name, entry->text));
        }
    }
}

TEST_F(FindCorpusTest, HugeAndHostileValues) {
    std::string mib(1 << 20, 'a');
    // Eight characters give way to eleven, so the raw text grows by three. After JSON parsing they
    // read as %, _, a single quote, a double quote and a NUL: SQL wildcards and quotes, then a C
    // string terminator inside the value.
    mib.replace(10, 8, "%_'\\\"\\u0000");
    const std::string hostile = "{\"keyWord\":\"" + mib + "\",\"tagId\":\"" + mib + "\"}";
    for (const char* name : {"xfind_key_word_in_tags", "xfind_who_has_the_tag",
                             "xfind_note_key_word_in_title", "xfind_todo_key_word_in_title"}) {
        SCOPED_TRACE(name);
        CallResult r = h_.call(name, hostile);
        ExpectOneSoundReply(r);
        EXPECT_TRUE(r.flag) << r.text.substr(0, 200);
        // These bytes are not valid UTF-8. Only the reply's shape is checked, so either success or
        // refusal passes.
        CallResult bad_utf8 = h_.call(name, "{\"keyWord\":\"\xff\xfe%\",\"tagId\":\"\xc0\"}");
        ExpectOneSoundReply(bad_utf8);
    }
    for (const std::string& url : {"https://" + std::string(1 << 20, 'a'), std::string("https://a\\r\\nb"),
                                   std::string("https://a\xff")}) {
        CallResult r = h_.call("xutils_open_web_link", "{\"url\":\"" + url + "\"}");
        ExpectOneSoundReply(r);
        EXPECT_TRUE(r.flag);
        // The call reports success yet opens nothing, for the megabyte URL, the one holding a line
        // break once parsed, and the one with a stray byte.
        EXPECT_TRUE(r.window_ops.empty());
    }

    std::string many = "{\"hot_keys\":[";
    for (int i = 0; i < 100000; ++i) {
        many += (i ? "," : "") + std::string("{\"key_code\":") + std::to_string(i) +
                ",\"ctrl\":true,\"desc\":\"k" + std::to_string(i) + "\"}";
    }
    many += "]}";
    CallResult stored = h_.call("xutils_set_hotkeys", many);
    ExpectOneSoundReply(stored);
    EXPECT_TRUE(stored.flag);
    EXPECT_EQ(HotKeyConfig::get_list().size(), 100000u);
    CallResult listed = h_.call("xutils_get_hotkeys", "");
    EXPECT_EQ(listed.json["data"].size(), 100000u);
    // The number is 2^64 - 1. The call must be refused as a whole: the 100000 entries stored
    // before are still there afterwards.
    CallResult too_big = h_.call("xutils_set_hotkeys", R"({"hot_keys":[{"key_code":18446744073709551615}]})");
    ExpectOneSoundReply(too_big);
    EXPECT_EQ(too_big.json["ec"], 87);
    EXPECT_EQ(HotKeyConfig::get_list().size(), 100000u);
}

}  // namespace
