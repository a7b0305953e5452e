// Attributes, content, moves, renames and the dustbin through the notes group, against the real
// notes store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/notes_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "storage/note_db.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

using bridge_test::text_of;

// The full reply of a call that returns no data. Tests compare it as a JSON value, so key order
// and spacing do not matter, but an extra key would fail.
Json::Value status(int code, const std::string& desc) {
    Json::Value v;
    v["desc"] = desc;
    v["ec"] = code;
    return v;
}

const Json::Value kOk = status(0, "OK");

// Each test works as user 40001 on the real store and finds its notes and books by the ids that
// the create calls returned, so it does not rely on the store being empty.
class NotesTreeAttributeTest : public ::testing::Test {
protected:
    NotesTreeAttributeTest() { EXPECT_TRUE(h_.call("set_user_id", R"("40001")").flag); }

    // Returns the id the store gave the new note. A helper that returns a value cannot use ASSERT,
    // so a failed create is recorded and the test goes on.
    std::string make_note(const std::string& parent, const std::string& title) {
        Json::Value p;
        p["parent_id"] = parent;
        p["name"] = title;
        const CallResult r = h_.call("kesto_create_file_with_parent_id", text_of(p));
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    std::string make_book(const std::string& name) {
        Json::Value p;
        p["parent_id"] = Kesto::LOGIC_ROOT_ID;
        p["name"] = name;
        const CallResult r = h_.call("kesto_create_directory_with_parent_id", text_of(p));
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    // Loads all notes and searches them by id, which also finds notes in the dustbin. The result
    // is a copy from that moment: call it again after each change. An unknown id fails the test
    // and gives an empty object.
    Kesto::FileObject note(const std::string& id) {
        std::vector<Kesto::FileObject> notes;
        ModelError e;
        EXPECT_TRUE(MExports::get_all_file_objects(notes, e));
        for (const auto& n : notes)
            if (n.id == id) return n;
        ADD_FAILURE() << id;
        return {};
    }
    Kesto::NoteBookObject book(const std::string& id) {
        Kesto::NoteBookObject b;
        ModelError e;
        EXPECT_TRUE(MExports::get_dir_object_with_id(id, b, e)) << id;
        return b;
    }
    CallResult call(const char* name, const Json::Value& params) {
        return h_.call(name, text_of(params));
    }

    // Members are built before the constructor's body runs, so the harness is ready when the body
    // sets the user.
    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
};

TEST_F(NotesTreeAttributeTest, SetAttributeChecksItsKeysAndAppliesTheRowsInOrder) {
    const std::string b = make_book("attribute book");
    const std::string n = make_note(b, "attributes");
    // The raw string pieces join around the id: for an id of "n7" the text is {"id":"n7"}. The
    // other parameter texts are put together the same way.
    const Json::Value id_only = parse(R"({"id":")" + n + "\"}");
    // "posted" tells whether the call reached the "noteasio" loop. Bad parameters answer 87
    // without it, while a request that names no attribute is refused with 1 only after it.
    struct Case {
        std::string params;
        bool flag;
        Json::Value reply;
        bool posted;
    };
    // "is_top" needs "is_file" beside it. A "res_ref_list" that is an object and not an array
    // counts as no attribute at all, so it ends like the row with the id alone.
    const Case cases[] = {
        {R"({"is_top":true})", false, status(87, "缺少对象ID参数。"), false},
        {R"({"id":")" + n + R"(","is_top":true})", false, status(87, "缺少is_file参数。"), false},
        {text_of(id_only), false, status(1, "未指定属性。"), true},
        {R"({"id":")" + n + R"(","res_ref_list":{"resource_id":"r"}})", false,
         status(1, "未指定属性。"), true},
        {R"({"id":")" + n + R"(","size":"big"})", false,
         status(87, bridge_test::ExceptionText([] { Json::Value("big").asInt64(); })), false},
        {"[1]", false, status(87, bridge_test::ExceptionText([] {
             // The two pointers mark the start and end of the key "id". Looking up a key in an
             // array throws, and taking the text from the library itself keeps the expected reply
             // in step with its wording.
             const Json::Value v(Json::arrayValue);
             v.find("id", "id" + 2);
         })), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const CallResult r = h_.call("kesto_set_attribute", c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(r.json, c.reply) << r.text;
        EXPECT_EQ(r.loops_used.count("noteasio"), c.posted ? 1u : 0u);
    }

    // Every row once.
    const CallResult all = h_.call(
        "kesto_set_attribute",
        R"({"id":")" + n + R"(","is_file":true,"modified":false,"content_changed":true,)"
        R"("original_location":")" + b + R"(","check_sum":"sum","tag_id_list":["t1",2],)"
        R"("is_top":true,"res_ref_list":[{"resource_id":"r1"},{}],"size":123,"content_words":45})");
    EXPECT_TRUE(all.flag) << all.text;
    EXPECT_EQ(all.json, kOk);
    Kesto::FileObject after = note(n);
    EXPECT_TRUE(after.modified);  // set false first, then true again by the tag row
    EXPECT_TRUE(after.content_changed);
    EXPECT_EQ(after.del_parent_id, b);
    EXPECT_EQ(after.check_sum, "sum");
    // The number 2 in the list is stored as the text "2".
    EXPECT_EQ(after.tags, (std::vector<std::string>{"t1", "2"}));
    EXPECT_TRUE(after.is_top);
    // The references are kept as JSON text, so they are parsed before comparing. The entry without
    // a "resource_id" is kept, with an empty one.
    EXPECT_EQ(parse(after.resources), parse(R"([{"resource_id":"r1"},{"resource_id":""}])"));
    EXPECT_EQ(after.size, 123u);
    EXPECT_EQ(after.content_words, 45u);

    // A scalar tag list empties the note's tags.
    EXPECT_TRUE(h_.call("kesto_set_attribute", R"({"id":")" + n + R"(","tag_id_list":"t9"})").flag);
    EXPECT_TRUE(note(n).tags.empty());

    // "modified" without "is_file" addresses a notebook; a note's id then names none, a miss.
    EXPECT_TRUE(h_.call("kesto_set_attribute", R"({"id":")" + b + R"(","modified":false})").flag);
    EXPECT_FALSE(book(b).modified);
    EXPECT_TRUE(h_.call("kesto_set_attribute", R"({"id":")" + b + R"(","modified":true})").flag);
    EXPECT_TRUE(book(b).modified);
    ModelError e;
    // Puts the flag at false directly in the model, so the last check of this step can show that
    // the refused call left the note alone.
    ASSERT_TRUE(MExports::set_modified(n, false, true, e));
    const CallResult on_note =
        h_.call("kesto_set_attribute", R"({"id":")" + n + R"(","modified":true})");
    EXPECT_FALSE(on_note.flag);
    EXPECT_EQ(on_note.json, parse(R"({"desc":"[笔记set_modified]未找到需要重命名的源目录","ec":903069})"));
    EXPECT_FALSE(note(n).modified);

    // A failing row answers with its tag; the rows before it stay applied.
    ASSERT_TRUE(h_.call("kesto_trash", R"({"id":")" + n + R"(","is_file":true})").flag);
    ModelError refused;
    // Asks the model directly for its refusal to pin a note in the dustbin. The reply below must
    // carry the same code, and the same message behind the row's tag.
    ASSERT_FALSE(MExports::set_top(n, true, true, refused));
    // The "is_top" row runs between "modified" and "size". Its failure therefore leaves "modified"
    // applied and the size at 123 instead of 7.
    const CallResult failing = h_.call(
        "kesto_set_attribute",
        R"({"id":")" + n + R"(","is_file":true,"modified":true,"is_top":true,"size":7})");
    EXPECT_FALSE(failing.flag);
    EXPECT_EQ(failing.json, status(refused.code, "[笔记set_top]" + refused.message));
    EXPECT_TRUE(note(n).modified);
    EXPECT_EQ(note(n).size, 123u);  // the row after the failure did not run
}

// The steps build on each other: the note goes from the default book to the new one, into the
// dustbin and back. Where a refusal is compared in full, the model is asked first and the bridge
// must pass on its code and message without a tag.
TEST_F(NotesTreeAttributeTest, ForwardingFunctionsChangeTheTreeAndPassTheStoresRefusals) {
    const std::string b = make_book("forward book");
    const std::string n = make_note(Kesto::DEFAULT_BOOK_ID, "forward");

    // The apostrophe and the double quotes must both come back unchanged from the store.
    EXPECT_EQ(h_.call("kesto_set_content", R"({"id":")" + n + R"(","content":"Tom's \"text\""})").json,
              kOk);
    EXPECT_EQ(note(n).content, "Tom's \"text\"");

    EXPECT_EQ(h_.call("kesto_move", R"({"id":")" + n + R"(","new_parent":")" + b + "\"}").json, kOk);
    EXPECT_EQ(note(n).parent_id, b);
    ModelError direct;
    ASSERT_FALSE(MExports::move(n, "missing", direct));
    CallResult r = h_.call("kesto_move", R"({"id":")" + n + R"(","new_parent":"missing"})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, status(direct.code, direct.message));

    // Without "is_file" the id names a notebook.
    EXPECT_TRUE(h_.call("kesto_rename", R"({"id":")" + b + R"(","new_name":"renamed"})").flag);
    EXPECT_EQ(book(b).name, "renamed");
    // With "is_file" the id names a note, and the empty name is refused. Only a code other than 0
    // is required here.
    r = h_.call("kesto_rename", R"({"id":")" + n + R"(","new_name":"","is_file":true})");
    EXPECT_FALSE(r.flag);
    EXPECT_NE(r.json["ec"], 0);

    EXPECT_TRUE(h_.call("kesto_trash", R"({"id":")" + n + R"(","is_file":true})").flag);
    EXPECT_TRUE(note(n).trash);
    // The note is already in the dustbin, so a second attempt is refused and changes nothing that
    // the restore below needs.
    ASSERT_FALSE(MExports::trash(n, true, direct));
    r = h_.call("kesto_trash", R"({"id":")" + n + R"(","is_file":true})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, status(direct.code, direct.message));

    // Only the id is given, so the note must return to the book it was trashed from, which is the
    // one it was moved to above.
    EXPECT_TRUE(h_.call("kesto_restore", R"({"id":")" + n + "\"}").flag);
    EXPECT_FALSE(note(n).trash);
    EXPECT_EQ(note(n).parent_id, b);

    EXPECT_TRUE(h_.call("kesto_trash", R"({"id":")" + n + R"(","is_file":true})").flag);
    // The target differs from the book the note was trashed from, so landing there shows that the
    // given book decides.
    EXPECT_TRUE(h_.call("kesto_restore_to",
                        R"({"note":")" + n + R"(","book":")" + Kesto::DEFAULT_BOOK_ID + "\"}")
                    .flag);
    EXPECT_EQ(note(n).parent_id, Kesto::DEFAULT_BOOK_ID);
    r = h_.call("kesto_restore", R"({"id":")" + n + "\"}");  // not in the dustbin
    EXPECT_FALSE(r.flag);
    EXPECT_NE(r.json["ec"], 0);
}

TEST_F(NotesTreeAttributeTest, MoveExHandsTheModelTheStyledIdsAndRefusesOnlyUnreadableKeys) {
    const std::string b = make_book("move ex book");
    const std::string n1 = make_note(Kesto::DEFAULT_BOOK_ID, "one");
    const std::string n2 = make_note(Kesto::DEFAULT_BOOK_ID, "two");

    // Text that does not parse reaches the model with empty texts.
    CallResult r = h_.call("kesto_move_ex", "abc");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, status(903042, "参数错误，目录名不可以为空。"));
    // The loop was used, so this refusal came from the model and not from the check of the
    // parameters.
    EXPECT_EQ(r.loops_used.count("noteasio"), 1u);

    r = h_.call("kesto_move_ex",
                R"({"id":[")" + n1 + R"(",")" + n2 + R"("],"new_parent":")" + b + "\"}");
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json, kOk);
    EXPECT_EQ(note(n1).parent_id, b);
    EXPECT_EQ(note(n2).parent_id, b);

    // All or none: one unknown id keeps both where they are.
    r = h_.call("kesto_move_ex", R"({"id":[")" + n1 + R"(","nobody"],"new_parent":")" +
                                     Kesto::DEFAULT_BOOK_ID + "\"}");
    EXPECT_FALSE(r.flag);
    // The valid id comes first in the list, so a move that merely stopped at "nobody" would
    // already have put this note in the default book.
    EXPECT_EQ(note(n1).parent_id, b);

    // Keys that parse but cannot be read are refused on the UI thread.
    const std::string not_object = bridge_test::ExceptionText([] {
        const Json::Value v(Json::arrayValue);
        v.find("id", "id" + 2);
    });
    // Builds the same array [1] that the second case passes as "new_parent"; converting an array
    // to text throws, and that text is the expected description.
    const std::string parent_not_text = bridge_test::ExceptionText([] {
        Json::Value v(Json::arrayValue);
        v.append(1);
        v.asString();
    });
    // The first case fails on looking up a key in an array. The second has a readable id list and
    // fails only on its parent.
    for (const auto& [params, desc] : std::vector<std::pair<std::string, std::string>>{
             {"[1]", not_object}, {R"({"id":["a"],"new_parent":[1]})", parent_not_text}}) {
        r = h_.call("kesto_move_ex", params);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, status(87, desc)) << params;
        // No use of the loop means that the model never saw these calls.
        EXPECT_EQ(r.loops_used.count("noteasio"), 0u);
    }
}

}  // namespace
