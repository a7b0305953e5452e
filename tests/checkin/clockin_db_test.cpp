/*
 * Runs the check-in store against real SQLite files and compares what its methods return with what
 * a second connection finds on disk. The file-level tests build and destroy their own ClockInDB in
 * a temporary folder, so they can damage or remove the file between two constructions; the
 * remaining store tests share one fixture with a ready store and a clock held at 2024-03-15
 * 10:00:00. Logs point to items by cid, and the day-group queries join the two, so those tests
 * store items as well as logs before they query. Many expected values follow from the fixed time,
 * which stands in wherever a log has no time of its own or a window ends at 0.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "base/file_util.h"
#include "checkin/clock_cycle.h"
#include "tests/checkin/checkin_test_util.h"
#include "tests/support/file_faults.h"
#include "tests/support/model_settings.h"

namespace {

using namespace ClockIn;
using checkin_test::at;
using checkin_test::daily;
using checkin_test::log_at;
using checkin_test::monthly;
using checkin_test::Store;
using checkin_test::weekly;
using kesto::test::TempDir;

// A second connection on the same file, to look at what is stored (and committed).
struct Raw {
    SQLiteDB db;
    explicit Raw(const std::string& path) { db.open(path); }
    // Returns the first column of the first row, so it serves for single values such as a status
    // or a usn as well as for count(*). A query without rows gives 0, which cannot be told from a
    // stored 0.
    int64_t count(const std::string& sql, const SQLiteValues& values = {}) {
        SQLiteQuery q = db.query(sql, values);
        return q.at_end() ? 0 : q.int64_value(0);
    }
};

// Runs fn and returns the text of either database exception, so that both kinds can be compared in
// one expression. An empty result means that nothing was thrown; an exception of another type
// passes through and fails the test.
template <class Fn>
std::string db_error(Fn&& fn, int* code = nullptr) {
    try {
        fn();
    } catch (const ClockinDBException& e) {
        // Written only when something was caught. A caller that checks the code presets it, since
        // a call that succeeds leaves the old value there.
        if (code) *code = e.code();
        return e.get_message();
    } catch (const SQLiteException& e) {
        if (code) *code = e.code();
        return e.message();
    }
    return "";
}

// Gives each test a fresh store and a fixed time. Tests act through db() and check through raw(),
// whose own connection cannot see changes that the store has not committed.
class ClockinDbTest : public ::testing::Test {
protected:
    // Declared before store: members are built in order and destroyed in reverse, so the time is
    // already fixed when the store is built and is still fixed while it is torn down.
    ScopedNow now{at("2024-03-15 10:00:00")};
    Store store;
    ClockInDB& db() { return *store.db; }
    // Opens another connection at each call. A test that runs several statements in a row can keep
    // the returned object instead.
    Raw raw() { return Raw(store.db->database_path()); }
};

// ---- File, schema, exception -------------------------------------------------------------------

class ClockinDbFileTest : public ::testing::Test {
protected:
    // These tests build ClockInDB directly instead of through Store, and several of them count log
    // records, so the log file is prepared before each test body.
    void SetUp() override { checkin_test::ensure_log_file(); }
};

TEST_F(ClockinDbFileTest, SignedOutUserFileAndSchema) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir(dir.str());
    ClockInDB db(kesto::test::user_data_dir(), "-100");
    // The user id names both the folder and the file: user -100 under the root gives
    // -100/-100_clockin.db.
    EXPECT_EQ(db.database_path(), (dir.path() / "-100" / "-100_clockin.db").string());
    EXPECT_TRUE(std::filesystem::exists(db.database_path()));

    struct Column {
        const char* name;
        const char* type;
        int notnull;
        int pk;
    };
    // The order within each list matters, because columns are compared by position. Code that
    // inserts with a bare VALUES list, as the mixed-case log test does, depends on the same order.
    const std::map<std::string, std::vector<Column>> tables = {
        {"clockin",
         {{"id", "VARCHAR(64)", 0, 1}, {"title", "VARCHAR(64)", 1, 0}, {"usn", "INTEGER", 1, 0},
          {"icon_id", "INTEGER", 1, 0}, {"template_id", "VARCHAR(64)", 1, 0},
          {"cycle_type", "INTEGER", 1, 0}, {"cycle_weeks", "VARCHAR(64)", 0, 0},
          {"cycle_month", "VARCHAR(64)", 0, 0}, {"is_migration", "INTEGER", 1, 0},
          {"clockin_starttime", "INTEGER", 1, 0}, {"clockin_endtime", "INTEGER", 1, 0},
          {"repeats", "INTEGER", 1, 0}, {"tips_times", "VARCHAR(64)", 0, 0},
          {"create_time", "INTEGER", 1, 0}, {"modify_time", "INTEGER", 1, 0},
          {"last_clockin_time", "INTEGER", 1, 0}, {"continue_clockin_num", "INTEGER", 1, 0},
          {"total_clockin_num", "INTEGER", 1, 0}, {"history_clockin_num", "INTEGER", 1, 0},
          {"deleted", "INTEGER", 1, 0}, {"modifyed", "INTEGER", 1, 0},
          {"create_platform", "VARCHAR(64)", 0, 0}}},
        {"clockin_log",
         {{"id", "VARCHAR(64)", 0, 1}, {"cid", "VARCHAR(64)", 1, 0}, {"usn", "INTEGER", 1, 0},
          {"create_time", "INTEGER", 1, 0}, {"modify_time", "INTEGER", 1, 0},
          {"modifyed", "INTEGER", 1, 0}, {"status", "INTEGER", 1, 0}}},
        {"clockin_template",
         {{"id", "INTEGER", 0, 1}, {"title", "VARCHAR(64)", 1, 0}, {"icon_id", "INTEGER", 1, 0},
          {"category_id", "INTEGER", 1, 0}, {"cycle_type", "INTEGER", 1, 0},
          {"cycle_weeks", "VARCHAR(64)", 0, 0}, {"cycle_month", "VARCHAR(64)", 0, 0},
          {"is_migration", "INTEGER", 1, 0}, {"repeats", "INTEGER", 1, 0},
          {"tips_times", "VARCHAR(64)", 1, 0}, {"create_time", "INTEGER", 0, 0},
          {"modify_time", "INTEGER", 0, 0}, {"deleted", "INTEGER", 1, 0},
          {"action_days", "INTEGER", 1, 0}, {"weight", "INTEGER", 1, 0}}},
        {"clockin_template_category",
         {{"id", "INTEGER", 0, 1}, {"name", "VARCHAR(64)", 1, 0}, {"create_time", "INTEGER", 1, 0},
          {"modify_time", "INTEGER", 1, 0}, {"weight", "INTEGER", 1, 0},
          {"deleted", "INTEGER", 1, 0}}},
        {"clockin_icon_category",
         {{"id", "INTEGER", 0, 1}, {"name", "VARCHAR(64)", 1, 0}, {"create_time", "INTEGER", 1, 0},
          {"modify_time", "INTEGER", 1, 0}, {"weight", "INTEGER", 1, 0},
          {"deleted", "INTEGER", 1, 0}}},
        {"clockin_icon",
         {{"id", "INTEGER", 0, 1}, {"category_id", "INTEGER", 0, 0}, {"path", "VARCHAR(64)", 1, 0},
          {"weight", "INTEGER", 1, 0}, {"create_time", "INTEGER", 1, 0},
          {"modify_time", "INTEGER", 1, 0}, {"localpath", "VARCHAR(64)", 0, 0},
          {"deleted", "INTEGER", 1, 0}}},
    };
    Raw raw(db.database_path());
    // No index besides the primary keys of the two text-keyed tables.
    EXPECT_EQ(raw.count("select count(*) from sqlite_master where type='index' and sql is not null"), 0);
    // SQLite makes an automatic index, with no sql text, for each VARCHAR primary key, here
    // clockin and clockin_log. An INTEGER PRIMARY KEY is the rowid itself and needs none, so the
    // other four tables add nothing.
    EXPECT_EQ(raw.count("select count(*) from sqlite_master where type='index'"), 2);
    // SQLite's own sqlite_sequence would be counted here too, so 6 also shows that no table was
    // declared with AUTOINCREMENT.
    EXPECT_EQ(raw.count("select count(*) from sqlite_master where type='table'"), 6);
    for (const auto& [table, columns] : tables) {
        SCOPED_TRACE(table);
        std::vector<std::string> seen;
        size_t i = 0;
        for (SQLiteQuery q = raw.db.query("PRAGMA table_info(" + table + ")", {}); !q.at_end();
             q.advance(), ++i) {
            // Has to stop the test rather than just record a failure, because a surplus column
            // would index past the end of the expected list. Too few columns are caught by the
            // size comparison after the loop.
            ASSERT_LT(i, columns.size());
            EXPECT_EQ(q.text_value(1), columns[i].name);
            EXPECT_EQ(q.text_value(2), columns[i].type) << columns[i].name;
            EXPECT_EQ(q.int_value(3), columns[i].notnull) << columns[i].name;
            EXPECT_EQ(q.int_value(5), columns[i].pk) << columns[i].name;
            // Without defaults, an insert that leaves out a NOT NULL column fails, so each insert
            // must supply all of those columns.
            EXPECT_TRUE(q.is_null(4)) << "no default for " << columns[i].name;
        }
        EXPECT_EQ(i, columns.size());
    }
}

// A file that still has some of its tables is taken as it is: after one of six is dropped, the
// second construction leaves five. The loss surfaces only when a call needs that table, while
// calls on the other tables keep working.
TEST_F(ClockinDbFileTest, ReconstructionCreatesNothingAndUsesTheFileAsItIs) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir(dir.str());
    // Stays alive while the second object is built, so the two are open on the same file at once.
    auto first = std::make_shared<ClockInDB>(kesto::test::user_data_dir(), "u");
    first->insert_clock(daily("a", at("2024-03-01"), 0));
    {
        // The inner scope ends this connection before the second object opens the file.
        Raw raw(first->database_path());
        raw.db.execute("DROP TABLE clockin_icon");
    }
    ClockInDB second(kesto::test::user_data_dir(), "u");
    Raw raw(second.database_path());
    EXPECT_EQ(raw.count("select count(*) from sqlite_master where type='table'"), 5);
    ClockinObj found;
    EXPECT_TRUE(second.find_clock_in_by_id("a", found));
    const std::string error = db_error([&] { second.get_all_clock_icon_obj(); });
    EXPECT_NE(error.find("no such table: clockin_icon"), std::string::npos) << error;
}

// Where none of the expected tables is present, construction builds the whole schema and logs one
// warning with the path, in contrast to a file that has lost a single table. Tables it does not
// know are left in place.
TEST_F(ClockinDbFileTest, FileWithoutItsTablesGetsThemBackAtConstruction) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir(dir.str());
    // Filled from an object that is destroyed at once, so this test holds no store open on the
    // file while a case damages it.
    std::string path;
    { path = ClockInDB(kesto::test::user_data_dir(), "u").database_path(); }
    const struct {
        const char* name;
        std::function<void()> damage;
    } cases[] = {
        {"empty file", [&] { kesto::test::write_file(path, ""); }},
        {"another table only",
         [&] {
             // Removing the file first means that opening it again creates a new one, which then
             // holds only x and none of the store's tables.
             std::filesystem::remove(path);
             Raw keep(path);
             keep.db.execute("create table x(a)");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        // Starts after the damage is done, so the records counted below come from the construction
        // and the calls that follow it.
        checkin_test::LogCapture log;
        ClockInDB repaired(kesto::test::user_data_dir(), "u");
        EXPECT_TRUE(repaired.get_all_clock_obj(false, false, -1, 0).empty());
        // A write and a read back show that the rebuilt tables can be used, beyond merely being
        // present.
        repaired.insert_clock(daily("a", at("2024-03-01"), 0));
        EXPECT_EQ(repaired.get_all_clock_obj(false, false, -1, 0).size(), 1u);
        const std::vector<std::string> warnings = log.matching("存储文件缺少数据表，重新建表：" + path);
        // Must stop the test on a wrong size, since the next check reads element 0.
        ASSERT_EQ(warnings.size(), 1u) << log.text();
        EXPECT_EQ(warnings[0].rfind("(warn)", 0), 0u) << warnings[0];
        EXPECT_EQ(log.matching("(error)").size(), 0u) << log.text();
    }
    Raw raw(path);
    // Looks at the file as the last case left it: the six tables of the schema plus x.
    EXPECT_EQ(raw.count("select count(*) from sqlite_master where type='table'"), 7);  // x stays
}

TEST_F(ClockinDbFileTest, RootWhoseParentIsMissingFailsConstruction) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir((dir.path() / "missing" / "root").string());
    EXPECT_THROW(ClockInDB(kesto::test::user_data_dir(), "u"), SQLiteException);
    // AppConfig is one object for the whole process, so the path that does not exist is replaced
    // before the test ends.
    AppConfig::instance().set_user_data_dir(dir.str());
}

// A file that cannot be reached now fails the construction; one that is no database is set aside
// and made anew (tests/model/damaged_store_test.cpp).
TEST_F(ClockinDbFileTest, FileThatCannotBeReadFailsConstructionNamingTheFile) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir(dir.str());
    std::string path;
    { path = ClockInDB(kesto::test::user_data_dir(), "u").database_path(); }
    const struct {
        const char* name;
        std::function<void()> damage;
        // The piece of the SQLite result name to look for in the record. For a folder only the
        // common prefix is asked for, so which code SQLite picks there does not matter.
        const char* sqlite_text;
    } cases[] = {
        {"a folder", [&] { std::filesystem::create_directory(path); }, "SQLITE_"},
        {"no read permission",
         [&] {
             kesto::test::write_file(path, "");
             std::filesystem::permissions(path, std::filesystem::perms::none);
         },
         "SQLITE_CANTOPEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with nothing at the path. The folder case needs this, because
        // create_directory cannot put a folder where a file already stands.
        std::filesystem::remove_all(path);
        c.damage();
        checkin_test::LogCapture log;
        {
            // Held only around the construction; the log checks and the removal of the path run
            // after it has ended.
            kesto::test::ScopedNoReadOverride no_override;
            EXPECT_THROW(ClockInDB(kesto::test::user_data_dir(), "u"), SQLiteException);
        }
        const std::vector<std::string> records = log.matching("存储文件无法打开：" + path + "：");
        ASSERT_EQ(records.size(), 1u) << log.text();
        EXPECT_EQ(records[0].rfind("(error)", 0), 0u) << records[0];
        EXPECT_NE(records[0].find(c.sqlite_text), std::string::npos) << records[0];
        // Clears away the folder or the unreadable file. Removing a file needs rights on its
        // parent folder and not on the file, so this works despite the permissions taken away
        // above.
        std::filesystem::remove_all(path);
    }
}

TEST_F(ClockinDbFileTest, DestructionLogsTheObjectNumber) {
    TempDir dir;
    AppConfig::instance().set_user_data_dir(dir.str());
    // Begins before construction, so the single record expected below also shows that creating a
    // new file logs nothing.
    checkin_test::LogCapture log;
    unsigned number = 0;
    {
        ClockInDB db(kesto::test::user_data_dir(), "u");
        // The number in the record is the object's address cut to the width of unsigned and
        // printed in decimal. With 32 bits, 0x7f0012345678 keeps 0x12345678 and is logged as
        // 305419896.
        number = static_cast<unsigned>(reinterpret_cast<uintptr_t>(&db));
    }
    // Read after the block, because the record is written by the destructor.
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("(info)"), std::string::npos);
    EXPECT_NE(records[0].find("ClockInDB::~ClockInDB: ClockInDB对象" + std::to_string(number) + "销毁"),
              std::string::npos)
        << records[0];
}

// The message is the name of the code, the number in brackets and the text. Codes 0 to 4 have
// names; others, such as 7 and -1, share UNKNOWN_ERROR and can be told apart only by the number.
TEST(ClockinDbExceptionTest, Messages) {
    struct Case {
        int code;
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {0, "a", "CLOCKIN_DB_ERR_OK[0]: a"},
        {1, "failed to open data base", "CLOCKIN_DB_ERROR_FAILED_TO_OPEN_DB[1]: failed to open data base"},
        {2, "b", "CLOCKIN_DB_ERR_NO_VERSION_DATA[2]: b"},
        {3, "c", "CLOCKIN_DB_ERR_INVALID_DATA[3]: c"},
        {4, "Invalid param", "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param"},
        {7, "x", "UNKNOWN_ERROR[7]: x"},
        {-1, "", "UNKNOWN_ERROR[-1]: "},
    };
    for (const Case& c : cases) {
        const ClockinDBException e(c.code, c.text);
        EXPECT_EQ(e.get_message(), c.message);
        EXPECT_EQ(e.code(), c.code);
        // The message has to survive a copy, since exceptions may be copied while they are thrown
        // or caught by value.
        const ClockinDBException copy = e;
        EXPECT_EQ(copy.get_message(), c.message);
    }
}

// ---- Single rows -----------------------------------------------------------------------------

TEST_F(ClockinDbTest, ItemsInsertFindUpdateDelete) {
    // The last argument is the number of repeats, read back below as 2.
    ClockinObj item = weekly("1,3", at("2024-03-01"), 0, 2);
    item.id = "Item1";
    item.create_time = 100;
    item.create_platform = "mac";
    db().insert_clock(item);
    ClockinObj found;
    ASSERT_TRUE(db().find_clock_in_by_id("Item1", found));  // stored and looked up lower-cased
    EXPECT_EQ(found.id, "item1");
    ASSERT_TRUE(db().find_clock_in_by_id("item1", found));
    EXPECT_EQ(found.title, "weekly");
    EXPECT_EQ(found.repeats, 2);
    EXPECT_EQ(found.create_platform, "mac");
    EXPECT_EQ(found.modifyed, 1);

    found.title = "changed";
    found.create_time = 999;
    found.create_platform = "ios";
    // An update stores modifyed as the object gives it, so a caller can clear the flag.
    // delete_clock differs: it sets the flag itself.
    found.modifyed = 0;
    db().update_clock(found);
    ClockinObj again;
    ASSERT_TRUE(db().find_clock_in_by_id("item1", again));
    EXPECT_EQ(again.title, "changed");
    EXPECT_EQ(again.create_time, 100);        // never changed by an update
    EXPECT_EQ(again.create_platform, "mac");  // never changed by an update
    EXPECT_EQ(again.modifyed, 0);

    // Deletion only marks the row: deleted and modifyed become 1 and modify_time becomes the fixed
    // now. The row stays and is still found by id, so callers that want live items must look at
    // deleted.
    EXPECT_TRUE(db().delete_clock("ITEM1"));  // the stored "item1"
    ASSERT_TRUE(db().find_clock_in_by_id("Item1", again));
    EXPECT_EQ(again.deleted, 1);
    EXPECT_EQ(again.modifyed, 1);
    EXPECT_EQ(again.modify_time, at("2024-03-15 10:00:00"));
    EXPECT_FALSE(db().delete_clock("nobody"));  // no row: nothing changes, and it says so

    // A failed lookup returns false and leaves the caller's object as it was, so the result must
    // be tested before the object is read.
    ClockinObj untouched = weekly("1", 0, 0);
    untouched.title = "keep";
    EXPECT_FALSE(db().find_clock_in_by_id("nobody", untouched));
    EXPECT_EQ(untouched.title, "keep");
}

TEST_F(ClockinDbTest, ParameterChecksThrowCodeFour) {
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    };
    // Objects straight from their default constructors do not pass the parameter check, which
    // makes them ready-made invalid input for the insert, update and upsert calls.
    ClockinObj invalid;
    Clockin_Log_Obj invalid_log;
    Clockin_Template_Obj invalid_template;
    Clockin_Template_Category_Obj invalid_category;
    Clockin_Icon_Obj invalid_icon;
    ClockinObj out;
    Clockin_Log_Obj log_out;
    // These strings must outlive the table of cases, which keeps only the pointers from c_str().
    // The three exists calls, delete_clock and the item lookup share this text, while the log
    // lookup has a text of its own.
    const std::string bad_id = "CLOCKIN_DB_ERR_INVALID_PARAM[4]: 查询打卡ID存在性时发现参数错误。";
    const std::string invalid_param = "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param";
    const std::vector<Case> cases = {
        {"insert_clock", [&] { db().insert_clock(invalid); }, invalid_param.c_str()},
        {"update_clock", [&] { db().update_clock(invalid); }, invalid_param.c_str()},
        {"clock_exists", [&] { db().clock_exists(""); }, bad_id.c_str()},
        {"delete_clock", [&] { db().delete_clock(""); }, bad_id.c_str()},
        {"find_clock_in_by_id", [&] { db().find_clock_in_by_id("", out); }, bad_id.c_str()},
        {"insert_clock_log", [&] { db().insert_clock_log(invalid_log); }, invalid_param.c_str()},
        {"update_clock_log", [&] { db().update_clock_log(invalid_log); }, invalid_param.c_str()},
        {"clock_log_exists", [&] { db().clock_log_exists(""); }, bad_id.c_str()},
        {"find_clock_log_by_id", [&] { db().find_clock_log_by_id("", log_out); },
         "CLOCKIN_DB_ERR_INVALID_PARAM[4]: 查询打卡日志ID存在性时发现参数错误。"},
        {"insert_clock_template", [&] { db().insert_clock_template(invalid_template); },
         invalid_param.c_str()},
        {"clock_template_exists", [&] { db().clock_template_exists(""); }, bad_id.c_str()},
        {"insert_clock_template_category",
         [&] { db().insert_clock_template_category(invalid_category); }, invalid_param.c_str()},
        {"up_insert_clock_icon", [&] { db().up_insert_clock_icon(invalid_icon); },
         invalid_param.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each case, so that a call which throws nothing cannot pass on the code left
        // by the one before.
        int code = 0;
        EXPECT_EQ(db_error(c.call, &code), c.message);
        EXPECT_EQ(code, 4);
    }
    // The rejected insert must not have left a row behind.
    EXPECT_EQ(raw().count("select count(*) from clockin"), 0);
}

TEST_F(ClockinDbTest, ValuesAreBoundNotSpliced) {
    // An id spelled like a column reveals text pasted into the statement in double quotes: SQLite
    // reads "id" as the column, and id = "id" would then match each row.
    ClockinObj a = daily("id", at("2024-03-01"), 0);
    ClockinObj b = daily("other", at("2024-03-01"), 0);
    // The same trap for a value in an update: pasted in double quotes, the title would become the
    // content of the deleted column instead of this word.
    b.title = "deleted";
    ClockinObj c = daily("q\"uote'", at("2024-03-01"), 0);
    c.title = "say \"hi\" it's";
    db().insert_clock(a);
    db().insert_clock(b);
    db().insert_clock(c);
    db().update_clock(b);
    ClockinObj found;
    ASSERT_TRUE(db().find_clock_in_by_id("other", found));
    EXPECT_EQ(found.title, "deleted");
    ASSERT_TRUE(db().find_clock_in_by_id("q\"uote'", found));
    EXPECT_EQ(found.title, "say \"hi\" it's");
    // Deleting the item whose id is "id" deletes that item alone.
    db().delete_clock("id");
    EXPECT_EQ(raw().count("select count(*) from clockin where deleted=1"), 1);
    EXPECT_TRUE(db().clock_exists("id"));
    EXPECT_FALSE(db().clock_exists("title"));
    // A log whose cid is "cid" counts only its own logs.
    db().insert_clock_log(log_at("l1", "cid", at("2024-03-15 08:00:00")));
    db().insert_clock_log(log_at("l2", "other", at("2024-03-15 08:00:00")));
    // If the cid were read as a column name, cid = cid would hold for both logs and the count
    // would be 2.
    EXPECT_EQ(db().get_clock_log_times_of_day("cid", at("2024-03-15 12:00:00")), 1);
    // Search texts with quotes neither break the statement nor widen it.
    EXPECT_EQ(db().get_all_clock_obj_by_title("' or 1=1 --").size(), 0u);
    // The quotation marks are part of the search text and match the title of the third item only.
    EXPECT_EQ(db().get_all_clock_obj_by_title("\"hi\"").size(), 1u);
}

TEST_F(ClockinDbTest, UpperCaseIdsUpsertByBothForms) {
    // Stored as abc123. An upsert that looked only for the spelling it was given would miss that
    // row and then run into its primary key.
    ClockinObj item = daily("ABC123", at("2024-03-01"), 0);
    db().up_insert_clock(item);
    item.title = "second";
    db().up_insert_clock(item);  // found by its lower-case form: updated, not inserted again
    item.title = "third";
    item.id = "abc123";
    db().up_insert_clock(item);
    EXPECT_EQ(raw().count("select count(*) from clockin"), 1);
    ClockinObj found;
    ASSERT_TRUE(db().find_clock_in_by_id("abc123", found));
    EXPECT_EQ(found.title, "third");

    // Logs: a single upsert, a batch and a single upsert again.
    db().up_insert_clock_log(log_at("LOG1", "abc123", at("2024-03-15 08:00:00")));
    // The last argument is the status. It is 0 here so that the batch below has something to
    // change when it sets LOG1 back to 1.
    db().up_insert_clock_log(log_at("LOG1", "abc123", at("2024-03-15 08:00:00"), 0));
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 1);
    std::map<std::string, std::string> touched;
    // LOG1 is already stored as log1 and is updated, while LOG2 is new and is inserted, so both
    // paths of the batch have to fold ids.
    db().up_insert_clock_log_arr(
        R"([{"id":"LOG1","cid":"abc123","usn":5,"create_time":"2024-03-15 08:00:00",
             "modify_time":"2024-03-15 09:00:00","status":1},
            {"id":"LOG2","cid":"abc123","usn":6,"create_time":"2024-03-15 08:30:00",
             "modify_time":"2024-03-15 08:30:00","status":1}])",
        touched);
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 2);
    EXPECT_EQ(raw().count("select status from clockin_log where id='log1'"), 1);
    // The batch stored LOG2 lower-cased too; a single upsert of it updates that row.
    db().up_insert_clock_log(log_at("LOG2", "abc123", at("2024-03-15 08:30:00"), 0));
    db().up_insert_clock_log_arr(
        R"([{"id":"LOG2","cid":"abc123","usn":7,"create_time":"2024-03-15 08:30:00",
             "modify_time":"2024-03-15 08:31:00","status":1}])",
        touched);
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 2);
    // The usn went from 6 to 7, so the second batch updated the existing row and did not skip it.
    EXPECT_EQ(raw().count("select usn from clockin_log where id='log2'"), 7);
}

// Logs stored before ids were folded (by the batch, or with an item id as a page spelled it)
// are folded when the file is next opened, so that they count for their item.
TEST_F(ClockinDbTest, StoredMixedCaseLogsAreFoldedOnOpen) {
    // The item is stored as c1, so logs filed under C1 do not belong to it until their cid is
    // folded.
    db().up_insert_clock(daily("c1", at("2024-03-01"), 0));
    {
        // Written past the store, because its own inserts would lower-case the ids. The scope ends
        // this connection before the file is opened again.
        Raw old = raw();
        // The values follow the column order of the table: id, cid, usn 0, create_time,
        // modify_time, modifyed 0, status 1.
        old.db.execute("INSERT INTO clockin_log VALUES('OLD-1','C1',0,?,?,0,1)",
                       {static_cast<long long>(at("2024-03-15 08:00:00")), static_cast<long long>(at("2024-03-15 08:00:00"))});
        old.db.execute("INSERT INTO clockin_log VALUES('old-2','c1',0,?,?,0,1)",
                       {static_cast<long long>(at("2024-03-15 09:00:00")), static_cast<long long>(at("2024-03-15 09:00:00"))});
        // SQLite compares text keys byte by byte, so OLD-2 and old-2 can stand side by side.
        // Folding the id of this row would collide with the one just inserted, while its cid can
        // still be folded.
        old.db.execute("INSERT INTO clockin_log VALUES('OLD-2','C1',0,?,?,0,1)",
                       {static_cast<long long>(at("2024-03-15 09:30:00")), static_cast<long long>(at("2024-03-15 09:30:00"))});
    }
    // Folding happens during construction. The folder and user must be those of the fixture's
    // store, or a different file would be opened.
    ClockInDB reopened(kesto::test::user_data_dir(), "u1");
    // The logs at 08:00, 09:00 and 09:30 all count once their cid reads c1, including the one
    // whose own id could not be folded.
    EXPECT_EQ(reopened.get_clock_log_times_of_day("c1", at("2024-03-15 12:00:00")), 3);
    // The cid passed in is folded as well, so either spelling gives the same count.
    EXPECT_EQ(reopened.get_clock_log_times_of_day("C1", at("2024-03-15 12:00:00")), 3);
    EXPECT_EQ(raw().count("select count(*) from clockin_log where cid='c1'"), 3);
    EXPECT_EQ(raw().count("select count(*) from clockin_log where id='old-1'"), 1);
    // A log whose lower-case id is taken keeps its spelling rather than replacing the other.
    EXPECT_EQ(raw().count("select count(*) from clockin_log where id='OLD-2'"), 1);
}

TEST_F(ClockinDbTest, LogsInsertUpdateFind) {
    Clockin_Log_Obj log = log_at("L1", "c", 1000);
    log.modifyed = 1;
    db().insert_clock_log(log);
    EXPECT_TRUE(db().clock_log_exists("l1"));
    Clockin_Log_Obj found;
    // A field with no column in the table, filled beforehand to show whether a lookup resets it.
    found.clock_title = "kept";
    ASSERT_TRUE(db().find_clock_log_by_id("l1", found));
    EXPECT_EQ(found.id, "l1");
    EXPECT_EQ(found.cid, "c");
    EXPECT_EQ(found.create_time, 1000);
    EXPECT_EQ(found.modifyed, 1);
    EXPECT_EQ(found.clock_title, "kept");  // only the column fields are set
    found.status = 0;
    found.cid = "d";
    // A single update writes cid from the object, whereas the update pass of a batch keeps the
    // stored cid.
    db().update_clock_log(found);
    ASSERT_TRUE(db().find_clock_log_by_id("l1", found));
    EXPECT_EQ(found.status, 0);
    EXPECT_EQ(found.cid, "d");
    EXPECT_FALSE(db().find_clock_log_by_id("none", found));
}

TEST_F(ClockinDbTest, TemplatesCategoriesIconsUpsert) {
    Clockin_Template_Obj t;
    t.id = 3;
    t.title = "早起";
    t.icon_id = 1;
    t.category_id = 2;
    t.cycle_type = 1;
    t.cycle_weeks = "1,2";
    t.cycle_month = "";
    t.is_migration = 0;
    t.repeats = 1;
    t.tips_times = "07:00";
    t.deleted = 0;
    t.action_days = 21;
    t.weight = 5;
    db().up_insert_clock_template(t);
    t.title = "早睡";
    // The second call finds id 3 and changes the title in place, so the list below still has one
    // entry.
    db().up_insert_clock_template(t);
    EXPECT_EQ(db().get_all_template_obj().size(), 1u);
    // The lookup takes a whole template object but needs only its id; the other fields of the key
    // are left unset.
    Clockin_Template_Obj key;
    key.id = 3;
    Clockin_Template_Obj found;
    ASSERT_TRUE(db().find_one_template_obj_by_id(key, found));
    EXPECT_EQ(found.title, "早睡");
    EXPECT_EQ(found.action_days, 21);
    EXPECT_EQ(found.usn, -1);  // no column: default
    key.id = 4;
    EXPECT_FALSE(db().find_one_template_obj_by_id(key, found));
    // This check takes the id as text, although the column is an INTEGER.
    EXPECT_TRUE(db().clock_template_exists("3"));

    // One round with live rows and one with deleted rows, under ids 10 and 11, 20 and 21, 30 and
    // 31. The sizes checked afterwards show which lists drop deleted rows: both category lists
    // give 1, the icon list gives 2.
    for (int deleted : {0, 1}) {
        Clockin_Template_Category_Obj tc;
        tc.id = 10 + deleted;
        tc.name = "tc";
        tc.weight = 1;
        tc.deleted = deleted;
        db().up_insert_clock_template_category(tc);
        tc.name = "tc2";
        db().up_insert_clock_template_category(tc);
        Clockin_Icon_Category_Obj ic;
        ic.id = 20 + deleted;
        ic.name = "ic";
        ic.weight = 1;
        ic.deleted = deleted;
        db().up_insert_clock_icon_category(ic);
        // An upsert with nothing changed must not add a row or fail on the key.
        db().up_insert_clock_icon_category(ic);
        Clockin_Icon_Obj icon;
        icon.id = 30 + deleted;
        icon.category_id = 20;
        icon.path = "http://x/" + std::to_string(deleted);
        icon.weight = 0;
        icon.deleted = deleted;
        db().up_insert_clock_icon(icon);
        // Set only for the second upsert, so finding it later proves that the stored icon was
        // updated.
        icon.localpath = "/tmp/i.png";
        db().up_insert_clock_icon(icon);
    }
    const auto categories = db().get_all_template_category_obj();
    ASSERT_EQ(categories.size(), 1u);  // undeleted only
    EXPECT_EQ(categories[0].name, "tc2");
    EXPECT_EQ(db().get_all_clock_icon_category_obj().size(), 1u);
    const auto icons = db().get_all_clock_icon_obj();  // deleted ones included
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].localpath, "/tmp/i.png");
}

TEST_F(ClockinDbTest, ClearBaseDataEmptiesExactlyTheBaseTables) {
    // One item and one log stand for the user's own data, which must survive the clearing of the
    // base tables.
    db().insert_clock(daily("a", at("2024-03-01"), 0));
    db().insert_clock_log(log_at("l", "a", at("2024-03-02 08:00:00")));
    Clockin_Icon_Obj icon;
    icon.id = 1;
    icon.category_id = 1;
    icon.path = "p";
    icon.weight = 0;
    icon.deleted = 0;
    db().insert_clock_icon(icon);
    Clockin_Icon_Category_Obj ic;
    ic.id = 1;
    ic.name = "n";
    ic.weight = 0;
    ic.deleted = 0;
    db().insert_clock_icon_category(ic);
    Clockin_Template_Category_Obj tc;
    tc.id = 1;
    tc.name = "n";
    tc.weight = 0;
    tc.deleted = 0;
    db().insert_clock_template_category(tc);
    db().clear_base_data();
    Raw r = raw();
    for (const char* table : {"clockin_icon", "clockin_icon_category", "clockin_template",
                              "clockin_template_category"}) {
        EXPECT_EQ(r.count(std::string("select count(*) from ") + table), 0) << table;
    }
    EXPECT_EQ(r.count("select count(*) from clockin"), 1);
    EXPECT_EQ(r.count("select count(*) from clockin_log"), 1);
}

// ---- Batch log upsert --------------------------------------------------------------------------

TEST_F(ClockinDbTest, BatchInsertsUpdatesAndReportsTouchedItems) {
    // Stored in advance under item1, so that the element with the same id takes the update path
    // while n1 and n2 are inserted.
    db().insert_clock_log(log_at("old", "item1", at("2024-03-01 08:00:00")));
    // Starts with an entry to show that the batch adds to the map and does not clear it.
    std::map<std::string, std::string> touched = {{"before", "before"}};
    db().up_insert_clock_log_arr(
        R"([{"id":"n1","cid":"item2","usn":3,"create_time":"2024-03-10 07:30:00",
             "modify_time":"2024-03-10 07:31:00","status":1},
            {"id":"old","cid":"item9","usn":4,"create_time":"2024-01-01 00:00:00",
             "modify_time":"2024-03-11 00:00:00","status":0},
            {"id":"n2","cid":"item3","usn":5,"status":1}])",
        touched);
    // The map receives the cid of each element as the text gives it. That is why item9 is
    // reported, although the stored log stays with item1 and item1 itself is not reported.
    EXPECT_EQ(touched, (std::map<std::string, std::string>{{"before", "before"},
                                                            {"item2", "item2"},
                                                            {"item3", "item3"},
                                                            {"item9", "item9"}}));
    Clockin_Log_Obj log;
    ASSERT_TRUE(db().find_clock_log_by_id("n1", log));
    EXPECT_EQ(log.create_time, at("2024-03-10 07:30:00"));
    EXPECT_EQ(log.modify_time, at("2024-03-10 07:31:00"));
    EXPECT_EQ(log.usn, 3);
    // Rows written by a batch get modifyed 0, on insert and on update alike, so the list of
    // modified logs leaves them out.
    EXPECT_EQ(log.modifyed, 0);
    // The update pass keeps cid and create_time.
    ASSERT_TRUE(db().find_clock_log_by_id("old", log));
    EXPECT_EQ(log.cid, "item1");
    EXPECT_EQ(log.create_time, at("2024-03-01 08:00:00"));
    EXPECT_EQ(log.status, 0);
    EXPECT_EQ(log.usn, 4);
    EXPECT_EQ(log.modifyed, 0);
    EXPECT_EQ(log.modify_time, at("2024-03-11 00:00:00"));
    // Missing times: now.
    ASSERT_TRUE(db().find_clock_log_by_id("n2", log));
    EXPECT_EQ(log.create_time, at("2024-03-15 10:00:00"));
    // An empty array writes nothing and leaves the map.
    const auto before = touched;
    db().up_insert_clock_log_arr("[]", touched);
    EXPECT_EQ(touched, before);
}

TEST_F(ClockinDbTest, BatchElementValuesAreReadAsStored) {
    // The fixture's time, expected wherever an element has no time or one that cannot be read.
    const int64_t now = at("2024-03-15 10:00:00");
    struct Case {
        const char* name;
        // Placed directly after the cid and a comma, so it must start with a field and must not be
        // empty.
        const char* element;  // fields after "id" and "cid"
        int32_t usn;
        int64_t create_time;
        int64_t modify_time;
        int32_t status;
    };
    // An absent usn or status becomes 0, and an absent or unreadable time becomes now. 4294967301
    // is 4294967296 + 5, so its low 32 bits are 5. February 2024 has 29 days, so the 30th lands
    // one day later, on March 1.
    const Case cases[] = {
        {"plain", R"("usn":9,"create_time":"2024-03-05 07:08:09","modify_time":"2024-03-06 00:00:00","status":1)",
         9, at("2024-03-05 07:08:09"), at("2024-03-06 00:00:00"), 1},
        {"numbers without leading zeros", R"("create_time":"2024-3-5 7:8:9","status":2)", 0,
         at("2024-03-05 07:08:09"), now, 2},
        {"a date alone is not a date-time", R"("create_time":"2024-03-05","modify_time":"x")", 0,
         now, now, 0},
        {"a day the month lacks rolls over", R"("create_time":"2024-02-30 08:00:00")", 0,
         at("2024-03-01 08:00:00"), now, 0},
        {"usn keeps its low 32 bits", R"("usn":4294967301,"status":1)", 5, now, now, 1},
        {"negative usn", R"("usn":-1)", -1, now, now, 0},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new id for each case keeps it on the insert path; an update would keep the stored
        // create_time and hide the value under test.
        const std::string id = "e" + std::to_string(i++);
        std::map<std::string, std::string> touched;
        db().up_insert_clock_log_arr(
            "[{\"id\":\"" + id + "\",\"cid\":\"c\"," + c.element + "}]", touched);
        Clockin_Log_Obj log;
        ASSERT_TRUE(db().find_clock_log_by_id(id, log));
        EXPECT_EQ(log.usn, c.usn);
        EXPECT_EQ(log.create_time, c.create_time);
        EXPECT_EQ(log.modify_time, c.modify_time);
        EXPECT_EQ(log.status, c.status);
        EXPECT_EQ(log.modifyed, 0);
    }
}

TEST_F(ClockinDbTest, BatchTextThatIsNotAnArrayWritesNothingAndSucceeds) {
    std::map<std::string, std::string> first;
    // One row is stored first, so the expected count of 1 would reveal a text that removes rows as
    // well as one that adds some.
    db().up_insert_clock_log_arr(R"([{"id":"keep","cid":"c","status":1}])", first);
    // Broken JSON, an object, a number, a string, null and empty text are all passed over without
    // an exception. An array that contains a bad element is different: it throws, as the next test
    // shows.
    const char* const texts[] = {"{oops", R"({"id":"x","cid":"c"})", "5", R"("text")", "null", ""};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::map<std::string, std::string> touched{{"k", "k"}};
        EXPECT_NO_THROW(db().up_insert_clock_log_arr(text, touched));
        EXPECT_EQ(touched, (std::map<std::string, std::string>{{"k", "k"}}));
        EXPECT_EQ(raw().count("select count(*) from clockin_log"), 1);
    }
    // No transaction was left open: another connection can write and this one still commits.
    raw().db.execute("insert into clockin_log (id,cid,usn,create_time,modify_time,modifyed,status) "
                     "values ('other','c',0,0,0,0,1)");
    std::map<std::string, std::string> touched;
    db().up_insert_clock_log_arr(R"([{"id":"later","cid":"d","status":1}])", touched);
    // The three rows are keep, other and later, the last of them committed by the store itself.
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 3);
}

TEST_F(ClockinDbTest, FailedBatchesRollBackAndLeaveNoTransaction) {
    std::map<std::string, std::string> touched;
    struct Case {
        const char* name;
        const char* text;
    };
    // In both texts a good element comes before the bad one, so work may already have been done
    // when the error is met, and it has to be undone.
    const Case cases[] = {
        {"wrong type in the middle",
         R"([{"id":"a1","cid":"c","status":1},{"id":"a2","cid":"c","usn":"7","status":1},
             {"id":"a3","cid":"c","status":1}])"},
        {"element not an object", R"([{"id":"b1","cid":"c","status":1}, 5])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int code = 0;
        EXPECT_EQ(db_error([&] { db().up_insert_clock_log_arr(c.text, touched); }, &code),
                  "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param");
        EXPECT_EQ(code, 4);
        // A failed batch reports no touched items, not even those of the good elements before the
        // error.
        EXPECT_TRUE(touched.empty());
    }
    // A later batch commits: a second connection sees its rows, and only those.
    db().up_insert_clock_log_arr(R"([{"id":"ok","cid":"c","status":1}])", touched);
    // The one row is ok. Had a rollback been skipped, a1 or b1 would be counted as well.
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 1);

    // A statement that does not compile (the table is gone): the wrapper's failure, rolled back.
    raw().db.execute("DROP TABLE clockin_log");
    // This failure comes from the database and not from the parameter check, so its text is
    // SQLite's own.
    EXPECT_NE(db_error([&] { db().up_insert_clock_log_arr(R"([{"id":"z","cid":"c"}])", touched); })
                  .find("no such table"),
              std::string::npos);
    // Puts the table back with the same columns in the same order, so that the store, still on its
    // old connection, can be tried again.
    raw().db.execute("CREATE TABLE clockin_log (id VARCHAR(64) PRIMARY KEY, cid VARCHAR(64) NOT NULL, "
                     "usn INTEGER NOT NULL, create_time INTEGER NOT NULL, modify_time INTEGER NOT NULL, "
                     "modifyed INTEGER NOT NULL, status INTEGER NOT NULL)");
    // If the failed batch had left its transaction open, this row would not be committed and the
    // second connection would count 0.
    db().up_insert_clock_log_arr(R"([{"id":"after","cid":"c","status":1}])", touched);
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 1);
}

TEST_F(ClockinDbTest, BatchHoldsTheConnectionAgainstOtherThreads) {
    db().insert_clock(daily("c", at("2024-03-01"), 0));
    std::string logs = "[";
    for (int i = 0; i < 2000; ++i) {
        // The comma goes before each element except the first, which gives
        // [{"id":"b0",...},{"id":"b1",...}] with no trailing comma.
        logs += (i ? "," : "") + std::string(R"({"id":"b)") + std::to_string(i) +
                R"(","cid":"c","status":1})";
    }
    logs += "]";
    // Deletes through the same object, and so the same connection, while the batch is running.
    // Without mutual exclusion its updates could fall inside the batch's transaction. Which thread
    // goes first is left open; only the end state is checked.
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) db().delete_clock("c");
    });
    std::map<std::string, std::string> touched;
    db().up_insert_clock_log_arr(logs, touched);
    // Has to come before the counts, so that all writes are finished, and before the thread object
    // dies, since destroying a thread that was not joined ends the program.
    writer.join();
    EXPECT_EQ(raw().count("select count(*) from clockin_log"), 2000);
    EXPECT_EQ(raw().count("select deleted from clockin where id='c'"), 1);
}

// ---- Queries -------------------------------------------------------------------------------------

TEST_F(ClockinDbTest, RangeQueryOverlapCasesAtInclusiveBounds) {
    // Both bounds belong to the window, so the cases below sit exactly on them or one second
    // beyond.
    const int64_t B = at("2024-03-10 00:00:00");
    const int64_t E = at("2024-03-20 23:59:59");
    struct Case {
        const char* id;
        int64_t start;
        int64_t end;
        bool listed;
    };
    // An item is listed when its start is not after E and its end is either 0, meaning open, or
    // not before B. An end of B is therefore listed and B - 1 is not; an open item that starts at
    // E is listed and one that starts at E + 1 is not.
    const Case cases[] = {
        {"c1_start_at_begin_end_at_end", B, E, true},
        {"c1_start_at_end", E, E + 86400, true},
        {"c2_covers", B - 86400, E + 86400, true},
        {"c3_inside", B + 3600, E - 3600, true},
        {"c4_open_start_at_end", E, 0, true},
        {"c4_open_start_after", E + 1, 0, false},
        {"c4_open_started_before", B - 999999, 0, true},
        {"c5_ends_at_begin", B - 86400, B, true},
        {"c5_ends_before_begin", B - 86400, B - 1, false},
        {"starts_after_end", E + 1, E + 86400, false},
    };
    for (const Case& c : cases) db().insert_clock(daily(c.id, c.start, c.end));
    // Covers the whole window, so only its deleted flag can keep it out of the list.
    ClockinObj gone = daily("deleted_one", B, E);
    gone.deleted = 1;
    db().insert_clock(gone);
    std::set<std::string> listed;
    // The bounds are passed as decimal text of the timestamps, not as numbers.
    for (const auto& item : db().get_all_clock_obj_by_time(std::to_string(B), std::to_string(E), false)) {
        listed.insert(item.id);
    }
    for (const Case& c : cases) EXPECT_EQ(listed.count(c.id) == 1, c.listed) << c.id;
    EXPECT_FALSE(listed.count("deleted_one"));
}

TEST_F(ClockinDbTest, SortOrderByTipsTimesThenNewestFirst) {
    struct Case {
        const char* id;
        const char* tips;
        int64_t created;
    };
    const Case cases[] = {{"a", "9:00", 1}, {"b", "10:00", 2}, {"c", "", 3}, {"d", "0", 4},
                          {"e", "10:00", 5}};
    for (const Case& c : cases) {
        ClockinObj item = daily(c.id, at("2024-03-01"), 0);
        item.tips_times = c.tips;
        item.create_time = c.created;
        db().insert_clock(item);
    }
    std::vector<std::string> order;
    // With true as the second argument, equal tips_times are ordered by create_time downwards: d
    // (4) before c (3), then e (5) before b (2), and a comes last with its 9:00.
    for (const auto& item : db().get_all_clock_obj(false, true, -1, 0)) order.push_back(item.id);
    // "" and "0" compare equal, newer first; "10:00" before "9:00" by bytes.
    EXPECT_EQ(order, (std::vector<std::string>{"d", "c", "e", "b", "a"}));
    order.clear();
    // The window list ignores tips_times and orders by create_time upwards. A window from 0 to
    // 2030 takes in all five open items.
    for (const auto& item : db().get_all_clock_obj_by_time("0", std::to_string(at("2030-01-01")), false)) {
        order.push_back(item.id);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e"}));  // create_time
}

TEST_F(ClockinDbTest, ItemsByState) {
    const int64_t T = at("2024-03-15 00:00:00");
    db().insert_clock(daily("running_open", T - 10, 0));
    db().insert_clock(daily("running_closed", T - 10, T + 10));
    db().insert_clock(daily("not_started", T + 10, 0));
    db().insert_clock(daily("ended", T - 100, T - 10));
    ClockinObj deleted = daily("deleted_modified", T - 10, 0);
    deleted.deleted = 1;
    deleted.modifyed = 1;
    db().insert_clock(deleted);
    ClockinObj unmodified = daily("unmodified", T - 10, 0);
    unmodified.modifyed = 0;
    db().insert_clock(unmodified);
    // Returns sets, so these checks say nothing about order. T is the moment against which
    // running, not started and ended are judged.
    auto ids = [&](bool only_modified, int type) {
        std::set<std::string> out;
        for (const auto& c : db().get_all_clock_obj(only_modified, false, type, T)) out.insert(c.id);
        return out;
    };
    // Type -1 applies no state condition, but deleted items are still left out.
    EXPECT_EQ(ids(false, -1), (std::set<std::string>{"running_open", "running_closed", "not_started",
                                                     "ended", "unmodified"}));
    // Running means started by T and not yet ended, with an end of 0 counted as open: T - 10 with
    // end 0 and T - 10 with end T + 10 both qualify.
    EXPECT_EQ(ids(false, 0), (std::set<std::string>{"running_open", "running_closed", "unmodified"}));
    EXPECT_EQ(ids(false, 1), (std::set<std::string>{"not_started"}));
    EXPECT_EQ(ids(false, 2), (std::set<std::string>{"ended"}));
    // When only modified items are asked for, the type is not used, so 7 does no harm, and deleted
    // items are included. Those calls can return rows that the other lists hide.
    EXPECT_EQ(ids(true, 7).count("deleted_modified"), 1u);
    EXPECT_EQ(ids(true, 7).count("unmodified"), 0u);
    int code = 0;
    // Here the type does count, because the first argument is false. 3 names no state and the call
    // throws, so callers must keep to -1, 0, 1 and 2.
    EXPECT_FALSE(db_error([&] { db().get_all_clock_obj(false, false, 3, T); }, &code).empty());
    EXPECT_EQ(code, 1);  // the empty condition does not compile
}

TEST_F(ClockinDbTest, LogListsAndDayCounts) {
    db().insert_clock(daily("a", at("2024-03-01"), 0));
    db().insert_clock_log(log_at("l1", "a", at("2024-03-10 08:00:00")));
    db().insert_clock_log(log_at("l2", "a", at("2024-03-10 23:59:59")));
    db().insert_clock_log(log_at("l3", "a", at("2024-03-10 12:00:00"), 0));
    db().insert_clock_log(log_at("l4", "a", at("2024-03-11 00:00:00")));
    Clockin_Log_Obj modified = log_at("l5", "b", at("2024-03-11 00:00:00"));
    modified.modifyed = 1;
    db().insert_clock_log(modified);
    // The time passed in only selects its calendar day. l1 and l2 count, l2 in the last second of
    // the day; l3 has status 0 and l4 falls on the next midnight, so the result is 2.
    EXPECT_EQ(db().get_clock_log_times_of_day("a", at("2024-03-10 15:00:00")), 2);
    EXPECT_EQ(db().get_clock_log_times_of_day("a", at("2024-03-12 15:00:00")), 0);
    // The full list holds every log whatever its status, unlike the counts and lists by item,
    // which skip status 0.
    EXPECT_EQ(db().get_all_clock_log_obj(false).size(), 5u);
    EXPECT_EQ(db().get_all_clock_log_obj(true).size(), 1u);
    // l3 lies inside the window at 12:00 but has status 0, so it is missing from the result.
    const auto window = db().get_all_clock_log_obj_by_time_of_id("a", at("2024-03-10 08:00:00"),
                                                                 at("2024-03-11 00:00:00"));
    std::vector<std::string> ids;
    for (const auto& l : window) ids.push_back(l.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"l4", "l2", "l1"}));  // bounds included, newest first
    // l1, l2 and l4; the log with status 0 is left out here too.
    EXPECT_EQ(db().get_all_clock_log_obj_of_id("a").size(), 3u);
}

TEST_F(ClockinDbTest, DayGroupsAndFullDays) {
    // The fourth argument is repeats: item a needs two logs for a full day and item b needs one,
    // which decides the full and partial days further down.
    db().insert_clock(daily("a", at("2024-03-01"), 0, 2));
    db().insert_clock(daily("b", at("2024-03-01"), 0, 1));
    ClockinObj gone = daily("gone", at("2024-03-01"), 0);
    gone.deleted = 1;
    db().insert_clock(gone);
    int n = 0;
    // Numbers the logs x0, x1 and so on, because each needs a primary key of its own.
    auto add = [&](const std::string& cid, const char* when, int status = 1) {
        db().insert_clock_log(log_at("x" + std::to_string(n++), cid, at(when), status));
    };
    add("a", "2024-03-10 08:00:00");
    add("a", "2024-03-10 09:00:00");
    add("a", "2024-03-10 10:00:00", 0);
    add("a", "2024-03-11 08:00:00");
    add("a", "2024-03-12 08:00:00");
    add("a", "2024-03-12 09:00:00");
    add("a", "2024-03-16 08:00:00");  // after now: a full day in the future
    add("a", "2024-03-16 09:00:00");
    add("b", "2024-03-11 08:00:00");
    add("gone", "2024-03-11 08:00:00");
    add("missing", "2024-03-11 08:00:00");

    // A start of 0 selects all days and the end is then ignored; 12345 would otherwise shut out
    // each of these logs. Logs of a deleted item or of a cid with no item are dropped, and March
    // 10 counts 2 because its third log has status 0.
    const auto all = db().get_all_clock_log_date(0, 12345, true);
    std::vector<std::string> rows;
    for (const auto& r : all) rows.push_back(r.cid + "@" + r.clockdate + "#" + std::to_string(r.clocktimes));
    EXPECT_EQ(rows, (std::vector<std::string>{"a@2024-03-10#2", "a@2024-03-11#1", "a@2024-03-12#2",
                                              "a@2024-03-16#2", "b@2024-03-11#1"}));
    EXPECT_EQ(all[0].repeats, 2);
    EXPECT_EQ(all[0].cycle_type, 1);
    EXPECT_EQ(all[0].cycle_weeks, "1,2,3,4,5,6,7");
    EXPECT_EQ(all[0].clockin_starttime, at("2024-03-01"));
    // The third argument sets the direction: false puts the latest day first.
    const auto desc = db().get_all_clock_log_date(0, 0, false);
    EXPECT_EQ(desc[0].clockdate, "2024-03-16");
    // A window: end 0 is now.
    EXPECT_EQ(db().get_all_clock_log_date(at("2024-03-11 00:00:00"), 0, true).size(), 3u);
    // Keys are the day followed by the cid, as in 2024-03-11-b, so two items with logs on the same
    // day do not overwrite each other. The entries are a on the 10th and 11th and b on the 11th.
    const auto map = db().get_all_clock_log_date_map(at("2024-03-10 00:00:00"), at("2024-03-11 23:00:00"));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count("2024-03-11-b"), 1u);
    // With start and end both 0 no window applies, so the future day is counted too: the 10th,
    // 11th, 12th and 16th.
    EXPECT_EQ(db().get_all_clock_log_date_by_id(0, 0, "a").size(), 4u);
    EXPECT_EQ(db().get_all_clock_log_date_by_id(at("2024-03-12 00:00:00"), at("2024-03-12 23:00:00"), "a").size(), 1u);

    std::set<std::string> full;
    // A day is full when its count reaches the item's repeats, here 2, and it is not after now.
    // The 16th has two logs but lies in the future, so it is left out.
    for (const auto& [day, row] : db().get_all_full_clock_log_date_by_id("a")) full.insert(day);
    EXPECT_EQ(full, (std::set<std::string>{"2024-03-10", "2024-03-12"}));
    std::set<std::string> partial;
    // Days with some logs but fewer than repeats: the 11th has 1 of 2. Days without a log, such as
    // the 13th, appear in neither result.
    for (const auto& [day, row] : db().get_all_no_full_clock_log_date_by_id("a")) partial.insert(day);
    EXPECT_EQ(partial, (std::set<std::string>{"2024-03-11"}));
}

TEST_F(ClockinDbTest, TitleSearchIgnoresAsciiCaseAndSkipsDeleted) {
    int n = 0;
    for (const char* title : {"run", "RUN", "Morning run", "swim", "跑步"}) {
        ClockinObj c = daily("t" + std::to_string(n++), at("2024-03-01"), 0);
        c.title = title;
        db().insert_clock(c);
    }
    ClockinObj gone = daily("gone", at("2024-03-01"), 0);
    gone.title = "run";
    gone.deleted = 1;
    db().insert_clock(gone);
    // Matches run, RUN and Morning run: the text may stand anywhere in the title, and the deleted
    // run is not counted.
    EXPECT_EQ(db().get_all_clock_obj_by_title("run").size(), 3u);
    EXPECT_EQ(db().get_all_clock_obj_by_title("跑").size(), 1u);
    // Empty text matches each title, so all five undeleted items come back.
    EXPECT_EQ(db().get_all_clock_obj_by_title("").size(), 5u);
    EXPECT_EQ(db().get_all_clock_obj_by_title("r_n").size(), 3u);  // LIKE wildcards stay
}

}  // namespace
