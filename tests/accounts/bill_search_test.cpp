// Searches of the accounting book: by category name or remark, and by the page's SQL conditions.

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "accounts/bill_sql.h"
#include "base/debug_output.h"
#include "platform/trace.h"
#include "tests/accounts/bill_test_util.h"

namespace kesto::test {
namespace {

// Every test starts from the same small book. i4 belongs to a deleted book and a deleted category,
// i5 is itself deleted, and i6 has no remark, so each expected list shows which of these a search
// leaves out.
class BillSearchTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        // The book is held by shared_ptr because the tests also hand it to a CBillDBRepo.
        // release() gives up the first owner's claim, so only the shared_ptr deletes it.
        book_ = std::shared_ptr<CBillDB>(open().release());
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
            R"([{"id":"b1","name":"Home"},{"id":"b2","name":"Trip"},{"id":"b3","name":"Old","deleted":1}])"));
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"c1","bill_book_id":"b1","name":"Food"},{"id":"c2","bill_book_id":"b2","name":"SEAFOOD"},)"
            R"( {"id":"c3","bill_book_id":"b1","name":"Rent"},{"id":"c4","bill_book_id":"b1","name":"food gone","deleted":1}])"));
        // The record times rise by one day from i1 to i6, so newest first means descending ids.
        // The amounts 10001 and 10000 lie on either side of the money > 10000 condition used
        // below.
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
            R"([{"id":"i1","bill_book_id":"b1","bill_category_id":"c1","money":1500,"remark":"lunch 50% off","record_time":"2024-07-01 12:00:00"},)"
            R"( {"id":"i2","bill_book_id":"b2","bill_category_id":"c2","money":20000,"remark":"crab","record_time":"2024-07-02 12:00:00"},)"
            R"( {"id":"i3","bill_book_id":"b1","bill_category_id":"c3","money":10001,"remark":"O'Brien flat","record_time":"2024-07-03 12:00:00"},)"
            R"( {"id":"i4","bill_book_id":"b3","bill_category_id":"c4","money":10000,"remark":"in old book","record_time":"2024-07-04 12:00:00"},)"
            R"( {"id":"i5","bill_book_id":"b1","bill_category_id":"c1","money":7,"remark":"gone","deleted":1,"record_time":"2024-07-05 12:00:00"},)"
            R"( {"id":"i6","bill_book_id":"b1","bill_category_id":"c1","money":250,"remark":"x","record_time":"2024-07-06 12:00:00"}])"));
        // A remark that is NULL (never written by the upserts, but peers' files may hold one).
        book_->connection().execute("UPDATE billitem SET remark=NULL WHERE id='i6'");
    }

    // Keeps the order of the rows, so comparing with a list checks the sorting as well as the
    // selection.
    static std::vector<std::string> ids(const Json::Value& rows) {
        std::vector<std::string> out;
        for (const Json::Value& r : rows) out.push_back(r["billitem_id"].asString());
        return out;
    }
    using Ids = std::vector<std::string>;

    std::shared_ptr<CBillDB> book_;
};

TEST_F(BillSearchTest, ByCategoryNameIgnoringTheRemark) {
    Json::Value rows(Json::arrayValue);
    // With a category name given, the remark "crab" does not narrow the result: i1 and i6 are
    // found without it. i4 is missing because its category "food gone" is deleted, and i5 because
    // the item is.
    ASSERT_TRUE(book_->search_bill("food", "crab", rows));
    EXPECT_EQ((Ids{"i6", "i2", "i1"}), ids(rows));  // newest first, every book, ASCII case folded
    EXPECT_EQ("Home", rows[2]["book_name"].asString());
    EXPECT_EQ("15.00", rows[2]["money"].asString());
    EXPECT_EQ("12:00", rows[2]["record_time"].asString());
    EXPECT_EQ("2024年7月1日", rows[2]["title"].asString());

    // Appended, never emptied.
    ASSERT_TRUE(book_->search_bill("SEA", "", rows));
    EXPECT_EQ(4u, rows.size());
}

TEST_F(BillSearchTest, ByRemarkWithWildcardsNullsAndQuotes) {
    Json::Value all(Json::arrayValue);
    // An empty remark matches every text, but in SQL a LIKE on NULL gives NULL, which does not
    // count as true.
    ASSERT_TRUE(book_->search_bill("", "", all));
    EXPECT_EQ((Ids{"i4", "i3", "i2", "i1"}), ids(all));  // the NULL remark of i6 is left out

    Json::Value percent(Json::arrayValue);
    ASSERT_TRUE(book_->search_bill("", "50%", percent));  // "%" stays a wildcard
    EXPECT_EQ((Ids{"i1"}), ids(percent));

    Json::Value underscore(Json::arrayValue);
    // The "_" stands for the apostrophe in O'Brien.
    ASSERT_TRUE(book_->search_bill("", "O_BRIEN", underscore));  // "_" one character, case folded
    EXPECT_EQ((Ids{"i3"}), ids(underscore));

    Json::Value quote(Json::arrayValue);
    ASSERT_TRUE(book_->search_bill("", "O'Brien", quote));
    EXPECT_EQ((Ids{"i3"}), ids(quote));
    Json::Value injected(Json::arrayValue);
    // If the quote ended the SQL string, the OR would be true for every row. No rows means that
    // the whole text was compared with the category names.
    ASSERT_TRUE(book_->search_bill("x' OR '1'='1", "", injected));
    EXPECT_EQ(0u, injected.size());

    // An item of a deleted book and deleted category is found without those names.
    Json::Value old(Json::arrayValue);
    ASSERT_TRUE(book_->search_bill("", "old book", old));
    ASSERT_EQ(1u, old.size());
    // The missing book leaves its key out altogether, while the missing category leaves name and
    // usercategory_id as empty texts.
    EXPECT_FALSE(old[0].isMember("book_name"));
    EXPECT_EQ("", old[0]["name"].asString());
    EXPECT_EQ("", old[0]["usercategory_id"].asString());
}

TEST_F(BillSearchTest, AdvancedSearchConditions) {
    Json::Value params(Json::objectValue);
    Json::Value every(Json::arrayValue);
    // Empty conditions add no restriction. Only the deleted i5 is left out, and i6 appears because
    // nothing is asked of the remark.
    ASSERT_TRUE(book_->advanced_search_bills("", "", "", "", "", params, every));
    EXPECT_EQ((Ids{"i6", "i4", "i3", "i2", "i1"}), ids(every));

    // The presence of the key matters, not its text: even an empty remark switches the remark
    // filter on, and that drops i6 with its NULL.
    params["remark"] = "";
    Json::Value with_remark(Json::arrayValue);
    ASSERT_TRUE(book_->advanced_search_bills("", "", "", "", "", params, with_remark));
    EXPECT_EQ((Ids{"i4", "i3", "i2", "i1"}), ids(with_remark));

    Json::Value rich(Json::arrayValue);
    // A null params value is accepted like an empty object. The condition compares hundredths, so
    // i4 with exactly 10000 stays out.
    ASSERT_TRUE(book_->advanced_search_bills("money > 10000", "", "", "", "", Json::Value(), rich));
    EXPECT_EQ((Ids{"i3", "i2"}), ids(rich));

    // Has to exist before the search, so that the SQL traced during the call is captured.
    platform::ScopedTraceCapture trace;
    Json::Value some(Json::arrayValue);
    params["remark"] = "'Brien";
    // The conditions are joined with "and", so each narrows the rest: the date drops i1, the book
    // list drops i4, and the name drops i6, as "Food" has no e. That leaves i2 and i3, and the
    // remark picks i3.
    ASSERT_TRUE(book_->advanced_search_bills("money >= 100", "record_date >= '2024-07-02'",
                                             "bill_book_id in ('b1','b2')", "type = 0",
                                             "name like '%e%'", params, some));
    EXPECT_EQ((Ids{"i3"}), ids(some));
    EXPECT_NE(std::string::npos, trace.text().find("money >= 100 and record_date >= '2024-07-02'"));
    EXPECT_NE(std::string::npos, trace.text().find("\r\n"));
}

TEST_F(BillSearchTest, ConditionsMustStayOneReadOnlyStatement) {
    CBillDBRepo repo(book_);
    // The first three try to start further statements. The second also comments out whatever
    // follows it, and the third ends in an open WHERE that following text could continue.
    const char* refused[] = {
        "1=1; DELETE FROM billitem",
        "1=1; DELETE FROM billitem; --",
        "1=1 ORDER BY 1; UPDATE billitem SET money=0; SELECT 1 WHERE 1=1",
        "money >",  // not an expression
    };
    for (const char* condition : refused) {
        Json::Value out(Json::arrayValue);
        // The condition is tried in the first position on the book, which throws, and then in the
        // last position on the repo, which turns the exception into false and an error status.
        EXPECT_THROW(book_->advanced_search_bills(condition, "", "", "", "", Json::Value(), out),
                     kesto::accounts::BillDBException)
            << condition;
        EXPECT_FALSE(repo.advanced_search_bills("", "", "", "", condition, Json::Value(), out));
        EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo.status());
    }
    // Counts table rows, so the deleted i5 is included: deletion is a flag and the row stays. Had
    // a DELETE run, the count would be lower.
    EXPECT_EQ(6, count(*book_, "billitem"));
    EXPECT_EQ("10001", scalar(*book_, "SELECT money FROM billitem WHERE id='i3'"));
    EXPECT_NE(std::string::npos, log_text().find("[error]:CBillDB::advanced_search_billserror"));

    Json::Value out(Json::arrayValue);
    // A successful call sets the status back, so an earlier error does not linger.
    EXPECT_TRUE(repo.search_bill("food", "", out));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());
}

// A page's condition that never ends is stopped at the time budget; the book's connection is free
// again at once and the next call runs normally.
TEST_F(BillSearchTest, AQueryThatNeverEndsIsStoppedAtTheTimeBudget) {
    using kesto::accounts::BillReader;
    // The budget is a static setting that outlives this test, so the old value is kept and put
    // back at the end. The checks in between are EXPECTs, which do not leave the test early.
    const auto budget = BillReader::page_time_budget();
    EXPECT_EQ(budget, std::chrono::milliseconds(2000));
    BillReader::set_page_time_budget(std::chrono::milliseconds(150));
    CBillDBRepo repo(book_);
    // The recursive query always yields one more row, and count(*) needs them all before it gives
    // a result, so the comparison is never reached.
    const std::string endless =
        "(SELECT count(*) FROM (WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
        "SELECT n FROM r)) > 0";
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    // Both calls take a page's SQL. In the second, the text supplies the complete book list and
    // then adds the endless condition after it.
    const Case cases[] = {
        {"advanced_search_bills", [&] {
             Json::Value out(Json::arrayValue);
             return repo.advanced_search_bills("", "", "", "", endless, Json::Value(), out);
         }},
        {"billusercategory_find_all_by_type_book", [&] {
             std::map<std::string, BillUserCategoryObj> out;
             return repo.billusercategory_find_all_by_type_book("('b1') and " + endless, out);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.call());
        // Far above the 150 ms budget, so a slow machine does not fail the test; it only has to
        // show that the query was stopped.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        // 9 is SQLite's result code SQLITE_INTERRUPT, and the message names the budget set above.
        EXPECT_EQ(repo.code(), 9);
        EXPECT_EQ(repo.message(), "SQLITE_INTERRUPT[9]: the query ran longer than 150 ms and was stopped");
        // The connection is free: the next calls, on this thread and another, run normally.
        Json::Value out(Json::arrayValue);
        EXPECT_TRUE(repo.search_bill("food", "", out));
        EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());
        // The thread uses repo by reference, so it is joined before the next round. It finds five
        // rows: the six items without the deleted i5.
        std::thread other([&] {
            Json::Value rows(Json::arrayValue);
            EXPECT_TRUE(repo.advanced_search_bills("", "", "", "", "", Json::Value(), rows));
            EXPECT_EQ(5u, rows.size());
        });
        other.join();
    }
    // The budget applies only to statements holding a page's SQL: our own reads take their time.
    BillReader::set_page_time_budget(budget);
}

}  // namespace
}  // namespace kesto::test
