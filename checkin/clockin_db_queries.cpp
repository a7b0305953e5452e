// The check-in database's list queries: items by time range and state, logs, base data, the
// per-day groups of counted logs and the title search.

#include <algorithm>

#include "base/date_time.h"
#include "checkin/clock_cycle.h"
#include "checkin/clock_now.h"
#include "checkin/clockin_db.h"
#include "checkin/clockin_db_rows.h"

using namespace ClockIn;

namespace {

// The day groups: one row per (local date, item) with at least one counted log, joined to the
// item. Each operation appends its conditions.
const std::string kDayGroups =
    "select * from((select cid, count(*) as clocktimes, date(create_time, 'unixepoch', "
    "'localtime') as\t\tclockdate, create_time as log_create_time from clockin_log where "
    "status = 1  group by clockdate, cid) a  left join clockin b\t\ton a.cid = b.id) where ";

Log_Date read_log_date(const SQLiteQuery& q) {
    Log_Date r;
    r.cid = q.text_value(0);
    r.clocktimes = q.int_value(1);
    r.clockdate = q.text_value(2);
    r.log_create_time = q.int64_value(3);
    // The item's 22 columns follow from position 4.
    r.cycle_type = q.int_value(9);
    r.cycle_weeks = q.text_value(10);
    r.cycle_month = q.text_value(11);
    r.is_migration = q.int_value(12);
    r.clockin_starttime = q.int64_value(13);
    r.clockin_endtime = q.int64_value(14);
    r.repeats = q.int_value(15);
    r.last_clockin_time = q.int64_value(19);
    r.continue_clockin_num = q.int_value(20);
    r.total_clockin_num = q.int_value(21);
    r.history_clockin_num = q.int_value(22);
    return r;
}

void sort_items(std::vector<ClockinObj>& items) {
    if (!items.empty()) std::sort(items.begin(), items.end(), compare_clock_by_tips_times);
}

}  // namespace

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
    std::vector<ClockinObj> items;
    for (SQLiteQuery q = db_.query("select * from ( select * from clockin where " + condition +
                                       " order by create_time ) where deleted=0",
                                   {begin, end});
         !q.at_end(); q.advance()) {
        items.push_back(read_clock_row(q));
    }
    if (sort) sort_items(items);
    return items;
}

std::vector<ClockinObj> ClockInDB::get_all_clock_obj(bool only_modified, bool sort, int type,
                                                     int64_t t) {
    open_data_base();
    std::string sql;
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
            condition = " clockin_endtime< ?1 and clockin_endtime>0  ";
        }
        // A state of 3 or more leaves the condition empty: SQLite refuses the statement.
        if (condition.find("?1") != std::string::npos) values.push_back(static_cast<long long>(t));
        sql = "select * from clockin where ( " + condition + ")  and deleted=0  order by id asc ";
    }
    std::vector<ClockinObj> items;
    for (SQLiteQuery q = db_.query(sql, values); !q.at_end(); q.advance()) {
        items.push_back(read_clock_row(q));
    }
    if (sort) sort_items(items);
    return items;
}

std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj(bool only_modified) {
    open_data_base();
    std::vector<Clockin_Log_Obj> logs;
    const std::string sql = only_modified ? "select * from clockin_log where modifyed=1"
                                          : "select * from clockin_log";
    for (SQLiteQuery q = db_.query(sql, {}); !q.at_end(); q.advance()) {
        Clockin_Log_Obj log;
        read_log_row(q, log);
        logs.push_back(std::move(log));
    }
    return logs;
}

std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj_by_time_of_id(
    const std::string& cid, int64_t begin, int64_t end) {
    open_data_base();
    std::vector<Clockin_Log_Obj> logs;
    for (SQLiteQuery q = db_.query("select * from clockin_log where    status=1  and create_time "
                                   "between ? and ?  and cid=? order by create_time desc ",
                                   {static_cast<long long>(begin), static_cast<long long>(end),
                                    cid});
         !q.at_end(); q.advance()) {
        Clockin_Log_Obj log;
        read_log_row(q, log);
        logs.push_back(std::move(log));
    }
    return logs;
}

std::vector<Clockin_Log_Obj> ClockInDB::get_all_clock_log_obj_of_id(const std::string& cid) {
    open_data_base();
    std::vector<Clockin_Log_Obj> logs;
    for (SQLiteQuery q = db_.query(
             "select * from clockin_log where cid=? and status=1 order by create_time desc",
             {cid});
         !q.at_end(); q.advance()) {
        Clockin_Log_Obj log;
        read_log_row(q, log);
        logs.push_back(std::move(log));
    }
    return logs;
}

std::vector<Clockin_Icon_Obj> ClockInDB::get_all_clock_icon_obj() {
    open_data_base();
    std::vector<Clockin_Icon_Obj> icons;
    for (SQLiteQuery q = db_.query("select * from clockin_icon ", {}); !q.at_end(); q.advance()) {
        icons.push_back(read_icon_row(q));
    }
    return icons;
}

std::vector<Clockin_Icon_Category_Obj> ClockInDB::get_all_clock_icon_category_obj() {
    open_data_base();
    std::vector<Clockin_Icon_Category_Obj> rows;
    for (SQLiteQuery q = db_.query("select * from clockin_icon_category where deleted=0", {});
         !q.at_end(); q.advance()) {
        rows.push_back(read_category_row<Clockin_Icon_Category_Obj>(q));
    }
    return rows;
}

std::vector<Clockin_Template_Obj> ClockInDB::get_all_template_obj() {
    open_data_base();
    std::vector<Clockin_Template_Obj> rows;
    for (SQLiteQuery q = db_.query("select * from clockin_template where deleted=0", {});
         !q.at_end(); q.advance()) {
        rows.push_back(read_template_row(q));
    }
    return rows;
}

std::vector<Clockin_Template_Category_Obj> ClockInDB::get_all_template_category_obj() {
    open_data_base();
    std::vector<Clockin_Template_Category_Obj> rows;
    for (SQLiteQuery q = db_.query("select * from clockin_template_category where deleted=0", {});
         !q.at_end(); q.advance()) {
        rows.push_back(read_category_row<Clockin_Template_Category_Obj>(q));
    }
    return rows;
}

int32_t ClockInDB::get_clock_log_times_of_day(const std::string& cid, int64_t t) {
    open_data_base();
    SQLiteQuery q = db_.query(
        "select count(*)  as clockin_times, date(create_time, 'unixepoch', 'localtime')  "
        "clockin_date  from clockin_log where status = 1 and cid = ? and  clockin_date =?",
        {cid, date_text(t)});
    if (q.at_end()) return 0;
    return q.int_value(0);
}

std::vector<Log_Date> ClockInDB::read_log_dates(const std::string& conditions,
                                                const SQLiteValues& values) {
    open_data_base();
    std::vector<Log_Date> rows;
    for (SQLiteQuery q = db_.query(kDayGroups + conditions, values); !q.at_end(); q.advance()) {
        rows.push_back(read_log_date(q));
    }
    return rows;
}

std::vector<Log_Date> ClockInDB::get_all_clock_log_date(int64_t begin, int64_t end,
                                                        bool ascending) {
    const std::string direction = ascending ? "asc" : "desc";
    if (begin != 0) {
        if (end == 0) end = now_seconds();
        return read_log_dates("   deleted = 0 and log_create_time between ? and ? "
                              "order by cid,clockdate " + direction,
                              {static_cast<long long>(begin), static_cast<long long>(end)});
    }
    return read_log_dates("  deleted = 0   order by cid,clockdate  " + direction, {});
}

std::map<std::string, Log_Date> ClockInDB::get_all_clock_log_date_map(int64_t begin,
                                                                      int64_t end) {
    std::map<std::string, Log_Date> rows;
    for (Log_Date& row : get_all_clock_log_date(begin, end, false)) {
        std::string key = row.clockdate + "-" + row.cid;
        rows.emplace(std::move(key), std::move(row));
    }
    return rows;
}

std::vector<Log_Date> ClockInDB::get_all_clock_log_date_by_id(int64_t begin, int64_t end,
                                                              const std::string& cid) {
    if (begin != 0) {
        if (end == 0) end = now_seconds();
        return read_log_dates("   deleted = 0 and cid = ? and log_create_time between ? and ? "
                              "order by cid,clockdate asc",
                              {cid, static_cast<long long>(begin), static_cast<long long>(end)});
    }
    return read_log_dates("  deleted = 0  and cid = ?  order by cid,clockdate asc", {cid});
}

std::map<std::string, Log_Date> ClockInDB::get_all_full_clock_log_date_by_id(
    const std::string& cid) {
    std::map<std::string, Log_Date> days;
    for (Log_Date& row :
         read_log_dates("clocktimes >= repeats and deleted = 0 and cid = ? and "
                        "log_create_time<= ? order by clockdate desc",
                        {cid, static_cast<long long>(now_seconds())})) {
        std::string key = row.clockdate;
        days.emplace(std::move(key), std::move(row));
    }
    return days;
}

std::map<std::string, Log_Date> ClockInDB::get_all_no_full_clock_log_date_by_id(
    const std::string& cid) {
    std::map<std::string, Log_Date> days;
    for (Log_Date& row : read_log_dates(
             "  clocktimes < repeats and deleted = 0 and cid = ? order by clockdate desc",
             {cid})) {
        std::string key = row.clockdate;
        days.emplace(std::move(key), std::move(row));
    }
    return days;
}

std::vector<ClockinObj> ClockInDB::get_all_clock_obj_by_title(const std::string& text) {
    open_data_base();
    std::vector<ClockinObj> items;
    // The text stands between the two "%" as it is: "%" and "_" inside it are wildcards.
    for (SQLiteQuery q = db_.query("select *,lower(title) as titles from clockin where titles "
                                   "like ? and deleted=0 ",
                                   {"%" + text + "%"});
         !q.at_end(); q.advance()) {
        items.push_back(read_clock_row(q));
    }
    return items;
}
