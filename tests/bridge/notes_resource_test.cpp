// The attachment functions of the notes group and the locally changed note tree, through the
// harness against the real attachment store and real files in temp folders.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/notes_group.h"
#include "bridge/notes_handlers.h"
#include "bridge/params.h"
#include "model/mexports.h"
#include "storage/note_db.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/notes_tree_cases.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

// A 1x1 PNG.
const char kPngBase64[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

// The stream is a temporary, so it is flushed and closed at the end of the statement, and the
// bytes are on disk before the caller hands the path to a page function. Binary mode keeps the
// sizes exact.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

size_t files_in(const std::string& folder) {
    // A folder that does not exist yet counts as empty; without this test the iterator below would
    // throw. Subfolders are not entered.
    if (!fs::is_directory(folder)) return 0;
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

// Every test here runs as user 30001 and several compare exact record counts, so each must begin
// with an empty attachment store. The constructor selects the user through the page function, and
// the destructor empties the store for the next test.
class NotesResourceTest : public ::testing::Test {
protected:
    NotesResourceTest() { EXPECT_TRUE(h_.call("set_user_id", R"("30001")").flag); }
    ~NotesResourceTest() override {
        // This body runs before h_ and files_ are destroyed, so the store is cleared while the
        // harness still exists. The true in the removal asks for a hard delete: a soft one would
        // keep the rows, and the next test's counts would include them. Notes and books are not
        // cleared here.
        ModelError e;
        MExports::reset_all_resources_status(e);
        std::vector<XResource::ResourceObject> all;
        MExports::resource_find_all(all, e);
        for (const auto& r : all) MExports::resource_remove(r.resource_id, true, e);
    }

    // Stores a record through the page function.
    void save(const std::string& record_json) {
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on
        // without the record.
        const CallResult r = h_.call("kesto_save_resource", record_json);
        ASSERT_TRUE(r.flag) << r.text;
    }
    Json::Value find(const std::string& id) {
        // The id is placed between quotes without escaping, so it must not hold a quote or a
        // backslash. The whole reply is returned, an error reply included; callers pick "data"
        // themselves.
        return h_.call("kesto_find_by_resource_id", "\"" + id + "\"").json;
    }
    CallResult create(const std::string& path, const std::string& extra = "") {
        Json::Value p;
        p["file_path"] = path;
        // `extra` is raw JSON members without braces, spliced in before the last closing brace.
        // For example "type_src":4 gives an object with "file_path" and then "type_src". It is not
        // checked, so a malformed extra makes the whole parameter text invalid.
        std::string text = bridge::StyledText::Text(p);
        if (!extra.empty()) text = text.substr(0, text.rfind('}')) + "," + extra + "}";
        return h_.call("kesto_create_resource_from_file", text);
    }

    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
    kesto::test::TempDir files_;
};

// An id is one id whatever its letters' case: a record saved under a mixed-case id is found by
// that id and by any other casing, saved again in place, changed and deleted by it; a row an
// earlier build stored (lower-cased) and one another writer stored unfolded are found too. A miss
// is answered as a miss.
TEST_F(NotesResourceTest, IdsMatchWhateverTheirCaseAndAMissIsNotFound) {
    // The first of two saves under the same id; the second must replace this row, which the count
    // of one record further down proves.
    save(R"({"resource_id":"AbC-Mixed-01","refer_name":"one.png","size":5})");
    for (const char* id : {"AbC-Mixed-01", "abc-mixed-01", "ABC-MIXED-01"}) {
        SCOPED_TRACE(id);
        const CallResult r = h_.call("kesto_find_by_resource_id", std::string("\"") + id + "\"");
        EXPECT_TRUE(r.flag) << r.text;
        EXPECT_EQ(r.json["ec"], 0);
        EXPECT_EQ(r.json["data"]["refer_name"], "one.png");
    }
    save(R"({"resource_id":"AbC-Mixed-01","refer_name":"two.png","size":6})");
    EXPECT_EQ(find("aBc-MiXeD-01")["data"]["refer_name"], "two.png");
    // The change is addressed by a third casing and read back by the first, so both calls have to
    // reach the same row.
    EXPECT_TRUE(h_.call("kesto_update_resource_meta", R"({"resource_id":"ABC-mixed-01","duration":9})").flag);
    EXPECT_EQ(find("AbC-Mixed-01")["data"]["duration"], 9);
    const CallResult all = h_.call("kesto_find_all_resources", "{}");
    // One record after two saves and an update: none of them added a row under another casing.
    ASSERT_EQ(all.json["data"].size(), 1u) << all.text;

    // Rows written beside the program: one as every build stores it, one left unfolded.
    {
        // The path repeats the user id set in the fixture's constructor, as folder and as file
        // prefix; the two must change together.
        const std::string file = AppConfig::instance().get_user_data_dir() + "/30001/30001_rss.db";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        // A second connection writes directly, past the program's own handling of ids, so
        // 'Foreign-Row' really is stored with its capitals.
        EXPECT_EQ(sqlite3_exec(db,
                               "INSERT INTO resource (resource_id, refer_name) VALUES ('older-row', 'older.png'), "
                               "('Foreign-Row', 'foreign.png')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    EXPECT_EQ(find("OLDER-Row")["data"]["refer_name"], "older.png");
    EXPECT_EQ(find("Foreign-Row")["data"]["refer_name"], "foreign.png");

    // Deleted by yet another casing, and hard, so the row is gone. The loop below then expects the
    // same miss for this id as for one that was never stored.
    EXPECT_TRUE(h_.call("kesto_delete_resource", R"({"resource_id":"abc-MIXED-01","is_hard_delete":true})").flag);
    for (const char* id : {"AbC-Mixed-01", "never-saved"}) {
        SCOPED_TRACE(id);
        const CallResult miss = h_.call("kesto_find_by_resource_id", std::string("\"") + id + "\"");
        EXPECT_FALSE(miss.flag);
        EXPECT_EQ(miss.json, parse(R"({"desc":"此ID对应的资源对象不存在。","ec":903081})"));
    }
}

TEST_F(NotesResourceTest, RegistersItsRowsInOrderOnTheirLoopsWithTheirTraces) {
    const std::vector<std::string> names = h_.names();
    struct Row {
        const char* name;
        const char* params;
        const char* loop;
        // How many lines the call adds to the trace; 0 means the function writes none, and the
        // search for its name is then skipped.
        int trace_lines;
    };
    // Listed in the order of registration, as the index below relies on it. Results are not
    // checked, so the record "r" need not exist, but the parameters must get past the early tests:
    // a save without an id, for instance, is refused before anything is posted and would show no
    // use of "noteasio".
    const Row rows[] = {
        {"kesto_find_by_resource_id", R"("r")", "noteasio", 1},
        {"kesto_find_all_resources", "{}", "noteasio", 1},
        {"kesto_find_all_modified_resources", "{}", "noteasio", 1},
        {"kesto_save_resource", R"({"resource_id":"r"})", "noteasio", 1},
        {"get_update_resource_meta", R"({"path":""})", "noteasio", 0},
        {"kesto_update_resource_meta", R"({"resource_id":"r","duration":1})", "noteasio", 1},
        {"kesto_create_resource_from_file", R"({"file_path":""})", "noteasio", 1},
        {"kesto_delete_resource", R"({"resource_id":"r"})", "noteasio", 1},
        {"kesto_detect_mime_type_and_save", R"({"id":"r"})", "noteasio", 1},
        {"kesto_get_local_modified_meta", "{}", "noteasio", 1},
        {"kesto_reset_all_resources_status", "{}", "noteasio", 1},
        {"kesto_local_task_list_insert", R"({"task":"t"})", "asio", 1},
        {"kesto_local_task_list_remove", R"({"task":"t"})", "asio", 1},
        {"kesto_local_task_list_read", "{}", "asio", 1},
        {"resource_find_all_with_md5_and_size", R"({"md5":"m","size":1})", "asio", 1},
    };
    ASSERT_EQ(names.size(), 37u + std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        // The offset skips the 37 rows registered before the attachment functions, the same number
        // as kFirstRow in the corpus test.
        EXPECT_EQ(names[37 + i], row.name);
        const CallResult r = h_.call(row.name, row.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.reply_thread, "ui");
        // The whole map is compared, so one step on the row's loop and one on "ui" are required; a
        // second hop or a further loop fails as well.
        EXPECT_EQ(r.loops_used, (std::map<std::string, int>{{row.loop, 1}, {"ui", 1}}));
        EXPECT_EQ(bridge_test::TraceLines(r.trace), row.trace_lines) << r.trace;
        if (row.trace_lines) {
            EXPECT_NE(r.trace.find(std::string(",") + row.name + ","), std::string::npos);
        }
    }
    // The locally changed notes write their reply, as it is, after the call's line.
    const CallResult meta = h_.call("kesto_get_local_modified_meta", "{}");
    EXPECT_NE(meta.trace.find("===========\r\n" + meta.text), std::string::npos) << meta.trace;
}

TEST_F(NotesResourceTest, FindsRecordsByIdAllAndModified) {
    struct Case {
        const char* params;
        bool flag;
        const char* reply;  // "" when "data" holds the record
    };
    // The explicit false keeps r1 out of the list of modified records, where r2 alone is expected
    // below.
    save(R"({"resource_id":"r1","refer_name":"a.png","size":5,"local_modified":false})");
    // The id has to be a bare JSON string. An object that holds it parses but is refused, with a
    // text that differs from the one for input that is not JSON by its final 1. An id that is
    // merely unknown gives the store's 903081 instead of 87.
    const Case cases[] = {
        {R"({"resource_id":"r1"})", false, R"({"desc":"输入参数格式有误1","ec":87})"},
        {"not json", false, R"({"desc":"输入参数格式有误","ec":87})"},
        {R"("nobody")", false, R"({"desc":"此ID对应的资源对象不存在。","ec":903081})"},
        {R"("r1")", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const CallResult r = h_.call("kesto_find_by_resource_id", c.params);
        EXPECT_EQ(r.flag, c.flag) << r.text;
        if (*c.reply) {
            EXPECT_EQ(r.json, parse(c.reply));
        } else {
            EXPECT_EQ(r.json["data"]["refer_name"], "a.png");
            EXPECT_EQ(r.json["data"]["size"], 5);
            EXPECT_EQ(r.json["desc"], "OK");
        }
    }
    // The empty id is the store's refusal of an invalid record.
    const CallResult empty = h_.call("kesto_find_by_resource_id", R"("")");
    EXPECT_FALSE(empty.flag);
    EXPECT_EQ(empty.json["ec"], 3);
    EXPECT_FALSE(empty.json.isMember("data"));

    // Lists: deleted records included in all, a soft delete among the modified.
    save(R"({"resource_id":"r2"})");
    // Without "is_hard_delete" the deletion is soft: the row stays and is marked. That is why the
    // full list still has two records and the modified list has this one.
    EXPECT_TRUE(h_.call("kesto_delete_resource", R"({"resource_id":"r2"})").flag);
    const CallResult all = h_.call("kesto_find_all_resources", "{}");
    ASSERT_TRUE(all.flag);
    ASSERT_EQ(all.json["data"].size(), 2u);
    // An empty text is not valid JSON, yet the call succeeds, so this list does not depend on its
    // parameters.
    const CallResult modified = h_.call("kesto_find_all_modified_resources", "");
    ASSERT_TRUE(modified.flag) << modified.text;
    ASSERT_EQ(modified.json["data"].size(), 1u);
    EXPECT_EQ(modified.json["data"][0]["resource_id"], "r2");
    EXPECT_EQ(modified.json["data"][0]["deleted"], true);
}

TEST_F(NotesResourceTest, EmptyStoreListsAsEmptyArrays) {
    const CallResult all = h_.call("kesto_find_all_resources", "not even json");
    EXPECT_TRUE(all.flag);
    // Compared as text, not as parsed JSON, which also fixes the key order, the indent of three
    // spaces, the final line end and that an empty list is written as [] and not as null.
    EXPECT_EQ(all.text, "{\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    const CallResult meta = h_.call("kesto_get_local_modified_meta", "{}");
    EXPECT_TRUE(meta.flag);
    EXPECT_EQ(meta.text,
              "{\n   \"books\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0,\n   \"notes\" : []\n}\n");
}

TEST_F(NotesResourceTest, LocalModifiedMetaAnswersChangedNotesAndBooksAtTheTop) {
    // The book is made first because the note needs its id as parent. Both are new and local, so
    // both are candidates for the changed lists.
    const CallResult book = h_.call("kesto_create_directory_with_parent_id",
                                    R"({"parent_id":")" + Kesto::LOGIC_ROOT_ID + R"(","name":"changed"})");
    ASSERT_TRUE(book.flag) << book.text;
    const std::string book_id = book.json["data"]["id"].asString();
    const CallResult note = h_.call("kesto_create_file_with_parent_id",
                                    R"({"parent_id":")" + book_id + R"(","name":"n"})");
    ASSERT_TRUE(note.flag) << note.text;
    ModelError e;
    std::vector<Kesto::FileObject> notes;
    std::vector<Kesto::NoteBookObject> books;
    // The expected sizes come from the model itself and not from fixed numbers, because the
    // fixture clears attachments but not notes and books, and other changed ones may be present.
    ASSERT_TRUE(MExports::get_local_modified_meta(notes, books, e));
    const CallResult meta = h_.call("kesto_get_local_modified_meta", "{}");
    ASSERT_TRUE(meta.flag);
    EXPECT_EQ(meta.json["notes"].size(), notes.size());
    EXPECT_EQ(meta.json["books"].size(), books.size());
    bool found_book = false;
    for (const auto& b : meta.json["books"]) found_book |= b["id"] == book_id;
    EXPECT_TRUE(found_book);
    // This function puts its two lists beside "ec" and "desc" instead of under "data", so a reader
    // that looks for "data" finds nothing.
    EXPECT_FALSE(meta.json.isMember("data"));
}

TEST_F(NotesResourceTest, ReadsFileTypeAndSizeInTheBareDataShape) {
    const std::string text_path = (files_ / "pic.txt").string();
    write_file(text_path, "plain words\n");
    Json::Value p;
    p["path"] = text_path;
    const CallResult r = h_.call("get_update_resource_meta", bridge::StyledText::Text(p));
    EXPECT_TRUE(r.flag);
    // The reply has no "ec" and no "desc"; success shows in the flag alone. The missing file below
    // has the same shape, with size 0 and an empty type.
    ASSERT_EQ(r.json.getMemberNames(), std::vector<std::string>{"data"});
    // "plain words" is 11 bytes and the line end one more, which gives 12. The type is only
    // required not to be empty.
    EXPECT_EQ(r.json["data"]["size"], 12);
    EXPECT_FALSE(r.json["data"]["type"].asString().empty());
    // A missing file: the same shape, nothing read.
    const CallResult missing = h_.call("get_update_resource_meta", R"({"path":"/no/such/file"})");
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json, parse(R"({"data":{"size":0,"type":""}})"));
}

// The keys are tried in a fixed order, "content_pulling", then "content_pushing", then "duration",
// and the first one present is the one stored. The others are passed over without an error, so the
// reply is OK even when part of the request had no effect.
TEST_F(NotesResourceTest, UpdateMetaSetsOnlyTheFirstPresentKey) {
    save(R"({"resource_id":"r1","duration":7})");
    struct Case {
        const char* params;
        bool flag;
        bool pulling;
        bool pushing;
        int duration;
    };
    // The cases build on each other and cannot be reordered. The duration starts at 7 and survives
    // the first two, where a flag comes first; the third sends it alone and it becomes 5. In the
    // last, pulling turns false while pushing keeps the true set by the second case, although
    // false was sent for it.
    const Case cases[] = {
        {R"({"resource_id":"r1","duration":5,"content_pulling":true})", true, true, false, 7},
        {R"({"resource_id":"r1","duration":5,"content_pushing":1})", true, true, true, 7},
        {R"({"resource_id":"r1","duration":5})", true, true, true, 5},
        {R"({"resource_id":"r1","content_pulling":false,"content_pushing":false})", true, false,
         true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        const CallResult r = h_.call("kesto_update_resource_meta", c.params);
        EXPECT_EQ(r.flag, c.flag);
        EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
        const Json::Value stored = find("r1")["data"];
        EXPECT_EQ(stored["content_pulling"], c.pulling);
        EXPECT_EQ(stored["content_pushing"], c.pushing);
        EXPECT_EQ(stored["duration"], c.duration);
    }
    const CallResult none = h_.call("kesto_update_resource_meta", R"({"resource_id":"r1"})");
    EXPECT_FALSE(none.flag);
    EXPECT_EQ(none.json, parse(R"({"desc":"无法更新不支持的属性。","ec":1})"));
    // A text cannot be read as a boolean and gives 87, whereas the number 1 in the second case
    // above was accepted as true.
    const CallResult text_flag =
        h_.call("kesto_update_resource_meta", R"({"resource_id":"r1","content_pulling":"yes"})");
    EXPECT_EQ(text_flag.json["ec"], 87);
}

TEST_F(NotesResourceTest, CreatesFromFilesSharingStoredContent) {
    const fs::path source = files_ / "report.txt";
    write_file(source, "the same content twice\n");
    const CallResult first = create(source.string(), R"("type_src":4)");
    ASSERT_TRUE(first.flag) << first.text;
    EXPECT_EQ(first.json["did_exist"], false);
    EXPECT_EQ(first.json["data"]["type_src"], 4);
    EXPECT_EQ(first.json["data"]["refer_name"], "report.txt");
    EXPECT_EQ(first.json.getMemberNames(),
              (std::vector<std::string>{"data", "desc", "did_exist", "ec"}));
    // The second call sends the same bytes. It makes a new record with its own id, but "did_exist"
    // reports that the content was already stored.
    const CallResult second = create(source.string());
    ASSERT_TRUE(second.flag) << second.text;
    EXPECT_EQ(second.json["did_exist"], true);
    EXPECT_NE(second.json["data"]["resource_id"], first.json["data"]["resource_id"]);
    // Two records share one stored file. The count is exact, so the user's resource folder must
    // hold nothing else when this test starts.
    EXPECT_EQ(files_in(MExports::get_app_resource_dir()), 1u);

    // Without "type_src" the source kind is 0, not the record default.
    const fs::path other = files_ / "other.txt";
    write_file(other, "other content\n");
    const CallResult zero = create(other.string());
    ASSERT_TRUE(zero.flag);
    EXPECT_EQ(zero.json["data"]["type_src"], 0);

    // A missing path has its own code, 903042, and not the general 87 for bad parameters.
    const CallResult no_path = h_.call("kesto_create_resource_from_file", "{}");
    EXPECT_FALSE(no_path.flag);
    EXPECT_EQ(no_path.json, parse(R"({"desc":"错误的参数，文件路径为空","ec":903042})"));
}

TEST_F(NotesResourceTest, CreateFromFileStoresTheDataUrlThumbnail) {
    const fs::path source = files_ / "photo.bin";
    write_file(source, "picture bytes\n");
    const CallResult r =
        create(source.string(), std::string(R"("data":"data:image/png;base64,)") + kPngBase64 + "\"");
    ASSERT_TRUE(r.flag) << r.text;
    const std::string thumb = r.json["data"]["thumb_local_url"].asString();
    ASSERT_FALSE(thumb.empty());
    EXPECT_EQ(fs::path(thumb).parent_path(), fs::path(MExports::get_app_thumb_dir()));
    // The source is named photo.bin, so the .png ending has to come from the thumbnail data and
    // not from the file's name.
    EXPECT_EQ(fs::path(thumb).extension(), ".png");
    std::ifstream in(thumb, std::ios::binary);
    // The first eight bytes of a PNG file are its fixed signature. Finding them proves that the
    // decoded bytes were written and not the Base64 text.
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ(head, "\x89PNG\r\n\x1a\n");
}

// A thumbnail that does not decode, or decodes to nothing, records none: the creation itself
// goes through, as for any thumbnail failure.
TEST_F(NotesResourceTest, CreateFromFileRecordsNoThumbnailForBadBase64) {
    // Each entry breaks the decoding in another way. The fifth has nine characters: eight give six
    // whole bytes, and the ninth carries just six bits, too few for another byte.
    const char* bad[] = {
        "data:image/png;base64,",          // empty
        "data:image/png;base64,====",      // padding alone
        "data:image/png;base64,!!!!",      // not the alphabet
        "data:image/png;base64,iVBOR$$$$", // cut by a character outside it
        "data:image/png;base64,iVBORw0KG", // a lone last character
        "data:image/png;base64,QUJD=QUJD", // padding inside
    };
    // Compared with the count before and not with zero, since thumbnails of earlier tests may
    // still lie in the folder.
    const size_t thumbs_before = files_in(MExports::get_app_thumb_dir());
    int n = 0;
    for (const char* data : bad) {
        SCOPED_TRACE(data);
        const fs::path source = files_ / ("bad" + std::to_string(++n) + ".bin");
        // The content differs in each round, "content 1", "content 2" and so on, so that every
        // creation stores a file of its own and none is answered from content already there.
        write_file(source, "content " + std::to_string(n) + "\n");
        const CallResult r = create(source.string(), std::string(R"("data":")") + data + "\"");
        ASSERT_TRUE(r.flag) << r.text;
        EXPECT_EQ(r.json["ec"], 0);
        EXPECT_EQ(r.json["data"]["thumb_local_url"], "") << r.text;
    }
    EXPECT_EQ(files_in(MExports::get_app_thumb_dir()), thumbs_before);
}

TEST_F(NotesResourceTest, DeletesSoftlyOrHard) {
    save(R"({"resource_id":"r1"})");
    ASSERT_TRUE(h_.call("kesto_reset_all_resources_status", "{}").flag);
    const CallResult soft = h_.call("kesto_delete_resource", R"({"resource_id":"r1"})");
    EXPECT_TRUE(soft.flag);
    EXPECT_EQ(soft.json, parse(R"({"desc":"OK","ec":0})"));
    // A softly deleted record is still found by its id. It now carries both marks, which is how
    // the deletion also appears among the local changes.
    const Json::Value marked = find("r1")["data"];
    EXPECT_EQ(marked["deleted"], true);
    EXPECT_EQ(marked["local_modified"], true);
    // A hard delete works on a record that is already softly deleted. Afterwards the id is
    // answered as one that does not exist.
    EXPECT_TRUE(h_.call("kesto_delete_resource", R"({"resource_id":"r1","is_hard_delete":true})")
                    .flag);
    EXPECT_EQ(find("r1"), parse(R"({"desc":"此ID对应的资源对象不存在。","ec":903081})"));
}

TEST_F(NotesResourceTest, DetectsTheStoredFilesTypeWithoutSavingIt) {
    const fs::path source = files_ / "paper.pdf";
    write_file(source, "%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n");
    const CallResult made = create(source.string());
    ASSERT_TRUE(made.flag) << made.text;
    const std::string id = made.json["data"]["resource_id"].asString();
    // The type recorded at creation, kept for the comparison at the end: neither call, with "save"
    // true or false, may change it.
    const std::string stored_type = made.json["data"]["media_type"].asString();

    const CallResult empty = h_.call("kesto_detect_mime_type_and_save", R"({"id":""})");
    EXPECT_EQ(empty.json, parse(R"({"desc":"错误的参数，资源对ID为空。","ec":87})"));
    // The empty id is refused before anything is posted, so the work loop is not used at all.
    EXPECT_EQ(empty.loops_used.count("noteasio"), 0u);
    const CallResult text_save =
        h_.call("kesto_detect_mime_type_and_save", R"({"id":")" + id + R"(","save":"yes"})");
    EXPECT_EQ(text_save.json["ec"], 87);
    // The expected text is produced by making jsoncpp throw the same exception, so the test does
    // not depend on the wording of the installed library.
    EXPECT_EQ(text_save.json["desc"], bridge_test::ExceptionText([] { Json::Value("yes").asBool(); }));

    const CallResult yes =
        h_.call("kesto_detect_mime_type_and_save", R"({"id":")" + id + R"(","save":true})");
    const CallResult no =
        h_.call("kesto_detect_mime_type_and_save", R"({"id":")" + id + R"(","save":false})");
    ASSERT_TRUE(yes.flag) << yes.text;
    // "save" makes no difference to the reply: both values give the same text, byte for byte.
    EXPECT_EQ(yes.text, no.text);
    EXPECT_FALSE(yes.json["data"].asString().empty());
    EXPECT_EQ(find(id)["data"]["media_type"], stored_type);
}

TEST_F(NotesResourceTest, Md5AndSizeAnswersOneUndeletedRecord) {
    // The checksum is m"q once the JSON escape is read. The quote shows that the value reaches the
    // store and comes back into the comparison unchanged.
    save(R"({"resource_id":"d1","md5_checksum":"m\"q","size":9})");
    EXPECT_TRUE(h_.call("kesto_delete_resource", R"({"resource_id":"d1"})").flag);
    const std::string ask = R"({"md5":"m\"q","size":9})";
    const CallResult deleted_only = h_.call("resource_find_all_with_md5_and_size", ask);
    EXPECT_TRUE(deleted_only.flag);
    // A match that is softly deleted is left out, and having no match left is a success with an
    // empty list, not an error.
    EXPECT_EQ(deleted_only.json, parse(R"({"data":[],"desc":"OK","ec":0})"));
    save(R"({"resource_id":"a1","md5_checksum":"m\"q","size":9})");
    save(R"({"resource_id":"a2","md5_checksum":"m\"q","size":9})");
    const CallResult two = h_.call("resource_find_all_with_md5_and_size", ask);
    // Two undeleted records match, but the list holds one. Which of them is returned is left open;
    // it just must not be the deleted d1.
    ASSERT_EQ(two.json["data"].size(), 1u);
    EXPECT_NE(two.json["data"][0]["resource_id"], "d1");
    // The size is 2 to the power of 63, one more than a signed 64-bit number can hold, so it is
    // refused with 87 and not wrapped to a negative value.
    const CallResult huge =
        h_.call("resource_find_all_with_md5_and_size", R"({"md5":"m","size":9223372036854775808})");
    EXPECT_EQ(huge.json["ec"], 87);
}

TEST_F(NotesResourceTest, SaveRefusesARecordWithoutId) {
    const CallResult r = h_.call("kesto_save_resource", R"({"refer_name":"x.png"})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"错误的输入参数","ec":87})"));
    // The missing key is noticed before the work is posted, and the list below confirms that no
    // record was stored.
    EXPECT_EQ(r.loops_used.count("noteasio"), 0u);
    EXPECT_EQ(h_.call("kesto_find_all_resources", "{}").json["data"].size(), 0u);
    // An empty id passes the reader.
    EXPECT_EQ(h_.call("kesto_save_resource", R"({"resource_id":""})").reply_count, 1);
}

// The user record with `token` as its "access_token" (absent when null).
void set_token(const Json::Value& token) {
    // Starts from the stored user record and exchanges one key, so the other user fields stay as
    // they are. The old token is removed first, which is what makes a null argument mean no token
    // at all.
    Json::Value user = UserInfoStore::get();
    user.removeMember("access_token");
    if (!token.isNull()) user["access_token"] = token;
    ASSERT_TRUE(UserInfoStore::set(user));
}

std::string record_text(const std::string& id, const std::string& local, const std::string& remote) {
    // Built as a value and then written out, so paths and addresses are escaped properly. Both
    // thumbnail keys are present in every record, empty when the caller passes "".
    Json::Value r;
    r["resource_id"] = id;
    r["thumb_local_url"] = local;
    r["thumb_remote_url"] = remote;
    return bridge::StyledText::Text(r);
}

TEST_F(NotesResourceTest, SaveUploadsAnExistingLocalThumbnailWithTheToken) {
    set_token("tk-1");
    const std::string thumb = (files_ / "thumb.png").string();
    write_file(thumb, "png bytes");
    const CallResult saved = h_.call("kesto_save_resource", record_text("t1", thumb, ""));
    ASSERT_EQ(saved.reply_count, 1);
    EXPECT_TRUE(saved.flag);
    EXPECT_EQ(saved.json, parse(R"({"desc":"OK","ec":0})"));
    // The harness records the transfer and leaves it open; the test plays the server's part later
    // through complete(). The save has already been answered at this point.
    ASSERT_EQ(saved.transfers.size(), 1u);
    const bridge_test::TransferRecord& up = saved.transfers[0];
    EXPECT_EQ(up.kind, "UploadThumb");
    EXPECT_EQ(up.path, thumb);
    EXPECT_EQ(up.token, "tk-1");
    EXPECT_EQ(up.resource, "t1");
    EXPECT_EQ(up.thread, "noteasio");
    // The save's answer is handed back before the step starts; the page hears nothing else.

    const CallResult done = h_.transfers().complete(0, "http://svc/t/remote.png");
    // The completion brings no second reply. Code 0 means success, and its text is the remote
    // address that is then written into the stored record.
    EXPECT_EQ(done.reply_count, 0);
    EXPECT_EQ(find("t1")["data"]["thumb_remote_url"], "http://svc/t/remote.png");

    // Saved again (the remote address now set): uploaded again; a failure changes nothing.
    const CallResult again = h_.call("kesto_save_resource", record_text("t1", thumb, "http://svc/t/remote.png"));
    // The choice depends on the local file being there, not on the remote address being empty, so
    // a known address does not prevent the upload.
    ASSERT_EQ(again.transfers.size(), 1u);
    EXPECT_EQ(again.transfers[0].kind, "UploadThumb");
    // With a code other than 0 the text is an error message. It must not be stored as an address,
    // so the record keeps the one it has.
    h_.transfers().complete(903075, "没有找到资源文件。");
    EXPECT_EQ(find("t1")["data"]["thumb_remote_url"], "http://svc/t/remote.png");

    // A folder counts as existing, too.
    EXPECT_EQ(h_.call("kesto_save_resource", record_text("t2", files_.str(), "")).transfers.size(), 1u);
    h_.transfers().complete(1, "x");
}

TEST_F(NotesResourceTest, SaveUploadsNothingWithoutATextToken) {
    const std::string thumb = (files_ / "thumb.png").string();
    write_file(thumb, "png bytes");
    // No token, a list, a number and an object. A number is not turned into text: 5 counts as no
    // token, just like the others. The save itself succeeds each time; only the upload is left
    // out.
    for (const Json::Value& token : {Json::Value(), Json::Value(Json::arrayValue), Json::Value(5),
                                     Json::Value(Json::objectValue)}) {
        SCOPED_TRACE(token.toStyledString());
        set_token(token);
        const CallResult r = h_.call("kesto_save_resource", record_text("t1", thumb, ""));
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_TRUE(r.transfers.empty());
    }
    // Both texts empty, or no id: nothing starts either.
    set_token("tk");
    // With a usable token set, an empty result here is due to the record and not to the token.
    EXPECT_TRUE(h_.call("kesto_save_resource", record_text("t3", "", "")).transfers.empty());
    EXPECT_TRUE(h_.call("kesto_save_resource", R"({"thumb_local_url":")" + thumb + "\"}")
                    .transfers.empty());
}

TEST_F(NotesResourceTest, SaveFetchesAMissingThumbnailIntoTheUsersFolder) {
    set_token("tk");
    // The file is never created, so the record names a local thumbnail that does not exist, and
    // the remote address is used instead.
    const std::string missing = (files_ / "gone.png").string();
    const CallResult saved =
        h_.call("kesto_save_resource", record_text("d1", missing, "http://svc/t/abc.png"));
    ASSERT_EQ(saved.reply_count, 1);
    ASSERT_EQ(saved.transfers.size(), 1u);
    const bridge_test::TransferRecord& down = saved.transfers[0];
    // The target is the thumbnail folder plus the last part of the address, abc.png here; the
    // folder of the missing local path plays no role.
    const std::string target = (fs::path(MExports::get_app_thumb_dir()) / "abc.png").string();
    EXPECT_EQ(down.kind, "Download");
    EXPECT_EQ(down.url, "http://svc/t/abc.png");
    EXPECT_EQ(down.path, target);
    // Unlike the upload, the download is started without the user's token, although one is set.
    EXPECT_EQ(down.token, "");
    h_.transfers().complete(404, target);
    // A failed download leaves the old local path in the record, even though the completion named
    // the target.
    EXPECT_EQ(find("d1")["data"]["thumb_local_url"], missing);
    // An empty local path leads to the download just as a missing file does. This time code 0 ends
    // it, and the target becomes the record's local path.
    h_.call("kesto_save_resource", record_text("d1", "", "http://svc/t/abc.png"));
    h_.transfers().complete(0, target);
    EXPECT_EQ(find("d1")["data"]["thumb_local_url"], target);

    // Names that cannot be a file of the thumbnail folder start nothing.
    const std::string names[] = {"abc.png", "http://svc/t/", "http://svc/t/.", "http://svc/t/..",
                                 "http://svc/t/..\\..\\x.png",
                                 "http://svc/t/" + std::string(256, 'n')};
    // In turn: an address without any slash, an empty last part, the two folder names "." and
    // "..", a part with backslashes, and a name of 256 characters. In each case the save starts no
    // transfer.
    for (const std::string& remote : names) {
        SCOPED_TRACE(remote);
        EXPECT_TRUE(h_.call("kesto_save_resource", record_text("d2", "", remote)).transfers.empty());
    }
    // The store keeps a text up to its first NUL, so the name test sees NULs only directly.
    EXPECT_EQ(bridge::notes::ThumbFileName(std::string("http://svc/t/a\0b", 16)), "");
    EXPECT_EQ(bridge::notes::ThumbFileName("http://svc/t/a.png"), "a.png");
    // 255 characters is the longest name accepted; the list above refuses 256. The pair fixes the
    // limit from both sides.
    const CallResult longest =
        h_.call("kesto_save_resource", record_text("d2", "", "http://svc/t/" + std::string(255, 'n')));
    EXPECT_EQ(longest.transfers.size(), 1u);
    h_.transfers().complete(1, "");
    // A 1 MiB address: one answer, nothing started (its name is too long).
    const CallResult huge =
        h_.call("kesto_save_resource", record_text("d3", "", "http://svc/" + std::string(1 << 20, 'u')));
    EXPECT_EQ(huge.reply_count, 1);
    EXPECT_TRUE(huge.transfers.empty());
}

}  // namespace
