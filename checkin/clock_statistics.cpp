// Check-in statistics and day counts: targets, done counts, runs, interval validation, the
// per-item fan-out and the life-time and per-day counts.
//
// Runs are counted directly over the cycle dates: the longest run is the longest sequence of
// consecutive cycle days up to now that are all completely done, the current run the sequence
// that ends at the latest cycle day (today left out while it is not complete). This costs one
// pass over the dates.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/date_time.h"
#include "base/debug_output.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "checkin/clock_fast_stats.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"
#include "checkin/clock_threads.h"

using namespace ClockIn;

namespace {

constexpr const char* kUpInsertClock = "ClockOtherRepo::up_insert_clock";

// The keys of `days` whose midnight is not after now, in ascending order. Dates up to today's
// are compared as texts; only a key after today's date needs its midnight.
std::vector<std::string> days_up_to_now(const CycleDateMap& days, int64_t now) {
    const std::string today = date_text(now);
    std::vector<std::string> history;
    for (const auto& entry : days) {
        if (entry.first > today && midnight_of(entry.first) > now) break;
        history.push_back(entry.first);
    }
    return history;
}

void trace_elapsed(const char* function, std::chrono::steady_clock::time_point start) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    OutputDebugStringA(vbase::FormatString("[%s]==========耗时：%lf===========", function,
                                           static_cast<double>(nanos / 1000000)));
}

}  // namespace

namespace ClockIn {

RunCounts count_runs(const std::vector<std::string>& history, const std::vector<std::string>& full,
                     const std::string& today) {
    RunCounts runs;
    const std::unordered_set<std::string> done(full.begin(), full.end());
    int32_t run = 0;
    for (const std::string& day : history) {
        run = done.count(day) ? run + 1 : 0;
        runs.longest = std::max(runs.longest, run);
    }
    size_t last = history.size();
    if (last > 0 && history[last - 1] == today && !done.count(today)) --last;
    while (last > 0 && done.count(history[last - 1])) {
        ++runs.current;
        --last;
    }
    return runs;
}

void clip_range_to_clockobj(int64_t& begin, int64_t& end, ClockinObj item) {
    if (begin < item.clockin_starttime) begin = item.clockin_starttime;
    if (end == 0) {
        end = now_seconds();
    } else if (item.clockin_endtime != 0 && item.clockin_endtime < end) {
        end = item.clockin_endtime;
    }
}

int32_t get_target_number(const ClockinObj& item, int64_t begin, int64_t end,
                          CycleDateMap& target_days) {
    if (begin > end) return 0;
    return get_clockin_days_and_total_num_by_time(target_days, begin, end, item);
}

int32_t get_has_clock_number_of_logs(const std::vector<Log_Date>& rows, ClockinObj& item,
                                     std::string& day_list, int64_t begin, int64_t end,
                                     int32_t& full_days) {
    if (begin > end) return 0;
    std::string list;
    int32_t partial = 0;
    for (const Log_Date& row : rows) {
        if (row.cid != item.id) continue;
        if (!is_clockin_date_in_interval(row.clockdate, item)) continue;
        if (row.clocktimes >= item.repeats) {
            list += row.clockdate + ",";
            ++full_days;
        } else if (row.clocktimes > 0) {
            partial += row.clocktimes;
        }
    }
    day_list = list;
    const int32_t done = saturate_count(int64_t{item.repeats} * full_days + partial);
    item.has_clock_times = done;
    return done;
}

int32_t get_highest_clock_number(int32_t& current, const ClockinObj& /*item*/,
                                 const CycleDateMap& target_days, const std::string& day_list,
                                 int64_t begin, int64_t end) {
    if (begin > end) return 0;
    const int64_t now = now_seconds();
    const RunCounts runs =
        count_runs(days_up_to_now(target_days, now), SplitString(day_list, ","), date_text(now));
    current += runs.current;
    return runs.longest;
}

std::string get_missing_days_message(const std::vector<std::string>& missing,
                                     int32_t cycle_type) {
    static const char* const kWeekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    std::string text = "内不存在打卡日期";
    for (const std::string& entry : missing) {
        if (cycle_type == 1) {
            for (int i = 0; i < 7; ++i) {
                if (entry == std::to_string(i + 1)) text += kWeekdays[i];
            }
        } else {
            text += entry;
        }
        text += ",";
    }
    return text + "请选择合理的日期创建打卡";
}

bool is_valid_clockin_interval(ClockinObj item, std::string& message) {
    if (item.clockin_endtime == 0) return true;
    const int64_t span = (item.clockin_endtime - item.clockin_starttime) / 86400;
    std::vector<std::string> entries;
    if (item.cycle_type == 1) {
        entries = SplitString(item.cycle_weeks, ",");
        if (span >= 7) return true;
    } else {
        entries = SplitString(item.cycle_month, ",");
        if (span > 61) return true;
    }
    CycleDateMap keys;
    get_cycle_day_keys_in_interval(item, keys);
    std::vector<std::string> missing;
    for (const std::string& entry : entries) {
        if (!keys.count(entry)) missing.push_back(entry);
    }
    if (missing.empty()) return true;
    std::string start = date_text(item.clockin_starttime);
    std::string stop = date_text(item.clockin_endtime);
    ReplaceAll(start, "-", ".");
    ReplaceAll(stop, "-", ".");
    message = "您所选择的打卡区间(" + start + "-" + stop + ")" +
              get_missing_days_message(missing, item.cycle_type);
    return false;
}

}  // namespace ClockIn

// ---------------------------------------------------------------------------------------------
// Done counts and one item's statistics

int32_t ClockOtherRepo::get_has_clock_number(ClockinObj& item, std::string& day_list,
                                             int64_t begin, int64_t end, int32_t& full_days) {
    if (begin > end) return 0;
    std::vector<Log_Date> rows;
    get_all_full_clock_log_date_id(rows, begin, end, item.id);
    return get_has_clock_number_of_logs(rows, item, day_list, begin, end, full_days);
}

int32_t ClockOtherRepo::get_clock_day_by_thread(const std::vector<Log_Date>& rows,
                                                ClockinObj item, std::string& day_list,
                                                int64_t begin, int64_t end, Clock_Info* info) {
    if (begin > end) return 0;
    const int32_t done =
        get_has_clock_number_of_logs(rows, item, day_list, begin, end, info->clock_day);
    info->clock_id = item.id;
    info->clockobj->has_clock_times = done;
    info->clockobj->clock_day = info->clock_day;
    return 0;
}

void ClockOtherRepo::get_statistic_by_clockobj(const std::vector<Log_Date>& rows,
                                               const ClockinObj& item, Statistic_Info& out,
                                               int64_t begin, int64_t end) {
    int64_t b = std::max(begin, item.clockin_starttime);
    int64_t e = (item.clockin_endtime == 0 || item.clockin_endtime >= end) ? end
                                                                             : item.clockin_endtime;
    ClockinObj copy = item;
    out.target_number = get_target_number(copy, b, e, out.target_days);
    out.has_clock_number =
        get_has_clock_number_of_logs(rows, copy, out.has_clock_day_list, b, e, out.has_clock_days);
    if (!out.has_clock_day_list.empty()) {
        out.highest_clock_number = get_highest_clock_number(
            out.current_clock_number, copy, out.target_days, out.has_clock_day_list, b, e);
    }
}

void ClockOtherRepo::get_statistic_by_clockobj(const ClockinObj& item, Statistic_Info& out,
                                               int64_t begin, int64_t end) {
    guard_void<ClockinDBException>("ClockOtherRepo::get_statistic_by_clockobj", kUpInsertClock,
                                   [&] {
                                       int64_t b = std::max(begin, item.clockin_starttime);
                                       int64_t e = (item.clockin_endtime == 0 ||
                                                    item.clockin_endtime >= end)
                                                       ? end
                                                       : item.clockin_endtime;
                                       ClockinObj copy = item;
                                       out.target_number =
                                           get_target_number(copy, b, e, out.target_days);
                                       out.has_clock_number = get_has_clock_number(
                                           copy, out.has_clock_day_list, b, e, out.has_clock_days);
                                       if (!out.has_clock_day_list.empty()) {
                                           out.highest_clock_number = get_highest_clock_number(
                                               out.current_clock_number, copy, out.target_days,
                                               out.has_clock_day_list, b, e);
                                       }
                                   });
}

void ClockOtherRepo::statistic_from_rows(const ClockinObj& item, Statistic_Info& out,
                                         int64_t begin, int64_t end,
                                         const std::vector<Log_Date>& rows) {
    guard_void<ClockinDBException>("ClockOtherRepo::get_statistic_by_clockobj", kUpInsertClock,
                                   [&] {
        const int64_t b = std::max(begin, item.clockin_starttime);
        const int64_t e =
            (item.clockin_endtime == 0 || item.clockin_endtime >= end) ? end : item.clockin_endtime;
        ClockinObj copy = item;
        out.target_number = get_target_number(copy, b, e, out.target_days);
        out.has_clock_number = 0;
        if (b <= e) {
            // Where the read would have been: its status on success.
            reset_status();
            out.has_clock_number = get_has_clock_number_of_logs(rows, copy, out.has_clock_day_list,
                                                                b, e, out.has_clock_days);
        }
        if (!out.has_clock_day_list.empty()) {
            out.highest_clock_number = get_highest_clock_number(
                out.current_clock_number, copy, out.target_days, out.has_clock_day_list, b, e);
        }
    });
}

int32_t ClockOtherRepo::get_statistic_by_clockobj_by_thread(const std::vector<Log_Date>& rows,
                                                            ClockinObj item, Statistic_Info* out,
                                                            int64_t begin, int64_t end) {
    get_statistic_by_clockobj(rows, item, *out, begin, end);
    return 0;
}

namespace {

// The numbers of one item's statistics over its own day groups: from the day table when it
// can, else the general way.
void item_statistic(ClockOtherRepo& repo, const std::vector<DayCount>& days, const ClockinObj& item,
                    int64_t begin, int64_t end, const DayTable& table, Statistic_Info& out) {
    ItemNumbers n;
    if (fast_item_statistic(days, item, begin, end, table, n)) {
        out.target_number = n.target_number;
        out.has_clock_number = n.has_clock_number;
        out.has_clock_days = n.has_clock_days;
        out.highest_clock_number = n.highest_clock_number;
        out.current_clock_number = n.current_clock_number;
        return;
    }
    // The general computation reads the id, the date and the count of each row.
    std::vector<Log_Date> rows(days.size());
    for (size_t i = 0; i < days.size(); ++i) {
        rows[i].cid = item.id;
        rows[i].clockdate = days[i].clockdate;
        rows[i].clocktimes = days[i].clocktimes;
    }
    repo.get_statistic_by_clockobj_by_thread(rows, item, &out, begin, end);
}

using DaysByItem = ClockOtherRepo::DaysByItem;

const std::vector<DayCount>& days_of(const DaysByItem& days, const std::string& id) {
    static const std::vector<DayCount> kNone;
    auto found = days.find(id);
    return found != days.end() ? found->second : kNone;
}

}  // namespace

int32_t ClockOtherRepo::get_all_clock_statistic(const std::vector<ClockinObj>& items,
                                                Statistic_Info& out, int64_t begin, int64_t end) {
    const auto start = std::chrono::steady_clock::now();
    // Each item is computed over its own rows only: the others would be skipped anyway.
    std::shared_ptr<const DaysByItem> days;
    read_day_counts(days, begin, end);
    statistic_over_days(items, out, begin, end, *days, start);
    return 1;
}

void ClockOtherRepo::statistic_over_days(const std::vector<ClockinObj>& items, Statistic_Info& out,
                                         int64_t begin, int64_t end, const DaysByItem& days,
                                         std::chrono::steady_clock::time_point start) {
    const DayTable table(begin, end);

    std::vector<Statistic_Info> records(items.size());
    // An item takes some tens of microseconds: a helper thread pays off for about 50 of them.
    for_each_index(items.size(), 50, [&](size_t i) {
        item_statistic(*this, days_of(days, items[i].id), items[i], begin, end, table, records[i]);
    });
    for (const Statistic_Info& record : records) {
        out.target_number = saturate_count(int64_t{out.target_number} + record.target_number);
        out.has_clock_number = saturate_count(int64_t{out.has_clock_number} + record.has_clock_number);
        out.highest_clock_number = std::max(out.highest_clock_number, record.highest_clock_number);
        out.current_clock_number = std::max(out.current_clock_number, record.current_clock_number);
    }
    trace_elapsed("ClockOtherRepo::get_all_clock_statistic", start);
}

bool ClockOtherRepo::get_all_clock_in_detail_by_time(Json::Value& out, int64_t begin,
                                                     int64_t end) {
    if (refuse_unsupported_times({begin, end})) {
        out["data"] = Json::Value(Json::arrayValue);
        return false;
    }
    std::vector<ClockinObj> items;
    const bool read = guard<ClockinDBException>(
        "ClockOtherRepo::get_all_clock_in_detail_by_time", kUpInsertClock, false, [&] {
            items = database()->get_all_clock_obj_by_time(std::to_string(begin),
                                                          std::to_string(end), false);
            return true;
        });
    if (!read) {
        out["data"] = Json::Value(Json::arrayValue);
        return false;
    }
    std::shared_ptr<const DaysByItem> days;
    read_day_counts(days, begin, end);
    const DayTable table(begin, end);
    Json::Value data(Json::arrayValue);
    for (const ClockinObj& item : items) {
        Statistic_Info info;
        item_statistic(*this, days_of(*days, item.id), item, begin, end, table, info);
        Json::Value statistic(Json::objectValue);
        statistic["target_number"] = info.target_number;
        statistic["has_clock_days"] = info.has_clock_days;
        statistic["has_clock_number"] = info.has_clock_number;
        Json::Value entry(Json::objectValue);
        entry["obj"] = item.to_json(0);
        entry["js_statistic"] = std::move(statistic);
        data.append(std::move(entry));
    }
    out["data"] = std::move(data);
    return true;
}

bool ClockOtherRepo::get_all_clock_obj_and_clock_day(std::vector<ClockinObj>& out, int status) {
    reset_status();
    return guard<ClockinDBException>(
        "ClockOtherRepo::get_all_clock_obj_and_clock_day", kUpInsertClock, false, [&] {
            const int64_t now = DateTime::from_time_t(now_seconds()).to_time_t();
            out = database()->get_all_clock_obj(false, false, status, now);
            std::vector<Log_Date> rows;
            get_all_full_clock_log_date(rows, 0, 0, 0);
            std::unordered_map<std::string, std::vector<Log_Date>> by_item;
            for (Log_Date& row : rows) by_item[row.cid].push_back(std::move(row));
            static const std::vector<Log_Date> kNoRows;

            std::vector<std::unique_ptr<Clock_Info>> infos;
            std::vector<std::thread> threads;
            infos.reserve(out.size());
            threads.reserve(out.size());
            for (ClockinObj& item : out) {
                infos.push_back(std::make_unique<Clock_Info>());
                Clock_Info* info = infos.back().get();
                info->clockobj = &item;
                auto found = by_item.find(item.id);
                const std::vector<Log_Date>& own =
                    found != by_item.end() ? found->second : kNoRows;
                const int64_t begin = item.clockin_starttime;
                const int64_t end = item.clockin_endtime != 0 ? item.clockin_endtime : now_seconds();
                start_or_run(threads, [this, &own, item, info, begin, end] {
                    std::string day_list;
                    get_clock_day_by_thread(own, item, day_list, begin, end, info);
                });
            }
            for (std::thread& t : threads) t.join();
            return true;
        });
}

// ---------------------------------------------------------------------------------------------
// Day counts

int32_t ClockOtherRepo::get_clockin_count_of_day(int64_t t, const ClockinObj& item) {
    if (!is_clockin_day(t, item)) return 0;
    int count = 0;
    get_clock_log_times_by_time(item.id, t, count);
    return std::min(count, item.repeats);
}

int32_t ClockOtherRepo::get_clockin_clocked_count(ClockinObj item) {
    int64_t begin = item.clockin_starttime;
    int64_t end = item.clockin_endtime;
    clip_range_to_clockobj(begin, end, item);
    std::string day_list;
    int32_t full_days = 0;
    return get_has_clock_number(item, day_list, begin, end, full_days);
}

bool ClockOtherRepo::get_clockin_clocked_count_and_count_of_day(const std::string& id, int64_t t,
                                                                int& life, int& day) {
    if (refuse_unsupported_times({t})) return false;
    ClockinObj item;
    const bool found = guard<ClockinDBException>(
        "ClockOtherRepo::get_clockin_clocked_count_and_count_of_day", kUpInsertClock, false, [&] {
            return read_item(id, item, "ClockOtherRepo::get_clockin_clocked_count_and_count_of_day");
        });
    if (!found) return false;
    life = get_clockin_clocked_count(item);
    day = get_clockin_count_of_day(t, item);
    return true;
}

int32_t ClockOtherRepo::get_history_clockin_num(const std::string& id, int& current,
                                                int& target) {
    return history_runs(id, current, target, nullptr);
}

int32_t ClockOtherRepo::history_runs(const std::string& id, int& current, int& target,
                                     const ItemDays* rows) {
    ClockinObj item;
    const bool found = guard<ClockinDBException>(
        "ClockOtherRepo::get_history_clockin_num", kUpInsertClock, false,
        [&] { return read_item(id, item, "ClockOtherRepo::get_history_clockin_num"); });
    if (!found) return 0;
    CycleDateMap days;
    target = get_clockin_days_and_total_num(days, item);
    std::string full;
    full_days_by_id(id, full, rows);
    const int64_t now = now_seconds();
    const RunCounts runs =
        count_runs(days_up_to_now(days, now), SplitString(full, ","), date_text(now));
    current += runs.current;
    return runs.longest;
}

bool ClockOtherRepo::is_valid_clock_log_day_check(int64_t t, const std::string& id) {
    if (!base_time::IsSupportedInstant(t)) return false;
    ClockinObj item;
    const bool found = guard<ClockinDBException>(
        "ClockOtherRepo::is_valid_clock_log_day_check", kUpInsertClock, false,
        [&] { return read_item(id, item, "ClockOtherRepo::is_valid_clock_log_day_check"); });
    return found && is_clockin_day_in_interval(t, item);
}
