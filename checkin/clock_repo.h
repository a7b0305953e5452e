#pragma once
// ClockOtherRepo: the check-in repository. It turns page-level requests into ClockInDB calls,
// stamps what only this side decides (ids, creation and change times, the change flag, the
// creating platform, the target), validates intervals, keeps the derived counts of an item
// up to date after every change of its logs, and computes the statistics and calendars.
//
// Usage:
//   auto repo = std::make_shared<ClockOtherRepo>(std::make_shared<ClockInDB>(data_dir, uid));
//   if (!repo->create_local_clock_log(item_id)) use(repo->status());   // same thread
//
// Error convention (every operation unless it says otherwise): the calling thread's status
// becomes {0, "OK"} on entry; a ClockinDBException or SQLiteException is logged under the
// operation's name and kept as the status, and the operation returns false (or an empty or
// zero result). Rule failures set their own codes (1: an interval without a check-in day,
// -1: cancelling a log of another day). Nothing of the database escapes.
//
// Threads: any thread may call. Log writes with their item refresh, and item creation and
// editing, are serialised by one lock so that two threads cannot lose each other's counts.
// The statistics start one plain thread per item and join them before returning.

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <json/value.h>

#include "checkin/clock_cycle.h"
#include "checkin/clockin_db.h"
#include "storage/record_clock.h"
#include "storage/repo_base.h"

namespace ClockIn {

// One item's statistics over a range (all zero and empty when built).
struct Statistic_Info {
    int32_t target_number = 0;         // repeats x check-in days in the range
    int32_t has_clock_number = 0;      // done check-ins, each day counted up to repeats
    int32_t highest_clock_number = 0;  // longest run of completely done check-in days
    int32_t current_clock_number = 0;  // run ending at the latest check-in day up to now
    int32_t spare_number = 0;
    int32_t has_clock_days = 0;        // completely done days
    CycleDateMap target_days;          // the check-in days of the range (keys)
    std::string has_clock_day_list;    // "2024-03-01,2024-03-02," : the completely done days
};

// The longest and the trailing run of `history` (ascending cycle dates up to today) whose
// dates are all in `full`; a trailing `today` that is not full does not break the current run.
struct RunCounts {
    int32_t longest = 0;
    int32_t current = 0;
};
RunCounts count_runs(const std::vector<std::string>& history, const std::vector<std::string>& full,
                     const std::string& today);
// The same over marks of the history's dates (true: full); `ends_today`: its last date is today.
RunCounts runs_of_marks(const std::vector<char>& done, bool ends_today);
// The keys of `days` whose midnight is not after now, ascending.
std::vector<std::string> days_up_to_now(const CycleDateMap& days, int64_t now);

// The one-item statistics' window: begin raised to the item's start, end lowered to an earlier
// item end (an item end of 0 is open); false when nothing is left.
bool clip_window_to_item(const ClockinObj& item, int64_t& begin, int64_t& end);
// begin raised to the item's start; end 0 becomes now, else lowered to an earlier item end.
void clip_range_to_clockobj(int64_t& begin, int64_t& end, ClockinObj item);
// Done check-ins of the item in the rows (rows of other items are skipped; days that are no
// cycle day in the item's interval count nowhere). day_list receives the full days; each full
// day adds 1 to full_days. The result is also stored in item.has_clock_times.
int32_t get_has_clock_number_of_logs(const std::vector<Log_Date>& rows, ClockinObj& item,
                                     std::string& day_list, int64_t begin, int64_t end,
                                     int32_t& full_days);

// Whether the item's interval holds every configured day; otherwise the message for the user.
bool is_valid_clockin_interval(ClockinObj item, std::string& message);
// "内不存在打卡日期" + each missing day's text and "," + "请选择合理的日期创建打卡".
std::string get_missing_days_message(const std::vector<std::string>& missing, int32_t cycle_type);

}  // namespace ClockIn

// One item's day counts, written by its thread.
struct Clock_Info {
    int32_t clock_day = 0;
    int32_t spare_number = 0;
    std::string clock_id;
    ClockIn::ClockinObj* clockobj = nullptr;
};

class ClockOtherRepo : public RepoBase {
public:
    // Day rows in short (date and count), by item id, oldest first.
    using DaysByItem = std::unordered_map<std::string, std::vector<ClockIn::DayCount>>;

    explicit ClockOtherRepo(std::shared_ptr<ClockInDB> database);

    // ---- Items, icons, templates -----------------------------------------------------------
    bool up_insert_clock(const ClockIn::ClockinObj& item);
    // An item that is not there (id in any case) is refused: {1, "find_clockin_item 对象失败,请检查"}.
    bool delete_clock(const std::string& id);
    // True whether or not the item exists (out unchanged when it does not).
    bool find_clock_in_by_id(const std::string& id, ClockIn::ClockinObj& out);
    bool get_all_clock_obj(std::vector<ClockIn::ClockinObj>& out, int onlymodify);
    // Items overlapping [btime, etime]; type "day" fills clock_time for the date of btime.
    bool get_all_clock_obj_by_time(std::vector<ClockIn::ClockinObj>& out,
                                   const std::string& btime, const std::string& etime,
                                   std::string type);
    bool get_clock_log_times_by_time(const std::string& cid, int64_t time, int& count);
    bool get_all_clock_obj_and_clock_day(std::vector<ClockIn::ClockinObj>& out, int status);

    bool up_insert_clock_icon(const ClockIn::Clockin_Icon_Obj& icon);
    bool get_all_clock_icon_obj(std::vector<ClockIn::Clockin_Icon_Obj>& out);
    bool up_insert_clock_icon_category(const ClockIn::Clockin_Icon_Category_Obj& category);
    bool get_all_clock_icon_category_obj(std::vector<ClockIn::Clockin_Icon_Category_Obj>& out);
    bool up_insert_clock_template(const ClockIn::Clockin_Template_Obj& t);
    bool get_all_template_obj(std::vector<ClockIn::Clockin_Template_Obj>& out);
    // False (status OK) when no template has the id.
    bool find_one_template_obj_by_id(int id, ClockIn::Clockin_Template_Obj& out);
    bool up_insert_clock_template_category(const ClockIn::Clockin_Template_Category_Obj& c);
    bool get_all_template_category_obj(std::vector<ClockIn::Clockin_Template_Category_Obj>& out);

    // ---- Per-day rows ----------------------------------------------------------------------
    bool get_all_full_clock_log_date(std::vector<ClockIn::Log_Date>& out, int64_t begin,
                                     int64_t end, int asc);
    bool get_all_full_clock_log_date(std::map<std::string, ClockIn::Log_Date>& out,
                                     int64_t begin, int64_t end);
    bool get_all_full_clock_log_date_id(std::vector<ClockIn::Log_Date>& out, int64_t begin,
                                        int64_t end, std::string cid);
    // The item's counting full days as "date,date,"; false when the item does not exist.
    bool get_all_full_clock_log_date_by_id(const std::string& id, std::string& days);
    // The item's counting partial days and the sum of their check-ins.
    bool get_all_no_full_clock_log_date_by_id(const std::string& id, std::string& days,
                                              int& times);

    // ---- Statistics ------------------------------------------------------------------------
    int32_t get_has_clock_number(ClockIn::ClockinObj& item, std::string& day_list, int64_t begin,
                                 int64_t end, int32_t& full_days);
    int32_t get_clock_day_by_thread(const std::vector<ClockIn::Log_Date>& rows,
                                    ClockIn::ClockinObj item, std::string& day_list,
                                    int64_t begin, int64_t end, Clock_Info* info);
    void get_statistic_by_clockobj(const ClockIn::ClockinObj& item, ClockIn::Statistic_Info& out,
                                   int64_t begin, int64_t end);
    void get_statistic_by_clockobj(const std::vector<ClockIn::Log_Date>& rows,
                                   const ClockIn::ClockinObj& item, ClockIn::Statistic_Info& out,
                                   int64_t begin, int64_t end);
    int32_t get_statistic_by_clockobj_by_thread(const std::vector<ClockIn::Log_Date>& rows,
                                                ClockIn::ClockinObj item,
                                                ClockIn::Statistic_Info* out, int64_t begin,
                                                int64_t end);
    // Sums target and done check-ins into out, maxima of the runs; always 1.
    int32_t get_all_clock_statistic(const std::vector<ClockIn::ClockinObj>& items,
                                    ClockIn::Statistic_Info& out, int64_t begin, int64_t end);
    // {"data": [{"obj", "js_statistic"}...]} for the items overlapping [begin, end].
    bool get_all_clock_in_detail_by_time(Json::Value& out, int64_t begin, int64_t end);

    // ---- Day counts ------------------------------------------------------------------------
    int32_t get_clockin_count_of_day(int64_t t, const ClockIn::ClockinObj& item);
    int32_t get_clockin_clocked_count(ClockIn::ClockinObj item);
    bool get_clockin_clocked_count_and_count_of_day(const std::string& id, int64_t t, int& life,
                                                    int& day);
    // Longest run; `current` and `target` receive the current run and the target.
    int32_t get_history_clockin_num(const std::string& id, int& current, int& target);
    bool is_valid_clock_log_day_check(int64_t t, const std::string& id);

    // ---- Logs and item refresh -------------------------------------------------------------
    bool create_local_clock_log(const std::string& cid);
    bool cancel_clock_log(const std::string& log_id, std::string& cid, int status);
    bool up_insert_clock_log(const ClockIn::Clockin_Log_Obj& log);
    bool up_insert_clock_log_arr(std::string logs, std::map<std::string, std::string>& ids);
    bool get_all_clock_log_obj(std::vector<ClockIn::Clockin_Log_Obj>& out, int onlymodify);
    bool get_all_clock_log_obj_by_time(std::vector<ClockIn::Clockin_Log_Obj>& out, int64_t begin,
                                       int64_t end);
    bool get_all_clock_log_obj_by_time_of_id(std::vector<ClockIn::Clockin_Log_Obj>& out,
                                             const std::string& id, int64_t begin, int64_t end);
    bool update_clock_last_clock_log(const std::string& cid);

    // ---- Item creation and editing ---------------------------------------------------------
    // An item that is not there is refused as delete_clock refuses it.
    bool edit_local_clock_in(ClockIn::ClockinObj& item);
    bool create_local_clock_item(ClockIn::ClockinObj& item);

    // ---- Notices and day tasks -------------------------------------------------------------
    bool get_all_notice_clock_obj_by_time(std::vector<ClockIn::ClockinObj>& out,
                                          const std::string& btime, const std::string& etime,
                                          bool isTg, std::string id);
    bool get_one_notice_clock_obj_by_id(std::vector<ClockIn::ClockinObj>& out, std::string id);
    bool get_clock_in_task(int64_t begin, int64_t end, Json::Value& out);

    // ---- Calendars -------------------------------------------------------------------------
    // The three calendars and get_clock_in_task walk their range day by day: a range they cannot
    // serve at once is refused first, with code 4 and false (refuse_unwalkable_range).
    bool get_all_clockin_detail_by_time(const std::string& begin, const std::string& end,
                                        Json::Value& out);
    // begin: "YYYY-MM" (replaced by the month's bounds as epoch texts) or epoch text.
    bool get_all_clockin_detail_by_time_mouth(std::string& begin, std::string& end,
                                              Json::Value& out, std::string clockid);
    bool get_all_clockin_detail_by_time_year(const std::string& year, Json::Value& out,
                                             std::string clockid);
    void get_clockin_detail_by_thread(const ClockIn::ClockinObj& item,
                                      const std::vector<std::string>& dates,
                                      const std::map<std::string, ClockIn::Log_Date>& rows,
                                      Json::Value* entry);
    void get_month_statistic_by_clockobj(ClockIn::ClockinObj item, std::string month,
                                         ClockIn::Statistic_Info& out);

    // ---- Search and base data --------------------------------------------------------------
    bool get_all_clock_obj_by_title(std::vector<ClockIn::ClockinObj>& out, std::string title);
    bool clear_base_data();

    // The most dates an operation that walks a range of days lists: a year, with room for a
    // clock change.
    static constexpr int64_t kMaxWalkedDays = 367;

private:
    // Times outside base_time's supported instants are refused before any day list is built:
    // sets {4, "...[4]: 时间超出支持的范围..."} and answers true when one is.
    bool refuse_unsupported_times(std::initializer_list<int64_t> times);
    // A range an operation walks day by day, checked before any walk: times outside the
    // supported instants (as above), and a range of more than kMaxWalkedDays dates, are refused
    // with {4, ...} and the answer true. A range whose end is before its begin has no dates and
    // passes.
    bool refuse_unwalkable_range(int64_t begin, int64_t end);
    // The same for a range given as texts of decimal epoch seconds (blanks around, a sign and a
    // fraction allowed; the fraction is dropped), read into `begin` and `end`. A text that is no
    // such number (empty, "true", a date text, a number beyond 64 bits) is refused the same way;
    // with `empty_end_is_zero` an empty end reads as 0.
    bool refuse_unwalkable_range(const std::string& begin_text, const std::string& end_text,
                                 int64_t& begin, int64_t& end, bool empty_end_is_zero = false);

    std::shared_ptr<ClockInDB> database() const { return db<ClockInDB>(); }
    // Reads the item; false (and the debug record for `site`) when it does not exist. Database
    // failures propagate.
    bool read_item(const std::string& id, ClockIn::ClockinObj& out, const char* site);
    void fill_notice_counts(ClockIn::ClockinObj& item);
    // Reads made once for a whole operation instead of once per item or day. Each is a plain
    // read (no status) that gives nullopt when it fails; the operation then reads item by item
    // as before, which records the failure.
    using DayCounts = std::map<std::string, std::map<std::string, int32_t>>;
    struct ItemDays {
        std::map<std::string, ClockIn::Log_Date> full;
        std::map<std::string, ClockIn::Log_Date> not_full;
    };
    std::optional<DayCounts> prefetch_day_counts(const std::string* cid, int64_t begin,
                                                 int64_t end);
    std::optional<ItemDays> prefetch_item_days(const std::string& id);
    // The operations of the same names over prefetched rows (none: read as usual), with the
    // same status on the calling thread.
    bool log_times_by_time(const std::string& cid, int64_t time, int& count,
                           const DayCounts* counts);
    bool full_days_by_id(const std::string& id, std::string& days, const ItemDays* rows);
    bool not_full_days_by_id(const std::string& id, std::string& days, int& times,
                             const ItemDays* rows);
    int32_t history_runs(const std::string& id, int& current, int& target, const ItemDays* rows);
    // get_statistic_by_clockobj (the form that reads) with the item's rows of the clipped
    // window already read.
    void statistic_from_rows(const ClockIn::ClockinObj& item, ClockIn::Statistic_Info& out,
                             int64_t begin, int64_t end, const std::vector<ClockIn::Log_Date>& rows);
    // The target and done numbers of each month of the year for the chosen item.
    Json::Value month_statistics_of_year(const ClockIn::ClockinObj& item, const std::string& year);
    // get_all_clock_statistic over rows already read (the time log counts from `start`).
    void statistic_over_days(const std::vector<ClockIn::ClockinObj>& items,
                             ClockIn::Statistic_Info& out, int64_t begin, int64_t end,
                             const DaysByItem& days, std::chrono::steady_clock::time_point start);
    // The rows of get_all_full_clock_log_date (ascending) in short, by item id (none when the
    // read fails); the status as that read leaves it.
    bool read_day_counts(std::shared_ptr<const DaysByItem>& out, int64_t begin, int64_t end);

    std::recursive_mutex write_mutex_;  // log writes with their refresh; item create and edit
};
