#pragma once
// The calendar of check-in items: which local dates are cycle days of an item, the month-end
// adjustment of monthly days, weekday counts, month and day lists between two times, and the
// enumeration of an item's cycle dates with the number of check-ins they require.
//
// Pure computation on an item and on times, in local time (TZ); nothing here touches the
// database, keeps state or throws. "Now" is ClockIn::now_seconds().
//
// Texts used:
//   date-time text  "2024-03-07 09:05:00" (DateTime::to_string)
//   date text       its first 10 characters, "2024-03-07"
//   month key       "2024-03"
// Day lists ("1,3,7") are split at "," with empty pieces dropped; an entry that is not a number
// reads as 0, which is no weekday and no day of a month.

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "storage/record_clock.h"

namespace ClockIn {

// Ascending date text -> text (the keys carry the meaning; see the enumerations).
using CycleDateMap = std::map<std::string, std::string>;

// A count of check-ins computed in 64 bits (a page may store any repeats value), held within
// the 32-bit range of the stored counts.
inline int32_t saturate_count(int64_t count) {
    return count > INT32_MAX ? INT32_MAX : count < INT32_MIN ? INT32_MIN : static_cast<int32_t>(count);
}

// 1 Monday .. 7 Sunday for the local date of `seconds` (0 when the instant has no weekday).
int32_t weekday_number(int64_t seconds);

// The date text (local) of an instant.
std::string date_text(int64_t seconds);

// Epoch seconds of `date` followed by " 00:00:00" / " 23:59:59" (local, no daylight saving).
int64_t midnight_of(const std::string& date);
int64_t evening_of(const std::string& date);

// Epoch seconds of the end of today: today's date followed by " 23:59:59".
int64_t end_of_today();

// Dates from the begin date to the end date (both included) whose weekday number is w; 0 when
// the end date lies before the begin date or w is not 1..7.
int32_t get_weekday_num_between(const std::string& begin, const std::string& end, int32_t w);

// Month keys from the begin month to the end month, both included (none when end is earlier).
std::vector<std::string> get_month_list_between(const std::string& begin, const std::string& end);

// Date texts of begin, begin + 1 day, ... : ceil((end - begin) / 86400) of them (none when 0
// or less). Both arguments are decimal epoch seconds, taken within the supported instants
// (base_time::ClampToSupported). The enumerations below are bounded the same way.
std::vector<std::string> get_day_list_between(const std::string& begin, const std::string& end);

// Length in bytes of the first longest text found in both a and b (first by its start in a);
// the text itself goes to `common`.
int32_t get_longest_common_substring(const std::string& a, const std::string& b,
                                     std::string& common);

// Month-end adjustment of monthly entries for the month of `seconds` (cycle_type 2 only):
// days the month lacks are dropped (is_migration 0) or moved to the latest free day.
void adjust_cycle_month_days(int32_t cycle_type, int32_t is_migration,
                             std::vector<std::string>& days, int64_t seconds);
void adjust_cycle_month_days(const ClockinObj& item, std::vector<std::string>& days,
                             int64_t seconds);
// The same for a given year and month (1..12).
void adjust_cycle_month_days(int32_t cycle_type, int32_t is_migration,
                             std::vector<std::string>& days, int32_t year, int32_t month);

// Whether the local date of `seconds` is a cycle day of the item (its interval is not looked at).
bool is_clockin_day(int64_t seconds, const ClockinObj& item);
// is_clockin_day and start <= seconds <= end (end 0: open).
bool is_clockin_day_in_interval(int64_t seconds, const ClockinObj& item);
// is_clockin_day_in_interval of the date's midnight ("2024-03-07" + " 00:00:00"), with one
// time conversion.
bool is_clockin_date_in_interval(const std::string& date, const ClockinObj& item);

// The interval test of is_clockin_date_in_interval for a date's midnight: inside the item's
// interval, and for a weekly item not before 1970.
bool is_midnight_in_interval(int64_t midnight, const ClockinObj& item);

// The cycle-day rule of an item, which is_clockin_day and the statistics apply: its day lists
// are read once. Not thread-safe (it remembers the months it has seen); the item must outlive
// it.
class CycleDayTest {
public:
    explicit CycleDayTest(const ClockinObj& item);
    // is_clockin_day(seconds, item), `local` being DateTime::from_time_t(seconds).
    bool matches(int64_t seconds, const DateTime& local) const;
    // Whether the calendar date is a cycle day (no instant: a weekly item's negative instants
    // are not refused here).
    bool matches_date(const DateTime& local) const;
    // matches_date of the date of a day number (days since 1970-01-01).
    bool matches_day(int64_t day) const {
        return item_.cycle_type == 1 ? on_weekday(base_time::IsoWeekdayOfDay(day))
                                     : matches_date(date_of_day(day));
    }
    // A weekly item's test of a weekday, 1 Monday .. 7 Sunday.
    bool on_weekday(int32_t weekday) const { return (weekdays_ & (1u << weekday)) != 0; }

private:
    static DateTime date_of_day(int64_t day);

    const ClockinObj& item_;
    uint32_t weekdays_ = 0;                           // bit w: weekday w (1 Monday .. 7)
    std::vector<std::string> entries_;                // monthly entries as configured
    mutable std::map<int64_t, uint32_t> month_days_;  // year * 12 + month -> bit d: day d
};

// get_weekday_num_between remembered for one computation: items of one window ask for the
// same counts. Any thread may use it.
class WeekdayCountMemo {
public:
    int32_t count(const std::string& begin, const std::string& end, int32_t w);

private:
    std::mutex mutex_;
    std::map<std::tuple<std::string, std::string, int32_t>, int32_t> counts_;
};

// What the enumeration of the cycle days passes on: a weekly item's occurrences (instants) and a
// monthly item's date texts, as get_clockin_days_and_total_num_by_time records them. Without a
// weekly visitor the occurrences are not walked at all.
struct CycleDayVisitor {
    std::function<void(int64_t occurrence)> weekly;
    std::function<void(const std::string& date)> monthly;
    WeekdayCountMemo* memo = nullptr;
};

// The enumeration of get_clockin_days_and_total_num_by_time: the number of cycle days (not
// multiplied by repeats), each one passed to the visitor.
int32_t visit_cycle_days_by_time(int64_t begin, int64_t end, const ClockinObj& item,
                                 const CycleDayVisitor& visitor);

// get_clockin_days_and_total_num_by_time without the dates.
int32_t get_clockin_total_num_by_time(int64_t begin, int64_t end, const ClockinObj& item,
                                      WeekdayCountMemo* memo = nullptr);

// Fills `keys` with the configured days that occur in [start, end] as stored: weekly the
// weekday number, monthly the day of the month, both as decimal text. Monthly days are taken
// as configured (no month-end adjustment). Always true.
bool get_cycle_day_keys_in_interval(const ClockinObj& item, CycleDateMap& keys);

// repeats x the item's cycle days from its start to its end (the end of today when open);
// the cycle dates go into `days`.
int32_t get_clockin_days_and_total_num(CycleDateMap& days, const ClockinObj& item);

// The same over the window [max(begin, start), end] (end 0: the end of today; an earlier item
// end wins); never below 0.
int32_t get_clockin_days_and_total_num_by_time(CycleDateMap& days, int64_t begin, int64_t end,
                                               const ClockinObj& item);

}  // namespace ClockIn
