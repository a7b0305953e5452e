#pragma once
// The numbers of one item's statistics over many days without a local-time conversion per day
// (internal to the statistics). A DayTable holds what the C library says about the days of one
// computation (the local date of an instant, the midnight of a date); it is built once before
// the items are computed and then only read, so any number of threads may share it.
//
// fast_item_statistic gives the same numbers as ClockOtherRepo::get_statistic_by_clockobj over
// the same rows of the item; it declines (returns false) whatever it cannot answer exactly from the table:
// items that are not weekly, and days outside the table.
//
// Usage:
//   const DayTable table(begin, end);
//   ItemNumbers n;
//   if (!fast_item_statistic(rows, item, begin, end, table, n)) { /* the general way */ }

#include <cstdint>
#include <memory>
#include <vector>

#include "checkin/clock_cycle.h"
#include "checkin/clockin_db.h"
#include "storage/record_clock.h"

namespace ClockIn {

class DayTable {
public:
    DayTable() = default;  // knows no day
    // Covers the instants [from, to] widened by a few days (at most about a century of them).
    DayTable(int64_t from, int64_t to);

    // Day number (days since 1970-01-01) of the local date of t, as DateTime::from_time_t gives
    // it; false when t is not covered.
    bool day_of(int64_t t, int64_t& day) const;
    // DateTime(day, month, year, 0, 0, 0).to_time_t() of a day number; false when not covered.
    bool midnight(int64_t day, int64_t& out) const;

    // get_weekday_num_between, remembered for the computation.
    int32_t weekday_count(const std::string& begin, const std::string& end, int32_t w) const {
        return weekday_counts_->count(begin, end, w);
    }
    WeekdayCountMemo* weekday_memo() const { return weekday_counts_.get(); }

private:
    std::unique_ptr<WeekdayCountMemo> weekday_counts_ = std::make_unique<WeekdayCountMemo>();
    int64_t first_utc_day_ = 0;      // UTC day of offsets_[0]
    std::vector<int64_t> offsets_;   // local offset at each UTC midnight
    int64_t first_local_day_ = 0;    // local day of midnights_[0]
    std::vector<int64_t> midnights_;
};

struct ItemNumbers {
    int32_t target_number = 0;
    int32_t has_clock_number = 0;
    int32_t has_clock_days = 0;
    int32_t highest_clock_number = 0;
    int32_t current_clock_number = 0;
};

// `rows`: the item's own day groups, as get_all_clock_log_day_counts gives them.
bool fast_item_statistic(const std::vector<DayCount>& rows, const ClockinObj& item, int64_t begin,
                         int64_t end, const DayTable& table, ItemNumbers& out);


}  // namespace ClockIn
