/*
 * Runs ResourceDB against real SQLite files and checks what it stores, returns and throws. The
 * fixture gives each test a temporary folder, then points the process-wide AppConfig and Logger at
 * it, so files and log text can be inspected from outside the class. Rows go in through ResourceDB
 * and come back through its lookups, through its own connection, or, for the table's creation
 * text, through a separate SQLiteDB. Tests that look at a finished file or at the log line for the
 * destruction first let the ResourceDB leave an inner block, because its destructor has to run
 * before those checks.
 */
#include "storage/resource_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "storage/sqlite_db.h"
#include "tests/support/test_env.h"
#include "tests/support/model_settings.h"

namespace XResource {
namespace {

namespace fs = std::filesystem;

// Compared character for character with the text SQLite keeps in sqlite_master, so the spacing
// counts too, such as the blanks before refer_name and duration. A change to the production
// statement, even in layout, has to be repeated here.
const char kCreateText[] =
    "CREATE TABLE resource (resource_id VARCHAR(64) PRIMARY KEY,create_time INTEGER,type_src "
    "INTEGER,local_modified BOOLEAN,media_type VARCHAR(64),modify_time INTEGER,remote_url "
    "VARCHAR(64),size INTEGER,md5_checksum VARCHAR(64),usn INTEGER,content_synced "
    "BOOLEAN,content_pulling BOOLEAN,deleted BOOLEAN,content_pushing BOOLEAN, refer_name "
    "VARCHAR(64), duration INTEGER,thumb_remote_url VARCHAR(64),thumb_local_url VARCHAR(64))";

// The table as files of older versions have it: without the two thumbnail columns.
const char kOldCreateText[] =
    "CREATE TABLE resource (resource_id VARCHAR(64) PRIMARY KEY,create_time INTEGER,type_src "
    "INTEGER,local_modified BOOLEAN,media_type VARCHAR(64),modify_time INTEGER,remote_url "
    "VARCHAR(64),size INTEGER,md5_checksum VARCHAR(64),usn INTEGER,content_synced "
    "BOOLEAN,content_pulling BOOLEAN,deleted BOOLEAN,content_pushing BOOLEAN, refer_name "
    "VARCHAR(64), duration INTEGER)";

using kesto::test::read_file;

// Both times are already in seconds, so the insert leaves them as they are. Later checks rely on
// these defaults: the column-name test expects size 10 and media type image/png to be still there
// after a rejected update.
ResourceObject make_row(const std::string& id, const std::string& md5 = "md5", int64_t size = 10) {
    ResourceObject r;
    r.resource_id = id;
    r.create_time = 1600000000;
    r.modify_time = 1600000001;
    r.type_src = 2;
    r.media_type = "image/png";
    r.size = size;
    r.md5_checksum = md5;
    r.refer_name = "a.png";
    return r;
}

// A user data folder of its own and the process log in a file of that folder.
class ResourceDbTest : public ::testing::Test {
protected:
    // dir_ is a member and thus already built when this body runs. The logger outlives a single
    // test, so it is reset before it gets the new file name.
    ResourceDbTest() {
        AppConfig::instance().set_user_data_dir(dir_.str());
        Logger::instance().reset_for_testing();
        Logger::instance().setLogFileName((dir_ / "commonlog.txt").string());
    }
    // The body runs before the members are destroyed, so the logger is reset while the folder with
    // its file still exists.
    ~ResourceDbTest() override { Logger::instance().reset_for_testing(); }

    std::string log() const { return read_file(dir_ / "commonlog.txt"); }
    // The path is built independently of ResourceDB, so that it can serve as the expected value:
    // user "7" gives 7/7_rss.db below the test folder.
    fs::path file_of(const std::string& uid) const { return dir_ / uid / (uid + "_rss.db"); }

    // The creation text of table `resource` in a file, read through a connection of its own.
    static std::string table_sql(const fs::path& file) {
        // Callers close their ResourceDB first, so this reads what reached the file. A file
        // without the table gives an empty string, which makes the caller's comparison fail
        // instead of throwing here.
        SQLiteDB raw;
        raw.open(file.string());
        SQLiteQuery q =
            raw.query("SELECT sql FROM sqlite_master WHERE type='table' AND name='resource'", {});
        return q.at_end() ? std::string() : q.text_value(0);
    }

    // A column name cannot be a bound parameter, so it is joined into the SQL and must come from
    // the test itself, while the id is bound. "<no row>" keeps a missing row apart from a row
    // whose column is empty or NULL.
    static std::string column_text(ResourceDB& db, const std::string& column,
                                   const std::string& id) {
        SQLiteQuery q = db.connection().query(
            "SELECT " + column + " FROM resource WHERE resource_id=?", {id});
        return q.at_end() ? std::string("<no row>") : q.text_value(0);
    }

    kesto::test::TempDir dir_;
};

TEST_F(ResourceDbTest, NewUserGetsFolderFileAndExactTable) {
    {
        // Neither the user's folder nor the file exists yet, so the constructor has to create
        // both. The block ends before the log is read because the text for the destruction is
        // written only then.
        ResourceDB db(kesto::test::user_data_dir(), "1234");
        EXPECT_EQ(db.file_name(), "1234_rss.db");
        EXPECT_EQ(fs::path(db.db_path()), file_of("1234"));
        std::vector<ResourceObject> rows;
        db.find_all(rows);
        EXPECT_TRUE(rows.empty());
    }
    ASSERT_TRUE(fs::is_regular_file(file_of("1234")));
    EXPECT_EQ(table_sql(file_of("1234")), kCreateText);
    const std::string text = log();
    EXPECT_NE(text.find("ResourceDB对象"), std::string::npos);
    EXPECT_NE(text.find("创建，路径：" + file_of("1234").string()), std::string::npos);
    EXPECT_NE(text.find("销毁"), std::string::npos);
}

TEST_F(ResourceDbTest, NonAsciiDataFolder) {
    kesto::test::TempDir other;
    // Only the path is formed here and no folder is made, so the construction must create two
    // levels, the data folder and the user's folder in it. The new setting replaces the one made
    // by the fixture.
    const fs::path root = other.path() / "数据 目录";
    AppConfig::instance().set_user_data_dir(root.string());
    {
        ResourceDB db(kesto::test::user_data_dir(), "用户");
        db.insert(make_row("a1"));
        ResourceObject row;
        EXPECT_TRUE(db.find_one("a1", row));
    }
    EXPECT_TRUE(fs::is_regular_file(root / "用户" / "用户_rss.db"));
}

TEST_F(ResourceDbTest, OldFileGetsThumbnailColumnsOnce) {
    // SQLite creates a missing file but not a missing folder, so the folder must be there before
    // the raw connection opens the file.
    fs::create_directories(dir_ / "7");
    {
        SQLiteDB raw;
        raw.open(file_of("7").string());
        raw.execute(kOldCreateText);
        raw.execute("INSERT INTO resource (resource_id, size, md5_checksum, refer_name) VALUES "
                    "('old', 5, 'abc', 'x.txt')");
    }
    { ResourceDB db(kesto::test::user_data_dir(), "7"); }
    const std::string upgraded = table_sql(file_of("7"));
    // sizeof counts the terminating zero, so subtracting 2 drops that zero and the closing
    // parenthesis. SQLite adds a column by inserting its definition as written before that
    // parenthesis, hence the quoted names directly followed by the type.
    EXPECT_EQ(upgraded, std::string(kOldCreateText, sizeof(kOldCreateText) - 2) +
                            ", \"thumb_remote_url\"varchar(64), \"thumb_local_url\"varchar(64))");
    {
        ResourceDB again(kesto::test::user_data_dir(), "7");
        ResourceObject row;
        ASSERT_TRUE(again.find_one("old", row));
        // The old row has NULL in the two added columns and in those its INSERT left out. NULL
        // reads back as an empty string or 0, so callers cannot tell it from a stored empty value.
        EXPECT_EQ(row.thumb_remote_url, "");
        EXPECT_EQ(row.thumb_local_url, "");
        EXPECT_EQ(row.media_type, "");
        EXPECT_EQ(row.create_time, 0);
        EXPECT_EQ(row.refer_name, "x.txt");
    }
    // The second construction must notice that the columns are there. Adding them again would fail
    // with a duplicate column error.
    EXPECT_EQ(table_sql(file_of("7")), upgraded);
}

TEST_F(ResourceDbTest, FileWithoutTableIsCompletedNotEmptied) {
    fs::create_directories(dir_ / "8");
    {
        SQLiteDB raw;
        raw.open(file_of("8").string());
        raw.execute("CREATE TABLE keep (v TEXT)");
        raw.execute("INSERT INTO keep VALUES ('still here')");
    }
    {
        // The file exists but lacks the resource table, so the constructor has to look for the
        // table and not just for the file. It adds what is missing and must leave other tables
        // alone.
        ResourceDB db(kesto::test::user_data_dir(), "8");
        db.insert(make_row("r1"));
        EXPECT_TRUE(db.exists("r1"));
        SQLiteQuery q = db.connection().query("SELECT v FROM keep", {});
        ASSERT_FALSE(q.at_end());
        EXPECT_EQ(q.text_value(0), "still here");
    }
    EXPECT_EQ(table_sql(file_of("8")), kCreateText);

    // An empty file (a creation cut short right after the open) is completed too.
    fs::create_directories(dir_ / "9");
    // SQLite takes a file of zero bytes for a new, empty database, so the open succeeds and only
    // the table is missing.
    std::ofstream(file_of("9")).close();
    ResourceDB db(kesto::test::user_data_dir(), "9");
    db.insert(make_row("r2"));
    EXPECT_TRUE(db.exists("r2"));
}

// Ids and checksums are stored in lower case, and times in milliseconds are cut to seconds:
// 1600000000123 becomes 1600000000. 10000000000 stays as it is, so a value of eleven digits still
// counts as seconds, and negative times pass through unchanged.
TEST_F(ResourceDbTest, InsertNormalisesIdsChecksumsAndTimes) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    ResourceObject r = make_row("ABC", "0123456789ABCDEF0123456789ABCDEF");
    r.create_time = 1600000000123;
    r.modify_time = 10000000000;
    r.media_type = "  image/png\t";
    db.insert(r);

    ResourceObject got;
    ASSERT_TRUE(db.find_one("abc", got));
    EXPECT_EQ(got.resource_id, "abc");
    EXPECT_EQ(got.md5_checksum, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(got.create_time, 1600000000);
    EXPECT_EQ(got.modify_time, 10000000000);
    EXPECT_EQ(got.media_type, "  image/png\t");  // the insert keeps blanks

    got.media_type = " audio/mpeg ";
    got.create_time = -5;
    got.modify_time = 1700000000999;
    // The update applies the same rule to times, 1700000000999 becoming 1700000000, but unlike the
    // insert it also strips blanks around the media type.
    db.update(got);
    ResourceObject again;
    ASSERT_TRUE(db.find_one("abc", again));
    EXPECT_EQ(again.media_type, "audio/mpeg");  // the update trims
    EXPECT_EQ(again.create_time, -5);
    EXPECT_EQ(again.modify_time, 1700000000);
}

// The two times, the URLs and the names all differ, so a mix-up between these columns shows. The
// size exceeds 32 bits and would be cut by a narrower read or bind. Id, checksum and times are
// chosen so that the insert's normalising leaves them alone, otherwise the two objects could not
// be equal.
TEST_F(ResourceDbTest, ReadsEveryColumnIntoItsField) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    ResourceObject r;
    r.resource_id = "id1";
    r.create_time = 11;
    r.type_src = 3;
    r.local_modified = true;
    r.media_type = "text/plain";
    r.modify_time = 12;
    r.remote_url = "http://remote";
    r.size = 5000000000LL;
    r.md5_checksum = "aa";
    r.usn = 77;
    r.content_synced = true;
    r.content_pulling = true;
    r.deleted = true;
    r.content_pushing = true;
    r.refer_name = "名字.txt";
    r.duration = 9;
    r.thumb_remote_url = "http://thumb";
    r.thumb_local_url = "/tmp/缩略图.png";
    db.insert(r);
    ResourceObject got;
    ASSERT_TRUE(db.find_one("id1", got));
    EXPECT_EQ(got.to_json(), r.to_json());
}

TEST_F(ResourceDbTest, ValuesAreBoundNotSpliced) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    // SQLite reads a double-quoted word as a column when one has that name, so a spliced "size"
    // would store the row's size instead of the word. The other names hold quotes or a backslash
    // that would break or alter spliced SQL.
    for (const std::string name : {"size", "refer_name", "say \"hi\".txt", "it's.txt", "a\\b"}) {
        SCOPED_TRACE(name);
        // The id comes from the length of the name, and the lengths 4, 10, 12, 8 and 3 all differ,
        // so the primary key is not violated. The checks after the loop use id-4, the row for
        // "size".
        ResourceObject r = make_row("id-" + std::to_string(name.size()));
        r.refer_name = name;
        r.remote_url = name;
        db.insert(r);
        ResourceObject got;
        ASSERT_TRUE(db.find_one(r.resource_id, got));
        EXPECT_EQ(got.refer_name, name);
        EXPECT_EQ(got.remote_url, name);
        db.update(got);
        ASSERT_TRUE(db.find_one(r.resource_id, got));
        EXPECT_EQ(got.refer_name, name);
        db.update_col_data(r.resource_id, "thumb_remote_url", name);
        EXPECT_EQ(column_text(db, "thumb_remote_url", r.resource_id), name);
    }
    // A name that is no column fails instead of changing another column.
    EXPECT_THROW(db.update_col_data("id-4", "size\"=1, \"media_type", "x"), SQLiteException);
    // Placed between double quotes without escaping, that column name would have turned one
    // assignment into two, setting size to 1 and media_type to x. The row must still hold what
    // make_row gave it.
    ResourceObject got;
    ASSERT_TRUE(db.find_one("id-4", got));
    EXPECT_EQ(got.size, 10);
    EXPECT_EQ(got.media_type, "image/png");
}

// save() decides between insert and update by looking the id up, and this has to ignore case just
// as the stored id does. Otherwise the second save of "MiXeD" would try to insert "mixed" again
// and hit the primary key.
TEST_F(ResourceDbTest, SaveInsertsThenUpdatesWhateverTheIdsCase) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    ResourceObject r = make_row("lower");
    db.save(r);
    r.usn = 5;
    db.save(r);
    ResourceObject mixed = make_row("MiXeD");
    db.save(mixed);
    mixed.usn = 7;
    db.save(mixed);  // stored as "mixed": the second save finds it and updates
    std::vector<ResourceObject> rows;
    db.find_all(rows);
    ASSERT_EQ(rows.size(), 2u);
    for (const ResourceObject& row : rows) EXPECT_EQ(row.usn, row.resource_id == "lower" ? 5 : 7) << row.resource_id;
    for (const char* id : {"MiXeD", "mixed", "MIXED"}) {
        ResourceObject got;
        EXPECT_TRUE(db.exists(id)) << id;
        ASSERT_TRUE(db.find_one(id, got)) << id;
        EXPECT_EQ(got.resource_id, "mixed");
    }
    db.remove_hard("MIXED");
    EXPECT_FALSE(db.exists("mixed"));
}

TEST_F(ResourceDbTest, UpdateKeepsTheLocalThumbnailWhenEmpty) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    ResourceObject r = make_row("t");
    r.thumb_local_url = "/thumbs/one.png";
    db.insert(r);
    // An empty local path means "leave the stored one", so an update cannot clear this column. The
    // remote address in the same call is written as usual, and a local path that is not empty
    // replaces the old one.
    r.thumb_local_url = "";
    r.thumb_remote_url = "http://new";
    db.update(r);
    ResourceObject got;
    ASSERT_TRUE(db.find_one("t", got));
    EXPECT_EQ(got.thumb_local_url, "/thumbs/one.png");
    EXPECT_EQ(got.thumb_remote_url, "http://new");
    r.thumb_local_url = "/thumbs/two.png";
    db.update(r);
    ASSERT_TRUE(db.find_one("t", got));
    EXPECT_EQ(got.thumb_local_url, "/thumbs/two.png");
}

TEST_F(ResourceDbTest, SingleColumnUpdates) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    db.insert(make_row("c"));
    // A negative duration is stored as 0.
    db.update_duration("c", -5);
    db.update_content_pulling("c", true);
    db.update_content_pushing("c", true);
    ResourceObject got;
    ASSERT_TRUE(db.find_one("c", got));
    EXPECT_EQ(got.duration, 0);
    EXPECT_TRUE(got.content_pulling);
    EXPECT_TRUE(got.content_pushing);
    db.update_duration("c", 42);
    // The reset clears the two transfer flags on the rows but keeps other data, so the duration of
    // 42 set just before must survive.
    db.reset_all_resources_status();
    ASSERT_TRUE(db.find_one("c", got));
    EXPECT_EQ(got.duration, 42);
    EXPECT_FALSE(got.content_pulling);
    EXPECT_FALSE(got.content_pushing);
}

TEST_F(ResourceDbTest, RemovalAndModifiedRows) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    db.insert(make_row("keep"));
    db.insert(make_row("soft"));
    db.insert(make_row("hard"));
    // Removing an id that has no row is no error.
    EXPECT_NO_THROW(db.remove_soft("nobody"));
    // A soft removal keeps the row and marks it as deleted and locally modified, which is why
    // find_all_modified() still returns it below. The hard removal deletes the row, so it cannot
    // appear there.
    db.remove_soft("soft");
    db.remove_hard("hard");
    EXPECT_FALSE(db.exists("hard"));

    std::vector<ResourceObject> modified = {make_row("already there")};
    db.find_all_modified(modified);  // appended, not replaced
    ASSERT_EQ(modified.size(), 2u);
    EXPECT_EQ(modified[1].resource_id, "soft");
    EXPECT_TRUE(modified[1].deleted);
    EXPECT_TRUE(modified[1].local_modified);
}

TEST_F(ResourceDbTest, LookUpByChecksumAndSize) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    db.insert(make_row("one", "abcd", 10));
    db.insert(make_row("two", "abcd", 10));
    db.insert(make_row("other size", "abcd", 11));

    std::vector<ResourceObject> rows;
    // The result true says that the search ran, not that something was found: the search for
    // soft-deleted data below returns true with no rows. Callers must look at the vector.
    EXPECT_TRUE(db.find_all_with_md5_and_size("abcd", 10, rows));
    ASSERT_EQ(rows.size(), 1u);  // at most one
    // rows is not cleared in between, so a size of 1 means that this search added nothing.
    // Checksums are stored in lower case but not lowered for the search, so callers must pass them
    // in lower case.
    EXPECT_TRUE(db.find_all_with_md5_and_size("ABCD", 10, rows));
    EXPECT_EQ(rows.size(), 1u);  // the checksum is compared as given

    db.remove_soft("other size");
    rows.clear();
    EXPECT_TRUE(db.find_all_with_md5_and_size("abcd", 11, rows));
    EXPECT_TRUE(rows.empty());  // soft-deleted rows do not count

    // The single-row lookups differ from the list lookup: they return false when no row matches
    // and leave the caller's object as it was.
    ResourceObject untouched = make_row("sentinel");
    EXPECT_FALSE(db.find_one_with_md5_and_size("abcd", 11, untouched));
    EXPECT_EQ(untouched.resource_id, "sentinel");
    EXPECT_FALSE(db.find_one("missing", untouched));
    EXPECT_EQ(untouched.resource_id, "sentinel");
}

// The code depends on the method and not on the argument: an empty id gives 3 from the lookups and
// updates of a row, but 4 from exists() and the removals. Callers that branch on the code need
// this split kept.
TEST_F(ResourceDbTest, ArgumentFailuresCarryTheirCodesAndTexts) {
    ResourceDB db(kesto::test::user_data_dir(), "1");
    const std::string data = "RESOURCE_DB_ERR_INVALID_DATA[3]: 无效的资源对象。";
    const std::string param = "RESOURCE_DB_ERR_INVALID_PARAM[4]: 无效的参数。";
    ResourceObject row;
    std::vector<ResourceObject> rows;
    struct Case {
        const char* name;
        std::function<void()> call;
        int code;
        // A reference, so it must name a string that outlives the list, as data and param do. A
        // literal in a case would leave it pointing to a destroyed temporary.
        const std::string& message;
    };
    const std::vector<Case> cases = {
        {"insert", [&] { db.insert(ResourceObject()); }, 3, data},
        {"update", [&] { db.update(ResourceObject()); }, 3, data},
        {"find_one", [&] { db.find_one("", row); }, 3, data},
        {"update_col_data", [&] { db.update_col_data("", "usn", "1"); }, 3, data},
        {"update_content_pulling", [&] { db.update_content_pulling("", true); }, 3, data},
        {"update_content_pushing", [&] { db.update_content_pushing("", true); }, 3, data},
        {"update_duration", [&] { db.update_duration("", 1); }, 3, data},
        {"exists", [&] { db.exists(""); }, 4, param},
        {"remove_hard", [&] { db.remove_hard(""); }, 4, param},
        {"remove_soft", [&] { db.remove_soft(""); }, 4, param},
        {"find_one_with_md5_and_size", [&] { db.find_one_with_md5_and_size("", 1, row); }, 4,
         param},
        {"find_all_with_md5_and_size", [&] { db.find_all_with_md5_and_size("", 1, rows); }, 4,
         param},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call returns normally. An exception of an unrelated type is
            // not caught here and ends the test as a failure.
            ADD_FAILURE() << "nothing thrown";
        } catch (const ResourceDBException& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(e.get_message(), c.message);
        }
    }
    EXPECT_EQ(ResourceDBException(1, "failed to open resource data base").message(),
              "RESOURCE_DB_ERROR_FAILED_TO_OPEN_DB[1]: failed to open resource data base");
    // A number without a name keeps its value in the text, so it can still be traced.
    EXPECT_EQ(ResourceDBException(9, "x").message(), "UNKNOWN_ERROR[9]: x");
    EXPECT_EQ(ResourceDBException(-1, "x").message(), "UNKNOWN_ERROR[-1]: x");
}

TEST_F(ResourceDbTest, AFileThatCannotBeReadFailsTheConstruction) {
    // This makes 5_rss.db itself a folder. SQLite cannot open that as a database, and the
    // constructor passes the SQLiteException on instead of leaving a half-usable object.
    fs::create_directories(file_of("5"));  // a folder where the file should be
    EXPECT_THROW(ResourceDB db(kesto::test::user_data_dir(), "5"), SQLiteException);
}

}  // namespace
}  // namespace XResource
