// The check-in repository: pass-through operations, per-day rows, logs with the item refresh,
// item creation and editing, notices and day tasks, search and the base-data reset.
// Statistics and day counts are in clock_statistics.cpp, calendars in clock_calendar.cpp.

#include "checkin/clock_repo.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/date_time.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "checkin/clock_now.h"
#include "storage/model_helpers.h"
#include "storage/stored_id.h"

using namespace ClockIn;

namespace {

constexpr const char* kItemMissing = "find_clockin_item 对象失败,请检查";
// The code of the store's refusals; with kItemMissing, an edit of an item that is not there.
constexpr int kRefused = 1;

// The stamp is now taken to local calendar fields and back, so it is the instant that its own
// date-time text stands for.
int64_t stamp_now() { return DateTime::from_time_t(now_seconds()).to_time_t(); }

}  // namespace

ClockOtherRepo::ClockOtherRepo(std::shared_ptr<ClockInDB> database)
    : RepoBase(std::static_pointer_cast<void>(database)) {
    // The base holds the database as an untyped pointer, so the path has to be read here from the
    // typed one. A null database is passed on as it is and sets no log file.
    if (database) set_log_file(database->database_path());
}

// A missing item is only logged, under the name of the calling operation in `site`. No error is
// set here, so a caller that wants one must set it itself.
bool ClockOtherRepo::read_item(const std::string& id, ClockinObj& out, const char* site) {
    if (database()->find_clock_in_by_id(id, out)) return true;
    LogSite("Common", LOG_LEVEL_DEBUG, site).write(kItemMissing);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Items, icons, templates

bool ClockOtherRepo::up_insert_clock(const ClockinObj& item) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::up_insert_clock", [&] {
        database()->up_insert_clock(item);
        return true;
    });
}

bool ClockOtherRepo::delete_clock(const std::string& id) {
    return guarded_edit("ClockOtherRepo::delete_clock", kRefused, kItemMissing, [&] { return database()->delete_clock(id); });
}

bool ClockOtherRepo::find_clock_in_by_id(const std::string& id, ClockinObj& out) {
    return guarded("ClockOtherRepo::find_clock_in_by_id", [&] {
        // The result of the find is not passed on: true means that the read ran, not that the item
        // exists. find_one_template_obj_by_id differs, returning false when nothing is found.
        database()->find_clock_in_by_id(id, out);
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_obj(std::vector<ClockinObj>& out, int onlymodify) {
    return guarded("ClockOtherRepo::get_all_clock_obj", [&] {
        out = database()->get_all_clock_obj(onlymodify != 0, true,
                                            -1, 0);
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_obj_by_time(std::vector<ClockinObj>& out,
                                               const std::string& btime,
                                               const std::string& etime, std::string type) {
    return guarded("ClockOtherRepo::get_all_clock_obj_by_time", [&] {
        out = database()->get_all_clock_obj_by_time(btime, etime, !type.empty());
        // Any type that is not empty switches on the database's filter flag, but only "day" also
        // fills clock_time. In that case btime is read as the epoch seconds of an instant within
        // the day asked for.
        if (type == "day") {
            const int64_t day = StringToInt64(btime);
            // Every item's count of that day from one read.
            const auto counts =
                out.empty() ? std::nullopt : prefetch_day_counts(nullptr, day, day);
            // If the common read failed, `counts` is empty and a null pointer goes down, which
            // makes log_times_by_time query the database for each item. The shown count is capped:
            // 5 logs with repeats 3 give 3.
            for (ClockinObj& item : out) {
                int count = 0;
                log_times_by_time(item.id, day, count, counts ? &*counts : nullptr);
                item.clock_time = std::min(count, item.repeats);
            }
        }
        return true;
    });
}

// Returns true when it refuses, so callers answer with false. The first unsupported time ends the
// check and is the one named in the error.
bool ClockOtherRepo::refuse_unsupported_times(std::initializer_list<int64_t> times) {
    for (int64_t t : times) {
        if (base_time::IsSupportedInstant(t)) continue;
        // The text of the supported range is built on the first refusal and kept. An offset of 0
        // makes both limits read in UTC, whatever the local zone is.
        static const std::string kRange =
            civil_time_at_offset(base_time::kFirstInstant, 0).to_string() + " 至 " +
            civil_time_at_offset(base_time::kLastInstant, 0).to_string() + " UTC";
        const ClockinDBException refusal(
            ClockinDBException::kInvalidParam,
            "时间超出支持的范围（" + kRange + "）：" + std::to_string(t));
        set_error(refusal.code(), refusal.message());
        return true;
    }
    return false;
}

namespace {

// A text of decimal epoch seconds: blanks around, an optional sign, digits, an optional
// fraction (dropped). False for anything else, and for a number beyond 64 bits.
bool read_epoch_seconds_text(const std::string& text, int64_t& out) {
    const char* first = text.data();
    const char* last = first + text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(*first))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(last[-1]))) --last;
    // std::from_chars accepts a minus sign but no plus sign, so a plus is stepped over by hand.
    if (first < last && *first == '+') ++first;
    const char* digits = first < last && *first == '-' ? first + 1 : first;
    // Refuses a blank text or a lone sign before any number is read.
    if (digits >= last || !std::isdigit(static_cast<unsigned char>(*digits))) return false;
    int64_t value = 0;
    // Parsing stops at the first character that is no digit, and what follows decides: "
    // +1718000000.75 " gives 1718000000, while "12x" leaves an x and is refused. `out` is written
    // only at the end, so a refused text leaves it unchanged.
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc()) return false;
    const char* rest = end;
    if (rest < last && *rest == '.') {
        ++rest;
        while (rest < last && std::isdigit(static_cast<unsigned char>(*rest))) ++rest;
    }
    if (rest != last) return false;
    out = value;
    return true;
}

}  // namespace

bool ClockOtherRepo::refuse_unwalkable_range(int64_t begin, int64_t end) {
    if (refuse_unsupported_times({begin, end})) return true;
    constexpr int64_t kSecondsPerDay = 86400;
    // Days are rounded up as get_day_list_between does: 86401 seconds make (86401 + 86399) / 86400
    // = 2 days. An empty or reversed range has no day to walk and passes. The supported-time check
    // comes first, so the subtraction works on two bounded instants.
    if (end <= begin || (end - begin + kSecondsPerDay - 1) / kSecondsPerDay <= kMaxWalkedDays) return false;
    const ClockinDBException refusal(ClockinDBException::kInvalidParam,
                                     "时间范围超过" + std::to_string(kMaxWalkedDays) + "天：" +
                                         std::to_string(begin) + " 至 " + std::to_string(end));
    set_error(refusal.code(), refusal.message());
    return true;
}

bool ClockOtherRepo::refuse_unwalkable_range(const std::string& begin_text,
                                             const std::string& end_text, int64_t& begin,
                                             int64_t& end, bool empty_end_is_zero) {
    bool end_read = true;
    // With the flag set, an empty end text stands for 0 and is not a parse failure. For a begin of
    // 0 or later, the length test then sees no day to walk and lets the range through.
    if (empty_end_is_zero && end_text.empty()) {
        end = 0;
    } else {
        end_read = read_epoch_seconds_text(end_text, end);
    }
    // Both texts must be numbers before the range itself is judged; the error quotes them as they
    // were given.
    if (!read_epoch_seconds_text(begin_text, begin) || !end_read) {
        const ClockinDBException refusal(ClockinDBException::kInvalidParam,
                                         "时间范围不是秒数：" + begin_text + " 至 " + end_text);
        set_error(refusal.code(), refusal.message());
        return true;
    }
    return refuse_unwalkable_range(begin, end);
}

bool ClockOtherRepo::get_clock_log_times_by_time(const std::string& cid, int64_t time,
                                                 int& count) {
    reset_status();
    if (refuse_unsupported_times({time})) return false;
    return log_times_by_time(cid, time, count, nullptr);
}

// Answers from the prefetched counts when there are some, else with a query of its own. Both ways
// report under the name of the public operation.
bool ClockOtherRepo::log_times_by_time(const std::string& cid, int64_t time, int& count,
                                       const DayCounts* counts) {
    return guarded("ClockOtherRepo::get_clock_log_times_by_time", [&] {
        if (!counts) {
            count = database()->get_clock_log_times_of_day(cid, time);
            return true;
        }
        // An item or a day without logs has no entry in the map, so the count must start at 0.
        count = 0;
        // The id is folded before the lookup because the map is searched by folded ids; an id in
        // its raw spelling could miss its entry.
        auto item = counts->find(fold_id(cid));
        if (item != counts->end()) {
            auto day = item->second.find(date_text(time));
            if (day != item->second.end()) count = day->second;
        }
        return true;
    });
}

bool ClockOtherRepo::up_insert_clock_icon(const Clockin_Icon_Obj& icon) {
    return guarded("ClockOtherRepo::up_insert_clock_icon", [&] {
        database()->up_insert_clock_icon(icon);
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_icon_obj(std::vector<Clockin_Icon_Obj>& out) {
    return guarded("ClockOtherRepo::get_all_clock_icon_obj", [&] {
        out = database()->get_all_clock_icon_obj();
        return true;
    });
}

bool ClockOtherRepo::up_insert_clock_icon_category(const Clockin_Icon_Category_Obj& category) {
    return guarded("ClockOtherRepo::up_insert_clock_icon_category", [&] {
        database()->up_insert_clock_icon_category(category);
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_icon_category_obj(std::vector<Clockin_Icon_Category_Obj>& out) {
    return guarded("ClockOtherRepo::get_all_clock_icon_category_obj", [&] {
        out = database()->get_all_clock_icon_category_obj();
        return true;
    });
}

bool ClockOtherRepo::up_insert_clock_template(const Clockin_Template_Obj& t) {
    return guarded("ClockOtherRepo::up_insert_clock_template", [&] {
        database()->up_insert_clock_template(t);
        return true;
    });
}

bool ClockOtherRepo::get_all_template_obj(std::vector<Clockin_Template_Obj>& out) {
    return guarded("ClockOtherRepo::get_all_template_obj", [&] {
        out = database()->get_all_template_obj();
        return true;
    });
}

bool ClockOtherRepo::find_one_template_obj_by_id(int id, Clockin_Template_Obj& out) {
    return guarded("ClockOtherRepo::find_one_template_obj_by_id", [&] {
        // The lookup takes its id from a template object, so a scratch one is made with nothing
        // but the id set.
        Clockin_Template_Obj key;
        key.id = id;
        return database()->find_one_template_obj_by_id(key, out);
    });
}

bool ClockOtherRepo::up_insert_clock_template_category(const Clockin_Template_Category_Obj& c) {
    return guarded("ClockOtherRepo::up_insert_clock_template_category", [&] {
        database()->up_insert_clock_template_category(c);
        return true;
    });
}

bool ClockOtherRepo::get_all_template_category_obj(std::vector<Clockin_Template_Category_Obj>& out) {
    return guarded("ClockOtherRepo::get_all_template_category_obj", [&] {
        out = database()->get_all_template_category_obj();
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Per-day rows

bool ClockOtherRepo::get_all_full_clock_log_date(std::vector<Log_Date>& out, int64_t begin,
                                                 int64_t end, int asc) {
    return guarded("ClockOtherRepo::get_all_full_clock_log_date", [&] {
        out = database()->get_all_clock_log_date(begin, end,
                                                 asc != 0);
        return true;
    });
}

bool ClockOtherRepo::get_all_full_clock_log_date(std::map<std::string, Log_Date>& out,
                                                 int64_t begin, int64_t end) {
    return guarded("ClockOtherRepo::get_all_full_clock_log_date", [&] {
        out = database()->get_all_clock_log_date_map(begin, end);
        return true;
    });
}

bool ClockOtherRepo::read_day_counts(std::shared_ptr<const DaysByItem>& out, int64_t begin,
                                     int64_t end) {
    reset_status();
    // Set before the read, so that `out` points to an empty map and not to null if the read fails.
    out = std::make_shared<const DaysByItem>();
    return guarded_step("ClockOtherRepo::get_all_full_clock_log_date", [&] {
        // Hands out the database's map by shared pointer, so the rows are not copied; the const
        // element type keeps callers from changing what they share.
        out = database()->shared_day_counts(begin, end);
        return true;
    });
}

bool ClockOtherRepo::get_all_full_clock_log_date_id(std::vector<Log_Date>& out, int64_t begin,
                                                    int64_t end, std::string cid) {
    return guarded("ClockOtherRepo::get_all_full_clock_log_date_id", [&] {
        out = database()->get_all_clock_log_date_by_id(begin, end,
                                                       cid);
        return true;
    });
}

std::optional<ClockOtherRepo::DayCounts> ClockOtherRepo::prefetch_day_counts(
    const std::string* cid, int64_t begin, int64_t end) {
    // The prefetch only saves queries, so a store error is not reported here. The caller gets
    // nullopt, passes a null pointer on, and each step then reads for itself and reports its own
    // failure.
    try {
        return std::optional<DayCounts>(database()->get_clock_log_times_by_day(cid, begin, end));
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

std::optional<ClockOtherRepo::ItemDays> ClockOtherRepo::prefetch_item_days(const std::string& id) {
    try {
        // Reads the full and the partial days in one call, for full_days_by_id,
        // not_full_days_by_id and history_runs to share.
        ItemDays days;
        database()->get_full_and_no_full_clock_log_date_by_id(id, days.full, days.not_full);
        return std::optional<ItemDays>(std::move(days));
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

bool ClockOtherRepo::get_all_full_clock_log_date_by_id(const std::string& id, std::string& days) {
    return full_days_by_id(id, days, nullptr);
}

bool ClockOtherRepo::full_days_by_id(const std::string& id, std::string& days,
                                     const ItemDays* rows) {
    return guarded("ClockOtherRepo::get_all_full_clock_log_date_by_id", [&] {
        ClockinObj item;
        // The item is needed for its interval and cycle, which the rows don't carry. If it is
        // missing, `days` stays as the caller passed it.
        if (!read_item(id, item, "ClockOtherRepo::get_all_full_clock_log_date_by_id")) {
            return false;
        }
        // When the caller brings rows, this map stays empty and no query runs.
        const auto read = rows ? std::map<std::string, Log_Date>()
                               : database()->get_all_full_clock_log_date_by_id(id);
        for (const auto& [date, row] : rows ? rows->full : read) {
            // Dates are appended in the map's ascending order, each with a comma after it, as in
            // "2024-03-07,2024-03-08,". The text is not cleared first, so a caller who wants only
            // this item's days must pass an empty one.
            if (is_clockin_date_in_interval(date, item)) days += date + ",";
        }
        return true;
    });
}

bool ClockOtherRepo::get_all_no_full_clock_log_date_by_id(const std::string& id,
                                                          std::string& days, int& times) {
    return not_full_days_by_id(id, days, times, nullptr);
}

bool ClockOtherRepo::not_full_days_by_id(const std::string& id, std::string& days, int& times,
                                         const ItemDays* rows) {
    return guarded("ClockOtherRepo::get_all_no_full_clock_log_date_by_id", [&] {
        const auto read = rows ? std::map<std::string, Log_Date>()
                               : database()->get_all_no_full_clock_log_date_by_id(id);
        ClockinObj item;
        if (!read_item(id, item, "ClockOtherRepo::get_all_no_full_clock_log_date_by_id")) {
            return false;
        }
        for (const auto& [date, row] : rows ? rows->not_full : read) {
            if (!is_clockin_date_in_interval(date, item)) continue;
            // Added to the value the caller passed, so `times` must start at 0 to give this item's
            // sum alone.
            times += row.clocktimes;
            days += date + ",";
        }
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Logs and the item refresh

bool ClockOtherRepo::create_local_clock_log(const std::string& cid) {
    // The mutex is recursive because the refresh called further down takes it again on the same
    // thread. Holding it throughout keeps another writer that takes it from coming between the new
    // log and the refreshed counts.
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::create_local_clock_log", [&] {
        ClockinObj item;
        if (!read_item(cid, item, "ClockOtherRepo::create_local_clock_log")) return false;
        const int64_t now = stamp_now();
        // A day outside the item's cycle is refused before anything is written, with no error set
        // here.
        if (!is_clockin_day(now, item)) return false;
        Clockin_Log_Obj log;
        log.id = make_object_id();
        log.cid = cid;
        log.status = 1;
        log.create_time = now;
        log.modify_time = now;
        log.modifyed = 1;
        database()->insert_clock_log(log);
        // Must follow the insert, since the refresh reads the logs back from the database. Its
        // result is ignored because the log is already stored.
        update_clock_last_clock_log(cid);
        return true;
    });
}

bool ClockOtherRepo::cancel_clock_log(const std::string& log_id, std::string& cid, int status) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::cancel_clock_log", [&] {
        Clockin_Log_Obj log;
        if (!database()->find_clock_log_by_id(log_id, log)) return false;
        const int64_t now = stamp_now();
        // Compares local dates, not elapsed time: a log made at 23:50 can't be changed at 00:10,
        // while one made at 00:10 can still be changed at 23:50 of that day.
        if (date_text(now) != date_text(log.create_time)) {
            set_error(-1, "不是当天打卡日志");
            return false;
        }
        log.status = status;
        log.modify_time = now;
        log.modifyed = 1;
        // Tells the caller which item the log belonged to; it is set only once the log was found
        // and its day accepted.
        cid = log.cid;
        database()->update_clock_log(log);
        update_clock_last_clock_log(log.cid);
        return true;
    });
}

bool ClockOtherRepo::up_insert_clock_log(const Clockin_Log_Obj& log) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::up_insert_clock_log", [&] {
        database()->up_insert_clock_log(log);
        // A log without an item has no counts to refresh.
        if (!log.cid.empty()) update_clock_last_clock_log(log.cid);
        return true;
    });
}

bool ClockOtherRepo::up_insert_clock_log_arr(std::string logs,
                                             std::map<std::string, std::string>& ids) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::up_insert_clock_log_arr", [&] {
        database()->up_insert_clock_log_arr(logs, ids);
        // The keys of `ids` are taken as item ids. Being unique in the map, each item is refreshed
        // once, however many of its logs came in, and only after the whole batch has been written.
        for (const auto& entry : ids) {
            if (entry.first.empty()) continue;  // no item
            update_clock_last_clock_log(entry.first);
        }
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_log_obj(std::vector<Clockin_Log_Obj>& out, int onlymodify) {
    return guarded("ClockOtherRepo::get_all_clock_log_obj", [&] {
        out = database()->get_all_clock_log_obj(onlymodify != 0);
        return true;
    });
}

namespace {

// The window of an item's logs: from the later of begin and its start to now (end 0), its
// earlier end, or end.
void clip_log_window(const ClockinObj& item, int64_t begin, int64_t end, int64_t& lower,
                     int64_t& upper) {
    // Example: begin 100 and end 500 for an item running from 200 to 300 give the window 200 to
    // 300. For an open item, whose end is 0, the same call gives 200 to 500.
    lower = std::max(begin, item.clockin_starttime);
    if (end == 0) {
        upper = now_seconds();
    } else if (item.clockin_endtime > 0 && item.clockin_endtime < end) {
        upper = item.clockin_endtime;
    } else {
        upper = end;
    }
}

}  // namespace

bool ClockOtherRepo::get_all_clock_log_obj_by_time(std::vector<Clockin_Log_Obj>& out,
                                                   int64_t begin, int64_t end) {
    return guarded("ClockOtherRepo::get_all_clock_log_obj_by_time", [&] {
        const auto items = database()->get_all_clock_obj_by_time(
            std::to_string(begin), std::to_string(end), false);
        for (const ClockinObj& item : items) {
            int64_t lower = 0;
            int64_t upper = 0;
            clip_log_window(item, begin, end, lower, upper);
            // Each item has its own window, so its logs are read separately. Icon and title are
            // copied from the item onto the log before it is moved to `out`.
            for (Clockin_Log_Obj& log :
                 database()->get_all_clock_log_obj_by_time_of_id(item.id, lower, upper)) {
                log.clock_icon_id = item.icon_id;
                log.clock_title = item.title;
                out.push_back(std::move(log));
            }
        }
        // The logs were gathered item by item, so only this sort puts them in one order, newest
        // first. It covers all of `out`, including entries the caller had in it. Logs with equal
        // times may come in any order.
        std::sort(out.begin(), out.end(), [](const Clockin_Log_Obj& a, const Clockin_Log_Obj& b) {
            return a.create_time > b.create_time;
        });
        return true;
    });
}

bool ClockOtherRepo::get_all_clock_log_obj_by_time_of_id(std::vector<Clockin_Log_Obj>& out,
                                                         const std::string& id, int64_t begin,
                                                         int64_t end) {
    reset_status();
    if (refuse_unsupported_times({begin, end})) return false;
    // An empty id means the logs of all items. The time check has already been made at this point,
    // so it covers both ways.
    if (id.empty()) return get_all_clock_log_obj_by_time(out, begin, end);
    return guarded_step("ClockOtherRepo::get_all_clock_log_obj_by_time_of_id", [&] {
        ClockinObj item;
        if (!read_item(id, item, "ClockOtherRepo::get_all_clock_log_obj_by_time_of_id")) {
            return false;
        }
        int64_t lower = 0;
        int64_t upper = 0;
        clip_log_window(item, begin, end, lower, upper);
        out = database()->get_all_clock_log_obj_by_time_of_id(item.id, lower, upper);
        // Only the icon is copied here; the title is filled in by the variant for all items.
        for (Clockin_Log_Obj& log : out) log.clock_icon_id = item.icon_id;
        return true;
    });
}

bool ClockOtherRepo::update_clock_last_clock_log(const std::string& cid) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::update_clock_last_clock_log", [&] {
        ClockinObj item;
        if (!read_item(cid, item, "ClockOtherRepo::update_clock_last_clock_log")) {
            return false;
        }
        const auto logs = database()->get_all_clock_log_obj_of_id(cid);
        // The configured days are split once for all logs. For a cycle type other than 1 and 2 the
        // list stays empty, so no log matches and the last time becomes 0.
        std::vector<std::string> days;
        if (item.cycle_type == 1) {
            days = SplitString(item.cycle_weeks, ",");
        } else if (item.cycle_type == 2) {
            days = SplitString(item.cycle_month, ",");
        }
        int64_t last = 0;
        for (const Clockin_Log_Obj& log : logs) {
            const int64_t t = log.create_time;
            // Logs outside the item's interval don't count; both limits belong to it, and an end
            // of 0 leaves it open.
            if (t < item.clockin_starttime) continue;
            if (item.clockin_endtime > 0 && t > item.clockin_endtime) continue;
            bool matches = false;
            if (item.cycle_type == 1) {
                const int32_t w = weekday_number(t);
                for (const std::string& d : days) matches = matches || StringToInt(d) == w;
            } else {
                // The adjustment rewrites the list for the month of this log, so each log needs a
                // fresh copy. For example, an entry 31 is dropped in April, or with migration
                // moved to 30 if 30 isn't listed itself, and a log of April 30 then matches.
                std::vector<std::string> adjusted = days;
                adjust_cycle_month_days(item, adjusted, t);
                const int32_t day = DateTime::from_time_t(t).day;
                for (const std::string& d : adjusted) matches = matches || StringToInt(d) == day;
            }
            if (matches) {
                // The walk stops at the first match, so the logs have to come newest first for
                // this to be the latest one.
                last = t;
                break;
            }
        }
        item.last_clockin_time = last;
        item.modify_time = stamp_now();
        item.modifyed = 1;
        int current = 0;
        int target = 0;
        // The null pointer makes history_runs read the item's days itself, so that it sees the log
        // just written. The call also fills `current` and `target`, which is why they are copied
        // to the item only afterwards.
        item.history_clockin_num = history_runs(cid, current, target, nullptr);
        item.continue_clockin_num = current;
        item.total_clockin_num = target;
        database()->update_clock(item);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Item creation and editing

bool ClockOtherRepo::edit_local_clock_in(ClockinObj& item) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::edit_local_clock_in", [&] {
        std::string message;
        // Checked before the item is stamped or stored, so a refusal writes nothing to the
        // database.
        if (!is_valid_clockin_interval(item, message)) {
            set_error(kRefused, message);
            return false;
        }
        item.modifyed = 1;
        item.modify_time = stamp_now();
        CycleDateMap days;
        // Counted from the edited item in memory, because the stored row still has the old cycle
        // and interval. Only the number is used; the dates are dropped.
        item.total_clockin_num = get_clockin_days_and_total_num(days, item);
        // The write must come before the refresh, which reads the item again by its id. The
        // refresh works on its own copy, so the counts it stores don't appear in the caller's
        // item.
        if (!database()->update_clock(item)) {
            set_error(kRefused, kItemMissing);
            return false;
        }
        // The refresh keeps its own status; the edit itself has succeeded.
        update_clock_last_clock_log(item.id);
        return true;
    });
}

bool ClockOtherRepo::create_local_clock_item(ClockinObj& item) {
    std::lock_guard<std::recursive_mutex> hold(write_mutex_);
    return guarded("ClockOtherRepo::create_local_clock_item", [&] {
        std::string message;
        if (!is_valid_clockin_interval(item, message)) {
            set_error(kRefused, message);
            return false;
        }
        // One reading of the clock serves both stamps, so a new item has equal creation and
        // modification times.
        const int64_t now = stamp_now();
        item.create_platform = "win";
        item.create_time = now;
        item.modify_time = now;
        item.modifyed = 1;
        // Replaces whatever id the caller had set; the caller finds the new one in `item` after
        // the call.
        item.id = make_object_id();
        CycleDateMap days;
        item.total_clockin_num = get_clockin_days_and_total_num(days, item);
        database()->insert_clock(item);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Notices and day tasks

void ClockOtherRepo::fill_notice_counts(ClockinObj& item) {
    // The item's full and partial days are read once for the three steps.
    const auto days = prefetch_item_days(item.id);
    // Null when the prefetch failed; the three steps below then query for themselves.
    const ItemDays* rows = days ? &*days : nullptr;
    std::string full;
    full_days_by_id(item.id, full, rows);
    // Each date ends with a comma, but empty pieces are dropped in splitting, so
    // "2024-03-07,2024-03-08," counts as 2 days and an empty text as 0.
    const int32_t full_days = static_cast<int32_t>(SplitString(full, ",").size());
    std::string partial_days;
    int partial = 0;
    not_full_days_by_id(item.id, partial_days, partial, rows);
    int current = 0;
    int target = 0;
    item.history_clockin_num = history_runs(item.id, current, target, rows);
    item.continue_clockin_num = current;
    item.total_clockin_num = target;
    // With repeats 3, 4 full days and 5 partial logs this gives 3 * 4 + 5 = 17. The product is
    // formed in 64 bits and then held within 32, so a huge repeats value can't overflow.
    item.has_clock_times = saturate_count(int64_t{item.repeats} * full_days + partial);
}

bool ClockOtherRepo::get_one_notice_clock_obj_by_id(std::vector<ClockinObj>& out, std::string id) {
    return guarded("ClockOtherRepo::get_one_notice_clock_obj_by_id", [&] {
        ClockinObj item;
        if (database()->find_clock_in_by_id(id, item)) out.push_back(item);
        // The counts are filled for every entry of `out`, also those the caller had put there. An
        // item that isn't found adds no entry, and the result is still true.
        if (!id.empty()) {
            for (ClockinObj& each : out) fill_notice_counts(each);
        }
        return true;
    });
}

bool ClockOtherRepo::get_all_notice_clock_obj_by_time(std::vector<ClockinObj>& out,
                                                      const std::string& btime,
                                                      const std::string& etime, bool isTg,
                                                      std::string id) {
    reset_status();
    // An id without any times needs no list of items and no day filter, so that one item is
    // fetched directly.
    if (isTg && !id.empty() && btime.empty() && etime.empty()) {
        return get_one_notice_clock_obj_by_id(out, id);
    }
    return guarded_step("ClockOtherRepo::get_all_notice_clock_obj_by_time", [&] {
        auto items = database()->get_all_clock_obj_by_time(btime, etime, isTg);
        if (id.empty()) {
            out = std::move(items);
        } else {
            auto it = find_by_id(items, id, [](const ClockinObj& c) -> const std::string& { return c.id; });
            if (it != items.end()) out.push_back(*it);
        }
        // The end time names the day: it decides which items are due and which day's logs are
        // counted.
        const int64_t day = StringToInt64(etime);
        // The items were selected by time range, so those whose cycle doesn't include this day are
        // removed here. This comes before counting, which then touches only the items that remain.
        out.erase(std::remove_if(out.begin(), out.end(),
                                 [&](const ClockinObj& c) { return !is_clockin_day(day, c); }),
                  out.end());
        if (isTg) {
            // Every item's count of that day from one read.
            const auto counts =
                out.empty() ? std::nullopt
                            : prefetch_day_counts(id.empty() ? nullptr : &id, day, day);
            for (ClockinObj& item : out) {
                int count = 0;
                log_times_by_time(item.id, day, count, counts ? &*counts : nullptr);
                item.clock_time = std::min(item.repeats, count);
                // The full history takes several steps per item, so it is worked out only when a
                // single id was asked for.
                if (!id.empty()) fill_notice_counts(item);
            }
        }
        return true;
    });
}

bool ClockOtherRepo::get_clock_in_task(int64_t begin, int64_t end, Json::Value& out) {
    reset_status();
    // The result has one entry per day, so the length of the range is bounded before any list is
    // built.
    if (refuse_unwalkable_range(begin, end)) return false;
    return guarded_step("ClockOtherRepo::get_clock_in_task", [&] {
        const std::string b = std::to_string(begin);
        const std::string e = std::to_string(end);
        const auto days = get_day_list_between(b, e);
        const auto items = database()->get_all_clock_obj_by_time(b, e, false);
        // An array passed in is kept and appended to; anything else is replaced by an empty array.
        if (!out.isArray()) out = Json::Value(Json::arrayValue);
        for (const std::string& day : days) {
            const int64_t t = midnight_of(day);
            // The day is judged by its midnight alone: an item starting at 10:00 has no task on
            // that day, because its start lies after midnight, but can have one from the next day
            // on. The items were read once for the whole range.
            const bool has_task =
                std::any_of(items.begin(), items.end(), [&](const ClockinObj& c) {
                    return is_clockin_day(t, c) && c.clockin_starttime <= t &&
                           (c.clockin_endtime == 0 || c.clockin_endtime >= t);
                });
            Json::Value entry(Json::objectValue);
            entry["datetime"] = day;
            entry["hasclocktask"] = has_task;
            out.append(entry);
        }
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Search and base data

bool ClockOtherRepo::get_all_clock_obj_by_title(std::vector<ClockinObj>& out, std::string title) {
    return guarded("ClockOtherRepo::get_all_clock_obj_by_title", [&] {
        // The search text is put in lower case before it goes to the database, so the case typed
        // by the user is lost here.
        out = database()->get_all_clock_obj_by_title(ToLower(title));
        for (ClockinObj& item : out) {
            const int64_t begin = item.clockin_starttime;
            // An item without an end is counted up to now.
            const int64_t end = item.clockin_endtime != 0 ? item.clockin_endtime : now_seconds();
            std::string scratch;
            int32_t full_days = 0;
            // full_days is filled by this call, so clock_day can be set only after it. The day
            // list in `scratch` is not used.
            item.has_clock_times = get_has_clock_number(item, scratch, begin, end, full_days);
            item.clock_day = full_days;
        }
        return true;
    });
}

bool ClockOtherRepo::clear_base_data() {
    return guarded("ClockOtherRepo::clear_base_data", [&] {
        database()->clear_base_data();
        return true;
    });
}
