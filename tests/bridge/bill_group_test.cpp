// The accounting group's record, statistics and search functions, through the harness against
// the real encrypted accounting book of a fresh user per test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bill_group.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// The description given when the parameter text is not JSON.
constexpr char kBad[] = "错误的输入参数";

// JsonCpp's message for looking up a key in a value that is no object, as happens when the
// parameter is an array. find takes the key as a begin and an end pointer, hence the + 2 for the
// two letters of "id".
std::string FindText() {
    return bridge_test::ExceptionText([] {
        const Json::Value v(Json::arrayValue);
        v.find("id", "id" + 2);
    });
}
// JsonCpp's message for reading an array as a string.
std::string AsStringText() {
    return bridge_test::ExceptionText([] { (void)Json::Value(Json::arrayValue).asString(); });
}
// The value is a parameter because the message depends on it: -1 is out of range, while "1" is of
// a type that does not convert.
std::string AsUIntText(const Json::Value& v) {
    return bridge_test::ExceptionText([&] { (void)v.asUInt(); });
}

// Ok and Refused stand for the two roads a call can take. Parameters that can be read lead to
// billTaskThread, which does the work and replies; parameters that cannot be read are answered on
// the ui thread and do not reach the store. A failure inside the store is on the first road: flag
// is true and ec is not 0, so such calls go through h_.call directly.
class BillGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int next = 0;
        // Each test gets a user no other one in this process has, 56001 first, and so starts with
        // an empty book.
        ASSERT_TRUE(MExports::set_user_id("5600" + std::to_string(++next)));
    }

    // Uses EXPECT throughout, because gtest's ASSERT macros need a function that returns nothing.
    // A failure is recorded and the caller goes on with the reply it got.
    CallResult Ok(const std::string& name, const std::string& params) {
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, 1) << name;
        EXPECT_TRUE(r.flag) << name << " " << r.text;
        EXPECT_EQ(r.json["desc"], "OK") << name;
        EXPECT_EQ(r.json["ec"], 0) << name << " " << r.text;
        EXPECT_EQ(r.reply_thread, "billTaskThread") << name;
        return r;
    }

    void Refused(const std::string& name, const std::string& params, const std::string& desc) {
        SCOPED_TRACE(name + " " + params);
        CallResult r = h_.call(name, params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        EXPECT_EQ(r.json["desc"], desc);
        EXPECT_EQ(r.reply_thread, "ui");
        // No task was posted, so the parameters were refused before any work on the book began.
        EXPECT_EQ(r.loops_used.count("billTaskThread"), 0u);
    }

    // Sample data the later expectations rest on. Amounts are whole hundredths, so 1500 is 15.00.
    // Food exists in both books, i3 is the only income, and i4 is deleted but has the latest time,
    // so it would come first in a search that forgot to leave deleted rows out.
    void Book() {
        Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home"},{"id":"b2","name":"Trip"}])");
        Ok("bill_user_category_insert_update",
           R"([{"id":"c1","bill_book_id":"b1","name":"Food","type":0,"create_time":"2024-01-01 00:00:00"},)"
           R"( {"id":"c2","bill_book_id":"b2","name":"Food","type":0,"create_time":"2024-01-02 00:00:00"},)"
           R"( {"id":"c3","bill_book_id":"b1","name":"Apple","type":0},)"
           R"( {"id":"c4","bill_book_id":"b1","name":"Pay","type":1}])");
        Ok("bill_item_insert_update",
           R"([{"id":"i1","bill_book_id":"b1","bill_category_id":"c1","money":1500,"remark":"lunch","record_time":"2024-07-01 12:00:00"},)"
           R"( {"id":"i2","bill_book_id":"b1","bill_category_id":"c3","money":200000,"remark":"O'Brien","record_time":"2024-07-02 12:00:00"},)"
           R"( {"id":"i3","bill_book_id":"b1","bill_category_id":"c4","type":1,"money":900000,"remark":"salary","record_time":"2024-07-02 09:00:00"},)"
           R"( {"id":"i4","bill_book_id":"b1","bill_category_id":"c1","money":7,"remark":"gone","deleted":1,"record_time":"2024-07-05 12:00:00"}])");
    }

    // The default key is the one search rows use; stored items and categories have "id". A row
    // without the key gives an empty string and is not skipped, so a wrong key fails the
    // comparison.
    static std::vector<std::string> Ids(const Json::Value& rows, const char* key = "billitem_id") {
        std::vector<std::string> out;
        for (const Json::Value& r : rows) out.push_back(r[key].asString());
        return out;
    }
    using V = std::vector<std::string>;

    BridgeHarness h_{{bridge::RegisterXBillFunctions}};
};

TEST_F(BillGroupTest, RegistersItsRowsInOrderOnBillTaskThreadWithoutTrace) {
    // The order matters: the list is compared as a whole with the names in the order they were
    // registered.
    const std::vector<std::string> expected = {
        "download_chrome_picture", "billicon_insert_update", "billicon_find_all",
        "bill_common_category_insert_update",
        "bill_user_category_insert_update", "bill_item_insert_update", "bill_book_insert_update",
        "bill_budget_insert_update", "insert_update_accounting_voucher_by_arr",
        "billbook_find_all", "billbook_view_find_all", "find_one_by_biilitem_id",
        "get_expenditure_or_income_occupied_by_user_category", "get_list_of_accounting_objects",
        "get_list_of_accounting_curvilinear_figure",
        "get_list_of_time_range_biilitem_objects_by_category_id", "search_bill",
        "billitem_find_all_by_date", "billusercategory_find_all_by_type_book",
        "advanced_search_bills"};
    EXPECT_EQ(h_.names(), expected);
    for (const std::string& name : expected) {
        if (name == "download_chrome_picture") continue;  // its own road: bill_downloads_test
        // Some stores refuse empty texts (-1): only the road is looked at here.
        CallResult r = h_.call(name, "{}");
        ASSERT_EQ(r.reply_count, 1) << name;
        EXPECT_TRUE(r.flag) << name;
        EXPECT_EQ(r.reply_thread, "billTaskThread") << name;
        EXPECT_EQ(r.loops_used["billTaskThread"], 1) << name;
        EXPECT_EQ(r.trace.find("RegisterXBillFunctions"), std::string::npos) << name;
    }
}

TEST_F(BillGroupTest, ArrayFunctionsStoreArraysAndIgnoreOtherRoots) {
    // Valid JSON that is no array: answered as a success, with nothing stored.
    for (const char* p : {"{}", "5", "\"s\"", "null"}) {
        CallResult r = Ok("bill_book_insert_update", p);
        // The whole text is compared, since the page gets exactly this layout: three spaces of
        // indent and a newline at the end.
        EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    }
    CallResult books = Ok("billbook_find_all", "x");
    // Still empty after the four calls above, and an array, not null.
    EXPECT_EQ(books.json["data"], Json::Value(Json::arrayValue));
    // Quotes and a letter outside ASCII have to come back from the store unchanged.
    Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home \"q\" é"}])");
    books = Ok("billbook_find_all", "not json");
    ASSERT_EQ(books.json["data"].size(), 1u);
    EXPECT_EQ(books.json["data"][0]["name"], "Home \"q\" é");
    // A function that stores answers with desc and ec alone.
    EXPECT_FALSE(Ok("bill_item_insert_update", "[]").json.isMember("data"));
    Ok("billbook_view_find_all", "x");
    Ok("billicon_find_all", "x");

    // These parse their parameter first, so the "x" that the listing functions above ignore is
    // refused here.
    for (const char* name : {"bill_common_category_insert_update", "bill_user_category_insert_update",
                             "bill_item_insert_update", "bill_book_insert_update",
                             "bill_budget_insert_update", "insert_update_accounting_voucher_by_arr",
                             "find_one_by_biilitem_id", "search_bill", "advanced_search_bills",
                             "get_list_of_accounting_objects"})
        Refused(name, "x", kBad);
}

TEST_F(BillGroupTest, VouchersBelowTheThresholdSkipTheStore) {
    Ok("insert_update_accounting_voucher_by_arr", "[]");
    Ok("insert_update_accounting_voucher_by_arr", "[{}]");
    Ok("insert_update_accounting_voucher_by_arr",
       R"([{"id":"v1","bill_item_id":"i1","md5_checksum":"abc","size":3,"path":"u"}])");
    std::vector<AccountingVoucherObj> vouchers;
    ModelError error;
    MExports::accountingvoucher_find_all(vouchers, error);
    // Neither the empty array nor the empty object left a row behind: v1 from the third call is
    // the only one.
    ASSERT_EQ(vouchers.size(), 1u);
    EXPECT_EQ(vouchers[0].id, "v1");
}

TEST_F(BillGroupTest, FindsOneItem) {
    Book();
    CallResult r = Ok("find_one_by_biilitem_id", R"({"id":"i1"})");
    EXPECT_EQ(r.json["data"]["id"], "i1");
    EXPECT_EQ(r.json["data"]["money"], 1500);
    // An id that is missing or unknown is no error. The answer is an item with empty fields, so a
    // caller has to look at its id.
    for (const char* p : {"{}", R"({"id":"nope"})", "null"}) {
        CallResult empty = Ok("find_one_by_biilitem_id", p);
        EXPECT_EQ(empty.json["data"]["id"], "") << p;
    }
    // Two different errors: an id that is an array cannot be read as text, and a parameter that is
    // an array has no keys to look in.
    Refused("find_one_by_biilitem_id", R"({"id":[1]})", AsStringText());
    Refused("find_one_by_biilitem_id", "[]", FindText());
}

TEST_F(BillGroupTest, CategorySharesAndStatistics) {
    Book();
    const char* shares = "get_expenditure_or_income_occupied_by_user_category";
    // Without a period or a book the answer keeps its shape: an object of totals and an empty list
    // of shares.
    CallResult empty = Ok(shares, "{}");
    EXPECT_TRUE(empty.json["data"]["data"].isObject());
    EXPECT_EQ(empty.json["data"]["scale"], Json::Value(Json::arrayValue));

    // Members without the outer braces, so that each call can add its own before closing the
    // object.
    const std::string range =
        R"("str_begin_datetime":"2024-07-01 00:00:00","str_end_datetime":"2024-07-31 23:59:59","str_book_id":"b1")";
    CallResult out = Ok(shares, "{" + range + "}");
    // Apple has 200000 of the 201500 spent in b1, about 99 percent, and Food 1500, so c3 comes
    // before c1. Pay is income and is left out, as ntype counts as 0 when absent.
    EXPECT_EQ(Ids(out.json["data"]["scale"], "id"), (V{"c3", "c1"}));  // highest share first
    CallResult in = Ok(shares, "{" + range + R"(,"ntype":1})");
    EXPECT_EQ(Ids(in.json["data"]["scale"], "id"), (V{"c4"}));
    // The type is read as an unsigned number by JsonCpp, which cuts 1.7 to 1 and takes true as 1.
    // A negative number or a text is refused below.
    EXPECT_EQ(Ok(shares, "{" + range + R"(,"ntype":1.7})").json, in.json);
    EXPECT_EQ(Ok(shares, "{" + range + R"(,"ntype":true})").json, in.json);
    // A book id given as a number is its decimal text.
    EXPECT_EQ(Ok(shares, R"({"str_book_id":5})").json["data"]["scale"].size(), 0u);

    Refused(shares, R"({"ntype":-1})", AsUIntText(Json::Value(-1)));
    Refused(shares, R"({"ntype":"1"})", AsUIntText(Json::Value("1")));
    Refused(shares, "[]", FindText());

    CallResult objects = Ok("get_list_of_accounting_objects", "{" + range + "}");
    EXPECT_TRUE(objects.json["data"].isObject());
    CallResult figure = Ok("get_list_of_accounting_curvilinear_figure", "{" + range + "}");
    // July has 31 days, and days without an item get a point too.
    EXPECT_EQ(figure.json["data"]["itemlist"].size(), 31u);
    CallResult items = Ok("get_list_of_time_range_biilitem_objects_by_category_id",
                          R"({"str_begin_datetime":"2024-07-01 00:00:00","str_end_datetime":"2024-07-31 23:59:59","str_category_id":"c1"})");
    EXPECT_TRUE(items.json["data"].isObject());
}

// Amounts at the 64-bit limit: shown to the last digit, and a total that would not fit refused.
TEST_F(BillGroupTest, AmountsAtTheLimitAreExactAndOverflowingTotalsRefused) {
    Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home"},{"id":"b2","name":"Other"}])");
    Ok("bill_user_category_insert_update",
       R"([{"id":"c1","bill_book_id":"b1","name":"Big","type":0},{"id":"c2","bill_book_id":"b2","name":"Low","type":0}])");
    // The two ends of a signed 64-bit integer, in separate books so that neither total mixes with
    // the other.
    Ok("bill_item_insert_update",
       R"([{"id":"max","bill_book_id":"b1","bill_category_id":"c1","type":0,"money":9223372036854775807,"remark":"max","record_time":"2024-07-01 12:00:00"},)"
       R"( {"id":"min","bill_book_id":"b2","bill_category_id":"c2","type":0,"money":-9223372036854775808,"remark":"min","record_time":"2024-07-01 12:00:00"}])");
    // The last two digits are the hundredths. The texts have more digits than a double can hold,
    // so a detour through floating point would show here.
    const struct {
        const char* remark;
        const char* money;
    } shown[] = {{"max", "92233720368547758.07"}, {"min", "-92233720368547758.08"}};
    for (const auto& c : shown) {
        CallResult found = Ok("search_bill", std::string(R"({"remark":")") + c.remark + "\"}");
        ASSERT_EQ(found.json["data"].size(), 1u);
        EXPECT_EQ(found.json["data"][0]["money"], c.money);
    }
    const std::string range =
        R"("str_begin_datetime":"2024-07-01 00:00:00","str_end_datetime":"2024-07-31 23:59:59")";
    const char* shares = "get_expenditure_or_income_occupied_by_user_category";
    CallResult one = Ok(shares, "{" + range + R"(,"str_book_id":"b1"})");
    // Expenses are shown with a minus sign. With no income the surplus is 0 - 9223372036854775807,
    // which still fits, as the lowest value is one further down.
    EXPECT_EQ(one.json["data"]["data"]["expend"], "-92233720368547758.07");
    EXPECT_EQ(one.json["data"]["data"]["total_timeof_expend"], "-92233720368547758.07");
    EXPECT_EQ(one.json["data"]["data"]["cash_surplus"], "-92233720368547758.07");
    EXPECT_EQ(one.json["data"]["scale"][0]["bill_category_total"], "92233720368547758.07");

    // One hundredth more does not fit: refused with its own code wherever it is summed.
    Ok("bill_item_insert_update",
       R"([{"id":"one","bill_book_id":"b1","bill_category_id":"c1","type":0,"money":1,"record_time":"2024-07-02 12:00:00"}])");
    // The surplus of the lowest book: 0 - (-2^63) does not fit either.
    for (const std::string& call : {std::string(shares) + "|{" + range + R"(,"str_book_id":"b1"})",
                                    std::string(shares) + "|{" + range + R"(,"str_book_id":"b2"})",
                                    "get_list_of_accounting_objects|{" + range + R"(,"str_book_id":"b1"})",
                                    std::string("billbook_view_find_all|{}")}) {
        SCOPED_TRACE(call);
        const size_t bar = call.find('|');
        CallResult r = h_.call(call.substr(0, bar), call.substr(bar + 1));
        ASSERT_EQ(r.reply_count, 1);
        // The parameters were fine, so flag stays true; the refusal is in ec alone.
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json["ec"], 903090) << r.text;
        // No wrapped total shows (a negative amount's "-" prefix of its own stays, as for b2).
        if (call.find("b1") != std::string::npos) {
            EXPECT_EQ(r.text.find("--"), std::string::npos) << r.text;
        }
    }
}

// An item stored with a date alone is that day's midnight: its time and its day's title.
TEST_F(BillGroupTest, DateOnlyRecordTimeReadsAsThatDaysMidnight) {
    Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home"}])");
    // The second case has month and day without leading zeros; it is accepted, and the title has
    // none either. The third has a full time, whose seconds are dropped in the answer.
    const struct {
        const char* stored;
        const char* time;
        const char* title;
    } cases[] = {
        {"2023-11-16", "00:00", "2023年11月16日"},
        {"2023-1-6", "00:00", "2023年1月6日"},
        {"2023-11-16 17:12:33", "17:12", "2023年11月16日"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Serves as id and as search word, so each search finds the item of its own case.
        const std::string remark = "r" + std::to_string(++n);
        Ok("bill_item_insert_update", R"([{"id":")" + remark + R"(","bill_book_id":"b1","money":1,"remark":")" + remark +
                                          R"(","record_time":")" + c.stored + R"("}])");
        CallResult found = Ok("search_bill", R"({"remark":")" + remark + R"("})");
        ASSERT_EQ(found.json["data"].size(), 1u);
        EXPECT_EQ(found.json["data"][0]["record_time"], c.time);
        EXPECT_EQ(found.json["data"][0]["title"], c.title);
    }
}

// An item whose time is not a time is refused with its own code, and nothing of its batch is
// kept; the category list answers an overflowing total with the overflow code as the others do.
TEST_F(BillGroupTest, UnreadableRecordTimeRefusedAndCategoryOverflowCoded) {
    Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home"}])");
    Ok("bill_user_category_insert_update", R"([{"id":"c1","bill_book_id":"b1","name":"Big","type":0}])");
    // The readable row comes first, so finding it missing afterwards shows that the batch was
    // undone as a whole and not merely stopped at the row with hour 25.
    CallResult refused = h_.call("bill_item_insert_update",
                                 R"([{"id":"ok","bill_book_id":"b1","record_time":"2023-11-16 10:00:00"},)"
                                 R"( {"id":"bad","bill_book_id":"b1","record_time":"2023-11-16 25:00:00"}])");
    ASSERT_EQ(refused.reply_count, 1);
    EXPECT_EQ(refused.json["ec"], 903091) << refused.text;
    // Asks for the very day and type of the readable row.
    CallResult none = Ok("billitem_find_all_by_date", R"({"date":"2023-11-16","type":0})");
    EXPECT_EQ(none.json["data"].size(), 0u) << none.text;

    // The same overflow as in the limit test, 9223372036854775807 + 1, this time within one
    // category.
    Ok("bill_item_insert_update",
       R"([{"id":"max","bill_book_id":"b1","bill_category_id":"c1","money":9223372036854775807,"record_time":"2024-07-01 12:00:00"},)"
       R"( {"id":"one","bill_book_id":"b1","bill_category_id":"c1","money":1,"record_time":"2024-07-02 12:00:00"}])");
    CallResult list = h_.call("get_list_of_time_range_biilitem_objects_by_category_id",
                              R"({"str_begin_datetime":"2024-07-01 00:00:00","str_end_datetime":"2024-07-31 23:59:59","str_category_id":"c1"})");
    ASSERT_EQ(list.reply_count, 1);
    EXPECT_EQ(list.json["ec"], 903090) << list.text;
}

// An item under an id holding a NUL is refused, and the item the part before the NUL names keeps
// its money and remark (the other upserts: tests/accounts).
TEST_F(BillGroupTest, AnItemIdHoldingANulIsRefusedAndTheItemBeforeItKept) {
    // The item whose id is exactly the part before the NUL of the next call.
    Ok("bill_item_insert_update",
       R"([{"id":"bill-00001","money":100,"remark":"orig","record_time":"2024-07-01 12:00:00"}])");
    // The escape becomes a real NUL in the parsed id. Code that took the id as a C string would
    // see bill-00001 and overwrite the item with 999 and "new".
    CallResult refused = h_.call(
        "bill_item_insert_update",
        R"([{"id":"bill-00001\u0000zz","money":999,"remark":"new","record_time":"2024-07-01 12:00:00"}])");
    ASSERT_EQ(refused.reply_count, 1);
    EXPECT_EQ(refused.json["ec"], -1) << refused.text;
    // Reading the item back matters as much as the error code: both fields must have their first
    // values.
    CallResult kept = Ok("find_one_by_biilitem_id", R"({"id":"bill-00001"})");
    EXPECT_EQ(kept.json["data"]["money"], 100) << kept.text;
    EXPECT_EQ(kept.json["data"]["remark"], "orig") << kept.text;
}

// The curve has one point per chosen day up to a month, one per month of a quarter or a year.
TEST_F(BillGroupTest, CurveOfShortAndLongPeriods) {
    Ok("bill_book_insert_update", R"([{"id":"b1","name":"Home"}])");
    // One item for the short periods and one for the long ones: 1250 is shown as 12.50 and 75 as
    // 0.75.
    Ok("bill_item_insert_update",
       R"([{"id":"i1","bill_book_id":"b1","type":0,"money":1250,"record_time":"2023-11-16 12:00:00"},)"
       R"( {"id":"i2","bill_book_id":"b1","type":0,"money":75,"record_time":"2024-05-20 12:00:00"}])");
    // Days are counted with both ends: 10 November to 10 December is 21 + 10 = 31. The label also
    // tells the daily cases from the monthly ones in the last check.
    const struct {
        int days;
        const char* begin;
        const char* end;
        const char* first;
        const char* last;
    } cases[] = {
        {1, "2023-11-16", "2023-11-16", "2023-11-16", "2023-11-16"},
        {3, "2023-11-15", "2023-11-17", "2023-11-15", "2023-11-17"},
        {7, "2023-11-13", "2023-11-19", "2023-11-13", "2023-11-19"},
        {31, "2023-11-10", "2023-12-10", "2023-11-10", "2023-12-10"},
        {92, "2024-04-01", "2024-07-01", "2024-04", "2024-06"},
        {366, "2024-01-01", "2024-12-31", "2024-01", "2024-12"},
    };
    // Points expected for the case at the same index. The period of 92 days ends on 1 July, yet it
    // gives three points, April to June, and none for July.
    const size_t points[] = {1, 3, 7, 31, 3, 12};
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.days);
        CallResult r = Ok("get_list_of_accounting_curvilinear_figure",
                          std::string(R"({"str_book_id":"b1","str_begin_datetime":")") + c.begin +
                              R"( 00:00:00","str_end_datetime":")" + c.end + R"( 23:59:59"})");
        const Json::Value& list = r.json["data"]["itemlist"];
        // Asserted, since the first and last elements are read next.
        ASSERT_EQ(list.size(), points[i]);
        EXPECT_EQ(list[0]["record_date"], c.first);
        EXPECT_EQ(list[list.size() - 1]["record_date"], c.last);
        // Joins every point that is not zero, so an amount placed on a wrong day, or on two,
        // changes the text.
        std::string total;
        for (const Json::Value& p : list)
            if (p["data"] != "0.00") total += p["record_date"].asString() + "=" + p["data"].asString();
        // Periods of up to 31 days here contain 16 November 2023 and are labelled by day; the
        // longer ones contain May 2024 and are labelled by month.
        if (c.days <= 31) EXPECT_EQ(total, "2023-11-16=12.50");
        else EXPECT_EQ(total, "2024-05=0.75");
    }
}

TEST_F(BillGroupTest, Searches) {
    Book();
    // Latest first: i2 at noon on the 2nd, i3 at nine the same day, then i1. The deleted i4 is
    // missing although its time is later.
    EXPECT_EQ(Ids(Ok("search_bill", "{}").json["data"]), (V{"i2", "i3", "i1"}));
    // The remark would fit i3, yet i1 is found through Food: when both are given, the category
    // name decides and the remark is not looked at. Part of the name is enough.
    EXPECT_EQ(Ids(Ok("search_bill", R"({"billusercategoryName":"Foo","remark":"salary"})").json["data"]),
              (V{"i1"}));
    // The apostrophe has to be matched as an ordinary character.
    EXPECT_EQ(Ids(Ok("search_bill", R"({"remark":"O'Brien"})").json["data"]), (V{"i2"}));
    EXPECT_EQ(Ok("search_bill", R"({"remark":"nothing"})").json["data"], Json::Value(Json::arrayValue));

    EXPECT_EQ(Ids(Ok("advanced_search_bills", "{}").json["data"]), (V{"i2", "i3", "i1"}));
    // The condition is given as text and compares hundredths, so 100000 means 1000.00. That leaves
    // 200000 and 900000, and 1500 falls out.
    EXPECT_EQ(Ids(Ok("advanced_search_bills", R"({"money":"money > 100000"})").json["data"]),
              (V{"i2", "i3"}));
    EXPECT_EQ(Ids(Ok("advanced_search_bills", R"({"remark":"lun"})").json["data"]), (V{"i1"}));
    // Text that is more than a comparison of the amount is refused by the store and not by the
    // parameter check, so flag is true and desc still reads "OK". A caller has to look at ec.
    CallResult bad = h_.call("advanced_search_bills", R"({"money":"1=1; DELETE FROM billitem"})");
    ASSERT_EQ(bad.reply_count, 1);
    EXPECT_TRUE(bad.flag);
    EXPECT_EQ(bad.json["ec"], -1);
    EXPECT_EQ(bad.json["desc"], "OK");
    EXPECT_EQ(bad.reply_thread, "billTaskThread");
    EXPECT_EQ(Ids(Ok("advanced_search_bills", "{}").json["data"]).size(), 3u);  // book unchanged

    // Without a type the day's expenses are listed; the income i3 of the same day needs type 1.
    CallResult day = Ok("billitem_find_all_by_date", R"({"date":"2024-07-02"})");
    EXPECT_EQ(Ids(day.json["data"], "id"), (V{"i2"}));
    EXPECT_EQ(Ids(Ok("billitem_find_all_by_date", R"({"date":"2024-07-02","type":1})").json["data"], "id"),
              (V{"i3"}));
    // The type has to be a JSON number; a digit in quotes is refused with JsonCpp's own message.
    Refused("billitem_find_all_by_date", R"({"date":"2024-07-02","type":"1"})",
            bridge_test::ExceptionText([] { (void)Json::Value("1").asInt(); }));

    // The filter is a bracketed list of quoted book ids. The raw string needs a delimiter of its
    // own, because the text contains a bracket followed by a quote, which would end a plain one.
    CallResult cats = Ok("billusercategory_find_all_by_type_book", R"j({"filter":"('b1','b2')"})j");
    // Sorted by name, and Food is listed once although both books have a category of that name.
    EXPECT_EQ(Ids(cats.json["data"], "name"), (V{"Apple", "Food", "Pay"}));
}

TEST_F(BillGroupTest, RepliesInArrivalOrderAndNoneAfterTheWindowWent) {
    // Returns at once with a counter of the replies received so far.
    auto first = h_.call_no_wait("bill_book_insert_update", R"([{"id":"b9","name":"N"}])");
    CallResult second = Ok("billbook_find_all", "");
    // The second call was waited for and the first was not. That the first has its one reply by
    // now shows that calls are worked off in the order they came, and the second one's data
    // already holds b9.
    EXPECT_EQ(first->load(), 1);
    EXPECT_EQ(Ids(second.json["data"], "id"), (V{"b9"}));
    // With its window gone a call has nobody to answer, so no reply may be sent.
    h_.expire_window();
    CallResult gone = h_.call("billbook_find_all", "");
    EXPECT_EQ(gone.reply_count, 0);
}

}  // namespace
