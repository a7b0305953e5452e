// Notes database: file, schema, seeds, upgrades, reads, writes, the root row and the batch move.

#include "storage/note_db.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/md5.h"
#include "storage/model_helpers.h"
#include "tests/storage/note_test_util.h"
#include "tests/support/model_settings.h"

namespace {

using namespace notes_test;
using Kesto::DataBase;
using Kesto::FileObject;
using Kesto::NoteBookObject;
using Kesto::NoteDBException;
using ::testing::HasSubstr;

namespace fs = std::filesystem;

// SQLite keeps the text of a CREATE TABLE statement in sqlite_master, so the tests can compare
// schemas character by character. Even a changed space in the store's own statement makes them
// fail. The same text also builds the older files below.
const char kNoteBookSql[] =
    "CREATE TABLE note_book (book_id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL,"
    "parent_id VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,size INTEGER NOT NULL,is_top BOOLEAN "
    "NOT NULL,create_time INTEGER NOT NULL,top_time INTEGER NOT NULL,deleted BOOLEAN NOT "
    "NULL,modified BOOLEAN NOT NULL,modify_time INTEGER NOT NULL)";
// In a new file both local checksum columns are NOT NULL. An upgraded file gets them without that
// limit, so code that reads notes has to cope with NULL in them.
const char kNoteSql[] =
    "CREATE TABLE note (note_id VARCHAR(64) PRIMARY KEY,title VARCHAR(64) NOT NULL,author "
    "VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,parent_id VARCHAR(64) NOT NULL,del_parent_id "
    "VARCHAR(64) NOT NULL,tags VARCHAR(64) NOT NULL,source_url VARCHAR(64) NOT NULL,is_top "
    "BOOLEAN NOT NULL,top_time INTEGER NOT NULL,create_time INTEGER NOT NULL,modify_time "
    "INTEGER NOT NULL,size INTEGER NOT NULL,trash BOOLEAN NOT NULL,deleted BOOLEAN NOT "
    "NULL,modified BOOLEAN NOT NULL,content_words INTEGER NOT NULL,checksum VARCHAR(64) NOT "
    "NULL,content_changed BOOLEAN NOT NULL,resources VARCHAR(64) NOT NULL,content VARCHAR(512) "
    "NOT NULL,checksum_local VARCHAR(64) NOT NULL,checksum_remote VARCHAR(64) NOT NULL)";
// base_md5 is the one column besides the key that may be NULL. usn_bill is INTEGER here, but a
// file that is upgraded gets it as VARCHAR(64).
const char kRootSql[] =
    "CREATE TABLE root(id VARCHAR(64) PRIMARY KEY, title VARCHAR(10) NOT NULL, usn_note INTEGER "
    "NOT NULL, usn_todo INTEGER NOT NULL, usn_tag INTEGER NOT NULL, usn_resource INTEGER NOT "
    "NULL, usn_user INTEGER NOT NULL,usn_clock INTEGER NOT NULL,base_md5 VARCHAR(64),usn_bill "
    "INTEGER NOT NULL)";

// The texts of an older version: root without usn_clock, base_md5 and usn_bill, note without
// the two local checksums.
const char kOldRootSql[] =
    "CREATE TABLE root(id VARCHAR(64) PRIMARY KEY, title VARCHAR(10) NOT NULL, usn_note INTEGER "
    "NOT NULL, usn_todo INTEGER NOT NULL, usn_tag INTEGER NOT NULL, usn_resource INTEGER NOT "
    "NULL, usn_user INTEGER NOT NULL)";
// Ends in a closing parenthesis like the root text, which the upgrade test cuts off to append the
// columns it expects.
const char kOldNoteSql[] =
    "CREATE TABLE note (note_id VARCHAR(64) PRIMARY KEY,title VARCHAR(64) NOT NULL,author "
    "VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,parent_id VARCHAR(64) NOT NULL,del_parent_id "
    "VARCHAR(64) NOT NULL,tags VARCHAR(64) NOT NULL,source_url VARCHAR(64) NOT NULL,is_top "
    "BOOLEAN NOT NULL,top_time INTEGER NOT NULL,create_time INTEGER NOT NULL,modify_time "
    "INTEGER NOT NULL,size INTEGER NOT NULL,trash BOOLEAN NOT NULL,deleted BOOLEAN NOT "
    "NULL,modified BOOLEAN NOT NULL,content_words INTEGER NOT NULL,checksum VARCHAR(64) NOT "
    "NULL,content_changed BOOLEAN NOT NULL,resources VARCHAR(64) NOT NULL,content VARCHAR(512) "
    "NOT NULL)";

std::string table_sql(DataBase& db, const std::string& table) {
    return cell(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name=?", {table});
}

// Runs statements on a file with a connection of its own.
void run_raw(const std::string& path, const std::vector<std::string>& statements) {
    // SQLite creates a missing file but not a missing folder, so the folder has to be there before
    // the open.
    fs::create_directories(fs::path(path).parent_path());
    SQLiteDB raw;
    raw.open(path);
    for (const std::string& s : statements) raw.execute(s);
}

class NoteDbTest : public NotesFixture {
protected:
    // The user id names both the folder and the file: "12345" gives root/12345/12345.db.
    std::string db_file(const std::string& uid) const { return root() + "/" + uid + "/" + uid + ".db"; }
};

// ---------------------------------------------------------------------------------------------
// File, schema, seeds

TEST_F(NoteDbTest, NewUserGetsFolderFileTablesRootRowAndSeedNotebooks) {
    // The seed rows get the current time, which can't be known exactly. Readings in seconds before
    // and after the constructor give the range it must fall in.
    const int64_t before = now_s();
    DataBase db(kesto::test::user_data_dir(), "12345");
    const int64_t after = now_s();

    EXPECT_TRUE(fs::is_directory(root() + "/12345"));
    EXPECT_TRUE(fs::is_regular_file(db_file("12345")));
    EXPECT_EQ(db.db_path(), db_file("12345"));
    EXPECT_EQ(db.file_name(), "12345.db");

    EXPECT_EQ(table_sql(db, "note_book"), kNoteBookSql);
    EXPECT_EQ(table_sql(db, "note"), kNoteSql);
    EXPECT_EQ(table_sql(db, "root"), kRootSql);
    // Counts tables only. The indexes SQLite makes by itself for the text primary keys are listed
    // there under another type.
    EXPECT_EQ(cell(db, "SELECT count(*) FROM sqlite_master WHERE type='table'"), "3");

    // The root row: title "0", every counter 0, base_md5 NULL.
    SQLiteQuery root = db.connection().query(
        "SELECT id, title, usn_note, usn_todo, usn_tag, usn_resource, usn_user, usn_clock, "
        "usn_bill, base_md5 FROM root");
    ASSERT_FALSE(root.at_end());
    EXPECT_EQ(root.text_value(0), Kesto::ROOT_ROW_ID);
    EXPECT_EQ(root.text_value(1), "0");
    // Columns 2 to 8 of the select are the seven counters; column 9 is base_md5, which has to be
    // NULL and not an empty text.
    for (int c = 2; c <= 8; ++c) EXPECT_EQ(root.int64_value(c), 0) << c;
    EXPECT_TRUE(root.is_null(9));
    // Stepping once more must reach the end, which proves that there is exactly one root row.
    root.advance();
    EXPECT_TRUE(root.at_end());
    root.finish();

    struct Seed {
        std::string id, name, parent;
    };
    // The logical root has an empty parent and the two other notebooks hang directly below it.
    // Together with the count of three, the lookups prove that nothing else was seeded.
    const Seed seeds[] = {{Kesto::LOGIC_ROOT_ID, "LogicRoot", ""},
                          {Kesto::DUSTBIN_ID, "dustbin", Kesto::LOGIC_ROOT_ID},
                          {Kesto::DEFAULT_BOOK_ID, "默认笔记", Kesto::LOGIC_ROOT_ID}};
    EXPECT_EQ(cell(db, "SELECT count(*) FROM note_book"), "3");
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.name);
        NoteBookObject b;
        ASSERT_TRUE(db.get_book(s.id, b));
        EXPECT_EQ(b.name, s.name);
        EXPECT_EQ(b.parent_id, s.parent);
        EXPECT_EQ(b.usn, 0);
        EXPECT_EQ(b.size, 0);
        EXPECT_FALSE(b.is_top);
        EXPECT_EQ(b.top_time, 0);
        EXPECT_FALSE(b.deleted);
        EXPECT_FALSE(b.modified);
        EXPECT_GE(b.create_time, before);
        EXPECT_LE(b.create_time, after);
        EXPECT_GE(b.modify_time, before);
        EXPECT_LE(b.modify_time, after);
    }
    EXPECT_EQ(cell(db, "SELECT count(*) FROM note"), "0");
    EXPECT_EQ(log_.count("NoteDB对象"), 1);
    EXPECT_THAT(log_.text(), HasSubstr("创建，路径：" + db_file("12345")));
}

// SQLite rewrites the stored creation text when a column is added. Finding both texts unchanged
// after the second open therefore proves that no ALTER TABLE took effect.
TEST_F(NoteDbTest, ExistingCurrentFileRunsNoAlterAndLogsOnlyItsCreation) {
    { DataBase first(kesto::test::user_data_dir(), "u1"); }
    // A log of its own for the second open; otherwise the lines written by the first one would be
    // counted too.
    LogCapture fresh((dir_ / "second.log").string());
    DataBase second(kesto::test::user_data_dir(), "u1");
    EXPECT_EQ(table_sql(second, "root"), kRootSql);
    EXPECT_EQ(table_sql(second, "note"), kNoteSql);
    EXPECT_EQ(fresh.count("(info)"), 1);
    EXPECT_EQ(fresh.count("NoteDB对象"), 1);
    EXPECT_EQ(fresh.count("创建表列"), 0);
}

TEST_F(NoteDbTest, OldSchemaGetsTheFiveColumnsInOrder) {
    // The rows go in before the upgrade, so the test also shows what existing data looks like
    // afterwards. The values 5 to 9 fill the root row's five counters in order, from usn_note to
    // usn_user.
    run_raw(db_file("old"),
            {kNoteBookSql, kOldNoteSql, kOldRootSql,
             "INSERT INTO root VALUES ('" + Kesto::ROOT_ROW_ID + "','0',5,6,7,8,9)",
             "INSERT INTO note_book VALUES ('" + Kesto::LOGIC_ROOT_ID +
                 "','LogicRoot','',0,0,0,1,0,0,0,1)",
             "INSERT INTO note VALUES ('n1','t','',0,'p','','[]','',0,0,1,1,0,0,0,0,0,'',0,'[]',"
             "'c')"});
    DataBase db(kesto::test::user_data_dir(), "old");

    // ALTER TABLE ADD COLUMN puts the new text in front of the closing parenthesis, so the
    // expectation is the old text without its last character plus the additions. The columns carry
    // no NOT NULL, which SQLite would refuse here without a default value.
    EXPECT_EQ(table_sql(db, "root"),
              std::string(kOldRootSql).substr(0, strlen(kOldRootSql) - 1) +
                  ", \"usn_clock\" INTEGER, \"base_md5\" VARCHAR(64), \"usn_bill\" VARCHAR(64))");
    EXPECT_EQ(table_sql(db, "note"),
              std::string(kOldNoteSql).substr(0, strlen(kOldNoteSql) - 1) +
                  ", \"checksum_local\" VARCHAR(64), \"checksum_remote\" VARCHAR(64))");
    EXPECT_EQ(log_.count("创建表列"), 0);

    // Old rows read 0 and "" from the new columns.
    EXPECT_EQ(db.get_usn(0), 5);
    // Kind 4 is usn_user, the last counter the old table had. Kinds 5 and 7 belong to added
    // columns, which are NULL in the old row and have to read as 0.
    EXPECT_EQ(db.get_usn(4), 9);
    EXPECT_EQ(db.get_usn(5), 0);
    EXPECT_EQ(db.get_usn(7), 0);
    EXPECT_EQ(db.get_base_md5(), "");
    std::vector<FileObject> all = db.get_all_notes();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].checksum_local, "");
    EXPECT_EQ(all[0].checksum_remote, "");

    // usn_bill was added as text but still holds numbers.
    db.set_usn(77, 7);
    // VARCHAR gives the column text affinity, so SQLite stores 77 as text and the read turns it
    // back into a number.
    EXPECT_EQ(db.get_usn(7), 77);
}

// The notebook table is there, so the file counts as created and only the column checks run. The
// three additions to the missing root table fail one by one, and each failure is logged instead of
// ending the constructor.
TEST_F(NoteDbTest, FileWithoutRootTableLogsEachRootColumnAndStillChecksTheNotes) {
    run_raw(db_file("noroot"), {kNoteBookSql, kOldNoteSql});
    DataBase db(kesto::test::user_data_dir(), "noroot");
    EXPECT_EQ(log_.count("Kesto::DataBase::add_col: "), 3);
    for (const char* column : {"usn_clock", "base_md5", "usn_bill"}) {
        EXPECT_THAT(log_.text(), HasSubstr("(debug)")) << column;
        EXPECT_EQ(log_.count(std::string("创建表列：") + column + "失败"), 1) << column;
    }
    EXPECT_THAT(table_sql(db, "note"), HasSubstr("\"checksum_remote\" VARCHAR(64))"));
    // The missing table is not made up for: after the open the file still has no root table.
    EXPECT_EQ(table_sql(db, "root"), "<none>");
}

// The check searches the table's creation text with LIKE instead of comparing column names. A new
// column's name must therefore not occur anywhere in that text, or it counts as present and is not
// added.
TEST_F(NoteDbTest, ColumnCheckMatchesTheNameAnywhereInTheCreationText) {
    DataBase db(kesto::test::user_data_dir(), "like");
    EXPECT_TRUE(db.column_exists("note", "CHECKSUM", false, " INTEGER"));  // LIKE ignores case
    // Part of checksum_local, and enough for a match.
    EXPECT_TRUE(db.column_exists("note", "sum_loc", false, " INTEGER"));
    // The third argument decides what happens to an absent column: with false the call only
    // reports it, with true, as below, it adds the column and then returns true.
    EXPECT_FALSE(db.column_exists("note", "nothing_like_it", false, " INTEGER"));
    EXPECT_TRUE(db.column_exists("note", "extra_col", true, " INTEGER"));
    EXPECT_THAT(table_sql(db, "note"), HasSubstr(", \"extra_col\" INTEGER)"));
}

// Whether the notebook table exists decides between creating and merely checking. Without it the
// tables and seeds are created, and whatever else the file holds is left alone.
TEST_F(NoteDbTest, CutShortCreationIsCompletedAndNothingIsRemoved) {
    // An empty file (the open made it, then the creation stopped).
    fs::create_directories(root() + "/empty");
    // Leaves a file of zero bytes, which SQLite opens as an empty database.
    std::ofstream(db_file("empty")).close();
    {
        DataBase db(kesto::test::user_data_dir(), "empty");
        EXPECT_EQ(table_sql(db, "note_book"), kNoteBookSql);
        EXPECT_EQ(table_sql(db, "note"), kNoteSql);
        EXPECT_EQ(table_sql(db, "root"), kRootSql);
        EXPECT_EQ(cell(db, "SELECT count(*) FROM note_book"), "3");
        EXPECT_EQ(db.get_usn(0), 0);
    }
    // A file holding something else but no notebook table keeps it.
    run_raw(db_file("other"), {"CREATE TABLE keep(x)", "INSERT INTO keep VALUES (42)"});
    {
        DataBase db(kesto::test::user_data_dir(), "other");
        EXPECT_EQ(cell(db, "SELECT x FROM keep"), "42");
        EXPECT_EQ(cell(db, "SELECT name FROM note_book WHERE book_id=?", {Kesto::DEFAULT_BOOK_ID}),
                  "默认笔记");
    }
    // A file that has the notebook table gets only the column checks: a deleted seed row stays
    // deleted.
    {
        DataBase db(kesto::test::user_data_dir(), "seeded");
        // A hard delete, so the row itself is gone and only a second seeding could bring it back.
        db.delete_book(Kesto::DUSTBIN_ID, true);
    }
    DataBase again(kesto::test::user_data_dir(), "seeded");
    EXPECT_FALSE(again.book_exists(Kesto::DUSTBIN_ID));
}

// Puts non-ASCII characters and a space into the data folder and the user id, then reopens the
// file. A path converted differently the second time would lead to a new, empty database without
// the note.
TEST_F(NoteDbTest, NonAsciiFoldersAndUserIds) {
    const std::string data = root() + "/数据 folder/ü";
    AppConfig::instance().set_user_data_dir(data);
    {
        DataBase db(kesto::test::user_data_dir(), "用户42");
        // u8path reads the name as UTF-8. A plain std::string would be taken in the system's
        // narrow encoding, which on Windows need not be UTF-8.
        EXPECT_TRUE(fs::is_regular_file(fs::u8path(data + "/用户42/用户42.db")));
        FileObject n = make_note("abc", Kesto::DEFAULT_BOOK_ID, "笔记标题");
        db.insert_note(n);
    }
    DataBase reopened(kesto::test::user_data_dir(), "用户42");
    FileObject back;
    ASSERT_TRUE(reopened.get_note("abc", back));
    EXPECT_EQ(back.title, "笔记标题");
    EXPECT_EQ(log_.count("创建表列"), 0);
}

// Codes 0 to 4 have names. Others, negative ones included, are shown as UNKNOWN_ERROR but keep
// their number in the brackets.
TEST_F(NoteDbTest, ExceptionMessagesNameTheirCodes) {
    struct Case {
        int code;
        const char* expected;
    };
    const Case cases[] = {
        {0, "NOTE_DB_ERR_OK[0]: x"},
        {1, "NOTE_DB_ERROR_FAILED_TO_OPEN_DB[1]: x"},
        {2, "NOTE_DB_ERR_NO_VERSION_DATA[2]: x"},
        {3, "NOTE_DB_ERR_INVALID_DATA[3]: x"},
        {4, "NOTE_DB_ERR_INVALID_PARAM[4]: x"},
        {5, "UNKNOWN_ERROR[5]: x"},
        {-1, "UNKNOWN_ERROR[-1]: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(NoteDBException(c.code, "x").get_message(), c.expected);
}

// ---------------------------------------------------------------------------------------------
// Reads

TEST_F(NoteDbTest, NotebooksByParentAndTheRootBook) {
    DataBase db(kesto::test::user_data_dir(), "r");
    // Returns the direct children only. The logical root is not among them, since its own parent
    // is empty.
    std::vector<NoteBookObject> books = db.get_books_by_parent(Kesto::LOGIC_ROOT_ID);
    std::vector<std::string> ids;
    for (auto& b : books) ids.push_back(b.id);
    // Compared without regard to order, so the test doesn't depend on the order in which the rows
    // come back.
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre(Kesto::DEFAULT_BOOK_ID, Kesto::DUSTBIN_ID));

    // Written as try and catch because the message is checked, which EXPECT_THROW alone doesn't
    // allow. ADD_FAILURE catches the case where nothing is thrown.
    try {
        db.get_books_by_parent("");
        ADD_FAILURE();
    } catch (const NoteDBException& e) {
        EXPECT_EQ(e.message(), "NOTE_DB_ERR_INVALID_PARAM[4]: 无效的父目录ID");
    }
    EXPECT_THROW(db.get_notes_by_parent(""), NoteDBException);

    // Marks the row as deleted and modified to show that get_root_book doesn't pass those two
    // flags on, while usn does come from the row.
    db.connection().execute("UPDATE note_book SET deleted=1, modified=1, usn=3 WHERE book_id=?",
                            {Kesto::LOGIC_ROOT_ID});
    NoteBookObject root = db.get_root_book();
    EXPECT_EQ(root.id, Kesto::LOGIC_ROOT_ID);
    EXPECT_EQ(root.name, "LogicRoot");
    EXPECT_EQ(root.parent_id, "");
    EXPECT_EQ(root.usn, 3);
    EXPECT_FALSE(root.deleted);  // whatever the row holds
    EXPECT_FALSE(root.modified);

    // Really removes the row. Without it get_root_book has nothing to return and throws, with code
    // 5, which has no name of its own.
    db.delete_book(Kesto::LOGIC_ROOT_ID, true);
    try {
        db.get_root_book();
        ADD_FAILURE();
    } catch (const NoteDBException& e) {
        EXPECT_EQ(e.code(), 5);
        EXPECT_EQ(e.message(), "UNKNOWN_ERROR[5]: 笔记的root对象不存在");
    }
}

TEST_F(NoteDbTest, CountersByKind) {
    DataBase db(kesto::test::user_data_dir(), "usn");
    // Each counter gets a different value, so a kind that reads the wrong column can't pass by
    // accident.
    db.connection().execute(
        "UPDATE root SET usn_note=10, usn_todo=11, usn_tag=12, usn_resource=13, usn_user=14, "
        "usn_clock=15, usn_bill=17");
    struct Case {
        int kind;
        int expected;
    };
    // Kind 6 has no column. Like the values outside the range it reads as 0 instead of failing.
    const Case reads[] = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15},
                          {6, 0},  {7, 17}, {8, 0},  {-1, 0}, {100, 0}};
    for (const Case& c : reads) EXPECT_EQ(db.get_usn(c.kind), c.expected) << c.kind;

    // The null entry at position 6 keeps the index equal to the kind.
    const char* columns[] = {"usn_note", "usn_todo", "usn_tag", "usn_resource",
                             "usn_user", "usn_clock", nullptr,  "usn_bill"};
    for (int kind = 0; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        // Joins all seven counters into one text, so a single comparison shows whether a write to
        // kind 6 changed any of them. This works because none is NULL here; one NULL would make
        // the whole expression NULL.
        const std::string before = cell(
            db, "SELECT usn_note||','||usn_todo||','||usn_tag||','||usn_resource||','||usn_user||"
                "','||usn_clock||','||usn_bill FROM root");
        // 1000 plus the kind differs for each round, so a value left over from an earlier round is
        // noticed.
        db.set_usn(1000 + kind, kind);
        if (!columns[kind]) {
            EXPECT_EQ(cell(db, "SELECT usn_note||','||usn_todo||','||usn_tag||','||usn_resource||"
                               "','||usn_user||','||usn_clock||','||usn_bill FROM root"),
                      before);
        } else {
            EXPECT_EQ(cell(db, std::string("SELECT ") + columns[kind] + " FROM root"),
                      std::to_string(1000 + kind));
            EXPECT_EQ(db.get_usn(kind), 1000 + kind);
        }
    }
    db.set_usn(5, -3);  // nothing, no failure

    db.set_base_md5("it's \"md5\"");
    EXPECT_EQ(db.get_base_md5(), "it's \"md5\"");
    // With no root row left, both reads fall back to 0 and an empty text instead of throwing.
    db.connection().execute("DELETE FROM root");
    EXPECT_EQ(db.get_usn(0), 0);
    EXPECT_EQ(db.get_base_md5(), "");
}

// Takes a note through insert_note and get_note with non-default values, then changes its tags
// behind the store's back to see how damaged text is read.
TEST_F(NoteDbTest, RowsBecomeRecords) {
    DataBase db(kesto::test::user_data_dir(), "rows");
    FileObject n = make_note("n1", "p", "t");
    n.author = "me";
    n.usn = 7;
    n.tags = {"a", "b"};
    n.source_url = "http://x";
    n.is_top = true;
    n.top_time = 5;
    // Too large for 32 bits, so a size cut down anywhere on the way would show.
    n.size = 1234567890123ULL;
    n.content_words = 99;
    n.check_sum = "CS";
    n.content_changed = true;
    n.resources = resource_ids_to_json({"r1"});
    n.modified = true;
    db.insert_note(n);

    FileObject back;
    ASSERT_TRUE(db.get_note("n1", back));
    EXPECT_EQ(back.author, "me");
    EXPECT_EQ(back.usn, 7);
    EXPECT_EQ(back.tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(back.source_url, "http://x");
    EXPECT_TRUE(back.is_top);
    EXPECT_EQ(back.top_time, 5);
    EXPECT_EQ(back.size, 1234567890123ULL);
    EXPECT_EQ(back.content_words, 99u);
    EXPECT_EQ(back.check_sum, "CS");
    EXPECT_TRUE(back.content_changed);
    EXPECT_EQ(back.resources, n.resources);
    EXPECT_EQ(back.content, n.content);
    // insert_note has stored a local checksum for this note, but get_note leaves it out. Callers
    // who need the checksums have to use one of the list reads, such as get_all_notes.
    EXPECT_EQ(back.checksum_local, "");  // short columns
    EXPECT_EQ(back.checksum_remote, "");

    // Tags: NULL or not JSON gives none; non-strings are skipped.
    db.connection().execute("UPDATE note SET tags='[\"a\", 1, \"b\"]'");
    ASSERT_TRUE(db.get_note("n1", back));
    EXPECT_EQ(back.tags, (std::vector<std::string>{"a", "b"}));
    // Damaged tags give a note without tags; the read of the note itself still succeeds.
    db.connection().execute("UPDATE note SET tags='not json'");
    ASSERT_TRUE(db.get_note("n1", back));
    EXPECT_TRUE(back.tags.empty());

    // A missing note leaves the out record; an empty id is refused.
    FileObject untouched = make_note("keep", "p");
    EXPECT_FALSE(db.get_note("missing", untouched));
    EXPECT_EQ(untouched.id, "keep");
    try {
        db.get_note("", untouched);
        ADD_FAILURE();
    } catch (const NoteDBException& e) {
        EXPECT_EQ(e.message(), "NOTE_DB_ERR_INVALID_PARAM[4]: 无效的参数。");
    }
    // Unlike get_note, which returns false for an unknown id, checksum_local_of throws.
    try {
        db.checksum_local_of("missing");
        ADD_FAILURE();
    } catch (const NoteDBException& e) {
        EXPECT_EQ(e.message(), "NOTE_DB_ERR_INVALID_PARAM[4]: 没有找到note_id。");
    }
}

// Every stored tags text reads as the JSON parser reads it, whichever way it was written.
TEST_F(NoteDbTest, TagTextsOfEveryShapeReadAsTheJsonParserReadsThem) {
    DataBase db(kesto::test::user_data_dir(), "tagtexts");
    db.insert_note(make_note("n1", "p"));
    const std::string texts[] = {
        string_list_to_json_text({}),
        string_list_to_json_text({"a"}),
        string_list_to_json_text({"a", "b", "a"}),
        string_list_to_json_text(std::vector<std::string>(30, "a long tag to wrap the lines")),
        string_list_to_json_text({"工作", "家"}),           // written with \u escapes
        string_list_to_json_text({"say \"hi\"", "back\\slash", "tab\there"}),
        "[]", "[ ]", "  [\n\"x\" ,\"y\"\t]  \r\n", "[\"\"]", "[\"工作\"]",
        "[\"a\", 1, \"b\"]", "[\"a\", null]", "[[\"a\"]]", "[\"a\" /* note */]",
        "[\"a\"] trailing", "[\"a\",]", "[,\"a\"]", "[\"a\" \"b\"]", "[\"a\"",
        "[\"unterminated]", "\xEF\xBB\xBF[\"bom\"]", "{\"a\":1}", "\"a\"", "7", "", "not json",
        std::string("[\"nul\0byte\"]", 12), "[\"ctl\x01\"]", "[\"\\u0061\"]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Bound as a parameter, so quotes and the zero byte reach SQLite without passing through
        // SQL text.
        db.connection().execute("UPDATE note SET tags=?", {text});
        std::vector<std::string> expected;  // from the text as the connection reads it back
        json_text_to_string_list(cell(db, "SELECT tags FROM note"), expected);
        FileObject back;
        ASSERT_TRUE(db.get_note("n1", back));
        EXPECT_EQ(back.tags, expected);
        // The same row is read through get_all_notes as well, since a list read must agree with
        // the single read about the tags.
        ASSERT_EQ(db.get_all_notes().size(), 1u);
        EXPECT_EQ(db.get_all_notes()[0].tags, expected);
    }
}

// Deleted notes are left out, but trashed ones are kept. The tag has to match as a whole element,
// in any case of its letters, and a note that carries it twice is returned once.
TEST_F(NoteDbTest, UndeletedNotesWithATagInRowOrder) {
    DataBase db(kesto::test::user_data_dir(), "withtag");
    // Note d is dropped for being deleted and f for having no tags. Note b matches through "Work",
    // c holds the tag twice, and g has it behind a non-ASCII tag.
    const struct {
        const char* id;
        std::vector<std::string> tags;
        bool deleted;
        bool trash;
    } rows[] = {
        {"a", {"work"}, false, false},         {"b", {"Work"}, false, false},
        {"c", {"x", "work", "work"}, false, false}, {"d", {"work"}, true, false},
        {"e", {"work"}, false, true},          {"f", {}, false, false},
        {"g", {"工作", "work"}, false, false},
    };
    for (const auto& row : rows) {
        FileObject n = make_note(row.id, "p");
        n.tags = row.tags;
        n.deleted = row.deleted;
        n.trash = row.trash;
        db.insert_note(n);
    }
    // Gives one row a remote checksum, so the test can tell whether the search returns complete
    // rows.
    db.set_checksum_remote("a", "R");
    std::vector<std::string> ids;
    std::vector<FileObject> found = db.get_undeleted_notes_with_tag("work");
    for (const FileObject& n : found) ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "e", "g"}));  // a tag id in any case
    EXPECT_EQ(found[0].checksum_remote, "R");  // whole rows, as get_all_notes reads them
    EXPECT_EQ(found[2].tags, (std::vector<std::string>{"x", "work", "work"}));
    ASSERT_EQ(db.get_undeleted_notes_with_tag("工作").size(), 1u);
    // An empty tag matches nothing, not even note f, which has no tags.
    EXPECT_TRUE(db.get_undeleted_notes_with_tag("").empty());
}

TEST_F(NoteDbTest, LocalChecksumCoversTitleContentParentsAndTwoFlags) {
    FileObject n = make_note("x", "p", "a");
    n.content = "b";
    n.del_parent_id = "";
    n.trash = false;
    n.deleted = true;
    // The parts are joined without separators: title "a", content "b", parent "p", an empty former
    // parent, then trash as 0 and deleted as 1, which gives "abp01".
    EXPECT_EQ(Kesto::note_checksum_local(n), CMD5Checksum::GetMD5("abp01"));
    const std::string base = Kesto::note_checksum_local(n);
    // Tags, times, the modified flag and the id are left out of the sum, so changing them must not
    // change it. Trash is part of it, as the last comparison shows.
    FileObject other = n;
    other.tags = {"t"};
    other.modify_time = 1;
    other.modified = true;
    other.id = "y";
    EXPECT_EQ(Kesto::note_checksum_local(other), base);
    other.trash = true;
    EXPECT_NE(Kesto::note_checksum_local(other), base);
}

// Listing a folder also writes: get_notes_by_parent repairs checksums in the table while it reads.
// The checks therefore look both at the returned records and at the stored columns.
TEST_F(NoteDbTest, ListingKeepsChecksumsUpToDate) {
    DataBase db(kesto::test::user_data_dir(), "ck");
    FileObject n = make_note("n1", "book", "t");
    n.modified = false;
    db.insert_note(n);
    const std::string sum = Kesto::note_checksum_local(n);
    EXPECT_EQ(note_text(db, "n1", "checksum_local"), sum);
    EXPECT_EQ(note_text(db, "n1", "checksum_remote"), "");

    // An empty local checksum is filled; an unmodified note gets its remote checksum.
    db.connection().execute("UPDATE note SET checksum_local=''");
    // Two repairs in one call: the emptied local checksum is computed again, and since the note is
    // not modified its empty remote checksum gets the same value.
    std::vector<FileObject> listed = db.get_notes_by_parent("book");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].checksum_local, sum);
    EXPECT_EQ(listed[0].checksum_remote, sum);
    EXPECT_EQ(note_text(db, "n1", "checksum_local"), sum);
    EXPECT_EQ(note_text(db, "n1", "checksum_remote"), sum);

    // Listing again changes nothing.
    listed = db.get_notes_by_parent("book");
    EXPECT_EQ(listed[0].checksum_remote, sum);

    // A modified note is recomputed at every listing; its empty remote checksum stays empty
    // until the flag is cleared.
    db.connection().execute(
        "UPDATE note SET title='new', modified=1, checksum_remote='', checksum_local='stale'");
    // The title was changed directly in the table, so the stored "stale" sum is wrong. For a
    // modified note the listing must not trust it and computes a new one from the current title.
    listed = db.get_notes_by_parent("book");
    FileObject changed = n;
    changed.title = "new";
    const std::string new_sum = Kesto::note_checksum_local(changed);
    EXPECT_EQ(listed[0].checksum_local, new_sum);
    EXPECT_EQ(listed[0].checksum_remote, "");
    EXPECT_EQ(note_text(db, "n1", "checksum_local"), new_sum);
    EXPECT_EQ(note_text(db, "n1", "checksum_remote"), "");
    db.connection().execute("UPDATE note SET modified=0");
    // Once the flag is cleared, the next listing treats the note as unmodified and copies the
    // local sum into the empty remote column.
    listed = db.get_notes_by_parent("book");
    EXPECT_EQ(listed[0].checksum_remote, new_sum);
    EXPECT_EQ(note_text(db, "n1", "checksum_remote"), new_sum);

    // get_all_notes returns what is stored.
    db.connection().execute("UPDATE note SET checksum_local='L', checksum_remote='R'");
    // "L" and "R" can't be real checksums. Getting them back shows that this read neither checks
    // nor repairs anything, unlike the listing by parent.
    std::vector<FileObject> all = db.get_all_notes();
    EXPECT_EQ(all[0].checksum_local, "L");
    EXPECT_EQ(all[0].checksum_remote, "R");
}

// Makes upkeep necessary for fifty rows at once and checks that all results reached the table, not
// only the returned records.
TEST_F(NoteDbTest, ListingUpkeepOfManyRowsIsAllStored) {
    DataBase db(kesto::test::user_data_dir(), "many");
    {
        SQLiteTransaction batch(db.connection());
        for (int i = 0; i < 50; ++i) db.insert_note(make_note("n" + std::to_string(i), "b"));
        batch.commit();
    }
    db.connection().execute("UPDATE note SET checksum_local='', modified=0");
    ASSERT_EQ(db.get_notes_by_parent("b").size(), 50u);
    EXPECT_EQ(cell(db, "SELECT count(*) FROM note WHERE checksum_local='' OR checksum_remote=''"),
              "0");
    // Non-zero means that the connection is in autocommit mode, so the upkeep has closed any
    // transaction it may have opened.
    EXPECT_NE(sqlite3_get_autocommit(db.connection().handle()), 0);  // no transaction left open
}

// The upkeep is not all or nothing. Row a keeps its new checksum although row b fails, and c is
// never reached. Each stored value is right by itself, so a later listing can go on from there.
TEST_F(NoteDbTest, ListingThatFailsMidwayKeepsTheStoresBeforeIt) {
    DataBase db(kesto::test::user_data_dir(), "midway");
    for (const char* id : {"a", "b", "c"}) db.insert_note(make_note(id, "p"));
    db.connection().execute("UPDATE note SET checksum_local=''");
    // The trigger lets only note b fail, in the middle of the three. RAISE(ABORT) undoes just the
    // refused statement and reaches the caller as a constraint error, code 19.
    db.connection().execute(
        "CREATE TRIGGER refuse BEFORE UPDATE OF checksum_local ON note WHEN OLD.note_id='b' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        db.get_notes_by_parent("p");
        ADD_FAILURE();
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.message(), "SQLITE_CONSTRAINT[19]: refused");
    }
    EXPECT_EQ(note_text(db, "a", "checksum_local"), expected_checksum(db, "a"));
    EXPECT_EQ(note_text(db, "b", "checksum_local"), "");
    EXPECT_EQ(note_text(db, "c", "checksum_local"), "");
    EXPECT_NE(sqlite3_get_autocommit(db.connection().handle()), 0);
}

// Shows which states each query counts: title checks skip deleted notes but not trashed ones, the
// notebook name check counts deleted notebooks too, and the title search leaves out deleted notes.
TEST_F(NoteDbTest, ExistenceTestsSearchAndLocalChanges) {
    DataBase db(kesto::test::user_data_dir(), "ex");
    FileObject a = make_note("a", "p", "Alpha report");
    FileObject b = make_note("b", "p", "beta");
    b.trash = true;
    FileObject c = make_note("c", "p", "alphabet");
    c.deleted = true;
    c.modified = true;
    // Placed directly under the logical root, which keeps it out of the local changes below
    // although it is modified.
    FileObject d = make_note("d", Kesto::LOGIC_ROOT_ID, "50% done_x");
    d.modified = true;
    for (auto* n : {&a, &b, &c, &d}) db.insert_note(*n);

    EXPECT_TRUE(db.note_exists("a"));
    // A caller may pass an id in upper case; the note inserted as "a" is still found.
    EXPECT_TRUE(db.note_exists("A"));  // an id matches whatever its case
    EXPECT_FALSE(db.note_exists("e"));
    EXPECT_TRUE(db.note_title_exists("p", "beta"));       // trashed notes count
    EXPECT_FALSE(db.note_title_exists("p", "alphabet"));  // deleted ones do not
    EXPECT_FALSE(db.note_title_exists("p", "title"));     // a column's name is a plain value
    EXPECT_TRUE(db.book_exists(Kesto::DUSTBIN_ID));
    EXPECT_TRUE(db.book_name_exists("dustbin"));
    EXPECT_FALSE(db.book_name_exists("name"));
    // A soft delete also sets the modified flag, which is why this notebook appears among the
    // local changes at the end.
    db.delete_book(Kesto::DUSTBIN_ID, false);
    EXPECT_TRUE(db.book_name_exists("dustbin"));  // deleted notebooks still count

    auto titles = [](const std::vector<FileObject>& notes) {
        std::vector<std::string> out;
        for (auto& n : notes) out.push_back(n.title);
        return out;
    };
    using ::testing::UnorderedElementsAre;
    // LIKE ignores the case of ASCII letters. "alphabet" would match as well but is deleted.
    EXPECT_THAT(titles(db.find_notes_title_like("ALPHA")), UnorderedElementsAre("Alpha report"));
    EXPECT_THAT(titles(db.find_notes_title_like("%")),
                UnorderedElementsAre("Alpha report", "beta", "50% done_x"));
    // The search text goes into LIKE with its wildcards active: "_" stands for any one character,
    // so "e_a" finds the "eta" in "beta". In the same way "%" above finds all undeleted titles.
    EXPECT_THAT(titles(db.find_notes_title_like("e_a")), UnorderedElementsAre("beta"));
    EXPECT_TRUE(db.find_notes_title_like("\"").empty());

    // Both lists start with an element because they are treated differently: get_local_modified
    // replaces the notes but appends to the notebooks. A caller who reuses a notebook list has to
    // empty it first.
    std::vector<FileObject> notes = {make_note("old", "x")};
    std::vector<NoteBookObject> books = {make_book("keep", "k")};
    db.get_local_modified(notes, books);
    // Note c is deleted as well as modified and still has to be reported.
    EXPECT_THAT(titles(notes), UnorderedElementsAre("alphabet"));  // not the one under the root
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0].id, "keep");
    EXPECT_EQ(books[1].id, Kesto::DUSTBIN_ID);
}

TEST_F(NoteDbTest, WidgetNotesAreTodaysOrPinnedAndNeitherDeletedNorTrashed) {
    DataBase db(kesto::test::user_data_dir(), "w");
    const int64_t today = now_s();
    // A day and a minute back, so the time lies before today whatever the hour at which the test
    // runs.
    const int64_t yesterday = today - 86400 - 60;
    struct Row {
        const char* id;
        int64_t modify_time;
        bool pinned, trash, deleted, listed;
    };
    // Pinning makes up for an old date but not for the trash: "today_trash" is both pinned and
    // current, and is still left out.
    const Row rows[] = {
        {"today", today, false, false, false, true},
        {"old", yesterday, false, false, false, false},
        {"old_pinned", yesterday, true, false, false, true},
        {"today_trash", today, true, true, false, false},
        {"today_deleted", today, false, false, true, false},
    };
    for (const Row& r : rows) {
        FileObject n = make_note(r.id, "p");
        n.modify_time = r.modify_time;
        n.is_top = r.pinned;
        n.trash = r.trash;
        n.deleted = r.deleted;
        db.insert_note(n);
    }
    std::vector<std::string> ids;
    for (auto& n : db.get_widget_notes()) ids.push_back(n.id);
    EXPECT_THAT(ids, ::testing::UnorderedElementsAre("today", "old_pinned"));
}

// ---------------------------------------------------------------------------------------------
// Writes

TEST_F(NoteDbTest, TimesAboveTenBillionAreMilliseconds) {
    struct Case {
        int64_t given, stored;
    };
    // The limit itself still counts as seconds. 10000000000 stays as it is, while 10000000001 is
    // divided by 1000 and loses its remainder, giving 10000000. Zero and negative values pass
    // unchanged.
    const Case cases[] = {{1600000000123LL, 1600000000LL},
                          {10000000000LL, 10000000000LL},
                          {10000000001LL, 10000000LL},
                          {1600000000LL, 1600000000LL},
                          {-5, -5},
                          {0, 0}};
    DataBase db(kesto::test::user_data_dir(), "t");
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const std::string id = "n" + std::to_string(i++);
        FileObject n = make_note(id, "p");
        // The same value in all three fields, so one that is stored without the conversion stands
        // out.
        n.create_time = n.modify_time = n.top_time = c.given;
        db.insert_note(n);
        for (const char* col : {"create_time", "modify_time", "top_time"})
            EXPECT_EQ(note_int(db, id, col), c.stored) << col;
        EXPECT_EQ(n.modify_time, c.given);  // the record keeps its value

        // The record still holds the value in milliseconds, so the update has to convert it again
        // by itself.
        db.update_note(n, false);
        for (const char* col : {"create_time", "modify_time", "top_time"})
            EXPECT_EQ(note_int(db, id, col), c.stored) << col;
        // The last argument picks the table: true for a note, false for a notebook. The same holds
        // for rename, set_top and set_modified.
        db.set_modify_time(id, c.given, true);
        EXPECT_EQ(note_int(db, id, "modify_time"), c.stored);

        NoteBookObject b = make_book("b" + id, "n");
        b.create_time = b.modify_time = b.top_time = c.given;
        db.insert_book(b);
        for (const char* col : {"create_time", "modify_time", "top_time"})
            EXPECT_EQ(book_int(db, b.id, col), c.stored) << col;
        db.update_book(b);
        EXPECT_EQ(book_int(db, b.id, "top_time"), c.stored);
        db.set_modify_time(b.id, c.given, false);
        EXPECT_EQ(book_int(db, b.id, "modify_time"), c.stored);
    }
}

TEST_F(NoteDbTest, InsertAndUpdateOfWholeRecords) {
    DataBase db(kesto::test::user_data_dir(), "w");
    // Mixed case on purpose: the insert lowers the id before storing it, and later lookups have to
    // find the note however the id is written.
    FileObject n = make_note("AbC", "p", "t");
    // Checksums in the passed record are ignored. The local one is computed from the other fields,
    // and the remote one starts out empty.
    n.checksum_local = "ignored";
    n.checksum_remote = "ignored too";
    db.insert_note(n);
    EXPECT_TRUE(db.note_exists("abc"));  // stored lower-cased
    EXPECT_EQ(note_text(db, "abc", "checksum_local"), Kesto::note_checksum_local(n));
    EXPECT_EQ(note_text(db, "abc", "checksum_remote"), "");

    n.title = "changed";
    n.id = "ABC";
    EXPECT_TRUE(db.update_note(n, false));  // the stored "abc", whatever the id's case
    EXPECT_EQ(note_text(db, "abc", "title"), "changed");
    n.id = "nobody";
    // An update never inserts: for an unknown id it returns false, and the caller has to decide
    // what to do.
    EXPECT_FALSE(db.update_note(n, false));  // no row has the id

    n.id = "abc";
    EXPECT_TRUE(db.update_note(n, false));
    EXPECT_EQ(note_text(db, "abc", "title"), "changed");
    EXPECT_EQ(note_text(db, "abc", "checksum_local"), Kesto::note_checksum_local(n));
    EXPECT_EQ(note_text(db, "abc", "checksum_remote"), "");
    n.title = "synced";
    // With true as second argument the update also stores the new local checksum as the remote
    // one, so both columns agree. With false, as before, the remote column is left empty here.
    db.update_note(n, true);
    EXPECT_EQ(note_text(db, "abc", "checksum_remote"), Kesto::note_checksum_local(n));
    EXPECT_EQ(note_text(db, "abc", "checksum_local"), Kesto::note_checksum_local(n));

    // Refused records.
    struct Case {
        // Holding each call as a function lets one loop check four different operations for their
        // messages.
        std::function<void()> call;
        const char* message;
    };
    FileObject bad_note = n;
    // A single field holding an INVALID value is enough to refuse the whole record, for notes and
    // for notebooks.
    bad_note.usn = INVALID_INT32;
    NoteBookObject bad_book = make_book("bb", "x");
    bad_book.parent_id = INVALID_STRING;
    const Case cases[] = {
        {[&] { db.insert_note(bad_note); }, "NOTE_DB_ERR_INVALID_DATA[3]: Invalid data"},
        {[&] { db.update_note(bad_note, false); }, "NOTE_DB_ERR_INVALID_DATA[3]: 无效的对象。"},
        {[&] { db.insert_book(bad_book); }, "NOTE_DB_ERR_INVALID_PARAM[4]: Invalid param"},
        {[&] { db.update_book(bad_book); }, "NOTE_DB_ERR_INVALID_DATA[3]: 无效的对象。"},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message;
        } catch (const NoteDBException& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }

    // A taken id is SQLite's constraint failure.
    try {
        // A second insert under the same id is not turned into a NoteDBException. SQLite's own
        // error comes through, so callers have to be ready for both exception types.
        db.insert_note(make_note("abc", "p"));
        ADD_FAILURE();
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.code(), 19);
    }
}

TEST_F(NoteDbTest, ValuesWithQuotesOrColumnNamesAreStoredAsGiven) {
    DataBase db(kesto::test::user_data_dir(), "q");
    // SQLite reads a word in double quotes as a column name if such a column exists. With values
    // placed in the SQL text that way, "content" or "title" would silently store another column's
    // value, so these words are as important here as the quotes themselves.
    const std::string tricky[] = {"content", "title", "a\"b", "it's", "\"\"", "'; DROP TABLE note;--"};
    int i = 0;
    for (const std::string& value : tricky) {
        SCOPED_TRACE(value);
        const std::string id = "q" + std::to_string(i++);
        FileObject n = make_note(id, "p", value);
        // Must differ from the title. If renaming to "content" copied the column instead of the
        // word, the title would become this text and the check below would fail.
        n.content = value + " body";
        n.author = value;
        n.source_url = value;
        n.check_sum = value;
        n.tags = {value, "Tom's"};
        db.insert_note(n);
        FileObject back;
        ASSERT_TRUE(db.get_note(id, back));
        EXPECT_EQ(back.title, value);
        EXPECT_EQ(back.author, value);
        EXPECT_EQ(back.check_sum, value);
        EXPECT_EQ(back.tags, n.tags);
        EXPECT_TRUE(db.note_title_exists("p", value));

        db.rename(id, "content", true);
        EXPECT_EQ(note_text(db, id, "title"), "content");
        // Puts the original title back, because the checks after the loop count on it.
        db.rename(id, value, true);
        EXPECT_EQ(note_text(db, id, "title"), value);
        db.set_note_tags(id, {value});
        ASSERT_TRUE(db.get_note(id, back));
        EXPECT_EQ(back.tags, std::vector<std::string>{value});

        NoteBookObject b = make_book("b" + id, value);
        db.insert_book(b);
        EXPECT_TRUE(db.book_name_exists(value));
        db.rename(b.id, "name", false);
        EXPECT_EQ(cell(db, "SELECT name FROM note_book WHERE book_id=?", {b.id}), "name");
    }
    // In these rows the author equals the title, so if "author" were read as a column the
    // comparison would be true and the call would return true.
    EXPECT_FALSE(db.note_title_exists("p", "author"));
    EXPECT_EQ(db.find_notes_title_like("a\"b").size(), 1u);
    // Six values went in and six rows are still there, so the DROP TABLE text was stored as a
    // title and not run.
    EXPECT_EQ(cell(db, "SELECT count(*) FROM note"), "6");
}

// The second argument chooses between removing the row and only marking it. Marking is what lets a
// deletion show up later as a local change.
TEST_F(NoteDbTest, DeletionHardAndSoft) {
    DataBase db(kesto::test::user_data_dir(), "d");
    db.insert_note(make_note("n", "book1"));
    db.insert_book(make_book("book1", "B"));

    // A soft delete sets deleted and modified and copies the parent into del_parent_id, while the
    // parent itself stays. It doesn't touch modify_time, which still has the value from make_note.
    db.delete_note("n", false);
    EXPECT_EQ(note_int(db, "n", "deleted"), 1);
    EXPECT_EQ(note_int(db, "n", "modified"), 1);
    EXPECT_EQ(note_text(db, "n", "del_parent_id"), "book1");
    EXPECT_EQ(note_text(db, "n", "parent_id"), "book1");
    EXPECT_EQ(note_int(db, "n", "modify_time"), 1600000000);

    db.delete_note("none", false);  // nothing, no failure
    db.delete_note("none", true);
    db.delete_book("none", false);
    db.delete_book("none", true);

    db.delete_book("book1", false);
    EXPECT_EQ(book_int(db, "book1", "deleted"), 1);
    EXPECT_EQ(book_int(db, "book1", "modified"), 1);
    db.delete_book("book1", true);
    EXPECT_FALSE(db.book_exists("book1"));
    // Removing a notebook leaves its notes behind with the parent id of a notebook that no longer
    // exists, so callers must handle the notes themselves.
    EXPECT_TRUE(db.note_exists("n"));  // the notebook's notes are not touched
    db.delete_note("n", true);
    EXPECT_FALSE(db.note_exists("n"));
}

TEST_F(NoteDbTest, SingleColumnSetters) {
    DataBase db(kesto::test::user_data_dir(), "s");
    FileObject n = make_note("n", "p");
    db.insert_note(n);
    // Remembered so that a later comparison can show that changing the content leaves the checksum
    // behind. It catches up when the note is listed as modified or updated as a whole.
    const std::string sum = note_text(db, "n", "checksum_local");

    const int64_t before = now_s();
    db.set_note_content("n", "new \"body\"");
    EXPECT_EQ(note_text(db, "n", "content"), "new \"body\"");
    EXPECT_EQ(note_int(db, "n", "modified"), 1);
    EXPECT_EQ(note_int(db, "n", "content_changed"), 1);
    EXPECT_GE(note_int(db, "n", "modify_time"), before);
    EXPECT_EQ(note_text(db, "n", "checksum_local"), sum);  // no setter recomputes it

    db.set_note_resources("n", {"r1", "r2"});
    EXPECT_EQ(note_text(db, "n", "resources"), resource_ids_to_json({"r1", "r2"}));
    // Above the 32-bit range, so the size must be bound as a 64-bit value.
    db.set_note_size("n", 5000000000LL);
    EXPECT_EQ(note_int(db, "n", "size"), 5000000000LL);
    db.set_note_content_words("n", 42);
    EXPECT_EQ(note_int(db, "n", "content_words"), 42);
    db.set_note_checksum("n", "CS");
    EXPECT_EQ(note_text(db, "n", "checksum"), "CS");
    db.set_note_parent("n", "q");
    EXPECT_EQ(note_text(db, "n", "parent_id"), "q");
    db.set_note_content_changed("n", false);
    EXPECT_EQ(note_int(db, "n", "content_changed"), 0);
    db.set_modified("n", false, true);
    EXPECT_EQ(note_int(db, "n", "modified"), 0);
    db.set_note_del_parent("n", "old");
    EXPECT_EQ(note_text(db, "n", "del_parent_id"), "old");
    db.set_note_tags("n", {"x"});
    EXPECT_EQ(note_int(db, "n", "modified"), 1);
    EXPECT_EQ(note_text(db, "n", "tags"), string_list_to_json_text({"x"}));

    db.set_top("n", true, true);
    EXPECT_EQ(note_int(db, "n", "is_top"), 1);
    EXPECT_GE(note_int(db, "n", "top_time"), before);
    // Unpinning also resets the time to 0, so top_time is non-zero only while the note is pinned.
    db.set_top("n", false, true);
    EXPECT_EQ(note_int(db, "n", "is_top"), 0);
    EXPECT_EQ(note_int(db, "n", "top_time"), 0);
    db.set_top(Kesto::DEFAULT_BOOK_ID, true, false);
    EXPECT_EQ(book_int(db, Kesto::DEFAULT_BOOK_ID, "is_top"), 1);
    EXPECT_GE(book_int(db, Kesto::DEFAULT_BOOK_ID, "top_time"), before);
    db.set_modified(Kesto::DEFAULT_BOOK_ID, true, false);
    EXPECT_EQ(book_int(db, Kesto::DEFAULT_BOOK_ID, "modified"), 1);

    // Every single-column setter refuses an empty id.
    const std::vector<std::function<void()>> setters = {
        [&] { db.set_note_content("", "x"); },      [&] { db.set_note_resources("", {}); },
        [&] { db.set_note_size("", 1); },           [&] { db.set_note_content_words("", 1); },
        [&] { db.rename("", "x", true); },          [&] { db.set_top("", true, true); },
        [&] { db.set_note_checksum("", "x"); },     [&] { db.set_note_parent("", "x"); },
        [&] { db.set_note_content_changed("", 1); }, [&] { db.set_modified("", true, true); },
        [&] { db.set_modify_time("", 1, true); },   [&] { db.set_note_del_parent("", "x"); },
        [&] { db.set_note_tags("", {}); },          [&] { db.set_checksum_local("", "x"); },
        [&] { db.set_checksum_remote("", "x"); },
    };
    // The index is added to the failure text, since the setters in the list have no names.
    for (size_t i = 0; i < setters.size(); ++i) {
        try {
            setters[i]();
            ADD_FAILURE() << i;
        } catch (const NoteDBException& e) {
            EXPECT_EQ(e.message(), "NOTE_DB_ERR_INVALID_PARAM[4]: Invalid param") << i;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Batch move

class MoveNotesTest : public NoteDbTest {
protected:
    // Gives each test three notes in the folder "from". They have a former parent and n3 is in the
    // trash, so the tests can show that a move leaves both alone.
    void SetUp() override {
        db_ = std::make_unique<DataBase>(kesto::test::user_data_dir(), "mv");
        for (const char* id : {"n1", "n2", "n3"}) {
            FileObject n = make_note(id, "from");
            n.del_parent_id = "dp";
            n.trash = std::string(id) == "n3";
            db_->insert_note(n);
        }
        // Set directly in the table because insert_note always leaves the remote checksum empty.
        // The value "R" makes it visible whether a move overwrites it.
        db_->connection().execute("UPDATE note SET checksum_remote='R'");
    }
    std::unique_ptr<DataBase> db_;
};

TEST_F(MoveNotesTest, MovesEveryListedNoteAndRecomputesItsChecksum) {
    // An empty array is a valid batch that moves nothing; it must not be mistaken for bad input.
    db_->move_notes("[]", "to");
    const int64_t before = now_s();
    db_->move_notes(string_list_to_json_text({"n1", "n3"}), "to");
    for (const char* id : {"n1", "n3"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(note_text(*db_, id, "parent_id"), "to");
        EXPECT_EQ(note_int(*db_, id, "modified"), 1);
        EXPECT_GE(note_int(*db_, id, "modify_time"), before);
        // The parent is part of the checksum, so the stored sum would be wrong after a move if it
        // were not computed again.
        EXPECT_EQ(note_text(*db_, id, "checksum_local"), expected_checksum(*db_, id));
        EXPECT_EQ(note_text(*db_, id, "del_parent_id"), "dp");
        // The remote checksum must stay, so that it differs from the new local one while the move
        // is a purely local change.
        EXPECT_EQ(note_text(*db_, id, "checksum_remote"), "R");
    }
    EXPECT_EQ(note_int(*db_, "n3", "trash"), 1);
    EXPECT_EQ(note_text(*db_, "n2", "parent_id"), "from");
    EXPECT_NE(sqlite3_get_autocommit(db_->connection().handle()), 0);
}

// A batch moves completely or not at all. Each kind of failure is followed by a look at n1 and at
// the autocommit mode, since a transaction left open would draw later statements into it.
TEST_F(MoveNotesTest, AnyFailureRollsTheWholeBatchBack) {
    struct Case {
        const char* name;
        std::string ids;
        int code;
    };
    // In three of the rows n1 comes before the bad element, so its move may already have been
    // carried out when the failure is found and must then be undone.
    const Case cases[] = {
        {"missing id", string_list_to_json_text({"n1", "nope", "n2"}), 4},
        {"empty id", string_list_to_json_text({"n1", ""}), 4},
        {"not an array", "{\"a\":1}", 4},
        {"not json", "[n1", 4},
        {"element not text", "[\"n1\", [1]]", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            db_->move_notes(c.ids, "to");
            ADD_FAILURE();
        } catch (const NoteDBException& e) {
            EXPECT_EQ(e.code(), c.code);
        }
        EXPECT_EQ(note_text(*db_, "n1", "parent_id"), "from");
        EXPECT_EQ(note_int(*db_, "n1", "modified"), 0);
        EXPECT_NE(sqlite3_get_autocommit(db_->connection().handle()), 0);
    }

    // A failing statement (a trigger refuses one note) and one that does not compile.
    db_->connection().execute(
        "CREATE TRIGGER refuse BEFORE UPDATE OF parent_id ON note WHEN OLD.note_id='n2' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // Here the failure comes from SQLite and not from the store's own checks, so the exception
    // type differs, but n1 has to be back in its folder all the same.
    EXPECT_THROW(db_->move_notes(string_list_to_json_text({"n1", "n2"}), "to"), SQLiteException);
    EXPECT_EQ(note_text(*db_, "n1", "parent_id"), "from");
    db_->connection().execute("DROP TRIGGER refuse");
    // With the table renamed the statement can't even be prepared, which is a different way out of
    // move_notes than a statement that fails while it runs.
    db_->connection().execute("ALTER TABLE note RENAME TO note_gone");
    EXPECT_THROW(db_->move_notes(string_list_to_json_text({"n1"}), "to"), SQLiteException);
    db_->connection().execute("ALTER TABLE note_gone RENAME TO note");
    EXPECT_NE(sqlite3_get_autocommit(db_->connection().handle()), 0);
    // A normal move at the end proves that the connection is still usable after all these
    // failures.
    db_->move_notes(string_list_to_json_text({"n1"}), "to");
    EXPECT_EQ(note_text(*db_, "n1", "parent_id"), "to");
}

// Three threads share one DataBase object and so one connection, on which SQLite allows a single
// transaction at a time. Two batches must not end up in the same transaction, and the single write
// must not be lost in one of them.
TEST_F(MoveNotesTest, ConcurrentBatchesAndWritesDoNotJoinEachOther) {
    {
        SQLiteTransaction batch(db_->connection());
        for (int i = 0; i < 200; ++i) db_->insert_note(make_note("m" + std::to_string(i), "from"));
        batch.commit();
    }
    std::vector<std::string> even, odd;
    // Splits the 200 notes into two sets of 100 with none in common, so the final counts don't
    // depend on which thread finishes last.
    for (int i = 0; i < 200; ++i) (i % 2 ? odd : even).push_back("m" + std::to_string(i));
    // Atomic because both movers may count a failure at the same moment.
    std::atomic<int> failures{0};
    auto mover = [&](const std::vector<std::string>& ids, const std::string& target) {
        // Each round moves the same notes to a new folder, from target 0 to target 4, so after the
        // last round all of them must be in the folder ending in 4.
        for (int round = 0; round < 5; ++round) {
            try {
                db_->move_notes(string_list_to_json_text(ids), target + std::to_string(round));
            } catch (...) {
                ++failures;
            }
        }
    };
    std::thread a(mover, even, "even");
    std::thread b(mover, odd, "odd");
    // Writes to a note that is in neither batch. The twenty values go in one after the other, so
    // the last one, 19, has to remain.
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) db_->set_note_size("n1", i);
    });
    // All three threads must end before the results are read and before the local variables they
    // refer to go out of scope.
    a.join();
    b.join();
    writer.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(cell(*db_, "SELECT count(*) FROM note WHERE parent_id='even4'"), "100");
    EXPECT_EQ(cell(*db_, "SELECT count(*) FROM note WHERE parent_id='odd4'"), "100");
    EXPECT_EQ(note_int(*db_, "n1", "size"), 19);
}

}  // namespace
