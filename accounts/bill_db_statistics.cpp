// The statistics queries of the accounting book: category shares, a book's totals over a range,
// daily and per-period totals and the items of a range. Ranges are whole days: the begin date
// from " 00:00:00", the end date to " 23:59:59".

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/bill_book_sums.h"
#include "accounts/bill_db.h"
#include "accounts/bill_db_internal.h"
#include "accounts/bill_sql.h"
#include "accounts/bill_sql_text.h"
#include "accounts/bill_tables.h"
#include "base/date_time.h"
#include "base/string_helpers.h"

namespace {

using kesto::accounts::amount_text;
using kesto::accounts::BillReader;
using kesto::accounts::guarded_read;
namespace sql = kesto::accounts::sql;

// Names of the values bound into the statements below.
constexpr const char kBegin[] = ":kesto_begin";
constexpr const char kEnd[] = ":kesto_end";
constexpr const char kBook[] = ":kesto_book";
constexpr const char kType[] = ":kesto_type";
constexpr const char kFirstDay[] = ":kesto_first_day";
constexpr const char kLastDay[] = ":kesto_last_day";

// No character beyond ASCII: the text's characters are its bytes.
bool is_ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// A date of ten such characters.
bool is_ascii_date(const std::string& date) { return date.size() == 10 && is_ascii(date); }

std::string format(const char* pattern, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

// "0.00%" without a share; else the truncated share in hundredths of a percent, or, for a
// share below one hundredth of a percent, at least "0.01%".
std::string share_text(int64_t category_total, int64_t total, int64_t result) {
    if (total <= 0 || category_total <= 0) return "0.00%";
    if (result / 100.0 > 0) return format("%.2f%%", result / 100.0);
    double share = category_total * 100.0 / total;
    if (share < 0.01) return "0.01%";
    return format("%.2f%%", share);
}

// The share statement with its day tests or without them; its "{condition}" slot stays open.
std::string category_shares(bool by_day) {
    static constexpr std::string_view kSlot = "{day_test}";
    std::string text(sql::kCategoryShares);
    for (size_t at = text.find(kSlot); at != std::string::npos; at = text.find(kSlot, at))
        text.replace(at, kSlot.size(), by_day ? sql::kCategorySharesDayTest : "");
    return text;
}

// The budget that fits the range length: 7 days week, 8-31 month, 32-92 season, else year.
int budget_column(int days) {
    if (days == 7) return 8;
    if (days >= 8 && days <= 31) return 9;
    if (days >= 32 && days <= 92) return 10;
    return 11;
}

void read_weekly(const BillReader& row, WeeklyAccountingObj& w) {
    using W = WeeklyAccountingObj;
    using kesto::accounts::read_columns_from;
    read_columns_from(row, 0, w, &W::billitem_id, &W::bill_book_id, &W::bill_category_id, &W::type);
    // Column 4 is the amount in hundredths: its text goes into `money`.
    w.money = amount_text(row.int64(4));
    read_columns_from(row, 5, w, &W::remark, &W::record_time, &W::record_date, &W::usercategory_id,
                      &W::bill_icon, &W::name, &W::week_budget, &W::month_budget, &W::season_budget,
                      &W::year_budget);
}

// The book's all-time sums, and the days in [first, last] with their totals into `days`.
void sum_book_items(kesto::accounts::BookSumsCache& cache, SQLiteDB& db,
                    const std::string& book_id, const std::string& first,
                    const std::string& last, std::map<std::string, BillDayTotals>& days,
                    BillBookColumns& book) {
    auto lock = db.lock();
    const kesto::accounts::BookSums& sums = cache.sums(db, book_id);
    for (auto day = sums.days.lower_bound(first); day != sums.days.end() && day->first <= last;
         ++day) {
        days.insert(*day);
    }
    book.expend = sums.expend;
    book.income = sums.income;
}

// view_bill_book's own columns of one book (its sums come from the item passes above). The view
// lists a book with two live budgets of one kind once per budget; the row the totals read carries
// the smallest of them (SQLite reaches the budgets through an automatic index ordered by amount).
constexpr const char kBookColumns[] =
    "SELECT c.id, c.name, c.is_default,"
    " (SELECT min(budget_total) FROM billbudget WHERE bill_book_id = c.id AND type = 0 AND deleted = 0),"
    " (SELECT min(budget_total) FROM billbudget WHERE bill_book_id = c.id AND type = 1 AND deleted = 0),"
    " (SELECT min(budget_total) FROM billbudget WHERE bill_book_id = c.id AND type = 2 AND deleted = 0),"
    " (SELECT min(budget_total) FROM billbudget WHERE bill_book_id = c.id AND type = 3 AND deleted = 0),"
    " c.remark FROM billbook c WHERE c.id = ?1 AND c.deleted = 0 LIMIT 1";

// The sums above are the ones the two views define. A book whose views are missing or broken
// fails here, as reading them would: the statements are compiled, never run.
void check_daily_view(SQLiteDB& db) {
    BillReader daily(db,
                     "SELECT book_id, expend, income, record_date FROM "
                     "view_bill_of_daily_income_and_expenditure");
}

void check_views(SQLiteDB& db) {
    check_daily_view(db);
    BillReader book(db,
                    "SELECT id, name, is_default, income, expend, week_budget, mouth_budget, "
                    "season_budget, year_budget, remark FROM view_bill_book");
}

// One row of the share statement. SQLite's sum() refuses a total beyond 64 bits; that is the
// refusal every total of the book gives (any other failure reaches the repository as it is).
bool next_share(BillReader& row) {
    try {
        return row.next();
    } catch (const SQLiteException& e) {
        if (kesto::accounts::is_sum_overflow(e)) throw kesto::accounts::BillDBException::amount_overflow();
        throw;
    }
}

void read_book_columns(SQLiteDB& db, const std::string& book_id, BillBookColumns& book) {
    BillReader row(db, kBookColumns);
    row.bind(1, book_id);
    if (!row.next()) return;
    book.found = true;
    book.id = row.text(0);
    book.name = row.text(1);
    book.is_default = row.int32(2);
    for (int i = 0; i < 4; ++i) book.budgets[i] = row.int64(3 + i);
    book.remark = row.text(7);
}

}  // namespace

bool CBillDB::get_time_range_user_category_statistics(const std::string& begin,
                                                      const std::string& end, int type,
                                                      const std::string& book_id,
                                                      std::vector<BillUserCategoryObj>& out,
                                                      const std::string& extra,
                                                      const BillNamedValues& extra_values) {
    // No failure handling of its own: a wrapper failure reaches the repository as it is.
    check_meta_connection();
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    // For dates of ten ASCII characters the items are read by their day as well, so that only
    // the range's days are read (the index of days): the day test follows from the time test.
    const bool by_day = is_ascii_date(range[2]) && is_ascii_date(range[3]);
    BillReader row(db_, kesto::accounts::with_condition(category_shares(by_day), extra));
    row.bind(kBegin, range[0]);
    row.bind(kEnd, range[1]);
    row.bind(kBook, book_id);
    row.bind(kType, type);
    if (by_day) {
        row.bind(kFirstDay, range[2]);
        row.bind(kLastDay, range[3]);
    }
    for (const auto& [name, value] : extra_values) row.bind(name, value);
    while (next_share(row)) {
        BillUserCategoryObj c;
        // m.* is the category's row in table order; the share's three columns follow it.
        kesto::accounts::tables::kUserCategory.read(row, c);
        int64_t category_total = row.int64(15);
        int64_t total = row.int64(16);
        c.bill_category_total = amount_text(category_total);
        c.total = amount_text(total);
        c.result = share_text(category_total, total, row.int64(17));
        out.push_back(c);
    }
    return true;
}

bool CBillDB::get_time_range_expend_income_and_book_info(const std::string& begin,
                                                         const std::string& end,
                                                         const std::string& book_id,
                                                         BillBookViewObj& out) {
    return guarded_read("CBillDB::get_time_range_expend_income_and_book_info", [&] {
        check_meta_connection();
        std::vector<std::string> range;
        get_time_range(begin, end, range);
        check_views(db_);
        BillBookColumns columns;
        std::map<std::string, BillDayTotals> days;
        sum_book_items(*book_sums_, db_, book_id, range[2], range[3], days, columns);
        kesto::accounts::AmountSum range_expend = 0, range_income = 0;
        for (const auto& [date, totals] : days) {
            range_expend += totals.expend;
            range_income += totals.income;
        }
        read_book_columns(db_, book_id, columns);
        return book_view_of_range(begin, end, book_id, !days.empty(), range_expend,
                                  range_income, columns, out);
    });
}

bool CBillDB::read_book_day_totals(const std::string& book_id, const std::string& first_date,
                                   const std::string& last_date,
                                   std::vector<BillDayTotals>& days, BillBookColumns& book) {
    // Failures are logged under the book totals read these sums stand for.
    return guarded_read("CBillDB::get_time_range_expend_income_and_book_info", [&] {
        check_meta_connection();
        check_views(db_);
        std::map<std::string, BillDayTotals> by_day;
        sum_book_items(*book_sums_, db_, book_id, first_date, last_date, by_day, book);
        for (auto& [date, totals] : by_day) days.push_back(std::move(totals));
        read_book_columns(db_, book_id, book);
        return true;
    });
}

bool book_view_of_range(const std::string& begin, const std::string& end,
                        const std::string& book_id, bool items_in_range,
                        kesto::accounts::AmountSum range_expend,
                        kesto::accounts::AmountSum range_income, const BillBookColumns& book,
                        BillBookViewObj& out) {
    using kesto::accounts::checked_amount;
    if (!items_in_range && !book.found) return false;
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    const int days = StringToInt(range[4]);
    // Without the book (a deleted one) its columns read as NULL.
    const BillBookColumns none;
    const BillBookColumns& b = book.found ? book : none;
    // Every figure of the record is checked before any is written: one that does not fit
    // refuses the record, and `out` stays as it was.
    const int64_t expend = checked_amount(range_expend);
    const int64_t income = checked_amount(range_income);
    const int64_t all_income = checked_amount(b.income);
    const int64_t all_expend = checked_amount(b.expend);
    const int64_t surplus = checked_amount(kesto::accounts::AmountSum(income) - expend);
    out.book_id = items_in_range ? book_id : b.id;
    out.total_timeof_expend = "-" + amount_text(expend);
    out.total_timeof_income = "+" + amount_text(income);
    out.book_name = b.name;
    out.is_default = b.is_default;
    out.income = "+" + amount_text(all_income);
    out.expend = "-" + amount_text(all_expend);
    out.week_budet = amount_text(b.budgets[0]);
    out.mouth_budget = amount_text(b.budgets[1]);
    out.season_budet = amount_text(b.budgets[2]);
    out.year_budet = amount_text(b.budgets[3]);
    out.book_remark = b.remark;
    // (E div N) hundredths, exact: the whole division truncates as the 64-bit one does, and the
    // text is written from the integer, never through a double. A span of no days (the end the
    // day before the begin) has nothing to divide by.
    out.average_daily =
        days != 0 ? amount_text(checked_amount(kesto::accounts::AmountSum(expend) / days)) : "0.00";
    out.cash_surplus = amount_text(surplus);
    int64_t budget = b.budgets[budget_column(days) - 8];
    if (budget <= 0) {
        out.remaining_budget = "-1";
    } else {
        double left = static_cast<double>(kesto::accounts::AmountSum(budget) - expend) /
                      static_cast<double>(budget) * 1000;
        out.remaining_budget = format("%.1f%%", std::floor(left) / 10);
    }
    return true;
}

bool book_view_of_range(const std::string& begin, const std::string& end,
                        const std::string& book_id, const std::vector<BillDayTotals>& days,
                        const BillBookColumns& book, BillBookViewObj& out) {
    std::vector<std::string> range;
    get_time_range(begin, end, range);
    bool any = false;
    kesto::accounts::AmountSum expend = 0, income = 0;
    for (const BillDayTotals& day : days) {
        if (day.date < range[2] || day.date > range[3]) continue;
        any = true;
        expend += day.expend;
        income += day.income;
    }
    return book_view_of_range(begin, end, book_id, any, expend, income, book, out);
}

void CBillDB::get_time_range_expend_income__info(const std::string& begin, const std::string& end,
                                                 const std::string& book_id,
                                                 std::vector<DailyIncomeAndExpenditureObj>& out,
                                                 const std::string& order) {
    guarded_read("CBillDB::get_time_range_expend_income__info", [&] {
        check_meta_connection();
        if (order != "ASC" && order != "DESC" && !order.empty())
            throw SQLiteException(1, "order word refused: " + order);
        std::vector<std::string> range;
        get_time_range(begin, end, range);
        BillReader row(db_, order == "ASC"    ? sql::kDailyTotalsAsc
                            : order == "DESC" ? sql::kDailyTotalsDesc
                                              : sql::kDailyTotals);
        row.bind(kBook, book_id);
        row.bind(kBegin, range[2]);
        row.bind(kEnd, range[3]);
        while (row.next()) {
            DailyIncomeAndExpenditureObj day;
            day.book_id = row.text(0);
            day.expend = "-" + amount_text(row.int64(1));
            day.income = "+" + amount_text(row.int64(2));
            day.record_date = row.text(3);
            out.push_back(day);
        }
        return 0;
    });
}

bool CBillDB::get_time_range_expend_income_statistics(
    const std::vector<std::string>& periods, const std::string& book_id,
    std::vector<DailyIncomeAndExpenditureObj>& out) {
    return guarded_read("CBillDB::get_time_range_expend_income_statistics", [&] {
        check_meta_connection();
        // The months of a quarter or a year are grouped by month, anything else by day. A run of
        // 3 or 12 days (a short range's curve) holds a day other than a first, and stays by day.
        const bool by_month = (periods.size() == 3 || periods.size() == 12) &&
                              std::none_of(periods.begin(), periods.end(), [](const std::string& p) {
                                  return p.size() >= 10 && p[4] == '-' && p[7] == '-' &&
                                         p.compare(8, 2, "01") != 0;
                              });
        const size_t key_length = by_month ? 7 : 10;
        std::set<std::string> keys;
        for (const std::string& period : periods) keys.insert(period.substr(0, key_length));
        // The daily view's rows are the kept day totals: for keys of ASCII characters (whose
        // characters are their bytes) the sums come from them.
        if (std::all_of(keys.begin(), keys.end(), is_ascii)) {
            check_daily_view(db_);
            auto lock = db_.lock();
            const kesto::accounts::BookSums& sums = book_sums_->sums(db_, book_id);
            for (const std::string& key : keys) {
                bool any = false;
                kesto::accounts::AmountSum expend = 0, income = 0;
                for (auto day = sums.days.lower_bound(key);
                     day != sums.days.end() && day->first.compare(0, key.size(), key) == 0; ++day) {
                    if (day->first.compare(0, key_length, key) != 0) continue;
                    any = true;
                    expend += day->second.expend;
                    income += day->second.income;
                }
                if (!any) continue;
                // Only a point that does not fit refuses the series.
                DailyIncomeAndExpenditureObj totals;
                totals.expend = amount_text(kesto::accounts::checked_amount(expend));
                totals.income = amount_text(kesto::accounts::checked_amount(income));
                totals.record_date = key;
                out.push_back(totals);
            }
            return true;
        }
        BillReader row(db_, by_month ? sql::kMonthTotals : sql::kDayTotals);
        row.bind(1, book_id);
        std::vector<std::string> period_keys;
        for (const std::string& period : periods) period_keys.push_back(period.substr(0, key_length));
        row.bind(2, kesto::accounts::json_text_array(period_keys));
        while (row.next()) {
            DailyIncomeAndExpenditureObj totals;
            totals.expend = amount_text(row.int64(0));
            totals.income = amount_text(row.int64(1));
            totals.record_date = row.text(2);
            out.push_back(totals);
        }
        return true;
    });
}

namespace {

// The book's items of the range's days, newest first; with a category, that category's only.
bool weekly_items(CBillDB& book, const char* name, const std::string& begin,
                  const std::string& end, const std::string& book_id,
                  const std::string* category_id, std::vector<WeeklyAccountingObj>& out) {
    return guarded_read(name, [&] {
        book.check_meta_connection();
        std::vector<std::string> range;
        get_time_range(begin, end, range);
        BillReader row(book.connection(), category_id ? sql::kWeeklyCategoryItems : sql::kWeeklyItems);
        row.bind(1, book_id);
        row.bind(2, range[2]);
        row.bind(3, range[3]);
        if (category_id) row.bind(4, *category_id);
        while (row.next()) {
            WeeklyAccountingObj w;
            read_weekly(row, w);
            out.push_back(w);
        }
        return true;
    });
}

}  // namespace

bool CBillDB::get_list_of_weekly_accounting_objects(const std::string& begin,
                                                    const std::string& end,
                                                    const std::string& book_id,
                                                    std::vector<WeeklyAccountingObj>& out) {
    return weekly_items(*this, "CBillDB::get_list_of_weekly_accounting_objects", begin, end,
                        book_id, nullptr, out);
}

bool CBillDB::get_list_of_weekly_accounting_objects_by_usercategoryid(
    const std::string& begin, const std::string& end, const std::string& book_id,
    const std::string& category_id, std::vector<WeeklyAccountingObj>& out) {
    return weekly_items(*this, "CBillDB::get_list_of_weekly_accounting_objects_by_usercategoryid",
                        begin, end, book_id, &category_id, out);
}

// Shared with the searches.
namespace kesto::accounts {
void read_weekly_row(const BillReader& row, WeeklyAccountingObj& w) { read_weekly(row, w); }
}  // namespace kesto::accounts
