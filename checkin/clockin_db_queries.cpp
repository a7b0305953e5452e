// The check-in database's list queries: items by time range and state, logs, base data, the
// per-day groups of counted logs and the title search.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_map>

#include "base/date_time.h"
#include "base/string_helpers.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"
#include "checkin/clockin_db.h"
#include "checkin/clockin_db_rows.h"
#include "checkin/clockin_day_groups.h"
#include "storage/stored_id.h"

using namespace ClockIn;

namespace {

// Ties in both sort keys come out in no fixed order, because std::sort is not stable.
void sort_items(std::vector<ClockinObj>& items) {
    if (!items.empty()) std::sort(items.begin(), items.end(), compare_clock_by_tips_times);
}

// Every row of the statement, read by `read`, in order.
template <class Read>
auto query_rows(SQLiteDB& db, const std::string& sql, const SQLiteValues& values, Read read) {
    // The element type is whatever `read` returns for a query. The loop reads before it first
    // advances, so a new query must already stand on its first row; an empty result gives an empty
    // vector.
    std::vector<std::invoke_result_t<Read&, SQLiteQuery&>> rows;
    for (SQLiteQuery q = db.query(sql, values); !q.at_end(); q.advance()) rows.push_back(read(q));
    return rows;
}

// Every row of a base-data list, read by `read`.
template <class Read>
auto all_base_rows(ClockInDB& store, const char* sql, Read read) {
    // The connection may still be closed at this point, and connection() only hands it out without
    // opening it.
    store.open_data_base();
    return query_rows(store.connection(), sql, {}, read);
}

// Adapts read_log_row, which fills an existing object, to the reader that query_rows expects,
// which returns its row by value.
Clockin_Log_Obj log_row(SQLiteQuery& q) {
    Clockin_Log_Obj log;
    read_log_row(q, log);
    return log;
}

}  // namespace

// The five alternatives cover the ways an interval can meet the range. For 100 to 200, an item
// from 120 to 250 matches the first, 50 to 250 the second, 120 to 150 the third and 50 to 150 the
// last. An end of 0 means open-ended, so 50 to 0 matches the fourth. The range texts are bound
// once and reused through ?1 and ?2.
std::vector<ClockinObj> ClockInDB::get_all_clock_obj_by_time(const std::string& begin,
                                                             const std::string& end, bool sort) {
    open_data_base();
    // ?1 is the range's begin, ?2 its end; the texts compare as numbers against the columns.
    const std::string condition =
        "(clockin_starttime >= ?1 and clockin_starttime<=?2  and clockin_endtime>0 and  "
        "clockin_endtime>=?2) or "
        "(clockin_starttime <= ?1  and clockin_endtime>0 and clockin_endtime>=?2) or "
        "(clockin_starttime>= ?1 and clockin_endtime>0  and clockin_endtime<=?2) or "
        "(clockin_starttime<=?2 and clockin_endtime= 0) or "
        "(clockin_starttime<=?1 and clockin_endtime>0  and clockin_endtime>=?1 and "
        "clockin_endtime<=?2) ";
    std::vector<ClockinObj> items = query_rows(
        db_, "select * from ( select * from clockin where " + condition +
                 " order by create_time ) where deleted=0",
        {begin, end}, read_clock_row);
    // This replaces the create_time order of the statement with the tips_times order, in which the
    // newer create_time comes first among equals.
    if (sort) sort_items(items);
    return items;
}

// Builds one of several statements and reads its rows with read_clock_row. With only_modified set,
// `type` and `t` play no part and deleted items are included, so that soft deletes show up as
// changes too.
std::vector<ClockinObj> ClockInDB::get_all_clock_obj(bool only_modified, bool sort, int type,
                                                     int64_t t) {
    open_data_base();
    std::string sql;
    // Stays empty for the statements without ?1 (only_modified, or a negative type), since SQLite
    // refuses to bind a parameter that a statement does not have.
    SQLiteValues values;
    if (only_modified) {
        sql = "select * from clockin where modifyed=1 order by id asc";
    } else {
        std::string condition;
        if (type < 0) {
            condition = " 1=1  ";
        } else if (type == 0) {
            condition = " (clockin_endtime=0 and clockin_starttime<=?1)  or clockin_endtime>=?1";
        } else if (type == 1) {
            condition = " clockin_starttime>?1";
        } else if (type == 2) {
            // The test for an end above 0 keeps open-ended items out. At t = 150 an item that
            // ended at 149 is returned, one that ends at 150 is not, and one with end 0 never is.
            condition = " clockin_endtime< ?1 and clockin_endtime>0  ";
        }
        // A state of 3 or more leaves the condition empty: SQLite refuses the statement.
        if (condition.find("?1") != std::string::npos) values.push_back(static_cast<long long>(t));
        // The parentheses around the condition are needed: AND binds tighter than OR, so without
        // them the deleted filter would apply only to the last alternative of state 0.
        sql = "select * from clockin where ( " + condition + ")  and deleted=0  order by id asc ";
    }
    std::vector<ClockinObj> items = query_rows(db_, sql, values, read_clock_row);
    if (sort) sort_items(items);
    return items;
}

std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj(bool only_modified) {
    open_data_base();
    const std::string sql = only_modified ? "select * from clockin_log where modifyed=1"
                                          : "select * from clockin_log";
    return query_rows(db_, sql, {}, log_row);
}

// The three placeholders are positional, so the values must stay in the order begin, end, id.
// BETWEEN includes both limits, and a begin after the end gives no rows.
std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj_by_time_of_id(
    const std::string& cid, int64_t begin, int64_t end) {
    open_data_base();
    return query_rows(db_,
                      "select * from clockin_log where    status=1  and create_time "
                      "between ? and ?  and cid=? order by create_time desc ",
                      {static_cast<long long>(begin), static_cast<long long>(end), fold_id(cid)},
                      log_row);
}

std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj_of_id(const std::string& cid) {
    open_data_base();
    return query_rows(db_,
                      "select * from clockin_log where cid=? and status=1 order by create_time desc",
                      {fold_id(cid)}, log_row);
}

// Takes every row of the table, while the other three base-data lists leave out rows marked
// deleted.
std::vector<Clockin_Icon_Obj> ClockInDB::get_all_clock_icon_obj() {
    return all_base_rows(*this, "select * from clockin_icon ", read_icon_row);
}

std::vector<Clockin_Icon_Category_Obj> ClockInDB::get_all_clock_icon_category_obj() {
    return all_base_rows(*this, "select * from clockin_icon_category where deleted=0",
                         read_category_row<Clockin_Icon_Category_Obj>);
}

std::vector<Clockin_Template_Obj> ClockInDB::get_all_template_obj() {
    return all_base_rows(*this, "select * from clockin_template where deleted=0", read_template_row);
}

std::vector<Clockin_Template_Category_Obj> ClockInDB::get_all_template_category_obj() {
    return all_base_rows(*this, "select * from clockin_template_category where deleted=0",
                         read_category_row<Clockin_Template_Category_Obj>);
}

// Asks for the range from t to t, which makes the count exact for the local date of t. The result
// can hold neighbouring dates too, because the scan reads a margin around the range, so the day is
// looked up by its text. Logs of a deleted item count as well.
int32_t ClockInDB::get_clock_log_times_of_day(const std::string& cid, int64_t t) {
    // The logs of the item whose local date (as the day groups write it) is that of t.
    const auto counts = get_clock_log_times_by_day(&cid, t, t);
    // The map is keyed by the id as the scan gives it, so the caller's id is folded before the
    // lookup.
    auto item = counts.find(fold_id(cid));
    if (item == counts.end()) return 0;
    auto day = item->second.find(date_text(t));
    return day == item->second.end() ? 0 : day->second;
}

// ---------------------------------------------------------------------------------------------
// Day groups
//
// The groups are those of the grouped statement
//   select * from ((select cid, count(*) as clocktimes, date(create_time, 'unixepoch',
//   'localtime') as clockdate, create_time as log_create_time from clockin_log where status = 1
//   group by clockdate, cid) a left join clockin b on a.cid = b.id) where deleted = 0 ...
// computed from one ordered scan (DayGroupScan): the same rows, the same log_create_time (the
// group's first log in table order, the row SQLite takes for the bare column) and the same
// orders, without grouping every log of the table in SQL.

struct ClockInDB::DayGroupQuery {
    enum class Days { kAll, kFull, kNotFull };
    // Items come in ascending byte order of their ids in both cases; only the direction of the
    // dates within an item changes.
    enum class Order { kByCidThenDateAsc, kByCidThenDateDesc };
    // Borrowed, not copied: the caller's string must live until the read is over.
    const std::string* cid = nullptr;  // one item only
    bool windowed = false;             // log_create_time between begin and end
    int64_t begin = 0;
    int64_t end = 0;
    Days days = Days::kAll;
    // Must be set together with kFull. Left at 0, it would reject every day whose first log lies
    // after the epoch.
    int64_t now = 0;                   // full days: log_create_time not after it
    Order order = Order::kByCidThenDateAsc;
    // Without a window, logs outside [scan_lower, scan_upper] may be left unread.
    std::optional<int64_t> scan_lower;
    // Both bounds are ignored when `windowed` is set, and an empty one leaves that side open. They
    // only limit what is read and do not filter groups, so days near a bound may carry partial
    // counts and the caller has to drop them itself.
    std::optional<int64_t> scan_upper;

    // The window [begin, end] of the reads' arguments: none for begin 0, up to now for end 0.
    void set_window(int64_t from, int64_t to) {
        // A begin of 0 makes the end irrelevant: (0, 500) takes every day, just as (0, 0) does.
        if (from == 0) return;
        windowed = true;
        begin = from;
        // The current time is fixed here, once, so every group of the read is tested against the
        // same end.
        end = to != 0 ? to : now_seconds();
    }
};

namespace {

// Adds the scan margin without signed overflow, which is undefined behaviour in C++. A sum can
// only overflow when both operands have the same sign, so the sign of b tells which limit to
// return: INT64_MAX plus a positive margin stays INT64_MAX.
int64_t saturating_add(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

// The item columns a day group carries, from the undeleted items.
std::unordered_map<std::string, Log_Date> read_group_items(SQLiteDB& db, const std::string* id) {
    // Only undeleted items are selected, and that is what later removes the day groups of deleted
    // or unknown items. The id must stay column 0, since it becomes the map key.
    std::string sql =
        "select id, cycle_type, cycle_weeks, cycle_month, is_migration, clockin_starttime, "
        "clockin_endtime, repeats, last_clockin_time, continue_clockin_num, total_clockin_num, "
        "history_clockin_num from clockin where deleted = 0";
    SQLiteValues values;
    if (id) {
        sql += " and id = ?";
        values.emplace_back(fold_id(*id));
    }
    std::unordered_map<std::string, Log_Date> items;
    for (SQLiteQuery q = db.query(sql, values); !q.at_end(); q.advance()) {
        using R = Log_Date;
        R r;
        // Columns are matched to members by position from column 1 on, so this list and the select
        // list above must keep the same order.
        read_columns_from(q, 1, r, &R::cycle_type, &R::cycle_weeks, &R::cycle_month, &R::is_migration,
                          &R::clockin_starttime, &R::clockin_endtime, &R::repeats,
                          &R::last_clockin_time, &R::continue_clockin_num, &R::total_clockin_num,
                          &R::history_clockin_num);
        items.emplace(q.text_value(0), std::move(r));
    }
    return items;
}

// One day group as a row: its item's columns with the group's id, count, date and first log.
Log_Date day_group_row(const DayGroupScan& scan, const Log_Date& item, const DayGroup& g) {
    // The copied item leaves the four group fields at their defaults, and the lines below fill
    // them in.
    Log_Date r = item;
    r.cid = scan.cid(g);
    r.clocktimes = g.count;
    r.clockdate = scan.date(g);
    r.log_create_time = g.first_time;
    return r;
}

// Rows keyed by their date; the first row of a date stays.
std::map<std::string, Log_Date> day_rows_by_date(std::vector<Log_Date> rows) {
    std::map<std::string, Log_Date> days;
    for (Log_Date& row : rows) {
        // The key is copied out first because the row it comes from is moved into the map by the
        // next statement.
        std::string key = row.clockdate;
        days.emplace(std::move(key), std::move(row));
    }
    return days;
}

}  // namespace

template <class Reserve, class Emit>
void ClockInDB::for_each_day_group(const DayGroupQuery& query, Reserve&& reserve, Emit&& emit) {
    // Reads the items, scans the logs, filters the groups, sorts them and hands them over item by
    // item. `reserve` is called once with the number of kept groups, before the first `emit`.
    // `emit` is called once per item that kept at least one group, so its vector is never empty.
    // The group pointers belong to the local scan and must not be kept after the callback.
    open_data_base();
    // Held until the last callback returns, so no other thread can run a statement on this
    // connection between the item read and the log scan. The mutex is recursive, which lets
    // shared_day_counts call in while it holds the lock itself.
    std::unique_lock<std::recursive_mutex> hold = db_.lock();
    const auto items = read_group_items(db_, query.cid);
    DayGroupScan scan(db_);
    if (query.windowed) {
        // The scan is wider than the window so that a day cut by one of its edges is still counted
        // whole. Days that were read only because of the margin are dropped by the window test
        // below.
        scan.read(query.cid, saturating_add(query.begin, -kDayGroupMargin),
                  saturating_add(query.end, kDayGroupMargin));
    } else {
        scan.read(query.cid, query.scan_lower, query.scan_upper);
    }

    // The groups of each listed item, items in byte order of their ids.
    std::vector<std::vector<const DayGroup*>> by_cid(scan.cid_count());
    std::vector<const Log_Date*> item_of(scan.cid_count(), nullptr);
    // A null entry in item_of cannot tell "not looked up yet" from "no such item", so this flag
    // records the lookup. Each id is then searched in the map once, however many days it has.
    std::vector<char> looked_up(scan.cid_count(), 0);
    for (const DayGroup& g : scan.groups()) {
        if (!looked_up[g.cid]) {
            looked_up[g.cid] = 1;
            auto found = items.find(scan.cid(g));
            if (found != items.end()) item_of[g.cid] = &found->second;
        }
        const Log_Date* item = item_of[g.cid];
        // No undeleted item has this id. The grouped statement drops such rows too, because
        // `deleted = 0` is not true for the NULLs of an unmatched left join.
        if (!item) continue;
        // The test looks at the group's first log in table order, not at each log, so a day is
        // kept or dropped whole. With a window from 1000, a day stored as 1010 then 990 stays with
        // count 2, while 990 then 1010 is dropped.
        if (query.windowed && !g.first_between(query.begin, query.end)) continue;
        // With repeats 3, a day of three logs is full and a day of two is not. A day with enough
        // logs whose first log lies after `now` is neither full nor partial.
        if (query.days == DayGroupQuery::Days::kFull &&
            (g.count < item->repeats || !g.first_not_after(query.now))) {
            continue;
        }
        if (query.days == DayGroupQuery::Days::kNotFull && !(g.count < item->repeats)) continue;
        by_cid[g.cid].push_back(&g);
    }
    // Only items with kept groups enter the order, which guarantees `emit` both a non-empty vector
    // and a non-null item.
    std::vector<uint32_t> cid_order;
    for (uint32_t c = 0; c < by_cid.size(); ++c) {
        if (!by_cid[c].empty()) cid_order.push_back(c);
    }
    std::sort(cid_order.begin(), cid_order.end(),
              [&](uint32_t a, uint32_t b) { return scan.cid_text(a) < scan.cid_text(b); });
    // Descending order swaps the operands instead of negating the result. A negated comparison
    // would put two equal dates before each other, which breaks the strict ordering std::sort
    // requires.
    const bool descending = query.order == DayGroupQuery::Order::kByCidThenDateDesc;
    const auto before = [&](const DayGroup* a, const DayGroup* b) {
        return descending ? scan.date_less(*b, *a) : scan.date_less(*a, *b);
    };
    size_t total = 0;
    for (uint32_t c : cid_order) total += by_cid[c].size();
    reserve(total);
    for (uint32_t c : cid_order) {
        std::vector<const DayGroup*>& groups = by_cid[c];
        // Logs are mostly stored in time order, so the groups mostly come sorted.
        if (!std::is_sorted(groups.begin(), groups.end(), before)) {
            std::sort(groups.begin(), groups.end(), before);
        }
        emit(scan, *item_of[c], groups);
    }
}

// Flattens the groups into rows that own their data, so they outlive the scan.
std::vector<Log_Date> ClockInDB::read_day_groups(const DayGroupQuery& query) {
    std::vector<Log_Date> rows;
    for_each_day_group(query, [&](size_t total) { rows.reserve(total); },
                       [&](const DayGroupScan& scan, const Log_Date& item,
                                  const std::vector<const DayGroup*>& groups) {
        for (const DayGroup* g : groups) rows.push_back(day_group_row(scan, item, *g));
    });
    return rows;
}

ClockInDB::DayCountsByItem ClockInDB::get_all_clock_log_day_counts(int64_t begin, int64_t end) {
    // Returns a copy of the shared map, which the caller may change without touching the kept
    // counts.
    return *shared_day_counts(begin, end);
}

// Returns the kept counts when stamp, window and time zone all match, and otherwise computes them
// and keeps them in place of the last ones. The lock is held from the stamp check to the store,
// because it also guards day_counts_.
std::shared_ptr<const ClockInDB::DayCountsByItem> ClockInDB::shared_day_counts(int64_t begin,
                                                                               int64_t end) {
    open_data_base();
    auto hold = db_.lock();
    // The zone is part of the key because the same logs fall on other local dates under another
    // TZ, even though the file has not changed.
    const char* zone = std::getenv("TZ");
    const std::string time_zone = zone ? zone : "\n";  // "\n": unset
    // A window that ends now moves with the clock: not kept.
    const bool keep = begin == 0 || end != 0;
    // Taken before the logs are read, so the counts are never filed under a stamp later than their
    // data. Without a stamp the kept counts are neither used nor replaced: a window of (100, 0) is
    // computed afresh each time, while (0, 0) can be kept.
    const std::optional<ChangeStamp> stamp = keep ? ChangeStamp::of(db_) : std::nullopt;
    DayCountsMemo& memo = day_counts_;
    if (stamp && memo.counts && memo.stamp == stamp && memo.begin == begin && memo.end == end &&
        memo.time_zone == time_zone) {
        return memo.counts;
    }
    DayGroupQuery query;
    query.set_window(begin, end);
    auto counts = std::make_shared<DayCountsByItem>();
    // The total counts day groups, but the map holds one entry per item, so the size is only an
    // estimate: 6400 groups reserve room for 108 items.
    for_each_day_group(query, [&](size_t total) { counts->reserve(total / 64 + 8); },
                       [&](const DayGroupScan& scan, const Log_Date&,
                                  const std::vector<const DayGroup*>& groups) {
        std::vector<DayCount>& days = (*counts)[scan.cid(*groups.front())];
        days.reserve(groups.size());
        for (const DayGroup* g : groups) days.push_back({scan.date(*g), g->count});
    });
    // Only one window is kept. Callers still holding the previous counts keep them alive through
    // their own shared_ptr.
    if (stamp) memo = DayCountsMemo{stamp, begin, end, time_zone, counts};
    return counts;
}

std::vector<Log_Date> ClockInDB::get_all_clock_log_date(int64_t begin, int64_t end,
                                                        bool ascending) {
    DayGroupQuery query;
    query.order = ascending ? DayGroupQuery::Order::kByCidThenDateAsc
                            : DayGroupQuery::Order::kByCidThenDateDesc;
    query.set_window(begin, end);
    return read_day_groups(query);
}

std::map<std::string, Log_Date> ClockInDB::get_all_clock_log_date_map(int64_t begin,
                                                                      int64_t end) {
    std::map<std::string, Log_Date> rows;
    // The direction passed here does not affect the result, since the map sorts by its key: by
    // date first, then by item id, as in "2024-03-07-ab12".
    for (Log_Date& row : get_all_clock_log_date(begin, end, false)) {
        std::string key = row.clockdate + "-" + row.cid;
        rows.emplace(std::move(key), std::move(row));
    }
    return rows;
}

std::vector<Log_Date> ClockInDB::get_all_clock_log_date_by_id(int64_t begin, int64_t end,
                                                              const std::string& cid) {
    DayGroupQuery query;
    query.cid = &cid;
    query.set_window(begin, end);
    return read_day_groups(query);
}

std::map<std::string, Log_Date> ClockInDB::get_all_full_clock_log_date_by_id(
    const std::string& cid) {
    // The descending order is not visible to the caller: the returned map always runs by ascending
    // date.
    DayGroupQuery query;
    query.cid = &cid;
    query.days = DayGroupQuery::Days::kFull;
    query.now = now_seconds();
    query.order = DayGroupQuery::Order::kByCidThenDateDesc;
    return day_rows_by_date(read_day_groups(query));
}

std::map<std::string, Log_Date> ClockInDB::get_all_no_full_clock_log_date_by_id(
    const std::string& cid) {
    // `now` is not set because partial days are chosen by their count alone, so a day whose logs
    // lie in the future is included.
    DayGroupQuery query;
    query.cid = &cid;
    query.days = DayGroupQuery::Days::kNotFull;
    query.order = DayGroupQuery::Order::kByCidThenDateDesc;
    return day_rows_by_date(read_day_groups(query));
}

std::vector<std::vector<Log_Date>> ClockInDB::get_all_clock_log_date_by_id_windows(
    const std::string& cid, const std::vector<std::pair<int64_t, int64_t>>& windows) {
    // A window that begins at 0 takes every day, as the single read does; an end of 0 is now.
    std::vector<std::pair<int64_t, int64_t>> bounds;
    // When this is set, the scan gets no bounds, because a window beginning at 0 needs every day
    // of the item.
    bool everything = windows.empty();
    int64_t lower = INT64_MAX;
    int64_t upper = INT64_MIN;
    for (const auto& [b, e] : windows) {
        const int64_t end = e != 0 ? e : now_seconds();
        bounds.emplace_back(b, end);
        if (b == 0) {
            everything = true;
        } else {
            lower = std::min(lower, b);
            upper = std::max(upper, end);
        }
    }
    DayGroupQuery query;
    query.cid = &cid;
    // One scan covers the span of all windows: (100, 200) and (400, 500) read 100 to 500 plus the
    // margin on both sides. If only reversed windows are given, such as (500, 100), lower exceeds
    // upper and no bounds are set; the test per window then rejects every group.
    if (!everything && lower <= upper) {
        query.scan_lower = saturating_add(lower, -kDayGroupMargin);
        query.scan_upper = saturating_add(upper, kDayGroupMargin);
    }
    // Sized up front, so a window without any day still has its empty list at the same index as in
    // `windows`.
    std::vector<std::vector<Log_Date>> rows(windows.size());
    for_each_day_group(query, [](size_t) {},
                       [&](const DayGroupScan& scan, const Log_Date& item,
                           const std::vector<const DayGroup*>& groups) {
        // Each window is tested on its own, so a day inside two overlapping windows appears in
        // both lists. Dates ascend within each list, as the groups arrive in that order.
        for (size_t w = 0; w < bounds.size(); ++w) {
            for (const DayGroup* g : groups) {
                if (bounds[w].first != 0 && !g->first_between(bounds[w].first, bounds[w].second)) {
                    continue;
                }
                rows[w].push_back(day_group_row(scan, item, *g));
            }
        }
    });
    return rows;
}

void ClockInDB::get_full_and_no_full_clock_log_date_by_id(const std::string& cid,
                                                          std::map<std::string, Log_Date>& full,
                                                          std::map<std::string, Log_Date>& not_full) {
    DayGroupQuery query;
    query.cid = &cid;
    query.order = DayGroupQuery::Order::kByCidThenDateDesc;
    const int64_t now = now_seconds();
    // The results are gathered in local maps and moved out at the end, so a read that throws
    // leaves the caller's maps as they were. On success their earlier contents are replaced, not
    // merged.
    std::map<std::string, Log_Date> full_days;
    std::map<std::string, Log_Date> not_full_days;
    for_each_day_group(query, [](size_t) {},
                       [&](const DayGroupScan& scan, const Log_Date& item,
                           const std::vector<const DayGroup*>& groups) {
        for (const DayGroup* g : groups) {
            const bool is_full = g->count >= item.repeats && g->first_not_after(now);
            const bool is_not_full = g->count < item.repeats;
            // Reached with both false by a day that has enough logs but whose first log lies after
            // now, for example three logs with repeats 2. It goes into neither map.
            if (!is_full && !is_not_full) continue;
            Log_Date r = day_group_row(scan, item, *g);
            std::string key = r.clockdate;
            (is_full ? full_days : not_full_days).emplace(std::move(key), std::move(r));
        }
    });
    full = std::move(full_days);
    not_full = std::move(not_full_days);
}

std::map<std::string, std::map<std::string, int32_t>> ClockInDB::get_clock_log_times_by_day(
    const std::string* cid, int64_t begin, int64_t end) {
    // Works from the log scan alone, without reading the items, which is why logs of deleted items
    // are counted too.
    open_data_base();
    std::unique_lock<std::recursive_mutex> hold = db_.lock();
    DayGroupScan scan(db_);
    // The margin makes the days at both ends of the range complete. Dates reached only through the
    // margin can be cut short, so callers should rely only on dates within the range.
    scan.read(cid, saturating_add(begin, -kDayGroupMargin), saturating_add(end, kDayGroupMargin));
    std::map<std::string, std::map<std::string, int32_t>> counts;
    for (const DayGroup& g : scan.groups()) {
        // A NULL date equals no date text.
        if (scan.date_is_null(g)) continue;
        // Adds instead of assigning, so groups that share an id and a date text are summed.
        counts[scan.cid(g)][scan.date(g)] += g.count;
    }
    return counts;
}

// An empty text becomes the pattern "%%", which matches every undeleted item whose title is not
// NULL. The computed `titles` column follows the table's own columns, so their positions are the
// same as in a plain select.
std::vector<ClockinObj> ClockInDB::get_all_clock_obj_by_title(const std::string& text) {
    open_data_base();
    // The text stands between the two "%" as it is: "%" and "_" inside it are wildcards.
    return query_rows(db_,
                      "select *,lower(title) as titles from clockin where titles "
                      "like ? and deleted=0 ",
                      {"%" + text + "%"}, read_clock_row);
}
