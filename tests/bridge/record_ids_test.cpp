// Ids of notes, notebooks and to-do records through the notes and to-do groups against the real
// stores: the stores keep an id lower-cased, the service and imports spell it in capitals, and
// every later call names the record by the id as it was given or by any other spelling. A call
// for an id that names no record is answered as a miss.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/string_helpers.h"
#include "bridge/find_group.h"
#include "bridge/notes_group.h"
#include "bridge/todo_group.h"
#include "model/mexports.h"
#include "storage/note_db.h"
#include "storage/record_todo.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/record_values.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::text_of;
using namespace record_values;

class RecordIdsTest : public ::testing::Test {
protected:
    // A user of its own for each test, so that a repeated run starts from empty stores.
    RecordIdsTest() {
        static int next = 0;
        EXPECT_TRUE(h_.call("set_user_id", "\"3101" + std::to_string(++next) + "\"").flag);
    }

    // One call that must succeed.
    CallResult ok(const char* name, const std::string& params) {
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, 1) << name;
        EXPECT_TRUE(r.flag) << name << " " << params << " -> " << r.text;
        EXPECT_EQ(r.json["ec"], 0) << name << " -> " << r.text;
        return r;
    }
    // A call answered as a miss: flag false with the store's own not-found status.
    void miss(const char* name, const std::string& params, int ec, const std::string& desc) {
        SCOPED_TRACE(std::string(name) + " " + params);
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag) << r.text;
        EXPECT_EQ(r.json["ec"], ec) << r.text;
        EXPECT_EQ(r.json["desc"], desc) << r.text;
        EXPECT_FALSE(r.json.isMember("data")) << r.text;
    }

    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterXTodoFunctions, bridge::RegisterXFindFunctions}};
};

// The ids a record is created with and the spelling every later call uses.
struct Spelling {
    const char* name;
    std::string created;  // the note's id; its notebook's is the same with "b00c" in front
    std::string later;
};

const Spelling kSpellings[] = {
    {"upper case, later as given", "ABCDEF00000000000000000000000001", "ABCDEF00000000000000000000000001"},
    {"upper case, later lower-cased", "ABCDEF00000000000000000000000002", "abcdef00000000000000000000000002"},
    {"mixed case, later as given", "AbCdEf00000000000000000000000003", "AbCdEf00000000000000000000000003"},
    {"mixed case, later in capitals", "aBcDeF00000000000000000000000004", "ABCDEF00000000000000000000000004"},
};

TEST_F(RecordIdsTest, NotesAndNotebooksAreUpdatedMovedTrashedFoundAndDeletedByTheirIdInAnyCase) {
    for (const Spelling& s : kSpellings) {
        SCOPED_TRACE(s.name);
        const std::string book = "B00C" + s.created.substr(4);
        const std::string book_later = "b00c" + s.later.substr(4);
        ok("kesto_create_directory_with_obj", text_of(BookRecord(book, std::string("book ") + s.name)));
        ok("kesto_create_file_with_obj", text_of(NoteRecord(s.created, Kesto::DEFAULT_BOOK_ID, "first")));

        // The edit is stored, not lost and reported saved.
        ok("kesto_update_file", text_of(NoteRecord(s.later, Kesto::DEFAULT_BOOK_ID, "second")));
        CallResult found = ok("kesto_get_file_object_with_id", Quoted(s.later));
        EXPECT_EQ(found.json["data"]["title"], "second");
        EXPECT_EQ(found.json["data"]["id"], ToLower(s.created));  // the stored form is unchanged
        ok("kesto_file_path_exist_with_id", Quoted(s.later));
        ok("kesto_file_path_exist_with_id", Quoted(book_later));
        // A second upsert updates the one row.
        ok("kesto_upsert_file", text_of(NoteRecord(s.later, Kesto::DEFAULT_BOOK_ID, "third")));
        ok("kesto_set_content", R"({"id":")" + s.later + R"(","content":"body"})");
        ok("kesto_set_attribute", R"({"id":")" + s.later + R"(","size":77})");

        // Moved into the notebook by the notebook's id in its other spelling; listed under it.
        ok("kesto_update_directory", text_of(BookRecord(book_later, "renamed")));
        ok("kesto_move", R"({"id":")" + s.later + R"(","new_parent":")" + book_later + R"("})");
        CallResult listed = ok("kesto_list_sub_files_and_dirs", Quoted(ToLower(book)));
        ASSERT_EQ(listed.json["data"]["files"].size(), 1u) << listed.text;
        EXPECT_EQ(listed.json["data"]["files"][0]["title"], "third");
        EXPECT_EQ(listed.json["data"]["files"][0]["content"], "body");
        EXPECT_EQ(listed.json["data"]["files"][0]["size"], 77);
        CallResult dir = ok("kesto_get_dir_object_with_id", Quoted(book_later));
        EXPECT_EQ(dir.json["data"]["name"], "renamed");

        ok("kesto_trash", R"({"id":")" + s.later + R"(","is_file":true})");
        EXPECT_EQ(ok("kesto_get_file_object_with_id", Quoted(s.created)).json["data"]["trash"], true);
        ok("kesto_restore", R"({"id":")" + s.later + R"("})");
        ok("kesto_trash", R"({"id":")" + book_later + R"(","is_file":false})");
        EXPECT_EQ(ok("kesto_get_dir_object_with_id", Quoted(book)).json["data"]["deleted"], true);

        Json::Value remove;
        remove["file_obj"] = NoteRecord(s.later, Kesto::DUSTBIN_ID, "third");
        ok("kesto_delete_file", text_of(remove));
        miss("kesto_get_file_object_with_id", Quoted(s.created), 903070, "未找到笔记。");
        Json::Value remove_book;
        remove_book["book_obj"] = BookRecord(book_later, "renamed");
        ok("kesto_delete_direcory", text_of(remove_book));
        miss("kesto_get_dir_object_with_id", Quoted(book), 903069, "未找到需要重命名的源目录");

        // Made again under its first spelling: a new row, not a key clash.
        ok("kesto_upsert_file", text_of(NoteRecord(s.created, Kesto::DEFAULT_BOOK_ID, "again")));
        EXPECT_EQ(ok("kesto_get_file_object_with_id", Quoted(s.later)).json["data"]["title"], "again");
    }
    // Every record above is one row.
    std::vector<Kesto::FileObject> notes;
    ModelError error;
    ASSERT_TRUE(MExports::get_all_file_objects(notes, error));
    EXPECT_EQ(notes.size(), std::size(kSpellings));
}

TEST_F(RecordIdsTest, ToDosAreUpdatedDeletedAndMadeAgainByTheirIdInAnyCase) {
    const Spelling spellings[] = {
        {"upper case, later as given", "TODOUPPER0000000000000000000000A", "TODOUPPER0000000000000000000000A"},
        {"upper case, later lower-cased", "TODOUPPER0000000000000000000000B", "todoupper0000000000000000000000b"},
        {"mixed case, later as given", "ToDoMiXeD0000000000000000000000C", "ToDoMiXeD0000000000000000000000C"},
    };
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.name);
        ok("xtodo_todo_item_create_by_remote", text_of(TodoRecord(s.created, "first")));
        ok("xtodo_todo_item_update", text_of(TodoRecord(s.later, "second")));
        // Answers and the reminders' notices name the to-do by its stored id, as the listings do.
        const std::string stored = ToLower(s.created);
        CallResult found = ok("xtodo_find_one_todo_item_by_id", R"({"id":")" + s.later + R"("})");
        EXPECT_EQ(found.json["data"]["name"], "second");
        EXPECT_EQ(found.json["data"]["id"], stored);
        CallResult renamed = ok("xtodo_todo_item_rename", R"({"id":")" + s.later + R"(","newName":"third"})");
        EXPECT_EQ(renamed.json["data"]["id"], stored);
        ok("kesto_set_todo_attribute", R"({"id":")" + s.later + R"(","priority":2})");
        CallResult binned = ok("xtodo_todo_item_trash", R"({"id":")" + s.later + R"("})");
        for (const CallResult* r : {&renamed, &binned}) {
            ASSERT_EQ(r->messages.size(), 1u);
            EXPECT_EQ(r->messages[0].name, "UM_TASK_NOTICE_CLEAR");
            EXPECT_EQ(r->messages[0].wparam.text, stored);
        }
        CallResult listed = ok("xtodo_find_all_todo_item", "{}");
        std::set<std::string> listed_ids;
        for (const Json::Value& todo : listed.json["data"]) listed_ids.insert(todo["id"].asString());
        EXPECT_TRUE(listed_ids.count(stored)) << listed.text;
        ok("xtodo_todo_item_recovery_from_trash_box", R"({"id":")" + s.later + R"("})");
        found = ok("xtodo_find_one_todo_item_by_id", R"({"id":")" + s.created + R"("})");
        EXPECT_EQ(found.json["data"]["name"], "third");
        EXPECT_EQ(found.json["data"]["priority"], 2);
        EXPECT_EQ(found.json["data"]["parent_id"], "0000000000000000");

        ok("xtodo_todo_item_hard_delete", R"({"id":")" + s.later + R"("})");
        miss("xtodo_find_one_todo_item_by_id", R"({"id":")" + s.created + R"("})", 903051, "待办不存在");
        // The row is gone: made again, not refused by the key.
        ok("xtodo_todo_item_create_by_remote", text_of(TodoRecord(s.created, "again")));
        ok("xtodo_todo_item_soft_delete", R"({"id":")" + s.later + R"(","syncFlag":true})");
        EXPECT_EQ(ok("xtodo_find_one_todo_item_by_id", R"({"id":")" + s.later + R"("})").json["data"]["deleted"], true);
    }
}

TEST_F(RecordIdsTest, CategoriesTagsAndTemplatesAreFoundUpdatedAndDeletedByTheirIdInAnyCase) {
    ModelError error;
    TodoFolderObj folder;
    ASSERT_TRUE(MExports::category_create_by_local("local folder", folder, error)) << error.message;
    KestoTagObj tag;
    ASSERT_TRUE(MExports::tags_create_by_local("local tag", tag, error)) << error.message;
    TodoTemplateObj tmpl;
    ASSERT_TRUE(MExports::templates_create_by_local("local template", "c", {}, tmpl, error)) << error.message;
    struct Kind {
        const char* create;
        const char* update;
        const char* find;
        const char* hard_delete;
        Json::Value record;
        int missing_code;
        std::string missing_text;
        std::string delete_text;  // of a hard delete's miss
    };
    const Kind kinds[] = {
        {"xtodo_category_create_by_remote", "xtodo_category_update", "xtodo_find_one_category_by_id",
         "xtodo_category_hard_delete", folder.to_json(), 903044, "未找到与ID相符的分类",
         "待办分类未找到，无法删除。"},
        {"xtodo_tags_create_by_remote", "xtodo_tags_update", "xtodo_find_one_tag_by_id", "xtodo_tags_hard_delete",
         tag.to_json(), 903048, "未能找到标签。", "未能找到标签。"},
        {"xtodo_template_create_by_remote", "xtodo_template_update", "xtodo_find_one_template_by_id",
         "xtodo_template_hard_delete", tmpl.to_json(), 903049, "模板不存在", "模板不存在"},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.create);
        Json::Value record = k.record;
        record["id"] = "KINDUPPER000000000000000000000AB";
        record["name"] = "remote";
        ok(k.create, text_of(record));
        record["id"] = "kindUpper000000000000000000000ab";
        record["name"] = "changed";
        ok(k.update, text_of(record));
        CallResult found = ok(k.find, R"({"id":"KINDUPPER000000000000000000000AB"})");
        EXPECT_EQ(found.json["data"]["name"], "changed");
        EXPECT_EQ(found.json["data"]["id"], "kindupper000000000000000000000ab");  // as stored and listed
        ok(k.hard_delete, R"({"id":"kindupper000000000000000000000ab"})");
        miss(k.find, R"({"id":"KINDUPPER000000000000000000000AB"})", k.missing_code, k.missing_text);
        // An edit or delete of what is no longer there is a miss, not a change made.
        miss(k.update, text_of(record), k.missing_code, k.missing_text);
        miss(k.hard_delete, R"({"id":"KINDUPPER000000000000000000000AB"})", k.missing_code, k.delete_text);
    }
}

// A tag id in a note's or a to-do's list names the tag whatever the case either is spelled in.
TEST_F(RecordIdsTest, NotesAndToDosCarryingATagAreFoundByItsIdInAnyCase) {
    Json::Value note = NoteRecord("7A6F00000000000000000000000000AA", Kesto::DEFAULT_BOOK_ID, "tagged");
    note["tags"].append("TagMixed00000000000000000000000A");
    ok("kesto_create_file_with_obj", text_of(note));
    Json::Value todo = TodoRecord("7A6F00000000000000000000000000BB", "tagged");
    todo["tags"].append("TAGMIXED00000000000000000000000A");
    ok("xtodo_todo_item_create_by_remote", text_of(todo));
    for (const char* spelling : {"tagmixed00000000000000000000000a", "TagMixed00000000000000000000000A"}) {
        SCOPED_TRACE(spelling);
        CallResult r = ok("xfind_who_has_the_tag", std::string(R"({"tagId":")") + spelling + R"("})");
        ASSERT_EQ(r.json["data"]["notes"].size(), 1u) << r.text;
        EXPECT_EQ(r.json["data"]["notes"][0]["title"], "tagged");
        ASSERT_EQ(r.json["data"]["todos"].size(), 1u) << r.text;
        EXPECT_EQ(r.json["data"]["todos"][0]["name"], "tagged");
    }
}

// Every page function that takes an id answers one that names no record as a miss with its
// store's not-found status, never ok with "OK".
TEST_F(RecordIdsTest, AnIdThatNamesNoRecordIsAMiss) {
    const std::string ghost = "GHOST000000000000000000000000000";
    Json::Value remove_note;
    remove_note["file_obj"] = NoteRecord(ghost, Kesto::DEFAULT_BOOK_ID, "t");
    remove_note["soft_remove"] = true;
    Json::Value remove_book;
    remove_book["book_obj"] = BookRecord(ghost, "b");
    const std::string note_edit = "未找到需要更新的笔记";
    const std::string book_missing = "未找到需要重命名的源目录";
    const struct {
        const char* name;
        std::string params;
        int ec;
        std::string desc;
    } cases[] = {
        {"kesto_get_file_object_with_id", Quoted(ghost), 903070, "未找到笔记。"},
        {"kesto_get_dir_object_with_id", Quoted(ghost), 903069, book_missing},
        {"kesto_update_file", text_of(NoteRecord(ghost, Kesto::DEFAULT_BOOK_ID, "t")), 903070, note_edit},
        {"kesto_update_directory", text_of(BookRecord(ghost, "b")), 903069, book_missing},
        {"kesto_set_attribute", R"({"id":")" + ghost + R"(","size":5})", 903070, "[笔记set_size]" + note_edit},
        {"kesto_set_attribute", R"({"id":")" + ghost + R"(","modified":true})", 903069,
         "[笔记set_modified]" + book_missing},
        {"kesto_set_content", R"({"id":")" + ghost + R"(","content":"c"})", 903070, "未找到需要更新的笔记"},
        {"kesto_trash", R"({"id":")" + ghost + R"(","is_file":true})", 903070, "未找到需要删除的文件"},
        {"kesto_delete_file", text_of(remove_note), 903070, note_edit},
        {"kesto_delete_direcory", text_of(remove_book), 903069, book_missing},
        {"kesto_update_resource_meta", R"({"resource_id":")" + ghost + R"(","duration":3})", 903081,
         "此ID对应的资源对象不存在。"},
        {"kesto_delete_resource", R"({"resource_id":")" + ghost + R"(","is_hard_delete":true})", 903081,
         "此ID对应的资源对象不存在。"},
        {"xtodo_find_one_todo_item_by_id", R"({"id":")" + ghost + R"("})", 903051, "待办不存在"},
        {"xtodo_todo_item_update", text_of(TodoRecord(ghost, "t")), 903051, "待办不存在"},
        {"xtodo_todo_item_hard_delete", R"({"id":")" + ghost + R"("})", 903051, "待办不存在"},
        {"xtodo_todo_item_soft_delete", R"({"id":")" + ghost + R"("})", 903051, "待办不存在"},
        {"kesto_set_todo_attribute", R"({"id":")" + ghost + R"(","size":5})", 903051, "[待办set_size]待办不存在"},
        {"xtodo_category_set_top", R"({"id":")" + ghost + R"(","is_top":true})", 903044, "未找到与ID相符的分类"},
        {"xtodo_template_soft_delete", R"({"id":")" + ghost + R"("})", 903049, "模板不存在"},
    };
    for (const auto& c : cases) miss(c.name, c.params, c.ec, c.desc);
}

}  // namespace
