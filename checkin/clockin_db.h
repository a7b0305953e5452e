#pragma once
// ClockInDB: one user's check-in database, the file "<uid>_clockin.db" in the folder <uid>
// under the user data folder it is given, with its six tables (clockin, clockin_log,
// clockin_template, clockin_template_category, clockin_icon_category, clockin_icon).
//
// Usage:
//   auto db = std::make_shared<ClockInDB>(data_dir, "-100");  // the folders, a new file's tables
//   db->up_insert_clock(item);                       // every operation opens the file first
//   std::vector<ClockIn::ClockinObj> live = db->get_all_clock_obj(false, true, -1, 0);
//
// Every operation opens the connection when it is closed (one connection, kept open until the
// object dies) and throws on failure: ClockinDBException for the store's own rules (code 1 for
// an open that leaves the connection closed, code 4 for a bad parameter) and SQLiteException
// for everything SQLite reports. Values are always bound, never spliced into SQL text.
// Nothing is cached: every call reads or writes the file.
//
// Thread-safety: any thread may call; the connection's mutex orders the statements, and the
// batch log upsert holds it from BEGIN to COMMIT or ROLLBACK.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/record_clock.h"
#include "storage/change_stamp.h"
#include "storage/sqlite_db.h"

// The check-in store's own failure: message "<code name>[<code>]: <text>".
// "CLOCKIN_DB_ERR_OK", "CLOCKIN_DB_ERROR_FAILED_TO_OPEN_DB", ..., "UNKNOWN_ERROR".
extern const StoreCodes kClockinDbCodes;
using ClockinDBException = StoreErrorOf<kClockinDbCodes, StoreCodeConstants>;

namespace ClockIn {

// One (local date, item) group of counted check-ins (status 1), with columns of its item.
struct Log_Date {
    std::string cid;
    int32_t clocktimes = 0;        // counted logs of the item on that date
    std::string clockdate;         // "2024-03-07", SQLite's local date of create_time
    int64_t log_create_time = 0;   // create_time of one log of the group
    int32_t cycle_type = 0;
    std::string cycle_weeks;
    std::string cycle_month;
    int32_t is_migration = 0;
    int64_t clockin_starttime = 0;
    int64_t clockin_endtime = 0;
    int32_t repeats = 0;
    int64_t last_clockin_time = 0;
    int32_t continue_clockin_num = 0;
    int32_t total_clockin_num = 0;
    int32_t history_clockin_num = 0;
};

// A day group in short: its date and its counted logs.
struct DayCount {
    std::string clockdate;
    int32_t clocktimes = 0;
};

}  // namespace ClockIn

class ClockInDB {
public:
    // Makes `data_dir` (the user data folder) and the user's folder (one level each). A new file
    // is created with the six tables; an existing one is opened and checked (open_store_file):
    // a file without its tables gets the missing ones (one warn record). Throws SQLiteException
    // when the file cannot be opened or read (one error record naming the file) or its tables
    // cannot be made (a file made here is removed first).
    ClockInDB(const std::string& data_dir, const std::string& user_id);
    ~ClockInDB();
    ClockInDB(const ClockInDB&) = delete;
    ClockInDB& operator=(const ClockInDB&) = delete;

    const std::string& database_path() const { return database_path_; }
    SQLiteDB& connection() { return db_; }
    const std::string& user_id() const { return user_id_; }

    // Opens the connection when it is closed. A failed open is logged with the file and leaves
    // the connection closed, so the next operation tries again.
    void open_data_base();

    // ---- Rows ---------------------------------------------------------------------------
    // Items. insert stores the id lower-cased; update never changes create_time and
    // create_platform. Invalid records throw code 4 "Invalid param".
    void insert_clock(const ClockIn::ClockinObj& item);
    bool update_clock(const ClockIn::ClockinObj& item);  // whether a row had the id (any case)
    bool clock_exists(const std::string& id);
    bool delete_clock(const std::string& id);   // soft delete: deleted 1, modifyed 1, now; whether a row had the id
    // Updates the row whose id is the given one or its lower-case form, else inserts.
    void up_insert_clock(const ClockIn::ClockinObj& item);
    // False (out untouched) when no row has the id.
    bool find_clock_in_by_id(const std::string& id, ClockIn::ClockinObj& out);

    // Logs.
    void insert_clock_log(const ClockIn::Clockin_Log_Obj& log);
    void update_clock_log(const ClockIn::Clockin_Log_Obj& log);
    bool clock_log_exists(const std::string& id);
    void up_insert_clock_log(const ClockIn::Clockin_Log_Obj& log);
    // Sets the seven column fields of `out`; false when no row has the id.
    bool find_clock_log_by_id(const std::string& id, ClockIn::Clockin_Log_Obj& out);

    // Templates.
    void insert_clock_template(const ClockIn::Clockin_Template_Obj& t);
    void update_clock_template(const ClockIn::Clockin_Template_Obj& t);
    bool clock_template_exists(const std::string& id);
    void up_insert_clock_template(const ClockIn::Clockin_Template_Obj& t);
    bool find_one_template_obj_by_id(const ClockIn::Clockin_Template_Obj& key,
                                     ClockIn::Clockin_Template_Obj& out);

    // Template and icon categories.
    void insert_clock_template_category(const ClockIn::Clockin_Template_Category_Obj& c);
    void update_clock_template_category(const ClockIn::Clockin_Template_Category_Obj& c);
    bool clock_template_category_exists(const ClockIn::Clockin_Template_Category_Obj& c);
    void up_insert_clock_template_category(const ClockIn::Clockin_Template_Category_Obj& c);
    void insert_clock_icon_category(const ClockIn::Clockin_Icon_Category_Obj& c);
    void update_clock_icon_category(const ClockIn::Clockin_Icon_Category_Obj& c);
    bool clock_icon_category_exists(const ClockIn::Clockin_Icon_Category_Obj& c);
    void up_insert_clock_icon_category(const ClockIn::Clockin_Icon_Category_Obj& c);

    // Icons.
    void insert_clock_icon(const ClockIn::Clockin_Icon_Obj& icon);
    void update_clock_icon(const ClockIn::Clockin_Icon_Obj& icon);
    bool clock_icon_exists(const ClockIn::Clockin_Icon_Obj& icon);
    void up_insert_clock_icon(const ClockIn::Clockin_Icon_Obj& icon);

    // Deletes every icon, icon category, template and template category (in that order, one
    // statement each, no transaction).
    void clear_base_data();

    // Stores a JSON array of logs (times as date-time texts) in one transaction per pass:
    // new ids are inserted, existing ones updated (usn, modify_time, status; modifyed 0). The
    // item ids touched are added to `touched` (key and value) once the batch is committed.
    // A text that is not an array or an element of the wrong type throws code 4 and writes
    // nothing; a failing statement rolls the batch back and throws.
    void up_insert_clock_log_arr(const std::string& logs,
                                 std::map<std::string, std::string>& touched);

    // ---- Queries ------------------------------------------------------------------------
    // Undeleted items whose interval overlaps [begin, end] (decimal epoch texts), oldest
    // create_time first; re-sorted by tips_times when `sort`.
    std::vector<ClockIn::ClockinObj> get_all_clock_obj_by_time(const std::string& begin,
                                                               const std::string& end, bool sort);
    // only_modified: every item with modifyed 1 (deleted too). Otherwise the undeleted items
    // in state `type` at time t: <0 all, 0 running, 1 not started, 2 ended, 3+ a malformed
    // statement (SQLiteException).
    std::vector<ClockIn::ClockinObj> get_all_clock_obj(bool only_modified, bool sort, int type,
                                                       int64_t t);
    std::vector<ClockIn::Clockin_Log_Obj> get_all_clock_log_obj(bool only_modified);
    // Counted logs of one item with begin <= create_time <= end, newest first.
    std::vector<ClockIn::Clockin_Log_Obj> get_all_clock_log_obj_by_time_of_id(
        const std::string& cid, int64_t begin, int64_t end);
    // Counted logs of one item, newest first.
    std::vector<ClockIn::Clockin_Log_Obj> get_all_clock_log_obj_of_id(const std::string& cid);
    std::vector<ClockIn::Clockin_Icon_Obj> get_all_clock_icon_obj();
    std::vector<ClockIn::Clockin_Icon_Category_Obj> get_all_clock_icon_category_obj();
    std::vector<ClockIn::Clockin_Template_Obj> get_all_template_obj();
    std::vector<ClockIn::Clockin_Template_Category_Obj> get_all_template_category_obj();
    // Counted logs of the item on the local date of t.
    int32_t get_clock_log_times_of_day(const std::string& cid, int64_t t);

    // Day groups of every undeleted item (begin 0: all; else log_create_time in [begin, end],
    // end 0 = now), by item id, then date ascending or descending.
    std::vector<ClockIn::Log_Date> get_all_clock_log_date(int64_t begin, int64_t end,
                                                          bool ascending);
    // The same keyed by clockdate + "-" + cid.
    std::map<std::string, ClockIn::Log_Date> get_all_clock_log_date_map(int64_t begin,
                                                                        int64_t end);
    // Day groups of one item, date ascending.
    std::vector<ClockIn::Log_Date> get_all_clock_log_date_by_id(int64_t begin, int64_t end,
                                                                const std::string& cid);
    // get_all_clock_log_date_by_id for each of several windows, from one read.
    std::vector<std::vector<ClockIn::Log_Date>> get_all_clock_log_date_by_id_windows(
        const std::string& cid, const std::vector<std::pair<int64_t, int64_t>>& windows);
    // Full days (clocktimes >= repeats, log_create_time not after now) / partial days, by date.
    std::map<std::string, ClockIn::Log_Date> get_all_full_clock_log_date_by_id(
        const std::string& cid);
    std::map<std::string, ClockIn::Log_Date> get_all_no_full_clock_log_date_by_id(
        const std::string& cid);
    // Both of the above from one read.
    void get_full_and_no_full_clock_log_date_by_id(const std::string& cid,
                                                   std::map<std::string, ClockIn::Log_Date>& full,
                                                   std::map<std::string, ClockIn::Log_Date>& not_full);
    // The rows of get_all_clock_log_date(begin, end, true) in short, by item id: each day's
    // clockdate and clocktimes, oldest first.
    using DayCountsByItem = std::unordered_map<std::string, std::vector<ClockIn::DayCount>>;
    DayCountsByItem get_all_clock_log_day_counts(int64_t begin, int64_t end);
    // The same, shared: the counts of the last window asked for are kept until the file
    // changes (ChangeStamp), so a page asked again over one window reads no log.
    std::shared_ptr<const DayCountsByItem> shared_day_counts(int64_t begin, int64_t end);
    // Counted logs per item id, then per local date (as the day groups write it), for the
    // logs of one item (cid given) or of every item, deleted or not. The counts are exact for
    // the local date of every instant in [begin, end]; other dates may be missing or partial.
    std::map<std::string, std::map<std::string, int32_t>> get_clock_log_times_by_day(
        const std::string* cid, int64_t begin, int64_t end);
    // Undeleted items whose lower-cased title contains `text` (LIKE, ASCII case ignored).
    std::vector<ClockIn::ClockinObj> get_all_clock_obj_by_title(const std::string& text);

private:
    void create_meta();
    void create_tables();
    // The open itself (open_mutex_ held): a failure leaves the connection closed and throws.
    void open_connection();
    void fold_stored_ids();
    struct DayGroupQuery;
    template <class Reserve, class Emit>
    void for_each_day_group(const DayGroupQuery& query, Reserve&& reserve, Emit&& emit);
    // The day groups joined to their undeleted items, filtered and ordered as asked.
    std::vector<ClockIn::Log_Date> read_day_groups(const DayGroupQuery& query);

    std::string root_dir_;
    std::string user_id_;
    std::string database_path_;
    std::string file_name_;
    SQLiteDB db_;
    std::mutex open_mutex_;  // the lazy open of two threads at once
    // The last window's day counts (guarded by the connection's mutex).
    struct DayCountsMemo {
        std::optional<ChangeStamp> stamp;
        int64_t begin = 0;
        int64_t end = 0;
        std::string time_zone;  // the local dates are TZ's
        std::shared_ptr<const DayCountsByItem> counts;
    };
    DayCountsMemo day_counts_;
};

namespace ClockIn {
// Sort order of items: tips_times in byte order ("" read as "0"), then newer create_time first.
bool compare_clock_by_tips_times(const ClockinObj& a, const ClockinObj& b);
}  // namespace ClockIn
