// The note-tree changes of the notes group: create, delete, update and upsert of notes and
// notebooks, through the harness against the real notes store.

#include <gtest/gtest.h>

#include <cctype>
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

using bridge_test::text_of;

// Changes go through the bridge, while the helpers below read the result straight from the model,
// so a reply is checked against what the store really holds.
class NotesTreeChangeTest : public ::testing::Test {
protected:
    // A user has to be selected first, or the note functions answer the not-ready status. EXPECT
    // is used because gtest's ASSERT macros return from the function, which a constructor does not
    // allow.
    NotesTreeChangeTest() { EXPECT_TRUE(h_.call("set_user_id", R"("30001")").flag); }

    // The title travels under "name". Building the parameters as a JSON value escapes quotes in
    // it, which the test with quoted titles depends on.
    CallResult create(const std::string& name, const std::string& parent, const std::string& title) {
        Json::Value p;
        p["parent_id"] = parent;
        p["name"] = title;
        return h_.call(name, text_of(p));
    }
    // A failed creation is recorded but does not stop the test; the id is then empty, and the
    // checks that follow fail on it too.
    std::string make_note(const std::string& parent, const std::string& title) {
        const CallResult r = create("kesto_create_file_with_parent_id", parent, title);
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    std::string make_book(const std::string& name) {
        const CallResult r = create("kesto_create_directory_with_parent_id", Kesto::LOGIC_ROOT_ID, name);
        EXPECT_TRUE(r.flag) << r.text;
        return r.json["data"]["id"].asString();
    }
    // Fails the test when the note is missing, so it suits notes that must exist; note_exists is
    // for those that may be gone. Soft-deleted notes are still found.
    Kesto::FileObject note(const std::string& id) {
        Kesto::FileObject n;
        ModelError e;
        EXPECT_TRUE(MExports::get_file_object_with_id(id, n, e)) << id;
        return n;
    }
    // With its checksums, which the lookup by id does not read.
    Kesto::FileObject full_note(const std::string& id) {
        // Scans the whole list, because that query fills in the checksums. A missing id is
        // recorded as a failure and answered with a default record.
        std::vector<Kesto::FileObject> notes;
        ModelError e;
        EXPECT_TRUE(MExports::get_all_file_objects(notes, e));
        for (const auto& n : notes)
            if (n.id == id) return n;
        ADD_FAILURE() << id;
        return {};
    }
    bool note_exists(const std::string& id) {
        Kesto::FileObject n;
        ModelError e;
        return MExports::get_file_object_with_id(id, n, e);
    }
    // A missing notebook is not a failure here: the caller learns of it through found, or gets the
    // record as it stands when found is left out.
    Kesto::NoteBookObject book(const std::string& id, bool* found = nullptr) {
        Kesto::NoteBookObject b;
        ModelError e;
        const bool ok = MExports::get_dir_object_with_id(id, b, e);
        if (found) *found = ok;
        return b;
    }

    // Built before the constructor body runs, so the user can be selected there. The inner braces
    // are the list of groups to register.
    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
};

TEST_F(NotesTreeChangeTest, CreatesUnderANotebookAndRefusesTheRootAndTheDustbinWithTheStoresTexts) {
    CallResult r = create("kesto_create_file_with_parent_id", Kesto::DEFAULT_BOOK_ID, "a");
    ASSERT_TRUE(r.flag) << r.text;
    const std::string id = r.json["data"]["id"].asString();
    EXPECT_EQ(id.size(), 32u);
    // The cast matters: isxdigit is undefined for a negative char.
    for (char c : id) EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c))) << id;
    EXPECT_EQ(r.json["desc"], "OK");
    EXPECT_EQ(r.json["ec"], 0);
    // The stored record is written to text and parsed again, so that its numbers get the same JSON
    // types as those in the parsed reply; jsoncpp treats values of different types as unequal.
    EXPECT_EQ(r.json["data"], parse(text_of(note(id).to_json())));
    EXPECT_EQ(bridge_test::TraceLines(r.trace), 2);
    EXPECT_NE(r.trace.rfind("kesto_create_file_with_parent_id,{"), std::string::npos) << r.trace;

    // The expected text and code come from asking the model directly. The bridge must pass both on
    // unchanged, and comparing the whole reply also shows that it adds no "data".
    for (const std::string& parent : {Kesto::LOGIC_ROOT_ID, Kesto::DUSTBIN_ID}) {
        Kesto::FileObject unused;
        ModelError direct;
        ASSERT_FALSE(MExports::create_file_with_parent_id(parent, "a", unused, direct));
        r = create("kesto_create_file_with_parent_id", parent, "a");
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, parse(text_of([&] {
                      Json::Value v;
                      v["desc"] = direct.message;
                      v["ec"] = direct.code;
                      return v;
                  }())));
    }

    // A whole record: success carries no "data".
    Kesto::FileObject copy = note(id);
    // A new id makes the copied record a second note beside the first, with the other fields
    // unchanged.
    copy.id = "0123456789abcdef0123456789abcdef";
    r = h_.call("kesto_create_file_with_obj", text_of(copy.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_TRUE(note_exists(copy.id));

    r = create("kesto_create_directory_with_parent_id", Kesto::LOGIC_ROOT_ID, "made here");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"]["name"], "made here");
    // Creating a notebook traces the call alone, while creating a note above traces its reply as
    // well.
    EXPECT_EQ(bridge_test::TraceLines(r.trace), 1);
}

TEST_F(NotesTreeChangeTest, RefusesTextsAndRecordsTheReadersRefuseWithoutPosting) {
    // Starts from a real record and takes out one key, so that the missing title is the one reason
    // for the refusal. The notebook below loses its creation time in the same way.
    Json::Value no_title = note(make_note(Kesto::DEFAULT_BOOK_ID, "x")).to_json();
    no_title.removeMember("title");
    Json::Value remove_no_title;
    remove_no_title["file_obj"] = no_title;
    Json::Value book_no_time = book(Kesto::DEFAULT_BOOK_ID).to_json();
    book_no_time.removeMember("create_time");
    Json::Value remove_book;
    remove_book["book_obj"] = book_no_time;
    remove_book["soft_remove"] = true;
    struct Case {
        const char* name;
        std::string params;
    };
    // The delete functions expect the record inside "file_obj" or "book_obj"; create, update and
    // upsert take it bare. The last two entries are not valid JSON at all.
    const Case cases[] = {
        {"kesto_delete_file", text_of(remove_no_title)},
        {"kesto_update_file", text_of(no_title)},
        {"kesto_upsert_file", text_of(no_title)},
        {"kesto_create_file_with_obj", text_of(no_title)},
        {"kesto_delete_direcory", text_of(remove_book)},
        {"delete_book_recursively", text_of(remove_book)},
        {"kesto_update_directory", text_of(book_no_time)},
        {"kesto_upsert_directory", text_of(book_no_time)},
        {"kesto_create_directory_with_obj", text_of(book_no_time)},
        {"kesto_create_file_with_parent_id", "not json"},
        {"kesto_create_directory_with_parent_id", "{"},
    };
    for (const Case& c : cases) {
        const CallResult r = h_.call(c.name, c.params);
        EXPECT_FALSE(r.flag) << c.name;
        EXPECT_EQ(r.json, parse(R"({"desc":"错误的输入参数","ec":87})")) << c.name;
        // No work on the note loop means that the parameters were refused before anything was
        // posted.
        EXPECT_EQ(r.loops_used.count("noteasio"), 0u) << c.name;
    }
    // Valid JSON with a list where text belongs. jsoncpp throws when asked for its text, and the
    // reply carries the exception's message, so the expected wording is obtained by raising the
    // same exception here.
    const CallResult r = h_.call("kesto_create_file_with_parent_id", R"({"parent_id":[1]})");
    EXPECT_EQ(r.json["ec"], 87);
    EXPECT_EQ(r.json["desc"], bridge_test::ExceptionText([] {
                  Json::Value v(Json::arrayValue);
                  v.append(1);
                  v.asString();
              }));
}

TEST_F(NotesTreeChangeTest, DeletesSoftlyOrForGood) {
    const std::string soft = make_note(Kesto::DEFAULT_BOOK_ID, "soft");
    const std::string hard = make_note(Kesto::DEFAULT_BOOK_ID, "hard");
    Json::Value p;
    p["file_obj"] = note(soft).to_json();
    p["soft_remove"] = true;
    CallResult r = h_.call("kesto_delete_file", text_of(p));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    // The lookup still finds a softly deleted note; only its deleted mark has changed.
    EXPECT_TRUE(note(soft).deleted);

    // Starts again from an empty value, since the "soft_remove" set above would otherwise stay in
    // the parameters.
    p = Json::Value();
    p["file_obj"] = note(hard).to_json();  // no "soft_remove": for good
    r = h_.call("kesto_delete_file", text_of(p));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_FALSE(note_exists(hard));

    // A notebook with a note and a sub-tree, soft then hard.
    for (bool soft_remove : {true, false}) {
        // The softly deleted notebook stays in the store, so the second round makes its own under
        // another name.
        const std::string b = make_book(soft_remove ? "soft book" : "hard book");
        const std::string n = make_note(b, "inside");
        p = Json::Value();
        p["book_obj"] = book(b).to_json();
        p["soft_remove"] = soft_remove;
        r = h_.call("delete_book_recursively", text_of(p));
        EXPECT_TRUE(r.flag) << r.text;
        bool found = false;
        const Kesto::NoteBookObject after = book(b, &found);
        // The note inside shares the notebook's fate: both stay with the deleted mark, or both are
        // gone.
        if (soft_remove) {
            EXPECT_TRUE(found && after.deleted);
            EXPECT_TRUE(note(n).deleted);
        } else {
            EXPECT_FALSE(found);
            EXPECT_FALSE(note_exists(n));
        }
    }

    const std::string lone = make_book("lone book");
    p = Json::Value();
    p["book_obj"] = book(lone).to_json();
    r = h_.call("kesto_delete_direcory", text_of(p));
    EXPECT_TRUE(r.flag) << r.text;
    // Starts as true so that the check passes only if the lookup really reports the notebook
    // missing. As with notes, leaving out "soft_remove" deletes for good.
    bool found = true;
    book(lone, &found);
    EXPECT_FALSE(found);
}

TEST_F(NotesTreeChangeTest, UpdatesAndUpsertsKeepOrSetTheRemoteChecksum) {
    const std::string id = make_note(Kesto::DEFAULT_BOOK_ID, "before");
    Kesto::FileObject n = note(id);
    n.title = "synchronised";
    CallResult r = h_.call("kesto_upsert_file_synchronous", text_of(n.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    const Kesto::FileObject synced = full_note(id);
    EXPECT_EQ(synced.title, "synchronised");
    // A synchronous upsert leaves the note with equal checksums, which is the starting point for
    // the local changes below.
    EXPECT_EQ(synced.checksum_remote, synced.checksum_local);

    // The record sent comes from the lookup by id, which reads no checksums, so the remote
    // checksum found afterwards must be the one the store kept.
    n.title = "local only";
    r = h_.call("kesto_upsert_file", text_of(n.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    const Kesto::FileObject local = full_note(id);
    EXPECT_EQ(local.title, "local only");
    EXPECT_EQ(local.checksum_remote, synced.checksum_remote);
    // Without this, two empty checksums would satisfy the comparison above.
    EXPECT_FALSE(synced.checksum_remote.empty());
    // The new title changed the local checksum while the remote one stayed, so the two now differ.
    EXPECT_NE(local.checksum_local, local.checksum_remote);

    n.title = "updated";
    r = h_.call("kesto_update_file", text_of(n.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(note(id).title, "updated");
    EXPECT_EQ(full_note(id).checksum_remote, synced.checksum_remote);

    n.id = "fedcba9876543210fedcba9876543210";  // unknown: inserted
    r = h_.call("kesto_upsert_file", text_of(n.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(note(n.id).title, "updated");

    Kesto::NoteBookObject b = book(make_book("to update"));
    b.name = "updated book";
    r = h_.call("kesto_update_directory", text_of(b.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(book(b.id).name, "updated book");
    // No notebook has this id yet, so the upsert inserts one; the create call below then meets it
    // as a duplicate.
    b.id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    b.name = "upserted book";
    r = h_.call("kesto_upsert_directory", text_of(b.to_json()));
    EXPECT_TRUE(r.flag) << r.text;
    EXPECT_EQ(book(b.id).name, "upserted book");
    r = h_.call("kesto_create_directory_with_obj", text_of(b.to_json()));
    EXPECT_FALSE(r.flag);  // the store refuses the duplicate with its own status
    EXPECT_NE(r.json["ec"], 0);
    // A code other than 87 shows that the record passed the parameter reader and was turned down
    // further on.
    EXPECT_NE(r.json["ec"], 87);
}

TEST_F(NotesTreeChangeTest, TextsWithQuotesAndColumnNamesTravelUnchanged) {
    // Column names, single and double quotes and the SQL comment sign would change a statement if
    // they were pasted into its text, so each must come back exactly as sent.
    for (const std::string title : {"title", "content", "Tom's", "a \"quoted\" ' title; --"}) {
        const std::string id = make_note(Kesto::DEFAULT_BOOK_ID, title);
        EXPECT_EQ(note(id).title, title);
        Json::Value p;
        p["id"] = id;
        // The extra quote makes the new title differ from the old one, as from Tom's to Tom's', so
        // a rename that did nothing is noticed.
        p["new_name"] = title + "'";
        p["is_file"] = true;
        EXPECT_TRUE(h_.call("kesto_rename", text_of(p)).flag);
        EXPECT_EQ(note(id).title, title + "'");
        p = Json::Value();
        p["id"] = id;
        p["is_file"] = true;
        p["check_sum"] = title;
        p["original_location"] = title;
        EXPECT_TRUE(h_.call("kesto_set_attribute", text_of(p)).flag);
        EXPECT_EQ(note(id).check_sum, title);
        // The value sent as "original_location" is read back from the record as del_parent_id.
        EXPECT_EQ(note(id).del_parent_id, title);
    }
}

}  // namespace
