// One weekly item's statistics from a table of days: the same numbers as the general way
// (clock_statistics.cpp, clock_cycle.cpp), with the local-time conversions looked up.

#include "checkin/clock_fast_stats.h"

#include <algorithm>
#include <ctime>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"

namespace ClockIn {
namespace {

constexpr int64_t kDay = 86400;
// The table keeps to instants the local-time conversion accepts, and to about a century.
constexpr int64_t kFirstInstant = base_time::kFirstInstant + 4 * kDay;
constexpr int64_t kLastInstant = base_time::kLastInstant - 4 * kDay;
constexpr int64_t kMostDays = 40000;
constexpr int64_t kAnchorStep = 8;  // midnights between two converted ones are interpolated

int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    int32_t year;
    int32_t month;
    int32_t day;
};

Civil civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0)), static_cast<int32_t>(m),
            static_cast<int32_t>(d)};
}

int64_t converted_midnight(int64_t day) {
    const Civil c = civil_from_days(day);
    return DateTime(c.day, c.month, c.year, 0, 0, 0).to_time_t();
}

// 1 Monday .. 7 Sunday of a day number.
int32_t weekday_of_day(int64_t day) {
    const int64_t w = ((day + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday (4)
    return w == 0 ? 7 : static_cast<int32_t>(w);
}

}  // namespace

bool date_day_number(const std::string& text, int64_t& day) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    int32_t v[8];
    const size_t at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        const char c = text[at[i]];
        if (c < '0' || c > '9') return false;
        v[i] = c - '0';
    }
    const int32_t y = v[0] * 1000 + v[1] * 100 + v[2] * 10 + v[3];
    const int32_t m = v[4] * 10 + v[5];
    const int32_t d = v[6] * 10 + v[7];
    if (y < 1000 || m < 1 || m > 12 || d < 1 || d > DateTime::days_in_month(y, m)) return false;
    day = days_from_civil(y, m, d);
    return true;
}

DayTable::DayTable(int64_t from, int64_t to) {
    from = std::max(from, kFirstInstant);
    to = std::min(to, kLastInstant);
    if (from > to) return;
    int64_t first = floor_div(from, kDay) - 3;
    const int64_t last = floor_div(to, kDay) + 3;
    first = std::max(first, last - kMostDays);
    // The offset at every UTC midnight; the local fields must be the civil time at that offset.
    std::vector<int64_t> offsets;
    offsets.reserve(static_cast<size_t>(last - first + 1));
    for (int64_t u = first; u <= last; ++u) {
        const time_t t = static_cast<time_t>(u * kDay);
        struct tm local {};
        if (!::localtime_r(&t, &local)) return;
        const int64_t shifted = u * kDay + local.tm_gmtoff;
        const int64_t seconds = shifted - floor_div(shifted, kDay) * kDay;
        if (days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday) !=
                floor_div(shifted, kDay) ||
            local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec != seconds) {
            return;  // not plain civil time (leap seconds): the table stays empty
        }
        offsets.push_back(local.tm_gmtoff);
    }
    // Midnights of the local dates inside; anchors converted, the days between interpolated
    // where the offset holds still.
    const int64_t first_local = first + 1;
    const int64_t last_local = last - 1;
    std::vector<int64_t> midnights(static_cast<size_t>(last_local - first_local + 1), -1);
    const auto steady = [&](int64_t a, int64_t b) {
        // Whether the offset is the same at every UTC midnight around [a, b].
        const int64_t i = std::max<int64_t>(0, floor_div(a, kDay) - 1 - first);
        const int64_t j = std::min<int64_t>(static_cast<int64_t>(offsets.size()) - 1,
                                            floor_div(b, kDay) + 1 - first);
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
    const int64_t i = floor_div(t, kDay) - first_utc_day_;
    if (i < 0 || i + 1 >= static_cast<int64_t>(offsets_.size())) return false;
    if (offsets_[i] == offsets_[i + 1]) {
        day = floor_div(t + offsets_[i], kDay);
        return true;
    }
    // The offset changes on this day: ask the C library.
    const time_t value = static_cast<time_t>(t);
    struct tm local {};
    if (!::localtime_r(&value, &local)) return false;
    day = days_from_civil(local.tm_year + 1900LL, local.tm_mon + 1, local.tm_mday);
    return true;
}

bool DayTable::midnight(int64_t day, int64_t& out) const {
    const int64_t i = day - first_local_day_;
    if (i < 0 || i >= static_cast<int64_t>(midnights_.size())) return false;
    out = midnights_[i];
    return true;
}

bool fast_item_statistic(const std::vector<DayCount>& rows, const ClockinObj& item, int64_t begin,
                         int64_t end, const DayTable& table, ItemNumbers& out) {
    if (item.cycle_type != 1) return false;
    std::vector<std::string> entries = SplitString(item.cycle_weeks, ",");
    uint32_t weekdays = 0;
    for (const std::string& entry : entries) {
        const int32_t w = StringToInt(entry);
        if (w >= 1 && w <= 7) weekdays |= 1u << w;
    }
    const int64_t now = now_seconds();
    int64_t today = 0;
    if (!date_day_number(date_text(now), today)) return false;

    ItemNumbers n;
    // The window clipped to the item.
    const int64_t b = std::max(begin, item.clockin_starttime);
    const int64_t e = (item.clockin_endtime == 0 || item.clockin_endtime >= end) ? end
                                                                                 : item.clockin_endtime;

    // Target: repeats x the weekday counts; the cycle dates of the window.
    std::vector<int64_t> target_days;
    if (b <= e) {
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
                    target_days.push_back(day);
                    if (!(occurrence < today_end)) break;
                }
            }
        }
        n.target_number = std::max(saturate_count(int64_t{item.repeats} * number), 0);
        std::sort(target_days.begin(), target_days.end());
        target_days.erase(std::unique(target_days.begin(), target_days.end()), target_days.end());
    }

    // Done check-ins: full days count repeats, partial days their logs; only cycle days of the
    // interval count, tested at their midnight.
    std::vector<int64_t> full_days;
    if (b <= e) {
        int32_t partial = 0;
        for (const DayCount& row : rows) {
            int64_t day = 0;
            int64_t midnight = 0;
            bool counts = false;
            if (date_day_number(row.clockdate, day) && table.midnight(day, midnight)) {
                counts = midnight >= item.clockin_starttime &&
                         (item.clockin_endtime == 0 || midnight <= item.clockin_endtime) &&
                         midnight >= 0 && (weekdays & (1u << weekday_of_day(day))) != 0;
            } else {
                counts = is_clockin_date_in_interval(row.clockdate, item);
                if (counts && !date_day_number(row.clockdate, day)) return false;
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
    }

    // Runs over the cycle dates up to now.
    if (!full_days.empty()) {
        std::sort(full_days.begin(), full_days.end());
        full_days.erase(std::unique(full_days.begin(), full_days.end()), full_days.end());
        // History: the cycle dates up to now; both lists are ascending, so one walk marks
        // the complete ones.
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
    }
    out = n;
    return true;
}

}  // namespace ClockIn
