// Check-in statistics and day counts: done counts, runs, interval validation, the one-item
// operations, the per-item fan-out and the life-time and per-day counts. The numbers of an
// item's statistics come from item_statistic (clock_fast_stats.cpp).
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


}  // namespace

namespace ClockIn {

void trace_elapsed(const char* function, std::chrono::steady_clock::time_point start) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // The division is done on integers before the cast, so part of a millisecond is dropped:
    // 1,999,999 ns is reported as 1.
    OutputDebugStringA(vbase::FormatString("[%s]==========耗时：%lf===========", function,
                                           static_cast<double>(nanos / 1000000)));
}

// The walk stops at the first day that lies ahead, so it relies on the map iterating in ascending
// date order. The result keeps that order, which the run counting needs.
std::vector<std::string> days_up_to_now(const CycleDateMap& days, int64_t now) {
    // Dates up to today's are compared as texts; only a key after today's date needs its
    // midnight.
    const std::string today = date_text(now);
    std::vector<std::string> history;
    for (const auto& entry : days) {
        // The text comparison comes first, so midnight_of runs only for keys after today's date.
        // Such a key still counts as history if its midnight is not later than now.
        if (entry.first > today && midnight_of(entry.first) > now) break;
        history.push_back(entry.first);
    }
    return history;
}

// The marks must be in date order, one per cycle day. For done, done, missed, done, missed the
// longest run is 2. The current run is 1 if the last mark is today's and 0 if it is an earlier
// day's. An empty list enters neither loop.
RunCounts runs_of_marks(const std::vector<char>& done, bool ends_today) {
    RunCounts runs;
    int32_t run = 0;
    for (char mark : done) {
        run = mark ? run + 1 : 0;
        runs.longest = std::max(runs.longest, run);
    }
    size_t last = done.size();
    // At most one mark is skipped, and only today's: a day that is still open must not end the
    // run, while a missed earlier day does.
    if (last > 0 && ends_today && !done[last - 1]) --last;
    while (last > 0 && done[last - 1]) {
        ++runs.current;
        --last;
    }
    return runs;
}

// Days are matched by their text, so both lists must write dates the same way. Order and
// duplicates in `full` have no effect, and full days that are not in `history` are ignored.
RunCounts count_runs(const std::vector<std::string>& history, const std::vector<std::string>& full,
                     const std::string& today) {
    const std::unordered_set<std::string> full_days(full.begin(), full.end());
    std::vector<char> done(history.size());
    for (size_t i = 0; i < history.size(); ++i) done[i] = full_days.count(history[i]) != 0;
    // The last history entry can be older than today, when today is no cycle day; then a missed
    // last entry does end the current run. The emptiness test has to come before back().
    return runs_of_marks(done, !history.empty() && history.back() == today);
}

// Narrows the window in place and reports whether anything is left; both ends are inclusive, and
// an item end of 0 means no end. Window 100..500 with an item from 200 and no end becomes
// 200..500. Window 100..150 becomes 200..150 and yields false, with the changed bounds left in the
// caller's variables.
bool clip_window_to_item(const ClockinObj& item, int64_t& begin, int64_t& end) {
    begin = std::max(begin, item.clockin_starttime);
    if (item.clockin_endtime != 0 && item.clockin_endtime < end) end = item.clockin_endtime;
    return begin <= end;
}

// Unlike clip_window_to_item, an `end` of 0 here stands for the present moment, and the item's own
// end is compared only with a non-zero `end`. Nothing reports an empty result, so the caller has
// to compare begin with end.
void clip_range_to_clockobj(int64_t& begin, int64_t& end, ClockinObj item) {
    if (begin < item.clockin_starttime) begin = item.clockin_starttime;
    if (end == 0) {
        end = now_seconds();
    } else if (item.clockin_endtime != 0 && item.clockin_endtime < end) {
        end = item.clockin_endtime;
    }
}

// The window is only tested for being empty; rows are selected by item id alone, so the caller
// must pass rows already read for that window. `full_days` is added to, while `day_list` and the
// item's has_clock_times are replaced. With an empty window none of the three is touched.
int32_t get_has_clock_number_of_logs(const std::vector<Log_Date>& rows, ClockinObj& item,
                                     std::string& day_list, int64_t begin, int64_t end,
                                     int32_t& full_days) {
    if (begin > end) return 0;
    const DayTable table;
    DoneCount done(item, table, true);
    for (const Log_Date& row : rows) {
        if (row.cid == item.id) done.add(row.clockdate, row.clocktimes);
    }
    std::string list;
    // Each date is followed by a comma, the last one too: two full days give
    // "2024-01-01,2024-01-02,".
    for (const std::string& date : done.full_texts()) list += date + ",";
    day_list = std::move(list);
    full_days += done.full_days();
    item.has_clock_times = done.number();
    return item.has_clock_times;
}

std::string get_missing_days_message(const std::vector<std::string>& missing,
                                     int32_t cycle_type) {
    static const char* const kWeekdays[] = {"周一", "周二", "周三", "周四", "周五", "周六", "周日"};
    std::string text = "内不存在打卡日期";
    for (const std::string& entry : missing) {
        if (cycle_type == 1) {
            for (int i = 0; i < 7; ++i) {
                // Entries are the digits 1 to 7, counted from Monday, so "3" becomes 周三. Text that
                // matches no digit adds nothing but the comma below.
                if (entry == std::to_string(i + 1)) text += kWeekdays[i];
            }
        } else {
            text += entry;
        }
        text += ",";
    }
    return text + "请选择合理的日期创建打卡";
}

// Checks that each chosen cycle day occurs at least once between the item's start and end.
// `message` is written only when the result is false.
bool is_valid_clockin_interval(ClockinObj item, std::string& message) {
    if (item.clockin_endtime == 0) return true;
    const int64_t span = (item.clockin_endtime - item.clockin_starttime) / 86400;
    std::vector<std::string> entries;
    if (item.cycle_type == 1) {
        entries = SplitString(item.cycle_weeks, ",");
        // Seven whole days cover each weekday, so the key lookup can be skipped. Shorter spans,
        // such as 6 days, are checked entry by entry.
        if (span >= 7) return true;
    } else {
        entries = SplitString(item.cycle_month, ",");
        // The same day number recurs after at most 61 days, the longest case being 31 March to 31
        // May. A longer span therefore contains each day number at least once.
        if (span > 61) return true;
    }
    CycleDateMap keys;
    get_cycle_day_keys_in_interval(item, keys);
    std::vector<std::string> missing;
    for (const std::string& entry : entries) {
        // Entries are compared with the keys as plain text, and the missing ones keep the order in
        // which they were chosen.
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
    // Returning before the read saves a query for an empty window and leaves all output arguments
    // as they were.
    if (begin > end) return 0;
    std::vector<Log_Date> rows;
    get_all_full_clock_log_date_id(rows, begin, end, item.id);
    return get_has_clock_number_of_logs(rows, item, day_list, begin, end, full_days);
}

// Body of one worker thread. `item` is a copy, so the count written into it is lost, and the
// result is handed over through `info`, whose clockobj must already point at the caller's item.
// info->clock_day is added to, so it should start at zero. An empty window leaves `info`
// unchanged.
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

namespace {

// The item's own rows in short.
std::vector<DayCount> days_of_item(const std::vector<Log_Date>& rows, const std::string& id) {
    std::vector<DayCount> days;
    for (const Log_Date& row : rows) {
        if (row.cid == id) days.push_back({row.clockdate, row.clocktimes});
    }
    return days;
}

}  // namespace

// The rows may belong to several items, since they are filtered by id here, but they must already
// be limited to the wanted window. A day table is built per call; the functions that handle many
// items share one instead.
void ClockOtherRepo::get_statistic_by_clockobj(const std::vector<Log_Date>& rows,
                                               const ClockinObj& item, Statistic_Info& out,
                                               int64_t begin, int64_t end) {
    item_statistic(days_of_item(rows, item.id), item, begin, end, DayTable(), true, out);
}

void ClockOtherRepo::get_statistic_by_clockobj(const ClockinObj& item, Statistic_Info& out,
                                               int64_t begin, int64_t end) {
    guarded_step("ClockOtherRepo::get_statistic_by_clockobj", [&] {
        std::vector<Log_Date> rows;
        int64_t b = begin;
        int64_t e = end;
        // The clipped copies only bound the read. The statistics below still get the caller's
        // window, and when it misses the item they are computed over no rows.
        if (clip_window_to_item(item, b, e)) get_all_full_clock_log_date_id(rows, b, e, item.id);
        get_statistic_by_clockobj(rows, item, out, begin, end);
    });
}

// Gives the statistics of the reading overload for rows the caller already holds, without a query.
void ClockOtherRepo::statistic_from_rows(const ClockinObj& item, Statistic_Info& out,
                                         int64_t begin, int64_t end,
                                         const std::vector<Log_Date>& rows) {
    // Where the read would have been: its status on success.
    int64_t b = begin;
    int64_t e = end;
    // The clipped bounds serve only this test: if the window misses the item, the reading overload
    // would not query either, so the status stays as it is.
    if (clip_window_to_item(item, b, e)) reset_status();
    get_statistic_by_clockobj(rows, item, out, begin, end);
}

int32_t ClockOtherRepo::get_statistic_by_clockobj_by_thread(const std::vector<Log_Date>& rows,
                                                            ClockinObj item, Statistic_Info* out,
                                                            int64_t begin, int64_t end) {
    get_statistic_by_clockobj(rows, item, *out, begin, end);
    return 0;
}

namespace {

using DaysByItem = ClockOtherRepo::DaysByItem;

// Returns a reference to avoid copying the list, so the map must outlive its use. The static empty
// list gives items without rows something lasting to refer to. find() leaves the map unchanged,
// which lets several threads look up at once.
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
    // The shared pointer keeps the map alive until all workers of the fan-out have finished with
    // it.
    read_day_counts(days, begin, end);
    statistic_over_days(items, out, begin, end, *days, start);
    return 1;
}

// Computes each item separately, possibly on several threads, then merges on the calling thread.
// The merge builds on what `out` already holds, so plain totals need a zeroed `out`.
void ClockOtherRepo::statistic_over_days(const std::vector<ClockinObj>& items, Statistic_Info& out,
                                         int64_t begin, int64_t end, const DaysByItem& days,
                                         std::chrono::steady_clock::time_point start) {
    const DayTable table(begin, end);

    // Sized up front so that each worker writes only its own element and no lock is needed. With
    // 120 items at most two helpers join the calling thread; below 50 it works alone.
    std::vector<Statistic_Info> records(items.size());
    // An item takes some tens of microseconds: a helper thread pays off for about 50 of them.
    for_each_index(items.size(), 50, [&](size_t i) {
        item_statistic(days_of(days, items[i].id), items[i], begin, end, table, false, records[i]);
    });
    for (const Statistic_Info& record : records) {
        // The sum is formed in 64 bits: two counts of 2,000,000,000 reach saturate_count as
        // 4,000,000,000 instead of overflowing 32 bits.
        out.target_number = saturate_count(int64_t{out.target_number} + record.target_number);
        out.has_clock_number = saturate_count(int64_t{out.has_clock_number} + record.has_clock_number);
        // Runs belong to single items and do not add up across them, so the best item's value is
        // taken.
        out.highest_clock_number = std::max(out.highest_clock_number, record.highest_clock_number);
        out.current_clock_number = std::max(out.current_clock_number, record.current_clock_number);
    }
    trace_elapsed("ClockOtherRepo::get_all_clock_statistic", start);
}

bool ClockOtherRepo::get_all_clock_in_detail_by_time(Json::Value& out, int64_t begin,
                                                     int64_t end) {
    if (refuse_unsupported_times({begin, end})) {
        // Both failure exits store an empty array, so callers find an array under "data" whatever
        // the result.
        out["data"] = Json::Value(Json::arrayValue);
        return false;
    }
    std::vector<ClockinObj> items;
    const bool read = guarded("ClockOtherRepo::get_all_clock_in_detail_by_time", [&] {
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
        // Items are handled one after another on this thread, so the output keeps the order of the
        // database list. The day table is shared by all of them.
        item_statistic(days_of(*days, item.id), item, begin, end, table, false, info);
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
    return guarded("ClockOtherRepo::get_all_clock_obj_and_clock_day", [&] {
        const int64_t now = DateTime::from_time_t(now_seconds()).to_time_t();
        // The worker threads get pointers into this vector, so it must not be resized after this
        // point until they are joined.
        out = database()->get_all_clock_obj(false, false, status, now);
        std::vector<Log_Date> rows;
        get_all_full_clock_log_date(rows, 0, 0, 0);
        std::unordered_map<std::string, std::vector<Log_Date>> by_item;
        // Grouping once spares each worker a scan over the rows of all items. The map is not
        // changed afterwards, so references to its lists stay valid.
        for (Log_Date& row : rows) by_item[row.cid].push_back(std::move(row));
        static const std::vector<Log_Date> kNoRows;

        std::vector<std::unique_ptr<Clock_Info>> infos;
        std::vector<std::thread> threads;
        infos.reserve(out.size());
        threads.reserve(out.size());
        for (ClockinObj& item : out) {
            // Each record is allocated on its own, so its address holds however the vector of
            // owners is handled.
            infos.push_back(std::make_unique<Clock_Info>());
            Clock_Info* info = infos.back().get();
            info->clockobj = &item;
            auto found = by_item.find(item.id);
            const std::vector<Log_Date>& own =
                found != by_item.end() ? found->second : kNoRows;
            const int64_t begin = item.clockin_starttime;
            const int64_t end = item.clockin_endtime != 0 ? item.clockin_endtime : now_seconds();
            // `item` is copied before the thread starts, because the worker writes to the original
            // through info->clockobj. `own` refers to a list in the map or to the static empty
            // one, not to anything local to this loop pass.
            start_or_run(threads, [this, &own, item, info, begin, end] {
                std::string day_list;
                get_clock_day_by_thread(own, item, day_list, begin, end, info);
            });
        }
        // The workers use `infos` and `by_item`, which end with this block, and write into `out`,
        // so all must finish before returning.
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
    // Logs beyond the item's repeats do not count: 5 logs with repeats 3 give 3.
    return std::min(count, item.repeats);
}

int32_t ClockOtherRepo::get_clockin_clocked_count(ClockinObj item) {
    int64_t begin = item.clockin_starttime;
    int64_t end = item.clockin_endtime;
    // Begin already is the item's start, so the call matters for items without an end: their 0
    // becomes the present moment.
    clip_range_to_clockobj(begin, end, item);
    std::string day_list;
    int32_t full_days = 0;
    return get_has_clock_number(item, day_list, begin, end, full_days);
}

// `life` and `day` are written only on success, and both are computed from the same read of the
// item.
bool ClockOtherRepo::get_clockin_clocked_count_and_count_of_day(const std::string& id, int64_t t,
                                                                int& life, int& day) {
    if (refuse_unsupported_times({t})) return false;
    ClockinObj item;
    const bool found = guarded("ClockOtherRepo::get_clockin_clocked_count_and_count_of_day", [&] {
        return read_item(id, item, "ClockOtherRepo::get_clockin_clocked_count_and_count_of_day");
    });
    if (!found) return false;
    life = get_clockin_clocked_count(item);
    day = get_clockin_count_of_day(t, item);
    return true;
}

int32_t ClockOtherRepo::get_history_clockin_num(const std::string& id, int& current,
                                                int& target) {
    reset_status();
    return history_runs(id, current, target, nullptr);
}

// The outputs are treated differently: `target` is overwritten, while the current run is added to
// `current`, so the caller must initialise it. The longest run is the return value. If the item is
// not found, the result is 0 and both stay untouched.
int32_t ClockOtherRepo::history_runs(const std::string& id, int& current, int& target,
                                     const ItemDays* rows) {
    ClockinObj item;
    const bool found = guarded_step("ClockOtherRepo::get_history_clockin_num", [&] { return read_item(id, item, "ClockOtherRepo::get_history_clockin_num"); });
    if (!found) return 0;
    CycleDateMap days;
    target = get_clockin_days_and_total_num(days, item);
    std::string full;
    full_days_by_id(id, full, rows);
    // The clock is read once so that the history and today's date agree even when midnight passes
    // during the call.
    const int64_t now = now_seconds();
    const RunCounts runs =
        count_runs(days_up_to_now(days, now), SplitString(full, ","), date_text(now));
    current += runs.current;
    return runs.longest;
}

// An unsupported time is rejected before the item is read. An item that is not found also gives
// false, without the interval test being run.
bool ClockOtherRepo::is_valid_clock_log_day_check(int64_t t, const std::string& id) {
    reset_status();
    if (!base_time::IsSupportedInstant(t)) return false;
    ClockinObj item;
    const bool found = guarded_step("ClockOtherRepo::is_valid_clock_log_day_check", [&] { return read_item(id, item, "ClockOtherRepo::is_valid_clock_log_day_check"); });
    return found && is_clockin_day_in_interval(t, item);
}
