#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "storage/sqlite_db.h"
#include "tests/todo/todo_test_util.h"
#include "todo/todo_db.h"
#include "tests/support/model_settings.h"

namespace {

using namespace todo_test;

// SQLite keeps the text of a CREATE TABLE in sqlite_master, and the tests compare it character by
// character, so even the uneven spacing matters. The order matters as well: it is the order of
// creation, and tests pick entries by index (0 folders, 1 to-dos, 2 templates, 3 tags).
const char* const kCreateTexts[] = {
    "CREATE TABLE todo_folder (id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL,deleted BOOLEAN NOT NULL, order_by INTEGER NOT NULL,modified BOOLEAN NOT NULL, modify_time INTEGER NOT NULL,create_time INTEGER NOT NULL,usn INTEGER NOT NULL,is_top BOOLEAN NOT NULL, top_time INTEGER NOT NULL)",
    "CREATE TABLE todo (id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL, parent_id VARCHAR(64) NOT NULL, template VARCHAR(64) NOT NULL, tags VARCHAR(64) NOT NULL, content VARCHAR(128) NOT NULL, resources VARCHAR(128) NOT NULL, deleted BOOLEAN NOT NULL, del_parent_id VARCHAR(64) NOT NULL, priority INTEGER NOT NULL, end_time INTEGER NOT NULL, notice_time INTEGER NOT NULL, notice_interval INTEGER NOT NULL,usn INTEGER NOT NULL, modified BOOLEAN NOT NULL, modify_time INTEGER NOT NULL, create_time INTEGER NOT NULL, end_time_range_start INTEGER NOT NULL, end_time_range_end INTEGER NOT NULL, completion INTEGER NOT NULL,is_top BOOLEAN NOT NULL, top_time INTEGER NOT NULL,size INTEGER NOT NULL,content_words INTEGER NOT NULL,finish_time VARCHAR(64))",
    "CREATE TABLE todo_template ( id VARCHAR(64) PRIMARY KEY, name VARCHAR(64) NOT NULL, content VARCHAR(128) NOT NULL,usn INTEGER NOT NULL,deleted BOOLEAN NOT NULL, synced BOOLEAN NOT NULL, tags VARCHAR(64) NOT NULL)",
    "CREATE TABLE todo_tags (id VARCHAR(64) PRIMARY KEY, name VARCHAR(64) NOT NULL,usn INTEGER NOT NULL,deleted BOOLEAN NOT NULL, last_use_time INTEGER NOT NULL,create_time INTEGER NOT NULL,modify_time INTEGER NOT NULL,modified BOOLEAN NOT NULL)",
};

// The todo table of files made before finish_time existed.
const char kOldTodoTable[] =
    "CREATE TABLE todo (id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL, parent_id VARCHAR(64) NOT NULL, template VARCHAR(64) NOT NULL, tags VARCHAR(64) NOT NULL, content VARCHAR(128) NOT NULL, resources VARCHAR(128) NOT NULL, deleted BOOLEAN NOT NULL, del_parent_id VARCHAR(64) NOT NULL, priority INTEGER NOT NULL, end_time INTEGER NOT NULL, notice_time INTEGER NOT NULL, notice_interval INTEGER NOT NULL,usn INTEGER NOT NULL, modified BOOLEAN NOT NULL, modify_time INTEGER NOT NULL, create_time INTEGER NOT NULL, end_time_range_start INTEGER NOT NULL, end_time_range_end INTEGER NOT NULL, completion INTEGER NOT NULL,is_top BOOLEAN NOT NULL, top_time INTEGER NOT NULL,size INTEGER NOT NULL,content_words INTEGER NOT NULL)";

// Collects the first column of each row as text, numbers included, which is why counts are
// compared with strings such as "0". The query already stands on its first row when it is
// returned, hence the test before the first read.
std::vector<std::string> column(SQLiteDB& db, const std::string& sql) {
    std::vector<std::string> out;
    for (SQLiteQuery q = db.query(sql); !q.at_end(); q.advance()) out.push_back(q.text_value(0));
    return out;
}

// Returns an empty string when the table does not exist, which tests use as the sign of absence.
// The name goes into the SQL as it is, so pass a plain table name without quotes.
std::string table_sql(SQLiteDB& db, const std::string& table) {
    auto rows = column(db, "SELECT sql FROM sqlite_master WHERE type='table' AND name='" + table + "'");
    return rows.empty() ? std::string() : rows.front();
}

// Writes a file at `path` with the given statements, as another version of the program would.
void make_file(const std::string& path, const std::vector<std::string>& statements) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SQLiteDB db;
    db.open(path);
    for (const auto& s : statements) db.execute(s);
}

// A set makes comparisons independent of row order, which the listings do not promise here.
// Repeated rows collapse too, so tests that care about repeats check the size of the list.
std::set<std::string> ids_of(const std::vector<TodoObj>& todos) {
    std::set<std::string> ids;
    for (const auto& t : todos) ids.insert(t.id);
    return ids;
}

class TodoDBFileTest : public ::testing::Test {
protected:
    LogCapture log;
    UserDataDir dir;
};

// ---------------------------------------------------------------------------------------------
// File, schema, seeds, upgrade

TEST_F(TodoDBFileTest, NewFileHasExactSchemaAndTwoSeedFolders) {
    TodoDB db(kesto::test::user_data_dir(), "u1");
    EXPECT_EQ(db.database_path(), dir.db_path("u1"));
    EXPECT_TRUE(std::filesystem::exists(dir.db_path("u1")));

    SQLiteDB& c = db.connection();
    // The rowid order of sqlite_master is the order in which the tables were made, so this checks
    // the order as well as the texts.
    const auto sqls = column(c, "SELECT sql FROM sqlite_master WHERE type='table' ORDER BY rowid");
    EXPECT_EQ(sqls, std::vector<std::string>(std::begin(kCreateTexts), std::end(kCreateTexts)));
    // A text primary key makes SQLite add an index of its own named sqlite_autoindex..., so those
    // are left out and the test asks for indexes made on purpose.
    EXPECT_EQ(column(c, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_autoindex%'").size(), 0u);

    SQLiteQuery q = c.query(
        "SELECT id,name,deleted,order_by,modified,modify_time,create_time,usn,is_top,top_time FROM "
        "todo_folder ORDER BY id");
    std::vector<std::pair<std::string, std::string>> seen;
    for (; !q.at_end(); q.advance()) {
        seen.emplace_back(q.text_value(0), q.text_value(1));
        // These columns are deleted, order_by, modified, usn, is_top and top_time. A seed folder
        // thus starts as an unmodified row that has never been synced.
        for (int col : {2, 3, 4, 7, 8, 9}) EXPECT_EQ(q.int64_value(col), 0) << col;
        // Columns 5 and 6 are modify_time and create_time; the seed sets both to the same moment,
        // in seconds.
        EXPECT_EQ(q.int64_value(5), q.int64_value(6));
        EXPECT_GT(q.int64_value(5), 1600000000);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                        {"0000000000000000", "默认待办"}, {"0000000000000001", "回收站"}}));
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TodoDBFileTest, ExistingFileIsNotSeededAgain) {
    {
        TodoDB db(kesto::test::user_data_dir(), "u1");
        // Removing a seed and opening again shows that seeding happens when the tables are made
        // and not at each opening: the bin stays away and one folder remains. The inner block
        // closes the first store before the second opens.
        db.delete_folder(TODO_RECYCLE_BIN_ID);
    }
    TodoDB again(kesto::test::user_data_dir(), "u1");
    EXPECT_EQ(again.find_all_folders(false).size(), 1u);
}

TEST_F(TodoDBFileTest, UpgradeAddsFinishTimeOnce) {
    const std::string path = dir.db_path("old");
    // A complete file of the older layout: it differs from a new one in the to-do table alone, so
    // opening it has one thing to change.
    make_file(path, {kCreateTexts[0], kOldTodoTable, kCreateTexts[2], kCreateTexts[3]});
    {
        TodoDB db(kesto::test::user_data_dir(), "old");
        // ALTER TABLE ADD COLUMN puts the new column's text before the closing parenthesis of the
        // stored CREATE. The expected text is therefore the old one without its last character
        // plus the addition. sizeof counts the terminating zero too, so 2 is taken off: for "ab)"
        // it is 4, and the first 2 characters are "ab".
        EXPECT_EQ(table_sql(db.connection(), "todo"),
                  std::string(kOldTodoTable).substr(0, sizeof(kOldTodoTable) - 2) +
                      ", \"finish_time\" VARCHAR(64))");
        // The column is usable at once, and an upgraded file is not seeded.
        db.insert_todo(make_todo("t1", "n"));
        TodoObj t;
        ASSERT_TRUE(db.find_todo("t1", t));
        EXPECT_EQ(t.finish_time, "");
        EXPECT_TRUE(db.find_all_folders(false).empty());
    }
    // Read through a separate connection after the store has closed, so this is what really
    // reached the file. The lambda closes that connection before the store is opened again.
    const std::string upgraded = [&] {
        SQLiteDB c;
        c.open(path);
        return table_sql(c, "todo");
    }();
    TodoDB again(kesto::test::user_data_dir(), "old");
    // An unchanged text shows that the second opening found the column and did not add it again.
    EXPECT_EQ(table_sql(again.connection(), "todo"), upgraded);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TodoDBFileTest, AnyMentionOfFinishTimeCountsAsUpgraded) {
    const std::string path = dir.db_path("odd");
    std::string odd = kOldTodoTable;
    // Inserts before the last character, the closing parenthesis, so the table stays valid SQL.
    // The upgrade looks for the text finish_time in the stored CREATE, and my_finish_time_x
    // contains it, so no column is added.
    odd.insert(odd.size() - 1, ", my_finish_time_x INTEGER");
    make_file(path, {kCreateTexts[0], odd});
    TodoDB db(kesto::test::user_data_dir(), "odd");
    EXPECT_EQ(table_sql(db.connection(), "todo"), odd);
    EXPECT_TRUE(log.records().empty());
}

TEST_F(TodoDBFileTest, FileWithoutTodoTableLogsTwoLinesAndIsBuilt) {
    // The folder table is what marks a file as already built. With it present the creation is
    // skipped, the upgrade runs on a to-do table that is not there, and its failure is logged
    // without stopping the constructor.
    make_file(dir.db_path("half"), {kCreateTexts[0]});
    TodoDB db(kesto::test::user_data_dir(), "half");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("(error)"), std::string::npos);
    EXPECT_NE(records[0].find("TodoDB::add_col: SQLITE_ERROR[1]: no such table: todo"),
              std::string::npos);
    EXPECT_NE(records[1].find("(debug)"), std::string::npos);
    EXPECT_NE(records[1].find("TodoDB::TodoDB: 创建表列：finish_time失败"), std::string::npos);
    // Folder operations still work; to-do ones fail with SQLite's error.
    EXPECT_TRUE(db.find_all_folders(false).empty());
    TodoObj t;
    // The table was not made afterwards either, so the error surfaces at the first use of a to-do.
    EXPECT_THROW(db.find_todo("x", t), SQLiteException);
}

TEST_F(TodoDBFileTest, FileWithoutFolderTableIsCreatedInPlace) {
    // An empty file (creation interrupted after the open) and a file holding only a table of
    // someone else: both get the schema and the seeds, and nothing already there is lost.
    const std::string empty_path = dir.db_path("empty");
    std::filesystem::create_directories(std::filesystem::path(empty_path).parent_path());
    // SQLite takes a file of zero bytes for an empty database, so it opens without error and just
    // lacks its tables.
    std::ofstream(empty_path).close();
    {
        TodoDB db(kesto::test::user_data_dir(), "empty");
        EXPECT_EQ(db.find_all_folders(false).size(), 2u);
        EXPECT_EQ(table_sql(db.connection(), "todo"), kCreateTexts[1]);
    }
    // The foreign table and its row must survive: the missing folder table triggers the creation,
    // which adds tables and does not replace the file.
    make_file(dir.db_path("other"), {"CREATE TABLE keep (x)", "INSERT INTO keep VALUES (42)"});
    TodoDB db(kesto::test::user_data_dir(), "other");
    EXPECT_EQ(db.find_all_folders(false).size(), 2u);
    EXPECT_EQ(column(db.connection(), "SELECT x FROM keep"), std::vector<std::string>{"42"});
    // Each repair leaves the stores' one warning, naming the file.
    const auto records = log.records();
    // One record for each of the two files, in the order they were opened, which is why the loop
    // maps index 0 to "empty" and 1 to "other".
    ASSERT_EQ(records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(records[i].rfind("(warn)", 0), 0u) << records[i];
        EXPECT_NE(records[i].find("TodoDB::TodoDB: 存储文件缺少数据表，重新建表：" +
                                  dir.db_path(i == 0 ? "empty" : "other")),
                  std::string::npos)
            << records[i];
    }
}

TEST_F(TodoDBFileTest, FailingCreateIsLoggedAndStopsTheCreation) {
    // A file with a todo table but no folder table: the creation runs, the first CREATE
    // succeeds, the second fails; it is logged, later tables and the seeds are skipped, and the
    // store is not built. The file keeps what it had.
    make_file(dir.db_path("clash"), {kOldTodoTable});
    // The exception leaves the constructor, so no object exists to inspect. The checks that follow
    // open the file with a plain SQLiteDB.
    EXPECT_THROW(TodoDB(kesto::test::user_data_dir(), "clash"), SQLiteException);
    SQLiteDB db;
    db.open(dir.db_path("clash"));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].rfind("(warn)", 0), 0u);
    EXPECT_NE(records[1].find("(error)"), std::string::npos);
    EXPECT_NE(records[1].find("TodoDB::create_meta: Create tables failed!SQLITE_ERROR[1]: table todo already exists"),
              std::string::npos);
    // The table made before the failure stays in the file, so the CREATE statements are not undone
    // as a group. The missing tag table and the count of 0 below show that nothing after the
    // failing statement ran.
    EXPECT_EQ(table_sql(db, "todo_folder"), kCreateTexts[0]);
    EXPECT_EQ(table_sql(db, "todo"), kOldTodoTable);
    EXPECT_EQ(table_sql(db, "todo_tags"), "");
    EXPECT_EQ(column(db, "SELECT count(*) FROM todo_folder"), std::vector<std::string>{"0"});
}

// A message is the code's name, the number in brackets and the given text. Codes 0 to 4 have
// names; others, negative ones included, become UNKNOWN_ERROR but keep their number. get_message
// and message share this form.
TEST(TodoDBException, Messages) {
    EXPECT_EQ(TodoDBException(7, "x").get_message(), "UNKNOWN_ERROR[7]: x");
    EXPECT_EQ(TodoDBException(4, "Invalid param").get_message(),
              "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param");
    EXPECT_EQ(TodoDBException(3, "Invalid data").message(),
              "TODO_DB_ERR_INVALID_DATA[3]: Invalid data");
    EXPECT_EQ(TodoDBException(1, "failed to open data base").code(), 1);
    EXPECT_EQ(TodoDBException(1, "t").message(), "TODO_DB_ERROR_FAILED_TO_OPEN_DB[1]: t");
    EXPECT_EQ(TodoDBException(0, "t").message(), "TODO_DB_ERR_OK[0]: t");
    EXPECT_EQ(TodoDBException(2, "t").message(), "TODO_DB_ERR_NO_VERSION_DATA[2]: t");
    EXPECT_EQ(TodoDBException(-1, "t").message(), "UNKNOWN_ERROR[-1]: t");
}

// ---------------------------------------------------------------------------------------------
// Row operations

class TodoDBTest : public ::testing::Test {
protected:
    // The order of the members matters: the log capture and the directory must be ready before db
    // creates its file. As the file is new, each test starts with the two seed folders, and folder
    // counts below include them.
    LogCapture log;
    UserDataDir dir;
    TodoDB db{kesto::test::user_data_dir(), "u"};
};

TEST_F(TodoDBTest, ArgumentAndRecordTestsThrow) {
    // These four stay as constructed. Default values make a record invalid, so the insert and
    // update cases fail on the record test with code 3, while empty ids and names fail on the
    // argument test with code 4.
    TodoObj todo;
    TodoFolderObj folder;
    KestoTagObj tag;
    TodoTemplateObj tmpl;
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"find_folder", [&] { db.find_folder("", folder); }, 4, "Invalid param"},
        {"folder_exists", [&] { db.folder_exists(""); }, 4, "Invalid param"},
        {"folder_name_exists", [&] { db.folder_name_exists("", true); }, 4, "Invalid param"},
        {"delete_folder", [&] { db.delete_folder(""); }, 4, "无效的参数。"},
        {"tag_name_exists", [&] { db.tag_name_exists("", false); }, 4, "Invalid param"},
        {"delete_tag", [&] { db.delete_tag(""); }, 4, "invalid param"},
        {"find_tags_name_like", [&] { db.find_tags_name_like(""); }, 4, "invalid param"},
        {"find_templates_by_name", [&] { db.find_templates_by_name("", true); }, 4, "invalid param"},
        {"template_name_exists", [&] { db.template_name_exists("", true); }, 4, "invalid param"},
        {"delete_template", [&] { db.delete_template(""); }, 4, "invalid param"},
        {"todo_exists", [&] { db.todo_exists(""); }, 4, "查询待办ID存在性时发现参数错误。"},
        {"todo_name_exists", [&] { db.todo_name_exists("", "x", true); }, 4, "查询待办名存在性时发现参数错误。"},
        {"delete_todo", [&] { db.delete_todo(""); }, 4, "invalid param"},
        {"save_todo", [&] { TodoObj t = make_todo("", "n"); db.save_todo(t); }, 4, "查询待办ID存在性时发现参数错误。"},
        {"insert_folder", [&] { db.insert_folder(folder); }, 3, "Invalid data"},
        {"update_folder", [&] { db.update_folder(folder); }, 3, "Invalid data"},
        {"insert_tag", [&] { db.insert_tag(tag); }, 3, "Invalid data"},
        {"update_tag", [&] { db.update_tag(tag); }, 3, "Invalid data"},
        {"insert_template", [&] { db.insert_template(tmpl); }, 3, "Invalid data"},
        {"update_template", [&] { db.update_template(tmpl); }, 3, "Invalid data"},
        {"insert_todo", [&] { db.insert_todo(todo); }, 3, "无法插入一个无效的对象。"},
        {"update_todo", [&] { db.update_todo(todo); }, 3, "无法更新一个无效的对象。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached when the call returns normally. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "no exception";
        } catch (const TodoDBException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.get_message(), std::string(TodoDBException::code_name(c.code)) + "[" +
                                           std::to_string(c.code) + "]: " + c.text);
        }
    }
    EXPECT_TRUE(db.find_all_todos("", false).empty());
}

TEST_F(TodoDBTest, ConnectionReopensOnUseButNotForSingleColumnUpdates) {
    // The tests below rely on the closed state, so the order counts: first the calls that must
    // leave it closed, then the one that opens it.
    db.connection().close();
    // The argument test comes before the open, and so do the to-do record tests.
    TodoFolderObj f;
    EXPECT_THROW(db.find_folder("", f), TodoDBException);
    EXPECT_THROW(db.insert_todo(TodoObj()), TodoDBException);
    // Confirms that bad arguments were refused without opening the file.
    EXPECT_FALSE(db.connection().is_open());
    // The two single-column updates run on the connection as it is.
    try {
        db.set_todo_size("x", 1);
        ADD_FAILURE() << "no exception";
    } catch (const SQLiteException& e) {
        EXPECT_EQ(e.message(), "SQLITEDB_ERROR[1000]: Database not open");
    }
    EXPECT_THROW(db.set_todo_content_words("x", 1), SQLiteException);
    // Any other operation opens it again.
    EXPECT_TRUE(db.find_folder(TODO_DEFAULT_FOLDER_ID, f));
    EXPECT_TRUE(db.connection().is_open());
    // The same call that threw above now passes, since find_folder reopened the connection. No
    // to-do "x" exists, and an update that matches no row is not an error.
    db.set_todo_size("x", 1);
}

TEST_F(TodoDBTest, FolderWritesAndReads) {
    TodoFolderObj f = make_folder("ABCdef", "Work");
    // Times above 10000000000 are taken for milliseconds and divided by 1000 when stored:
    // 1600000000000 becomes 1600000000. The test below expects exactly 10000000000 to stay, so the
    // comparison is strictly greater.
    f.create_time = 1600000000000;  // milliseconds
    f.modify_time = 10000000000;    // the limit itself stays
    f.top_time = 1600000000000;     // never divided
    f.order_by = -2;
    f.is_top = true;
    db.insert_folder(f);

    TodoFolderObj out;
    // "abc" is the beginning of the stored id; the miss shows that ids are compared whole.
    EXPECT_FALSE(db.find_folder("abc", out));
    EXPECT_EQ(out.id, INVALID_STRING);  // untouched when not found
    ASSERT_TRUE(db.find_folder("ABCdef", out));  // stored lower-cased, found whatever the case
    EXPECT_EQ(out.id, "abcdef");                 // the id as stored and listed
    ASSERT_TRUE(db.find_folder("abcdef", out));
    EXPECT_EQ(out.id, "abcdef");
    EXPECT_EQ(out.name, "Work");
    EXPECT_EQ(out.create_time, 1600000000);
    EXPECT_EQ(out.modify_time, 10000000000);
    EXPECT_EQ(out.top_time, 1600000000000);
    EXPECT_EQ(out.order_by, -2);
    EXPECT_TRUE(out.is_top);
    EXPECT_TRUE(db.folder_exists("abcdef"));
    EXPECT_TRUE(db.folder_exists("ABCdef"));
    EXPECT_FALSE(db.folder_exists("abc"));

    out.deleted = true;
    out.name = "Old";
    db.update_folder(out);
    EXPECT_TRUE(db.folder_name_exists("Old", false));
    EXPECT_FALSE(db.folder_name_exists("Old", true));
    const auto all = db.find_all_folders(false);
    // Two seed folders and the one inserted here. With the flag on, the one just marked deleted
    // drops out and 2 remain.
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](auto& x) { return x.deleted; }), 1);
    EXPECT_EQ(db.find_all_folders(true).size(), 2u);

    // The result tells whether a row was removed, so a second deletion of the same id returns
    // false without throwing.
    EXPECT_TRUE(db.delete_folder("ABCDEF"));
    EXPECT_FALSE(db.folder_exists("abcdef"));
    EXPECT_FALSE(db.delete_folder("abcdef"));
}

TEST_F(TodoDBTest, FolderTop) {
    db.insert_folder(make_folder("f", "F"));
    db.set_folder_top("f", true);
    TodoFolderObj out;
    ASSERT_TRUE(db.find_folder("f", out));
    EXPECT_TRUE(out.is_top);
    EXPECT_TRUE(out.modified);
    EXPECT_GT(out.top_time, 1700000000);
    // The two times are close but need not be equal, as the second may change between them; one
    // second of difference is allowed.
    EXPECT_NEAR(out.top_time, out.modify_time, 1);
    db.set_folder_top("f", false);
    ASSERT_TRUE(db.find_folder("f", out));
    EXPECT_FALSE(out.is_top);
    // Unpinning clears the time as well, and the folder still counts as modified because the
    // change has to be synced.
    EXPECT_EQ(out.top_time, 0);
    EXPECT_TRUE(out.modified);
    db.set_folder_top("nobody", true);  // nothing to change, nothing reported
}

TEST_F(TodoDBTest, ValuesAreStoredAsGivenEvenWhenTheyNameColumns) {
    // Quotes and names of columns reach the table unchanged and are found exactly.
    for (const std::string name : {"name", "content", "Tom's", "say \"hi\"", "id"}) {
        SCOPED_TRACE(name);
        // The hash turns the name into digits, so the ids are free of quotes and differ from name
        // to name while the tested text itself goes into the name column.
        const std::string id = "f" + std::to_string(std::hash<std::string>{}(name));
        TodoFolderObj f = make_folder(id, "other");
        db.insert_folder(f);
        // The one row with this id is called "other" so far. If a value such as "name" were read
        // as a column, the comparison would be the column with itself, true for each row, and this
        // would fail.
        EXPECT_FALSE(db.folder_name_exists(name, false));
        f.name = name;
        db.update_folder(f);
        TodoFolderObj out;
        ASSERT_TRUE(db.find_folder(id, out));
        EXPECT_EQ(out.name, name);
        EXPECT_TRUE(db.folder_name_exists(name, true));

        KestoTagObj tag = make_tag("g" + id, name);
        db.insert_tag(tag);
        EXPECT_TRUE(db.tag_name_exists(name, true));
        ASSERT_EQ(db.find_tags_by_name(name, true).size(), 1u);

        TodoObj todo = make_todo("t" + id, name);
        todo.content = "body of " + name;
        todo.tags = {"Tom's"};
        db.insert_todo(todo);
        EXPECT_TRUE(db.todo_name_exists(TODO_DEFAULT_FOLDER_ID, name, true));
        // The text of the content column differs from the word "content", so the two checks below
        // would notice if the new name were taken from that column.
        todo.name = "content";  // a rename to a column's name keeps the text
        db.update_todo(todo);
        TodoObj back;
        ASSERT_TRUE(db.find_todo(todo.id, back));
        EXPECT_EQ(back.name, "content");
        EXPECT_EQ(back.content, "body of " + name);
        EXPECT_EQ(back.tags, std::vector<std::string>{"Tom's"});
        // Each round ends with a to-do called "content". If the first one stayed, the existence
        // test in the second round, whose name is "content", would pass without its own row.
        db.delete_todo(todo.id);
    }
}

TEST_F(TodoDBTest, TagOperations) {
    KestoTagObj a = make_tag("A1", "Alpha");
    a.create_time = 1600000000000;
    // The extra millisecond shows the division is a whole number one: 1600000000001 / 1000 gives
    // 1600000000.
    a.last_use_time = 1600000000001;
    db.insert_tag(a);
    KestoTagObj b = make_tag("b2", "aXYb");
    b.deleted = true;
    db.insert_tag(b);
    db.insert_tag(make_tag("c3", "AzzB"));

    KestoTagObj out;
    ASSERT_TRUE(db.find_tag("a1", out));
    EXPECT_EQ(out.id, "a1");
    EXPECT_EQ(out.create_time, 1600000000);
    EXPECT_EQ(out.last_use_time, 1600000000);

    // Every tag with its stored deleted value; with the flag only the undeleted ones.
    auto all = db.find_all_tags(false);
    ASSERT_EQ(all.size(), 3u);
    for (const auto& t : all) EXPECT_EQ(t.deleted, t.id == "b2") << t.id;
    EXPECT_EQ(db.find_all_tags(true).size(), 2u);

    // LIKE: % is a wildcard, ASCII case is ignored, deleted tags are left out.
    auto like = db.find_tags_name_like("a%b");
    // Two names fit the pattern when case is ignored, "aXYb" and "AzzB". The first belongs to the
    // deleted tag, so one hit remains; "Alpha" ends in the wrong letter.
    ASSERT_EQ(like.size(), 1u);
    EXPECT_EQ(like[0].id, "c3");
    EXPECT_EQ(like[0].name, "AzzB");
    EXPECT_TRUE(db.find_tags_name_like("%' OR 1=1 --").empty());  // never read as SQL

    auto by_name = db.find_tags_by_name("aXYb", false);
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(by_name[0].name, "aXYb");
    // The stored flag comes back with the row, so a caller that asks for deleted tags too can tell
    // them apart.
    EXPECT_TRUE(by_name[0].deleted);
    EXPECT_TRUE(db.find_tags_by_name("aXYb", true).empty());
    EXPECT_TRUE(db.tag_name_exists("aXYb", false));
    EXPECT_FALSE(db.tag_name_exists("aXYb", true));

    out.name = "Beta";
    out.modified = true;
    db.update_tag(out);
    ASSERT_TRUE(db.find_tag("a1", out));
    EXPECT_EQ(out.name, "Beta");
    EXPECT_TRUE(out.modified);
    db.delete_tag("a1");
    EXPECT_FALSE(db.find_tag("a1", out));
}

TEST_F(TodoDBTest, TemplateOperations) {
    TodoTemplateObj t = make_template("T1", "Plan");
    db.insert_template(t);  // empty tag list
    SQLiteQuery q = db.connection().query("SELECT tags FROM todo_template WHERE id='t1'");
    // Read with plain SQL to see the stored text itself: an empty list is written as an empty JSON
    // array and not as an empty string. The id in the query is lower case because ids are stored
    // that way.
    EXPECT_EQ(q.text_value(0), styled_json(Json::Value(Json::arrayValue)));
    // Ends the open SELECT before the same connection goes on to write the table.
    q.finish();

    TodoTemplateObj out;
    ASSERT_TRUE(db.find_template("t1", out));
    EXPECT_EQ(out.id, "t1");
    EXPECT_TRUE(out.tags.empty());
    out.tags = {"x", "y"};
    out.synced = true;
    db.update_template(out);
    ASSERT_TRUE(db.find_template("t1", out));
    EXPECT_EQ(out.tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(out.synced);

    // Spoils the stored text behind the store's back. Reading must still succeed and give an empty
    // list, replacing the "x" and "y" that `out` holds from the read before.
    db.connection().execute("UPDATE todo_template SET tags='not json' WHERE id='t1'");
    ASSERT_TRUE(db.find_template("t1", out));
    EXPECT_TRUE(out.tags.empty());

    TodoTemplateObj del = make_template("t2", "Plan");
    del.deleted = true;
    db.insert_template(del);
    auto named = db.find_templates_by_name("Plan", false);
    // Names are not unique: both templates are called "Plan", and the flag decides whether the
    // deleted one is included.
    ASSERT_EQ(named.size(), 2u);
    for (const auto& x : named) EXPECT_EQ(x.name, "Plan");
    EXPECT_EQ(db.find_templates_by_name("Plan", true).size(), 1u);
    EXPECT_EQ(db.find_all_templates(false).size(), 2u);
    EXPECT_EQ(db.find_all_templates(true).size(), 1u);
    EXPECT_TRUE(db.template_name_exists("Plan", true));
    db.delete_template("t1");
    // What is left is the deleted "t2", so the name exists when deleted rows count and does not
    // when they are skipped.
    EXPECT_FALSE(db.template_name_exists("Plan", true));
    EXPECT_TRUE(db.template_name_exists("Plan", false));
}

TEST_F(TodoDBTest, TodoWritesAndReads) {
    TodoObj t = make_todo("T-1", "n");
    // end_time and end_time_range_start are cut down to seconds on writing, as for folders, and
    // top_time is stored unchanged. The range start also loses its odd 123 milliseconds.
    t.end_time = 1700000000000;
    t.top_time = 1700000000000;
    t.end_time_range_start = 1700000000123;
    t.resources = R"([{"resource_id":"r"}])";
    t.tags = {"g1", "g2"};
    db.insert_todo(t);
    EXPECT_THROW(db.insert_todo(t), SQLiteException);  // same id (lower-cased) again

    TodoObj out;
    ASSERT_TRUE(db.find_todo("t-1", out));
    EXPECT_EQ(out.id, "t-1");
    EXPECT_EQ(out.end_time, 1700000000);
    EXPECT_EQ(out.top_time, 1700000000000);
    EXPECT_EQ(out.end_time_range_start, 1700000000);
    // Resources travel as ready-made JSON text and come back character for character, unlike tags,
    // which are a list in the object and are converted on the way.
    EXPECT_EQ(out.resources, R"([{"resource_id":"r"}])");
    EXPECT_EQ(out.tags, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(out.finish_time, "");

    out.finish_time = "2024-01-02 03:04:05";
    out.completion = 1;
    db.update_todo(out);
    TodoObj back;
    ASSERT_TRUE(db.find_todo("t-1", back));
    EXPECT_EQ(back.finish_time, "2024-01-02 03:04:05");
    // A full comparison after the update, so a field written to the wrong column would show up
    // here even though the test changed just two of them.
    EXPECT_EQ(back.to_json(), out.to_json());

    // save: update when the id exists, insert otherwise.
    back.name = "saved";
    // The id is in the table, so this has to become an update; an insert would break the primary
    // key and throw, as the repeated insert above does.
    db.save_todo(back);
    TodoObj fresh = make_todo("t-2", "new");
    db.save_todo(fresh);
    EXPECT_TRUE(db.todo_exists("t-2"));
    ASSERT_TRUE(db.find_todo("t-1", out));
    EXPECT_EQ(out.name, "saved");

    db.set_todo_size("t-1", 1234);
    db.set_todo_content_words("t-1", 56);
    // No row has this id. The call passes silently and must not affect "t-1", whose size is
    // checked below.
    db.set_todo_size("nobody", 1);
    ASSERT_TRUE(db.find_todo("t-1", out));
    EXPECT_EQ(out.size, 1234);
    EXPECT_EQ(out.content_words, 56);

    db.delete_todo("t-1");
    EXPECT_FALSE(db.todo_exists("t-1"));
    EXPECT_FALSE(db.find_todo("t-1", out));
}

TEST_F(TodoDBTest, ListingsByFolderAndFlag) {
    db.insert_todo(make_todo("a", "a", "f1"));
    TodoObj deleted = make_todo("b", "b", "f1");
    deleted.deleted = true;
    db.insert_todo(deleted);
    TodoObj binned = make_todo("c", "c", TODO_RECYCLE_BIN_ID);
    // The former folder is f1, yet the listings of f1 below leave this row out: a folder's content
    // goes by parent_id alone, and the bin is listed like any other folder.
    binned.del_parent_id = "f1";
    db.insert_todo(binned);
    db.insert_todo(make_todo("d", "d", "f2"));

    EXPECT_EQ(ids_of(db.find_all_todos("f1", true)), (std::set<std::string>{"a"}));
    EXPECT_EQ(ids_of(db.find_all_todos("f1", false)), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(ids_of(db.find_all_todos(TODO_RECYCLE_BIN_ID, true)), (std::set<std::string>{"c"}));
    EXPECT_EQ(ids_of(db.find_all_todos("", true)), (std::set<std::string>{"a", "c", "d"}));
    EXPECT_EQ(ids_of(db.find_all_todos("", false)), (std::set<std::string>{"a", "b", "c", "d"}));

    // Name tests within a folder.
    EXPECT_TRUE(db.todo_name_exists("f1", "b", false));
    EXPECT_FALSE(db.todo_name_exists("f1", "b", true));
    EXPECT_FALSE(db.todo_name_exists("f2", "a", false));
    EXPECT_FALSE(db.todo_name_exists("f1", "", false));  // runs, looks for the empty name

    // Name search: undeleted, the bin included; "" lists all of them.
    EXPECT_EQ(ids_of(db.find_todos_name_like("")), (std::set<std::string>{"a", "c", "d"}));
    EXPECT_TRUE(db.find_todos_name_like("%\" OR 1=1 --").empty());
}

TEST_F(TodoDBTest, NameSearchWithQuotes) {
    db.insert_todo(make_todo("q", "say \"hi\" to Tom's dog"));
    db.insert_todo(make_todo("r", "plain"));
    // Both kinds of quotes are part of the searched text and must be matched literally, inside the
    // name and not just at its start.
    EXPECT_EQ(ids_of(db.find_todos_name_like("\"hi\"")), (std::set<std::string>{"q"}));
    EXPECT_EQ(ids_of(db.find_todos_name_like("Tom's")), (std::set<std::string>{"q"}));
    EXPECT_EQ(ids_of(db.find_todos_name_like("PLAIN")), (std::set<std::string>{"r"}));
}

TEST_F(TodoDBTest, TimeRangeInclusiveBounds) {
    // One to-do and whether the range 100 to 200 should list it. `start` and `finish` become the
    // period (end_time_range_start and end_time_range_end) and `del_parent` the former folder.
    // Rows with a due time have a period of 0 to 0, and rows with a period have a due time of 0,
    // so each tests one half of the condition.
    struct Row {
        const char* id;
        int64_t end_time;
        int64_t start;
        int64_t finish;
        const char* del_parent;
        bool deleted;
        bool expected;
    };
    // Both ends of the range count: 100 and 200 are in, 99 and 201 are out. A period is listed
    // when it shares a moment with the range, so 50 to 100 and 200 to 300 qualify by touching it,
    // and 50 to 300 by covering it.
    const Row rows[] = {
        {"due-at-end", 200, 0, 0, "", false, true},
        {"due-at-begin", 100, 0, 0, "", false, true},
        {"due-before", 99, 0, 0, "", false, false},
        {"due-after", 201, 0, 0, "", false, false},
        {"period-touches-begin", 0, 50, 100, "", false, true},
        {"period-touches-end", 0, 200, 300, "", false, true},
        {"period-after", 0, 201, 300, "", false, false},
        {"period-before", 0, 50, 99, "", false, false},
        {"period-covers", 0, 50, 300, "", false, true},
        {"period-inside", 0, 120, 150, "", false, true},
        {"period-starts-inside", 0, 150, 250, "", false, true},
        {"period-ends-inside", 0, 50, 150, "", false, true},
        {"in-bin", 150, 0, 0, "0000000000000000", false, false},
        {"deleted-outside-bin", 150, 0, 0, "", true, true},
    };
    std::set<std::string> expected;
    for (const auto& r : rows) {
        // The to-dos stay in the default folder, even "in-bin". That row is therefore excluded for
        // its former folder and not for its parent, while a deleted row without a former folder is
        // still listed.
        TodoObj t = make_todo(r.id, r.id);
        t.end_time = r.end_time;
        t.end_time_range_start = r.start;
        t.end_time_range_end = r.finish;
        t.del_parent_id = r.del_parent;
        t.deleted = r.deleted;
        db.insert_todo(t);
        if (r.expected) expected.insert(r.id);
    }
    EXPECT_EQ(ids_of(db.find_todos_in_time_range("100", "200")), expected);
    // Bounds are compared as numbers, not as texts ("1000" < "200" as texts).
    EXPECT_EQ(ids_of(db.find_todos_in_time_range("1000", "2000")), std::set<std::string>{});
    EXPECT_TRUE(db.find_todos_in_time_range("\" or 1=1 --", "x").empty());
    // Whatever the texts, the rows are those of the bounds bound as texts, which SQLite converts
    // by the columns' affinity where it can.
    const std::string by_texts =
        "SELECT id FROM todo WHERE del_parent_id='' AND ((end_time between ?1 and ?2) or "
        "(end_time_range_start>=?1 and end_time_range_start<=?2 and end_time_range_end>=?2) or "
        "(end_time_range_start <= ?1 and end_time_range_end>=?2) or "
        "(end_time_range_start>= ?1 and end_time_range_end<=?2) or "
        "(end_time_range_start<=?1 and end_time_range_end>=?1 and end_time_range_end<=?2))";
    // Spellings that convert to a number act like it: "0100" is 100 and "2e2" is 200. "" and "x"
    // do not convert, and SQLite sorts any text after any number, so "x" as the upper bound sets
    // no limit and "" as the lower bound lies above each stored value. The last upper bound
    // exceeds 64 bits. With "-5" to "120" even "due-after" matches, through its period of 0 to 0.
    const std::pair<const char*, const char*> bounds[] = {
        {"0100", "200"}, {" 100", "200 "}, {"100.0", "2e2"}, {"+100", "200"}, {"-5", "120"},
        {"-0", "99"},    {"", "150"},      {"100", "x"},     {"120", "99999999999999999999"}};
    for (const auto& [begin, end] : bounds) {
        std::set<std::string> expected_ids;
        // The reference query binds both bounds as strings, leaving the conversion to SQLite.
        // Whatever way the store handles its bounds, it must select the same rows.
        for (SQLiteQuery q = db.connection().query(by_texts, {std::string(begin), std::string(end)});
             !q.at_end(); q.advance())
            expected_ids.insert(q.text_value(0));
        EXPECT_EQ(ids_of(db.find_todos_in_time_range(begin, end)), expected_ids) << begin << " .. " << end;
    }
}

}  // namespace
