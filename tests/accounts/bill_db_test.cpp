// The accounting book on disk: file, encryption, schema, seed book, views, and the finds.

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <json/json.h>

#include "tests/accounts/bill_test_util.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace kesto::test {
namespace {

using BillDbTest = BillBookTest;

// Serves twice: as the name the seed row must hold, and as the plain text that must not turn up in
// the encrypted file or in the command-line tool's output.
const char kSeedName[] = "支出账本";

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, so a
// caller that searches for absent text must first check that something was read.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The two views exactly as the book's peers create them.
const char kViewBillBook[] =
    "CREATE VIEW IF NOT EXISTS view_bill_book AS\t\tSELECT id,\t\tname,\t\tis_default,\t\tincome,\t"
    "\texpend,\t\tweek_budget,\t\tmouth_budget,\t\tseason_budget,\t\tyear_budget,\t\tremark,\t"
    "\tbackground_pattern_local,\t    create_time,\t\tinitial_date\t\tFROM(\t\t(\t\t\tSELECT a.id,\t"
    "\t\ta.name,\t\t\ta.remark,\t\t\ta.is_default,\t\t\ta.initial_date,\t\t\ta.create_time,\t"
    "\t\ta.background_pattern_local\t\t\tFROM billbook a\t\t\tWHERE a.deleted = 0\t\t\t)\t\t"
    "\tc\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT sum(b.money) AS income,\t\t\t\tbill_book_id\t\t"
    "\t\tFROM billitem b\t\t\t\tWHERE b.type = 1 AND\t\t\t\tdeleted = 0\t\t\t\tGROUP BY bill_book_id\t"
    "\t\t)\t\t\td ON c.id = d.bill_book_id\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT sum(b.money) AS expend,\t"
    "\t\t\tbill_book_id AS book_id\t\t\t\tFROM billitem b\t\t\t\tWHERE b.type = 0 AND\t\t\t"
    "\tdeleted = 0\t\t\t\tGROUP BY bill_book_id\t\t\t)\t\t\te ON c.id = e.book_id\t\t\tLEFT JOIN\t"
    "\t\t(\t\t\t\tSELECT budget_total AS week_budget,\t\t\t\tbill_book_id AS book_id_week\t"
    "\t\t\tFROM billbudget\t\t\t\tWHERE type = 0 AND deleted = 0\t\t\t)\t\t\tf ON c.id = f.book_id_week\t"
    "\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS mouth_budget,\t\t\t\tbill_book_id AS book_id_mouth\t"
    "\t\t\tFROM billbudget\t\t\t\tWHERE type = 1 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_mouth\t"
    "\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS season_budget,\t\t\t\tbill_book_id AS book_id_season\t"
    "\t\t\tFROM billbudget\t\t\t\tWHERE type = 2 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_season\t"
    "\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT budget_total AS year_budget,\t\t\t\tbill_book_id AS book_id_year\t"
    "\t\t\tFROM billbudget\t\t\t\tWHERE type = 3 AND deleted = 0\t\t\t)\t\t\tf ON c.id = book_id_year\t"
    "\t);\t";
// Subquery c lists the days that have a live item of either type; expenses and incomes are then
// left-joined by book and day. A day with only one type therefore keeps its row, with NULL on the
// other side, and two books' totals for one day stay apart.
const char kViewDaily[] =
    "CREATE VIEW IF NOT EXISTS view_bill_of_daily_income_and_expenditure AS  select   book_id,expend,income,record_date,expend_record_date, income_record_date from (\t"
    "\t(select * from\t\t((SELECT bill_book_id as book_id, substr(record_time, 1, 10) as  record_date FROM billitem where deleted = 0 group by bill_book_id, record_date order by record_date desc) c\t"
    "\t\tleft join\t\t\t(SELECT bill_book_id,\t\t\t\tsubstr(record_time, 1, 10) as  expend_record_date,\t"
    "\t\t\tsum(money) as expend\t\t\t\tFROM billitem where type = 0 and deleted = 0 group by bill_book_id, expend_record_date order by expend_record_date desc) a on c.book_id = a.bill_book_id and c.record_date = a.expend_record_date))e\t"
    "\tleft join\t\t(SELECT bill_book_id,\t\t\tsubstr(record_time, 1, 10) as  income_record_date,\t"
    "\t\tsum(money) as income\t\t\tFROM billitem where type = 1 and deleted = 0 group by bill_book_id, income_record_date order by income_record_date desc) b on e.record_date = b.income_record_date and e.book_id = b.bill_book_id)\t"
    "\t\torder by record_date desc";

// "name:I|V[:N][:P]" per column (INTEGER or VARCHAR(64), NOT NULL, primary key), ","-joined,
// as PRAGMA table_info reports them; "!" marks a column with a default value.
std::string columns_of(CBillDB& book, const std::string& table) {
    SQLiteQuery q = book.connection().query("PRAGMA table_info(" + table + ")");
    std::string out;
    for (; !q.at_end(); q.advance()) {
        std::string type = q.text_value(2);
        // A declared type other than the two expected is printed as it stands: a TEXT column `x`
        // gives "x:TEXT", so it fails the comparison instead of passing as V.
        out += (out.empty() ? "" : ",") + q.text_value(1) + ":" +
               (type == "INTEGER" ? "I" : type == "VARCHAR(64)" ? "V" : type);
        if (q.int_value(3)) out += ":N";
        if (q.int_value(5)) out += ":P";
        // SQLite reports NULL here when the column has no default. No expected text holds a "!",
        // so a default added to a column fails the schema test.
        if (!q.is_null(4)) out += "!";
    }
    return out;
}

// A CREATE statement as SQLite keeps it: without "IF NOT EXISTS", the final ";" and blanks.
std::string as_stored(std::string sql) {
    const std::string clause = "IF NOT EXISTS ";
    size_t at = sql.find(clause);
    // Only the first occurrence goes, which is the one in front of the view's name.
    if (at != std::string::npos) sql.erase(at, clause.size());
    // Blanks and semicolons are taken off in one loop because they alternate: the book view ends
    // in ");" and a tab, so the tab goes, then the ";", and the ")" stops it. The cast is needed
    // since std::isspace is undefined for negative char values.
    while (!sql.empty() && (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
        sql.pop_back();
    return sql;
}

// Opens the same book three times, so that the constructor's seeding meets a new file, then a
// table whose one row is soft-deleted, then an empty table.
TEST_F(BillDbTest, SignedOutUserGetsTheSeedBookOnce) {
    auto book = open("-100");
    EXPECT_EQ(dir_.str() + "/-100/-100_account.db", book->database_path());
    EXPECT_EQ(dir_.str() + "/-100/note-data/resourcebill", book->resource_dir());
    EXPECT_TRUE(fs::is_directory(book->resource_dir()));
    ASSERT_EQ(1, count(*book, "billbook"));
    SQLiteQuery row = book->connection().query(
        "SELECT id,name,create_time,modify_time,initial_date,usn,modified,is_default,deleted,"
        "background_pattern,remark FROM billbook");
    EXPECT_EQ("0000000000000000", row.text_value(0));
    EXPECT_EQ(kSeedName, row.text_value(1));
    EXPECT_EQ("2024-07-09 17:12:33", row.text_value(2));
    EXPECT_EQ("2024-07-20 00:06:04", row.text_value(3));
    EXPECT_EQ(20, row.int_value(4));
    EXPECT_EQ(40, row.int_value(5));
    EXPECT_EQ(0, row.int_value(6));
    EXPECT_EQ(1, row.int_value(7));
    EXPECT_EQ(0, row.int_value(8));
    EXPECT_EQ("", row.text_value(9));
    // The query was never advanced past its row, so it is finished by hand before the book is used
    // further.
    row.finish();

    // The view lists it with NULL totals and budgets.
    SQLiteQuery view = book->connection().query("SELECT * FROM view_bill_book");
    ASSERT_FALSE(view.at_end());
    EXPECT_EQ("0000000000000000", view.text_value(0));
    // Columns 3 to 8 of the view are income, expend and the week, mouth, season and year budgets.
    // The left joins find no items or budgets for the seed book, which leaves them NULL rather
    // than 0.
    for (int c = 3; c <= 8; ++c) EXPECT_TRUE(view.is_null(c)) << c;
    view.finish();

    // Soft-deleted: no second seed. Emptied by other means: seeded again.
    book->connection().execute("UPDATE billbook SET deleted=1");
    // Assignment evaluates its right side first, so without this reset the new book would be
    // opened while the old one still held the file.
    book.reset();
    book = open("-100");
    EXPECT_EQ(1, count(*book, "billbook"));
    book->connection().execute("DELETE FROM billbook");
    book.reset();
    book = open("-100");
    EXPECT_EQ(1, count(*book, "billbook"));
    // A live row shows that this is a newly made seed, as the former one had been marked deleted
    // before it was removed.
    EXPECT_EQ("0", scalar(*book, "SELECT deleted FROM billbook"));
}

TEST_F(BillDbTest, SignedInUserGetsAnEmptyBookAndReopeningChangesNothing) {
    auto book = open("u1");
    const char* tables[] = {"billicon",   "billcommoncategory", "billusercategory", "billitem",
                            "billbook",   "billbudget",         "accountingvoucher"};
    for (const char* t : tables) {
        EXPECT_EQ("table", scalar(*book, "SELECT type FROM sqlite_master WHERE name=?", {t})) << t;
        EXPECT_EQ(0, count(*book, t)) << t;
    }
    for (const char* v : {"view_bill_book", "view_bill_of_daily_income_and_expenditure"})
        EXPECT_EQ("view", scalar(*book, "SELECT type FROM sqlite_master WHERE name=?", {v})) << v;
    // Joins the SQL of the tables, the views and the day index into one text to compare after
    // reopening. The indexes SQLite makes itself for text keys have a NULL sql, which group_concat
    // skips.
    std::string schema = scalar(*book, "SELECT group_concat(sql, '|') FROM sqlite_master");

    // This row must survive the reopening: the schema text alone would also match if the tables
    // had been dropped and created again.
    ASSERT_TRUE(book->insert_update_bill_book_by_arr(R"([{"id":"b1","name":"n"}])"));
    book.reset();
    book = open("u1");
    EXPECT_EQ(schema, scalar(*book, "SELECT group_concat(sql, '|') FROM sqlite_master"));
    EXPECT_EQ(1, count(*book, "billbook"));
    EXPECT_EQ(std::string::npos, log_text().find("Create tables failed!"));
    // The destructor writes the line looked for next, so the book has to be gone before the log is
    // read.
    book.reset();
    EXPECT_NE(std::string::npos, log_text().find("CBillDB::~CBillDB: CBillDB对象")) << log_text();
}

// Runs the sqlite3 command-line tool (no key) and returns its exit status; `output` gets what it
// wrote.
int sqlite3_cli(const std::string& path, const std::string& sql, std::string& output,
                const fs::path& scratch) {
    // One scratch file is overwritten by each run, so `output` holds the text of the latest
    // command only.
    fs::path out = scratch / "cli_output.txt";
    // Path and statement stand between single quotes for the shell, so neither may contain one;
    // the statements passed in use numbers for that reason. Error text is merged into the output,
    // where FileIsEncrypted looks for "not a database".
    std::string command = "sqlite3 '" + path + "' '" + sql + "' >'" + out.string() + "' 2>&1";
    // This is the raw value of std::system, not a decoded exit code; callers may only compare it
    // with 0.
    int status = std::system(command.c_str());
    output = file_bytes(out.string());
    return status;
}

TEST_F(BillDbTest, FileIsEncrypted) {
    // The tool itself works: it reads a plain file.
    std::string output;
    std::string plain = (dir_ / "plain.db").string();
    // Must hold before the rest means anything: a missing tool would also give the nonzero status
    // that is expected for the encrypted file.
    ASSERT_EQ(0, sqlite3_cli(plain, "CREATE TABLE t(x); INSERT INTO t VALUES(42); SELECT x FROM t;",
                             output, dir_.path()))
        << output;
    ASSERT_EQ("42\n", output);

    std::string path;
    {
        // The inner scope closes the book, so the raw bytes are read only after its destructor has
        // run.
        auto book = open("-100");
        path = book->database_path();
        ASSERT_TRUE(book->insert_update_bill_item_by_arr(
            R"([{"id":"i1","bill_book_id":"0000000000000000","remark":"plain-remark-text"}])"));
    }
    std::string bytes = file_bytes(path);
    // Searching an empty text would satisfy the four checks below without proving anything.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(std::string::npos, bytes.find(kSeedName)) << "the seed book's name is readable";
    EXPECT_EQ(std::string::npos, bytes.find("plain-remark-text"));
    // A plain SQLite file starts with this text, and its schema page holds the CREATE statements,
    // so the two searches cover the header and the schema besides the row data above.
    EXPECT_EQ(std::string::npos, bytes.find("SQLite format 3"));
    EXPECT_EQ(std::string::npos, bytes.find("CREATE TABLE"));

    // The command-line tool without the key cannot read it.
    EXPECT_NE(0, sqlite3_cli(path, "SELECT name FROM billbook;", output, dir_.path()));
    EXPECT_NE(std::string::npos, output.find("not a database")) << output;
    EXPECT_EQ(std::string::npos, output.find(kSeedName)) << output;

    // With the key it opens again.
    auto again = open("-100");
    std::vector<BillBookObj> books;
    // Reading the seed name back shows that the bytes were unreadable for lack of the key, not
    // because the content was lost.
    ASSERT_TRUE(again->billbook_find_all(books));
    ASSERT_EQ(1u, books.size());
    EXPECT_EQ(kSeedName, books[0].name);
}

// Compares whole texts rather than single properties, so an added, missing, renamed or reordered
// column fails as surely as a changed type.
TEST_F(BillDbTest, SchemaIsExactlyTheSharedOne) {
    auto book = open("u1");
    struct Table { const char* name; const char* columns; };
    const Table tables[] = {
        {"billicon", "id:I:P,path:V:N,localPath:V,weight:I:N,create_time:V:N,modify_time:V:N,"
                     "deleted:I:N"},
        {"billcommoncategory", "id:I:P,name:V:N,bill_icon_id:I:N,type:I:N,create_time:V:N,"
                               "modify_time:V:N,deleted:I:N"},
        {"billusercategory", "id:V:P,usn:I:N,bill_icon_id:I:N,bill_book_id:V:N,name:V:N,type:I:N,"
                             "week_budget:I:N,month_budget:I:N,season_budget:I:N,year_budget:I:N,"
                             "use_time:V:N,create_time:V:N,modify_time:V:N,deleted:I:N,modified:I:N"},
        {"billitem", "id:V:P,usn:I:N,bill_account_id:V:N,bill_book_id:V:N,bill_category_id:V:N,"
                     "type:I:N,money:I:N,remark:V,resource_path:V,record_time:V:N,create_time:V:N,"
                     "modify_time:V:N,deleted:I:N,modified:I:N,resource_path_local:V"},
        {"billbook", "id:V:P,name:V:N,background_pattern:V,background_pattern_local:V,"
                     "create_time:V:N,modify_time:V:N,remark:V,initial_date:I:N,usn:I:N,"
                     "modified:I:N,is_default:I:N,deleted:I:N"},
        {"billbudget", "id:V:P,bill_book_id:V:N,create_time:V:N,modify_time:V:N,usn:I:N,"
                       "budget_total:I:N,type:I:N,deleted:I:N,modified:I:N"},
        {"accountingvoucher", "id:V:P,bill_item_id:V:N,create_time:V,modify_time:V,"
                              "md5_checksum:V:N,media_type:V:N,path:V,local_path:V,refer_name:V,"
                              "deleted:I:N,size:I:N,usn:I:N"},
    };
    for (const Table& t : tables) {
        // In the expected text "id:V:P,name:V:N" means a VARCHAR(64) primary key without a
        // declared NOT NULL, followed by a VARCHAR(64) that has one.
        EXPECT_EQ(t.columns, columns_of(*book, t.name)) << t.name;
        EXPECT_EQ("0", scalar(*book, "SELECT count(*) FROM pragma_foreign_key_list(?)", {t.name}));
    }
    // Besides the primary keys SQLite makes for text ids, one index of the items by day, which
    // a file that lacks it gets when it is opened.
    const std::string index_query =
        "SELECT group_concat(name || ':' || sql) FROM sqlite_master WHERE type='index' AND "
        "sql IS NOT NULL";
    // The query joins name and SQL of the indexes that have SQL, so this is the full expected
    // result: a second explicit index would lengthen the text and fail. The indexed expression is
    // the same substr() by which the daily view cuts out the day.
    const std::string day_index =
        "billitem_record_day:CREATE INDEX billitem_record_day ON billitem(substr(record_time, 1, 10))";
    EXPECT_EQ(day_index, scalar(*book, index_query));
    book->connection().execute("DROP INDEX billitem_record_day");
    // A second book is opened on the file while the first stays open, and lives until the end of
    // this statement. Its constructor must put the index back before scalar() looks for it.
    EXPECT_EQ(day_index, scalar(*open("u1"), index_query));
    // Matches the seven entries of `tables`. SQLite's own tables count as well: an AUTOINCREMENT
    // key would bring in sqlite_sequence and make it 8.
    EXPECT_EQ("7", scalar(*book, "SELECT count(*) FROM sqlite_master WHERE type='table'"));

    // The views: their exact texts and their columns ("mouth_budget" spelled so).
    EXPECT_EQ(as_stored(kViewBillBook),
              scalar(*book, "SELECT sql FROM sqlite_master WHERE name='view_bill_book'"));
    EXPECT_EQ(as_stored(kViewDaily),
              scalar(*book, "SELECT sql FROM sqlite_master WHERE "
                            "name='view_bill_of_daily_income_and_expenditure'"));
    EXPECT_EQ("id,name,is_default,income,expend,week_budget,mouth_budget,season_budget,year_budget,"
              "remark,background_pattern_local,create_time,initial_date",
              scalar(*book, "SELECT group_concat(name) FROM pragma_table_info('view_bill_book')"));
    EXPECT_EQ("book_id,expend,income,record_date,expend_record_date,income_record_date",
              scalar(*book, "SELECT group_concat(name) FROM "
                            "pragma_table_info('view_bill_of_daily_income_and_expenditure')"));
}

TEST_F(BillDbTest, FileWithoutTheKeyIsSetAsideAndTheBookMadeAnew) {
    // A plain SQLite file where the book belongs is no book under the key: it is kept whole as
    // "<file>.bad", named in the log, and a new book takes its place.
    fs::create_directories(dir_ / "u1");
    const fs::path file = dir_ / "u1" / "u1_account.db";
    std::string output;
    // The plain file has to exist before open(), which would otherwise just create a book. Its
    // single row is the mark by which the set-aside file is recognised below.
    ASSERT_EQ(0, sqlite3_cli(file.string(), "CREATE TABLE other(x); INSERT INTO other VALUES(1);", output,
                             dir_.path()))
        << output;
    auto book = open("u1");
    // Storing an item shows that the new file has its tables and takes writes, not merely that
    // opening it raised nothing.
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(R"([{"id":"i1","bill_book_id":"b"}])"));
    EXPECT_NE(std::string::npos, log_text().find("存储文件已损坏，已移至 " + file.string() + ".bad")) << log_text();
    // The tool reads this file without a key, so it is the original plain database that was moved
    // and not a copy of the new book.
    ASSERT_EQ(0, sqlite3_cli(file.string() + ".bad", "SELECT x FROM other;", output, dir_.path())) << output;
    EXPECT_EQ("1\n", output);
}

// A book cut short or overwritten is named as damaged, with the file, kept as "<file>.bad" and
// made anew; an emptied book only lacks its tables, and gets them back.
TEST_F(BillDbTest, DamagedBookIsNamedAsDamaged) {
    // `damaged` chooses between two outcomes: true expects the file to be set aside, false expects
    // it to stay in place and have its tables made again. The lambdas capture nothing, which lets
    // them convert to the plain function pointer.
    const struct {
        const char* name;
        void (*damage)(const fs::path& file);
        bool damaged;
    } cases[] = {
        {"cut inside its first page", [](const fs::path& file) { fs::resize_file(file, 1000); }, true},
        {"cut after its first page", [](const fs::path& file) { fs::resize_file(file, 4096); }, true},
        {"overwritten with random bytes",
         [](const fs::path& file) {
             // A fixed seed gives the same bytes on each run, so a failure can be repeated.
             std::mt19937 random(7);
             std::string bytes(16384, '\0');
             for (char& c : bytes) c = static_cast<char>(random());
             // The stream is a temporary, so it is flushed and closed at the end of this
             // statement, before the file is read or opened again.
             std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
         },
         true},
        {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a user of its own, "damaged1" to "damaged4", so a ".bad" file left by one
        // case cannot satisfy or spoil the check of the next.
        const std::string uid = "damaged" + std::to_string(++serial);
        std::string path;
        {
            // The scope ends before the damage is done, so no open connection can write its pages
            // back over it.
            auto book = open(uid);
            ASSERT_TRUE(book->insert_update_bill_item_by_arr(
                R"([{"id":"i1","bill_book_id":"b","money":100,"record_time":"2024-07-09 10:00:00"}])"));
            path = book->database_path();
        }
        // The cuts at 1000 and 4096 bytes only remove content if the file was longer than that.
        // With more than 8192 bytes, each of them loses at least half of it.
        ASSERT_GT(fs::file_size(path), 8192u);
        c.damage(path);
        // Taken after the damage and before the reopening, for the comparison that shows the
        // set-aside file was moved unchanged.
        const std::string damaged_bytes = kesto::test::read_file(path);
        // The log still holds the lines of earlier cases, so its length is noted here and only
        // what follows is searched.
        const size_t before = log_text().size();
        auto book = open(uid);
        BillItemObj item;
        // The old item is gone in each case, the emptied file included: its tables come back, but
        // without rows.
        EXPECT_FALSE(book->billitem_find_all_by_biilitem_id("i1", item));
        EXPECT_TRUE(book->insert_update_bill_item_by_arr(R"([{"id":"i2","bill_book_id":"b"}])"));
        const std::string log = log_text().substr(before);
        // Compares two truth values, so one line serves both outcomes: the message must be there
        // for a damaged file and absent for the emptied one.
        EXPECT_EQ(c.damaged, log.find("存储文件已损坏，已移至 " + path + ".bad 并重新建立：" + path + "：") !=
                                 std::string::npos)
            << log;
        EXPECT_EQ(c.damaged, fs::exists(path + ".bad"));
        if (c.damaged) {
            EXPECT_EQ(kesto::test::read_file(path + ".bad"), damaged_bytes);
        }
        // The opposite of the check above: a case logs either the move to ".bad" or the rebuilding
        // of tables, not both.
        EXPECT_EQ(!c.damaged, log.find("存储文件缺少数据表，重新建表：" + path) != std::string::npos) << log;
    }
}

TEST_F(BillDbTest, UnwritableFolderFailsTheConstruction) {
    // The user's folder is a file: the book cannot be created.
    std::ofstream(dir_ / "blocked") << "x";
    // The constructor lets the SQLiteException itself out, whereas a find that fails on an open
    // book raises BillDBException, as the tests further down expect.
    EXPECT_THROW(CBillDB(kesto::test::user_data_dir(), "blocked", kesto::test::bill_icon_dir()), SQLiteException);
}

TEST_F(BillDbTest, ViewsListBudgetsAndDailyTotals) {
    auto book = open();
    ASSERT_TRUE(book->insert_update_bill_book_by_arr(R"([{"id":"b1","name":"one"}])"));
    // Two live week budgets (type 0) and one deleted year budget (type 3): the former double the
    // book's row, the latter must leave its column NULL.
    ASSERT_TRUE(book->insert_update_bill_budget_by_arr(
        R"([{"id":"w1","bill_book_id":"b1","type":0,"budget_total":100},)"
        R"( {"id":"w2","bill_book_id":"b1","type":0,"budget_total":200},)"
        R"( {"id":"y1","bill_book_id":"b1","type":3,"budget_total":900,"deleted":1}])"));
    ASSERT_TRUE(book->insert_update_bill_item_by_arr(
        R"([{"id":"e","bill_book_id":"b1","type":0,"money":1234,"record_time":"2024-07-09 08:00:00"},)"
        R"( {"id":"i","bill_book_id":"b1","type":1,"money":5000,"record_time":"2024-07-09 09:00:00"},)"
        R"( {"id":"x","bill_book_id":"b1","type":0,"money":7,"record_time":"2024-07-09 10:00:00","deleted":1},)"
        R"( {"id":"j","bill_book_id":"b1","type":1,"money":300,"record_time":"2024-07-10 09:00:00"}])"));

    // Two live week budgets: the book is listed twice.
    EXPECT_EQ("2", scalar(*book, "SELECT count(*) FROM view_bill_book"));
    EXPECT_EQ("100,200", scalar(*book, "SELECT group_concat(week_budget) FROM (SELECT week_budget "
                                       "FROM view_bill_book ORDER BY week_budget)"));
    // ifnull turns the NULL into an empty text, whereas a counted y1 would show as 900.
    EXPECT_EQ("", scalar(*book, "SELECT ifnull(year_budget,'') FROM view_bill_book"));
    // The view sums items per book before it joins the budgets, so the second week budget repeats
    // the 1234 on another row and does not raise it to 2468. The deleted 7 is left out.
    EXPECT_EQ("1234", scalar(*book, "SELECT expend FROM view_bill_book"));
    // 5000 and 300 from two different days: this view totals a book over its whole time.
    EXPECT_EQ("5300", scalar(*book, "SELECT income FROM view_bill_book"));

    // Fields are read by position in the order the schema test fixes: 0 book_id, 1 expend, 2
    // income, 3 record_date, 4 expend_record_date, 5 income_record_date.
    SQLiteQuery day = book->connection().query(
        "SELECT * FROM view_bill_of_daily_income_and_expenditure");
    ASSERT_FALSE(day.at_end());  // newest day first
    EXPECT_EQ("2024-07-10", day.text_value(3));
    EXPECT_TRUE(day.is_null(1));  // income only: expend and its date are NULL
    EXPECT_TRUE(day.is_null(4));
    EXPECT_EQ(300, day.int64_value(2));
    day.advance();
    ASSERT_FALSE(day.at_end());
    EXPECT_EQ("b1", day.text_value(0));
    EXPECT_EQ(1234, day.int64_value(1));  // the deleted 0.07 is left out
    EXPECT_EQ(5000, day.int64_value(2));
    EXPECT_EQ("2024-07-09", day.text_value(3));
    EXPECT_EQ("2024-07-09", day.text_value(4));
    EXPECT_EQ("2024-07-09", day.text_value(5));
    day.advance();
    // The three live items fall on two days of one book, which makes exactly two rows.
    EXPECT_TRUE(day.at_end());
}

// ---- finds ----

TEST_F(BillDbTest, FindsOnAnEmptyBook) {
    auto book = open();
    std::vector<BillIconObj> icons;
    std::vector<BillItemObj> items;
    std::vector<BillBookObj> books;
    std::vector<BillBookViewObj> views;
    std::vector<AccountingVoucherObj> vouchers;
    std::map<std::string, BillUserCategoryObj> categories;
    // For the finds that fill a list, true means that the read succeeded, even with nothing found.
    // The finds of a single record below return false when there is none.
    EXPECT_TRUE(book->billIcon_find_all(icons));
    EXPECT_TRUE(book->billitem_find_all_by_date("2024-07-09", 0, items));
    EXPECT_TRUE(book->billbook_find_all(books));
    EXPECT_TRUE(book->billbook_find_all(views));
    EXPECT_TRUE(book->accountingvoucher_find_all(vouchers));
    book->billusercategory_find_all_by_type_book("('b1')", categories);
    EXPECT_TRUE(icons.empty() && items.empty() && books.empty() && views.empty() &&
                vouchers.empty() && categories.empty());
    BillItemObj item;
    // A marker: a find that misses must leave the caller's object as it was, not reset it.
    item.remark = "untouched";
    EXPECT_FALSE(book->billitem_find_all_by_biilitem_id("nope", item));
    EXPECT_EQ("untouched", item.remark);
    BillUserCategoryObj category;
    EXPECT_FALSE(book->billusercategory_find_one_by_category_id("nope", category));

    // An empty id is refused with a log line, without a statement.
    EXPECT_FALSE(book->billitem_find_all_by_biilitem_id("", item));
    EXPECT_NE(std::string::npos,
              log_text().find("[error]:CBillDB::billitem_find_all_by_biilitem_idbill_id isnull error"));
}

// Gives each test a freshly filled book with live and deleted rows that refer to each other. The
// tests rely on exact counts and amounts, so a row added here changes the expectations of several
// of them.
class BillFindTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        book_ = open();
        // b2 is deleted, yet item e2 and category c4 belong to it, which lets the tests tell
        // whether a find looks at the deleted mark of the book or only at that of the row.
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
            R"([{"id":"b1","name":"Home","create_time":"2024-01-01 00:00:00"},)"
            R"( {"id":"b2","name":"Gone","deleted":1,"create_time":"2024-01-02 00:00:00"}])"));
        // c1 and c2 share a name but differ in type and create time, which settles which one a map
        // keyed by name keeps. c3 is deleted and still used by item e2.
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"c1","bill_book_id":"b1","name":"Food","type":0,"create_time":"2024-01-01 00:00:00"},)"
            R"( {"id":"c2","bill_book_id":"b1","name":"Food","type":1,"create_time":"2024-01-02 00:00:00"},)"
            R"( {"id":"c3","bill_book_id":"b1","name":"Old","type":0,"deleted":1,"create_time":"2024-01-03 00:00:00"},)"
            R"( {"id":"c4","bill_book_id":"b2","name":"Other","type":0}])"));
        // e1 and e3 have the same record time, so only their create times can order them. d1 is
        // deleted, i1 is the one income, and "it'em" carries a quote in its id.
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
            R"([{"id":"e1","bill_book_id":"b1","bill_category_id":"c1","type":0,"money":1234,)"
            R"(   "record_time":"2024-07-09 08:00:00","create_time":"2024-07-09 08:00:00"},)"
            R"( {"id":"e2","bill_book_id":"b2","bill_category_id":"c3","type":0,"money":100,)"
            R"(   "record_time":"2024-07-09 09:00:00"},)"
            R"( {"id":"e3","bill_book_id":"b1","bill_category_id":"c1","type":0,"money":1,)"
            R"(   "record_time":"2024-07-09 08:00:00","create_time":"2024-07-09 09:00:00"},)"
            R"( {"id":"d1","bill_book_id":"b1","type":0,"money":5,"deleted":1,)"
            R"(   "record_time":"2024-07-09 10:00:00"},)"
            R"( {"id":"i1","bill_book_id":"b1","bill_category_id":"c2","type":1,"money":5,)"
            R"(   "record_time":"2024-07-10 10:00:00"},)"
            R"( {"id":"it'em","bill_book_id":"b1","type":0,"money":15000,)"
            R"(   "record_time":"2024-07-11 10:00:00"}])"));
        // Both vouchers hang on e1, one live and one deleted, so a path list that forgot the
        // deleted mark would show two entries.
        ASSERT_TRUE(book_->insert_update_accounting_voucher_by_arr(
            R"([{"id":"v1","bill_item_id":"e1","md5_checksum":"AA","size":1,"path":"r/1"},)"
            R"( {"id":"v2","bill_item_id":"e1","md5_checksum":"BB","size":2,"path":"r/2","deleted":1}])"));
    }
    // A member of the derived fixture, so it is destroyed before the base class's members, `dir_`
    // among them.
    std::unique_ptr<CBillDB> book_;
};

TEST_F(BillFindTest, ItemsByDate) {
    std::vector<BillItemObj> items;
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-07-09", 0, items));
    ASSERT_EQ(3u, items.size());  // the deleted d1 is left out
    // Newest record time first, then newest create time.
    EXPECT_EQ("e2", items[0].id);
    // e2 was recorded at 09:00 and leads. e3 and e1 were both recorded at 08:00, so e3, created at
    // 09:00, comes before e1, created at 08:00.
    EXPECT_EQ("e3", items[1].id);
    EXPECT_EQ("e1", items[2].id);
    // A deleted category and book still give their names.
    EXPECT_EQ("Old", items[0].billusercategory_name);
    EXPECT_EQ("Gone", items[0].book_name);
    // Only the live voucher's paths, without a comma.
    EXPECT_EQ(book_->resource_dir() + "/AA1", items[2].resource_path_local);
    // The local file name is the checksum followed by the size, "AA" and 1 giving "AA1", while the
    // remote path is the stored text as it stands. The deleted v2 would have added "r/2".
    EXPECT_EQ("r/1", items[2].resource_path_remote);
    EXPECT_EQ("", items[1].resource_path_local);
    EXPECT_EQ("Food", items[2].billusercategory_name);
    EXPECT_EQ("Home", items[2].book_name);
    // Amounts are whole hundredths: 1234 becomes "12.34", and type 0 puts a minus in front.
    EXPECT_EQ("-12.34", items[2].str_money);
    EXPECT_EQ("-12.34", items[2].to_json()["str_money"].asString());

    // Only the other type, an empty days text: nothing.
    std::vector<BillItemObj> none;
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-07-09", 1, none));
    ASSERT_TRUE(book_->billitem_find_all_by_date("", 0, none));
    EXPECT_TRUE(none.empty());

    std::vector<BillItemObj> income;
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-07-10", 1, income));
    ASSERT_EQ(1u, income.size());
    // Below one unit the zeros are filled in: 5 becomes "0.05", with a plus for type 1.
    EXPECT_EQ("+0.05", income[0].str_money);

    // Several days joined by "','"; a list found twice is appended twice.
    std::vector<BillItemObj> both;
    // The caller passes the inside of a quoted list, without the outermost quotes. Three live
    // expenses on the 9th and "it'em" on the 11th make 4.
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-07-09','2024-07-11", 0, both));
    EXPECT_EQ(4u, both.size());
    // The find appends and does not clear the vector, so a caller that reuses one must empty it
    // first.
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-07-09','2024-07-11", 0, both));
    EXPECT_EQ(8u, both.size());
}

TEST_F(BillFindTest, SignPrefixesStackOnNegativeAmounts) {
    ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
        R"([{"id":"b9","name":"Refunds","create_time":"2030-01-01 00:00:00"}])"));
    // The sign in front follows the type and not the amount: -5 as an expense is "-" before
    // "-0.05", and -150 as an income is "+" before "-1.50".
    ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
        R"([{"id":"n1","bill_book_id":"b9","type":0,"money":-5,"record_time":"2024-08-01 10:00:00"},)"
        R"( {"id":"n2","bill_book_id":"b9","type":1,"money":-150,"record_time":"2024-08-01 11:00:00"}])"));
    std::vector<BillItemObj> expenses, incomes;
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-08-01", 0, expenses));
    ASSERT_TRUE(book_->billitem_find_all_by_date("2024-08-01", 1, incomes));
    ASSERT_EQ(1u, expenses.size());
    ASSERT_EQ(1u, incomes.size());
    EXPECT_EQ("--0.05", expenses[0].str_money);
    EXPECT_EQ("+-1.50", incomes[0].str_money);

    std::vector<BillBookViewObj> views;
    ASSERT_TRUE(book_->billbook_find_all(views));
    // The create time in 2030 is later than that of b1, which places b9 at the end of the list.
    ASSERT_EQ("b9", views.back().book_id);
    EXPECT_EQ("--0.05", views.back().expend);
    EXPECT_EQ("+-1.50", views.back().income);
    // Income less expense, -150 - (-5) = -145. The surplus has no type, so it shows only its own
    // sign.
    EXPECT_EQ("-1.45", views.back().cash_surplus);
}

TEST_F(BillFindTest, QuotesInIdsAndDaysAreValues) {
    BillItemObj item;
    ASSERT_TRUE(book_->billitem_find_all_by_biilitem_id("it'em", item));
    EXPECT_EQ(15000, item.money);
    // The find by id leaves the formatted amount empty, and to_json() then omits the key instead
    // of writing an empty text. Only `money` carries the amount here.
    EXPECT_EQ("", item.str_money);
    EXPECT_FALSE(item.to_json().isMember("str_money"));

    BillItemObj other;
    // Spliced into the statement, this text would make the condition true for any row; compared as
    // one value it matches no id.
    EXPECT_FALSE(book_->billitem_find_all_by_biilitem_id("x' OR '1'='1", other));
    std::vector<BillItemObj> items;
    // The text holds no "','", so it counts as a single day, and no record time starts with it.
    EXPECT_TRUE(book_->billitem_find_all_by_date("2024-07-09') OR ('1'='1", 0, items));
    EXPECT_TRUE(items.empty());
    // Days whose texts hold JSON's special characters are found as they are stored (rows of a
    // book written before such texts were refused).
    const std::string odd_days[] = {"2024\"07-09", "2024\\07-09", "2024-07\x01" "09", "[\"x\"],\"yz]"};
    // Each of the four texts is ten characters long, so the first ten characters of the record
    // time are exactly the day. The third is written as two literals because a hex escape would
    // otherwise take the following "09" as further digits.
    for (const std::string& day : odd_days) {
        // Inserted through the connection, past the book's own insert methods, which refuse such
        // texts. Both odd values are bound, so they are stored unchanged.
        book_->connection().execute(
            "INSERT INTO billitem (id, usn, bill_account_id, bill_book_id, bill_category_id, type,"
            " money, record_time, create_time, modify_time, deleted, modified)"
            " VALUES (?1, 0, '', 'b1', '', 0, 1, ?2, '', '', 0, 0)",
            {SQLiteValue("odd " + day), SQLiteValue(day + " 10:00:00")});
    }
    for (const std::string& day : odd_days) {
        std::vector<BillItemObj> found;
        EXPECT_TRUE(book_->billitem_find_all_by_date("2024-07-09','" + day, 0, found));
        // The three live expenses of the 9th plus the one odd row. A day text that broke the list
        // apart would lose some of them or match others.
        ASSERT_EQ(4u, found.size()) << day;
        EXPECT_EQ(1, std::count_if(found.begin(), found.end(),
                                   [&](const BillItemObj& i) { return i.id == "odd " + day; }));
    }
    BillUserCategoryObj category;
    EXPECT_FALSE(book_->billusercategory_find_one_by_category_id("c1' OR '1'='1", category));
}

TEST_F(BillFindTest, ItemByIdFindsDeletedItems) {
    BillItemObj item;
    // Unlike the find by date, this one does not filter on the deleted mark; the caller has to
    // look at `deleted` itself.
    ASSERT_TRUE(book_->billitem_find_all_by_biilitem_id("d1", item));
    EXPECT_EQ(1, item.deleted);
    // The same object is filled again, so the checks below also show that the voucher path and
    // category name of e1 arrive after d1, which has neither.
    ASSERT_TRUE(book_->billitem_find_all_by_biilitem_id("e1", item));
    EXPECT_EQ(book_->resource_dir() + "/AA1", item.resource_path_local);
    EXPECT_EQ("Food", item.billusercategory_name);
}

TEST_F(BillFindTest, BooksAndTheirTotals) {
    std::vector<BillBookObj> books;
    ASSERT_TRUE(book_->billbook_find_all(books));
    ASSERT_EQ(1u, books.size());  // b2 is deleted
    EXPECT_EQ("Home", books[0].name);

    ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
        R"([{"id":"b3","name":"Empty","create_time":"2025-01-01 00:00:00"}])"));
    ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
        R"([{"id":"x1","bill_book_id":"b1","type":1,"money":9995,"record_time":"2024-07-12 10:00:00"}])"));
    std::vector<BillBookViewObj> views;
    ASSERT_TRUE(book_->billbook_find_all(views));
    // b1 and b3: the view leaves out deleted books, so b2 is missing even though it has a live
    // item.
    ASSERT_EQ(2u, views.size());
    // b1: expense 12.34 + 0.01 + 150.00, income 0.05 + 99.95.
    EXPECT_EQ("b1", views[0].book_id);
    // In hundredths, income is 5 + 9995 = 10000, expense 1234 + 1 + 15000 = 16235, and the surplus
    // 10000 - 16235 = -6235. The deleted d1 and b2's e2 do not count.
    EXPECT_EQ("+100.00", views[0].income);
    EXPECT_EQ("-162.35", views[0].expend);
    EXPECT_EQ("-62.35", views[0].cash_surplus);
    EXPECT_EQ("0.00", views[0].week_budet);
    // Without a budget row the week budget reads as zero, but the remainder is left empty rather
    // than shown as zero or as a negative amount.
    EXPECT_EQ("", views[0].remaining_budget);
    // A book without items.
    EXPECT_EQ("+0.00", views[1].income);
    // The totals are NULL in the view and come out as zero, still with the sign of their type; the
    // surplus has none.
    EXPECT_EQ("-0.00", views[1].expend);
    EXPECT_EQ("0.00", views[1].cash_surplus);
}

TEST_F(BillFindTest, UserCategories) {
    BillUserCategoryObj category;
    ASSERT_TRUE(book_->billusercategory_find_one_by_category_id("c2", category));
    EXPECT_EQ("Food", category.name);
    EXPECT_EQ(1, category.type);
    // Here a deleted row counts as missing, the reverse of the item find by id.
    EXPECT_FALSE(book_->billusercategory_find_one_by_category_id("c3", category));  // deleted

    // Of two categories named alike the earlier-created one stays; no deleted test is added.
    std::map<std::string, BillUserCategoryObj> by_name;
    book_->billusercategory_find_all_by_type_book("('b1')", by_name);
    // Book b1 has three categories, c1, c2 and c3, but only two names, and the map is keyed by
    // name.
    ASSERT_EQ(2u, by_name.size());
    EXPECT_EQ(0, by_name.at("Food").type);
    EXPECT_EQ("2024-01-01 00:00:00", by_name.at("Food").create_time);
    // c3 is deleted and still listed, so a caller who wants live categories only has to say so in
    // the filter, as the next call does.
    EXPECT_EQ(1u, by_name.count("Old"));

    std::map<std::string, BillUserCategoryObj> more;
    // The first argument is the tail of the condition: a bracketed list of books, then any further
    // tests. c1 and c4 pass; c2 fails on its type and c3 on its deleted mark.
    book_->billusercategory_find_all_by_type_book("('b1','b2') and type=0 and deleted=0", more);
    EXPECT_EQ(2u, more.size());
    EXPECT_EQ(1u, more.count("Other"));
}

TEST_F(BillFindTest, CategoryFilterMustStayOneReadOnlyStatement) {
    // The first two try to delete, the second also commenting out whatever follows it. The third
    // only reads, but is still a second statement, so being read-only is not enough to pass.
    const char* refused[] = {
        "('b1'); DELETE FROM billusercategory;",
        "('b1'); DELETE FROM billusercategory; --",
        "('b1') order by 1; SELECT 1",
        "('b1'",  // does not compile
    };
    for (const char* filter : refused) {
        std::map<std::string, BillUserCategoryObj> out;
        EXPECT_THROW(book_->billusercategory_find_all_by_type_book(filter, out),
                     kesto::accounts::BillDBException)
            << filter;
        EXPECT_TRUE(out.empty());
    }
    // The four rows of SetUp, the soft-deleted c3 included, so neither DELETE ran before its
    // filter was refused.
    EXPECT_EQ(4, count(*book_, "billusercategory"));
    EXPECT_NE(std::string::npos,
              log_text().find("[error]:CBillDB::billusercategory_find_all_by_type_bookerror"));
}

TEST_F(BillFindTest, Vouchers) {
    std::vector<AccountingVoucherObj> vouchers;
    ASSERT_TRUE(book_->accountingvoucher_find_all(vouchers));
    // Only v1: the deleted v2 is left out, although both belong to the same item.
    ASSERT_EQ(1u, vouchers.size());
    EXPECT_EQ("v1", vouchers[0].id);
    EXPECT_EQ("AA", vouchers[0].md5_checksum);
    EXPECT_EQ(1, vouchers[0].size);
}

TEST_F(BillFindTest, ReadFailureIsLoggedAndRaisedAsTheBooksOwnFailure) {
    // Takes away what the read needs while the book is open, so the failure comes from the
    // statement and not from opening.
    book_->connection().execute("DROP VIEW view_bill_book");
    std::vector<BillBookViewObj> views;
    // Caught by hand rather than with EXPECT_THROW, because the code, text and page status of the
    // exception are checked too. FAIL() ends the test if nothing is thrown.
    try {
        // The vector's element type picks the overload that reads the view; the one for
        // BillBookObj has the same name.
        book_->billbook_find_all(views);
        FAIL() << "no failure";
    } catch (const kesto::accounts::BillDBException& e) {
        EXPECT_EQ(kesto::accounts::BillDBException::kReadFailed, e.code());
        // The text is the method's name with "error" joined on without a blank, and the same text
        // must appear in the log.
        EXPECT_EQ("[error]:CBillDB::billbook_find_allerror", e.text());
        EXPECT_EQ(std::make_pair(-1, std::string("ERROR")), e.page_status());
    }
    EXPECT_NE(std::string::npos, log_text().find("[error]:CBillDB::billbook_find_allerror"));
}

}  // namespace
}  // namespace kesto::test
