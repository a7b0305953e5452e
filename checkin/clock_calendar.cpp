// Check-in calendars: the detail by day of every item in a range, the month calendar and the
// year by month. Days are tested at their evening (23:59:59) against the evenings of the
// item's start and end days.

#include <chrono>
#include <climits>
#include <optional>
#include <memory>
#include <thread>

#include "base/date_time.h"
#include "base/debug_output.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "checkin/clock_now.h"
#include "checkin/clock_repo.h"
#include "checkin/clock_threads.h"
#include "storage/store_error.h"

using namespace ClockIn;

namespace {


// A date of a calendar with its evening and the local time of that evening, worked out once
// for all items.
struct CalendarDay {
    // The date text as given, such as "2024-03-10". With the item id appended it also forms the
    // key under which a day's log row is looked up.
    std::string date;
    int64_t evening = 0;
    DateTime local;
};

// Keeps the order of the dates and gives one entry per date, so an index into the result is an
// index into the input as well.
std::vector<CalendarDay> calendar_days(const std::vector<std::string>& dates) {
    std::vector<CalendarDay> days;
    days.reserve(dates.size());
    for (const std::string& date : dates) {
        CalendarDay day;
        day.date = date;
        // A date text that cannot be parsed gets the current time here, because evening_of falls
        // back to now.
        day.evening = evening_of(date);
        day.local = DateTime::from_time_t(day.evening);
        days.push_back(std::move(day));
    }
    return days;
}

// Active days of one item: a cycle day (tested at its evening) from the evening of the start
// day to the evening of the end day.
class ActiveDays {
public:
    // Works out both evenings once, so testing a day costs only comparisons and a cached cycle
    // lookup. The item is held by reference and has to outlive this object.
    explicit ActiveDays(const ClockinObj& item)
        : item_(item),
          cycle_(item),
          start_evening_(evening_of(date_text(item.clockin_starttime))),
          end_evening_(item.clockin_endtime != 0 ? evening_of(date_text(item.clockin_endtime)) : 0) {}

    // Both bounds are evenings, so the hours of the item's start and end do not matter. An item
    // from 10 March 15:00 to 20 March 08:00 is active on the 10th and on the 20th, provided these
    // are cycle days. An item whose end is 0 has no upper bound.
    bool operator()(const CalendarDay& day) const {
        if (!cycle_.matches(day.evening, day.local)) return false;
        if (day.evening < start_evening_) return false;
        return item_.clockin_endtime == 0 || end_evening_ >= day.evening;
    }

private:
    const ClockinObj& item_;
    // Fills a cache of month masks while it is being asked and takes no lock for it. Each thread
    // therefore needs an ActiveDays of its own, as detail_entry builds one per call.
    CycleDayTest cycle_;
    int64_t start_evening_;
    // 0 for an item without an end; the call operator checks clockin_endtime first and so does not
    // compare against that 0.
    int64_t end_evening_;
};

// The StaticString keys are stored by pointer instead of being copied, which is fine for literals
// because they live as long as the program.
Json::Value item_summary(const ClockinObj& item) {
    Json::Value obj(Json::objectValue);
    obj[Json::StaticString("id")] = item.id;
    obj[Json::StaticString("title")] = item.title;
    obj[Json::StaticString("icon_id")] = item.icon_id;
    obj[Json::StaticString("clockin_starttime")] = static_cast<Json::Int64>(item.clockin_starttime);
    obj[Json::StaticString("create_time")] = static_cast<Json::Int64>(item.create_time);
    return obj;
}

// Which test day_entry makes first. For a count of 0 or more the two orders differ only when
// repeats is 0: kDetail then reports 0 because nothing was done, kMonth reports 2 because 0 >= 0
// already counts as complete.
enum class StatusOrder { kDetail, kMonth };

// One day's entry; n is the day's counted check-ins (ignored for a day that is not active).
Json::Value day_entry(const ClockinObj& item, const std::string& date, bool active, int32_t n,
                      StatusOrder order) {
    Json::Value entry(Json::objectValue);
    entry[Json::StaticString("id")] = item.id;
    entry[Json::StaticString("date")] = date;
    entry[Json::StaticString("hasclocktask")] = active;
    // An inactive day still gets an entry, so the list has one element per calendar day; status -1
    // tells it apart from an active day without check-ins, which normally has 0.
    if (!active) {
        entry[Json::StaticString("clock_time")] = 0;
        entry[Json::StaticString("repeats")] = 0;
        entry[Json::StaticString("clockstatus")] = -1;
        return entry;
    }
    // Check-ins beyond the goal are cut off: 5 check-ins with repeats 3 give clock_time 3 and
    // status 2, while 1 check-in gives clock_time 1 and status 1.
    const int32_t done = std::min(n, item.repeats);
    int32_t status = 0;
    if (order == StatusOrder::kDetail) {
        status = done == 0 ? 0 : (done < item.repeats ? 1 : 2);
    } else {
        status = done >= item.repeats ? 2 : (done > 0 ? 1 : 0);
    }
    entry[Json::StaticString("clock_time")] = done;
    entry[Json::StaticString("repeats")] = item.repeats;
    entry[Json::StaticString("clockstatus")] = status;
    return entry;
}

Json::Value statistic_json(const Statistic_Info& info) {
    Json::Value v(Json::objectValue);
    v["target_number"] = info.target_number;
    v["highest_clock_number"] = info.highest_clock_number;
    v["has_clock_number"] = info.has_clock_number;
    return v;
}

// Length of a month, 0 for a month outside 1..12.
int32_t month_length(int32_t year, int32_t month) {
    // The check comes before days_in_month so that only real months reach it. Callers use the 0 as
    // their sign that the text was not a month.
    if (month < 1 || month > 12) return 0;
    return DateTime::days_in_month(year, month);
}

// The value starts as the current time because a text that does not parse leaves it untouched; the
// result is then now and not an error.
int64_t epoch_of(const std::string& date_time) {
    DateTime value = DateTime::from_time_t(now_seconds());
    DateTime::parse(date_time, value);
    return value.to_time_t();
}

}  // namespace

namespace {

// One item's entry of the detail by day.
void detail_entry(const ClockinObj& item, const std::vector<CalendarDay>& calendar,
                  const std::map<std::string, Log_Date>& rows, Json::Value* entry) {
    // Built per item and per call, which keeps its cycle cache private to the thread that runs
    // this entry.
    const ActiveDays active_day(item);
    Json::Value days(Json::arrayValue);
    bool any_active = false;
    for (const CalendarDay& day : calendar) {
        const bool active = active_day(day);
        int32_t n = 0;
        if (active) {
            any_active = true;
            // Looked up with find and not with operator[], since the map is shared by the threads
            // that build entries and operator[] would insert missing keys. A day without a row
            // keeps n at 0.
            auto found = rows.find(day.date + "-" + item.id);
            if (found != rows.end()) n = found->second.clocktimes;
        }
        days.append(day_entry(item, day.date, active, n, StatusOrder::kDetail));
    }
    (*entry)["data"] = std::move(days);
    (*entry)["obj"] = item_summary(item);
    // The mere presence of "add" marks an item without an active day in the calendar, also when
    // the calendar is empty. get_all_clockin_detail_by_time drops entries that have this member.
    if (!any_active) (*entry)["add"] = false;
}

}  // namespace

// Single-item form of the detail: it builds the calendar for its own call, so for many items over
// the same dates it is cheaper to build the calendar once and call detail_entry. The "add" mark
// stays in the entry for the caller to handle.
void ClockOtherRepo::get_clockin_detail_by_thread(const ClockinObj& item,
                                                  const std::vector<std::string>& dates,
                                                  const std::map<std::string, Log_Date>& rows,
                                                  Json::Value* entry) {
    detail_entry(item, calendar_days(dates), rows, entry);
}

bool ClockOtherRepo::get_all_clockin_detail_by_time(const std::string& begin_text,
                                                    const std::string& end_text, Json::Value& out) {
    int64_t b = 0;
    int64_t e = 0;
    // The early exits still fill both "data" and "js_statistic", so a refused range has the same
    // output shape as a successful one.
    if (refuse_unwalkable_range(begin_text, end_text, b, e)) {
        out["data"] = Json::Value(Json::arrayValue);
        out["js_statistic"] = statistic_json(Statistic_Info());
        return false;
    }
    // The texts as read: a date text or a number beyond 64 bits never reaches a walk.
    const std::string begin = std::to_string(b);
    const std::string end = std::to_string(e);
    const auto start = std::chrono::steady_clock::now();
    std::vector<ClockinObj> items;
    // The lambda itself can only return true, so a false in `read` comes from guarded.
    const bool read = guarded("ClockOtherRepo::get_all_clockin_detail_by_time", [&] {
        items = database()->get_all_clock_obj_by_time(begin, end, false);
        return true;
    });
    if (!read) {
        out["data"] = Json::Value(Json::arrayValue);
        out["js_statistic"] = statistic_json(Statistic_Info());
        return false;
    }
    // One date for each 24-hour step begun from `begin`. A range from 00:00:00 to 23:59:59 of the
    // same day gives one date, and equal ends give none.
    const std::vector<std::string> dates = get_day_list_between(begin, end);

    // The day rows are read once: the totals are computed from them too, as
    // get_all_clock_statistic would from its own read of the same rows.
    const auto totals_start = std::chrono::steady_clock::now();
    std::map<std::string, Log_Date> rows;
    get_all_full_clock_log_date(rows, StringToInt64(begin), StringToInt64(end));
    // Saved right after the row read because the later steps may change the status. It is put back
    // before returning if it was not ok, so a failed row read stays visible to the caller even
    // though the method returns true.
    const RepoStatus totals_status = status();
    DaysByItem by_item;
    // Regroups the rows by item id. The map is sorted by its key, which begins with the date, so
    // each item's days arrive in date order.
    for (const auto& [key, row] : rows) by_item[row.cid].push_back({row.clockdate, row.clocktimes});
    Statistic_Info totals;
    // Gets every item that was read, including those whose entry is dropped below for having no
    // active day.
    statistic_over_days(items, totals, StringToInt64(begin), StringToInt64(end), by_item,
                        totals_start);

    // The item entries only read the shared rows and days; each writes its own entry. An entry
    // takes some tens of microseconds a month: a helper thread pays off for about 25 items.
    const std::vector<CalendarDay> calendar = calendar_days(dates);
    // Sized before the threads start: each writes only the slot of its own index, nothing
    // reallocates, and the order of the items survives whichever thread finishes first.
    std::vector<Json::Value> entries(items.size());
    for_each_index(items.size(), 25,
                   [&](size_t i) { detail_entry(items[i], calendar, rows, &entries[i]); });
    Json::Value data(Json::arrayValue);
    for (Json::Value& entry : entries) {
        // Moving is fine here because each entry is visited once and `entries` is not read again.
        if (!entry.isMember("add")) data.append(std::move(entry));
    }
    if (!totals_status.ok()) set_status(totals_status);
    out["js_statistic"] = statistic_json(totals);
    out["data"] = std::move(data);
    trace_elapsed("ClockOtherRepo::get_all_clockin_detail_by_time", start);
    return true;
}

// `begin` is either a month text such as "2024-02" or a number of seconds. Both `begin` and `end`
// are also results: they come back as the seconds of the range that was used. Only the item whose
// id is `clockid` gets its days; the others are listed with empty "data".
bool ClockOtherRepo::get_all_clockin_detail_by_time_mouth(std::string& begin, std::string& end,
                                                          Json::Value& out, std::string clockid) {
    reset_status();
    // A '-' anywhere selects the month form, so a caller passing seconds has to pass a number
    // without a sign. In the month form the incoming `end` is ignored and replaced.
    if (begin.find('-') != std::string::npos) {
        // Copied because `begin` is overwritten below before `end` is built from the same month
        // text.
        const std::string month_text = begin;
        const int32_t year = StringToInt(month_text.substr(0, 4));
        // substr throws when its start lies beyond the end of the text, so a short text such as
        // "2024" must not reach it. The empty text used instead leads to the empty calendar below.
        const int32_t month = StringToInt(month_text.size() > 5 ? month_text.substr(5, 2) : "");
        const int32_t length = month_length(year, month);
        if (length == 0) {
            // Not a month: an empty calendar.
            out["js_statistic"] = statistic_json(Statistic_Info());
            out["data"] = Json::Value(Json::arrayValue);
            return true;
        }
        begin = std::to_string(epoch_of(month_text + "-01 00:00:00"));
        // The length needs no padding, as a real month has 28 to 31 days: "2024-02" ends at
        // "2024-02-29 23:59:59".
        end = std::to_string(epoch_of(month_text + "-" + std::to_string(length) + " 23:59:59"));
    }
    int64_t b = 0;
    int64_t e = 0;
    if (refuse_unwalkable_range(begin, end, b, e, true)) {
        out["js_statistic"] = statistic_json(Statistic_Info());
        out["data"] = Json::Value(Json::arrayValue);
        return false;
    }
    begin = std::to_string(b);
    end = std::to_string(e);
    std::vector<ClockinObj> items;
    const bool read = guarded_step("ClockOtherRepo::get_all_clockin_detail_by_time_mouth", [&] {
        items = database()->get_all_clock_obj_by_time(begin, end, false);
        return true;
    });
    if (!read) {
        out["js_statistic"] = statistic_json(Statistic_Info());
        out["data"] = Json::Value(Json::arrayValue);
        return false;
    }
    const std::vector<std::string> dates = get_day_list_between(begin, end);
    Json::Value data(Json::arrayValue);
    // Shared by all items of this call. Items clipped to the same window ask for the same weekday
    // counts, which are then worked out once.
    WeekdayCountMemo weekday_counts;
    for (const ClockinObj& item : items) {
        Json::Value entry(Json::objectValue);
        Json::Value days(Json::arrayValue);
        if (item.id != clockid) {
            // For an item that was not asked for, it is enough to know that the window holds a
            // check-in to make; no log rows are read. An item without one is left out, while the
            // chosen item is listed even when none of its days is active.
            if (get_clockin_total_num_by_time(b, e, item, &weekday_counts) < 1) continue;
        } else {
            const std::vector<CalendarDay> calendar = calendar_days(dates);
            const ActiveDays active_day(item);
            std::vector<char> active(calendar.size());
            // The bounds start crossed, so first <= last holds only once an active day has been
            // found; otherwise the prefetch is skipped.
            int64_t first = INT64_MAX;
            int64_t last = INT64_MIN;
            for (size_t i = 0; i < calendar.size(); ++i) {
                active[i] = active_day(calendar[i]);
                if (!active[i]) continue;
                first = std::min(first, calendar[i].evening);
                last = std::max(last, calendar[i].evening);
            }
            // The counts of every active day from one read.
            const auto counts =
                first <= last ? prefetch_day_counts(&item.id, first, last) : std::nullopt;
            for (size_t i = 0; i < calendar.size(); ++i) {
                int n = 0;
                if (active[i]) {
                    // Without prefetched counts the call gets a null pointer in place of the
                    // table. Inactive days skip the call and keep n at 0.
                    log_times_by_time(item.id, calendar[i].evening, n, counts ? &*counts : nullptr);
                }
                days.append(day_entry(item, calendar[i].date, active[i], n, StatusOrder::kMonth));
            }
        }
        entry["data"] = std::move(days);
        entry["obj"] = item_summary(item);
        data.append(std::move(entry));
    }
    Statistic_Info totals;
    // Totals are computed only when no item was chosen; with a clockid, "js_statistic" holds a
    // default Statistic_Info.
    if (clockid.empty()) get_all_clock_statistic(items, totals, b, e);
    out["js_statistic"] = statistic_json(totals);
    out["data"] = std::move(data);
    return true;
}

// Leaves `out` untouched when the text is not a month, so the caller should pass in an initialised
// value.
void ClockOtherRepo::get_month_statistic_by_clockobj(ClockinObj item, std::string month,
                                                     Statistic_Info& out) {
    const int32_t length =
        month_length(StringToInt(month.substr(0, 4)), StringToInt(month.size() > 5 ? month.substr(5, 2) : ""));
    if (length == 0) return;
    const int64_t begin = epoch_of(month + "-01 00:00:00");
    const int64_t end = epoch_of(month + "-" + IntToPaddedString(length, 2) + " 23:59:59");
    get_statistic_by_clockobj(item, out, begin, end);
}

// Plans the twelve month windows first, reads the rows of all of them with one query and then
// computes each month from its share. If that query fails or the year text is unusual, each month
// is worked out by its own call. The result has twelve entries in month order either way.
Json::Value ClockOtherRepo::month_statistics_of_year(const ClockinObj& item,
                                                     const std::string& year) {
    Json::Value months(Json::arrayValue);
    // The windows each month reads, clipped to the item, read at once.
    struct Month {
        std::string text;
        int64_t begin = 0;
        int64_t end = 0;
        int window = -1;  // index of its window, -1 when it reads nothing
    };
    std::vector<Month> plan;
    std::vector<std::pair<int64_t, int64_t>> windows;
    bool plain = true;  // every month as get_month_statistic_by_clockobj works it
    for (int32_t m = 1; m <= 12; ++m) {
        Month month;
        month.text = year + "-" + IntToPaddedString(m, 2);
        const int32_t length = month_length(
            StringToInt(month.text.substr(0, 4)),
            StringToInt(month.text.size() > 5 ? month.text.substr(5, 2) : ""));
        // Happens when the year is not four characters long: "24" gives "24-01", which has nothing
        // at position 5 to read a month from. One such month sends all twelve to the single-month
        // method.
        if (length == 0) plain = false;
        month.begin = epoch_of(month.text + "-01 00:00:00");
        month.end = epoch_of(month.text + "-" + IntToPaddedString(length, 2) + " 23:59:59");
        // Clipping works on copies, because statistic_from_rows is given the bounds of the whole
        // month and only the query uses the clipped ones.
        int64_t b = month.begin;
        int64_t e = month.end;
        if (clip_window_to_item(item, b, e)) {
            // Taken before the window is added, so the size is the index it will get. If January
            // and February have no window, March gets 0 and April 1.
            month.window = static_cast<int>(windows.size());
            windows.emplace_back(b, e);
        }
        plan.push_back(std::move(month));
    }
    std::optional<std::vector<std::vector<Log_Date>>> rows;
    if (plain && !windows.empty()) {
        try {
            rows = database()->get_all_clock_log_date_by_id_windows(item.id, windows);
        } catch (const StoreError&) {
        }
    }
    static const std::vector<Log_Date> kNoRows;
    for (const Month& month : plan) {
        const std::string& month_text = month.text;
        Statistic_Info info;
        // With no windows at all, `rows` is unset but also not needed: every month then has window
        // -1 and takes kNoRows, so the optional is not dereferenced.
        if (plain && (rows || windows.empty())) {
            statistic_from_rows(item, info, month.begin, month.end,
                                month.window >= 0 ? (*rows)[month.window] : kNoRows);
        } else {
            get_month_statistic_by_clockobj(item, month_text, info);
        }
        Json::Value entry(Json::objectValue);
        entry["target_number"] = info.target_number;
        entry["has_clock_number"] = info.has_clock_number;
        entry["year_month"] = month_text;
        months.append(std::move(entry));
    }
    return months;
}

bool ClockOtherRepo::get_all_clockin_detail_by_time_year(const std::string& year,
                                                         Json::Value& out, std::string clockid) {
    const int64_t begin = epoch_of(year + "-01-01 00:00:00");
    const int64_t end = epoch_of(year + "-12-31 23:59:59");
    if (refuse_unwalkable_range(begin, end)) {
        out["data"] = Json::Value(Json::arrayValue);
        out["js_statistic"] = statistic_json(Statistic_Info());
        return false;
    }
    std::vector<ClockinObj> items;
    const bool read = guarded("ClockOtherRepo::get_all_clockin_detail_by_time_year", [&] {
        items = database()->get_all_clock_obj_by_time(std::to_string(begin),
                                                      std::to_string(end), false);
        return true;
    });
    if (!read) {
        out["data"] = Json::Value(Json::arrayValue);
        out["js_statistic"] = statistic_json(Statistic_Info());
        return false;
    }
    Json::Value data(Json::arrayValue);
    // Unlike the month calendar, every item read is listed, whether or not it has a cycle day in
    // the year; only the one matching clockid carries its twelve months.
    for (const ClockinObj& item : items) {
        Json::Value months(Json::arrayValue);
        if (item.id == clockid) months = month_statistics_of_year(item, year);
        Json::Value entry(Json::objectValue);
        entry["data"] = std::move(months);
        entry["obj"] = item_summary(item);
        data.append(std::move(entry));
    }
    Statistic_Info totals;
    // Totals belong to the view without a chosen item; otherwise the default values are written.
    if (clockid.empty() && !items.empty()) get_all_clock_statistic(items, totals, begin, end);
    out["data"] = std::move(data);
    out["js_statistic"] = statistic_json(totals);
    return true;
}
