// Bad input over the to-do group's to-do item functions: exactly one reply per call, a reply
// object with "ec" and "desc", and a reminder notice only where the function posts one: never
// from a call refused before its id (trash) or its "completion" (attribute setter) was read.

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "bridge/todo_group.h"
#include "model/mexports.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Refusal text of the attribute setter for a call without an id. It is compared in full below,
// because this refusal alone may follow a notice from that function.
constexpr char kNoId[] = "缺失了ID参数。";

// Checks what must hold for a reply whatever the input was. The ASSERT lines leave only this
// helper, so the caller goes on to its next row; they come first because the later lines index
// into r.json, which must be an object.
void ExpectOneSoundReply(const CallResult& r, const std::string& name) {
    ASSERT_EQ(r.reply_count, 1);
    ASSERT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
    EXPECT_TRUE(r.json.isMember("ec") && r.json.isMember("desc")) << r.text.substr(0, 200);
    // A failed call may carry a code and a text but no payload, so a page can't mistake partial
    // data for a result.
    if (!r.flag) {
        EXPECT_FALSE(r.json.isMember("data"));
    }
    // Code 87 is the refusal of unreadable parameters. It is given before a list query reaches its
    // worker, and "caller" is added only by the worker's reply.
    const bool refused = r.json["ec"] == 87;
    if (refused) {
        EXPECT_FALSE(r.json.isMember("caller"));
    }
    // A call without messages passes this loop untouched. It limits which functions may post and
    // when, but does not demand a notice; the exact counts are checked by the tests that know
    // their input.
    for (const auto& m : r.messages) {
        EXPECT_EQ(m.msg, UM_TASK_NOTICE_CLEAR);
        if (name == "kesto_set_todo_attribute") {
            // Read "completion", then found no id.
            if (refused) {
                EXPECT_EQ(r.json["desc"], kNoId) << r.text.substr(0, 200);
            }
        } else {
            EXPECT_TRUE(name == "xtodo_todo_item_trash" || name == "xtodo_todo_item_rename") << name;
            EXPECT_FALSE(refused) << r.text.substr(0, 200);
        }
    }
}

class TodoItemsCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no row runs without a user's
        // store behind it.
        ASSERT_TRUE(MExports::set_user_id("45900"));
        h_.set_trace_capture(false);  // the product's default
        h_.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts under the sanitizers
    }
    BridgeHarness h_{{bridge::RegisterXTodoFunctions}};
};

// Sends the whole parameter corpus to each to-do item function, with the bad values placed under a
// parameter which that function reads.
TEST_F(TodoItemsCorpusTest, EveryRowAnswersOnce) {
    // One parameter name per function, handed to ParameterCorpus. A new to-do item function needs
    // a row here, since the lookup below uses at() and throws for an unknown name.
    const std::map<std::string, std::string> key_of = {
        {"xtodo_find_one_todo_item_by_id", "id"},
        {"xtodo_find_all_todo_item", "exceptDeleted"},
        {"xtodo_find_all_todo_itemx", "exceptDeleted"},
        {"find_all_todo_item_from_time", "btime"},
        {"xtodo_todo_item_did_name_exist", "categoryId"},
        {"xtodo_todo_item_create_by_local", "tags"},
        {"xtodo_todo_item_create_by_remote", "usn"},
        {"xtodo_todo_item_soft_delete", "syncFlag"},
        {"xtodo_todo_item_hard_delete", "id"},
        {"xtodo_todo_item_update", "priority"},
        {"xtodo_todo_item_rename", "newName"},
        {"xtodo_todo_item_move_to", "categoryId"},
        {"xtodo_todo_item_trash", "id"},
        {"xtodo_todo_item_recovery_from_trash_box", "id"},
        {"xtodo_todo_item_save", "id"},
        {"kesto_set_todo_attribute", "completion"},
    };
    std::vector<std::string> names = h_.names();
    // The group registers 45 names and the to-do item functions are the last 16, so the first 29
    // are dropped: 45 - 29 = 16, the size of key_of. Registering a function or changing the order
    // means adjusting both numbers.
    ASSERT_EQ(names.size(), 45u);
    names.erase(names.begin(), names.begin() + 29);
    for (const std::string& name : names) {
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({key_of.at(name)})) {
            SCOPED_TRACE(name + " / " + entry->label);
            ExpectOneSoundReply(h_.call(name, entry->text), name);
        }
    }
}

// Builds all calls first, then runs them in one loop. The three record functions get 25 records
// each, 75 in all, and in each record exactly one field holds an object instead of its proper
// value.
TEST_F(TodoItemsCorpusTest, RecordsListsAndCompletionsOfEveryShape) {
    const std::vector<std::string> fields = {
        "id", "name", "parent_id", "template", "tags", "content", "resources", "deleted",
        "del_parent_id", "priority", "end_time", "notice_time", "notice_interval", "usn",
        "modified", "modify_time", "create_time", "end_time_range_start", "end_time_range_end",
        "completion", "is_top", "top_time", "size", "content_words", "finish_time"};
    // Gives the JSON text of a well-typed value for a field, so that the one bad field is the only
    // reason for a refusal. Fields not named here are numbers and get 1.
    auto value_of = [](const std::string& f, int n) -> std::string {
        if (f == "tags" || f == "resources") return "[]";
        if (f == "deleted" || f == "modified" || f == "is_top") return "false";
        if (f == "id") return "\"r" + std::to_string(n) + "\"";
        if (f == "parent_id") return "\"0000000000000000\"";
        if (f == "del_parent_id" || f == "template" || f == "finish_time") return "\"\"";
        if (f == "name" || f == "content") return "\"v\"";
        return "1";
    };
    std::vector<std::pair<std::string, std::string>> calls;
    int n = 0;
    for (const char* fn : {"xtodo_todo_item_create_by_remote", "xtodo_todo_item_update",
                           "xtodo_todo_item_save"}) {
        for (const std::string& bad : fields) {
            // Counts on across the three functions, so no two records share an id:
            // create_by_remote uses r1 to r25, update r26 to r50, save r51 to r75.
            ++n;
            std::string text = "{";
            // The text starts as a lone brace, so a size above 1 means a field is already written
            // and a comma is due.
            for (const std::string& f : fields)
                text += (text.size() > 1 ? "," : "") + ("\"" + f + "\":" +
                                                        (f == bad ? "{\"a\":1}" : value_of(f, n)));
            calls.emplace_back(fn, text + "}");
        }
    }
    // A valid array of 100000 equal tags, to show that sheer length still ends in one reply. The
    // comma goes before every element but the first.
    std::string many = "[";
    for (int i = 0; i < 100000; ++i) many += i ? ",\"t\"" : "\"t\"";
    many += "]";
    std::string many_refs = "[";
    for (int i = 0; i < 100000; ++i) many_refs += i ? ",{\"resource_id\":\"r\"}" : "{\"resource_id\":\"r\"}";
    many_refs += "]";
    // An object where an array belongs, arrays nested in an array, and the very long list.
    for (const std::string& list : {std::string("{\"x\":[1]}"), std::string("[[\"a\"],[[\"b\"]]]"), many}) {
        calls.emplace_back("xtodo_todo_item_create_by_local",
                           "{\"name\":\"l\",\"categoryId\":\"0000000000000000\",\"tags\":" + list + "}");
        calls.emplace_back("kesto_set_todo_attribute", "{\"id\":\"x\",\"tags\":" + list + "}");
    }
    for (const std::string& refs : {std::string("{\"resource_id\":\"r\"}"), many_refs,
                                    std::string("[{\"resource_id\":{\"a\":1}}]"), std::string("[\"r\"]")})
        calls.emplace_back("kesto_set_todo_attribute", "{\"id\":\"x\",\"res_ref_list\":" + refs + "}");
    // Each value serves as both bounds: SQL fragments, bare quotes, an empty text, null, and a
    // number far outside any integer type.
    for (const char* t : {R"("1 OR 1=1")", R"("'")", R"("\"")", R"("")", "null", "-1e300"}) {
        calls.emplace_back("find_all_todo_item_from_time", std::string("{\"btime\":") + t + ",\"etime\":" + t + "}");
    }
    for (const auto& [name, text] : calls) {
        SCOPED_TRACE(name + " " + text.substr(0, 100));
        CallResult r = h_.call(name, text);
        ExpectOneSoundReply(r, name);
        // None of these calls passes "completion" to the setter, and the other functions used here
        // post no notice, so any message is an error.
        EXPECT_TRUE(r.messages.empty());
        // Such bounds may be refused or accepted; if accepted, the data must still be a list.
        if (name == "find_all_todo_item_from_time" && r.flag) {
            EXPECT_TRUE(r.json["data"].isArray());
        }
    }

    // Every 32-bit extreme of "completion" reaches the window unchanged.
    for (const int64_t c : {int64_t{INT32_MIN}, int64_t{-1}, int64_t{0}, int64_t{INT32_MAX}}) {
        CallResult r = h_.call("kesto_set_todo_attribute",
                               R"({"id":"x","completion":)" + std::to_string(c) + "}");
        // Stops before messages[0] is read from an empty list. The reply's code is not checked
        // here, since the notice goes out whatever becomes of the completion.
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_EQ(r.messages[0].lparam.integer, c);
        EXPECT_EQ(r.messages[0].wparam.text, "x");
    }
    // The store still answers.
    EXPECT_TRUE(h_.call("xtodo_find_all_todo_item", "{}").flag);
}

}  // namespace
