// The accounting statistics pages: overview, line chart and category list for a week, a month,
// a quarter and a year; and the repository's status convention.

#include <filesystem>

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "tests/accounts/bill_test_util.h"

namespace fs = std::filesystem;

namespace kesto::test {
namespace {

// Builds the JSON text of one item row of book b1. The values are joined in without escaping, so
// an id or category must hold no quote or backslash. Money is an integer in hundredths: 250 is
// read back as "2.50". Type 0 counts as an expense and 1 as income, and the one time given serves
// as both record and create time.
std::string item(const std::string& id, const std::string& category, int type, int64_t money,
                 const std::string& time) {
    return R"({"id":")" + id + R"(","bill_book_id":"b1","bill_category_id":")" + category +
           R"(","type":)" + std::to_string(type) + R"(,"money":)" + std::to_string(money) +
           R"(,"record_time":")" + time + R"(","create_time":")" + time + R"("})";
}

// The fixture behind the page tests. book_ and repo_ work on the same CBillDB, so a test can
// damage the database through book_ and then watch how the repository reports it. The expected
// texts below are worked out from the six items seeded here, so a changed or added row shifts
// totals, shares and list sizes in several tests at once.
class BillPagesTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        // release() gives up the ownership held by the result of open(), and the shared_ptr takes
        // it over; the repository then shares the same object.
        book_ = std::shared_ptr<CBillDB>(open().release());
        repo_ = std::make_unique<CBillDBRepo>(book_);
        // A fatal assertion in SetUp makes GoogleTest skip the test body, so no page is built on a
        // half-seeded book.
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(R"([{"id":"b1","name":"Home"}])"));
        // c1 is the expense category that has items, c2 stays without items to test empty lists,
        // and c5 takes the income.
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"c1","bill_book_id":"b1","name":"Food","type":0,"bill_icon_id":4},)"
            R"( {"id":"c2","bill_book_id":"b1","name":"Idle","type":0},)"
            R"( {"id":"c5","bill_book_id":"b1","name":"Pay","type":1}])"));
        // In July 2024 this gives 12.50 spent on the 2nd, in two items, and 50.00 earned on the
        // 5th. February has 3.00 spent; January has 7.00 spent and 9.00 earned. The remaining
        // months are empty, which the zero and empty-list checks rely on.
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
            "[" + item("a", "c1", 0, 1000, "2024-07-02 08:30:00") + "," +
            item("b", "c1", 0, 250, "2024-07-02 19:00:00") + "," +
            item("c", "c5", 1, 5000, "2024-07-05 09:00:00") + "," +
            item("d", "c1", 0, 300, "2024-02-14 12:00:00") + "," +
            item("e", "c1", 0, 700, "2024-01-03 12:00:00") + "," +
            item("f", "c5", 1, 900, "2024-01-20 12:00:00") + "]"));
    }
    std::shared_ptr<CBillDB> book_;
    std::unique_ptr<CBillDBRepo> repo_;
};

// Collects the titles in array order, so a single comparison checks the number of elements, their
// order and their texts.
std::vector<std::string> titles(const Json::Value& data) {
    std::vector<std::string> out;
    for (const Json::Value& e : data) out.push_back(e["title"].asString());
    return out;
}
using Texts = std::vector<std::string>;

// The page works with two ranges: the totals in viewbook cover the dates as given, while the list
// covers the calendar week of the begin date, 07-01 to 07-07. An item can therefore count in one
// and not in the other.
TEST_F(BillPagesTest, WeekOverviewListsDaysWithItemsSundayFirst) {
    Json::Value page(Json::objectValue);
    // A member set beforehand shows that the builder adds to the object it is given and does not
    // replace it.
    page["kept"] = 1;
    // Wednesday to Tuesday: the page shows the Monday-to-Sunday week of the Wednesday.
    ASSERT_TRUE(repo_->get_list_of_accounting_objects("2024-07-03 10:00:00", "2024-07-09 08:00:00", "b1", page));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
    EXPECT_EQ(1, page["kept"].asInt());
    EXPECT_EQ("0", page["account_type"].asString());
    EXPECT_EQ("2024年7月3日-2024年7月9日", page["title"].asString());
    EXPECT_EQ("b1", page["viewbook"]["book_id"].asString());
    EXPECT_EQ("+50.00", page["viewbook"]["total_timeof_income"].asString());  // 07-03..07-09
    // The 12.50 spent on 07-02 lies before the given begin, so this total is zero, although the
    // list below does show that day. A zero expense keeps its minus sign.
    EXPECT_EQ("-0.00", page["viewbook"]["total_timeof_expend"].asString());
    const Json::Value& data = page["data"];
    ASSERT_EQ(2u, data.size());
    EXPECT_EQ((Texts{"2024年7月5日", "2024年7月2日"}), titles(data));
    EXPECT_EQ("2024-07-05", data[0]["start_date"].asString());
    EXPECT_EQ("2024-07-05", data[0]["end_date"].asString());
    EXPECT_EQ("+50.00", data[0]["income_oftime_range"].asString());
    EXPECT_EQ("-0.00", data[0]["expand_oftime_range"].asString());
    const Json::Value& tuesday = data[1]["item_list"];
    ASSERT_EQ(2u, tuesday.size());
    EXPECT_EQ("b", tuesday[0]["billitem_id"].asString());  // newest first
    EXPECT_EQ("19:00", tuesday[0]["record_time"].asString());
    // A single item's money carries no sign, unlike the totals of the day and of the book.
    EXPECT_EQ("2.50", tuesday[0]["money"].asString());
    EXPECT_EQ("Food", tuesday[1]["name"].asString());
    // The icon is the one of category c1; the item row itself was stored without any.
    EXPECT_EQ(4, tuesday[1]["bill_icon"].asInt());
    // The day's two items added up: 1000 + 250 = 1250 hundredths.
    EXPECT_EQ("-12.50", data[1]["expand_oftime_range"].asString());
}

// The two pages treat empty days differently: the overview leaves them out, the curve gives each
// day a point.
TEST_F(BillPagesTest, MonthWithoutItemsAndItsCurve) {
    Json::Value page(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_objects("2024-09-01", "2024-09-30", "b1", page));
    EXPECT_EQ("1", page["account_type"].asString());
    EXPECT_EQ("2024年9月", page["title"].asString());
    // A null Json::Value also has size 0, so the size check alone would not tell an empty array
    // from a missing one.
    EXPECT_TRUE(page["data"].isArray());
    EXPECT_EQ(0u, page["data"].size());

    Json::Value curve(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-09-01", "2024-09-30", "b1", 0, curve));
    const Json::Value& list = curve["itemlist"];
    ASSERT_EQ(30u, list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        EXPECT_EQ("0.00", list[i]["data"].asString());
        // The book id is filled in even for days that have no stored totals behind them.
        EXPECT_EQ("b1", list[i]["book_id"].asString());
    }
    EXPECT_EQ("2024-09-01", list[0]["record_date"].asString());  // oldest first
    EXPECT_EQ("2024-09-30", list[29]["record_date"].asString());

    Json::Value july(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-31", "b1", 0, july));
    ASSERT_EQ(31u, july["itemlist"].size());
    // Index 1 is the second day of the month, and its point holds the sum of that day's two
    // expenses.
    EXPECT_EQ("12.50", july["itemlist"][1]["data"].asString());
    EXPECT_EQ("2024-07-02", july["itemlist"][1]["record_date"].asString());
    EXPECT_EQ("0.00", july["itemlist"][4]["data"].asString());  // expenses: the income day is 0
    Json::Value income(Json::objectValue);
    // Type 5 yields the income figures here, just as type 1 does in the quarter curve of
    // YearOverviewAndCurveByMonth: the two days swap roles, 50.00 on the 5th and nothing on the
    // 2nd.
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-31", "b1", 5, income));
    EXPECT_EQ("50.00", income["itemlist"][4]["data"].asString());
    EXPECT_EQ("0.00", income["itemlist"][1]["data"].asString());
}

// Joins the member names with commas. JsonCpp returns them sorted, so the text does not depend on
// the order of insertion, and comparing it finds an extra key as well as a missing one. The value
// must be an object or null; null gives an empty text.
std::string keys_of(const Json::Value& v) {
    std::string out;
    for (const std::string& k : v.getMemberNames()) out += (out.empty() ? "" : ",") + k;
    return out;
}

TEST_F(BillPagesTest, MonthOverviewListsDaysWithItemsLastDayFirst) {
    Json::Value page(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_objects("2024-07-01", "2024-07-31", "b1", page));
    // The page started as an empty object, so these four keys are exactly what the builder writes.
    EXPECT_EQ("account_type,data,title,viewbook", keys_of(page));
    EXPECT_EQ("1", page["account_type"].asString());
    EXPECT_EQ("2024年7月", page["title"].asString());
    EXPECT_EQ("-12.50", page["viewbook"]["total_timeof_expend"].asString());
    const Json::Value& data = page["data"];
    EXPECT_EQ((Texts{"2024年7月5日", "2024年7月2日"}), titles(data));
    for (const Json::Value& e : data)
        EXPECT_EQ("end_date,expand_oftime_range,income_oftime_range,item_list,start_date,title",
                  keys_of(e));
    EXPECT_EQ("-12.50", data[1]["expand_oftime_range"].asString());
    EXPECT_EQ("+0.00", data[1]["income_oftime_range"].asString());
    // The 5th holds only the income item c; the list mixes both types, since a day's items are not
    // filtered by type.
    ASSERT_EQ(1u, data[0]["item_list"].size());
    EXPECT_EQ("c", data[0]["item_list"][0]["billitem_id"].asString());

    // The keys of the other two pages' elements.
    Json::Value curve(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-31", "b1", 0, curve));
    EXPECT_EQ("itemlist", keys_of(curve));
    EXPECT_EQ("book_id,data,record_date", keys_of(curve["itemlist"][0]));
    Json::Value list(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-31", "c1", list));
    EXPECT_EQ("account_type,billusercategory,data,title", keys_of(list));
    EXPECT_EQ("2024年7月", list["title"].asString());
    // Elements of the category page have no income or expense totals, unlike those of the
    // overview.
    EXPECT_EQ("end_date,item_list,start_date,title", keys_of(list["data"][0]));
    // The list runs from the last day to the first, so index 0 is the 31st and index 30 the 1st,
    // with the empty days kept.
    EXPECT_EQ("2024年7月31日", list["data"][0]["title"].asString());
    EXPECT_EQ("2024年7月1日", list["data"][30]["title"].asString());
}

// Quarter and year pages of a category have one element per month, newest first, and each month
// holds the single items of the category.
TEST_F(BillPagesTest, QuarterAndYearCategoryListsEveryMonth) {
    Json::Value quarter(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-01-01", "2024-03-31", "c1", quarter));
    EXPECT_EQ("2", quarter["account_type"].asString());
    EXPECT_EQ("2024年1月-3月", quarter["title"].asString());
    EXPECT_EQ((Texts{"2024年3月", "2024年2月", "2024年1月"}), titles(quarter["data"]));
    EXPECT_EQ(0u, quarter["data"][0]["item_list"].size());
    ASSERT_EQ(1u, quarter["data"][1]["item_list"].size());
    EXPECT_EQ("d", quarter["data"][1]["item_list"][0]["billitem_id"].asString());
    // 2024 is a leap year, so the end of February has to come from the calendar and not from a
    // fixed length.
    EXPECT_EQ("2024-02-29", quarter["data"][1]["end_date"].asString());
    // Food made up all expenses of the quarter, 7.00 + 3.00 of 10.00. The 9.00 earned in January
    // does not enter the share, because only the category's own type is counted.
    EXPECT_EQ("100.00%", quarter["billusercategory"]["result"].asString());

    Json::Value year(Json::objectValue);
    // These 306 days are taken as a year, and the list then covers the whole calendar year of the
    // range, including the two months before its begin.
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-03-01", "2024-12-31", "c1", year));
    EXPECT_EQ("3", year["account_type"].asString());
    EXPECT_EQ("2024年", year["title"].asString());
    ASSERT_EQ(12u, year["data"].size());
    EXPECT_EQ("2024年12月", year["data"][0]["title"].asString());
    // With December at index 0, July is index 5. Both items of 07-02 are listed singly here, while
    // the year overview sums up a day in one entry.
    EXPECT_EQ(2u, year["data"][5]["item_list"].size());   // July
    EXPECT_EQ(1u, year["data"][11]["item_list"].size());  // January: in the year, before the range
}

TEST_F(BillPagesTest, WeekCurveRunsMondayToSunday) {
    Json::Value curve(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-07-03", "2024-07-09", "b1", 0, curve));
    const Json::Value& list = curve["itemlist"];
    ASSERT_EQ(7u, list.size());
    // The begin 07-03 is a Wednesday, so the curve goes back to Monday 07-01. Points run oldest
    // first, the reverse of the overview's list.
    EXPECT_EQ("2024-07-01", list[0]["record_date"].asString());
    EXPECT_EQ("2024-07-07", list[6]["record_date"].asString());
    // 07-02 lies before the given begin but inside the displayed week, so its expenses are drawn.
    EXPECT_EQ("12.50", list[1]["data"].asString());
}

TEST_F(BillPagesTest, QuarterOverviewListsItsMonthsNewestFirst) {
    Json::Value page(Json::objectValue);
    // 56 days from February: the quarter of February, titled by the chosen months.
    ASSERT_TRUE(repo_->get_list_of_accounting_objects("2024-02-10", "2024-04-05", "b1", page));
    EXPECT_EQ("2", page["account_type"].asString());
    EXPECT_EQ("2024年2月-4月", page["title"].asString());
    const Json::Value& data = page["data"];
    // The months come from the quarter that contains the begin date. April appears in the title
    // but not in the list, and January is listed although the range starts in February.
    EXPECT_EQ((Texts{"2024年3月", "2024年2月", "2024年1月"}), titles(data));
    EXPECT_EQ("2024-03-01", data[0]["start_date"].asString());
    EXPECT_EQ("2024-03-31", data[0]["end_date"].asString());
    EXPECT_EQ(0u, data[0]["item_list"].size());  // a month without items is still listed
    EXPECT_EQ("-3.00", data[1]["expand_oftime_range"].asString());
    // On quarter and year overviews item_list holds totals per day, not items: each entry has its
    // date, title, income and expense.
    const Json::Value& january = data[2]["item_list"];
    ASSERT_EQ(2u, january.size());
    EXPECT_EQ("2024-01-20", january[0]["record_date"].asString());  // newest day first
    EXPECT_EQ("+9.00", january[0]["income"].asString());
    EXPECT_EQ("-0.00", january[0]["expend"].asString());
    EXPECT_EQ("2024年1月20日", january[0]["title"].asString());
    // The second entry is 01-03. Expense and income stay on their own days, so neither entry mixes
    // the two amounts.
    EXPECT_EQ("-7.00", january[1]["expend"].asString());
}

TEST_F(BillPagesTest, YearOverviewAndCurveByMonth) {
    Json::Value page(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_objects("2024-01-01", "2024-12-31", "b1", page));
    EXPECT_EQ("3", page["account_type"].asString());
    EXPECT_EQ("2024年", page["title"].asString());
    ASSERT_EQ(12u, page["data"].size());
    EXPECT_EQ("2024年12月", page["data"][0]["title"].asString());
    EXPECT_EQ("2024年1月", page["data"][11]["title"].asString());
    EXPECT_EQ("2024-02-29", page["data"][10]["end_date"].asString());
    // The 2nd has two items but gives one entry, as the month's list is made of daily totals; the
    // 5th gives the other.
    EXPECT_EQ(2u, page["data"][5]["item_list"].size());  // July: two days

    Json::Value curve(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-01-01", "2024-12-31", "b1", 0, curve));
    const Json::Value& list = curve["itemlist"];
    ASSERT_EQ(12u, list.size());
    Texts months, amounts;
    for (const Json::Value& p : list) {
        months.push_back(p["record_date"].asString());
        amounts.push_back(p["data"].asString());
    }
    // Points of a year curve are keyed by month, without a day, whereas week and month curves use
    // full dates.
    EXPECT_EQ((Texts{"2024-01", "2024-02", "2024-03", "2024-04", "2024-05", "2024-06", "2024-07",
                     "2024-08", "2024-09", "2024-10", "2024-11", "2024-12"}),
              months);
    // Type 0 draws expenses only: the 9.00 of January and the 50.00 of July are absent, and months
    // without expenses are filled with zero.
    EXPECT_EQ((Texts{"7.00", "3.00", "0.00", "0.00", "0.00", "0.00", "12.50", "0.00", "0.00",
                     "0.00", "0.00", "0.00"}),
              amounts);
    Json::Value quarter(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_accounting_curvilinear_figure("2024-01-01", "2024-03-31", "b1", 1, quarter));
    ASSERT_EQ(3u, quarter["itemlist"].size());
    EXPECT_EQ("9.00", quarter["itemlist"][0]["data"].asString());
}

TEST_F(BillPagesTest, CategoryList) {
    Json::Value page(Json::objectValue);
    page["untouched"] = true;
    // An empty id and an unknown id are both refused, each with a status text of its own.
    EXPECT_FALSE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-07", "", page));
    EXPECT_EQ(RepoStatus({-1, "category_id 为空"}), repo_->status());
    EXPECT_FALSE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-07", "nope", page));
    EXPECT_EQ(RepoStatus({-1, "billUserCategory 对象为空"}), repo_->status());
    // Only the member set above is there: neither refused call wrote anything into the page.
    EXPECT_EQ(1u, page.size());

    // The same page is used again after the refusals, and the status goes back to {0, "OK"}.
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-03", "2024-07-09", "c1", page));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
    EXPECT_EQ("0", page["account_type"].asString());
    EXPECT_EQ("2024年7月3日-2024年7月9日", page["title"].asString());
    EXPECT_EQ("Food", page["billusercategory"]["name"].asString());
    EXPECT_EQ("0.00%", page["billusercategory"]["result"].asString());  // nothing in 07-03..07-09
    const Json::Value& data = page["data"];
    ASSERT_EQ(7u, data.size());  // every day, with items or without
    EXPECT_EQ("2024年7月7日", data[0]["title"].asString());
    // Index 5 counts back from Sunday 07-07 to 07-02, a day the week shows although the share
    // above ignores it.
    EXPECT_EQ("2024-07-02", data[5]["start_date"].asString());
    ASSERT_EQ(2u, data[5]["item_list"].size());
    EXPECT_EQ(0u, data[0]["item_list"].size());

    Json::Value shares(Json::objectValue);
    // Now the given range itself includes 07-02, so the share rises from nothing to 12.50 of
    // 12.50.
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-07", "c1", shares));
    EXPECT_EQ("100.00%", shares["billusercategory"]["result"].asString());
    EXPECT_EQ("12.50", shares["billusercategory"]["bill_category_total"].asString());

    // A category without items: every sub-period, each with an empty list.
    Json::Value idle(Json::objectValue);
    ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-31", "c2", idle));
    EXPECT_EQ("Idle", idle["billusercategory"]["name"].asString());
    ASSERT_EQ(31u, idle["data"].size());
    for (const Json::Value& e : idle["data"]) EXPECT_EQ(0u, e["item_list"].size());
}

TEST_F(BillPagesTest, DatabaseFailuresEndTheBuilderWithError) {
    // Without this view the reads of daily and range totals fail, while the item tables stay
    // usable. That separates pages built on totals from pages built on items.
    book_->connection().execute("DROP VIEW view_bill_of_daily_income_and_expenditure");
    Json::Value page(Json::objectValue);
    EXPECT_FALSE(repo_->get_list_of_accounting_objects("2024-01-01", "2024-03-31", "b1", page));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());
    EXPECT_TRUE(page.isMember("viewbook"));  // written before the failure
    // A page whose builder returned false can be partly filled, so its members must not be taken
    // for a complete result.
    EXPECT_FALSE(page.isMember("data"));

    Json::Value curve(Json::objectValue);
    EXPECT_FALSE(repo_->get_list_of_accounting_curvilinear_figure("2024-01-01", "2024-03-31", "b1", 0, curve));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());

    // Week pages read items directly; the failing totals read only empties its texts.
    Json::Value week(Json::objectValue);
    // Return value and status differ here: the page is built and true comes back, yet the status
    // keeps the error of a totals read. Checking only one of them does not tell the whole outcome.
    EXPECT_TRUE(repo_->get_list_of_accounting_objects("2024-07-01", "2024-07-07", "b1", week));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());  // of the last totals read
    ASSERT_EQ(2u, week["data"].size());
    // An empty text marks totals that could not be read; a day read without expenses would show
    // "-0.00".
    EXPECT_EQ("", week["data"][0]["expand_oftime_range"].asString());
}

TEST_F(BillPagesTest, UnopenableBookFailsEveryOperationAndRecovers) {
    std::string path = book_->database_path();
    // The connection must be closed before the file moves. On POSIX systems an open handle would
    // keep working on the renamed file, and the calls below would succeed.
    book_->connection().close();
    fs::rename(path, path + ".moved");
    // SQLite cannot open a directory as a database, and while it occupies the path no new file can
    // be created there.
    fs::create_directory(path);

    std::vector<BillBookObj> books;
    EXPECT_FALSE(repo_->billbook_find_all(books));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());
    // A failed open leaves no connection behind: every later call tries again (and fails).
    EXPECT_FALSE(book_->connection().is_open());
    Json::Value rows(Json::arrayValue);
    EXPECT_FALSE(repo_->search_bill("a", "", rows));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());
    std::map<std::string, BillUserCategoryObj> categories;
    // The second argument is a ready-made SQL list in parentheses, not a plain book id.
    EXPECT_FALSE(repo_->billusercategory_find_all_by_type_book("('b1')", categories));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());
    Json::Value page(Json::objectValue);
    EXPECT_FALSE(repo_->get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-07", "b1", 0, page));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());
    // Writes fail in the same way as reads: b9 is not stored, which the count of books at the end
    // confirms.
    EXPECT_FALSE(repo_->insert_update_bill_book_by_arr(R"([{"id":"b9"}])"));
    EXPECT_EQ(RepoStatus({-1, "ERROR"}), repo_->status());

    // Once the file is back, the next operation opens it again by itself.
    fs::remove(path);
    fs::rename(path + ".moved", path);
    EXPECT_TRUE(repo_->billbook_find_all(books));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
    EXPECT_EQ(1u, books.size());
}

}  // namespace
}  // namespace kesto::test
