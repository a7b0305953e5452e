// The statistics pages of the accounting book: the overview of a book, the series of its line
// chart and the list of one user category, each for a range of days split into the days of a
// week or month or the months of a quarter or year. Member order inside JSON objects is the
// styled writer's; array elements keep the order built here.

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include <json/value.h>

#include "accounts/bill_periods.h"
#include "accounts/bill_repo.h"
#include "base/date_time.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"

namespace {

using kesto::accounts::midnight_of;

std::string utf8(const std::string& ansi) { return AnsiToUtf8(ansi); }

// The range's classification and split, shared by the three pages.
struct PageRange {
    PageRange(const std::string& begin, const std::string& end)
        : first_day(midnight_of(begin)), last_day(midnight_of(end)) {
        std::vector<std::string> description;
        get_time_range_type(begin, end, description);
        type = description[5];
        periods = split_time_range_by_type(begin, StringToInt(type));
    }

    // The element's title of a sub-period starting on `day`.
    std::string element_title(const DateTime& day) const {
        if (type == "0" || type == "1")
            return utf8(vbase::FormatString("%d年%d月%d日", day.year, day.month, day.day));
        return utf8(vbase::FormatString("%d年%d月", day.year, day.month));
    }
    // The page's title while visiting a sub-period starting on `day`.
    std::string page_title(const DateTime& day) const {
        if (type == "0")
            return utf8(vbase::FormatString("%d年%d月%d日-%d年%d月%d日", first_day.year,
                                            first_day.month, first_day.day, last_day.year,
                                            last_day.month, last_day.day));
        if (type == "1") return utf8(vbase::FormatString("%d年%d月", day.year, day.month));
        if (type == "2")
            return utf8(vbase::FormatString("%d年%d月-%d月", day.year, first_day.month,
                                            last_day.month));
        return utf8(vbase::FormatString("%d年", day.year));
    }
    // Writes both titles for the sub-period `period`.
    void write_titles(const BillPeriod& period, Json::Value& element, Json::Value& page) const {
        DateTime day = midnight_of(period.first);
        element["title"] = element_title(day);
        page["title"] = page_title(day);
    }
    bool by_day() const { return type == "0" || type == "1"; }
    // The page's "data": one element per sub-period (the whole period left out), in order, with
    // its titles (the page's too) and its "start_date" and "end_date" written; `visit`
    // (period, first date, last date, element) adds the rest and answers false to leave the
    // element out.
    template <class Visit>
    Json::Value sub_periods(Json::Value& page, Visit&& visit) const {
        Json::Value data(Json::arrayValue);
        for (size_t i = 0; i + 1 < periods.size(); ++i) {
            const BillPeriod& period = periods[i];
            Json::Value element(Json::objectValue);
            write_titles(period, element, page);
            std::vector<std::string> bounds;
            get_time_range(period.first, period.second, bounds);
            element["start_date"] = period.first.substr(0, 10);
            element["end_date"] = period.second.substr(0, 10);
            if (visit(period, bounds[2], bounds[3], element)) data.append(std::move(element));
        }
        return data;
    }
    // The first and last date of the sub-periods (the whole period left out): one read over
    // them holds every sub-period's rows.
    std::pair<std::string, std::string> date_bounds() const {
        std::string first = periods.front().first.substr(0, 10);
        std::string last = periods.front().second.substr(0, 10);
        for (size_t i = 0; i + 1 < periods.size(); ++i) {
            first = std::min(first, periods[i].first.substr(0, 10));
            last = std::max(last, periods[i].second.substr(0, 10));
        }
        return {first, last};
    }

    DateTime first_day;
    DateTime last_day;
    std::string type;
    std::vector<BillPeriod> periods;  // sub-periods, then the whole period
};

// The book's day totals over the chosen range and every sub-period of the page; false when
// they cannot be read.
bool read_page_days(CBillDB& book, const PageRange& range, const std::string& begin,
                    const std::string& end, const std::string& book_id,
                    std::vector<BillDayTotals>& days, BillBookColumns& columns) {
    // A total that does not fit refuses the page as a whole; any other failure leaves the page
    // without day totals.
    try {
        std::vector<std::string> chosen;
        get_time_range(begin, end, chosen);
        std::string first = std::min(chosen[2], chosen[3]);
        std::string last = std::max(chosen[2], chosen[3]);
        if (range.periods.size() > 1) {
            auto [from, to] = range.date_bounds();
            first = std::min(first, from);
            last = std::max(last, to);
        }
        book.read_book_day_totals(book_id, first, last, days, columns);
        return true;
    } catch (const kesto::accounts::BillDBException& e) {
        if (e.code() == kesto::accounts::BillDBException::kAmountOverflow) throw;
    } catch (...) {
    }
    return false;
}

// The points of the curve, oldest first. A range of the month type (up to 31 days, but not 7)
// gives each of its own days: 3 days give 3 points, not the month around them. A week gives the
// Monday-to-Sunday days of its begin date and a quarter or a year its months, as the store splits
// them; so does a range that ends before it begins.
std::vector<std::string> curve_keys(const PageRange& range, const std::string& begin,
                                    const std::string& end) {
    std::vector<std::string> description;
    get_time_range(begin, end, description);
    const int days = StringToInt(description[4]);
    std::vector<std::string> keys;
    if (range.type == "1" && days >= 1) {
        // Noon of each day: a daylight-saving change cannot move it to another date.
        const DateTime noon = range.first_day.add_seconds(12 * 3600);
        for (int i = 0; i < days; ++i)
            keys.push_back(noon.add_seconds(int64_t{86400} * i).to_string().substr(0, 10));
        return keys;
    }
    std::vector<BillPeriod> periods = range.periods;
    std::reverse(periods.begin(), periods.end());  // whole period first, then oldest first
    for (size_t i = 1; i < periods.size(); ++i) keys.push_back(periods[i].first);
    return keys;
}

// The items of the days [first_date, last_date], in the order read.
Json::Value item_rows(const std::vector<WeeklyAccountingObj>& items, const std::string& first_date,
                      const std::string& last_date) {
    Json::Value list(Json::arrayValue);
    for (const WeeklyAccountingObj& item : items)
        if (item.record_date >= first_date && item.record_date <= last_date)
            list.append(item.to_json());
    return list;
}

// The day totals of [first_date, last_date], newest first.
Json::Value day_rows(const std::vector<BillDayTotals>& days, const std::string& book_id,
                     const std::string& first_date, const std::string& last_date) {
    Json::Value list(Json::arrayValue);
    for (auto day = days.rbegin(); day != days.rend(); ++day) {
        if (day->date < first_date || day->date > last_date) continue;
        DailyIncomeAndExpenditureObj row;
        row.book_id = book_id;
        row.expend = "-" + kesto::accounts::amount_text(day->expend);
        row.income = "+" + kesto::accounts::amount_text(day->income);
        row.record_date = day->date;
        list.append(row.to_json());
    }
    return list;
}

}  // namespace

bool CBillDBRepo::get_list_of_accounting_objects(const std::string& begin, const std::string& end,
                                                 const std::string& book_id, Json::Value& out) {
    return reported([&] {
        PageRange range(begin, end);
        // The book's day totals are read once; the whole range and every sub-period are summed
        // from them in memory.
        std::vector<BillDayTotals> days;
        BillBookColumns columns;
        const bool have_days = read_page_days(book(), range, begin, end, book_id, days, columns);
        // The book totals behave as repository reads: a failure leaves empty texts and the
        // overview goes on (its item reads then fail in turn).
        BillBookViewObj whole;
        if (have_days)
            book_view_of_range(begin, end, book_id, days, columns, whole);
        else
            set_error(-1, "ERROR");
        out["viewbook"] = whole.to_json();
        out["account_type"] = range.type;
        if (range.periods.size() < 2) {
            out["data"] = Json::Value(Json::arrayValue);
            return true;
        }
        Json::Value unused(Json::objectValue);
        range.write_titles(range.periods.front(), unused, out);
        // Without day totals a quarter or a year has no day rows to show.
        if (!have_days && !range.by_day()) throw kesto::accounts::BillDBException::no_day_totals();

        // The items of every day of a week or month, read once.
        std::vector<WeeklyAccountingObj> items;
        if (range.by_day()) {
            auto [first, last] = range.date_bounds();
            book().get_list_of_weekly_accounting_objects(first, last, book_id, items);
        }

        out["data"] = range.sub_periods(out, [&](const BillPeriod& period,
                                                 const std::string& first_date,
                                                 const std::string& last_date,
                                                 Json::Value& element) {
            Json::Value list(Json::arrayValue);
            if (range.by_day()) {
                list = item_rows(items, first_date, last_date);
                if (list.empty()) return false;  // days without items are left out
            }
            BillBookViewObj totals;
            if (have_days) {
                reset_status();
                book_view_of_range(period.first, period.second, book_id, days, columns, totals);
            } else {
                set_error(-1, "ERROR");
            }
            element["expand_oftime_range"] = totals.total_timeof_expend;
            element["income_oftime_range"] = totals.total_timeof_income;
            if (!range.by_day()) list = day_rows(days, book_id, first_date, last_date);
            element["item_list"] = std::move(list);
            return true;
        });
        return true;
    });
}

bool CBillDBRepo::get_list_of_accounting_curvilinear_figure(const std::string& begin,
                                                            const std::string& end,
                                                            const std::string& book_id, int flag,
                                                            Json::Value& out) {
    return reported([&] {
        PageRange range(begin, end);
        const std::vector<std::string> keys = curve_keys(range, begin, end);
        std::vector<DailyIncomeAndExpenditureObj> rows;
        book().get_time_range_expend_income_statistics(keys, book_id, rows);
        const size_t key_length = range.type == "2" || range.type == "3" ? 7 : 10;

        Json::Value list(Json::arrayValue);
        for (const std::string& key : keys) {
            std::string wanted = key.substr(0, key_length);
            Json::Value point(Json::objectValue);
            point["book_id"] = book_id;
            auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
                return r.record_date == wanted;
            });
            if (row != rows.end()) {
                point["data"] = flag == 0 ? row->expend : row->income;
                point["record_date"] = row->record_date;
            } else {
                point["data"] = "0.00";
                point["record_date"] = wanted;
            }
            list.append(std::move(point));
        }
        out["itemlist"] = std::move(list);
        return true;
    });
}

bool CBillDBRepo::get_list_of_time_range_biilitem_objects_by_category_id(
    const std::string& begin, const std::string& end, const std::string& category_id,
    Json::Value& out) {
    if (category_id.empty()) {
        set_error(-1, "category_id 为空");
        return false;
    }
    return reported([&] {
        BillUserCategoryObj category;
        if (!book().billusercategory_find_one_by_category_id(category_id, category)) {
            set_error(-1, "billUserCategory 对象为空");
            return false;
        }
        std::vector<BillUserCategoryObj> statistics;
        book().get_time_range_user_category_statistics(
            begin, end, category.type, category.bill_book_id, statistics,
            " and id=:kesto_category_id ", {{":kesto_category_id", category.id}});

        PageRange range(begin, end);
        out["account_type"] = range.type;
        out["billusercategory"] =
            statistics.empty() ? category.to_json() : statistics.front().to_json();

        // The category's items of every sub-period, read once.
        std::vector<WeeklyAccountingObj> items;
        if (range.periods.size() > 1) {
            Json::Value unused(Json::objectValue);
            range.write_titles(range.periods.front(), unused, out);
            auto [first, last] = range.date_bounds();
            book().get_list_of_weekly_accounting_objects_by_usercategoryid(
                first, last, category.bill_book_id, category.id, items);
        }
        out["data"] = range.sub_periods(out, [&](const BillPeriod&, const std::string& first_date,
                                                 const std::string& last_date,
                                                 Json::Value& element) {
            element["item_list"] = item_rows(items, first_date, last_date);
            return true;
        });
        return true;
    });
}
