// A store that cannot answer a look-up (locked by another connection, or damaged on disk) is not
// a record that does not exist: the operations that look a row up before they write answer the
// store's own failure, never the code that says the row is missing.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text_conv.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/sqlite_db.h"
#include "tests/model/model_test_util.h"
#include "tests/support/model_settings.h"

namespace {

namespace fs = std::filesystem;

// Parent for the notebook that make_rows() creates; its notes go under the default book below.
const std::string kCodesRootBook = "00000000000000000000000000000000";
const std::string kCodesDefaultBook = "00000000000000000000000000000001";

// The codes that say a row or its parent does not exist.
const std::set<int32_t> kCodesNotFound = {903070, 903063, 903044, 903081, 903071, 903066, 903069};

// Filled while the store is healthy. The cases use nothing but the ids, so the objects stay usable
// after the stores have been locked or damaged.
struct CodesRows {
    Kesto::FileObject note;
    Kesto::FileObject trashed;
    Kesto::NoteBookObject book;
    TodoFolderObj folder;
    XResource::ResourceObject resource;
};

// The name just labels a failure. The call returns whether the operation succeeded and leaves the
// reason in the ModelError.
struct CodesCase {
    const char* page_function;
    std::function<bool(const CodesRows&, ModelError&)> call;
};

const std::vector<CodesCase>& codes_cases() {
    // The arguments name rows that exist, so a "not found" code could come only from a look-up
    // that failed. LockHeldByAnotherConnection runs the first entry again once the lock is gone,
    // so that entry has to be one that succeeds on a healthy store.
    static const std::vector<CodesCase> cases = {
        {"kesto_set_content",
         [](const CodesRows& r, ModelError& e) { return MExports::set_note_content(r.note.id, "new", e); }},
        {"kesto_rename", [](const CodesRows& r, ModelError& e) { return MExports::rename(r.note.id, "t2", true, e); }},
        {"kesto_move", [](const CodesRows& r, ModelError& e) { return MExports::move(r.note.id, r.book.id, e); }},
        {"kesto_trash", [](const CodesRows& r, ModelError& e) { return MExports::trash(r.note.id, true, e); }},
        {"kesto_restore", [](const CodesRows& r, ModelError& e) { return MExports::restore(r.trashed.id, e); }},
        {"kesto_restore_to",
         [](const CodesRows& r, ModelError& e) { return MExports::restore_to(r.trashed.id, r.book.id, e); }},
        {"kesto_note_item_set_tags",
         [](const CodesRows& r, ModelError& e) { return MExports::set_note_tags(r.note.id, {"tag"}, e); }},
        {"kesto_create_file_with_parent_id",
         [](const CodesRows& r, ModelError& e) {
             // The result object is required by the signature and is thrown away; the test looks
             // at the return value and the error.
             Kesto::FileObject out;
             return MExports::create_file_with_parent_id(r.book.id, "n2", out, e);
         }},
        {"kesto_move_ex",
         [](const CodesRows& r, ModelError& e) { return MExports::move_ex("[\"" + r.note.id + "\"]", r.book.id, e); }},
        {"xtodo_category_rename",
         [](const CodesRows& r, ModelError& e) {
             TodoFolderObj out;
             return MExports::category_rename(r.folder.id, "renamed", 0, out, e);
         }},
        {"kesto_detect_mime_type_and_save",
         [](const CodesRows& r, ModelError& e) {
             std::string type;
             return MExports::resource_detect_mime_type_and_save(r.resource.resource_id, "", type, e);
         }},
    };
    return cases;
}

class StoreFailureCodesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    // Runs after data_ has been built, and before make_rows() selects a user whose stores go under
    // this directory.
    StoreFailureCodesTest() { MExports::set_app_data_dir(data_.str()); }
    // The body runs before the members are destroyed, so the user is released while the data
    // directory still exists.
    ~StoreFailureCodesTest() override { MExports::release_user(); }

    // A user with a note, a note in the dustbin, a notebook, a to-do category and an attachment.
    CodesRows make_rows(const std::string& user) {
        // The checks here are EXPECT and not ASSERT because the function returns a value, and
        // ASSERT works only in functions returning void.
        EXPECT_TRUE(MExports::set_user_id(user));
        CodesRows r;
        ModelError e;
        EXPECT_TRUE(MExports::create_directory_with_parent_id(kCodesRootBook, "book", r.book, e)) << e.message;
        // Notes with some content each, so that the note table spans many pages.
        for (int i = 0; i < 40; ++i) {
            Kesto::FileObject note;
            EXPECT_TRUE(MExports::create_file_with_parent_id(kCodesDefaultBook, "n" + std::to_string(i), note, e));
            // 40 notes of 3000 characters make about 120,000 bytes of content, so DamagedFiles has
            // plenty of pages to overwrite beside those of the schema.
            EXPECT_TRUE(MExports::set_note_content(note.id, std::string(3000, 'c'), e)) << e.message;
            if (i == 0) r.note = note;
            if (i == 1) r.trashed = note;
        }
        EXPECT_TRUE(MExports::trash(r.trashed.id, true, e)) << e.message;
        EXPECT_TRUE(MExports::category_create_by_local("folder", r.folder, e)) << e.message;
        const fs::path source = data_ / "picture.png";
        {
            std::ofstream out(source, std::ios::binary);
            // The file begins with the PNG signature, which gives type detection something to
            // recognise. The inner block closes the file, and so writes it out, before it is
            // imported.
            out << "\x89PNG\r\n\x1a\n" << std::string(200, 'p');
        }
        bool did_exist = false;
        EXPECT_TRUE(MExports::resource_create_from_file(Utf8ToWide(source.string()), 1, r.resource, did_exist, e, ""))
            << e.message;
        return r;
    }

    // These point into the open stores, so they must not be used after the user is released.
    std::vector<SQLiteDB*> store_connections() {
        auto stores = model_instance()->stores();
        return {&stores->note_db->connection(), &stores->todo_db->connection(),
                &stores->resource_db->connection()};
    }
    // Returned as strings, so they remain usable after release_user(), which DamagedFiles relies
    // on.
    std::vector<std::string> store_paths() {
        auto stores = model_instance()->stores();
        return {stores->note_db->db_path(), stores->todo_db->db_path(), stores->resource_db->db_path()};
    }

    model_test::LogCapture log_;
    kesto::test::TempDir data_;
};

TEST_F(StoreFailureCodesTest, LockHeldByAnotherConnection) {
    const CodesRows rows = make_rows("locked");
    // The stores wait a minute for a lock; here they are told at once.
    for (SQLiteDB* db : store_connections()) {
        // The connection's own lock is held while its handle is changed directly, so that this
        // does not run into another use of the same connection.
        auto hold = db->lock();
        sqlite3_busy_timeout(db->handle(), 0);
    }
    std::vector<std::unique_ptr<SQLiteDB>> holders;
    for (const std::string& path : store_paths()) {
        holders.push_back(std::make_unique<SQLiteDB>());
        holders.back()->open(path);
        // The open transaction keeps the lock until the ROLLBACK below, so even the reading
        // look-up in the other connection is refused.
        holders.back()->execute("BEGIN EXCLUSIVE;");
    }
    for (const CodesCase& c : codes_cases()) {
        SCOPED_TRACE(c.page_function);
        ModelError e;
        EXPECT_FALSE(c.call(rows, e));
        EXPECT_EQ(e.code, SQLITE_BUSY) << e.message;
        // The message has to carry SQLite's own name and number too, so the cause can be read from
        // the text alone.
        EXPECT_NE(e.message.find("SQLITE_BUSY[5]"), std::string::npos) << e.message;
    }
    for (auto& holder : holders) holder->execute("ROLLBACK;");
    // With the lock gone the same call goes through.
    ModelError e;
    // The failed attempts must have left nothing behind that blocks a later call, neither an open
    // transaction nor an old error code.
    EXPECT_TRUE(codes_cases().front().call(rows, e)) << e.message;
    EXPECT_EQ(e.code, 0) << e.message;
}

// Every page of the file but those of the schema overwritten: the store opens, its look-ups fail.
void codes_damage_all_but_schema(const std::string& path) {
    std::set<int64_t> schema_pages;
    int64_t page_size = 0;
    {
        SQLiteDB db;
        db.open(path);
        // dbstat names the b-tree that owns a page. The schema table goes by either of two names
        // depending on the SQLite version, so both are asked for. The block closes this connection
        // before the file is overwritten.
        for (SQLiteQuery q = db.query("SELECT pageno FROM dbstat WHERE name IN ('sqlite_master','sqlite_schema')");
             !q.at_end(); q.advance())
            schema_pages.insert(q.int64_value(0));
        SQLiteQuery size = db.query("PRAGMA page_size");
        page_size = size.int64_value(0);
    }
    // Guards the division below. A failure leaves just this helper, not the test that called it.
    ASSERT_GT(page_size, 0);
    const int64_t pages = static_cast<int64_t>(fs::file_size(path)) / page_size;
    // Opened for reading and writing because opening for output alone would empty the file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string garbage(static_cast<size_t>(page_size), '\x5a');
    for (int64_t page = 1; page <= pages; ++page) {
        // Page 1 is the root of the schema table and also holds the file header, so skipping it is
        // what lets the store still open.
        if (schema_pages.count(page)) continue;
        // Page numbers start at 1: with 4096-byte pages, page 1 lies at offset 0 and page 3 at
        // 8192.
        f.seekp((page - 1) * page_size);
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
}

TEST_F(StoreFailureCodesTest, DamagedFiles) {
    const CodesRows rows = make_rows("damaged");
    const std::vector<std::string> paths = store_paths();
    // The stores must be closed before their files are overwritten, or pages already in memory
    // could still answer the look-ups.
    MExports::release_user();
    for (const std::string& path : paths) codes_damage_all_but_schema(path);
    // Opening the same user again has to succeed in spite of the damage; otherwise the cases below
    // would test a missing store and not a failing look-up.
    ASSERT_TRUE(MExports::set_user_id("damaged"));
    for (const CodesCase& c : codes_cases()) {
        SCOPED_TRACE(c.page_function);
        ModelError e;
        EXPECT_FALSE(c.call(rows, e));
        // States the rule itself, apart from the exact code checked next: damage must not be
        // reported as a missing row.
        EXPECT_EQ(kCodesNotFound.count(e.code), 0u) << e.code << " " << e.message;
        EXPECT_EQ(e.code, SQLITE_CORRUPT) << e.message;
        EXPECT_NE(e.message.find("SQLITE_CORRUPT[11]: database disk image is malformed"), std::string::npos)
            << e.code << " " << e.message;
    }
}

}  // namespace
