#pragma once
// One item's statistics over many days without a local-time conversion per day (internal to
// the statistics). A DayTable holds what the C library says about the days of one computation
// (the local date of an instant, the midnight of a date); it is built once before the items
// are computed and then only read, so any number of threads may share it. A day outside the
// table is converted when asked.
//
// item_statistic is the one computation of an item's statistics: the statistics page, the
// report, the calendars and the one-item operations of ClockOtherRepo all go through it.
//
// Usage:
//   const DayTable table(begin, end);
//   Statistic_Info info;
//   item_statistic(rows, item, begin, end, table, false, info);

#include <cstdint>
#include <memory>
#include <vector>

#include "checkin/clock_cycle.h"
#include "checkin/clockin_db.h"
#include "storage/record_clock.h"

namespace ClockIn {

struct Statistic_Info;

class DayTable {
public:
    DayTable() = default;  // knows no day: every answer is converted
    // Covers the instants [from, to] widened by a few days (at most about a century of them).
    DayTable(int64_t from, int64_t to);

    // Day number (days since 1970-01-01) of the local date of t, as DateTime::from_time_t gives it.
    int64_t day_of(int64_t t) const;
    // DateTime(day, month, year, 0, 0, 0).to_time_t() of a day number.
    int64_t midnight(int64_t day) const;

    WeekdayCountMemo* weekday_memo() const { return weekday_counts_.get(); }

private:
    std::unique_ptr<WeekdayCountMemo> weekday_counts_ = std::make_unique<WeekdayCountMemo>();
    int64_t first_utc_day_ = 0;      // UTC day of offsets_[0]
    std::vector<int64_t> offsets_;   // local offset at each UTC midnight
    int64_t first_local_day_ = 0;    // local day of midnights_[0]
    std::vector<int64_t> midnights_;
};

// The done check-ins of an item's day rows: a row counts when its date is a cycle day of the
// item's interval (is_clockin_date_in_interval); a full day (at least repeats) counts repeats,
// a partial day its logs.
class DoneCount {
public:
    // `texts`: keep the dates of the full days as the rows wrote them.
    DoneCount(const ClockinObj& item, const DayTable& table, bool texts);
    void add(const std::string& clockdate, int32_t clocktimes);

    int32_t number() const;                      // repeats x full days + the partial logs
    int32_t full_days() const { return full_; }
    // The day numbers of the full days with a date of ten characters, ascending.
    std::vector<int64_t> full_day_numbers();
    const std::vector<std::string>& full_texts() const { return texts_; }

private:
    const ClockinObj& item_;
    const DayTable& table_;
    const CycleDayTest cycle_;
    const bool keep_texts_;
    int32_t full_ = 0;
    int32_t partial_ = 0;
    std::vector<int64_t> days_;
    std::vector<std::string> texts_;
};

// Fills the numbers of `out` (all zero when the window clipped to the item is empty); with
// `lists`, target_days and has_clock_day_list too. `rows`: the item's own day groups, oldest
// first, as get_all_clock_log_day_counts gives them.
void item_statistic(const std::vector<DayCount>& rows, const ClockinObj& item, int64_t begin,
                    int64_t end, const DayTable& table, bool lists, Statistic_Info& out);

}  // namespace ClockIn
