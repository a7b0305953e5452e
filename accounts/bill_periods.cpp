/*
 * Turns a range of days into bounds, a day count and a period type, and cuts a week, month,
 * quarter or year into sub-periods. Both halves rest on midnight_of, which drops the time of day
 * so that the arithmetic works on whole days. The type leaves get_time_range_type as text, while
 * split_time_range_by_type takes it as a number.
 */
#include "accounts/bill_periods.h"

#include <cstdio>

#include "base/date_time.h"
#include "base/string_helpers.h"

namespace {

constexpr int64_t kDay = 86400;

std::string date_of(const DateTime& value) { return value.to_string().substr(0, 10); }

std::string two_digits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d", value);
    return buffer;
}

// The last day needs no padding, since a month has at least 28 days: 2024 and 2 give 2024-02-01
// and 2024-02-29.
BillPeriod month_pair(const std::string& year, int year_number, int month) {
    std::string prefix = year + "-" + two_digits(month) + "-";
    return {prefix + "01",
            prefix + std::to_string(DateTime::days_in_month(year_number, month))};
}

}  // namespace

namespace kesto::accounts {

DateTime midnight_of(const std::string& text) {
    // The clock reading is the result for a text that does not parse.
    DateTime value = DateTime::now();
    DateTime::parse(text.substr(0, 10) + " 00:00:00", value);
    return value;
}

}  // namespace kesto::accounts

using kesto::accounts::midnight_of;

void get_time_range(const std::string& begin, const std::string& end,
                    std::vector<std::string>& out) {
    const std::string begin_date = begin.substr(0, 10);
    const std::string end_date = end.substr(0, 10);
    // Both ends count, hence the 1: 2024-03-01 and 2024-03-07 are 6 days apart and give 7.
    const int64_t days = midnight_of(end).diff_seconds(midnight_of(begin)) / kDay + 1;
    out.push_back(begin_date + " 00:00:00");
    out.push_back(end_date + " 23:59:59");
    out.push_back(begin_date);
    out.push_back(end_date);
    out.push_back(std::to_string(days));
}

void get_time_range_type(const std::string& begin, const std::string& end,
                         std::vector<std::string>& out) {
    get_time_range(begin, end, out);
    // Relies on get_time_range appending the day count last; whatever out held before stays in
    // front.
    const int days = StringToInt(out.back());
    out.push_back(days == 7 ? "0" : days <= 31 ? "1" : days <= 92 ? "2" : "3");
}

std::vector<BillPeriod> split_time_range_by_type(const std::string& begin, int range_type) {
    std::vector<BillPeriod> periods;
    const DateTime day = midnight_of(begin);
    BillPeriod whole;
    switch (range_type) {
    case 0: {
        int w = day.weekday();
        if (w == 0) w = 7;  // Monday 1 .. Sunday 7
        // For a Wednesday w is 3, so Monday is 2 days back and Sunday 4 days on.
        DateTime monday = day.sub_seconds((w - 1) * kDay);
        DateTime sunday = day.add_seconds((7 - w) * kDay);
        whole = {date_of(monday) + " 00:00:00", date_of(sunday) + " 23:59:59"};
        for (int i = 0; i < 7; ++i) {
            std::string date = date_of(sunday.sub_seconds(i * kDay));
            periods.push_back({date, date});
        }
        break;
    }
    case 1: {
        std::string prefix = begin.substr(0, 8);
        int n = DateTime::days_in_month(day.year, day.month);
        whole = {prefix + "01 00:00:00", prefix + std::to_string(n) + " 23:59:59"};
        for (int d = n; d >= 1; --d) {
            std::string date = prefix + two_digits(d);
            periods.push_back({date, date});
        }
        break;
    }
    case 2: {
        std::string year = std::to_string(day.year);
        // Integer division finds the quarter: for May (5 - 1) / 3 + 1 is 2, so the last month is 6
        // and the loop gives 6, 5, 4.
        int last_month = ((day.month - 1) / 3 + 1) * 3;
        for (int m = last_month; m > last_month - 3; --m)
            periods.push_back(month_pair(year, day.year, m));
        BillPeriod first = month_pair(year, day.year, last_month - 2);
        BillPeriod last = month_pair(year, day.year, last_month);
        whole = {first.first + " 00:00:00", last.second + " 23:59:59"};
        break;
    }
    case 3: {
        std::string year = std::to_string(day.year);
        for (int m = 12; m >= 1; --m) periods.push_back(month_pair(year, day.year, m));
        whole = {year + "-01-01 00:00:00", year + "-12-31 23:59:59"};
        break;
    }
    default:
        break;
    }
    // The whole period goes in after the sub-periods, as the last element; for an unknown type it
    // is still the empty pair.
    periods.push_back(whole);
    return periods;
}
