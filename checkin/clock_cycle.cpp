// Check-in cycles: cycle days, month-end adjustment, weekday counts and the enumerations.

#include "checkin/clock_cycle.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "checkin/clock_now.h"

namespace ClockIn {
namespace {

// A day as a fixed number of seconds; the day walks below add multiples of it to an instant and
// take the date from the result.
constexpr int64_t kDay = 86400;

// A DateTime read from a date-time text; a text that does not give six numbers leaves now.
DateTime parse_or_now(const std::string& text) {
    // Preset to now because parse leaves the value alone when the text does not fit.
    DateTime value = DateTime::from_time_t(now_seconds());
    DateTime::parse(text, value);
    return value;
}

std::string date_time_text(int64_t seconds) { return DateTime::from_time_t(seconds).to_string(); }

std::string two_digits(int32_t value) { return IntToPaddedString(value, 2); }

// The month is padded so that, with a four-digit year, the key has a fixed layout: 2024 and 3 give
// "2024-03". for_each_monthly relies on this when it cuts year and month out by position.
std::string month_key(int32_t year, int32_t month) {
    return std::to_string(year) + "-" + two_digits(month);
}

// Entry text as the day part of a date: a single character gets a "0" in front.
std::string day_part(const std::string& entry) {
    return entry.size() == 1 ? "0" + entry : entry;
}

// Makes dates comparable as plain numbers, ignoring the time of day: 9 March 2024 becomes
// 20240309.
int64_t date_order(const DateTime& d) {
    return static_cast<int64_t>(d.year) * 10000 + d.month * 100 + d.day;
}

// Monday is 1 and Sunday 7, the numbering that entries of cycle_weeks are compared with. It is
// computed from the calendar date alone, so the time of day has no influence.
int32_t weekday_number_of(const DateTime& d) {
    return base_time::IsoWeekdayOfDay(base_time::DaysFromCivil(d.year, d.month, d.day));
}

// Reads "YYYY-MM-DD" into a DateTime at midnight; false for any other shape.
bool read_date(const std::string& date, DateTime& out) {
    // Checks the shape only, not the ranges: "2024-02-30" is accepted, and callers have to cope
    // with a day the month lacks. On false, `out` is unchanged.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
        if (date[i] < '0' || date[i] > '9') return false;
    }
    // This constructor takes day, month, year, in that order, which is why the text is cut from
    // its end to its start.
    out = DateTime(StringToInt(date.substr(8, 2)), StringToInt(date.substr(5, 2)),
                   StringToInt(date.substr(0, 4)), 0, 0, 0);
    return true;
}

// Whether the calendar date d is a cycle day of the item (its interval not consulted).
bool is_cycle_date(const DateTime& d, const ClockinObj& item) {
    // Splits the item's entries anew at each call. A loop over many days should keep one
    // CycleDayTest, which also remembers the months it has seen.
    return CycleDayTest(item).matches_date(d);
}

// Calls `visit` for every occurrence of a weekly item's entries in [b, e]: the occurrence's
// instant (the time of day of b) and the count of its weekday; `visit` returns false to skip
// the rest of that weekday.
void for_each_weekly(const std::vector<std::string>& entries, int64_t b, int64_t e,
                     const std::function<void(int32_t count)>& on_entry,
                     const std::function<bool(int64_t occurrence)>& visit,
                     WeekdayCountMemo* memo = nullptr) {
    const std::string begin_text = date_time_text(b);
    const std::string end_text = date_time_text(e);
    const int32_t s = weekday_number(b);
    for (const std::string& entry : entries) {
        const int32_t w = StringToInt(entry);
        // An entry outside 1 to 7 has a count of 0: on_entry still hears of it, but there is
        // nothing to visit. A repeated entry is counted once per appearance.
        const int32_t count = memo ? memo->count(begin_text, end_text, w)
                                   : get_weekday_num_between(begin_text, end_text, w);
        on_entry(count);
        // Days from b to the first such weekday on or after it. With b on a Wednesday (3), Friday
        // (5) is 2 days ahead and Monday (1) is 1 + 7 - 3 = 5 days ahead.
        const int32_t offset = w - s >= 0 ? w - s : w + 7 - s;
        for (int32_t k = 0; k < count; ++k) {
            // A false from the visitor ends this weekday only; the remaining entries still get
            // their turn.
            if (!visit(b + (static_cast<int64_t>(offset) + 7LL * k) * kDay)) break;
        }
    }
}

// Calls `visit` with the date text of every monthly occurrence in [b, e]. `entries_of` gives
// the entries for a month (year, month).
void for_each_monthly(int64_t b, int64_t e,
                      const std::function<std::vector<std::string>(int32_t, int32_t)>& entries_of,
                      const std::function<void(const std::string& date)>& visit) {
    const std::vector<std::string> months =
        get_month_list_between(date_time_text(b), date_time_text(e));
    const DateTime first = DateTime::from_time_t(b);
    const DateTime last = DateTime::from_time_t(e);
    for (const std::string& key : months) {
        const int32_t year = StringToInt(key.substr(0, 4));
        const int32_t month = StringToInt(key.substr(5, 2));
        const std::vector<std::string> entries = entries_of(year, month);
        const std::string prefix = key + "-";
        // Only the first and last months need day limits. From 10 January to 20 March, January
        // runs from 10 to 31, February is taken whole and March runs from 1 to 20.
        int32_t from = 0;
        int32_t to = -1;
        bool whole = false;
        // Has to be tested first: when the range lies in one month, both its first and its last
        // day limit it, and the branches below would apply just one of them.
        if (months.size() == 1) {
            from = first.day;
            to = last.day;
        } else if (year == first.year && month == first.month) {
            from = first.day;
            to = DateTime::days_in_month(year, month);
        } else if (year == last.year && month == last.month) {
            from = 1;
            to = last.day;
        } else {
            whole = true;
        }
        if (whole) {
            // Entries go out in their configured order and are not compared with the month's
            // length, so dropping day 31 from a shorter month is up to entries_of.
            for (const std::string& entry : entries) visit(prefix + day_part(entry));
            continue;
        }
        // Walking the days gives the dates in ascending order and leaves out entries outside the
        // limits.
        for (int32_t d = from; d <= to; ++d) {
            for (const std::string& entry : entries) {
                if (StringToInt(entry) == d) visit(prefix + day_part(entry));
            }
        }
    }
}

// The cycle days of [b, e] for the two counting enumerations: their number, each one passed to
// the visitor.
int32_t count_cycle_days(const ClockinObj& item, int64_t b, int64_t e,
                         const CycleDayVisitor& visitor) {
    // Clamped before any conversion, so that extreme seconds do not reach DateTime.
    b = base_time::ClampToSupported(b);
    e = base_time::ClampToSupported(e);
    // Compares dates and not instants: when e falls on the same day as b but at an earlier hour,
    // that day can still count.
    if (date_order(DateTime::from_time_t(e)) < date_order(DateTime::from_time_t(b))) return 0;
    int32_t number = 0;
    if (item.cycle_type == 1) {
        const int64_t today_end = end_of_today();
        // The number comes from the weekday counts and not from the visits, so stopping the visits
        // early does not change it.
        for_each_weekly(
            SplitString(item.cycle_weeks, ","), b, e, [&](int32_t count) { number += count; },
            [&](int64_t occurrence) {
                if (!visitor.weekly) return false;  // the counts are all that is asked
                visitor.weekly(occurrence);
                // The occurrence is visited before this test, so for each weekday the visitor sees
                // those up to today and at most one later one, while the number covers the whole
                // range.
                return occurrence < today_end;
            },
            visitor.memo);
    } else {
        const std::vector<std::string> configured = SplitString(item.cycle_month, ",");
        for_each_monthly(
            b, e,
            [&](int32_t year, int32_t month) {
                // Each month starts from a fresh copy because the adjustment edits the list in
                // place; otherwise February's changes would carry over into March.
                std::vector<std::string> entries = configured;
                // Only the year and month of this instant are used. Noon on the 1st keeps well
                // clear of the month's edge when it is turned into seconds and back.
                DateTime noon(1, month, year, 12, 0, 0);
                adjust_cycle_month_days(item, entries, noon.to_time_t());
                return entries;
            },
            [&](const std::string& date) {
                if (visitor.monthly) visitor.monthly(date);
                ++number;
            });
    }
    return number;
}

// The visitor that fills a cycle-date map.
CycleDayVisitor map_visitor(CycleDateMap& days) {
    // The callbacks hold a reference to `days`, so the visitor must not outlive the map.
    CycleDayVisitor visitor;
    visitor.weekly = [&days](int64_t occurrence) {
        std::string text = date_time_text(occurrence);
        // Has to be cut out before the text is moved into the map. Weekly items store the full
        // date and time under the date, monthly ones just the date.
        std::string date = text.substr(0, 10);
        days.emplace(std::move(date), std::move(text));
    };
    visitor.monthly = [&days](const std::string& date) { days.emplace(date, date); };
    return visitor;
}

}  // namespace

int32_t weekday_number(int64_t seconds) {
    // An instant before 1970 gets 0, which matches no weekday entry; the weekly tests below treat
    // negative seconds as no cycle day for the same reason.
    if (seconds < 0) return 0;
    return weekday_number_of(DateTime::from_time_t(seconds));
}

std::string date_text(int64_t seconds) { return date_time_text(seconds).substr(0, 10); }

// The strict reader handles the usual form; any other text goes through the general parser and
// becomes the current time if that fails too.
int64_t midnight_of(const std::string& date) {
    DateTime value(1, 1, 1970, 0, 0, 0);
    if (read_date(date, value)) return value.to_time_t();
    return parse_or_now(date + " 00:00:00").to_time_t();
}

int64_t evening_of(const std::string& date) {
    return parse_or_now(date + " 23:59:59").to_time_t();
}

// Goes through the date text so that the time of day is replaced by 23:59:59. It follows the
// clock, so callers that compare repeatedly should take it once.
int64_t end_of_today() { return evening_of(date_text(now_seconds())); }

// Finds how many Monday-to-Sunday weeks the range touches, then takes one off if the weekday falls
// before the begin in the first week and one if it falls after the end in the last. From Wednesday
// 2024-01-03 00:00:00 to Tuesday 2024-01-16 23:59:59 there are 3 weeks; Monday loses the first and
// gives 2 (the 8th and 15th), Friday loses the last and gives 2 (the 5th and 12th).
int32_t get_weekday_num_between(const std::string& begin, const std::string& end, int32_t w) {
    if (w < 1 || w > 7) return 0;
    const DateTime b = DateTime::from_time_t(parse_or_now(begin).to_time_t());
    const DateTime e = DateTime::from_time_t(parse_or_now(end).to_time_t());
    if (date_order(e) < date_order(b)) return 0;
    const int64_t tb = b.to_time_t();
    const int64_t te = e.to_time_t();
    const int32_t wb = weekday_number(tb);
    const int32_t we = weekday_number(te);
    const double days = std::ceil(static_cast<double>(te - tb) / kDay);
    // In the example above this is (3 - 2 + 14 + 7) / 7 = 3.14, rounded to 3. Rounding absorbs the
    // day more or less that the times of day can add to `days`.
    int32_t m = static_cast<int32_t>(std::round((wb - we + days + 7) / 7.0));
    if (w < wb) --m;
    if (w > we) --m;
    return std::max(m, 0);
}

std::vector<std::string> get_month_list_between(const std::string& begin,
                                                const std::string& end) {
    const DateTime b = parse_or_now(begin);
    const DateTime e = parse_or_now(end);
    std::vector<std::string> months;
    if (e.year == b.year) {
        // Gives no months when the end month lies before the begin month; an earlier end year also
        // leaves the list empty.
        for (int32_t m = b.month; m <= e.month; ++m) months.push_back(month_key(b.year, m));
    } else if (e.year > b.year) {
        // Both end months are included: November 2023 to February 2024 gives 12 - 11 + 2 + 1 = 4.
        const int32_t count = (e.year - b.year) * 12 - b.month + e.month + 1;
        int32_t year = b.year;
        int32_t month = b.month;
        for (int32_t i = 0; i < count; ++i) {
            months.push_back(month_key(year, month));
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
    }
    return months;
}

std::vector<std::string> get_day_list_between(const std::string& begin, const std::string& end) {
    // Bounded by the supported instants: at most some 376,000 days, and no overflow below.
    const int64_t b = base_time::ClampToSupported(StringToInt64(begin));
    const int64_t e = base_time::ClampToSupported(StringToInt64(end));
    std::vector<std::string> days;
    // Counts 24-hour steps begun, not dates touched: 18:00 to 09:00 the next day is 15 hours,
    // hence one step and only the first date. An end before the begin gives zero or less, and the
    // loop does not run.
    const double n = std::ceil(static_cast<double>(e - b) / kDay);
    for (int64_t k = 0; k < static_cast<int64_t>(n); ++k) days.push_back(date_text(b + k * kDay));
    return days;
}

// Tries every pair of start positions, so it suits short texts. "abcd" and "xbcy" give "bc" and 2;
// without a common character the text is empty and the result 0.
int32_t get_longest_common_substring(const std::string& a, const std::string& b,
                                     std::string& common) {
    size_t best = 0;
    size_t best_start = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) {
            size_t k = 0;
            while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
            // Strictly greater, so among equally long matches the one that starts earliest in `a`
            // is kept.
            if (k > best) {
                best = k;
                best_start = i;
            }
        }
    }
    common = a.substr(best_start, best);
    return static_cast<int32_t>(best);
}

void adjust_cycle_month_days(int32_t cycle_type, int32_t is_migration,
                             std::vector<std::string>& days, int64_t seconds) {
    // Only cycle type 2 is adjusted; for other types the entries stay as configured.
    if (days.empty() || cycle_type != 2) return;
    const DateTime when = DateTime::from_time_t(seconds);
    adjust_cycle_month_days(cycle_type, is_migration, days, when.year, when.month);
}

void adjust_cycle_month_days(int32_t cycle_type, int32_t is_migration,
                             std::vector<std::string>& days, int32_t year, int32_t month) {
    if (days.empty() || cycle_type != 2) return;
    const int32_t length = DateTime::days_in_month(year, month);
    // A shortcut that looks at the last entry alone and so relies on the entries being in
    // ascending order.
    if (length == 31 && StringToInt(days.back()) <= 28) return;
    // Entries to drop are collected first, because erasing inside the loop would invalidate its
    // iterators.
    std::vector<std::string> removed;
    for (std::string& entry : days) {
        if (StringToInt(entry) <= length) continue;
        // Without migration, a day the month lacks simply has no occurrence in that month.
        if (is_migration == 0) {
            removed.push_back(entry);
            continue;
        }
        // With migration, the day moves to the latest day of the month not yet in the list. For
        // "30,31" in a month of 28 days, 30 becomes 28, and 31 then finds 28 taken and becomes 27.
        // Entries are replaced in place so that later ones see the earlier moves.
        int32_t n = length;
        while (n > 0 && std::find(days.begin(), days.end(), std::to_string(n)) != days.end()) --n;
        if (n > 0) {
            entry = std::to_string(n);
        } else {
            removed.push_back(entry);
        }
    }
    for (const std::string& value : removed) {
        // Removes one element per collected value; a value listed twice was collected twice, so
        // both go.
        auto it = std::find(days.begin(), days.end(), value);
        if (it != days.end()) days.erase(it);
    }
}

void adjust_cycle_month_days(const ClockinObj& item, std::vector<std::string>& days,
                             int64_t seconds) {
    adjust_cycle_month_days(item.cycle_type, item.is_migration, days, seconds);
}

// Tests the cycle only. is_clockin_day_in_interval adds the item's start and end.
bool is_clockin_day(int64_t seconds, const ClockinObj& item) {
    if (item.cycle_type == 1 && seconds < 0) return false;
    return is_cycle_date(DateTime::from_time_t(seconds), item);
}

// Tests the interval only, against the exact instants: an item starting at 15:00 does not include
// the midnight of that day, unlike the calendars, which compare evenings. The caller still has to
// test the cycle.
bool is_midnight_in_interval(int64_t midnight, const ClockinObj& item) {
    if (midnight < item.clockin_starttime) return false;
    if (item.clockin_endtime != 0 && midnight > item.clockin_endtime) return false;
    return item.cycle_type != 1 || midnight >= 0;
}

bool is_clockin_date_in_interval(const std::string& date, const ClockinObj& item) {
    DateTime d(1, 1, 1970, 0, 0, 0);
    // Other shapes are turned into an instant first, where a text that cannot be parsed stands for
    // the current time.
    if (!read_date(date, d)) return is_clockin_day_in_interval(midnight_of(date), item);
    const int64_t midnight = d.to_time_t();
    // The local date of a real date's midnight is that date; a day the month lacks (such as
    // 02-30) rolls over, so its local date is taken from the time.
    const bool real = d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                      d.day <= DateTime::days_in_month(d.year, d.month);
    return is_midnight_in_interval(midnight, item) &&
           CycleDayTest(item).matches_date(real ? d : DateTime::from_time_t(midnight));
}

bool is_clockin_day_in_interval(int64_t seconds, const ClockinObj& item) {
    // Both bounds are inclusive, and an end of 0 means no upper bound.
    if (seconds < item.clockin_starttime) return false;
    if (item.clockin_endtime != 0 && seconds > item.clockin_endtime) return false;
    return is_clockin_day(seconds, item);
}

// Maps the numbers of cycle days to dates on which they fall: weekday numbers for a weekly item,
// days of the month otherwise. The result is true on every path, also when no key was added.
bool get_cycle_day_keys_in_interval(const ClockinObj& item, CycleDateMap& keys) {
    const int64_t b = base_time::ClampToSupported(item.clockin_starttime);
    const int64_t e = base_time::ClampToSupported(item.clockin_endtime);
    if (date_order(DateTime::from_time_t(e)) < date_order(DateTime::from_time_t(b))) return true;
    if (item.cycle_type == 1) {
        for_each_weekly(
            SplitString(item.cycle_weeks, ","), b, e, [](int32_t) {},
            [&](int64_t occurrence) {
                keys.emplace(std::to_string(weekday_number(occurrence)),
                             date_time_text(occurrence));
                // Visits every occurrence in the interval, without the stop after today that
                // count_cycle_days uses.
                return true;
            });
        return true;
    }
    const std::vector<std::string> configured = SplitString(item.cycle_month, ",");
    // Hands out the configured entries for each month, without the month-end adjustment.
    for_each_monthly(
        b, e, [&](int32_t, int32_t) { return configured; },
        [&](const std::string& date) {
            DateTime read = DateTime::from_time_t(now_seconds());
            // Skips the eight characters of "YYYY-MM-". This number is kept only if the full date
            // does not parse; otherwise the day the parser arrived at is the key.
            int32_t day = StringToInt(date.substr(8));
            if (DateTime::parse(date + " 12:00:00", read)) day = read.day;
            keys.emplace(std::to_string(day), date);
        });
    return true;
}

int32_t get_clockin_days_and_total_num(CycleDateMap& days, const ClockinObj& item) {
    const int64_t b = item.clockin_starttime;
    const int64_t e = item.clockin_endtime != 0 ? item.clockin_endtime : end_of_today();
    // Multiplied in 64 bits and only then brought into range, so a large product does not
    // overflow. For a weekly item the map can hold fewer dates than the number suggests, as its
    // visits stop after today.
    return saturate_count(int64_t{item.repeats} * count_cycle_days(item, b, e, map_visitor(days)));
}

int32_t visit_cycle_days_by_time(int64_t begin, int64_t end, const ClockinObj& item,
                                 const CycleDayVisitor& visitor) {
    // The window is cut to the item's own interval. An `end` of 0 means the end of today, and the
    // item's end applies if it comes earlier. If nothing is left, count_cycle_days returns 0.
    const int64_t b = std::max(begin, item.clockin_starttime);
    int64_t e = end != 0 ? end : end_of_today();
    if (item.clockin_endtime != 0 && item.clockin_endtime < e) e = item.clockin_endtime;
    return count_cycle_days(item, b, e, visitor);
}

int32_t get_clockin_days_and_total_num_by_time(CycleDateMap& days, int64_t begin, int64_t end,
                                               const ClockinObj& item) {
    const int32_t number = visit_cycle_days_by_time(begin, end, item, map_visitor(days));
    // The lower limit of 0 matters for a negative repeats, which would otherwise give a negative
    // total.
    return std::max(saturate_count(int64_t{item.repeats} * number), 0);
}

int32_t get_clockin_total_num_by_time(int64_t begin, int64_t end, const ClockinObj& item,
                                      WeekdayCountMemo* memo) {
    // With no callbacks set, a weekly item is counted by arithmetic instead of visiting each week;
    // a monthly one is still walked month by month.
    CycleDayVisitor visitor;
    visitor.memo = memo;
    const int32_t number = visit_cycle_days_by_time(begin, end, item, visitor);
    return std::max(saturate_count(int64_t{item.repeats} * number), 0);
}

int32_t WeekdayCountMemo::count(const std::string& begin, const std::string& end, int32_t w) {
    auto key = std::make_tuple(begin, end, w);
    {
        std::lock_guard<std::mutex> hold(mutex_);
        auto found = counts_.find(key);
        if (found != counts_.end()) return found->second;
    }
    // Computed without holding the lock, so other threads can go on reading. Two threads may work
    // out the same count at once, which costs time but gives the same number.
    const int32_t n = get_weekday_num_between(begin, end, w);
    std::lock_guard<std::mutex> hold(mutex_);
    counts_.emplace(std::move(key), n);
    return n;
}

CycleDayTest::CycleDayTest(const ClockinObj& item) : item_(item) {
    if (item.cycle_type == 1) {
        for (const std::string& entry : SplitString(item.cycle_weeks, ",")) {
            const int32_t w = StringToInt(entry);
            // Bit w stands for weekday w. The range check also keeps the shift valid for whatever
            // number the entry holds.
            if (w >= 1 && w <= 7) weekdays_ |= 1u << w;
        }
    } else {
        // Kept as text and unadjusted, because the days they stand for depend on the month that is
        // asked about.
        entries_ = SplitString(item.cycle_month, ",");
    }
}

DateTime CycleDayTest::date_of_day(int64_t day) {
    const base_time::CivilDate c = base_time::CivilFromDays(day);
    return DateTime(c.day, c.month, static_cast<int32_t>(c.year), 0, 0, 0);
}

// `local` has to be the local time of `seconds`; the caller passes both so that the conversion can
// be shared among items.
bool CycleDayTest::matches(int64_t seconds, const DateTime& local) const {
    if (item_.cycle_type == 1 && seconds < 0) return false;
    return matches_date(local);
}

// For a monthly item the adjusted days of each month are worked out at the first question and kept
// as a bit mask. That writes to the cache in a const method without a lock, so one object must not
// be used by several threads at once.
bool CycleDayTest::matches_date(const DateTime& local) const {
    if (item_.cycle_type == 1) return on_weekday(weekday_number_of(local));
    // Distinct for every month: December 2023 gives 24288, January 2024 gives 24289.
    const int64_t key = static_cast<int64_t>(local.year) * 12 + local.month;
    auto found = month_days_.find(key);
    if (found == month_days_.end()) {
        std::vector<std::string> days = entries_;
        adjust_cycle_month_days(item_.cycle_type, item_.is_migration, days, local.year, local.month);
        // Bit d stands for day d, so entries "5,20" set bits 5 and 20; numbers outside 1 to 31 are
        // ignored.
        uint32_t mask = 0;
        for (const std::string& entry : days) {
            const int32_t d = StringToInt(entry);
            if (d >= 1 && d <= 31) mask |= 1u << d;
        }
        found = month_days_.emplace(key, mask).first;
    }
    // The day is checked first so that the shift stays within the 32 bits of the mask.
    return local.day >= 1 && local.day <= 31 && (found->second & (1u << local.day)) != 0;
}

}  // namespace ClockIn
