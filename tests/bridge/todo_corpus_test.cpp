// Bad input over the to-do group's template, category and tag functions: exactly one reply per
// call, a reply object with "ec" and "desc", and no reminder notice from a call that was refused.

#include <gtest/gtest.h>

#include <chrono>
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

// The ASSERTs leave just this helper, so the caller's loop goes on to its next call after a
// failure. They come first because the member look-ups below need a JSON object.
void ExpectOneSoundReply(const CallResult& r, const std::string& name) {
    ASSERT_EQ(r.reply_count, 1);
    ASSERT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
    EXPECT_TRUE(r.json.isMember("ec") && r.json.isMember("desc")) << r.text.substr(0, 200);
    if (!r.flag) {
        EXPECT_FALSE(r.json.isMember("data"));
    }
    // Passes at once when nothing was posted. The function's name is a parameter for this check: a
    // message is accepted from the category soft delete alone, and it must be the clear notice.
    for (const auto& m : r.messages) {
        EXPECT_EQ(m.msg, UM_TASK_NOTICE_CLEAR);
        EXPECT_EQ(name, "xtodo_category_soft_delete");
    }
    if (r.json["ec"] == 87) {
        EXPECT_TRUE(r.messages.empty());
    }
}

// Both tests select the same user id, so nothing here may count on an empty store; the closing
// check of the second test looks for one tag among whatever the list holds.
class TodoCorpusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no call is made without a
        // user.
        ASSERT_TRUE(MExports::set_user_id("44900"));
        h_.set_trace_capture(false);  // the product's default
        h_.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts under the sanitizers
    }
    BridgeHarness h_{{bridge::RegisterXTodoFunctions}};
};

TEST_F(TodoCorpusTest, EveryRowAnswersOnce) {
    // One key per row: the store writes each accepted call through to disk.
    const std::map<std::string, std::string> key_of = {
        {"xtodo_find_one_template_by_id", "id"},
        {"xtodo_find_one_template_by_name", "name"},
        {"xtodo_find_all_template", "exceptDeleted"},
        {"xtodo_template_did_name_exist", "exceptDeleted"},
        {"xtodo_template_create_by_local", "tags"},
        {"xtodo_template_create_by_remote", "usn"},
        {"xtodo_template_soft_delete", "syncFlag"},
        {"xtodo_template_hard_delete", "id"},
        {"xtodo_template_update", "id"},
        {"xtodo_find_one_category_by_id", "id"},
        {"xtodo_find_all_category", "exceptDeleted"},
        {"xtodo_category_did_name_exist", "name"},
        {"xtodo_category_create_by_local", "name"},
        {"xtodo_category_create_by_remote", "name"},
        {"xtodo_category_soft_delete", "id"},
        {"xtodo_category_hard_delete", "id"},
        {"xtodo_category_update", "usn"},
        {"xtodo_category_rename", "newName"},
        {"xtodo_category_set_top", "is_top"},
        {"xtodo_find_one_tag_by_id", "id"},
        {"xtodo_find_one_tag_by_name", "exceptDeleted"},
        {"xtodo_find_all_tags", "exceptDeleted"},
        {"xtodo_tags_did_name_exist", "name"},
        {"xtodo_tag_create_by_local", "name"},
        {"xtodo_tags_create_by_remote", "id"},
        {"xtodo_tags_soft_delete", "id"},
        {"xtodo_tags_hard_delete", "id"},
        {"xtodo_tags_update", "name"},
        {"kesto_note_item_set_tags", "tagIdList"},
    };
    // The first 29 rows; the to-do item rows have a program of their own.
    std::vector<std::string> names = h_.names();
    // The cut goes by position: kesto_note_item_set_tags is the 29th registered name, and the
    // order itself is pinned by the group test. A row added before it moves the cut.
    names.resize(29);
    for (const std::string& name : names) {
        // at() throws for a name without an entry in key_of, so a new row among these 29 fails the
        // test until it is given a key.
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({key_of.at(name)})) {
            SCOPED_TRACE(name + " / " + entry->label);
            ExpectOneSoundReply(h_.call(name, entry->text), name);
        }
    }
}

// The calls are first collected as (function, parameters) pairs and then sent in that order
// through one loop, so each gets the same reply checks.
TEST_F(TodoCorpusTest, RecordsListsNamesAndIdsOfEveryShape) {
    const std::string mib_id(1 << 20, '7');
    std::string many = "[";
    // The first item has no comma before it. The result is one tag repeated 100000 times, 400001
    // bytes with the brackets.
    for (int i = 0; i < 100000; ++i) many += i ? ",\"t\"" : "\"t\"";
    many += "]";
    const std::string nested = "[[\"a\"],[[\"b\"]]]";
    const std::string object = "{\"x\":[1]}";

    std::vector<std::pair<std::string, std::string>> calls;
    // Each field of each record with a value of the wrong type.
    const std::map<std::string, std::vector<std::string>> records = {
        {"xtodo_template_create_by_remote", {"id", "name", "content", "usn", "deleted", "synced", "tags"}},
        {"xtodo_category_create_by_remote", {"id", "name", "usn", "deleted", "order_by", "modified",
                                             "modify_time", "create_time", "is_top", "top_time"}},
        {"xtodo_tags_create_by_remote", {"id", "name", "usn", "deleted", "last_use_time", "create_time",
                                         "modify_time", "modified"}},
    };
    // Runs on across the three record kinds, so good ids don't repeat and a record isn't turned
    // down as a duplicate instead of for its bad field. "id" leads each field list, so the texts
    // after it carry the same number: "r1" goes with "v1".
    int n = 0;
    for (const auto& [name, fields] : records) {
        for (const std::string& bad : fields) {
            std::string text = "{";
            for (const std::string& f : fields) {
                const bool numeric = f == "usn" || f.find("time") != std::string::npos || f == "order_by";
                const bool boolean = f == "deleted" || f == "synced" || f == "modified" || f == "is_top";
                // The bad field is tested first and so overrides the value its kind would get.
                // With bad = "usn" a template comes out as
                // {"id":"r3","name":"v3","content":"v3","usn":{"a":1},"deleted":false,"synced":false,"tags":[]}.
                std::string v = f == bad ? (f == "tags" ? object : "{\"a\":1}")
                                : f == "tags" ? "[]"
                                : numeric     ? "1"
                                : boolean     ? "false"
                                : f == "id"   ? "\"r" + std::to_string(++n) + "\""
                                              : "\"v" + std::to_string(n) + "\"";
                // A size of 1 means that text holds just the opening brace, so the first field
                // gets no comma.
                text += (text.size() > 1 ? "," : "") + ("\"" + f + "\":" + v);
            }
            calls.emplace_back(name, text + "}");
        }
    }
    for (const std::string& list : {object, nested, many}) {
        calls.emplace_back("xtodo_template_create_by_local", "{\"name\":\"l\",\"tags\":" + list + "}");
        calls.emplace_back("kesto_note_item_set_tags", "{\"id\":\"n\",\"tagIdList\":" + list + "}");
    }
    // Each entry is a complete JSON string with its quotes, so it goes into the body as it stands.
    // They cover quotes of both kinds, SQL text, a column's name and bytes that are not UTF-8.
    for (const char* n : {R"("a\"b'c")", R"("name")", R"("id\"; DROP TABLE todo_tags; --")",
                          "\"\xff\xfe\"", R"("deleted = 1 OR 1=1")"}) {
        for (const char* fn : {"xtodo_tag_create_by_local", "xtodo_category_create_by_local",
                               "xtodo_template_create_by_local", "xtodo_tags_did_name_exist",
                               "xtodo_find_one_category_by_id"})
            calls.emplace_back(fn, std::string("{\"name\":") + n + ",\"id\":" + n + "}");
    }
    // The same body suits the five functions: the rename finds its "newName" in it, and the id of
    // 1048576 digits is what is tried out.
    for (const char* fn : {"xtodo_find_one_template_by_id", "xtodo_find_one_tag_by_id",
                           "xtodo_category_soft_delete", "xtodo_category_rename",
                           "xtodo_tags_soft_delete"})
        calls.emplace_back(fn, "{\"id\":\"" + mib_id + "\",\"newName\":\"x\"}");

    for (const auto& [name, text] : calls) {
        SCOPED_TRACE(name + " " + text.substr(0, 100));
        ExpectOneSoundReply(h_.call(name, text), name);
    }
    // The store still answers, and the names came back byte for byte.
    CallResult tags = h_.call("xtodo_find_all_tags", "{}");
    ASSERT_TRUE(tags.flag);
    bool found = false;
    // The comparison is with the decoded text, where the JSON escape before the quote is gone. The
    // tag was made by xtodo_tag_create_by_local above, so finding it shows the SQL text was kept
    // as data.
    for (const Json::Value& t : tags.json["data"]) found |= t["name"] == "id\"; DROP TABLE todo_tags; --";
    EXPECT_TRUE(found) << tags.text;
}

}  // namespace
