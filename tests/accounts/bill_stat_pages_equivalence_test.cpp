// The statistics pages and the book totals read the book's items once and split them in memory.
// These tests hold them to the straightforward computation (one view read per sub-period, the
// book totals from the two views) on a generated book, range by range, byte for byte.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

#include "accounts/bill_db_internal.h"
#include "accounts/bill_periods.h"
#include "accounts/bill_repo.h"
#include "accounts/bill_sql_text.h"
#include "base/date_time.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "tests/accounts/bill_test_util.h"

namespace kesto::test {
namespace {

namespace sql = kesto::accounts::sql;
using kesto::accounts::amount_text;

// Formats one double, so `pattern` must hold exactly one floating-point conversion. snprintf cuts
// a longer result to 63 characters and still ends it with a NUL, so the returned text is at worst
// shortened.
std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// ---- the straightforward computation ----------------------------------------------------------

// The statements as they were written before: fixed pieces around the bound values.
namespace ref {
// The pieces keep the quotes that stood around spliced values. The reference functions bind
// parameters instead and cut those quotes with before_value and after_value, so a piece has to
// begin or end exactly at its quote. This condition compares the whole record_time, which is why
// it is bound to range[0] and range[1], while the day conditions take range[2] and range[3].
constexpr const char kShareItemCond1[] =
    "record_time BETWEEN '";
constexpr const char kShareItemCond2[] =
    "' AND\t\t\t\t\tbill_book_id = '";
constexpr const char kShareItemCond3[] =
    "' AND\t\t\t\t\ttype = ";
constexpr const char kShareItemDays[] =
    " AND substr(record_time, 1, 10) BETWEEN :kesto_first_day AND :kesto_last_day";
constexpr const char kShareRowCond1[] =
    "a.record_time BETWEEN '";
constexpr const char kShareRowCond2[] =
    "' AND\t\t\t\t\ta.bill_book_id = '";
// The result starts with all columns of billusercategory, then the category's sum, the total and
// the share. reference_shares reads the two sums as columns 15 and 16, which holds as long as the
// table has fifteen columns; one more column in the table shifts both.
constexpr const char kShare1[] =
    "SELECT  m.* \t,bill_category_total,total,result \t\tFROM( \t\t(\t\t\tSELECT *\t\t\tFROM billusercategory\t\t\tWHERE bill_book_id = '";
constexpr const char kShare2[] =
    "' AND\t\t\ttype = ";
// The share is multiplied by 10000 before the division, so that whole numbers keep two decimals of
// a percent: 2500 out of 10000 gives 2500, that is 25.00%. The CASE gives 0 where either sum is 0.
// The LEFT JOIN that starts here keeps categories without items in the range, with NULL sums.
constexpr const char kShare3[] =
    " \t\t\t and deleted=0)\t\t\tm\t\t\tLEFT JOIN\t\t\t(\t\t\t\tSELECT *,\t\t\t\tCASE WHEN total = 0 OR\t\t\t\tbill_category_total = 0 THEN 0 ELSE bill_category_total * 10000 / total END AS result\t\t\t\tFROM(\t\t\t\t\tSELECT *,\t\t\t\t\tsum(money) AS bill_category_total\t\t\t\t\tFROM billitem\t\t\t\t\tWHERE  ";
constexpr const char kShare4[] =
    " AND\t\t\t\t\tdeleted = 0\t\t\t\t\tGROUP BY bill_book_id,\t\t\t\t\tbill_category_id\t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\t(\t\t\t\t\tSELECT sum(money) AS total\t\t\t\t\tFROM billitem\t\t\t\t\tWHERE ";
constexpr const char kShare5[] =
    " AND\t\t\t\t\tdeleted = 0\t\t\t\t\tGROUP BY bill_book_id\t\t\t\t)\t\t\t\tWHERE ";
// Rows come by falling share, then by icon number. NULL shares sort last, as SQLite takes NULL for
// the smallest value. The generated categories have distinct icon numbers, so equal shares still
// have one fixed order and the texts can be compared line by line.
constexpr const char kShare6[] =
    " AND\t\t\t\tdeleted = 0\t\t\t)\t\t\tn ON n.bill_category_id = m.id\t\t)  order by result desc,bill_icon_id asc;\t";
constexpr const char kBookInfoCond[] =
    "'%s' and '%s' and book_id = '%s'";
// This is the condition in its spliced form. reference_book_info writes the same test with ?1, ?2
// and ?3, where the first "and" belongs to BETWEEN and the second adds the book.
constexpr const char kBookInfo1a[] =
    "SELECT *\t\t\tFROM(\t\t\t(\t\t\t\tSELECT book_id,\t\t\t\tsum(expend) AS total_timeof_expend,\t\t\t\tsum(income) AS total_timeof_income\t\t\t\tFROM view_bill_of_daily_income_and_expenditure\t\t\t\tWHERE record_date BETWEEN ";
// The sums stand on the left of the join, so a book that the book view does not list still gives a
// row when the daily view has entries for it; its name and budgets are then NULL.
constexpr const char kBookInfo1b[] =
    "\t\t\t\tGROUP BY book_id\t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\tview_bill_book b ON a.book_id = b.id \t\t\t) limit 1;\t\t";
// The same join turned round: the book stands on the left, so a listed book without entries in the
// range still gives a row, with NULL for its sums. Naming the three sum columns before a.* puts
// the columns in the order of the first statement, and one reader serves both.
constexpr const char kBookInfo2a[] =
    "SELECT book_id,total_timeof_expend,total_timeof_income, a.*\t\t\tFROM(\t\t\t\t (select * from view_bill_book  where id='";
constexpr const char kBookInfo2b[] =
    "' ) a  \t\t\t\tleft JOIN\t\t\t(\t\t\t\tSELECT book_id,\t\t\t\tsum(expend) AS total_timeof_expend,\t\t\t\tsum(income) AS total_timeof_income\t\t\t\tFROM view_bill_of_daily_income_and_expenditure\t\t\t\tWHERE record_date BETWEEN ";
constexpr const char kBookInfo2c[] =
    "\t\t\t\tGROUP BY book_id\t\t\t\t)\t\t\t\tb\t\t\t\tON b.book_id = a.id \t\t\t) limit 1;\t\t";
// The alias record_year_mouth is used by the IN test, the grouping and the ordering alike.
// Swapping the substr expression in front of it therefore turns the whole statement from months to
// days, although the alias keeps its name.
constexpr const char kPeriodHead[] =
    "SELECT  sum(expend)  as totalexpand,sum(income) as totalincom,substr(record_date,1,7) as record_year_mouth FROM view_bill_of_daily_income_and_expenditure where book_id='";
constexpr const char kPeriodIn[] =
    "'  and  record_year_mouth in (";
constexpr const char kPeriodTail[] =
    ") group by record_year_mouth  order by  record_year_mouth";
constexpr const char kPeriodDayKey[] =
    "substr(record_date,1,10)";
constexpr const char kPeriodMonthKey[] =
    "substr(record_date,1,7)";

// A piece that ends with the opening quote of a spliced value, without that quote.
std::string before_value(std::string_view piece) {
    // Applied to a piece such as "record_time BETWEEN '", this leaves "record_time BETWEEN ",
    // ready for a parameter. A quote left in place would turn the parameter into part of a string
    // literal. Pieces without a closing quote, and empty ones, pass unchanged.
    if (!piece.empty() && piece.back() == '\'') piece.remove_suffix(1);
    return std::string(piece);
}
// A piece that starts with the closing quote of a spliced value, without that quote.
std::string after_value(std::string_view piece) {
    // A piece between two values is passed through both helpers, since it has a quote at each end:
    // "' AND type = '" would become " AND type = ".
    if (!piece.empty() && piece.front() == '\'') piece.remove_prefix(1);
    return std::string(piece);
}
// "?1,?2,...,?n" starting at `first`.
std::string placeholders(int first, size_t count) {
    // For first = 2 and count = 3 the text is "?2,?3,?4". A count of 0 gives an empty text, and
    // the statement then reads "in ()", which SQLite accepts as a list that matches nothing.
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ",";
        text += "?" + std::to_string(first + static_cast<int>(i));
    }
    return text;
}
}  // namespace ref


// The book totals through view_bill_of_daily_income_and_expenditure and view_bill_book.
bool reference_book_info(CBillDB& db, const std::string& begin, const std::string& end,
                         const std::string& book_id, BillBookViewObj& out) {
    // get_time_range fills several texts at once: the bounds compared with record_date are taken
    // from places 2 and 3, and the number of days from place 4.
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    const int days = StringToInt(range[4]);
    const std::string cond = "?1 and ?2 and book_id = ?3";
    const SQLiteValues values{range[2], range[3], book_id};
    // Reads a row of either statement: columns 0 to 2 are the book id and the sums from the daily
    // view, and the columns from 3 on belong to the book view.
    auto fill = [&](const SQLiteQuery& row) {
        int64_t expend = row.int64_value(1);
        int64_t income = row.int64_value(2);
        out.book_id = row.text_value(0);
        // In the second statement book_id comes from the daily view and is NULL when the range has
        // no entries, so the id is taken from the book's own column.
        if (out.book_id.empty()) out.book_id = row.text_value(3);
        out.total_timeof_expend = "-" + amount_text(expend);
        out.total_timeof_income = "+" + amount_text(income);
        out.book_name = row.text_value(4);
        out.is_default = row.int_value(5);
        out.income = "+" + amount_text(row.int64_value(6));
        out.expend = "-" + amount_text(row.int64_value(7));
        out.week_budet = amount_text(row.int64_value(8));
        out.mouth_budget = amount_text(row.int64_value(9));
        out.season_budet = amount_text(row.int64_value(10));
        out.year_budet = amount_text(row.int64_value(11));
        out.book_remark = row.text_value(12);
        // The division by `days` is done in whole numbers before the value is scaled, and that
        // order shows in the text: 1000 over 7 days gives 142 and then "1.42", while dividing as
        // double would give "1.43". The test for 0 keeps the integer division defined.
        out.average_daily = days != 0
            ? format("%.2f", static_cast<double>(expend / days) * 1000000 / 100000000)
            : "0.00";
        out.cash_surplus = amount_text(income - expend);
        // The length of the range picks the budget to measure against: 7 days the column read as
        // week_budet, 8 to 31 the month's, 32 to 92 the season's. Everything else takes the
        // year's, which includes ranges shorter than a week: one day is held against column 11.
        int column = days == 7 ? 8 : days >= 8 && days <= 31 ? 9 : days >= 32 && days <= 92 ? 10 : 11;
        int64_t budget = row.int64_value(column);
        // Without a positive budget there is nothing to divide by, and the text is "-1" without a
        // percent sign.
        if (budget <= 0) {
            out.remaining_budget = "-1";
        } else {
            // The share left is computed in tenths of a percent and rounded down before it is
            // printed. With a budget of 3000 and 1000 spent, 666.67 becomes 666 and "66.6%", where
            // plain rounding would print "66.7%". Rounding down also holds below zero: 3100 spent
            // gives -33.3, then -34 and "-3.4%".
            double left = static_cast<double>(budget - expend) / static_cast<double>(budget) * 1000;
            out.remaining_budget = format("%.1f%%", std::floor(left) / 10);
        }
    };
    {
        // Tried first, for a book with entries in the range. It ends with "limit 1", so a book
        // that the view lists once per budget still gives one row.
        SQLiteQuery row = db.connection().query(
            std::string(ref::kBookInfo1a) + cond + ref::kBookInfo1b, values);
        if (!row.at_end()) {
            fill(row);
            return true;
        }
    }
    // Reached when the daily view has nothing for the book in this range. ?3 is used twice, for
    // the book itself and for its sums, and the same three values serve.
    SQLiteQuery row = db.connection().query(
        ref::before_value(ref::kBookInfo2a) + "?3" +
            ref::after_value(ref::kBookInfo2b) + cond + ref::kBookInfo2c,
        values);
    // Neither view knows the book. `out` has not been touched up to here, so the caller's object
    // keeps its initial values.
    if (row.at_end()) return false;
    fill(row);
    return true;
}

// Keeps the first ten characters, the date, and drops the time of day: "2024-12-30 10:00:00" gives
// midnight of 2024-12-30. Titles built from the result depend on the date alone.
DateTime midnight_of(const std::string& text) {
    DateTime value = DateTime::now();
    DateTime::parse(text.substr(0, 10) + " 00:00:00", value);
    return value;
}

// One requested range with what a page needs from it: its kind, "0" to "3", its sub-periods and
// its titles. Both page references build on it, so they cut and name the periods alike.
struct Range {
    Range(const std::string& begin, const std::string& end)
        : first_day(midnight_of(begin)), last_day(midnight_of(end)) {
        std::vector<std::string> description;
        get_time_range_type(begin, end, description);
        type = description[5];
        // The sub-periods follow from the beginning and the kind; the end counts only through the
        // kind it leads to. `type` must therefore be set before this line.
        periods = split_time_range_by_type(begin, StringToInt(type));
    }
    // Writes the element's title and also the page's. For kinds 1 to 3 the page's title takes its
    // year from the period at hand, so the last call decides it; for kind 0 it is built from the
    // range's two ends and comes out the same in each call.
    void write_titles(const BillPeriod& period, Json::Value& element, Json::Value& page) const {
        DateTime d = midnight_of(period.first);
        auto f = [](const char* p, auto... a) { return AnsiToUtf8(vbase::FormatString(p, a...)); };
        element["title"] = type == "0" || type == "1" ? f("%d年%d月%d日", d.year, d.month, d.day)
                                                      : f("%d年%d月", d.year, d.month);
        if (type == "0")
            page["title"] = f("%d年%d月%d日-%d年%d月%d日", first_day.year, first_day.month,
                              first_day.day, last_day.year, last_day.month, last_day.day);
        else if (type == "1")
            page["title"] = f("%d年%d月", d.year, d.month);
        else if (type == "2")
            page["title"] = f("%d年%d月-%d月", d.year, first_day.month, last_day.month);
        else
            page["title"] = f("%d年", d.year);
    }
    // Kinds 0 and 1 have days as sub-periods and list single items. The other kinds have months,
    // and the overview then lists daily sums instead.
    bool by_day() const { return type == "0" || type == "1"; }
    DateTime first_day, last_day;
    std::string type;
    std::vector<BillPeriod> periods;
};

// The items of a range through the statement the weekly lists had before they read a range of
// days: every item of the book sorted in a subquery, the days filtered outside it.
constexpr const char kOldWeekly1[] =
    "SELECT *\t\t\tFROM(\t\t\t(\t\t\t\tSELECT id AS billitem_id,\t\t\t\tbill_book_id,\t\t\t\tbill_category_id,\t\t\t\ttype,\t\t\t\tmoney,\t\t\t\tremark,\t\t\t\trecord_time,\t\t\t\tsubstr(record_time, 1, 10) AS record_date\t\t\t\tFROM billitem\t\t\t\tWHERE ";
// The sort inside the subquery is the one place where create_time counts, as the outer ORDER BY
// names record_time alone. The comparison is byte for byte, so the order among items with equal
// times matters when this text is touched.
constexpr const char kOldWeekly2[] =
    " AND\t\t\t\tdeleted = 0 ORDER BY record_time DESC,create_time desc \t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\t(\t\t\t\t\tSELECT id AS usercategory_id,\t\t\t\t\tbill_icon_id,\t\t\t\t\tname,\t\t\t\t\tweek_budget,\t\t\t\t\tmonth_budget,\t\t\t\t\tseason_budget,\t\t\t\t\tyear_budget\t\t\t\t\tFROM billusercategory\t\t\t\t\tWHERE deleted = 0 AND";
// The variant for one category has no sort inside the subquery, so create_time plays no part in
// its text; the outer ORDER BY is its one ordering.
constexpr const char kOldWeeklyCategory2[] =
    " AND\t\t\t\tdeleted = 0\t\t\t\t)\t\t\t\ta\t\t\t\tLEFT JOIN\t\t\t\t(\t\t\t\t\tSELECT id AS usercategory_id,\t\t\t\t\tbill_icon_id,\t\t\t\t\tname,\t\t\t\t\tweek_budget,\t\t\t\t\tmonth_budget,\t\t\t\t\tseason_budget,\t\t\t\t\tyear_budget\t\t\t\t\tFROM billusercategory\t\t\t\t\tWHERE deleted = 0 AND";
// The join keeps an item whose category is deleted or belongs to another book; the category
// columns are then NULL. An item of b1 filed under c7, a category of b2, is such a case.
constexpr const char kOldWeekly3[] =
    "\t\t\t\t)\t\t\t\tb ON a.bill_category_id = b.usercategory_id\t\t\t)\t\t\tWHERE record_date BETWEEN ";

constexpr const char kOldOrder[] = "\t\t\tORDER BY record_time DESC; ";

// With an empty `category_id` this lists the items of the whole book in the range, otherwise those
// of one category. Both forms end in the same columns, so one loop reads them.
std::vector<WeeklyAccountingObj> reference_weekly_items(CBillDB& db, const std::string& begin,
                                                        const std::string& end,
                                                        const std::string& book_id,
                                                        const std::string& category_id = "") {
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    const std::string statement =
        category_id.empty()
            ? std::string(kOldWeekly1) + " bill_book_id = ?1 " + kOldWeekly2 + " bill_book_id = ?1 " +
                  kOldWeekly3 + " ?2 AND ?3" + kOldOrder
            : std::string(kOldWeekly1) + " bill_book_id = ?1 and bill_category_id=?4 " +
                  kOldWeeklyCategory2 + " bill_book_id = ?1 and id=?4 " + kOldWeekly3 + " ?2 AND ?3" +
                  kOldOrder;
    SQLiteValues values{book_id, range[2], range[3]};
    // ?4 occurs only in the category form, so its value is added only there; the number of values
    // has to fit the parameters of the statement that runs.
    if (!category_id.empty()) values.push_back(category_id);
    std::vector<WeeklyAccountingObj> items;
    for (SQLiteQuery row = db.connection().query(statement, values); !row.at_end(); row.advance()) {
        WeeklyAccountingObj w;
        // The statement is a SELECT *, so these positions follow the subqueries: 0 to 7 come from
        // the item, 8 to 14 from its category. A column added to either subquery moves the ones
        // after it.
        w.billitem_id = row.text_value(0);
        w.bill_book_id = row.text_value(1);
        w.bill_category_id = row.text_value(2);
        w.type = row.int_value(3);
        w.money = amount_text(row.int64_value(4));
        w.remark = row.text_value(5);
        w.record_time = row.text_value(6);
        w.record_date = row.text_value(7);
        w.usercategory_id = row.text_value(8);
        w.bill_icon = row.int_value(9);
        w.name = row.text_value(10);
        w.week_budget = row.int64_value(11);
        w.month_budget = row.int64_value(12);
        w.season_budget = row.int64_value(13);
        w.year_budget = row.int64_value(14);
        items.push_back(w);
    }
    return items;
}

// The category shares through their statement without the day test: every item of the book is
// read.
std::string reference_shares(CBillDB& db, const std::string& begin, const std::string& end,
                             int type, const std::string& book_id) {
    using ref::after_value;
    using ref::before_value;
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    // Put together, this reads "record_time BETWEEN ?1 AND ?2 AND bill_book_id = ?3 AND type =
    // ?4", tabs aside. The middle piece loses a quote at both ends. The condition is used for the
    // categories' sums and for the total, so a share relates to items of the same type.
    const std::string items = before_value(ref::kShareItemCond1) + "?1 AND ?2" +
                              after_value(before_value(ref::kShareItemCond2)) + "?3" +
                              after_value(ref::kShareItemCond3) + "?4";
    const std::string rows = before_value(ref::kShareRowCond1) + "?1 AND ?2" +
                             after_value(before_value(ref::kShareRowCond2)) + "?3 ";
    // "1=1" stands where the tested call inserts its extra condition;
    // CategorySharesMatchTheWholeBookRead passes " and 1=1 " there, so both sides select the same
    // categories.
    const std::string statement = before_value(ref::kShare1) + "?3" + after_value(ref::kShare2) +
                                  "?4 and 1=1 " + ref::kShare3 + items + ref::kShare4 + items +
                                  ref::kShare5 + rows + ref::kShare6;
    std::string text;
    for (SQLiteQuery row = db.connection().query(statement, {range[0], range[1], book_id, type});
         !row.at_end(); row.advance()) {
        // The percentage is not part of the text. It still counts, since the rows are ordered by
        // it and the texts are compared as a whole.
        text += row.text_value(0) + "|" + row.text_value(4) + "|" + amount_text(row.int64_value(15)) +
                "|" + amount_text(row.int64_value(16)) + "|\n";
    }
    return text;
}

// The period totals of the line chart through the daily view.
std::string reference_period_totals(CBillDB& db, const std::vector<std::string>& periods,
                                    const std::string& book_id) {
    using ref::after_value;
    using ref::before_value;
    // The number of keys decides the unit: 3 or 12 keys are months, any other number days. An
    // empty list thus goes the way of the days.
    const bool by_month = periods.size() == 3 || periods.size() == 12;
    std::string head = before_value(ref::kPeriodHead);
    if (!by_month) {
        const std::string month_key = ref::kPeriodMonthKey;
        // Relies on the month expression being in the head: were it missing, find would give npos
        // and replace would throw std::out_of_range.
        head.replace(head.find(month_key), month_key.size(), ref::kPeriodDayKey);
    }
    SQLiteValues values{book_id};
    // Values are bound from ?2 on, in step with placeholders(2, ...). Keys are cut to the length
    // of the unit, so "2024-03-01 00:00:00" becomes "2024-03-01" by day. A shorter key stays as it
    // is and matches no full date.
    for (const std::string& period : periods) values.push_back(period.substr(0, by_month ? 7 : 10));
    std::string text;
    for (SQLiteQuery row = db.connection().query(
             head + "?1" + after_value(ref::kPeriodIn) +
                 ref::placeholders(2, periods.size()) + ref::kPeriodTail,
             values);
         !row.at_end(); row.advance()) {
        text += amount_text(row.int64_value(0)) + "|" + amount_text(row.int64_value(1)) + "|" +
                row.text_value(2) + "\n";
    }
    return text;
}

// Builds the page with separate reads for each sub-period. For months the daily rows come from
// CBillDB's own range call, so there the comparison is about splitting a range into periods, while
// the totals beside them come from the views.
Json::Value reference_overview(CBillDB& db, const std::string& begin, const std::string& end,
                               const std::string& book_id) {
    Json::Value out(Json::objectValue);
    Range range(begin, end);
    BillBookViewObj whole;
    // The result is not looked at: for an unknown book `whole` keeps its initial values, and the
    // page is expected to show exactly those.
    reference_book_info(db, begin, end, book_id, whole);
    out["viewbook"] = whole.to_json();
    out["account_type"] = range.type;
    Json::Value data(Json::arrayValue);
    // Stops one short, so the last entry of `periods` gives no element. The condition is written
    // as i + 1 < size because size() - 1 would wrap round for an empty list.
    for (size_t i = 0; i + 1 < range.periods.size(); ++i) {
        const BillPeriod& period = range.periods[i];
        Json::Value element(Json::objectValue);
        // Has to come before the test for an empty day: the page's title is written here too, and
        // a range without any items would otherwise have none.
        range.write_titles(period, element, out);
        std::vector<WeeklyAccountingObj> items;
        if (range.by_day()) {
            items = reference_weekly_items(db, period.first, period.second, book_id);
            // A day without items is left out of the page. Months are listed even when their list
            // is empty.
            if (items.empty()) continue;
        }
        element["start_date"] = period.first.substr(0, 10);
        element["end_date"] = period.second.substr(0, 10);
        BillBookViewObj totals;
        reference_book_info(db, period.first, period.second, book_id, totals);
        element["expand_oftime_range"] = totals.total_timeof_expend;
        element["income_oftime_range"] = totals.total_timeof_income;
        Json::Value list(Json::arrayValue);
        if (range.by_day()) {
            for (const WeeklyAccountingObj& item : items) list.append(item.to_json());
        } else {
            std::vector<DailyIncomeAndExpenditureObj> days;
            db.get_time_range_expend_income__info(period.first, period.second, book_id, days, "DESC");
            for (const DailyIncomeAndExpenditureObj& day : days) list.append(day.to_json());
        }
        element["item_list"] = list;
        data.append(element);
    }
    out["data"] = data;
    return out;
}

// Differs from the overview in two ways: single items are listed for all kinds, months included,
// and a sub-period without items stays in the page with an empty list.
Json::Value reference_category_page(CBillDB& db, const std::string& begin, const std::string& end,
                                    const std::string& category_id) {
    Json::Value out(Json::objectValue);
    BillUserCategoryObj category;
    // An unknown category gives an empty object, without even a title or an account type.
    if (!db.billusercategory_find_one_by_category_id(category_id, category)) return out;
    std::vector<BillUserCategoryObj> statistics;
    // The extra condition narrows the statistics to this one category, with its id bound as :c. If
    // no row comes back, the category is shown as stored, without sums for the range.
    db.get_time_range_user_category_statistics(begin, end, category.type, category.bill_book_id,
                                               statistics, " and id=:c ", {{":c", category.id}});
    Range range(begin, end);
    out["account_type"] = range.type;
    out["billusercategory"] = statistics.empty() ? category.to_json() : statistics.front().to_json();
    Json::Value data(Json::arrayValue);
    for (size_t i = 0; i + 1 < range.periods.size(); ++i) {
        const BillPeriod& period = range.periods[i];
        Json::Value element(Json::objectValue);
        range.write_titles(period, element, out);
        std::vector<WeeklyAccountingObj> items = reference_weekly_items(
            db, period.first, period.second, category.bill_book_id, category.id);
        element["start_date"] = period.first.substr(0, 10);
        element["end_date"] = period.second.substr(0, 10);
        Json::Value list(Json::arrayValue);
        for (const WeeklyAccountingObj& item : items) list.append(item.to_json());
        element["item_list"] = list;
        data.append(element);
    }
    out["data"] = data;
    return out;
}

// Two values are compared through their text. JsonCpp keeps the members of an object sorted by
// name, so the order in which they were set makes no difference, and the many-line layout lets a
// failed comparison point at the member.
std::string styled(const Json::Value& value) { return Json::StyledWriter().write(value); }

// Pads to two digits, 3 to "03", for values from 0 to 99. Dates are compared as texts in the
// statements, so a missing zero would put a day in the wrong place.
std::string two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// ---- the generated book -------------------------------------------------------------------------

class BillPagesEquivalenceSlowTest : public BillBookTest {
protected:
    void SetUp() override {
        BillBookTest::SetUp();
        // The book is shared with the repository, so the tests can ask the book, the repository
        // and the reference statements about the same store.
        book_ = std::shared_ptr<CBillDB>(open().release());
        repo_ = std::make_unique<CBillDBRepo>(book_);
        ASSERT_TRUE(book_->insert_update_bill_book_by_arr(
            R"([{"id":"b1","name":"Home","is_default":1,"remark":"r"},)"
            R"( {"id":"b2","name":"Trip"},)"
            R"( {"id":"b3","name":"Gone","deleted":1}])"));
        ASSERT_TRUE(book_->insert_update_bill_budget_by_arr(
            R"([{"id":"w","bill_book_id":"b1","type":0,"budget_total":90000},)"
            R"( {"id":"m","bill_book_id":"b1","type":1,"budget_total":400000},)"
            R"( {"id":"s","bill_book_id":"b1","type":2,"budget_total":1000000},)"
            R"( {"id":"y","bill_book_id":"b1","type":3,"budget_total":3000000},)"
            R"( {"id":"old","bill_book_id":"b2","type":1,"budget_total":5,"deleted":1},)"
            // Two live budgets of one kind: the views list the book once per budget.
            R"( {"id":"w2","bill_book_id":"b2","type":0,"budget_total":7000},)"
            R"( {"id":"w3","bill_book_id":"b2","type":0,"budget_total":3000}])"));
        Json::Value categories(Json::arrayValue);
        for (int c = 0; c < 8; ++c) {
            Json::Value category;
            category["id"] = "c" + std::to_string(c);
            // c0 to c5 belong to b1, c6 and c7 to b2. Of these c2 and c5 have type 1, and c5 is
            // deleted.
            category["bill_book_id"] = c < 6 ? "b1" : "b2";
            category["name"] = "category " + std::to_string(c);
            category["type"] = c % 3 == 2 ? 1 : 0;
            category["bill_icon_id"] = c;
            category["deleted"] = c == 5 ? 1 : 0;
            categories.append(category);
        }
        ASSERT_TRUE(book_->insert_update_bill_user_category_by_arr(Json::FastWriter().write(categories)));

        // Items over 2023-2025 with many equal record times (a handful of times a day), some
        // deleted, some of a third type, some in a deleted or a missing book.
        std::mt19937 random(20240709);
        // Drawing one of seven entries gives b1 about four items in seven, some 850 of the 1500.
        // b3 is deleted and bx is never created, so their items test books that the book view does
        // not list.
        const char* books[] = {"b1", "b1", "b1", "b1", "b2", "b3", "bx"};
        Json::Value items(Json::arrayValue);
        // The seed is fixed and the draws are made in a fixed order, so each run builds the same
        // book. One draw added or removed changes all the data after it, which can move the counts
        // that OverviewMatchesOneReadPerSubPeriod and GeneratedBookCoversTheCases expect.
        for (int i = 0; i < 1500; ++i) {
            // Remainders are taken straight from the generator, whose sequence the C++ standard
            // fixes; the library's distributions may give other numbers on another platform.
            int year = 2023 + static_cast<int>(random() % 3);
            int month = 1 + static_cast<int>(random() % 12);
            int day = 1 + static_cast<int>(random() % 28);
            if (random() % 10 == 0)  // 29..31, as far as the month has them
                day = std::min(29 + static_cast<int>(random() % 3), DateTime::days_in_month(year, month));
            std::string date = std::to_string(year) + "-" + two(month) + "-" + two(day);
            // Three times a day on mostly 28 days in 36 months make about 3000 record times, few
            // enough for the items of b1 to share many of them.
            std::string time = date + " " + two(8 + static_cast<int>(random() % 3)) + ":00:00";
            int c = static_cast<int>(random() % 8);
            Json::Value item;
            item["id"] = "i" + std::to_string(i);
            item["bill_book_id"] = books[random() % 7];
            // The category is drawn apart from the book, so b1 also gets items of c6 and c7, which
            // it does not own, and these show up without category data.
            item["bill_category_id"] = "c" + std::to_string(c);
            item["type"] = random() % 25 == 0 ? 2 : (c % 3 == 2 ? 1 : 0);
            item["money"] = Json::Int64(random() % 50000);
            item["remark"] = "note " + std::to_string(i);
            item["record_time"] = time;
            // The hour runs from 00 to 09 independently of record_time, so items with the same
            // record time mostly differ in create_time and sometimes agree in that as well.
            item["create_time"] = date + " 0" + std::to_string(random() % 10) + ":00:00";
            item["deleted"] = random() % 15 == 0 ? 1 : 0;
            items.append(item);
        }
        ASSERT_TRUE(book_->insert_update_bill_item_by_arr(Json::FastWriter().write(items)));
    }

    // Ranges of every kind: weeks from every weekday, months of 1 to 31 days, quarters and
    // years, ranges across the year's end and one that ends before it begins.
    static std::vector<std::pair<std::string, std::string>> ranges() {
        std::vector<std::pair<std::string, std::string>> out;
        const int lengths[] = {1, 6, 7, 8, 20, 31, 32, 56, 92, 93, 365, 366};
        // Numbers the ranges across all three loops. The first day is 1 + (n * 5) % 28, that is 1,
        // 6, 11 and so on; 5 and 28 share no factor, so 28 ranges in a row start on 28 different
        // days. Two years, four months and twelve lengths make 96 ranges, and three more follow.
        int n = 0;
        for (int year = 2023; year <= 2024; ++year)
            for (int month = 2; month <= 12; month += 3)
                for (int length : lengths) {
                    DateTime first;
                    DateTime::parse(std::to_string(year) + "-" + two(month) + "-" +
                                        two(1 + (n++ * 5) % 28) + " 00:00:00", first);
                    // Both ends count, hence length - 1: the third range has 7 days from
                    // 2023-02-11 and ends on 2023-02-17.
                    DateTime last = first.add_seconds(int64_t{86400} * (length - 1));
                    out.push_back({first.to_string(), last.to_string()});
                }
        // The end has an earlier time of day than the beginning, so a day count taken from the
        // plain difference in seconds would come out one short of the seven calendar days.
        out.push_back({"2024-12-30 10:00:00", "2025-01-05 09:00:00"});
        out.push_back({"2024-07-10 00:00:00", "2024-07-01 00:00:00"});
        out.push_back({"2024-02-10 00:00:00", "2024-02-10 23:00:00"});
        return out;
    }

    std::shared_ptr<CBillDB> book_;
    std::unique_ptr<CBillDBRepo> repo_;
};

// Besides live books this asks for a deleted one, a missing one and an empty id. Both objects
// start out fresh and are compared even when nothing is found, so a failed read must leave its
// object as it was.
TEST_F(BillPagesEquivalenceSlowTest, BookTotalsMatchTheViews) {
    for (const auto& [begin, end] : ranges())
        for (const char* id : {"b1", "b2", "b3", "bx", ""}) {
            SCOPED_TRACE(begin + " .. " + end + " book " + id);
            BillBookViewObj expected, actual;
            bool expected_found = reference_book_info(*book_, begin, end, id, expected);
            bool found = book_->get_time_range_expend_income_and_book_info(begin, end, id, actual);
            ASSERT_EQ(expected_found, found);
            ASSERT_EQ(styled(expected.to_json()), styled(actual.to_json()));
        }
}

TEST_F(BillPagesEquivalenceSlowTest, OverviewMatchesOneReadPerSubPeriod) {
    // Counts the listed entries over all pages. Two empty pages would be equal as well, so the
    // floor at the end makes sure that the comparisons had real lists to work on.
    size_t listed = 0;
    for (const auto& [begin, end] : ranges())
        for (const char* id : {"b1", "b3", "bx"}) {
            SCOPED_TRACE(begin + " .. " + end + " book " + id);
            Json::Value page(Json::objectValue);
            ASSERT_TRUE(repo_->get_list_of_accounting_objects(begin, end, id, page));
            EXPECT_EQ(RepoStatus({0, "OK"}), repo_->status());
            ASSERT_EQ(styled(reference_overview(*book_, begin, end, id)), styled(page));
            for (const Json::Value& element : page["data"]) listed += element["item_list"].size();
        }
    EXPECT_GT(listed, 5000u);
}

TEST_F(BillPagesEquivalenceSlowTest, CategoryListMatchesOneReadPerSubPeriod) {
    for (const auto& [begin, end] : ranges())
        for (const char* id : {"c0", "c2", "c7"}) {
            SCOPED_TRACE(begin + " .. " + end + " category " + id);
            Json::Value page(Json::objectValue);
            ASSERT_TRUE(repo_->get_list_of_time_range_biilitem_objects_by_category_id(begin, end, id, page));
            ASSERT_EQ(styled(reference_category_page(*book_, begin, end, id)), styled(page));
        }
}

// Compares the order of the rows along with id, name and both sums.
TEST_F(BillPagesEquivalenceSlowTest, CategorySharesMatchTheWholeBookRead) {
    for (const auto& [begin, end] : ranges())
        for (const char* id : {"b1", "b2", "bx"})
            for (int type : {0, 1}) {
                SCOPED_TRACE(begin + " .. " + end + " book " + id + " type " + std::to_string(type));
                std::vector<BillUserCategoryObj> shares;
                ASSERT_TRUE(book_->get_time_range_user_category_statistics(begin, end, type, id,
                                                                           shares, " and 1=1 "));
                std::string text;
                for (const BillUserCategoryObj& c : shares)
                    text += c.id + "|" + c.name + "|" + c.bill_category_total + "|" + c.total + "|\n";
                ASSERT_EQ(reference_shares(*book_, begin, end, type, id), text);
            }
}

TEST_F(BillPagesEquivalenceSlowTest, PeriodTotalsMatchTheDailyView) {
    std::vector<std::vector<std::string>> lists;
    for (const auto& [begin, end] : ranges()) {
        std::vector<std::string> keys;
        // Takes all entries of the split, the last one included, unlike the page references. The
        // keys are full times, which both sides have to cut to days or months themselves.
        for (const BillPeriod& period : split_time_range_by_type(begin, StringToInt(Range(begin, end).type)))
            keys.push_back(period.first);
        lists.push_back(keys);
    }
    lists.push_back({});
    lists.push_back({"2024-03", "2023-1", "2024-03", "2031-01"});                 // by day: short keys
    // Cut to ten characters, the first and third key name the same day, which must give one row
    // and not two. "2024-02" is too short for a day and month 13 does not exist, so neither finds
    // anything.
    lists.push_back({"2024-03-01 00:00:00", "2024-02", "2024-03-01", "2024-13-01"});
    lists.push_back({"2024-01", "2024-02", "2024-03"});                          // by month
    // Keys beyond ASCII go through the statement, by day and by month.
    lists.push_back({"2024-03-01", "2024-03-02", "2024-03-0\xc3\xa9", "2024-02-\"1"});
    // Three keys, so seven bytes of each count. The second is cut inside a character of several
    // bytes, and the third loses its backslash and still finds March.
    lists.push_back({"2024-01", "2024-0\xe2\x80\xa6", "2024-03\\"});
    for (const auto& keys : lists)
        for (const char* id : {"b1", "b2", "b3", "bx"}) {
            SCOPED_TRACE(std::string(id) + " " + std::to_string(keys.size()) + " keys");
            std::vector<DailyIncomeAndExpenditureObj> rows;
            ASSERT_TRUE(book_->get_time_range_expend_income_statistics(keys, id, rows));
            std::string text;
            for (const DailyIncomeAndExpenditureObj& r : rows)
                text += r.expend + "|" + r.income + "|" + r.record_date + "\n";
            ASSERT_EQ(reference_period_totals(*book_, keys, id), text);
        }
}

TEST_F(BillPagesEquivalenceSlowTest, WeeklyListsMatchTheWholeBookRead) {
    auto json = [](const std::vector<WeeklyAccountingObj>& items) {
        Json::Value list(Json::arrayValue);
        for (const WeeklyAccountingObj& item : items) list.append(item.to_json());
        return styled(list);
    };
    for (const auto& [begin, end] : ranges()) {
        SCOPED_TRACE(begin + " .. " + end);
        for (const char* id : {"b1", "b2", "b3", "bx"}) {
            std::vector<WeeklyAccountingObj> items;
            ASSERT_TRUE(book_->get_list_of_weekly_accounting_objects(begin, end, id, items));
            ASSERT_EQ(json(reference_weekly_items(*book_, begin, end, id)), json(items));
        }
        // All four are asked for in b1: c0 is live, c5 is deleted, c7 belongs to b2 and cx does
        // not exist. Items of c5 and c7 are still listed, without category data; cx gives an empty
        // list.
        for (const char* category : {"c0", "c5", "c7", "cx"}) {
            std::vector<WeeklyAccountingObj> items;
            ASSERT_TRUE(book_->get_list_of_weekly_accounting_objects_by_usercategoryid(
                begin, end, "b1", category, items));
            ASSERT_EQ(json(reference_weekly_items(*book_, begin, end, "b1", category)), json(items));
        }
    }
}

// The book totals are kept between reads: every kind of write to the file shows in the next
// read, through the book's own calls or straight through its connection, and a rolled-back
// transaction leaves nothing behind.
TEST_F(BillPagesEquivalenceSlowTest, BookTotalsFollowEveryWrite) {
    // Each call also reads the totals and so leaves them kept for the step that follows, which is
    // what makes the next write a test. A failed ASSERT leaves the lambda alone, and the later
    // steps still run.
    auto expect_views = [&](const char* step) {
        SCOPED_TRACE(step);
        for (const auto& range : {std::pair<std::string, std::string>{"2024-03-01 00:00:00", "2024-03-31 00:00:00"},
                                  {"2023-01-01 00:00:00", "2025-12-31 00:00:00"}}) {
            BillBookViewObj expected, actual;
            ASSERT_EQ(reference_book_info(*book_, range.first, range.second, "b1", expected),
                      book_->get_time_range_expend_income_and_book_info(range.first, range.second,
                                                                        "b1", actual));
            ASSERT_EQ(styled(expected.to_json()), styled(actual.to_json()));
        }
    };
    expect_views("as generated");
    ASSERT_TRUE(book_->insert_update_bill_item_by_arr(
        R"([{"id":"new","bill_book_id":"b1","bill_category_id":"c0","type":0,"money":777,)"
        R"("record_time":"2024-03-09 10:00:00","create_time":"2024-03-09 10:00:00"}])"));
    expect_views("after an upsert");
    SQLiteDB& db = book_->connection();
    // Goes past CBillDB's own methods, so no call of the book can take note of the write.
    db.execute("UPDATE billitem SET money = money + 5 WHERE id = 'new'");
    expect_views("after an update through the connection");
    db.execute("BEGIN");
    db.execute("UPDATE billitem SET deleted = 1 WHERE bill_book_id = 'b1' AND record_time LIKE '2024-03%'");
    // Reads totals that hold uncommitted changes. If these were kept past the ROLLBACK, the next
    // step would find the March items still missing.
    expect_views("inside a transaction");
    db.execute("ROLLBACK");
    expect_views("after its rollback");
    // The second connection lives to the end of this statement, so it is closed before the totals
    // are read again. It writes after the ROLLBACK because an open write transaction on the first
    // connection would keep the file locked.
    open()->connection().execute("UPDATE billitem SET money = 1 WHERE id = 'new'");
    expect_views("after a write by another connection");
}

// The data of the test must reach every path: ties in record_time within a day, pages with
// and without items, all four kinds of page.
TEST_F(BillPagesEquivalenceSlowTest, GeneratedBookCoversTheCases) {
    // The order among items with equal times is where a list split in memory could differ from one
    // sorted by SQLite, so the book must hold plenty of such ties.
    EXPECT_GT(std::stoi(scalar(*book_, "SELECT count(*) FROM (SELECT record_time FROM billitem "
                                       "WHERE bill_book_id='b1' AND deleted=0 GROUP BY record_time "
                                       "HAVING count(*) > 1)")), 30);
    // The sets must be equal, so a change to ranges() that loses one of the four kinds of page
    // fails here instead of silently testing less.
    std::set<std::string> kinds;
    for (const auto& [begin, end] : ranges()) kinds.insert(Range(begin, end).type);
    EXPECT_EQ((std::set<std::string>{"0", "1", "2", "3"}), kinds);
}

}  // namespace
}  // namespace kesto::test
