// The to-do group's to-do item functions (queries, changes, the attribute setter) through the
// harness against the real to-do store.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "bridge/todo_group.h"
#include "model/mexports.h"
#include "storage/record_todo.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/record_values.h"
#include "tests/bridge/todo_cases.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using namespace todo_test;

// Shared by both "find all" functions: xtodo_find_all_todo_itemx also reports the name without the
// final x, so a page can't tell the two apart by "caller".
constexpr char kCallerAll[] = "xtodo_find_all_todo_item";
constexpr char kCallerTime[] = "find_all_todo_item_from_time";

// The JSON library's refusal text for `json` read by `read`, taken from the installed library.
template <class Read>
std::string LibraryText(const std::string& json, Read&& read) {
    // Repeats the failing read on the same JSON and returns the exception's text, so the expected
    // "desc" follows the library's wording instead of a copy of it. The lambda returns nothing,
    // which ASSERT_TRUE requires.
    return bridge_test::ExceptionText([&] {
        Json::Value v;
        ASSERT_TRUE(bridge::ParseJson(json, v));
        read(v);
    });
}

// Runs calls through the bridge while preparing and inspecting records directly through MExports,
// so a wrong reply and a wrong stored state show up separately.
class TodoItemsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts across all tests of the process, including those of the derived fixture, so each
        // test gets its own user id: 45001, then 45002 and so on. Tests that count all records or
        // expect an empty list depend on this.
        static int next = 0;
        ASSERT_TRUE(MExports::set_user_id("4500" + std::to_string(++next)));
    }

    void Check(const std::vector<Expect>& table) { CheckTable(h_, table); }

    // Creates the folder without the bridge. It uses EXPECT because ASSERT can't be used in a
    // function that returns a value; after a failure the test goes on with whatever id the object
    // holds.
    std::string NewFolder(const std::string& name) {
        TodoFolderObj folder;
        ModelError error;
        EXPECT_TRUE(MExports::category_create_by_local(name, folder, error)) << error.message;
        return folder.id;
    }
    // Creates a to-do with no template, tags or content and returns the id the store gave it. Ids
    // are not predictable, so tests must keep the returned one.
    std::string NewTodo(const std::string& folder, const std::string& name) {
        TodoObj todo;
        ModelError error;
        EXPECT_TRUE(MExports::todo_item_create_by_local(name, folder, "", {}, "", todo, error))
            << error.message;
        return todo.id;
    }
    static TodoObj Stored(const std::string& id) {
        TodoObj todo;
        ModelError error;
        EXPECT_TRUE(MExports::todo_item_find_one(id, todo, error)) << id << " " << error.message;
        return todo;
    }
    // A whole record as the page sends it.
    static Json::Value Record(const std::string& id) { return record_values::TodoRecord(id, "r " + id); }
    BridgeHarness h_{{bridge::RegisterXTodoFunctions}};
};

// ---- queries -----------------------------------------------------------------------------------

TEST_F(TodoItemsTest, ListQueriesNameThemselvesInCallerOnEveryWorkerReply) {
    // Pairs each function with the "caller" it must report and the loop its query must run on. The
    // three loops differ, so moving a query to another loop fails here.
    const struct {
        const char* name;
        const char* caller;
        const char* loop;
    } lists[] = {{"xtodo_find_all_todo_item", kCallerAll, "asio"},
                 {"xtodo_find_all_todo_itemx", kCallerAll, "noticeTaskThread"},
                 {"find_all_todo_item_from_time", kCallerTime, "clockasio"}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        CallResult r = h_.call(l.name, "{}");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        // Compares the raw text, not the parsed value: key order, the three-space indent and the
        // final newline are part of what is checked. "data" is an empty array, not null, for a
        // user without to-dos.
        EXPECT_EQ(r.text, std::string("{\n   \"caller\" : \"") + l.caller +
                              "\",\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
        // The query ran exactly once on its own loop, and the answer was handed back to the UI
        // thread.
        EXPECT_EQ(r.loops_used[l.loop], 1);
        EXPECT_EQ(r.reply_thread, "ui");

        // Refused on the UI thread: no "caller".
        CallResult refused = h_.call(l.name, R"({"exceptDeleted":{"a":1},"btime":{"a":1}})");
        EXPECT_FALSE(refused.flag);
        EXPECT_EQ(refused.json["ec"], 87);
        EXPECT_FALSE(refused.json.isMember("caller")) << refused.text;
        // The refusal came before any work was queued. count() asks without adding an entry,
        // unlike the index operator.
        EXPECT_EQ(refused.loops_used.count(l.loop), 0u);
    }
    // "exceptDeleted" as a text is refused with the library's own text.
    CallResult text_flag = h_.call("xtodo_find_all_todo_item", R"({"exceptDeleted":"true"})");
    // The text "true" is not taken as a boolean. The expected "desc" comes from making the same
    // asBool() read fail here.
    EXPECT_EQ(text_flag.json, Status(87, LibraryText(R"("true")", [](const Json::Value& v) {
                                  (void)v.asBool();
                              })));
}

// Uses one to-do in each state: live in a folder, binned from that folder, and soft-deleted in the
// default list. The lists and look-ups below differ only in which of these they report.
TEST_F(TodoItemsTest, ListsAndLookUps) {
    const std::string folder = NewFolder("Work");
    const std::string live = NewTodo(folder, "live");
    const std::string binned = NewTodo(folder, "binned");
    const std::string deleted = NewTodo(kDefaultList, "deleted");
    ModelError error;
    ASSERT_TRUE(MExports::todo_item_trash(binned, error)) << error.message;
    ASSERT_TRUE(MExports::todo_item_soft_delete(deleted, 0, error)) << error.message;

    // Sorts the ids, as does the helper below, because ids are assigned by the store and the
    // listing order is not what this test checks.
    auto ids = [](const CallResult& r) {
        std::vector<std::string> out;
        for (const Json::Value& t : r.json["data"]) out.push_back(t["id"].asString());
        std::sort(out.begin(), out.end());
        return out;
    };
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const char* name : {"xtodo_find_all_todo_item", "xtodo_find_all_todo_itemx"}) {
        SCOPED_TRACE(name);
        // Without "exceptDeleted" the soft-deleted to-do is still listed; soft deletion marks the
        // row and doesn't remove it.
        EXPECT_EQ(ids(h_.call(name, "{}")), sorted({live, binned, deleted}));
        // Binned to-dos are not deleted: still listed.
        EXPECT_EQ(ids(h_.call(name, R"({"exceptDeleted":true})")), sorted({live, binned}));
    }

    CallResult one = h_.call("xtodo_find_one_todo_item_by_id", Text(Param("id", binned)));
    ASSERT_TRUE(one.flag) << one.text;
    // Binning replaces the parent with the recycle bin and keeps the old folder in del_parent_id,
    // which recovery needs later.
    EXPECT_EQ(one.json["data"]["parent_id"], kRecycleBin);
    EXPECT_EQ(one.json["data"]["del_parent_id"], folder);
    EXPECT_EQ(h_.call("xtodo_find_one_todo_item_by_id", Text(Param("id", deleted))).json["data"]["deleted"],
              true);

    // For did_name_exist the flag is the answer itself: a name that isn't found gives false with
    // ec 0 and "OK", so false alone doesn't mean failure. The name "deleted" counts as taken until
    // "exceptDeleted" is set.
    Check({
        {"xtodo_find_one_todo_item_by_id", R"({"id":"nope"})", false, 903051, "待办不存在"},
        {"xtodo_find_one_todo_item_by_id", "[]", false, 87, "*"},
        {"xtodo_todo_item_did_name_exist", Text([&] {
             Json::Value v = Param("categoryId", folder);
             v["name"] = "live";
             return v;
         }()), true, 0, "OK"},
        // Only in another folder.
        {"xtodo_todo_item_did_name_exist", R"({"categoryId":"0000000000000000","name":"live"})", false, 0, "OK"},
        {"xtodo_todo_item_did_name_exist", R"({"categoryId":"0000000000000000","name":"deleted"})", true, 0, "OK"},
        {"xtodo_todo_item_did_name_exist",
         R"({"categoryId":"0000000000000000","name":"deleted","exceptDeleted":true})", false, 0, "OK"},
    });
    // A missing "categoryId" is a readable call that the store refuses, hence code 4 and not 87.
    // Only a part of the text is compared, so what surrounds it may vary.
    CallResult no_folder = h_.call("xtodo_todo_item_did_name_exist", R"({"name":"live"})");
    EXPECT_FALSE(no_folder.flag);
    EXPECT_EQ(no_folder.json["ec"], 4);
    EXPECT_NE(no_folder.json["desc"].asString().find("查询待办名存在性时发现参数错误。"), std::string::npos)
        << no_folder.text;
}

TEST_F(TodoItemsTest, TimeRangeTakesNumbersAsTheirTextAndNeverListsTheBin) {
    // Stores a record with a chosen id, due time and parent. create_by_remote is used because it
    // keeps the given id, which lets the checks below name records directly. A binned record also
    // gets the folder it came from.
    auto due = [&](const std::string& id, int64_t end_time, const std::string& parent) {
        TodoObj todo = TodoObj::from_js_bridge(Record(id));
        todo.end_time = end_time;
        todo.parent_id = parent;
        todo.del_parent_id = parent == kRecycleBin ? kDefaultList : "";
        TodoObj stored;
        ModelError error;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(todo, stored, error)) << error.message;
    };
    // With the range 1000 to 2000, "in" matches, "late" (2500) lies outside, and "binned" has a
    // matching time but must be left out because of its parent.
    due("in", 1500, kDefaultList);
    due("late", 2500, kDefaultList);
    due("binned", 1500, kRecycleBin);

    auto ids = [&](const std::string& params) {
        CallResult r = h_.call("find_all_todo_item_from_time", params);
        EXPECT_TRUE(r.flag) << r.text;
        EXPECT_EQ(r.json["caller"], kCallerTime);
        // The call must leave no trace output, whatever the bounds look like.
        EXPECT_EQ(r.trace, "");
        std::vector<std::string> out;
        for (const Json::Value& t : r.json["data"]) out.push_back(t["id"].asString());
        return out;
    };
    const std::vector<std::string> in = {"in"};
    // The same range as texts, as numbers and mixed must give the same result, so a page may send
    // either form.
    EXPECT_EQ(ids(R"({"btime":"1000","etime":"2000"})"), in);
    EXPECT_EQ(ids(R"({"btime":1000,"etime":2000})"), in);
    EXPECT_EQ(ids(R"({"btime":1000,"etime":"2000"})"), in);
    // The range 0 to 9999 covers all three due times, yet only two records come back: "in" and
    // "late".
    EXPECT_EQ(ids(R"({"btime":0,"etime":9999})").size(), 2u);
    // Bounds that are not numbers are bound values: a list, possibly empty, nothing injected.
    for (const char* params : {R"({"btime":"1 OR 1=1","etime":"2000"})",
                               R"({"btime":"1000","etime":"2000') OR ('1'='1"})",
                               R"({"btime":"","etime":""})", "{}"}) {
        SCOPED_TRACE(params);
        // How many records such bounds match is left open. What matters is that the call succeeds
        // and that a quote or an OR in a bound can't bring the binned record into the list.
        const std::vector<std::string> listed = ids(params);
        EXPECT_EQ(std::count(listed.begin(), listed.end(), "binned"), 0);
    }
    EXPECT_EQ(Stored("binned").parent_id, kRecycleBin);
}

// The records are written straight to the reply: byte for byte what to_json gives.
TEST_F(TodoItemsTest, RepliesAreTheRecordsJsonByteForByte) {
    // Fills a record with values that are easily damaged on the way to text. The quote in the id
    // needs escaping both in the request and in the reply.
    Json::Value odd = Record("t\"1");
    // Multi-byte text, a control character and the byte 0xff, which is never valid in UTF-8. The
    // reply must treat them just as the JSON library does.
    odd["name"] = "待办 \u0001 \xff";
    odd["tags"].append("g1");
    odd["tags"].append("标签");
    odd["resources"] = Json::Value(Json::arrayValue);
    odd["resources"].append(Param("resource_id", "r1"));
    // This is 2^53 + 1, the first whole number a double can't hold. Passing it through a double
    // would give 9007199254740992 and break the comparison.
    odd["end_time"] = Json::Int64(9007199254740993);
    // The smallest 32-bit value, written as a subtraction because 2147483648 itself doesn't fit an
    // int.
    odd["completion"] = -2147483647 - 1;
    odd["finish_time"] = "2024-01-01 00:00:00";
    odd["is_top"] = true;
    ASSERT_TRUE(h_.call("xtodo_todo_item_create_by_remote", Text(odd)).flag);
    NewTodo(kDefaultList, "plain");

    std::vector<TodoObj> todos;
    ModelError error;
    ASSERT_TRUE(MExports::todo_item_find_all(false, todos, error));
    ASSERT_EQ(todos.size(), 2u);
    // Builds the expected reply from the records as the store returns them, in the same order, so
    // a different order in the reply also fails.
    Json::Value list(Json::objectValue);
    list["caller"] = kCallerAll;
    list["data"] = Json::Value(Json::arrayValue);
    for (const TodoObj& t : todos) list["data"].append(t.to_json());
    list["desc"] = "OK";
    list["ec"] = 0;
    EXPECT_EQ(h_.call("xtodo_find_all_todo_item", "{}").text, Text(list));
    // The single look-up has the same body without "caller", and must match byte for byte as well.
    for (const TodoObj& t : todos) {
        Json::Value one;
        one["data"] = t.to_json();
        one["desc"] = "OK";
        one["ec"] = 0;
        EXPECT_EQ(h_.call("xtodo_find_one_todo_item_by_id", Text(Param("id", t.id))).text, Text(one));
    }
}

// ---- changes -----------------------------------------------------------------------------------

TEST_F(TodoItemsTest, ChangeCodes) {
    // Prepares a live, a binned and a soft-deleted to-do, all from the same folder, so that each
    // state rule in the table has a record to break.
    const std::string folder = NewFolder("Work");
    const std::string todo = NewTodo(folder, "t");
    const std::string binned = NewTodo(folder, "b");
    const std::string gone = NewTodo(folder, "g");
    ModelError error;
    ASSERT_TRUE(MExports::todo_item_trash(binned, error));
    ASSERT_TRUE(MExports::todo_item_soft_delete(gone, 0, error));
    // Fragments of a JSON object without braces; the rows add the braces and any further members.
    const std::string id = "\"id\":\"" + todo + "\"";
    const std::string bin_id = "\"id\":\"" + binned + "\"";
    const std::string gone_id = "\"id\":\"" + gone + "\"";
    // A record with a single member missing is refused as a whole rather than completed with a
    // default.
    Json::Value no_del_parent = Record("r1");
    no_del_parent.removeMember("del_parent_id");
    // Every row must be refused, and the rows share the three to-dos. A row that succeeded would
    // change the state the later ones rely on: if the live to-do were binned, for example, its
    // recovery row would no longer give 903056.
    Check({
        {"xtodo_todo_item_create_by_local", R"({"name":"","categoryId":"0000000000000000"})", false, 903042, "无效的参数"},
        {"xtodo_todo_item_create_by_local", R"({"name":"n","categoryId":"nope"})", false, 903044, "未能找到此待办指定的分类ID对应的分类对象"},
        {"xtodo_todo_item_create_by_local", R"({"name":"n","categoryId":"0000000000000000","templateId":"nope"})", false, 903049, "模板不存在"},
        {"xtodo_todo_item_create_by_local", R"({"name":"n","categoryId":"0000000000000000","tags":["nope"]})", false, 903048, "标签不存在"},
        {"xtodo_todo_item_create_by_local", R"({"name":"n","tags":{"a":"b"}})", false, 87, "*"},
        {"xtodo_todo_item_create_by_remote", Text(no_del_parent), false, 87, kBad},
        {"xtodo_todo_item_update", R"({"id":""})", false, 87, kBad},
        {"xtodo_todo_item_save", "x", false, 87, kBad},
        {"xtodo_todo_item_hard_delete", "{}", false, 4, "*"},
        {"xtodo_todo_item_hard_delete", R"({"id":"nope"})", false, 903051, "待办不存在"},
        {"xtodo_todo_item_rename", R"({"newName":"x"})", false, 903042, "无效的参数"},
        {"xtodo_todo_item_rename", R"({"id":"nope","newName":"x"})", false, 903051, "未找到ID对应的待办对象"},
        {"xtodo_todo_item_move_to", R"({"categoryId":"0000000000000000"})", false, 903042, "无效的参数"},
        {"xtodo_todo_item_move_to", R"({"id":"nope","categoryId":"0000000000000000"})", false, 903051, "需移动的源对象不存在"},
        {"xtodo_todo_item_move_to", "{" + id + ",\"categoryId\":\"" + folder + "\"}", false, 903053, "目标目录与源目录相同，无法移动。"},
        {"xtodo_todo_item_move_to", "{" + bin_id + R"(,"categoryId":"0000000000000000"})", false, 903079, "无法将一个垃圾箱中的文件移动至除了原位置之外的地方"},
        {"xtodo_todo_item_trash", R"({"id":"nope"})", false, 903051, "未找到待办"},
        {"xtodo_todo_item_trash", "{" + gone_id + "}", false, 903054, "此待办已删除，不能再将他放入垃圾箱中"},
        {"xtodo_todo_item_trash", "{" + bin_id + "}", false, 903055, "拒绝移动到垃圾箱，因为待办已在垃圾箱中"},
        {"xtodo_todo_item_recovery_from_trash_box", "{}", false, 903042, "无效的参数"},
        {"xtodo_todo_item_recovery_from_trash_box", R"({"id":"nope"})", false, 903051, "未找到待办"},
        {"xtodo_todo_item_recovery_from_trash_box", "{" + gone_id + "}", false, 903054, "待办已删除"},
        {"xtodo_todo_item_recovery_from_trash_box", "{" + id + "}", false, 903056, "待办不在回收站中，无法回收。"},
        {"xtodo_todo_item_soft_delete", R"({"id":"nope"})", false, 903051, "待办不存在"},
        {"xtodo_todo_item_update", Text(Record("nope")), false, 903051, "待办不存在"},
    });
    // Nothing was stored by the refusals; the unknown update changed nothing.
    std::vector<TodoObj> all;
    ASSERT_TRUE(MExports::todo_item_find_all(false, all, error));
    // The three are the to-dos made above. The list includes binned and soft-deleted rows, so a
    // record added or lost by any refused call would change the count.
    EXPECT_EQ(all.size(), 3u);
    TodoObj none;
    EXPECT_FALSE(MExports::todo_item_find_one("nope", none, error));
}

TEST_F(TodoItemsTest, CreateSaveAndSoftDelete) {
    ModelError error;
    KestoTagObj tag;
    // The tag must exist first, because creating a to-do with an unknown tag is refused with
    // 903048.
    ASSERT_TRUE(MExports::tags_create_by_local("t", tag, error));
    CallResult plain = h_.call("xtodo_todo_item_create_by_local",
                               R"({"name":"a","categoryId":"0000000000000000","content":"x"})");
    ASSERT_TRUE(plain.flag) << plain.text;
    // Leaving out "tags" gives an empty array in the reply, not null, so a page can loop over it
    // without a check.
    EXPECT_EQ(plain.json["data"]["tags"], Json::Value(Json::arrayValue));
    EXPECT_EQ(plain.json["data"]["content"], "x");
    EXPECT_EQ(plain.json["desc"], "OK");
    CallResult tagged = h_.call("xtodo_todo_item_create_by_local",
                                R"({"name":"b","categoryId":"0000000000000000","tags":[")" + tag.id + "\"]}");
    ASSERT_TRUE(tagged.flag) << tagged.text;
    EXPECT_EQ(tagged.json["data"]["tags"][0], tag.id);

    // The record is sent with modified set to true and comes back false: what arrives from the
    // server counts as already in step with it. Save, below, keeps the flag as sent.
    CallResult remote = h_.call("xtodo_todo_item_create_by_remote",
                                Text([&] { Json::Value r = Record("r1"); r["modified"] = true; return r; }()));
    ASSERT_TRUE(remote.flag) << remote.text;
    EXPECT_EQ(remote.json["data"]["modified"], false);

    // Save of an unknown id inserts it with the record's own modified flag.
    Json::Value saved = Record("s1");
    saved["modified"] = true;
    saved["modify_time"] = 77;
    CallResult save = h_.call("xtodo_todo_item_save", Text(saved));
    ASSERT_TRUE(save.flag) << save.text;
    // Status has only the code and the text, so save, unlike the create functions, returns no
    // record.
    EXPECT_EQ(save.json, Status(0, "OK"));
    EXPECT_TRUE(Stored("s1").modified);
    EXPECT_EQ(Stored("s1").modify_time, 77);

    // Soft delete: from the server keeps modified false and the time; a local one marks both.
    ASSERT_TRUE(h_.call("xtodo_todo_item_soft_delete", R"({"id":"r1","syncFlag":true})").flag);
    EXPECT_TRUE(Stored("r1").deleted);
    EXPECT_FALSE(Stored("r1").modified);
    // Taken in whole seconds before the call. The deletion may fall into the same second, so the
    // comparison below allows equality.
    const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    ASSERT_TRUE(h_.call("xtodo_todo_item_soft_delete", R"({"id":"s1"})").flag);
    EXPECT_TRUE(Stored("s1").deleted);
    EXPECT_TRUE(Stored("s1").modified);
    EXPECT_GE(Stored("s1").modify_time, before);

    // Update rewrites the row; hard delete removes it.
    Json::Value update = Record("r1");
    update["name"] = "renamed";
    ASSERT_TRUE(h_.call("xtodo_todo_item_update", Text(update)).flag);
    EXPECT_EQ(Stored("r1").name, "renamed");
    ASSERT_TRUE(h_.call("xtodo_todo_item_hard_delete", R"({"id":"r1"})").flag);
    TodoObj none;
    // After a hard delete the look-up itself fails, whereas the soft-deleted rows above could
    // still be read with their flag set.
    EXPECT_FALSE(MExports::todo_item_find_one("r1", none, error));
}

// Covers the ways in and out of the bin and the notices that go with them. The steps build on each
// other: "a" is binned by a move, "b" by the trash call, then both are renamed while in the bin.
TEST_F(TodoItemsTest, BinningAndRenamingClearTheReminder) {
    const std::string folder = NewFolder("Work");
    const std::string a = NewTodo(folder, "a");
    const std::string b = NewTodo(folder, "b");

    // Moving into the bin bins, silently.
    CallResult move = h_.call("xtodo_todo_item_move_to",
                              Text([&] { Json::Value v = Param("id", a); v["categoryId"] = kRecycleBin; return v; }()));
    ASSERT_TRUE(move.flag) << move.text;
    EXPECT_EQ(Stored(a).parent_id, kRecycleBin);
    EXPECT_EQ(Stored(a).del_parent_id, folder);
    EXPECT_TRUE(move.messages.empty());

    // Trash: reason 5 from "asio" before the answer, whatever the outcome.
    for (const auto& [params, ec] : std::vector<std::pair<std::string, int>>{
             {Text(Param("id", b)), 0}, {Text(Param("id", b)), 903055}, {"{}", 903042}}) {
        SCOPED_TRACE(params);
        CallResult r = h_.call("xtodo_todo_item_trash", params);
        EXPECT_EQ(r.json["ec"], ec) << r.text;
        ASSERT_EQ(r.messages.size(), 1u);
        const auto& m = r.messages[0];
        EXPECT_EQ(m.msg, UM_TASK_NOTICE_CLEAR);
        EXPECT_EQ(m.target, bridge::Target::kMainWindow);
        // Without an id the notice carries an empty text.
        EXPECT_EQ(m.wparam.text, params == "{}" ? "" : b);
        EXPECT_EQ(m.lparam.integer, 5);
        EXPECT_EQ(m.thread, "asio");
        // Messages and replies share one sequence, so a smaller number means the notice was posted
        // before the page got its answer.
        EXPECT_LT(m.seq, r.reply_seq);
    }
    // An id that can't be read as text is refused earlier, before the notice, unlike a missing id.
    EXPECT_TRUE(h_.call("xtodo_todo_item_trash", R"({"id":{"x":1}})").messages.empty());

    // Rename of a binned to-do: the new name comes back and the notice goes out from "asio".
    CallResult renamed = h_.call("xtodo_todo_item_rename",
                                 Text([&] { Json::Value v = Param("id", b); v["newName"] = "新"; return v; }()));
    ASSERT_TRUE(renamed.flag) << renamed.text;
    EXPECT_EQ(renamed.json["data"]["name"], "新");
    EXPECT_EQ(renamed.json["data"]["id"], b);
    // A rename without "syncFlag" is a local change and marks the record for syncing; with the
    // flag, below, it doesn't.
    EXPECT_EQ(renamed.json["data"]["modified"], true);
    ASSERT_EQ(renamed.messages.size(), 1u);
    EXPECT_EQ(renamed.messages[0].wparam.text, b);
    // Rename posts the same message as trash but with 4 as its number, so the two are told apart
    // by lparam.
    EXPECT_EQ(renamed.messages[0].lparam.integer, 4);
    EXPECT_EQ(renamed.messages[0].thread, "asio");
    EXPECT_LT(renamed.messages[0].seq, renamed.reply_seq);
    EXPECT_EQ(Stored(b).name, "新");

    CallResult synced = h_.call("xtodo_todo_item_rename",
                                Text([&] { Json::Value v = Param("id", a); v["newName"] = "s"; v["syncFlag"] = true; return v; }()));
    ASSERT_TRUE(synced.flag);
    EXPECT_EQ(synced.json["data"]["modified"], false);

    // A failed rename posts nothing.
    CallResult failed = h_.call("xtodo_todo_item_rename", R"({"id":"nope","newName":"x"})");
    EXPECT_FALSE(failed.flag);
    EXPECT_TRUE(failed.messages.empty());

    // Back out of the bin, into the folder it came from.
    ASSERT_TRUE(h_.call("xtodo_todo_item_recovery_from_trash_box", Text(Param("id", b))).flag);
    // The target folder isn't sent with the call; it is the one kept in del_parent_id when the
    // to-do was binned.
    EXPECT_EQ(Stored(b).parent_id, folder);
}

// ---- the attribute setter ----------------------------------------------------------------------

class TodoAttributeTest : public TodoItemsTest {
protected:
    // Every test of this fixture goes through the single setter function; only the parameters
    // differ.
    CallResult Set(const std::string& params) { return h_.call("kesto_set_todo_attribute", params); }
    // Expects exactly one notice, carrying the id and the completion as sent, valid or not. Unlike
    // the notices of trash and rename it is posted on the UI thread, but it too goes out before
    // the reply. The ASSERT keeps messages[0] from being read when there is none.
    static void ExpectNotice(const CallResult& r, const std::string& id, int64_t completion) {
        ASSERT_EQ(r.messages.size(), 1u) << r.text;
        EXPECT_EQ(r.messages[0].msg, UM_TASK_NOTICE_CLEAR);
        EXPECT_EQ(r.messages[0].wparam.text, id);
        EXPECT_EQ(r.messages[0].lparam.integer, completion);
        EXPECT_EQ(r.messages[0].thread, "ui");
        EXPECT_LT(r.messages[0].seq, r.reply_seq);
    }
};

TEST_F(TodoAttributeTest, IdCompletionAndTheNotice) {
    const std::string id = NewTodo(kDefaultList, "t");
    // Deliberately left open: each case appends its own members and the closing brace.
    const std::string with_id = "{\"id\":\"" + id + "\"";

    // An id alone changes nothing, and the setter reports that with code 1 instead of a silent OK.
    CallResult none = Set(with_id + "}");
    EXPECT_FALSE(none.flag);
    EXPECT_EQ(none.json, Status(1, "未指定属性。"));
    EXPECT_TRUE(none.messages.empty());

    // "completion" is read before the id is checked, so the notice goes out with an empty id
    // although the call is then refused.
    CallResult no_id = Set(R"({"completion":1})");
    EXPECT_EQ(no_id.json, Status(87, "缺失了ID参数。"));
    ExpectNotice(no_id, "", 1);

    CallResult done = Set(with_id + R"(,"completion":1})");
    EXPECT_TRUE(done.flag);
    EXPECT_EQ(done.json, Status(0, "OK"));
    ExpectNotice(done, id, 1);
    EXPECT_EQ(Stored(id).completion, 1);
    // Setting the completion to 1 also fills in the finish time, which the call didn't send.
    EXPECT_FALSE(Stored(id).finish_time.empty());

    // Completion applies before the reminder time; a refused one leaves the time as it was.
    const int32_t old_time = Stored(id).notice_time;
    // 7 is a readable number but no valid completion: the notice has gone out before the store
    // refuses it. The reminder time sent along must then stay unapplied.
    CallResult refused = Set(with_id + R"(,"completion":7,"notice_time":1700000000})");
    EXPECT_FALSE(refused.flag);
    EXPECT_EQ(refused.json, Status(903042, "[待办set_completion]无效的完成状态参数"));
    ExpectNotice(refused, id, 7);
    EXPECT_EQ(Stored(id).notice_time, old_time);
    EXPECT_EQ(Stored(id).completion, 1);
    ASSERT_TRUE(Set(with_id + R"(,"completion":0,"notice_time":1700000000})").flag);
    EXPECT_EQ(Stored(id).completion, 0);
    EXPECT_EQ(Stored(id).notice_time, 1700000000);

    // A time in milliseconds is refused by the library, after the completion's notice went out.
    const std::string ms = "1700000000000";
    CallResult millis = Set(with_id + R"(,"completion":2,"notice_time":)" + ms + "}");
    EXPECT_EQ(millis.json, Status(87, LibraryText(ms, [](const Json::Value& v) { (void)v.asInt(); })));
    ExpectNotice(millis, id, 2);
    // The notice said 2, but the stored value is still 0: "notice_time" fails while being read,
    // before the completion is applied to the record.
    EXPECT_EQ(Stored(id).completion, 0);

    // The notice carries every 32-bit completion unchanged.
    for (const int64_t c : {int64_t{-2147483647 - 1}, int64_t{-1}, int64_t{2147483647}}) {
        CallResult r = Set(with_id + ",\"completion\":" + std::to_string(c) + "}");
        EXPECT_FALSE(r.flag);
        ExpectNotice(r, id, c);
    }
    // A completion that is no 32-bit integer is refused before any notice.
    for (const char* c : {"2147483648", "\"1\"", "1.5e10"}) {
        CallResult r = Set(with_id + ",\"completion\":" + c + "}");
        EXPECT_EQ(r.json["ec"], 87) << c;
        EXPECT_TRUE(r.messages.empty()) << c;
    }

    // "res_ref_list" counts only as an array.
    EXPECT_EQ(Set(with_id + R"(,"res_ref_list":{"resource_id":"r"}})").json, Status(1, "未指定属性。"));
}

// Sets all attributes in one call, then shows that a call isn't atomic: a refused attribute leaves
// the earlier ones in place. After that it checks the refusal of each attribute alone.
TEST_F(TodoAttributeTest, RowsApplyInTableOrderAndStopAtTheFirstRefusal) {
    ModelError error;
    // The tag and the template must exist beforehand, since the setter refuses unknown ones.
    KestoTagObj tag;
    ASSERT_TRUE(MExports::tags_create_by_local("g", tag, error));
    TodoTemplateObj tmpl;
    ASSERT_TRUE(MExports::templates_create_by_local("m", "", {}, tmpl, error));
    const std::string id = NewTodo(kDefaultList, "t");
    const std::string binned = NewTodo(kDefaultList, "b");
    ASSERT_TRUE(MExports::todo_item_trash(binned, error));

    // Every row at once.
    Json::Value all = Param("id", id);
    all["template_id"] = tmpl.id;
    all["tags"].append(tag.id);
    all["priority"] = 2;
    all["completion"] = 1;
    all["notice_time"] = 1800000000;
    all["is_top"] = true;
    all["res_ref_list"].append(Param("resource_id", "r1"));
    // An element without "resource_id" isn't dropped: it is stored with an empty id, so two
    // entries are expected below.
    all["res_ref_list"].append(Param("other", "x"));
    all["content"] = "内容";
    // Larger than any 32-bit integer; a setter that read the size with asInt() would refuse the
    // whole call.
    all["size"] = Json::Int64(5000000000);
    all["content_words"] = 12;
    CallResult r = Set(Text(all));
    ASSERT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json, Status(0, "OK"));
    TodoObj t = Stored(id);
    EXPECT_EQ(t.template_, tmpl.id);
    EXPECT_EQ(t.tags, std::vector<std::string>{tag.id});
    EXPECT_EQ(t.priority, 2);
    EXPECT_EQ(t.completion, 1);
    EXPECT_EQ(t.notice_time, 1800000000);
    EXPECT_TRUE(t.is_top);
    Json::Value resources;
    // Resources are stored as JSON text. Parsing them first keeps the check independent of
    // spacing.
    ASSERT_TRUE(bridge::ParseJson(t.resources, resources));
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0]["resource_id"], "r1");
    EXPECT_EQ(resources[1]["resource_id"], "");
    EXPECT_EQ(t.content, "内容");
    EXPECT_EQ(t.content_words, 12);

    // A refusal stops the rows after it; the rows before it stay applied.
    Json::Value stop = Param("id", id);
    stop["tags"] = Json::Value(Json::arrayValue);    // row 2: applied
    stop["priority"] = 9;                            // row 3: refused
    stop["completion"] = 0;                          // rows 4 and 5: not reached
    stop["notice_time"] = 1;
    CallResult stopped = Set(Text(stop));
    EXPECT_EQ(stopped.json, Status(903042, "[待办set_priority]无效的优先级参数"));
    EXPECT_TRUE(Stored(id).tags.empty());
    // Both values are still those of the full call above, 1 and 1800000000, and not the 0 and 1
    // sent here.
    EXPECT_EQ(Stored(id).completion, 1);
    EXPECT_EQ(Stored(id).notice_time, 1800000000);

    // Each row's refusal behind its own tag.
    const std::string live = "{\"id\":\"" + id + "\",";
    const std::string bin = "{\"id\":\"" + binned + "\",";
    const std::string empty = R"({"id":"",)";
    // Each row sets one attribute, so the tag at the start of the text shows which step refused
    // it. Since nothing is applied, the live to-do can be used again in the next row.
    Check({
        {"kesto_set_todo_attribute", live + R"("template_id":"nope"})", false, 903049, "[待办set_template]无法为待办设置一个不存在的模板"},
        {"kesto_set_todo_attribute", live + R"("tags":["nope"]})", false, 903048, "[待办set_tags]无法为待办设置一个不存在的标签"},
        {"kesto_set_todo_attribute", live + R"("priority":-1})", false, 903042, "[待办set_priority]无效的优先级参数"},
        {"kesto_set_todo_attribute", live + R"("completion":3})", false, 903042, "[待办set_completion]无效的完成状态参数"},
        {"kesto_set_todo_attribute", bin + R"("notice_time":5})", false, 903055, "*"},
        {"kesto_set_todo_attribute", bin + R"("is_top":true})", false, 903055, "[待办set_top]垃圾箱中的待办无法置顶"},
        {"kesto_set_todo_attribute", bin + R"("res_ref_list":[]})", false, 903055, "*"},
        {"kesto_set_todo_attribute", bin + R"("content":"x"})", false, 903055, "[待办set_content]垃圾箱中的待办无法修改内容"},
        {"kesto_set_todo_attribute", empty + R"("size":1})", false, 903042, "*"},
        {"kesto_set_todo_attribute", empty + R"("content_words":1})", false, 903042, "*"},
        {"kesto_set_todo_attribute", R"({"id":"x","tags":{"a":1}})", false, 87, "*"},
    });
    // Four rows above leave the text open; here only its leading tag is checked.
    for (const auto& [params, tag_text] : std::vector<std::pair<std::string, std::string>>{
             {bin + R"("notice_time":5})", "[待办set_noticetime]"},
             {bin + R"("res_ref_list":[]})", "[待办set_resources]"},
             {empty + R"("size":1})", "[待办set_size]"},
             {empty + R"("content_words":1})", "[待办set_content_words]"}}) {
        // With start position 0, rfind can match only at the very beginning, so this tests for a
        // prefix.
        EXPECT_EQ(Set(params).json["desc"].asString().rfind(tag_text, 0), 0u) << params;
    }
}

}  // namespace
