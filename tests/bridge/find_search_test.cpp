// The search group's registration, searches and text services through the harness, against the
// real notes and to-do stores (results compared with the direct model calls).

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <json/reader.h>

#include "bridge/find_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "storage/record_note.h"
#include "storage/record_todo.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Checks the search group by running each search twice, once straight against the model and once
// through the bridge, and comparing the two as parsed JSON. Each test gets its own user id, fills
// the stores through the New helpers and then calls the registered functions by name. Refusals are
// compared with texts obtained by provoking the same JsonCpp exceptions, or with the store's own
// message. The remaining tests pin down which loop each function uses and the results of the text
// services.
constexpr char kDefaultList[] = "0000000000000000";
constexpr char kDefaultBook[] = "00000000000000000000000000000001";

// Compared as a whole vector with the harness's names, so the order counts as well as the content.
const std::vector<std::string> kNames = {
    "xfind_key_word_in_tags",    "xfind_who_has_the_tag",     "xfind_note_key_word_in_title",
    "xfind_todo_key_word_in_title", "xutils_calc_text_md5",   "xutils_calc_text_words",
    "xutils_make_uuid",          "xutils_open_web_link",      "xutils_open_file_dialog",
    "xutils_save_file_dialog",   "xutils_browser_for_folder", "xutils_shell_open_folder",
    "xutils_get_hotkeys",        "xutils_set_hotkeys",        "xutils_enable_hotkeys"};

// The records as the page reads them (through text: numbers come back in the reader's types).
template <class Record>
Json::Value ListJson(const std::vector<Record>& records) {
    // Starting from an array value makes an empty vector print as [] rather than null, which is
    // what an empty search result must equal.
    Json::Value list(Json::arrayValue);
    for (const Record& r : records) list.append(r.to_json());
    Json::Value parsed;
    // JsonCpp's equality also compares the value type, so an unsigned 5 and a signed 5 differ.
    // Writing and parsing again gives both sides the same types. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    EXPECT_TRUE(Json::Reader().parse(bridge::StyledText::Text(list), parsed));
    return parsed;
}

// Takes the message from JsonCpp itself by asking an array for its string value, so the expected
// text follows the library in use instead of being a copied literal.
std::string ArrayInKeyWordText() {
    return bridge_test::ExceptionText([] {
        Json::Value v(Json::arrayValue);
        v.append(1);
        (void)v.asString();
    });
}
// Looking up a member in something that is neither an object nor null makes JsonCpp throw. The
// message does not name the key, so it also serves the tagId cases.
std::string NotAnObjectText() {
    return bridge_test::ExceptionText([] {
        const Json::Value v(Json::arrayValue);
        v.find("keyWord", "keyWord" + 7);
    });
}

class FindSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter outlives the fixture objects, so tests in one process run as users 55001,
        // 55002 and so on. The exact counts below, such as two matching tags, rely on records of
        // earlier tests not showing up.
        static int next = 0;
        ASSERT_TRUE(MExports::set_user_id("5500" + std::to_string(++next)));
    }
    std::string NewNote(const std::string& title) {
        Kesto::FileObject note;
        ModelError error;
        // A failed creation is recorded but does not stop the test; the id is returned either way.
        EXPECT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, title, note, error))
            << error.message;
        return note.id;
    }
    std::string NewTodo(const std::string& name, const std::vector<std::string>& tags = {}) {
        TodoObj todo;
        ModelError error;
        EXPECT_TRUE(MExports::todo_item_create_by_local(name, kDefaultList, "", tags, "", todo, error))
            << error.message;
        return todo.id;
    }
    std::string NewTag(const std::string& name) {
        KestoTagObj tag;
        ModelError error;
        EXPECT_TRUE(MExports::tags_create_by_local(name, tag, error)) << error.message;
        return tag.id;
    }

    // Built together with the fixture, before SetUp runs, so the functions are registered before
    // this test's user is selected.
    BridgeHarness h_{{bridge::RegisterXFindFunctions}};
};

TEST_F(FindSearchTest, RegistersFifteenRowsOnTheirLoopsEachTraced) {
    ASSERT_EQ(h_.names(), kNames);
    const std::set<std::string> on_asio = {
        "xfind_key_word_in_tags", "xfind_who_has_the_tag", "xfind_note_key_word_in_title",
        "xfind_todo_key_word_in_title", "xutils_calc_text_md5", "xutils_calc_text_words",
        "xutils_make_uuid", "xutils_set_hotkeys"};
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name);
        CallResult r = h_.call(name, "{}");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        // The set's count is 1 or 0, so this one check requires asio for the eight listed
        // functions and forbids it for the other seven. The reply arrives on the ui thread in both
        // cases.
        EXPECT_EQ(r.loops_used.count("asio"), on_asio.count(name)) << r.text;
        EXPECT_NE(r.trace.find("==========CMainForm::RegisterXFindFunctions::<lambda_" + name +
                               ">::operator ()," + name + ",{}==========="),
                  std::string::npos)
            << r.trace;
    }
}

TEST_F(FindSearchTest, TagKeywordSearch) {
    NewTag("work");
    NewTag("homework");
    NewTag("play");
    std::vector<KestoTagObj> direct;
    ModelError direct_error;
    ASSERT_TRUE(MExports::tags_find_key_word_in_title("wor", direct, direct_error));
    // The keyword matches anywhere in the name: "wor" finds "work" and "homework" but not "play".
    ASSERT_EQ(direct.size(), 2u);

    CallResult r = h_.call("xfind_key_word_in_tags", R"({"keyWord":"wor"})");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], ListJson(direct));
    EXPECT_EQ(r.json["desc"], "OK");
    EXPECT_EQ(r.json["ec"], 0);

    // The store refuses an empty keyword with its own code and message.
    std::vector<KestoTagObj> none;
    ModelError refusal;
    ASSERT_FALSE(MExports::tags_find_key_word_in_title("", none, refusal));
    ASSERT_EQ(refusal.code, 4);
    // An empty keyword, a missing one and a null parameter all end in the store's refusal, so the
    // reply carries code 4 and not the bridge's 87.
    for (const char* params : {R"({"keyWord":""})", "{}", "null"}) {
        SCOPED_TRACE(params);
        CallResult e = h_.call("xfind_key_word_in_tags", params);
        EXPECT_FALSE(e.flag);
        EXPECT_EQ(e.json["ec"], 4);
        EXPECT_EQ(e.json["desc"], refusal.message);
        EXPECT_FALSE(e.json.isMember("data"));
    }
}

TEST_F(FindSearchTest, WhoHasTheTagListsNotesThenTodosInStoreOrder) {
    const std::string tag = NewTag("t");
    for (const char* title : {"n1", "n2"}) {
        ModelError error;
        ASSERT_TRUE(MExports::set_note_tags(NewNote(title), {tag}, error)) << error.message;
    }
    NewNote("untagged");
    for (const char* name : {"a", "b", "c"}) NewTodo(name, {tag});
    NewTodo("d");

    std::vector<TodoObj> todos;
    std::vector<Kesto::FileObject> notes;
    ModelError error;
    ASSERT_TRUE(MExports::who_has_the_tag(tag, todos, notes, error));
    ASSERT_EQ(notes.size(), 2u);
    ASSERT_EQ(todos.size(), 3u);

    CallResult r = h_.call("xfind_who_has_the_tag", "{\"tagId\":\"" + tag + "\"}");
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json["data"]["notes"], ListJson(notes));
    EXPECT_EQ(r.json["data"]["todos"], ListJson(todos));

    CallResult none = h_.call("xfind_who_has_the_tag", R"({"tagId":"none"})");
    EXPECT_TRUE(none.flag);
    // A tag nobody has is a success with two empty arrays, not an error. Comparing the raw text
    // also fixes the key order, the three-space indent and the final newline.
    EXPECT_EQ(none.text,
              "{\n   \"data\" : {\n      \"notes\" : [],\n      \"todos\" : []\n   },\n"
              "   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
}

TEST_F(FindSearchTest, TitleSearchesMatchTheStores) {
    const std::string trashed = NewNote("old note");
    ModelError error;
    ASSERT_TRUE(MExports::trash(trashed, true, error)) << error.message;
    for (const char* title : {"note 123", "it's \"quoted\"", "50% off", "plain"}) {
        NewNote(title);
        NewTodo(title);
    }
    struct Case {
        const char* params;
        std::string keyword;
        // A lower bound for both stores. Without it, a search that wrongly found nothing on both
        // sides would still compare equal.
        size_t at_least;
    };
    // The keyword column is what the bridge should hand to the model: a missing key becomes an
    // empty string, which matches the four titles, and the number 123 becomes "123", which finds
    // "note 123".
    const std::vector<Case> cases = {
        {R"({"keyWord":""})", "", 4},
        {"{}", "", 4},
        {R"({"keyWord":123})", "123", 1},
        {R"({"keyWord":"it's \"quoted\""})", "it's \"quoted\"", 1},
        {R"({"keyWord":"nothing like it"})", "nothing like it", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        std::vector<Kesto::FileObject> notes;
        ModelError note_error;
        ASSERT_TRUE(MExports::find_all_notes_title_like(c.keyword, notes, note_error));
        std::vector<TodoObj> todos;
        ModelError todo_error;
        ASSERT_TRUE(MExports::find_all_todos_title_like(c.keyword, todos, todo_error));
        EXPECT_GE(notes.size(), c.at_least);
        EXPECT_GE(todos.size(), c.at_least);

        CallResult n = h_.call("xfind_note_key_word_in_title", c.params);
        EXPECT_TRUE(n.flag) << n.text;
        EXPECT_EQ(n.json["data"], ListJson(notes));
        CallResult t = h_.call("xfind_todo_key_word_in_title", c.params);
        EXPECT_TRUE(t.flag) << t.text;
        EXPECT_EQ(t.json["data"], ListJson(todos));
    }
    // An empty keyword admits the note in the recycle bin too.
    CallResult all = h_.call("xfind_note_key_word_in_title", R"({"keyWord":""})");
    bool found = false;
    for (const Json::Value& note : all.json["data"]) found |= note["id"] == trashed;
    EXPECT_TRUE(found) << all.text;
}

TEST_F(FindSearchTest, BadKeywordsAreRefusedWithoutPosting) {
    for (const char* name : {"xfind_key_word_in_tags", "xfind_note_key_word_in_title",
                             "xfind_todo_key_word_in_title", "xfind_who_has_the_tag"}) {
        const std::string key = std::string(name) == "xfind_who_has_the_tag" ? "tagId" : "keyWord";
        // The first row has the right key with a value that cannot become a string. The next two
        // parse as JSON but are not objects, and the last does not parse at all, which gives a
        // fixed text instead of an exception's message.
        const std::vector<std::pair<std::string, std::string>> cases = {
            {"{\"" + key + "\":[1]}", ArrayInKeyWordText()},
            {"[]", NotAnObjectText()},
            {"5", NotAnObjectText()},
            {"{", "错误的输入参数"},
        };
        for (const auto& [params, desc] : cases) {
            SCOPED_TRACE(std::string(name) + " " + params);
            CallResult r = h_.call(name, params);
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_FALSE(r.flag);
            EXPECT_EQ(r.json["ec"], 87);
            EXPECT_EQ(r.json["desc"], desc);
            // Parameters are checked before any work is posted, so a bad call is answered without
            // the asio loop.
            EXPECT_EQ(r.loops_used.count("asio"), 0u);
        }
    }
}

TEST_F(FindSearchTest, TextServices) {
    struct Case {
        const char* name;
        const char* params;
        Json::Value data;
    };
    // Missing text counts as empty, and 123 is hashed as "123". The word count is really a count
    // of characters, not bytes: the two Chinese characters plus "ab" give 4, though they take 8
    // bytes in UTF-8, and a line break counts as one. Counting stops at a NUL, so "a", NUL, "b"
    // gives 1.
    const std::vector<Case> cases = {
        {"xutils_calc_text_md5", R"({"text":"abc"})", "900150983cd24fb0d6963f7d28e17f72"},
        {"xutils_calc_text_md5", "{}", "d41d8cd98f00b204e9800998ecf8427e"},
        {"xutils_calc_text_md5", R"({"text":""})", "d41d8cd98f00b204e9800998ecf8427e"},
        {"xutils_calc_text_md5", R"({"text":123})", MExports::calc_text_md5("123")},
        {"xutils_calc_text_words", R"({"text":"中文ab"})", 4},
        {"xutils_calc_text_words", R"({"text":"a\nb"})", 3},
        {"xutils_calc_text_words", R"({"text":""})", 0},
        {"xutils_calc_text_words", "{}", 0},
        {"xutils_calc_text_words", R"({"text":"a\u0000b"})", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        CallResult r = h_.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["data"], c.data);
        EXPECT_EQ(r.json["desc"], "OK");
        EXPECT_EQ(r.json["ec"], 0);
    }
    CallResult md5 = h_.call("xutils_calc_text_md5", R"({"text":"abc"})");
    EXPECT_EQ(md5.text,
              "{\n   \"data\" : \"900150983cd24fb0d6963f7d28e17f72\",\n   \"desc\" : \"OK\",\n"
              "   \"ec\" : 0\n}\n");

    // The parameter text is not read: anything goes.
    CallResult a = h_.call("xutils_make_uuid", "not json");
    CallResult b = h_.call("xutils_make_uuid", "{}");
    ASSERT_TRUE(a.flag && b.flag);
    const std::string ua = a.json["data"].asString();
    const std::string ub = b.json["data"].asString();
    EXPECT_NE(ua, ub);
    for (const std::string& u : {ua, ub}) {
        // The id is 32 lowercase hex digits without hyphens or braces.
        ASSERT_EQ(u.size(), 32u);
        EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << u;
    }
}

}  // namespace
