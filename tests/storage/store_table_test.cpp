// A store table checks statement texts against its columns (at compile time in the stores), binds
// its members in table order through each column's conversion, and reads rows back into the same
// members, so a record goes through a real SQLite file and comes back whole.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/model_helpers.h"
#include "storage/sqlite_db.h"
#include "storage/store_table.h"
#include "tests/support/test_env.h"

namespace {

// Exercises a six-column table description in three stages: its checks of statement texts, the
// values it produces for binding, and a round trip through a database file. The same kItemTable
// serves all of them, so its column order decides what the texts must list, where each bound value
// stands and which member a result column fills. Two columns carry a conversion that visibly
// changes the value, which shows on which side of the trip it is applied. Masks built with
// columns_but count columns from zero in table order: id is 0 and tags is 5.
struct Item {
    std::string id;
    std::string name;
    std::string note;  // a second text beside name: swapped, the two would read back crossed
    int64_t time = 0;
    bool done = false;
    std::vector<std::string> tags;
};

// Works on a copy, so the record being bound keeps its own spelling; only a to z change.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}
// Halving twice differs from halving once, so a conversion applied on reading as well as on
// writing would show.
int64_t halved(int64_t t) { return t / 2; }

// The order here is the contract: moving a column changes the texts accepted below, the indexes
// given to columns_but and the positions in values().
constexpr auto kItemTable =
    store_table(column("id", &Item::id, &upper), column("name", &Item::name), column("note", &Item::note),
                column("time", &Item::time, &halved), column("done", &Item::done), column("tags", &Item::tags));

// The checks run where the stores use them: in constant expressions.
static_assert(kItemTable.selects("SELECT id,name,note,time,done,tags FROM item"));
// The same six names are present, so only a check of their order can refuse this text.
static_assert(!kItemTable.selects("SELECT id,note,name,time,done,tags FROM item"));
static_assert(kItemTable.inserts("INSERT INTO item (id, name, note, time, done) VALUES (?,?,?,?,?)",
                                 columns_but({5})));
// The comma inside DECIMAL(10,2) must not be taken for the start of another column, and the types
// and constraints after a name do not affect the match.
static_assert(kItemTable.creates("CREATE TABLE item (id VARCHAR(64) PRIMARY KEY, name TEXT, note TEXT, "
                                  "time INTEGER NOT NULL, done BOOLEAN, tags DECIMAL(10,2))"));
static_assert(!kItemTable.creates("CREATE TABLE item (id VARCHAR(64), note TEXT, name TEXT, time INTEGER, "
                                   "done BOOLEAN, tags TEXT)"));
// Stops after done: a table lacking the last column is refused, not accepted as a matching
// beginning.
static_assert(!kItemTable.creates("CREATE TABLE item (id VARCHAR(64), name TEXT, note TEXT, time INTEGER, "
                                   "done BOOLEAN)"));
// The id in the WHERE clause is not counted among the set columns, so the mask without column 0
// matches.
static_assert(kItemTable.updates("UPDATE item set name=?, note = ?,time=?, done=?, tags=? WHERE id=?",
                                 columns_but({0})));

struct TextCase {
    const char* label;
    enum Kind { kSelect, kInsert, kUpdate } kind;
    const char* sql;
    // Holds the columns the text is expected to name: kEveryColumn for all six, columns_but({0})
    // for all but id.
    ColumnMask left_out;
    bool matches;
};

const TextCase kTextCases[] = {
    {"select, every column", TextCase::kSelect, "SELECT id,name,note,time,done,tags FROM item", kEveryColumn, true},
    {"select, blanks and lower case", TextCase::kSelect, "select  id, name ,note,time,done,tags  from item WHERE id=?",
     kEveryColumn, true},
    {"select, two texts swapped", TextCase::kSelect, "SELECT id,note,name,time,done,tags FROM item", kEveryColumn,
     false},
    {"select, one left out", TextCase::kSelect, "SELECT name,note,time,done,tags FROM item WHERE id=?",
     columns_but({0}), true},
    {"select, one missing", TextCase::kSelect, "SELECT name,note,time,done,tags FROM item", kEveryColumn, false},
    {"select, one extra", TextCase::kSelect, "SELECT id,name,note,time,done,tags,size FROM item", kEveryColumn,
     false},
    {"select, a name that only starts alike", TextCase::kSelect, "SELECT id,names,note,time,done,tags FROM item",
     kEveryColumn, false},
    {"select, no FROM", TextCase::kSelect, "SELECT id,name,note,time,done,tags", kEveryColumn, false},
    {"insert, every column", TextCase::kInsert,
     "INSERT INTO item (id,name,note,time,done,tags) VALUES (?,?,?,?,?,?)", kEveryColumn, true},
    {"insert, last two swapped", TextCase::kInsert,
     "INSERT INTO item (id,name,note,time,tags,done) VALUES (?,?,?,?,?,?)", kEveryColumn, false},
    {"update, without the id", TextCase::kUpdate,
     "UPDATE item SET name=?,note=?,time=?,done=?,tags=? WHERE id = ?", columns_but({0}), true},
    {"update, names swapped", TextCase::kUpdate, "UPDATE item SET note=?,name=?,time=?,done=?,tags=? WHERE id = ?",
     columns_but({0}), false},
    {"update, no WHERE yet", TextCase::kUpdate, "UPDATE item SET name=?,note=?,time=?,done=?,tags=?",
     columns_but({0}), true},
    {"update, no SET", TextCase::kUpdate, "UPDATE item name=?,note=?,time=?,done=?,tags=?", columns_but({0}), false},
};

// The checks run here as ordinary calls, so a wrong answer is reported under its row's label and
// the remaining rows still run.
TEST(StoreTableTest, TextsAreCheckedAgainstTheColumns) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.label);
        bool matches = false;
        switch (c.kind) {
            case TextCase::kSelect: matches = kItemTable.selects(c.sql, c.left_out); break;
            case TextCase::kInsert: matches = kItemTable.inserts(c.sql, c.left_out); break;
            case TextCase::kUpdate: matches = kItemTable.updates(c.sql, c.left_out); break;
        }
        EXPECT_EQ(matches, c.matches);
    }
}

TEST(StoreTableTest, ColumnListInTableOrder) {
    EXPECT_EQ(kItemTable.column_list(), "id,name,note,time,done,tags");
    EXPECT_EQ(kItemTable.column_list(columns_but({0, 5}), ", "), "name, note, time, done");
}

TEST(StoreTableTest, ValuesFollowTheTableThroughEachConversion) {
    Item item{"ab1", "Name", "Note", 86400, true, {"x", "y"}};
    // Five columns remain without id, and the extra value follows them, giving six; every column's
    // index is therefore one lower than in the table, with name at 0.
    const SQLiteValues v = kItemTable.values(item, columns_but({0}), {item.id});
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].text(), "Name");
    EXPECT_EQ(v[1].text(), "Note");
    // 86400 passes through halved once: 43200.
    EXPECT_EQ(v[2].integer(), 43200);
    EXPECT_EQ(v[3].kind(), SQLiteValue::Kind::Integer);
    EXPECT_EQ(v[3].integer(), 1);
    EXPECT_EQ(v[4].text(), string_list_to_json_text({"x", "y"}));  // the text the stores keep
    EXPECT_EQ(v[5].text(), "ab1");  // the WHERE parameter as given
    // The id column is converted when bound as a column, unlike the extra value above, so a caller
    // must pass a WHERE id already in its stored spelling.
    EXPECT_EQ(kItemTable.values(item)[0].text(), "AB1");
}

TEST(StoreTableTest, ARecordComesBackWholeFromAFile) {
    // Declared before db, so it is destroyed after it and the folder object outlives the database
    // object.
    kesto::test::TempDir dir;
    SQLiteDB db;
    db.open((dir / "items.db").string());
    db.execute("CREATE TABLE item (id TEXT PRIMARY KEY, name TEXT, note TEXT, time INTEGER, done BOOLEAN, tags TEXT)");
    const Item first{"a1", "first", "one", 20, false, {"t"}};
    const Item second{"b2", "second", "two", 40, true, {}};
    for (const Item& item : {first, second})
        db.execute("INSERT INTO item (" + kItemTable.column_list() + ") VALUES (?,?,?,?,?,?)", kItemTable.values(item));

    // Ordering by id fixes the positions checked below: A1 is row 0 and B2 is row 1.
    const std::vector<Item> all = read_rows<Item>(
        db.query("SELECT " + kItemTable.column_list() + " FROM item ORDER BY id"), kItemTable);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].id, "B2");
    EXPECT_EQ(all[1].name, "second");
    EXPECT_EQ(all[1].note, "two");
    // Written as 40, stored as 20 and read back unconverted; a second halving would give 10.
    EXPECT_EQ(all[1].time, 20);
    EXPECT_TRUE(all[1].done);
    EXPECT_TRUE(all[1].tags.empty());
    EXPECT_EQ(all[0].tags, std::vector<std::string>{"t"});

    Item found;
    // A value that must be overwritten, since note is among the selected columns.
    found.note = "kept";
    const std::string without_id = kItemTable.column_list(columns_but({0}));
    EXPECT_TRUE(read_found_row(db.query("SELECT " + without_id + " FROM item WHERE id=?", {"A1"}), "A1", found,
                               kItemTable));
    // The statement does not select id, so this value comes from the id passed to read_found_row.
    EXPECT_EQ(found.id, "A1");
    EXPECT_EQ(found.name, "first");
    EXPECT_EQ(found.note, "one");
    Item missing = found;
    EXPECT_FALSE(read_found_row(db.query("SELECT " + without_id + " FROM item WHERE id=?", {"none"}), "none",
                                missing, kItemTable));
    // With no row found, the record keeps its earlier id and does not take "none".
    EXPECT_EQ(missing.id, "A1");

    // A statement without one column leaves its member as it was.
    const std::vector<Item> unnamed = read_rows<Item>(
        db.query("SELECT id,note,time,done,tags FROM item ORDER BY id"), kItemTable, columns_but({1}));
    ASSERT_EQ(unnamed.size(), 2u);
    EXPECT_EQ(unnamed[0].name, "");
    // Here note is the second result column, not the third; the mask passed to read_rows has to
    // leave out the same column as the SELECT for it to reach the right member.
    EXPECT_EQ(unnamed[0].note, "one");
}

}  // namespace
