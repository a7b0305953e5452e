// Statistics queries of the accounting book: category shares, a book's range totals with budget
// and daily average, daily and per-period totals, the items of a range.

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "tests/accounts/bill_test_util.h"

namespace kesto::test {
namespace {

// Builds the JSON text of one item row for any book. The parts are joined without escaping, so
// they must hold no quotes. Money is in hundredths, type 0 is an expense and 1 income, and a
// nonzero deleted marks a row that the queries are expected to pass over.
std::string item(const std::string& id, const std::string& book, const std::string& category,
                 int type, int64_t money, const std::string& time, int deleted = 0) {
    return R"({"id":")" + id + R"(","bill_book_id":")" + book + R"(","bill_category_id":")" +
           category + R"(","type":)" + std::to_string(type) + R"(,"money":)" +
           std::to_string(money) + R"(,"record_time":")" + time + R"(","create_time":")" + time +
           R"(","remark":"r-)" + id + R"(","deleted":)" + std::to_string(deleted) + "}";
}

// The fixture seeds books and categories only; each test adds the items and budgets it needs, so
// its expected figures can be worked out from its own body. The queries are called on book_
// directly, and tests of the repository wrap the same book_ in a CBillDBRepo.
class BillStatisticsTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        book_ = std::shared_ptr<CBillDB>(open().release());
        // b2 gets no categories, so it can stand for a book that exists but has nothing to sum up.
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
            R"([{"id":"b1","name":"Home","remark":"rm","is_default":1},{"id":"b2","name":"Empty"}])"));
        // Each category has a role: c1 and c2 share the expenses, c3 stays idle, c4 is deleted and
        // c5 is income. The budget and icon of c1 are distinct values that can be recognised in
        // the results.
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"c1","bill_book_id":"b1","name":"Food","type":0,"bill_icon_id":3,"week_budget":11},)"
            R"( {"id":"c2","bill_book_id":"b1","name":"Rent","type":0,"bill_icon_id":2},)"
            R"( {"id":"c3","bill_book_id":"b1","name":"Idle","type":0,"bill_icon_id":1},)"
            R"( {"id":"c4","bill_book_id":"b1","name":"Gone","type":0,"deleted":1},)"
            R"( {"id":"c5","bill_book_id":"b1","name":"Pay","type":1}])"));
    }
    // Joins the rows into one JSON array, with a comma before every row but the first. A failed
    // ASSERT leaves only this helper, so the calling test still goes on.
    void items(const std::vector<std::string>& rows) {
        std::string batch = "[";
        for (size_t i = 0; i < rows.size(); ++i) batch += (i ? "," : "") + rows[i];
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(batch + "]"));
    }
    // The row id is made from the type, so a second call with the same type updates the first
    // budget instead of adding another. The tests use 0 for the week, 1 for the month and 3 for
    // the year.
    void budget(int type, int64_t total) {
        ASSERT_TRUE(book_->insert_update_bill_budget_by_arr(
            R"([{"id":"bud)" + std::to_string(type) + R"(","bill_book_id":"b1","type":)" +
            std::to_string(type) + R"(,"budget_total":)" + std::to_string(total) + "}]"));
    }
    BillBookViewObj totals(const std::string& begin, const std::string& end, bool found = true,
                           const std::string& book = "b1") {
        BillBookViewObj view;
        // EXPECT is needed here because GoogleTest's ASSERT macros work only in functions that
        // return void. When the call fails, the caller gets the view as it stands.
        EXPECT_EQ(found, book_->get_time_range_expend_income_and_book_info(begin, end, book, view));
        return view;
    }
    std::shared_ptr<CBillDB> book_;
};

TEST_F(BillStatisticsTest, CategorySharesAreTruncatedAndIdleCategoriesComeLast) {
    items({item("a", "b1", "c1", 0, 100, "2024-07-02 10:00:00"),
           item("b", "b1", "c2", 0, 200, "2024-07-03 10:00:00"),
           item("x", "b1", "c2", 0, 999, "2024-06-30 23:59:59"),   // outside the range
           item("d", "b1", "c1", 0, 500, "2024-07-03 10:00:00", 1),  // deleted
           item("i", "b1", "c5", 1, 700, "2024-07-03 10:00:00")});   // income
    std::vector<BillUserCategoryObj> shares;
    // The last text is appended to the SQL condition, so it has to start with "and"; this one is
    // always true and keeps all categories.
    ASSERT_TRUE(book_->get_time_range_user_category_statistics(
        "2024-07-01 12:00:00", "2024-07-07 00:00:00", 0, "b1", shares, " and 1=1 "));
    ASSERT_EQ(3u, shares.size());  // the deleted c4 and the income c5 are left out
    EXPECT_EQ("c2", shares[0].id);
    // 200 of 300 is 66.666...%, cut to two decimals and not rounded. With 33.33% for c1 the shares
    // add up to 99.99%.
    EXPECT_EQ("66.66%", shares[0].result);
    EXPECT_EQ("2.00", shares[0].bill_category_total);
    EXPECT_EQ("3.00", shares[0].total);
    EXPECT_EQ("c1", shares[1].id);
    EXPECT_EQ("33.33%", shares[1].result);
    // total is the sum over all expense categories in the range, repeated in each row that has
    // items.
    EXPECT_EQ("3.00", shares[1].total);
    EXPECT_EQ(11, shares[1].week_budget);
    EXPECT_EQ("c3", shares[2].id);
    EXPECT_EQ("0.00", shares[2].bill_category_total);
    // An idle category shows zero here too, not the 3.00 of its neighbours, so the total must not
    // be read from the last row.
    EXPECT_EQ("0.00", shares[2].total);
    EXPECT_EQ("0.00%", shares[2].result);
    Json::Value json = shares[0].to_json();
    EXPECT_EQ("66.66%", json["result"].asString());
    EXPECT_EQ("", json["book_name"].asString());

    // One category by a bound condition keeps the book's total of the type.
    std::vector<BillUserCategoryObj> one;
    // The condition narrows the rows returned but not the sum they are measured against: c1 alone
    // still reports 3.00, not its own 1.00.
    ASSERT_TRUE(book_->get_time_range_user_category_statistics(
        "2024-07-01", "2024-07-07", 0, "b1", one, " and id=:id ", {{":id", "c1"}}));
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ("3.00", one[0].total);

    // The repository covers every category of the book and type.
    CBillDBRepo repo(book_);
    std::vector<BillUserCategoryObj> all;
    ASSERT_TRUE(repo.get_time_range_user_category_statistics("2024-07-01", "2024-07-07", 0, "b1", all));
    EXPECT_EQ(3u, all.size());
    all.clear();
    // For type 1 only c5 remains, and its 7.00 are the whole income of the range.
    ASSERT_TRUE(repo.get_time_range_user_category_statistics("2024-07-01", "2024-07-07", 1, "b1", all));
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ("100.00%", all[0].result);
}

TEST_F(BillStatisticsTest, TinyShareIsShownAsOneHundredthOfAPercent) {
    // c1 has 1 of 1000000 hundredths, which is 0.0001%. Cutting to two decimals would give 0.00%,
    // the same as an idle category, so a share above zero is raised to 0.01%. The large share is
    // still cut, from 99.9999% to 99.99%.
    items({item("a", "b1", "c1", 0, 1, "2024-07-02 10:00:00"),
           item("b", "b1", "c2", 0, 999999, "2024-07-02 11:00:00")});
    std::vector<BillUserCategoryObj> shares;
    // Begin and end on the same day cover that whole day, so the items at 10:00 and 11:00 both
    // count.
    ASSERT_TRUE(book_->get_time_range_user_category_statistics("2024-07-02", "2024-07-02", 0,
                                                               "b1", shares, " and 1=1 "));
    ASSERT_EQ(3u, shares.size());
    EXPECT_EQ("99.99%", shares[0].result);
    EXPECT_EQ("0.01%", shares[1].result);
    EXPECT_EQ("10000.00", shares[1].total);
}

TEST_F(BillStatisticsTest, BookTotalsBudgetsAndAverages) {
    items({item("a", "b1", "c1", 0, 1470, "2024-07-03 10:00:00"),
           item("i", "b1", "c5", 1, 2000, "2024-07-04 10:00:00"),
           item("old", "b1", "c1", 0, 5000, "2024-06-01 10:00:00")});
    budget(0, 10000);
    // Seven days select the week budget, the only one set so far.
    BillBookViewObj week = totals("2024-07-01 09:00:00", "2024-07-07 09:00:00");
    EXPECT_EQ("b1", week.book_id);
    EXPECT_EQ("Home", week.book_name);
    EXPECT_EQ(1, week.is_default);
    EXPECT_EQ("-14.70", week.total_timeof_expend);
    EXPECT_EQ("+20.00", week.total_timeof_income);
    EXPECT_EQ("+20.00", week.income);   // all time
    // The all-time expense includes the June item: 14.70 + 50.00. The range totals above leave it
    // out.
    EXPECT_EQ("-64.70", week.expend);
    EXPECT_EQ("100.00", week.week_budet);
    // A budget that is not set reads as "0.00" here, while remaining_budget uses "-1" for that
    // case.
    EXPECT_EQ("0.00", week.mouth_budget);
    EXPECT_EQ("rm", week.book_remark);
    // What is left of the budget: (100.00 - 14.70) / 100.00 = 85.3%, with one decimal.
    EXPECT_EQ("85.3%", week.remaining_budget);
    EXPECT_EQ("85.3%", week.to_json()["remaining_budget"].asString());
    // 14.70 spread over seven days, counting both ends of the range.
    EXPECT_EQ("2.10", week.average_daily);
    // Income minus expense: 20.00 - 14.70.
    EXPECT_EQ("5.30", week.cash_surplus);  // of the range

    // 31 days use the month budget; no budget gives "-1"; 5 days use the year budget.
    items({item("m", "b1", "c1", 0, 8530, "2024-07-20 10:00:00")});
    budget(1, 30000);
    // (300.00 - 100.00) / 300.00 is 66.66...%, cut to one decimal and not rounded up to 66.7%.
    EXPECT_EQ("66.6%", totals("2024-07-01", "2024-07-31").remaining_budget);
    EXPECT_EQ("-1", totals("2024-07-01", "2024-08-15").remaining_budget);  // season: none
    // Five days fit neither week nor month and fall to the year budget, which is set only after
    // this check.
    EXPECT_EQ("-1", totals("2024-07-01", "2024-07-05").remaining_budget);
    budget(3, 100000);
    // The range ends before 07-20, so only 14.70 of 1000.00 is used: 98.53%, cut to 98.5%.
    EXPECT_EQ("98.5%", totals("2024-07-01", "2024-07-05").remaining_budget);
    budget(1, 5000);  // overspent: 100.00 of 50.00
    // A negative value shows overspending: (50.00 - 100.00) / 50.00. Exactly "-1" stands for no
    // budget and has no percent sign, so the two can be told apart.
    EXPECT_EQ("-100.0%", totals("2024-07-01", "2024-07-31").remaining_budget);
    // to_json drops a decimal part of zero, while "85.3%" above passes through unchanged.
    EXPECT_EQ("-100%", totals("2024-07-01", "2024-07-31").to_json()["remaining_budget"].asString());
}

TEST_F(BillStatisticsTest, AverageDailyAndEmptyRanges) {
    items({item("a", "b1", "c1", 0, 10000, "2024-07-02 10:00:00")});
    // 100.00 over three days is cut to 33.33; days without expenses count in the divisor as well.
    EXPECT_EQ("33.33", totals("2024-07-01", "2024-07-03").average_daily);

    // A book without items in the range: zero totals, the id from the view.
    BillBookViewObj none = totals("2025-01-01", "2025-01-03");
    EXPECT_EQ("b1", none.book_id);
    // Zero totals keep their signs, minus for expense and plus for income.
    EXPECT_EQ("-0.00", none.total_timeof_expend);
    EXPECT_EQ("+0.00", none.total_timeof_income);
    EXPECT_EQ("0.00", none.average_daily);
    // Having no items at all is not a failure: the call returns true and still supplies the id and
    // name of the book.
    BillBookViewObj empty = totals("2025-01-01", "2025-01-03", true, "b2");
    EXPECT_EQ("b2", empty.book_id);
    EXPECT_EQ("Empty", empty.book_name);

    // An unknown book: false, the record untouched.
    BillBookViewObj missing;
    missing.book_name = "kept";
    // The quotes and the OR are matched as part of a plain id, so no book is found.
    EXPECT_FALSE(book_->get_time_range_expend_income_and_book_info("2024-07-01", "2024-07-03", "x' OR '1'='1", missing));
    EXPECT_EQ("kept", missing.book_name);

    // The end the day before the begin: no days to divide by.
    EXPECT_EQ("0.00", totals("2024-07-03", "2024-07-02").average_daily);
}

TEST_F(BillStatisticsTest, DailyTotalsIncludeBothEndsAndFollowTheOrderWord) {
    items({item("a", "b1", "c1", 0, 100, "2024-07-01 00:00:00"),
           item("b", "b1", "c5", 1, 250, "2024-07-07 23:59:59"),
           item("c", "b1", "c1", 0, 300, "2024-07-08 00:00:00"),
           item("d", "b2", "", 0, 300, "2024-07-03 00:00:00")});
    std::vector<DailyIncomeAndExpenditureObj> days;
    // Only the dates of the two bounds matter. The item at 00:00:00 counts although the begin says
    // noon, and the one at 23:59:59 counts although the end says midnight.
    book_->get_time_range_expend_income__info("2024-07-01 12:00:00", "2024-07-07 00:00:00", "b1",
                                              days, "DESC");
    // The item on 07-08 is outside the range and the one on 07-03 belongs to b2, so two days
    // remain.
    ASSERT_EQ(2u, days.size());
    EXPECT_EQ("2024-07-07", days[0].record_date);
    EXPECT_EQ("-0.00", days[0].expend);  // income only
    EXPECT_EQ("+2.50", days[0].income);
    EXPECT_EQ("b1", days[0].book_id);
    EXPECT_EQ("", days[0].expend_record_date);
    EXPECT_EQ("-1.00", days[1].expend);

    std::vector<DailyIncomeAndExpenditureObj> ascending;
    // An empty order word sorts by date upwards, the reverse of the DESC call above.
    book_->get_time_range_expend_income__info("2024-07-01", "2024-07-07", "b1", ascending, "");
    ASSERT_EQ(2u, ascending.size());
    EXPECT_EQ("2024-07-01", ascending[0].record_date);

    // The order word is compared strictly: lower case and a word with anything added are refused
    // with an exception.
    for (const char* bad : {"DESC; DELETE FROM billitem", "desc", "ASC, 1"}) {
        std::vector<DailyIncomeAndExpenditureObj> out;
        EXPECT_THROW(book_->get_time_range_expend_income__info("2024-07-01", "2024-07-07", "b1",
                                                               out, bad),
                     kesto::accounts::BillDBException)
            << bad;
    }
    // The four items are still there, so the DELETE in the refused text was not carried out.
    EXPECT_EQ(4, count(*book_, "billitem"));
}

TEST_F(BillStatisticsTest, PeriodTotalsByMonthOrByDay) {
    items({item("a", "b1", "c1", 0, 100, "2024-01-05 10:00:00"),
           item("b", "b1", "c1", 0, 200, "2024-01-20 10:00:00"),
           item("c", "b1", "c5", 1, 50, "2024-03-02 10:00:00"),
           item("d", "b1", "c1", 0, 400, "2023-03-02 10:00:00")});
    std::vector<std::string> year;
    // Months below ten get a leading zero, since the periods are matched as texts such as
    // "2024-01".
    for (int m = 1; m <= 12; ++m) year.push_back("2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m) + "-01");
    std::vector<DailyIncomeAndExpenditureObj> rows;
    ASSERT_TRUE(book_->get_time_range_expend_income_statistics(year, "b1", rows));
    // Twelve periods are grouped by month. Months without items give no row, so a caller that
    // needs all twelve has to fill the gaps.
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("2024-01", rows[0].record_date);
    // 1.00 + 2.00 from two days of January, without the sign that the daily totals carry.
    EXPECT_EQ("3.00", rows[0].expend);
    EXPECT_EQ("0.00", rows[0].income);
    EXPECT_EQ("", rows[0].book_id);
    EXPECT_EQ("2024-03", rows[1].record_date);
    EXPECT_EQ("0.50", rows[1].income);

    std::vector<DailyIncomeAndExpenditureObj> quarter;
    // Three periods are also grouped by month.
    ASSERT_TRUE(book_->get_time_range_expend_income_statistics(
        {"2024-03-01", "2024-02-01", "2024-01-01"}, "b1", quarter));
    ASSERT_EQ(2u, quarter.size());  // ascending keys whatever the order given
    EXPECT_EQ("2024-01", quarter[0].record_date);
    EXPECT_EQ("3.00", quarter[0].expend);
    EXPECT_EQ("2024-03", quarter[1].record_date);
    // The 4.00 spent in March 2023 stays out: the year is part of the key, so equal months of
    // different years do not mix.
    EXPECT_EQ("0.00", quarter[1].expend);

    // Any other count of periods is grouped by day, even when the texts name months.
    std::vector<DailyIncomeAndExpenditureObj> two_months;
    ASSERT_TRUE(book_->get_time_range_expend_income_statistics({"2024-01-05", "2024-03"}, "b1",
                                                               two_months));
    // Both texts are compared with whole days. "2024-03" equals no day, so the item of 2024-03-02
    // is not found and only 01-05 gives a row.
    ASSERT_EQ(1u, two_months.size());
    EXPECT_EQ("2024-01-05", two_months[0].record_date);

    std::vector<std::string> week = {"2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04",
                                     "2024-01-05", "2024-01-06", "2024-01-07"};
    std::vector<DailyIncomeAndExpenditureObj> days;
    ASSERT_TRUE(book_->get_time_range_expend_income_statistics(week, "b1", days));
    ASSERT_EQ(1u, days.size());
    EXPECT_EQ("2024-01-05", days[0].record_date);
    EXPECT_EQ("1.00", days[0].expend);

    std::vector<DailyIncomeAndExpenditureObj> nothing;
    // An empty list of periods is valid input: the call succeeds and adds no rows.
    ASSERT_TRUE(book_->get_time_range_expend_income_statistics({}, "b1", nothing));
    EXPECT_TRUE(nothing.empty());
}

TEST_F(BillStatisticsTest, ItemsOfARangeWithTheirCategory) {
    items({item("a", "b1", "c1", 0, 1234, "2024-07-02 10:00:00"),
           item("b", "b1", "c4", 0, 1, "2024-07-03 10:00:00"),      // deleted category
           item("c", "b1", "cX", 1, 2, "2024-07-07 23:59:59"),      // unknown category
           item("d", "b1", "c1", 0, 3, "2024-07-08 00:00:00"),      // outside
           item("e", "b1", "c1", 0, 4, "2024-07-04 00:00:00", 1)}); // deleted
    std::vector<WeeklyAccountingObj> rows;
    ASSERT_TRUE(book_->get_list_of_weekly_accounting_objects("2024-07-01", "2024-07-07", "b1", rows));
    // An item is kept even if its category is deleted or unknown; only the date range and the
    // item's own deleted mark remove one.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ("c", rows[0].billitem_id);  // newest first
    EXPECT_EQ("b", rows[1].billitem_id);
    EXPECT_EQ("a", rows[2].billitem_id);
    EXPECT_EQ("12.34", rows[2].money);
    EXPECT_EQ("c1", rows[2].usercategory_id);
    EXPECT_EQ(3, rows[2].bill_icon);
    EXPECT_EQ("Food", rows[2].name);
    EXPECT_EQ(11, rows[2].week_budget);
    EXPECT_EQ("2024-07-02", rows[2].record_date);
    // The category fields come from the category row, so for the deleted c4 even the id is empty,
    // although the item still names it.
    EXPECT_EQ("", rows[1].usercategory_id);
    EXPECT_EQ("", rows[1].name);
    EXPECT_EQ(0, rows[1].bill_icon);
    EXPECT_EQ(1, rows[0].type);

    std::vector<WeeklyAccountingObj> food;
    // The end is one day later here, which brings in d. The deleted e on 07-04 stays out, and so
    // do b and c, which have other categories.
    ASSERT_TRUE(book_->get_list_of_weekly_accounting_objects_by_usercategoryid(
        "2024-07-01", "2024-07-08", "b1", "c1", food));
    ASSERT_EQ(2u, food.size());
    EXPECT_EQ("d", food[0].billitem_id);
    EXPECT_EQ("Food", food[1].name);
}

TEST_F(BillStatisticsTest, FailuresAreLoggedAndThrownAsText) {
    book_->connection().execute("DROP VIEW view_bill_of_daily_income_and_expenditure");
    std::vector<DailyIncomeAndExpenditureObj> rows;
    try {
        book_->get_time_range_expend_income_statistics({"2024-07-01"}, "b1", rows);
        // Reached only if nothing was thrown; without it the test would pass when the call wrongly
        // succeeds.
        FAIL();
    } catch (const kesto::accounts::BillDBException& e) {
        EXPECT_EQ(kesto::accounts::BillDBException::kReadFailed, e.code());
        // The text is put together from "[error]:", the method's name and "error", and the same
        // text must appear in the log.
        EXPECT_EQ("[error]:CBillDB::get_time_range_expend_income_statisticserror", e.text());
    }
    EXPECT_NE(std::string::npos,
              log_text().find("[error]:CBillDB::get_time_range_expend_income_statisticserror"));

    // Through the repository: {-1, "ERROR"}; a later success reads {0, "OK"} again.
    CBillDBRepo repo(book_);
    BillBookViewObj view;
    EXPECT_FALSE(repo.get_time_range_expend_income_and_book_info("2024-07-01", "2024-07-07", "b1", view));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo.status());
    std::vector<BillBookObj> books;
    EXPECT_TRUE(repo.billbook_find_all(books));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo.status());

    // The share statistics let the wrapper's own error through to the repository.
    book_->connection().execute("DROP TABLE billusercategory");
    std::vector<BillUserCategoryObj> shares;
    EXPECT_THROW(book_->get_time_range_user_category_statistics("2024-07-01", "2024-07-07", 0,
                                                                "b1", shares, " and 1=1 "),
                 SQLiteException);
    EXPECT_FALSE(repo.get_time_range_user_category_statistics("2024-07-01", "2024-07-07", 0, "b1", shares));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo.status());
}

}  // namespace
}  // namespace kesto::test
