#pragma once
// One item's statistics worked out the plain way, as the oracle of the statistics: the target
// from the enumeration of the cycle dates, the done days tested one by one through their
// midnight, and the runs walked over the date texts.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"

namespace checkin_test {

inline ClockIn::Statistic_Info reference_statistic(const std::vector<ClockIn::Log_Date>& rows,
                                                   const ClockIn::ClockinObj& item,
                                                   int64_t begin, int64_t end) {
    using namespace ClockIn;
    Statistic_Info out;
    const int64_t b = std::max(begin, item.clockin_starttime);
    const int64_t e =
        (item.clockin_endtime == 0 || item.clockin_endtime >= end) ? end : item.clockin_endtime;
    if (b > e) return out;
    out.target_number = get_clockin_days_and_total_num_by_time(out.target_days, b, e, item);

    std::set<std::string> full;
    int32_t partial = 0;
    for (const Log_Date& row : rows) {
        if (row.cid != item.id || !is_clockin_date_in_interval(row.clockdate, item)) continue;
        if (row.clocktimes >= item.repeats) {
            out.has_clock_day_list += row.clockdate + ",";
            full.insert(row.clockdate);
            ++out.has_clock_days;
        } else if (row.clocktimes > 0) {
            partial += row.clocktimes;
        }
    }
    out.has_clock_number = saturate_count(int64_t{item.repeats} * out.has_clock_days + partial);
    if (out.has_clock_day_list.empty()) return out;

    // The cycle dates up to now; a trailing today that is not done does not break the run.
    const int64_t now = now_seconds();
    const std::string today = date_text(now);
    std::vector<std::string> history;
    for (const auto& entry : out.target_days) {
        if (entry.first > today && midnight_of(entry.first) > now) break;
        history.push_back(entry.first);
    }
    int32_t run = 0;
    for (const std::string& day : history) {
        run = full.count(day) ? run + 1 : 0;
        out.highest_clock_number = std::max(out.highest_clock_number, run);
    }
    if (!history.empty() && history.back() == today && !full.count(today)) history.pop_back();
    while (!history.empty() && full.count(history.back())) {
        ++out.current_clock_number;
        history.pop_back();
    }
    return out;
}

}  // namespace checkin_test
