// Which row an id names, over a real table whose key a writer that did not fold has filled with
// twins, and the plans of the look-ups: each stays a search of the key's index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/sqlite_db.h"
#include "storage/stored_id.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;

constexpr IdKey kKey{"item", "id"};

class StoredIdTest : public ::testing::Test {
protected:
    void SetUp() override {
        db_.open((dir_ / "ids.db").string());
        db_.execute("CREATE TABLE item (id VARCHAR(64) PRIMARY KEY, name VARCHAR(64))");
        for (const char* id : {"twin", "TWIN", "lower", "UPPER", "ab"})
            db_.execute("INSERT INTO item (id, name) VALUES (?, ?)", {id, id});
    }

    // The plan's details, one line per step.
    std::vector<std::string> Plan(const std::string& sql, const SQLiteValues& values) {
        std::vector<std::string> steps;
        for (SQLiteQuery q = db_.query("EXPLAIN QUERY PLAN " + sql, values); !q.at_end(); q.advance())
            steps.push_back(q.text_value(3));
        return steps;
    }

    TempDir dir_;
    SQLiteDB db_;
};

TEST_F(StoredIdTest, AnIdNamesItsOwnSpellingElseTheFoldedOne) {
    const struct {
        std::string id;
        std::string named;
    } cases[] = {
        {"twin", "twin"},           // both spellings stored: each names its own row
        {"TWIN", "TWIN"},
        {"Twin", "twin"},           // a third spelling: the folded row
        {"LOWER", "lower"},
        {"UPPER", "UPPER"},         // stored unfolded alone: named by its own spelling
        {"upper", "upper"},         // ... not by another (no such row: the statement misses)
        {"GHOST", "ghost"},
        {std::string("AB\0x", 4), std::string("ab\0x", 4)},  // a NUL is kept: no row
        {std::string("ab\0x", 4), std::string("ab\0x", 4)},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(stored_id(db_, kKey, c.id), c.named);
        const bool stored = c.named == "twin" || c.named == "TWIN" || c.named == "lower" || c.named == "UPPER";
        EXPECT_EQ(db_.execute("UPDATE item SET name = 'seen' WHERE id=?", with_id(db_, kKey, {}, c.id)), stored ? 1 : 0);
    }
    std::vector<std::string> seen;
    for (SQLiteQuery q = db_.query("SELECT id FROM item WHERE name = 'seen' ORDER BY id"); !q.at_end(); q.advance())
        seen.push_back(q.text_value(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"TWIN", "UPPER", "lower", "twin"}));
    EXPECT_EQ(fold_id(std::string("A\0B", 3)), std::string("a\0b", 3));
}

TEST_F(StoredIdTest, TheLookUpsSearchTheKeysIndex) {
    const std::string search = "SEARCH item USING INDEX sqlite_autoindex_item_1 (id=?)";
    const std::string covering = "SEARCH item USING COVERING INDEX sqlite_autoindex_item_1 (id=?)";
    EXPECT_EQ(Plan("SELECT 1 FROM item WHERE id = ? LIMIT 1", {"TWIN"}), std::vector<std::string>{covering});
    EXPECT_EQ(Plan("SELECT name FROM item WHERE id=? LIMIT 1", {"twin"}), std::vector<std::string>{search});
    EXPECT_EQ(Plan("UPDATE item SET name = ? WHERE id=?", {"n", "twin"}), std::vector<std::string>{search});
    EXPECT_EQ(Plan("DELETE FROM item WHERE id=?", {"twin"}), std::vector<std::string>{search});
}

}  // namespace
