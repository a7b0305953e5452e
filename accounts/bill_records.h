#pragma once
// Record types of the accounting book.
//
// Seven of them mirror a table of the book column for column and are built from the page's JSON
// by the batch upserts (`from_json`); three carry query results only and exist to be written as
// JSON (`BillBookViewObj`, `WeeklyAccountingObj`, `DailyIncomeAndExpenditureObj`).
//
// Money and budgets are 64-bit counts of hundredths; times are `DateTime` texts
// ("2024-07-09 17:12:33"). Numbers that the page may leave out start at 0, so that an upsert never
// stores an undefined value. `from_json` raises the JSON library's error for a value it cannot
// convert (an object where a text belongs, a text where a number belongs, a negative uint ...).
// It reads a `Json::Value` or a `FlatJsonObject` (a batch element read without jsoncpp's tree)
// by the same rules.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <json/value.h>

// A `billicon` row. Building one with an icon folder makes sure that folder exists.
struct BillIconObj {
    explicit BillIconObj(std::string icon_dir = std::string());

    uint32_t id = 4294967295u;  // unset: written as 4294967295, stored as -1
    std::string path;
    std::string localPath;
    uint32_t weight = 0;
    std::string create_time;
    std::string modify_time;
    int32_t deleted = 0;
    std::string icon_dir;  // not in JSON: where the icon pictures live, ends with a separator

    // An empty `localPath` becomes `icon_dir` followed by "<id>.png".
    template <class Object>
    static BillIconObj from_json(const Object& value, const std::string& icon_dir);
    Json::Value to_json() const;
};

// A `billcommoncategory` row.
struct BillCommonCategoryObj {
    uint32_t id = 0;
    std::string name;
    int32_t bill_icon_id = 0;
    int32_t type = 0;  // 0 expense, 1 income
    std::string create_time;
    std::string modify_time;
    int32_t deleted = 0;

    template <class Object>
    static BillCommonCategoryObj from_json(const Object& value);
};

// A `billusercategory` row plus the share figures of the statistics query.
struct BillUserCategoryObj {
    BillUserCategoryObj();

    std::string id;
    uint32_t usn = 0;
    int32_t bill_icon_id = 0;
    std::string bill_book_id;
    std::string name;
    int32_t type = 0;
    int64_t week_budget = 0;
    int64_t month_budget = 0;
    int64_t season_budget = 0;
    int64_t year_budget = 0;
    std::string use_time;
    std::string create_time;
    std::string modify_time;
    int32_t deleted = 0;
    int32_t modified = 0;
    // Filled by the share statistics only; always written.
    std::string bill_category_total;
    std::string total;
    std::string result;
    std::string book_name;

    template <class Object>
    static BillUserCategoryObj from_json(const Object& value);
    Json::Value to_json() const;
};

// A `billitem` row plus the texts the item finds join to it.
struct BillItemObj {
    BillItemObj();

    std::string id;
    uint32_t usn = 0;
    std::string bill_account_id;
    std::string bill_book_id;
    std::string bill_category_id;
    int32_t type = 0;
    int64_t money = 0;
    std::string remark;
    std::string resource_path;
    std::string record_time;
    std::string create_time;
    std::string modify_time;
    int32_t deleted = 0;
    int32_t modified = 0;
    std::string resource_path_local;  // in find results: the vouchers' local paths, ","-joined
    std::string book_name;
    std::string billusercategory_name;
    std::string resource_path_remote;  // in find results: the vouchers' remote paths
    std::string str_money;             // signed amount text of the by-date find

    template <class Object>
    static BillItemObj from_json(const Object& value);
    Json::Value to_json() const;

private:
    struct WithoutTimes {};
    explicit BillItemObj(WithoutTimes) {}
};

// A `billbook` row.
struct BillBookObj {
    BillBookObj();
    BillBookObj(const BillBookObj&) = default;
    BillBookObj& operator=(const BillBookObj&) = default;

    std::string id;
    std::string name;
    std::string background_pattern;
    std::string background_pattern_local;
    std::string create_time;
    std::string modify_time;
    std::string remark;
    uint32_t initial_date = 0;
    uint32_t usn = 0;
    int32_t modified = 0;
    int32_t is_default = 0;
    int32_t deleted = 0;

    template <class Object>
    static BillBookObj from_json(const Object& value);
    Json::Value to_json() const;
};

// A `billbudget` row.
struct BillBudgetObj {
    BillBudgetObj();

    std::string id;
    std::string bill_book_id;
    std::string create_time;
    std::string modify_time;
    uint32_t usn = 0;
    int64_t budget_total = 0;
    int32_t type = 0;  // 0 week, 1 month, 2 season, 3 year
    int32_t deleted = 0;
    int32_t modified = 0;

    template <class Object>
    static BillBudgetObj from_json(const Object& value);
};

// An `accountingvoucher` row.
struct AccountingVoucherObj {
    AccountingVoucherObj();

    std::string bill_item_id;
    std::string create_time;
    std::string id;
    std::string md5_checksum;
    std::string media_type;
    std::string modify_time;
    std::string path;
    std::string local_path;
    std::string refer_name;
    int32_t deleted = 0;
    int64_t size = 0;
    int64_t usn = 0;

    template <class Object>
    static AccountingVoucherObj from_json(const Object& value);
};

// A `view_bill_book` row with the figures of a time range.
struct BillBookViewObj {
    std::string book_id;
    std::string total_timeof_expend;
    std::string total_timeof_income;
    std::string book_name;
    int32_t is_default = 0;
    std::string income;
    std::string expend;
    std::string week_budet;
    std::string mouth_budget;
    std::string season_budet;
    std::string year_budet;
    std::string book_remark;
    std::string remaining_budget;  // "85.3%", or "-1" without a budget
    std::string average_daily;
    std::string cash_surplus;

    Json::Value to_json() const;
};

// An item with its category, book and budgets (period lists and searches).
struct WeeklyAccountingObj {
    std::string billitem_id;
    std::string bill_book_id;
    std::string bill_category_id;
    int32_t type = 0;
    std::string money;  // amount text
    std::string remark;
    std::string record_time;
    std::string record_date;
    std::string usercategory_id;
    int32_t bill_icon = 0;
    std::string name;
    std::string book_name;
    int64_t week_budget = 0;
    int64_t month_budget = 0;
    int64_t season_budget = 0;
    int64_t year_budget = 0;
    std::string title;  // not written: to_json computes "title" from record_time

    Json::Value to_json() const;
};

// One book-day of totals (`view_bill_of_daily_income_and_expenditure`).
struct DailyIncomeAndExpenditureObj {
    std::string book_id;
    std::string expend;
    std::string income;
    std::string record_date;
    std::string expend_record_date;
    std::string income_record_date;
    std::string title;

    Json::Value to_json() const;
};

namespace kesto::accounts {

// The amount text of a count of hundredths, exact to the last digit: "5.05" for 505, "-0.05"
// for -5, "92233720368547758.07" for the largest count. (The text floor(m * 100) / 10000 with
// "%.2f" gives wherever that double arithmetic is exact; beyond it, it rounds.)
std::string amount_text(int64_t hundredths);

// A sum of counts of hundredths, wide enough for any number of items: summing never fails, and
// only a sum that is shown is checked, so a book whose all-time total does not fit still answers
// for every figure that does.
using AmountSum = __int128;
// Whether the sum is a count of hundredths of 64 bits.
inline bool fits_amount(AmountSum sum) { return sum >= INT64_MIN && sum <= INT64_MAX; }
// The sum as a count of hundredths; BillDBException (kAmountOverflow) when it leaves 64 bits:
// refused, never wrapped.
int64_t checked_amount(AmountSum sum);

// The one form the book keeps an item's record time in, "YYYY-MM-DD HH:MM:SS", so that every
// statistic, search and list, which compare the stored texts and take their first ten characters
// as the day, agrees on the item's day. Read from: a date "Y-M-D" (month and day with one or two
// digits: "2023-11-6" is the 6th) alone, which is that day's midnight, or followed by a blank or
// "T" and "H:M" or "H:M:S" (one or two digits each; a fraction of a second is dropped). Nothing
// else: no time zone, no other separators, a real calendar day and time of day only.
// nullopt for a text the book cannot read as a time.
std::optional<std::string> canonical_record_time(std::string_view text);
// The time the book shows for a stored text: its canonical form, or the text itself when it
// cannot be read (a row older than the canonical form, kept as it was).
std::string shown_record_time(const std::string& record_time);

// "%d年%d月%d日" of the date-time text (the current day when it does not parse), as UTF-8.
std::string day_title(const std::string& date_time_text);

// The remaining-budget text as written to JSON: "85.0%" -> "85%", others unchanged.
std::string remaining_budget_json(const std::string& text);

}  // namespace kesto::accounts
