// The note-tree queries of the notes group and the registration of every note-tree row, through
// the harness against the real notes store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/notes_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "storage/note_db.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/notes_tree_cases.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

// Adds the quotes without escaping anything, so it is for ids and plain words; text holding a
// quote or backslash would not stay valid JSON.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class NotesTreeQueryTest : public ::testing::Test {
protected:
    NotesTreeQueryTest() { EXPECT_TRUE(h_.call("set_user_id", R"("20001")").flag); }

    // The parameters are joined as raw text, so parent and title must not contain characters that
    // JSON escapes.
    std::string make_note(const std::string& parent, const std::string& title) {
        const CallResult r = h_.call("kesto_create_file_with_parent_id",
                                     R"({"parent_id":")" + parent + R"(","name":")" + title + "\"}");
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    // Places the notebook directly under the logic root, with the same limit on the characters of
    // its name.
    std::string make_book(const std::string& name) {
        const CallResult r = h_.call("kesto_create_directory_with_parent_id",
                                     R"({"parent_id":")" + Kesto::LOGIC_ROOT_ID +
                                         R"(","name":")" + name + "\"}");
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }

    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
};

TEST_F(NotesTreeQueryTest, RegistersTheTreeRowsInOrderOnTheNoteLoopWithTheirTraces) {
    const std::vector<std::string> names = h_.names();
    const auto cases = bridge_test::NoteTreeRowCases();
    // The group's six user functions are registered ahead of the tree rows, so row i stands at
    // index 6 + i: the first, kesto_get_root_version, is names[6]. The check keeps that index
    // inside the list and allows further rows after them.
    ASSERT_GE(names.size(), 6 + cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names[6 + i], c.name);
        const CallResult r = h_.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        // One piece of work on the note loop and one back on the UI loop for the reply; a row that
        // posted twice or answered directly would differ.
        EXPECT_EQ(r.loops_used, (std::map<std::string, int>{{"noteasio", 1}, {"ui", 1}}));
        EXPECT_EQ(bridge_test::TraceLines(r.trace), c.trace_lines) << r.trace;
        EXPECT_NE(r.trace.find(std::string(",") + c.name + ","), std::string::npos);
    }
    // Refused before or after the trace line, as each row writes it.
    const CallResult traced_first = h_.call("kesto_get_dir_object_with_id", "{}");
    // This row traces before it reads its parameter, so the refused call still leaves one line,
    // where a successful one leaves two.
    EXPECT_EQ(bridge_test::TraceLines(traced_first.trace), 1);
    // These rows read the parameter first. An object where they expect a text is refused with no
    // trace and nothing posted.
    for (const char* after_parse : {"kesto_list_sub_files_and_dirs", "kesto_file_path_exist_with_id",
                                    "kesto_get_file_object_with_id"}) {
        const CallResult r = h_.call(after_parse, "{}");
        EXPECT_EQ(r.json, parse(R"({"desc":"输入参数格式有误1","ec":87})")) << after_parse;
        EXPECT_EQ(r.trace, "") << after_parse;
        EXPECT_EQ(r.loops_used.count("noteasio"), 0u);
    }
}

TEST_F(NotesTreeQueryTest, AnswersEachQueryAsItsRowSays) {
    const std::string book = make_book("query book");
    const std::string empty_book = make_book("empty book");
    const std::string note = make_note(book, "first");
    const std::string trashed = make_note(book, "second");
    const std::string gone = make_note(book, "third");
    // The three notes end in different states: first is untouched, second is in the dustbin, and
    // third is deleted through the model. The lists further down treat them differently.
    ASSERT_TRUE(h_.call("kesto_trash", R"({"id":")" + trashed + R"(","is_file":true})").flag);
    ModelError e;
    // Passing true keeps the record in the store: the lists below still contain this note, though
    // its name no longer counts as taken.
    ASSERT_TRUE(MExports::delete_file(gone, true, e));
    int32_t notes_serial = -1;
    // Reads the value for type 0, which the row also uses when "usn_type" is left out, as the
    // first case shows.
    ASSERT_TRUE(MExports::get_root_version(notes_serial, 0, e));

    struct Case {
        const char* name;
        std::string params;
        bool flag;
        Json::Value reply;  // null: checked below
    };
    // The cases run in order, and one pair depends on it: type 1 is set to 5 and then read back as
    // 5. For the existence questions the flag is the answer and "ec" stays 0, so false with "OK"
    // means not found. The name check is case-sensitive: "Query book" does not match "query book".
    const Case cases[] = {
        {"kesto_get_root_version", "{}", true,
         parse(R"({"data":)" + std::to_string(notes_serial) + R"(,"ec":0})")},
        {"kesto_get_root_version", R"({"usn_type":6})", false,
         parse(R"({"desc":"错误的参数，输入了不支持的版本类型。","ec":87})")},
        {"kesto_set_root_version", R"({"usn_type":8,"usn":1})", false,
         parse(R"({"desc":"错误的参数，输入了不支持的版本类型。","ec":87})")},
        {"kesto_set_root_version", R"({"usn_type":1,"usn":5})", true, parse(R"({"ec":0})")},
        {"kesto_get_root_version", R"({"usn_type":1})", true, parse(R"({"data":5,"ec":0})")},
        {"kesto_get_root_version", R"({"usn_type":"a"})", false,
         parse(R"({"desc":")" + bridge_test::ExceptionText([] { Json::Value("a").asInt(); }) +
               R"(","ec":87})")},
        {"kesto_list_sub_files_and_dirs", quoted(empty_book), true,
         parse(R"({"data":{"dirs":[],"files":[]},"ec":0})")},
        {"kesto_file_path_exist_with_id", quoted(note), true, parse(R"({"desc":"OK","ec":0})")},
        {"kesto_file_path_exist_with_id", quoted(book), true, parse(R"({"desc":"OK","ec":0})")},
        {"kesto_file_path_exist_with_id", R"("nobody")", false, parse(R"({"desc":"OK","ec":0})")},
        {"kesto_did_note_name_exists", R"({"parent_id":")" + book + R"(","name":"first"})", true,
         parse(R"({"desc":"OK","ec":0})")},
        {"kesto_did_note_name_exists", R"({"parent_id":")" + book + R"(","name":"third"})", false,
         parse(R"({"desc":"OK","ec":0})")},
        {"kesto_did_note_name_exists", R"({"parent_id":"a/b","name":"first"})", false,
         parse(R"({"desc":"需要输入id但是似乎输入了路径。","ec":903042})")},
        {"kesto_did_book_name_exists", R"({"name":"query book"})", true,
         parse(R"({"desc":"OK","ec":0})")},
        {"kesto_did_book_name_exists", R"({"name":"Query book"})", false,
         parse(R"({"desc":"OK","ec":0})")},
        {"kesto_get_file_object_with_id", R"("nobody")", false, parse(R"({"desc":"未找到笔记。","ec":903070})")},
        {"kesto_get_dir_object_with_id", R"("nobody")", false,
         parse(R"({"desc":"未找到需要重命名的源目录","ec":903069})")},
        {"kesto_get_dir_object_with_id", R"("")", false, parse(R"({"desc":"未找到需要重命名的源目录","ec":903069})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        const CallResult r = h_.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(r.json, c.reply) << r.text;
        // Code 87 marks parameters refused up front, which must not reach the note loop; the
        // store's own refusals have other codes.
        if (r.json["ec"] == 87) {
            EXPECT_EQ(r.loops_used.count("noteasio"), 0u);
        }
    }

    // The empty note id is the store's invalid parameter.
    CallResult r = h_.call("kesto_get_file_object_with_id", R"("")");
    // The two lookups differ on an empty id: the notebook one in the table above answers that
    // nothing was found, this one a separate code.
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json["ec"], 4);
    EXPECT_FALSE(r.json.isMember("data"));

    // Records come back as their to_json, keys in the styled writer's order.
    Kesto::FileObject stored;
    ASSERT_TRUE(MExports::get_file_object_with_id(note, stored, e));
    r = h_.call("kesto_get_file_object_with_id", quoted(note));
    EXPECT_TRUE(r.flag);
    Json::Value expected(Json::objectValue);
    expected["data"] = stored.to_json();
    expected["desc"] = "OK";
    expected["ec"] = 0;
    // Compares the raw text, so key order, indentation and line ends count as well as the values.
    EXPECT_EQ(r.text, bridge::StyledText::Text(expected));

    r = h_.call("kesto_get_dir_object_with_id", quoted(book));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"]["name"], "query book");

    r = h_.call("kesto_get_root_entry", "{}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"]["id"], Kesto::LOGIC_ROOT_ID);

    r = h_.call("kesto_list_sub_files_and_dirs", quoted(book));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"]["dirs"], Json::Value(Json::arrayValue));
    // Three notes were made in this notebook: first and the deleted third are listed, the trashed
    // second is not.
    EXPECT_EQ(r.json["data"]["files"].size(), 2u);  // the deleted note included

    // Every note, deleted and trashed ones included, and every notebook.
    std::vector<Kesto::FileObject> notes;
    ASSERT_TRUE(MExports::get_all_file_objects(notes, e));
    Json::Value all(Json::arrayValue);
    // Writing each record to text and parsing it back gives its numbers the types they have in the
    // parsed reply. The order of the list is compared too.
    for (const auto& n : notes) all.append(parse(bridge::StyledText::Text(n.to_json())));
    r = h_.call("kesto_get_all_file_objects", "{}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], all);
    // Each comparison adds one for a matching record, so 3 means that the untouched, the trashed
    // and the deleted note are all listed.
    int found = 0;
    for (const Json::Value& n : r.json["data"])
        found += n["id"] == note || n["id"] == trashed || n["id"] == gone;
    EXPECT_EQ(found, 3);
    std::vector<Kesto::NoteBookObject> books;
    ASSERT_TRUE(MExports::get_all_dir_objects(books, e));
    Json::Value all_books(Json::arrayValue);
    for (const auto& b : books) all_books.append(parse(bridge::StyledText::Text(b.to_json())));
    r = h_.call("kesto_get_all_dir_objects", "{}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], all_books);
    // At least the two notebooks made above; the store may hold others, so the exact number is
    // left open.
    EXPECT_GE(all_books.size(), 2u);
}

TEST_F(NotesTreeQueryTest, AnEmptyTreeAnswersEmptyArrays) {
    // Changes to a user for whom no test here makes notes. The list must then be an empty array,
    // not null or a missing key.
    ASSERT_TRUE(h_.call("set_user_id", R"("20002")").flag);
    const CallResult r = h_.call("kesto_get_all_file_objects", "{}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.text, "{\n   \"data\" : [],\n   \"ec\" : 0\n}\n");
}

}  // namespace
