// Totals at the 64-bit limit: only a figure that itself does not fit is refused, always with the
// overflow code, and the average per day is exact.

#include <string>
#include <vector>

#include <json/json.h>

#include "accounts/bill_repo.h"
#include "tests/accounts/bill_test_util.h"

namespace kesto::test {
namespace {

constexpr int kOverflow = 903090;

std::string item(const std::string& id, const std::string& book, const std::string& category,
                 const std::string& money, const std::string& time) {
    return R"({"id":")" + id + R"(","bill_book_id":")" + book + R"(","bill_category_id":")" + category +
           R"(","type":0,"money":)" + money + R"(,"record_time":")" + time + R"("})";
}

// Book "big": 2^63-1 hundredths on 2024-07-01 and 1 more on 2024-07-02, so its all-time expense
// does not fit; 0.01 on 2024-08-05. Book "small": 12.34 on 2024-07-01.
class BillTotalsTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        book_ = std::shared_ptr<CBillDB>(open().release());
        repo_ = std::make_unique<CBillDBRepo>(book_);
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
            R"([{"id":"big","name":"Big","create_time":"2024-01-01 00:00:00"},)"
            R"( {"id":"small","name":"Small","create_time":"2024-01-02 00:00:00"}])"));
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(
            R"([{"id":"cb","bill_book_id":"big","name":"B","type":0},{"id":"cs","bill_book_id":"small","name":"S","type":0}])"));
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
            "[" + item("max", "big", "cb", "9223372036854775807", "2024-07-01 12:00:00") + "," +
            item("one", "big", "cb", "1", "2024-07-02 12:00:00") + "," +
            item("cent", "big", "cb", "1", "2024-08-05 12:00:00") + "," +
            item("s", "small", "cs", "1234", "2024-07-01 12:00:00") + "]"));
    }
    std::shared_ptr<CBillDB> book_;
    std::unique_ptr<CBillDBRepo> repo_;
};

// The curve answers every period whose own points fit, though the book's total does not.
TEST_F(BillTotalsTest, CurveRefusesOnlyAPointThatDoesNotFit) {
    const struct {
        const char* what;
        const char* begin;
        const char* end;
        int code;
        const char* points;  // "date=data" of the points with data other than 0.00
    } cases[] = {
        {"a week without items", "2024-09-02 00:00:00", "2024-09-08 00:00:00", 0, ""},
        {"a month whose one day holds 0.01", "2024-08-01 00:00:00", "2024-08-31 00:00:00", 0, "2024-08-05=0.01 "},
        {"a day at the limit", "2024-07-01 00:00:00", "2024-07-01 00:00:00", 0, "2024-07-01=92233720368547758.07 "},
        {"the other day of that week", "2024-07-02 00:00:00", "2024-07-02 00:00:00", 0, "2024-07-02=0.01 "},
        {"a year whose July does not fit", "2024-01-01 00:00:00", "2024-12-31 00:00:00", kOverflow, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value page;
        repo_->get_list_of_accounting_curvilinear_figure(c.begin, c.end, "big", 0, page);
        EXPECT_EQ(c.code, repo_->code()) << repo_->message();
        std::string points;
        for (const Json::Value& p : page["itemlist"])
            if (p["data"].asString() != "0.00") points += p["record_date"].asString() + "=" + p["data"].asString() + " ";
        EXPECT_EQ(c.points, points);
    }
}

// One book's row that does not fit leaves the others listed; the read says it refused one.
TEST_F(BillTotalsTest, BookListRefusesOnlyTheBookThatDoesNotFit) {
    std::vector<BillBookViewObj> books;
    repo_->billbook_view_find_all(books);
    EXPECT_EQ(kOverflow, repo_->code());
    ASSERT_EQ(1u, books.size());
    EXPECT_EQ("small", books[0].book_id);
    EXPECT_EQ("-12.34", books[0].expend);
    EXPECT_EQ("-12.34", books[0].cash_surplus);

    // Without the book that does not fit, the list is whole again.
    ASSERT_TRUE(book_->connection().execute("UPDATE billitem SET deleted = 1 WHERE id IN ('one', 'cent')") == 2);
    books.clear();
    ASSERT_TRUE(repo_->billbook_view_find_all(books));
    EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
    ASSERT_EQ(2u, books.size());
    EXPECT_EQ("-92233720368547758.07", books[0].expend);
}

// Every statistic that shows a total that does not fit answers the overflow code, never -1.
TEST_F(BillTotalsTest, EveryOverflowAnswersTheOverflowCode) {
    const std::string july_begin = "2024-07-01 00:00:00", july_end = "2024-07-31 00:00:00";
    std::vector<BillUserCategoryObj> shares;
    repo_->get_time_range_user_category_statistics(july_begin, july_end, 0, "big", shares);
    EXPECT_EQ(kOverflow, repo_->code()) << repo_->message();
    BillBookViewObj view;
    repo_->get_time_range_expend_income_and_book_info(july_begin, july_end, "big", view);
    EXPECT_EQ(kOverflow, repo_->code()) << repo_->message();
    EXPECT_TRUE(view.expend.empty());
    Json::Value page;
    repo_->get_list_of_time_range_biilitem_objects_by_category_id(july_begin, july_end, "cb", page);
    EXPECT_EQ(kOverflow, repo_->code()) << repo_->message();
    repo_->get_list_of_accounting_objects(july_begin, july_end, "big", page);
    EXPECT_EQ(kOverflow, repo_->code()) << repo_->message();
    // The other book answers.
    repo_->get_time_range_user_category_statistics(july_begin, july_end, 0, "small", shares);
    EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
}

// (E div N) hundredths to the last digit, truncated: never through a double.
TEST_F(BillTotalsTest, AverageDailyIsExact) {
    ASSERT_TRUE(book_->connection().execute("UPDATE billitem SET deleted = 1 WHERE id IN ('one', 'cent')") == 2);
    ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
        "[" + item("third", "small", "cs", "10000", "2024-09-02 12:00:00") + "," +
        item("neg", "small", "cs", "-200", "2024-10-01 12:00:00") + "]"));
    const struct {
        const char* book;
        const char* begin;
        const char* end;
        const char* average;
    } cases[] = {
        {"big", "2024-07-01 00:00:00", "2024-07-01 00:00:00", "92233720368547758.07"},
        // 922337203685477580.7 / 7 = 1317624576693539401 hundredths (a double gives ...400).
        {"big", "2024-07-01 00:00:00", "2024-07-07 00:00:00", "13176245766935394.01"},
        {"small", "2024-09-01 00:00:00", "2024-09-03 00:00:00", "33.33"},
        {"small", "2024-10-01 00:00:00", "2024-10-07 00:00:00", "-0.28"},
        {"small", "2024-09-03 00:00:00", "2024-09-02 00:00:00", "0.00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.book) + " " + c.begin + " " + c.end);
        BillBookViewObj view;
        ASSERT_TRUE(repo_->get_time_range_expend_income_and_book_info(c.begin, c.end, c.book, view));
        EXPECT_EQ(c.average, view.average_daily);
    }
}

}  // namespace
}  // namespace kesto::test
