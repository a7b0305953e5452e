// The to-do group's template, category and tag functions and the tags of a note, through the
// harness against the real to-do and notes stores.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "bridge/reply.h"
#include "bridge/styled_text.h"
#include "bridge/todo_group.h"
#include "model/mexports.h"
#include "storage/record_todo.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/todo_cases.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using namespace todo_test;

// The parent under which NoteTags creates its note.
constexpr char kDefaultBook[] = "00000000000000000000000000000001";

// The JSON library's refusal texts, taken from the installed library.
std::string NotAnObjectText() {
    // The failing operation is really run and its exception text returned, so the expected text
    // follows the library the test is built with.
    return bridge_test::ExceptionText([] {
        const Json::Value v(Json::arrayValue);
        v.find("id", "id" + 2);
    });
}
std::string ObjectAsTextText() {
    return bridge_test::ExceptionText([] {
        Json::Value v(Json::objectValue);
        v["a"] = 1;
        (void)v.asString();
    });
}
std::string ObjectAsListText() {
    return bridge_test::ExceptionText([] {
        Json::Value v(Json::objectValue);
        v["a"] = 1;
        // The const reference selects the const overload of operator[], which throws for an
        // object; the library's text names the overload, so the non-const one would give another
        // text.
        const Json::Value& c = v;
        (void)c[0u];
    });
}

// GoogleTest builds a new fixture for each test, so the harness is new each time, while the stores
// behind it are chosen by the user id set in SetUp.
class TodoGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A user of its own per test: every test starts from empty stores.
        static int next = 0;
        // The counter is static because the fixture object doesn't outlive its test. The ids run
        // 44001, 44002 and so on, apart from the 44900 of the corpus test.
        ASSERT_TRUE(MExports::set_user_id("4400" + std::to_string(++next)));
    }

    // Rows run in order against one store, so a row sees what earlier rows stored. An ASSERT in
    // CheckTable ends the table but not the test that called it.
    void Check(const std::vector<Expect>& table) { CheckTable(h_, table); }

    // Creates through the bridge and returns the new id. A function with a result can't use
    // ASSERT, so after a failure the test goes on with an empty id, which is what a missing JSON
    // value gives as text.
    std::string NewCategory(const std::string& name) {
        CallResult r = h_.call("xtodo_category_create_by_local", Text(Param("name", name)));
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    // Goes straight to the store and not through the harness; both work on the user that SetUp
    // selected, so the bridge calls see this to-do.
    std::string NewTodo(const std::string& folder, const std::string& name) {
        TodoObj todo;
        ModelError error;
        EXPECT_TRUE(MExports::todo_item_create_by_local(name, folder, "", {}, "", todo, error))
            << error.message;
        return todo.id;
    }
    BridgeHarness h_{{bridge::RegisterXTodoFunctions}};
};

// Pins the registered names and their order, then calls each row once with parameters good enough
// to get past the parameter check, to see which loop it runs on and what it traces.
TEST_F(TodoGroupTest, RegistersRowsInOrderOnTheirLoopsWithTheirTraces) {
    const std::vector<std::string> names = {
        "xtodo_find_one_template_by_id", "xtodo_find_one_template_by_name",
        "xtodo_find_all_template", "xtodo_template_did_name_exist",
        "xtodo_template_create_by_local", "xtodo_template_create_by_remote",
        "xtodo_template_soft_delete", "xtodo_template_hard_delete", "xtodo_template_update",
        "xtodo_find_one_category_by_id", "xtodo_find_all_category",
        "xtodo_category_did_name_exist", "xtodo_category_create_by_local",
        "xtodo_category_create_by_remote", "xtodo_category_soft_delete",
        "xtodo_category_hard_delete", "xtodo_category_update", "xtodo_category_rename",
        "xtodo_category_set_top", "xtodo_find_one_tag_by_id", "xtodo_find_one_tag_by_name",
        "xtodo_find_all_tags", "xtodo_tags_did_name_exist", "xtodo_tag_create_by_local",
        "xtodo_tags_create_by_remote", "xtodo_tags_soft_delete", "xtodo_tags_hard_delete",
        "xtodo_tags_update", "kesto_note_item_set_tags",
        "xtodo_find_one_todo_item_by_id", "xtodo_find_all_todo_item", "xtodo_find_all_todo_itemx",
        "find_all_todo_item_from_time", "xtodo_todo_item_did_name_exist",
        "xtodo_todo_item_create_by_local", "xtodo_todo_item_create_by_remote",
        "xtodo_todo_item_soft_delete", "xtodo_todo_item_hard_delete", "xtodo_todo_item_update",
        "xtodo_todo_item_rename", "xtodo_todo_item_move_to", "xtodo_todo_item_trash",
        "xtodo_todo_item_recovery_from_trash_box", "xtodo_todo_item_save",
        "kesto_set_todo_attribute"};
    ASSERT_EQ(h_.names(), names);
    // One record serves templates, categories and tags alike: a template is refused without
    // "content", and all three kinds are refused without "usn".
    const std::string record = R"({"id":"r1","name":"n","content":"c","usn":0})";
    const std::string todo_record =
        R"({"id":"r1","name":"n","parent_id":"0000000000000000","template":"","content":"",)"
        R"("del_parent_id":"","priority":1,"notice_interval":0,"usn":0})";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool todo_item = name.find("todo_item") != std::string::npos;
        // These rows take a full record. With "{}" they would be refused with 87 before reaching
        // their loop, and the loop check below would fail.
        const bool whole_record = name.find("remote") != std::string::npos ||
                                  name.find("update") != std::string::npos ||
                                  name == "xtodo_todo_item_save";
        const std::string params = whole_record ? (todo_item ? todo_record : record)
                                   : name == "kesto_set_todo_attribute" ? R"({"id":"x"})"
                                                                        : "{}";
        const std::string loop = name == "xtodo_find_all_todo_itemx"      ? "noticeTaskThread"
                                 : name == "find_all_todo_item_from_time" ? "clockasio"
                                                                          : "asio";
        CallResult r = h_.call(name, params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        // Indexing inserts a missing loop with a count of 0, so this line is the one that catches
        // a row on the wrong loop; the size check after it then rules out additional loops.
        EXPECT_EQ(r.loops_used[loop], 1) << r.text;
        EXPECT_EQ(r.loops_used.size(), 2u) << r.text;  // the UI thread and the row's loop
        EXPECT_TRUE(r.json.isMember("ec") && r.json.isMember("desc")) << r.text;
        // The two rows on loops of their own leave no trace, so the checks of the trace line don't
        // apply to them.
        if (loop != "asio") {
            EXPECT_EQ(r.trace, "");
            continue;
        }
        // The line carries the name twice and then the parameters unchanged: for
        // xtodo_find_all_tags it ends in "operator (),xtodo_find_all_tags,{}===========".
        EXPECT_NE(r.trace.find("==========CMainForm::RegisterXTodoFunctions::<lambda_" + name +
                               ">::operator (),"  + name + "," + params + "==========="),
                  std::string::npos)
            << r.trace;
        // No reply trace: one line per call.
        EXPECT_EQ(r.trace.find("=====", r.trace.find("\r\n")), std::string::npos) << r.trace;
    }
}

TEST_F(TodoGroupTest, TemplateFailures) {
    const std::string valid = R"({"id":"t1","name":"n","content":"c","usn":0})";
    // The order matters: the update with id t1 must miss, so the row that stores t1 comes last. A
    // miss shows in two ways. An unknown id gives 903049, while a name that isn't there gives a
    // false flag with code 0. "[]" also differs by function: the look-up by id passes on the JSON
    // library's text, and those taking a full record answer kBad.
    Check({
        {"xtodo_find_one_template_by_id", "x", false, 87, kBad},
        {"xtodo_find_one_template_by_id", "[]", false, 87, NotAnObjectText()},
        {"xtodo_find_one_template_by_id", R"({"id":{"a":1}})", false, 87, ObjectAsTextText()},
        {"xtodo_template_create_by_remote", "[]", false, 87, kBad},
        {"xtodo_template_update", "[]", false, 87, kBad},
        {"xtodo_template_create_by_remote", R"({"id":"t1","name":"n","content":"c"})", false, 87, kBad},
        {"xtodo_template_create_by_remote", R"({"id":"t1","name":"n","usn":0})", false, 87, kBad},
        {"xtodo_template_create_by_local", R"({"name":"a","tags":{"x":1}})", false, 87, ObjectAsListText()},
        {"xtodo_template_create_by_local", R"({"name":""})", false, 903042, "无效的参数，模板名字为空"},
        {"xtodo_find_one_template_by_name", R"({"name":""})", false, 4, "*"},
        // The templates store's own rule for the name test.
        {"xtodo_template_did_name_exist", R"({"name":""})", false, 903042, "invalid param"},
        {"xtodo_template_hard_delete", R"({"id":""})", false, 4, "*"},
        {"xtodo_find_one_template_by_id", "{}", false, 903049, "模板不存在"},
        {"xtodo_find_one_template_by_id", R"({"id":"nope"})", false, 903049, "模板不存在"},
        {"xtodo_template_soft_delete", R"({"id":"nope"})", false, 903049, "模板不存在"},
        {"xtodo_find_one_template_by_name", R"({"name":"nope"})", false, 0, "OK"},
        {"xtodo_template_did_name_exist", R"({"name":"nope"})", false, 0, "OK"},
        // Unknown ids: the row statements ran and changed no row, which is a miss.
        {"xtodo_template_update", valid, false, 903049, "模板不存在"},
        {"xtodo_template_hard_delete", R"({"id":"nope"})", false, 903049, "模板不存在"},
        // A stored id again: the database's own refusal.
        {"xtodo_template_create_by_remote", valid, true, 0, "OK"},
    });
    // The same record a second time is well formed, so the code can't be 87; which code the store
    // gives is left open.
    CallResult again = h_.call("xtodo_template_create_by_remote", valid);
    EXPECT_FALSE(again.flag);
    EXPECT_NE(again.json["ec"].asInt(), 0);
    EXPECT_NE(again.json["ec"].asInt(), 87);
    // Nothing but the one remote template was stored.
    CallResult all = h_.call("xtodo_find_all_template", "{}");
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(all.json["data"].size(), 1u) << all.text;
    EXPECT_EQ(all.json["data"][0]["id"], "t1");
}

// Follows templates from an empty store through creation, look-up, soft delete, update and hard
// delete; the counts further down rest on the four templates made on the way.
TEST_F(TodoGroupTest, TemplateLifecycle) {
    CallResult empty = h_.call("xtodo_find_all_template", R"({"exceptDeleted":true})");
    EXPECT_TRUE(empty.flag);
    // Compared as text to pin the layout too: three-space indent, keys in alphabetical order, a
    // closing line break, and an empty list written as [] and not null.
    EXPECT_EQ(empty.text, "{\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");

    // "tags" absent or a text: no tags.
    for (const char* params : {R"({"name":"a","content":"x"})", R"({"name":"b","tags":"t"})",
                               R"({"name":"c","tags":["t1","t2"]})"}) {
        SCOPED_TRACE(params);
        CallResult r = h_.call("xtodo_template_create_by_local", params);
        ASSERT_TRUE(r.flag) << r.text;
        const Json::Value& d = r.json["data"];
        // Index 9 of the parameters is the letter of the name, after the nine characters
        // {"name":". Just the template "c" brings a real list, with two tags.
        EXPECT_EQ(d["tags"].size(), params[9] == 'c' ? 2u : 0u);
        EXPECT_EQ(d["usn"], 0);
        EXPECT_EQ(d["deleted"], false);
        EXPECT_EQ(d["synced"], false);
        EXPECT_EQ(d["id"].asString().size() > 0, true);
        EXPECT_EQ(r.json["desc"], "OK");
    }
    CallResult a = h_.call("xtodo_find_one_template_by_name", R"({"name":"a"})");
    ASSERT_TRUE(a.flag);
    EXPECT_EQ(a.json["data"]["content"], "x");
    // Kept for the update and the hard delete at the end; the store picks the ids of local
    // templates, so the test can't know it beforehand.
    const std::string id = a.json["data"]["id"].asString();
    EXPECT_TRUE(h_.call("xtodo_template_did_name_exist", R"({"name":"a"})").flag);

    // By remote: stored as synced, whatever the record said.
    CallResult remote = h_.call("xtodo_template_create_by_remote",
                                R"({"id":"r1","name":"remote","content":"c","usn":7,"synced":false})");
    ASSERT_TRUE(remote.flag) << remote.text;
    EXPECT_EQ(remote.json["data"]["synced"], true);
    EXPECT_EQ(h_.call("xtodo_find_one_template_by_id", R"({"id":"r1"})").json["data"]["synced"], true);

    // Soft delete without "syncFlag": deleted, not synced; still found by id, hidden by exceptDeleted.
    CallResult del = h_.call("xtodo_template_soft_delete", R"({"id":"r1"})");
    EXPECT_TRUE(del.flag);
    EXPECT_EQ(del.json, Status(0, "OK"));
    CallResult found = h_.call("xtodo_find_one_template_by_id", R"({"id":"r1"})");
    EXPECT_EQ(found.json["data"]["deleted"], true);
    EXPECT_EQ(found.json["data"]["synced"], false);
    // a, b, c and r1 make four; r1 is soft-deleted, which leaves three when deleted ones are left
    // out.
    EXPECT_EQ(h_.call("xtodo_find_all_template", "{}").json["data"].size(), 4u);
    EXPECT_EQ(h_.call("xtodo_find_all_template", R"({"exceptDeleted":true})").json["data"].size(), 3u);
    EXPECT_FALSE(h_.call("xtodo_template_did_name_exist", R"({"name":"remote","exceptDeleted":true})").flag);

    // Update rewrites the row; hard delete removes it.
    ASSERT_TRUE(h_.call("xtodo_template_update",
                        R"({"id":")" + id + R"(","name":"a2","content":"y","usn":1})")
                    .flag);
    EXPECT_EQ(h_.call("xtodo_find_one_template_by_id", R"({"id":")" + id + "\"}").json["data"]["name"], "a2");
    EXPECT_TRUE(h_.call("xtodo_template_hard_delete", R"({"id":")" + id + "\"}").flag);
    // After a soft delete r1 was still found by id; after the hard delete this look-up fails,
    // which is the difference between the two.
    EXPECT_FALSE(h_.call("xtodo_find_one_template_by_id", R"({"id":")" + id + "\"}").flag);
}

TEST_F(TodoGroupTest, CategoryFailures) {
    // The id of A is needed for the rename rows. B is there just so that its name is taken.
    const std::string a = NewCategory("A");
    NewCategory("B");
    // Apart from the two name tests at the end, each row is a refusal, so none changes what the
    // next one sees. For A, an empty new name and its own name "A" both give 903042, and "B" gives
    // 903043 because another category has it. A missing id counts as unknown in a rename, 903044,
    // while the look-up and the two deletes answer it with code 4.
    Check({
        {"xtodo_category_create_by_local", R"({"name":""})", false, 903042, "错误的参数"},
        {"xtodo_category_create_by_remote", R"({"id":"r","name":"A","usn":0})", false, 903078, "已存在同名分类"},
        {"xtodo_category_create_by_remote", R"({"id":"r","name":"R"})", false, 87, kBad},
        {"xtodo_category_update", R"({"id":"r","usn":0})", false, 87, kBad},
        {"xtodo_category_soft_delete", R"({"id":"nope"})", false, 903044, "待办分类未找到，无法删除。"},
        {"xtodo_category_soft_delete", R"({"id":"0000000000000000"})", false, 903046, "无法删除系统分类"},
        {"xtodo_category_rename", R"({"id":")" + a + R"(","newName":""})", false, 903042, "重命名时发现无效的参数，新名字为空"},
        {"xtodo_category_rename", R"({"id":"nope","newName":"C"})", false, 903044, "未找到与ID相符的分类"},
        {"xtodo_category_rename", R"({"newName":"C"})", false, 903044, "未找到与ID相符的分类"},
        {"xtodo_category_rename", R"({"id":")" + a + R"(","newName":"A"})", false, 903042, "重命名时发现无效的参数，目标与源同名"},
        {"xtodo_category_rename", R"({"id":")" + a + R"(","newName":"B"})", false, 903043, "已有与目标同名的对象"},
        {"xtodo_find_one_category_by_id", "{}", false, 4, "*"},
        {"xtodo_category_soft_delete", "{}", false, 4, "*"},
        {"xtodo_category_hard_delete", "{}", false, 4, "*"},
        {"xtodo_category_did_name_exist", "{}", false, 4, "*"},
        {"xtodo_find_one_category_by_id", R"({"id":"nope"})", false, 903044, "未找到与ID相符的分类"},
        {"xtodo_category_set_top", R"({"id":"nope","is_top":true})", false, 903044, "未找到与ID相符的分类"},
        {"xtodo_category_update", R"({"id":"nope","name":"Z","usn":0})", false, 903044, "未找到与ID相符的分类"},
        {"xtodo_category_hard_delete", R"({"id":"nope"})", false, 903044, "待办分类未找到，无法删除。"},
        {"xtodo_category_did_name_exist", R"({"name":"A"})", true, 0, "OK"},
        {"xtodo_category_did_name_exist", R"({"name":"Z"})", false, 0, "OK"},
    });
    // A local create does not refuse a taken name.
    NewCategory("A");
    // Two system categories plus A, B and the second A; none of the unknown ids was stored.
    CallResult all = h_.call("xtodo_find_all_category", "{}");
    EXPECT_TRUE(all.flag);
    EXPECT_EQ(all.json["data"].size(), 5u) << all.text;
}

// Takes one category through a remote create, a rename that counts as synced and a local rename,
// watching "modified" and "modify_time" at each step.
TEST_F(TodoGroupTest, CategoryRenameAndRemoteRecords) {
    CallResult remote = h_.call(
        "xtodo_category_create_by_remote",
        R"({"id":"c1","name":"Old","usn":3,"modified":true,"modify_time":1000,"create_time":900})");
    ASSERT_TRUE(remote.flag) << remote.text;
    // The record said true; a category that comes from the remote side is stored as unmodified.
    EXPECT_EQ(remote.json["data"]["modified"], false);

    CallResult synced = h_.call("xtodo_category_rename", R"({"id":"c1","newName":"New","setSyncFlag":true})");
    ASSERT_TRUE(synced.flag) << synced.text;
    EXPECT_EQ(synced.json["data"]["name"], "New");
    EXPECT_EQ(synced.json["data"]["modified"], false);
    // Still the time from the remote record: with "setSyncFlag" the rename changes the name and
    // leaves both the modified flag and the time alone.
    EXPECT_EQ(synced.json["data"]["modify_time"], 1000);

    // Read before the call and cut to whole seconds, so a rename within the same second still
    // passes the check for "not earlier".
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    CallResult local = h_.call("xtodo_category_rename", R"({"id":"c1","newName":"Newer"})");
    ASSERT_TRUE(local.flag) << local.text;
    EXPECT_EQ(local.json["data"]["modified"], true);
    EXPECT_GE(local.json["data"]["modify_time"].asInt64(), before);

    ASSERT_TRUE(h_.call("xtodo_category_set_top", R"({"id":"c1","is_top":true})").flag);
    CallResult top = h_.call("xtodo_find_one_category_by_id", R"({"id":"c1"})");
    EXPECT_EQ(top.json["data"]["is_top"], true);
    // The same starting time serves here, since the category was put on top after it was read.
    EXPECT_GE(top.json["data"]["top_time"].asInt64(), before);
}

// Checks the notices, their order and pauses, and then where the to-dos ended up, with one already
// deleted to-do in the folder that must be left out of all this.
TEST_F(TodoGroupTest, CategorySoftDeleteAnnouncesEachBinnedTodoAfterTheReply) {
    const std::string folder = NewCategory("Work");
    std::vector<std::string> live;
    for (const char* name : {"one", "two", "three"}) live.push_back(NewTodo(folder, name));
    const std::string gone = NewTodo(folder, "gone");
    ModelError error;
    // Deleted before the category is, so it must be neither announced nor moved to the recycle
    // bin.
    ASSERT_TRUE(MExports::todo_item_soft_delete(gone, 0, error)) << error.message;

    // The store's order of the category's live to-dos.
    std::vector<TodoObj> todos;
    // Read before the delete, because afterwards the to-dos have another parent and can't be
    // picked out by folder. With true the list leaves out the deleted one, hence three and not
    // four.
    ASSERT_TRUE(MExports::todo_item_find_all(true, todos, error));
    std::vector<std::string> store_order;
    for (const TodoObj& t : todos)
        if (t.parent_id == folder) store_order.push_back(t.id);
    ASSERT_EQ(store_order.size(), 3u);

    CallResult r = h_.call("xtodo_category_soft_delete", Text(Param("id", folder)));
    ASSERT_EQ(r.reply_count, 1);
    EXPECT_TRUE(r.flag);
    // The exact text shows that a successful delete sends no "data" at all, not even an empty one.
    EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    // Fatal, since the loop below indexes three messages.
    ASSERT_EQ(r.messages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const auto& m = r.messages[i];
        EXPECT_EQ(m.msg, UM_TASK_NOTICE_CLEAR);
        EXPECT_EQ(m.target, bridge::Target::kMainWindow);
        EXPECT_EQ(m.wparam.text, store_order[i]);
        EXPECT_EQ(m.lparam.integer, 5);
        EXPECT_EQ(m.thread, "asio");
    }
    // One pause of 100 ms for each notice. Without use_real_sleep the harness notes the lengths
    // here, and the next test measures real waiting.
    EXPECT_EQ(r.sleeps, (std::vector<int>{100, 100, 100}));

    for (const std::string& id : live) {
        TodoObj t;
        ASSERT_TRUE(MExports::todo_item_find_one(id, t, error));
        EXPECT_EQ(t.parent_id, kRecycleBin);
        // The place to go back to is the default list and not the old folder, which is itself
        // deleted now.
        EXPECT_EQ(t.del_parent_id, kDefaultList);
    }
    TodoObj g;
    ASSERT_TRUE(MExports::todo_item_find_one(gone, g, error));
    // The to-do that was deleted earlier keeps its old parent.
    EXPECT_EQ(g.parent_id, folder);
    // A soft delete keeps the category's record, so it is still found by id with its deleted flag
    // set.
    EXPECT_EQ(h_.call("xtodo_find_one_category_by_id", Text(Param("id", folder))).json["data"]["deleted"], true);

    // An empty category, the recycle bin: nothing posted.
    const std::string empty = NewCategory("Empty");
    CallResult quiet = h_.call("xtodo_category_soft_delete", Text(Param("id", empty)));
    EXPECT_TRUE(quiet.flag);
    EXPECT_TRUE(quiet.messages.empty());
    // The refusal comes before any notice or pause, and has the same status as the one for the
    // default list in CategoryFailures.
    CallResult bin = h_.call("xtodo_category_soft_delete", Text(Param("id", kRecycleBin)));
    EXPECT_FALSE(bin.flag);
    EXPECT_EQ(bin.json, Status(903046, "无法删除系统分类"));
    EXPECT_TRUE(bin.messages.empty());
    EXPECT_TRUE(bin.sleeps.empty());
}

// The counterpart of the test above with real pauses, using two to-dos to keep it short.
TEST_F(TodoGroupTest, NoticePausesReallyWaitOnAsio) {
    const std::string folder = NewCategory("Slow");
    NewTodo(folder, "a");
    NewTodo(folder, "b");
    // Switched on after the set-up and before the clock is read, so the measured time covers the
    // one call.
    h_.use_real_sleep();
    const auto start = std::chrono::steady_clock::now();
    CallResult r = h_.call("xtodo_category_soft_delete", Text(Param("id", folder)));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(r.messages.size(), 2u);
    // Two notices at 100 ms each give 200 ms. There is no upper limit, so a slow machine can't
    // fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(200));
    // The reply was handed back before the first notice: it reaches the page during the pause.
    EXPECT_LT(r.reply_seq, r.messages[1].seq);
}

// The steps build on one another: the table stores the tags 42 and 43 beside "work", and the later
// checks delete, count, rename and remove them.
TEST_F(TodoGroupTest, Tags) {
    CallResult empty = h_.call("xtodo_find_all_tags", "{}");
    EXPECT_TRUE(empty.flag);
    EXPECT_EQ(empty.text, "{\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");

    CallResult work = h_.call("xtodo_tag_create_by_local", R"({"name":"work"})");
    ASSERT_TRUE(work.flag) << work.text;
    EXPECT_EQ(work.json["data"]["name"], "work");
    const std::string work_id = work.json["data"]["id"].asString();
    // "work" must exist before the row that tries to create it again. The soft delete with "yes"
    // as "syncFlag" is refused, so "work" stays live, and the count of live tags below depends on
    // that.
    Check({
        {"xtodo_tag_create_by_local", R"({"name":"work"})", false, 903047, "同名标签已经存在"},
        {"xtodo_tag_create_by_local", R"({"name":""})", false, 903042, "参数错误，标签名不能为空。"},
        {"xtodo_tags_soft_delete", R"({"id":"nope"})", false, 903048, "未能找到标签。"},
        {"xtodo_tags_create_by_remote", R"({"id":"g","name":"n"})", false, 87, kBad},
        {"xtodo_tags_update", R"({"id":"","name":"n","usn":0})", false, 87, kBad},
        {"xtodo_tags_did_name_exist", R"({"name":""})", false, 4, "*"},
        {"xtodo_tags_did_name_exist", R"({"name":"free"})", false, 0, "OK"},
        {"xtodo_tags_did_name_exist", R"({"name":"work"})", true, 0, "OK"},
        {"xtodo_find_one_tag_by_id", R"({"id":"nope"})", false, 903048, "未能找到标签。"},
        {"xtodo_tags_soft_delete", R"({"id":")" + work_id + R"(","syncFlag":"yes"})", false, 87, "*"},
        {"xtodo_tags_create_by_remote", R"({"id":"42","name":"answer","usn":1,"modified":true})", true, 0, "OK"},
        {"xtodo_tags_create_by_remote", R"({"id":"43","name":"other","usn":1,"modify_time":500})", true, 0, "OK"},
        {"xtodo_tags_hard_delete", R"({"id":"nope"})", false, 903048, "未能找到标签。"},
    });
    // "id" as a number looks up its text.
    CallResult by_number = h_.call("xtodo_find_one_tag_by_id", R"({"id":42})");
    ASSERT_TRUE(by_number.flag) << by_number.text;
    EXPECT_EQ(by_number.json["data"]["name"], "answer");
    EXPECT_EQ(by_number.json["data"]["modified"], false);  // remote records are stored unmodified

    // "syncFlag" is stored as the modified flag; modify_time stays.
    ASSERT_TRUE(h_.call("xtodo_tags_soft_delete", R"({"id":"43","syncFlag":true})").flag);
    CallResult d43 = h_.call("xtodo_find_one_tag_by_id", R"({"id":"43"})");
    EXPECT_EQ(d43.json["data"]["deleted"], true);
    EXPECT_EQ(d43.json["data"]["modified"], true);
    EXPECT_EQ(d43.json["data"]["modify_time"], 500);
    ASSERT_TRUE(h_.call("xtodo_tags_soft_delete", R"({"id":"42"})").flag);
    EXPECT_EQ(h_.call("xtodo_find_one_tag_by_id", R"({"id":"42"})").json["data"]["modified"], false);

    // "exceptDeleted" hides the deleted ones from lists, name look-ups and name tests.
    EXPECT_EQ(h_.call("xtodo_find_all_tags", "{}").json["data"].size(), 3u);
    CallResult live = h_.call("xtodo_find_all_tags", R"({"exceptDeleted":true})");
    ASSERT_EQ(live.json["data"].size(), 1u);
    EXPECT_EQ(live.json["data"][0]["id"], work_id);
    EXPECT_TRUE(h_.call("xtodo_find_one_tag_by_name", R"({"name":"other"})").flag);
    EXPECT_FALSE(h_.call("xtodo_find_one_tag_by_name", R"({"name":"other","exceptDeleted":true})").flag);
    // "other" is the deleted tag 43. The number 1 is accepted as true here, unlike the text "yes"
    // for "syncFlag" above.
    EXPECT_FALSE(h_.call("xtodo_tags_did_name_exist", R"({"name":"other","exceptDeleted":1})").flag);

    // 42 is soft-deleted at this point: an update still reaches such a record, and it takes the
    // hard delete below to make the look-up by id fail.
    ASSERT_TRUE(h_.call("xtodo_tags_update", R"({"id":"42","name":"renamed","usn":2})").flag);
    EXPECT_EQ(h_.call("xtodo_find_one_tag_by_id", R"({"id":"42"})").json["data"]["name"], "renamed");
    ASSERT_TRUE(h_.call("xtodo_tags_hard_delete", R"({"id":"42"})").flag);
    EXPECT_FALSE(h_.call("xtodo_find_one_tag_by_id", R"({"id":"42"})").flag);
}

// Sets, refuses, clears and again refuses the tags of one note, reading the note from the store
// after the first three calls.
TEST_F(TodoGroupTest, NoteTags) {
    Kesto::FileObject note;
    ModelError error;
    ASSERT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, "n", note, error)) << error.message;
    // Reads the note afresh at each use, so the checks see what was stored and not what the reply
    // said; it has an error object of its own.
    auto tags_of = [&] {
        Kesto::FileObject n;
        ModelError e;
        EXPECT_TRUE(MExports::get_file_object_with_id(note.id, n, e));
        return n.tags;
    };
    CallResult set = h_.call("kesto_note_item_set_tags",
                             R"({"id":")" + note.id + R"(","tagIdList":["a","b","a"]})");
    ASSERT_TRUE(set.flag) << set.text;
    EXPECT_EQ(set.json, Status(0, "OK"));
    // The list is stored as given: the order is kept and the second "a" isn't dropped.
    EXPECT_EQ(tags_of(), (std::vector<std::string>{"a", "b", "a"}));

    CallResult refused = h_.call("kesto_note_item_set_tags",
                                 R"({"id":")" + note.id + R"(","tagIdList":{"x":"a"}})");
    EXPECT_EQ(refused.json["ec"], 87);
    // The three tags from before are still there, so the refusal came before anything was written.
    EXPECT_EQ(tags_of().size(), 3u);

    // Without "tagIdList" the call succeeds and empties the list; leaving the key out does not
    // mean leaving the tags as they are.
    ASSERT_TRUE(h_.call("kesto_note_item_set_tags", R"({"id":")" + note.id + "\"}").flag);
    EXPECT_TRUE(tags_of().empty());

    // Comes last, because a note in the trash no longer takes tags: the call is then answered with
    // 903072.
    ASSERT_TRUE(MExports::trash(note.id, true, error)) << error.message;
    CallResult binned = h_.call("kesto_note_item_set_tags",
                                R"({"id":")" + note.id + R"(","tagIdList":["a"]})");
    EXPECT_FALSE(binned.flag);
    EXPECT_EQ(binned.json["ec"], 903072);
}

// The records are written straight to the reply: byte for byte what their to_json gives.
TEST_F(TodoGroupTest, RepliesAreTheRecordsJsonByteForByte) {
    // Values that are easy to write wrongly: a quote in the id, a control character, a line break,
    // Chinese text and the largest 32-bit signed integer.
    ASSERT_TRUE(h_.call("xtodo_template_create_by_remote",
                        R"({"id":"t\"1","name":"模板 \u0001","content":"a\nb","usn":2147483647,)"
                        R"("tags":["x","标签"],"deleted":true})").flag);
    ASSERT_TRUE(h_.call("xtodo_template_create_by_local", R"({"name":"empty"})").flag);
    // 9007199254740993 is 2^53 + 1, the first whole number a double can't hold, so a writer going
    // through floating point would print another one. The negative numbers check the sign.
    ASSERT_TRUE(h_.call("xtodo_category_create_by_remote",
                        R"({"id":"c1","name":"分类","usn":-1,"modify_time":9007199254740993,)"
                        R"("create_time":-5,"is_top":true,"top_time":1,"order_by":3})").flag);
    // The two escapes are a surrogate pair for one character, U+1F600, which takes four bytes in
    // UTF-8.
    ASSERT_TRUE(h_.call("xtodo_tags_create_by_remote",
                        R"({"id":"g1","name":"\ud83d\ude00","usn":0,"last_use_time":7})").flag);
    ModelError error;
    std::vector<TodoTemplateObj> templates;
    std::vector<TodoFolderObj> folders;
    std::vector<KestoTagObj> tags;
    // The stores are read with false, and the list calls below send no "exceptDeleted", so both
    // sides pick the same records.
    ASSERT_TRUE(MExports::templates_find_all(false, templates, error));
    ASSERT_TRUE(MExports::category_find_all(false, folders, error));
    ASSERT_TRUE(MExports::tags_find_all(false, tags, error));
    // Builds the expected reply from the records in store order. It is generic because the three
    // record types have nothing in common here but to_json, and the default ModelError stands for
    // success.
    auto list = [](const auto& records) {
        Json::Value v(Json::arrayValue);
        for (const auto& r : records) v.append(r.to_json());
        return bridge::StatusReply(true, ModelError(), v);
    };
    EXPECT_EQ(h_.call("xtodo_find_all_template", "{}").text, list(templates));
    EXPECT_EQ(h_.call("xtodo_find_all_category", "{}").text, list(folders));
    EXPECT_EQ(h_.call("xtodo_find_all_tags", "{}").text, list(tags));
    // Two templates are stored and their order isn't taken for granted, so the one with the quoted
    // id is picked out.
    EXPECT_EQ(h_.call("xtodo_find_one_template_by_id", R"({"id":"t\"1"})").text,
              bridge::StatusReply(true, ModelError(), templates[0].id == "t\"1" ? templates[0].to_json()
                                                                                : templates[1].to_json()));
    // The list also holds the two system categories; this relies on the store listing c1 after
    // them.
    EXPECT_EQ(h_.call("xtodo_find_one_category_by_id", R"({"id":"c1"})").text,
              bridge::StatusReply(true, ModelError(), folders.back().to_json()));
    // g1 is the one tag this test stores, so it is the first in the list.
    EXPECT_EQ(h_.call("xtodo_find_one_tag_by_id", R"({"id":"g1"})").text,
              bridge::StatusReply(true, ModelError(), tags[0].to_json()));
}

}  // namespace
