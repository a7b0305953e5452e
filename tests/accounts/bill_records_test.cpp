// Accounting records: JSON in and out, amount texts, remaining-budget and title texts.

#include <json/json.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "accounts/bill_error.h"
#include "accounts/bill_records.h"
#include "base/config/app_config.h"
#include "base/date_time.h"
#include "base/file_util.h"
#include "storage/json_flat_objects.h"

namespace {

// EXPECT_TRUE records a syntax error as a failure, together with the text, and lets the test run
// on. ASSERT_TRUE could not be used here, because it needs a function returning void.
Json::Value parse(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    EXPECT_TRUE(reader.parse(text, v)) << text;
    return v;
}

// Turns a whole record into one text, so that two records can be compared with a single EXPECT_EQ
// and a difference in any member shows up.
std::string styled(const Json::Value& v) { return Json::StyledWriter().write(v); }

TEST(BillRecords, IconFromJsonFillsDefaultsAndLocalPath) {
    const std::string dir = AppConfig::instance().get_bill_icon_dir();
    // The clock is read on both sides of the call. The texts are zero-padded from year down to
    // second, so comparing them as strings compares them as times.
    std::string before = DateTime::now().to_string();
    BillIconObj icon = BillIconObj::from_json(parse(R"({"id": 7})"), dir);
    std::string after = DateTime::now().to_string();
    EXPECT_EQ(7u, icon.id);
    EXPECT_EQ("", icon.path);
    EXPECT_EQ(0u, icon.weight);
    EXPECT_EQ(0, icon.deleted);
    EXPECT_GE(icon.create_time, before);
    EXPECT_LE(icon.create_time, after);
    EXPECT_EQ(icon.create_time, icon.modify_time);
    // With no localPath in the JSON the path is the folder, the id and ".png" put together. No
    // separator is added, so the folder text has to end in a slash, as the next check demands.
    EXPECT_EQ(dir + "7.png", icon.localPath);
    EXPECT_EQ('/', dir.back());
    EXPECT_TRUE(is_directory(dir));  // the constructor makes the folder

    // A localPath named in the JSON wins over the one built from folder and id.
    BillIconObj kept = BillIconObj::from_json(parse(R"({"id": 7, "localPath": "/x/y.png"})"), dir);
    EXPECT_EQ("/x/y.png", kept.localPath);

    // Unset id: written unsigned.
    EXPECT_EQ(4294967295u, BillIconObj().to_json()["id"].asUInt());
    // isUInt is false for a negative number, so an unset id written as a signed -1 could not pass.
    EXPECT_TRUE(BillIconObj().to_json()["id"].isUInt());
}

TEST(BillRecords, FromJsonConversions) {
    EXPECT_EQ(7u, BillIconObj::from_json(parse(R"({"id": 7.9})"), "").id);  // truncates
    // A value that cannot be converted throws instead of turning into a default: -1 lies outside
    // the unsigned range, "3" is not parsed as a number, and an object has no string form.
    EXPECT_THROW(BillIconObj::from_json(parse(R"({"id": -1})"), ""), Json::Exception);
    EXPECT_THROW(BillIconObj::from_json(parse(R"({"weight": "3"})"), ""), Json::Exception);
    EXPECT_THROW(BillItemObj::from_json(parse(R"({"remark": {}})")), Json::Exception);
    // Members can be looked up by name only in an object or a null, so an array or a bare number
    // as the record throws too.
    EXPECT_THROW(BillItemObj::from_json(parse("[1]")), Json::Exception);
    EXPECT_THROW(BillItemObj::from_json(Json::Value(5)), Json::Exception);

    // A JSON null is a record of initial values.
    BillItemObj item = BillItemObj::from_json(Json::Value());
    EXPECT_EQ("", item.id);
    EXPECT_EQ(0, item.money);
    // A DateTime text has 19 characters: 10 for the date, a space and 8 for the time. The length
    // shows that the time was filled in without depending on the clock.
    EXPECT_EQ(19u, item.record_time.size());

    BillUserCategoryObj category =
        BillUserCategoryObj::from_json(parse(R"({"deleted": 0, "modified": 1})"));
    EXPECT_EQ(0, category.deleted);
    EXPECT_EQ(1, category.modified);
    EXPECT_EQ(0, category.type);  // left out by the page: 0, never undefined

    EXPECT_EQ(0, BillBookObj::from_json(parse("{}")).is_default);
    BillCommonCategoryObj common = BillCommonCategoryObj::from_json(parse(R"({"name": "a"})"));
    EXPECT_EQ(0, common.type);
    EXPECT_EQ(0, common.bill_icon_id);
    EXPECT_EQ(0u, common.id);

    AccountingVoucherObj voucher =
        AccountingVoucherObj::from_json(parse(R"({"usn": 5000000000, "size": 42})"));
    // 5000000000 is above 4294967295, the largest 32-bit unsigned value, so this usn has to be
    // held in 64 bits.
    EXPECT_EQ(5000000000LL, voucher.usn);
    EXPECT_EQ(42, voucher.size);
}

// The times an item element leaves out are the current time; the ones it names are kept.
TEST(BillRecords, ItemTimesLeftOutAreNow) {
    // A nullptr stands for a time that the text leaves out and that must come out as now. An empty
    // string stands for a time that is named but empty, and that must stay empty.
    const struct {
        const char* text;
        const char* record_time;
        const char* create_time;
        const char* modify_time;
    } cases[] = {
        {R"({"record_time": "2020-01-02 03:04:05"})", "2020-01-02 03:04:05", nullptr, nullptr},
        {R"({"create_time": "2020-01-02 03:04:05"})", nullptr, "2020-01-02 03:04:05", nullptr},
        {R"({"modify_time": "", "create_time": "c"})", nullptr, "c", ""},
        {R"({"id": "a"})", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The bounds are taken anew for each case, close around the one call that may read the
        // clock.
        const std::string before = DateTime::now().to_string();
        const BillItemObj item = BillItemObj::from_json(parse(c.text));
        const std::string after = DateTime::now().to_string();
        const std::pair<const std::string*, const char*> times[] = {
            {&item.record_time, c.record_time},
            {&item.create_time, c.create_time},
            {&item.modify_time, c.modify_time}};
        for (const auto& [time, named] : times) {
            // This tests the pointer, not the text, so the case with an empty modify_time goes to
            // the equality check and is not taken for a missing one.
            if (named) {
                EXPECT_EQ(*time, named);
            } else {
                EXPECT_GE(*time, before);
                EXPECT_LE(*time, after);
            }
        }
    }
}

// A batch element read as flat members gives the record that its jsoncpp value gives, conversion
// errors included.
TEST(BillRecords, FlatObjectsGiveTheRecordsOfTheirJsonValues) {
    // Each entry is one element's members. They cover escapes and non-ASCII text, numbers and
    // booleans read into texts, repeated keys, nulls, and numbers just past a limit: 2147483648 is
    // 2^31, 4294967296 is 2^32 and 9223372036854775808 is 2^63, one more than an int64_t can hold.
    const char* members[] = {
        R"("id":"a","usn":7,"bill_book_id":"b1","bill_category_id":"c","type":1,"money":-250,)"
        R"("remark":"中文 \"q\"","deleted":0,"modified":1,"resource_path":"r/x.png","name":"n")",
        R"("id":12,"remark":true,"money":4294967296,"usn":2147483648,"deleted":false,"modified":null)",
        R"("id":"a","id":"b","money":1,"money":2,"is_default":1,"initial_date":20240101)",
        R"("money":"x")", R"("usn":-1)", R"("type":3000000000)", R"("deleted":"0")",
        R"("money":9223372036854775808)", R"("usn":4294967296)", R"("id":null,"remark":null)",
        R"("background_pattern":false,"is_default":-1)",
    };
    // Every time is named, so that no two reads meet the clock.
    const std::string times = R"("record_time":"2024-07-09 17:12:33","create_time":"2024-07-01 )"
                              R"(00:00:00","modify_time":"2024-07-02 00:00:00",)";
    // Takes the read as a callable so that its exception is thrown inside the try. Both outcomes
    // become text, so one comparison covers records and errors alike, and the wording of the error
    // must match as well. An exception of another type is not caught and fails the test.
    const auto record_or_error = [](auto read) {
        try {
            return styled(read().to_json());
        } catch (const Json::Exception& e) {
            return std::string("error: ") + e.what();
        }
    };
    for (const char* text : members) {
        const std::string element = "{" + times + text + "}";
        SCOPED_TRACE(element);
        std::vector<FlatJsonObject> flat;
        // The flat reader is given an array, hence the brackets around the element. The check is
        // an ASSERT because flat[0] is read below and would be out of bounds if nothing had been
        // read.
        ASSERT_TRUE(read_flat_json_objects("[" + element + "]", flat));
        const Json::Value value = parse(element);
        // The same element goes through three record types. A member that one type refuses may
        // mean nothing to another, but for each type the flat and the jsoncpp reading must end the
        // same way.
        EXPECT_EQ(record_or_error([&] { return BillItemObj::from_json(flat[0]); }),
                  record_or_error([&] { return BillItemObj::from_json(value); }));
        EXPECT_EQ(record_or_error([&] { return BillBookObj::from_json(flat[0]); }),
                  record_or_error([&] { return BillBookObj::from_json(value); }));
        EXPECT_EQ(record_or_error([&] { return BillUserCategoryObj::from_json(flat[0]); }),
                  record_or_error([&] { return BillUserCategoryObj::from_json(value); }));
    }
}

TEST(BillRecords, ItemToJsonSplitsPathsAndWritesSignedAmountOnlyWhenSet) {
    BillItemObj item;
    item.money = 1234;
    // The comma-separated list has three pieces, and the empty one in the middle is dropped, which
    // leaves two entries.
    item.resource_path_local = "a.png,,b.png";
    Json::Value v = item.to_json();
    ASSERT_EQ(2u, v["resource"].size());
    EXPECT_EQ("a.png", v["resource"][0].asString());
    EXPECT_EQ("b.png", v["resource"][1].asString());
    // size() is 0 for a null as well, so isArray is what proves that an empty path text is still
    // written as an array.
    EXPECT_TRUE(v["resource_remote"].isArray());
    EXPECT_EQ(0u, v["resource_remote"].size());
    EXPECT_EQ(1234, v["money"].asInt64());
    // isMember is used because operator[] on a non-const value would add the key it looks for.
    EXPECT_FALSE(v.isMember("str_money"));

    item.str_money = "-12.34";
    EXPECT_EQ("-12.34", item.to_json()["str_money"].asString());

    BillItemObj bare;
    EXPECT_EQ(0u, bare.to_json()["resource"].size());
}

TEST(BillRecords, AmountText) {
    struct Case { int64_t m; const char* text; };
    // The amounts are counts of hundredths. For -5 the whole part is 0 and carries no sign, so the
    // minus has to be written separately. INT64_MIN has no positive counterpart in 64 bits, and
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; these cases fail if the text is
    // made by plain negation or through a double.
    const Case cases[] = {{505, "5.05"}, {5, "0.05"}, {-5, "-0.05"}, {0, "0.00"},
                          {1234, "12.34"}, {123456789012, "1234567890.12"}, {-15000, "-150.00"},
                          {INT64_MAX, "92233720368547758.07"}, {INT64_MIN, "-92233720368547758.08"},
                          {9007199254740993, "90071992547409.93"}};
    for (const Case& c : cases) EXPECT_EQ(c.text, kesto::accounts::amount_text(c.m)) << c.m;
}

// Where the double arithmetic floor(m * 100) / 10000 with "%.2f" is exact, the text is the same.
TEST(BillRecords, AmountTextKeepsTheDoubleTextWhereThatIsExact) {
    // The fixed seed makes every run test the same 20000 amounts, so a failure can be repeated.
    std::mt19937_64 rng(73);
    for (int i = 0; i < 20000; ++i) {
        // The magnitude stays below 2^40, so m * 100 stays below 2^47 and is exact in a double.
        // Odd rounds give positive amounts, even ones negative. The sign is applied to the
        // integer, so a zero cannot turn into a "-0.00".
        const int64_t m = static_cast<int64_t>(rng() % (int64_t{1} << 40)) * (i % 2 ? 1 : -1);
        char part[64];
        // For m = 505 this is 50500 / 10000 = 5.05, printed as "5.05".
        std::snprintf(part, sizeof part, "%.2f", std::floor(static_cast<double>(m) * 100.0) / 10000.0);
        ASSERT_EQ(kesto::accounts::amount_text(m), part) << m;
    }
}

TEST(BillRecords, AmountSumsThatLeaveSixtyFourBitsAreRefused) {
    using kesto::accounts::AmountSum;
    using kesto::accounts::checked_amount;
    // Both ends of the int64_t range are accepted, and one step beyond either is refused with an
    // exception. The sum has to be formed in AmountSum first: the same addition in int64_t would
    // overflow before anything could check it.
    EXPECT_EQ(checked_amount(AmountSum(INT64_MAX - 1) + 1), INT64_MAX);
    EXPECT_EQ(checked_amount(AmountSum(0) - INT64_MAX), -INT64_MAX);
    EXPECT_EQ(checked_amount(AmountSum(INT64_MIN)), INT64_MIN);
    EXPECT_THROW(checked_amount(AmountSum(INT64_MAX) + 1), kesto::accounts::BillDBException);
    EXPECT_THROW(checked_amount(AmountSum(INT64_MIN) - 1), kesto::accounts::BillDBException);
    // 0 - INT64_MIN is 9223372036854775808, one above INT64_MAX, so negating the lowest amount is
    // refused although that amount itself is accepted.
    EXPECT_THROW(checked_amount(AmountSum(0) - INT64_MIN), kesto::accounts::BillDBException);
    EXPECT_THROW(checked_amount(AmountSum(INT64_MIN) - 1), kesto::accounts::BillDBException);
}

TEST(BillRecords, RemainingBudgetText) {
    struct Case { const char* in; const char* out; };
    // Only a zero fraction before the percent sign is dropped: "100.0%" keeps the zeros of its
    // whole part and "12.3%" keeps its fraction. Texts without a percent sign, such as "-1" and
    // the empty one, pass through unchanged.
    const Case cases[] = {{"-1", "-1"},    {"", ""},          {"30.0%", "30%"},
                          {"0.0%", "0%"},  {"12.3%", "12.3%"}, {"100.0%", "100%"},
                          {"-5.0%", "-5%"}, {"85.5%", "85.5%"}, {"-20.0%", "-20%"},
                          {"x0%", "x0%"} /* no number: unchanged, never throws */};
    for (const Case& c : cases) {
        BillBookViewObj view;
        view.remaining_budget = c.in;
        EXPECT_EQ(c.out, view.to_json()["remaining_budget"].asString()) << c.in;
    }
}

TEST(BillRecords, WeeklyToJson) {
    WeeklyAccountingObj w;
    w.record_time = "2024-07-09 17:12:33";
    w.money = "12.00";
    Json::Value v = w.to_json();
    // The record holds the full time, but the JSON carries only hour and minute. The title is made
    // from the same field, with month and day unpadded: 07 and 09 become 7 and 9.
    EXPECT_EQ("17:12", v["record_time"].asString());
    EXPECT_EQ("2024年7月9日", v["title"].asString());
    // The key book_name is written only once the name is set, so its absence differs from an empty
    // name.
    EXPECT_FALSE(v.isMember("book_name"));
    EXPECT_EQ(0, v["bill_icon"].asInt());
    w.book_name = "b";
    EXPECT_EQ("b", w.to_json()["book_name"].asString());

    // Short record times never throw: a text read as a time gives its hour and minute (a date
    // alone is its midnight), another what there is from index 11, else "".
    struct Case { const char* time; const char* written; };
    // "2024-07-09 " has 11 characters, so nothing is left from index 11. "2024-07-09 1" is not
    // read as a time and gives its one remaining character, while "2024-07-09 17:1" is read as one
    // and comes out padded.
    const Case cases[] = {{"2024-07-09", "00:00"}, {"2024-7-9", "00:00"}, {"2024-07-09 ", ""}, {"2024-07-09 1", "1"},
                          {"2024-07-09 17:1", "17:01"}, {"", ""}};
    for (const Case& c : cases) {
        WeeklyAccountingObj s;
        s.record_time = c.time;
        // Declared outside the macro, because a variable declared inside ASSERT_NO_THROW would be
        // gone by the next line.
        Json::Value out;
        ASSERT_NO_THROW(out = s.to_json()) << c.time;
        EXPECT_EQ(c.written, out["record_time"].asString()) << c.time;
    }
}

TEST(BillRecords, DailyToJsonTitleAndKeyOrder) {
    DailyIncomeAndExpenditureObj d;
    d.record_date = "2024-07-20";
    d.expend = "-1.00";
    Json::Value v = d.to_json();
    EXPECT_EQ("2024年7月20日", v["title"].asString());

    // The styled writer lists keys in ascending order whatever order they were set in.
    std::string text = styled(v);
    std::vector<std::string> keys = {"book_id", "expend", "expend_record_date", "income",
                                     "income_record_date", "record_date", "title"};
    size_t at = 0;
    for (const std::string& k : keys) {
        // The quotes belong to the search text, so "expend" cannot match at the start of
        // "expend_record_date".
        size_t found = text.find("\"" + k + "\"");
        ASSERT_NE(std::string::npos, found) << k;
        // The text opens with a brace, so even the first key lies beyond the starting position 0.
        // After that each key must come later than the one before it.
        EXPECT_GT(found, at) << k;
        at = found;
    }
}

// getMemberNames gives the keys in ascending order, so the expected lists below have to be written
// in that order too.
std::string keys_of(const Json::Value& v) {
    std::string out;
    for (const std::string& k : v.getMemberNames()) out += (out.empty() ? "" : ",") + k;
    return out;
}

TEST(BillRecords, ToJsonKeysAndNumberKinds) {
    struct Case { const char* record; Json::Value json; const char* keys; };
    // The lists are compared as whole texts, so a key that is added, dropped or spelled
    // differently fails, season_budet and mouth_budget included. The records hold initial values,
    // so keys written only when set are absent: str_money for the item, book_name for the weekly
    // record.
    const Case cases[] = {
        {"icon", BillIconObj().to_json(),
         "create_time,deleted,id,localPath,modify_time,path,weight"},
        {"user category", BillUserCategoryObj().to_json(),
         "bill_book_id,bill_category_total,bill_icon_id,book_name,create_time,deleted,id,modified,"
         "modify_time,month_budget,name,result,season_budget,total,type,use_time,usn,week_budget,"
         "year_budget"},
        {"item", BillItemObj().to_json(),
         "bill_account_id,bill_book_id,bill_category_id,billusercategory_name,book_name,"
         "create_time,deleted,id,modified,modify_time,money,record_time,remark,resource,"
         "resource_path,resource_path_local,resource_path_remote,resource_remote,type,usn"},
        {"book", BillBookObj().to_json(),
         "background_pattern,background_pattern_local,create_time,deleted,id,initial_date,"
         "is_default,modified,modify_time,name,remark,usn"},
        {"book view", BillBookViewObj().to_json(),
         "average_daily,book_id,book_name,book_remark,cash_surplus,expend,income,is_default,"
         "mouth_budget,remaining_budget,season_budet,total_timeof_expend,total_timeof_income,"
         "week_budet,year_budet"},
        {"weekly", WeeklyAccountingObj().to_json(),
         "bill_book_id,bill_category_id,bill_icon,billitem_id,money,month_budget,name,record_date,"
         "record_time,remark,season_budget,title,type,usercategory_id,week_budget,year_budget"},
        {"daily", DailyIncomeAndExpenditureObj().to_json(),
         "book_id,expend,expend_record_date,income,income_record_date,record_date,title"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.keys, keys_of(c.json)) << c.record;

    // Unsigned fields are written unsigned, signed ones signed; money as its count of hundredths.
    BillBookObj book = BillBookObj::from_json(parse(R"({"usn": 4000000000, "modified": 1})"));
    Json::Value b = book.to_json();
    // type() gives the exact kind stored, whereas asUInt would also convert a signed value in
    // range. 4000000000 is above 2147483647, so it would not survive as a signed 32-bit number.
    EXPECT_EQ(Json::uintValue, b["usn"].type());
    EXPECT_EQ(4000000000u, b["usn"].asUInt());
    EXPECT_EQ(Json::uintValue, b["initial_date"].type());
    EXPECT_EQ(Json::intValue, b["modified"].type());
    EXPECT_EQ(Json::intValue, b["is_default"].type());
    BillItemObj item = BillItemObj::from_json(
        parse(R"({"money": 123456789012, "record_time": "2024-07-09 17:12:33"})"));
    Json::Value i = item.to_json();
    EXPECT_EQ(Json::intValue, i["money"].type());
    EXPECT_EQ(123456789012LL, i["money"].asInt64());
    EXPECT_EQ("2024-07-09 17:12:33", i["record_time"].asString());  // the full DateTime text
    // "now" is a DateTime text: four-digit year, the other fields in two digits.
    const std::string now = i["create_time"].asString();
    // An ASSERT, because the checks below index up to position 16 and a shorter text would be read
    // past its end.
    ASSERT_EQ(19u, now.size()) << now;
    for (size_t at : {4u, 7u}) EXPECT_EQ('-', now[at]) << now;
    EXPECT_EQ(' ', now[10]);
    for (size_t at : {13u, 16u}) EXPECT_EQ(':', now[at]) << now;
    EXPECT_EQ(Json::intValue, BillUserCategoryObj().to_json()["week_budget"].type());
    EXPECT_EQ(Json::uintValue, BillUserCategoryObj().to_json()["usn"].type());
}

TEST(BillRecords, TitleOfAnUnreadableTimeIsToday) {
    DateTime now = DateTime::now();
    // std::to_string adds no leading zeros, which matches the unpadded month and day of the
    // titles.
    std::string today = std::to_string(now.year) + "年" + std::to_string(now.month) + "月" +
                        std::to_string(now.day) + "日";
    WeeklyAccountingObj w;
    w.record_time = "2024-07-09 17";  // not all six numbers
    EXPECT_EQ(today, w.to_json()["title"].asString());
    w.record_time = "2024-07-09";  // a date alone: that day
    EXPECT_EQ("2024年7月9日", w.to_json()["title"].asString());
    DailyIncomeAndExpenditureObj d;
    d.record_date = "not a date";
    EXPECT_EQ(today, d.to_json()["title"].asString());
}

TEST(BillRecords, BookAssignmentCopiesEveryField) {
    // The texts all differ, so an assignment that mixed up two of them would show. The numbers are
    // all nonzero, so a field left at an initial 0 would show as well.
    BillBookObj a = BillBookObj::from_json(parse(
        R"({"id":"b","name":"n","background_pattern":"p","background_pattern_local":"l",)"
        R"("create_time":"c","modify_time":"m","remark":"r","initial_date":3,"usn":4,)"
        R"("modified":1,"is_default":1,"deleted":1})"));
    BillBookObj b;
    b = a;
    b = b;  // self-assignment keeps the values
    EXPECT_EQ(styled(a.to_json()), styled(b.to_json()));
    // Two records with nothing but initial values would also compare equal, so this checks that a
    // value really came across.
    EXPECT_EQ(4u, b.to_json()["usn"].asUInt());
}

}  // namespace
