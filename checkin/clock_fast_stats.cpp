// One weekly item's statistics from a table of days: the same numbers as the general way
// (clock_statistics.cpp, clock_cycle.cpp), with the local-time conversions looked up.

#include "checkin/clock_fast_stats.h"

#include <algorithm>
#include <ctime>
#include <optional>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"

namespace ClockIn {
namespace {

using base_time::DayNumberOfDateText;
using base_time::DaysFromCivil;
using base_time::FloorDiv;
using base_time::IsoWeekdayOfDay;

constexpr int64_t kDay = 86400;
// The table keeps to instants the local-time conversion accepts, and to about a century.
constexpr int64_t kFirstInstant = base_time::kFirstInstant + 4 * kDay;
constexpr int64_t kLastInstant = base_time::kLastInstant - 4 * kDay;
constexpr int64_t kMostDays = 40000;
constexpr int64_t kAnchorStep = 8;  // midnights between two converted ones are interpolated

int64_t converted_midnight(int64_t day) {
    const base_time::CivilDate c = base_time::CivilFromDays(day);
    return DateTime(c.day, c.month, static_cast<int32_t>(c.year), 0, 0, 0).to_time_t();
}

}  // namespace

DayTable::DayTable(int64_t from, int64_t to) {
    from = std::max(from, kFirstInstant);
    to = std::min(to, kLastInstant);
    if (from > to) return;
    int64_t first = FloorDiv(from, kDay) - 3;
    const int64_t last = FloorDiv(to, kDay) + 3;
    first = std::max(first, last - kMostDays);
    // The offset at every UTC midnight; the local fields must be the civil time at that offset.
    std::vector<int64_t> offsets;
    offsets.reserve(static_cast<size_t>(last - first + 1));
    for (int64_t u = first; u <= last; ++u) {
        const std::optional<struct tm> local = base_time::LocalTime(u * kDay);
        if (!local) return;
        const int64_t shifted = u * kDay + local->tm_gmtoff;
        const int64_t seconds = shifted - FloorDiv(shifted, kDay) * kDay;
        if (DaysFromCivil(local->tm_year + 1900LL, local->tm_mon + 1, local->tm_mday) !=
                FloorDiv(shifted, kDay) ||
            local->tm_hour * 3600 + local->tm_min * 60 + local->tm_sec != seconds) {
            return;  // not plain civil time (leap seconds): the table stays empty
        }
        offsets.push_back(local->tm_gmtoff);
    }
    // Midnights of the local dates inside; anchors converted, the days between interpolated
    // where the offset holds still.
    const int64_t first_local = first + 1;
    const int64_t last_local = last - 1;
    std::vector<int64_t> midnights(static_cast<size_t>(last_local - first_local + 1), -1);
    const auto steady = [&](int64_t a, int64_t b) {
        // Whether the offset is the same at every UTC midnight around [a, b].
        const int64_t i = std::max<int64_t>(0, FloorDiv(a, kDay) - 1 - first);
        const int64_t j = std::min<int64_t>(static_cast<int64_t>(offsets.size()) - 1,
                                            FloorDiv(b, kDay) + 1 - first);
        for (int64_t k = i + 1; k <= j; ++k) {
            if (offsets[k] != offsets[i]) return false;
        }
        return true;
    };
    for (int64_t a = first_local; a <= last_local; a += kAnchorStep) {
        const int64_t b = std::min(a + kAnchorStep, last_local);
        const int64_t ma = midnights[a - first_local] >= 0 ? midnights[a - first_local]
                                                            : converted_midnight(a);
        const int64_t mb = converted_midnight(b);
        midnights[a - first_local] = ma;
        midnights[b - first_local] = mb;
        if (ma >= 0 && mb >= 0 && mb - ma == (b - a) * kDay && steady(ma, mb)) {
            for (int64_t d = a + 1; d < b; ++d) midnights[d - first_local] = ma + (d - a) * kDay;
        } else {
            for (int64_t d = a + 1; d < b; ++d) midnights[d - first_local] = converted_midnight(d);
        }
    }
    first_utc_day_ = first;
    offsets_ = std::move(offsets);
    first_local_day_ = first_local;
    midnights_ = std::move(midnights);
}

bool DayTable::day_of(int64_t t, int64_t& day) const {
    if (offsets_.empty()) return false;
    const int64_t i = FloorDiv(t, kDay) - first_utc_day_;
    if (i < 0 || i + 1 >= static_cast<int64_t>(offsets_.size())) return false;
    if (offsets_[i] == offsets_[i + 1]) {
        day = FloorDiv(t + offsets_[i], kDay);
        return true;
    }
    // The offset changes on this day: ask the C library.
    const std::optional<int64_t> local = base_time::LocalDayNumber(t);
    if (!local) return false;
    day = *local;
    return true;
}

bool DayTable::midnight(int64_t day, int64_t& out) const {
    const int64_t i = day - first_local_day_;
    if (i < 0 || i >= static_cast<int64_t>(midnights_.size())) return false;
    out = midnights_[i];
    return true;
}

namespace {

// The target of the window [b, e] (e 0: up to the end of today): repeats x the weekday
// counts, and the cycle days of the window up to the end of today, ascending, into `days`.
bool target_of_window(const std::vector<std::string>& entries, const ClockinObj& item, int64_t b,
                      int64_t e, const DayTable& table, ItemNumbers& n,
                      std::vector<int64_t>& days) {
    int64_t window_end = e != 0 ? e : end_of_today();
    if (item.clockin_endtime != 0 && item.clockin_endtime < window_end) {
        window_end = item.clockin_endtime;
    }
    int64_t first_day = 0;
    int64_t last_day = 0;
    if (!table.day_of(b, first_day) || !table.day_of(window_end, last_day)) return false;
    int32_t number = 0;
    if (last_day >= first_day) {
        const std::string begin_text = DateTime::from_time_t(b).to_string();
        const std::string end_text = DateTime::from_time_t(window_end).to_string();
        const int32_t s = weekday_number(b);
        const int64_t today_end = end_of_today();
        for (const std::string& entry : entries) {
            const int32_t w = StringToInt(entry);
            const int32_t count = table.weekday_count(begin_text, end_text, w);
            number += count;
            const int32_t offset = w - s >= 0 ? w - s : w + 7 - s;
            for (int32_t k = 0; k < count; ++k) {
                const int64_t occurrence = b + (static_cast<int64_t>(offset) + 7LL * k) * kDay;
                int64_t day = 0;
                if (!table.day_of(occurrence, day)) return false;
                days.push_back(day);
                if (!(occurrence < today_end)) break;
            }
        }
    }
    n.target_number = std::max(saturate_count(int64_t{item.repeats} * number), 0);
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return true;
}

// The done check-ins: full days count repeats, partial days their logs; only cycle days of the
// interval count, tested at their midnight. The full days go into `full_days`, ascending.
bool done_of_rows(const std::vector<DayCount>& rows, const ClockinObj& item,
                  const DayTable& table, ItemNumbers& n, std::vector<int64_t>& full_days) {
    const CycleDayTest cycle(item);
    int32_t partial = 0;
    for (const DayCount& row : rows) {
        int64_t day = 0;
        int64_t midnight = 0;
        bool counts = false;
        if (DayNumberOfDateText(row.clockdate, day) && table.midnight(day, midnight)) {
            counts = midnight >= item.clockin_starttime &&
                     (item.clockin_endtime == 0 || midnight <= item.clockin_endtime) &&
                     midnight >= 0 && cycle.on_weekday(IsoWeekdayOfDay(day));
        } else {
            counts = is_clockin_date_in_interval(row.clockdate, item);
            if (counts && !DayNumberOfDateText(row.clockdate, day)) return false;
        }
        if (!counts) continue;
        if (row.clocktimes >= item.repeats) {
            full_days.push_back(day);
            ++n.has_clock_days;
        } else if (row.clocktimes > 0) {
            partial += row.clocktimes;
        }
    }
    n.has_clock_number = saturate_count(int64_t{item.repeats} * n.has_clock_days + partial);
    std::sort(full_days.begin(), full_days.end());
    full_days.erase(std::unique(full_days.begin(), full_days.end()), full_days.end());
    return true;
}

// The longest and the current run over the cycle days up to now (both lists ascending).
bool runs_of_days(const std::vector<int64_t>& target_days, const std::vector<int64_t>& full_days,
                  int64_t today, int64_t now, const DayTable& table, ItemNumbers& n) {
    // History: the cycle dates up to now; one walk marks the complete ones.
    size_t history = 0;
    for (int64_t day : target_days) {
        if (day > today) {
            int64_t midnight = 0;
            if (!table.midnight(day, midnight)) return false;
            if (midnight > now) break;
        }
        ++history;
    }
    std::vector<char> done(history, 0);
    size_t j = 0;
    for (size_t i = 0; i < history; ++i) {
        while (j < full_days.size() && full_days[j] < target_days[i]) ++j;
        done[i] = j < full_days.size() && full_days[j] == target_days[i];
    }
    int32_t run = 0;
    for (size_t i = 0; i < history; ++i) {
        run = done[i] ? run + 1 : 0;
        n.highest_clock_number = std::max(n.highest_clock_number, run);
    }
    size_t last = history;
    if (last > 0 && target_days[last - 1] == today && !done[last - 1]) --last;
    while (last > 0 && done[last - 1]) {
        ++n.current_clock_number;
        --last;
    }
    return true;
}

}  // namespace

bool fast_item_statistic(const std::vector<DayCount>& rows, const ClockinObj& item, int64_t begin,
                         int64_t end, const DayTable& table, ItemNumbers& out) {
    if (item.cycle_type != 1) return false;
    const std::vector<std::string> entries = SplitString(item.cycle_weeks, ",");
    const int64_t now = now_seconds();
    int64_t today = 0;
    if (!DayNumberOfDateText(date_text(now), today)) return false;

    // The window clipped to the item.
    const int64_t b = std::max(begin, item.clockin_starttime);
    const int64_t e = (item.clockin_endtime == 0 || item.clockin_endtime >= end) ? end
                                                                                 : item.clockin_endtime;
    ItemNumbers n;
    std::vector<int64_t> target_days;
    std::vector<int64_t> full_days;
    if (b <= e) {
        if (!target_of_window(entries, item, b, e, table, n, target_days)) return false;
        if (!done_of_rows(rows, item, table, n, full_days)) return false;
    }
    if (!full_days.empty() && !runs_of_days(target_days, full_days, today, now, table, n)) {
        return false;
    }
    out = n;
    return true;
}

}  // namespace ClockIn
