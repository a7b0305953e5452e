// The check-in database: file, schema, single rows and the batch log upsert.

#include "checkin/clockin_db.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include <json/json.h>
#include <sqlite3.h>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "checkin/clock_now.h"
#include "checkin/clockin_db_rows.h"
#include "storage/model_helpers.h"
#include "storage/record_common.h"
#include "storage/store_file.h"
#include "storage/stored_id.h"

// ---------------------------------------------------------------------------------------------
// ClockinDBException

const StoreCodes kClockinDbCodes("CLOCKIN");

namespace {

constexpr const char* kInvalidParam = "Invalid param";
// Goes with an empty id in the item calls, and also in clock_log_exists and clock_template_exists;
// find_clock_log_by_id uses the log text below.
constexpr const char* kBadIdText = "查询打卡ID存在性时发现参数错误。";
constexpr const char* kBadLogIdText = "查询打卡日志ID存在性时发现参数错误。";

// The position of each text counts, because the static_asserts further down address the entries as
// 0 to 5. The order of columns counts too: rows are read with SELECT *, and the column masks
// number the columns from 0, so in clockin create_time is 13 and create_platform is 21.
constexpr const char* kCreateTables[] = {
    "CREATE TABLE clockin (id VARCHAR(64) PRIMARY KEY, title VARCHAR(64) NOT NULL, "
    "usn INTEGER NOT NULL, icon_id INTEGER NOT NULL, template_id VARCHAR(64) NOT NULL, "
    "cycle_type INTEGER NOT NULL, cycle_weeks VARCHAR(64), cycle_month VARCHAR(64), "
    "is_migration INTEGER NOT NULL, clockin_starttime INTEGER NOT NULL, "
    "clockin_endtime INTEGER NOT NULL, repeats INTEGER NOT NULL, tips_times VARCHAR(64), "
    "create_time INTEGER NOT NULL, modify_time INTEGER NOT NULL, "
    "last_clockin_time INTEGER NOT NULL, continue_clockin_num INTEGER NOT NULL, "
    "total_clockin_num INTEGER NOT NULL, history_clockin_num INTEGER NOT NULL, "
    "deleted INTEGER NOT NULL, modifyed INTEGER NOT NULL, create_platform VARCHAR(64))",
    "CREATE TABLE clockin_log (id VARCHAR(64) PRIMARY KEY, cid VARCHAR(64) NOT NULL, "
    "usn INTEGER NOT NULL, create_time INTEGER NOT NULL, modify_time INTEGER NOT NULL, "
    "modifyed INTEGER NOT NULL, status INTEGER NOT NULL)",
    "CREATE TABLE clockin_template (id INTEGER PRIMARY KEY, title VARCHAR(64) NOT NULL, "
    "icon_id INTEGER NOT NULL, category_id INTEGER NOT NULL, cycle_type INTEGER NOT NULL, "
    "cycle_weeks VARCHAR(64), cycle_month VARCHAR(64), is_migration INTEGER NOT NULL, "
    "repeats INTEGER NOT NULL, tips_times VARCHAR(64) NOT NULL, create_time INTEGER, "
    "modify_time INTEGER, deleted INTEGER NOT NULL, action_days INTEGER NOT NULL, "
    "weight INTEGER NOT NULL)",
    "CREATE TABLE clockin_template_category (id INTEGER PRIMARY KEY, name VARCHAR(64) NOT NULL, "
    "create_time INTEGER NOT NULL, modify_time INTEGER NOT NULL, weight INTEGER NOT NULL, "
    "deleted INTEGER NOT NULL)",
    "CREATE TABLE clockin_icon_category (id INTEGER PRIMARY KEY, name VARCHAR(64) NOT NULL, "
    "create_time INTEGER NOT NULL, modify_time INTEGER NOT NULL, weight INTEGER NOT NULL, "
    "deleted INTEGER NOT NULL)",
    "CREATE TABLE clockin_icon (id INTEGER PRIMARY KEY, category_id INTEGER, "
    "path VARCHAR(64) NOT NULL, weight INTEGER NOT NULL, create_time INTEGER NOT NULL, "
    "modify_time INTEGER NOT NULL, localpath VARCHAR(64), deleted INTEGER NOT NULL)",
};

// Where an item and a log are found by their id (storage/stored_id.h).
constexpr IdKey kItemKey{"clockin", "id"};
constexpr IdKey kLogKey{"clockin_log", "id"};

// The stamped "now": the local date-time of now read back with daylight saving off.
int64_t stamp_now() { return DateTime::from_time_t(ClockIn::now_seconds()).to_time_t(); }

// The table a CREATE TABLE text makes.
std::string table_of(const char* create_sql) {
    const std::string sql(create_sql);
    // The 6 is the length of "TABLE " with its space. For "CREATE TABLE clockin (id ..." the match
    // is at 7, the name begins at 13 and the next space is at 20, which gives "clockin". A text
    // without a space between the name and the bracket would yield a wrong name.
    const size_t begin = sql.find("TABLE ") + 6;
    return sql.substr(begin, sql.find(' ', begin) - begin);
}

// Rejects the empty id alone. Callers open the store first, so a file that cannot be opened is
// reported before a bad id.
void require_id(const std::string& id, const char* text) {
    if (id.empty()) throw ClockinDBException(ClockinDBException::kInvalidParam, text);
}


}  // namespace

namespace ClockIn {

// Orders by the reminder text byte by byte, not as a time, with the newer item first on a tie. An
// empty text counts as "0", which sorts before "08:00" and ties with a stored "0". Two items equal
// in both values give false either way round, as a sort needs.
bool compare_clock_by_tips_times(const ClockinObj& a, const ClockinObj& b) {
    const std::string ta = a.tips_times.empty() ? "0" : a.tips_times;
    const std::string tb = b.tips_times.empty() ? "0" : b.tips_times;
    if (ta != tb) return ta < tb;
    return a.create_time > b.create_time;
}

// Rows are read with SELECT *: each table's columns as its CREATE TABLE text defines them.
static_assert(kClockTable.creates(kCreateTables[0]));
static_assert(kLogTable.creates(kCreateTables[1]));
static_assert(kTemplateTable.creates(kCreateTables[2]));
static_assert(kCategoryTable.creates(kCreateTables[3]));
// Both category tables are checked against the one kCategoryTable, which is what lets a single
// pair of insert and update lists serve them. A column added to one of them has to be added to the
// other, or they need separate descriptions.
static_assert(kCategoryTable.creates(kCreateTables[4]));
static_assert(kIconTable.creates(kCreateTables[5]));

// The query must already stand on a row, so callers test at_end first.
ClockinObj read_clock_row(const SQLiteQuery& q) {
    ClockinObj r;
    kClockTable.read(q, r);
    return r;
}

void read_log_row(const SQLiteQuery& q, Clockin_Log_Obj& r) { kLogTable.read(q, r); }

Clockin_Template_Obj read_template_row(const SQLiteQuery& q) {
    Clockin_Template_Obj r;
    kTemplateTable.read(q, r);
    return r;
}

Clockin_Icon_Obj read_icon_row(const SQLiteQuery& q) {
    Clockin_Icon_Obj r;
    kIconTable.read(q, r);
    return r;
}

// The statements, byte for byte as earlier versions ran them, each checked against its table.
constexpr ColumnMask kWithoutId = columns_but({0});
// An update keeps the item's creation time and platform.
constexpr ColumnMask kClockUpdated = columns_but({0, 13, 21});
// The insert binds all 22 columns in table order. The update leaves out columns 0, 13 and 21, so
// it binds 19 values and then the id as the 20th parameter, for the where clause.
constexpr StoreWrites kClockWrites(kClockTable,
    "insert into clockin (id,title,usn,icon_id,template_id,cycle_type,cycle_weeks,"
    "cycle_month,is_migration,clockin_starttime,clockin_endtime,repeats,tips_times,"
    "create_time,modify_time,last_clockin_time,continue_clockin_num,total_clockin_num,"
    "history_clockin_num,deleted,modifyed,create_platform) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
    kEveryColumn,
    "update clockin set title=?,usn=?,icon_id=?,template_id=?,cycle_type=?,cycle_weeks=?,"
    "cycle_month=?,is_migration=?,clockin_starttime=?,clockin_endtime=?,repeats=?,"
    "tips_times=?,modify_time=?,last_clockin_time=?,continue_clockin_num=?,"
    "total_clockin_num=?,history_clockin_num=?,deleted=?,modifyed=? where id=?",
    kClockUpdated);

// The single-log update replaces cid and create_time as well. The batch upsert at the end has its
// own, narrower update that leaves these two as stored.
constexpr StoreWrites kLogWrites(kLogTable,
    "insert into clockin_log (id,cid,usn,create_time,modify_time,modifyed,status) "
    "values(?, ?, ?, ?, ?, ?, ? )",
    kEveryColumn,
    "update clockin_log set cid=?,usn=?,create_time=?,modify_time=?,modifyed=?,status=? "
    "where id=?",
    kWithoutId);

constexpr StoreWrites kTemplateWrites(kTemplateTable,
    "insert into clockin_template (id,title,icon_id,category_id,cycle_type,cycle_weeks,"
    "cycle_month,is_migration,repeats,tips_times,create_time,modify_time,deleted,"
    "action_days,weight) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
    kEveryColumn,
    "update clockin_template set title=?,icon_id=?,category_id=?,cycle_type=?,"
    "cycle_weeks=?,cycle_month=?,is_migration=?,repeats=?,tips_times=?,create_time=?,"
    "modify_time=?,deleted=?,action_days=?,weight=? where id=?",
    kWithoutId);

// The table's name goes between the head and the list.
constexpr char kInsertCategoryList[] = " (id,name,create_time,modify_time,weight,deleted) values(?,?,?,?,?,? )";
// The leading space is needed, since the table's name is joined directly in front. The five set
// columns follow the table's order and the id is bound sixth.
constexpr char kUpdateCategoryList[] = " set name=?,create_time=?,modify_time=?,weight=?,deleted=? where id=?";
static_assert(kCategoryTable.inserts(kInsertCategoryList));
static_assert(kCategoryTable.updates(kUpdateCategoryList, kWithoutId));

// Only this insert is checked against the table description; update_clock_icon lists its columns
// in another order and binds them itself.
constexpr char kInsertIcon[] =
    "insert into clockin_icon (id,category_id,path,weight,create_time,modify_time,"
    "localpath,deleted) values(?,?,?,?,?,?,?,? )";
static_assert(kIconTable.inserts(kInsertIcon));

}  // namespace ClockIn

using namespace ClockIn;

// ---------------------------------------------------------------------------------------------
// File and connection

ClockInDB::ClockInDB(const std::string& data_dir, const std::string& user_id)
    : root_dir_(data_dir),
      user_id_(user_id),
      file_name_(user_id + "_clockin.db") {
    // Comes before the open, because opening already runs statements (the look for clockin_log and
    // the folding of ids) that can meet a lock held elsewhere.
    db_.set_busy_timeout(SQLiteDB::user_store_busy_timeout_ms());
    database_path_ = store_file_path(root_dir_, user_id_, file_name_);
    // A file that is there is opened and checked like the other stores' files: one that cannot
    // be opened refuses the user (named in the log), one without its tables gets them back.
    const auto open = [this] {
        // open_connection does not take open_mutex_ itself, so its callers hold it. The mutex is
        // not recursive: nothing called from there, fold_stored_ids included, may call
        // open_data_base.
        std::lock_guard<std::mutex> hold(open_mutex_);
        open_connection();
    };
    switch (open_store_file(db_, database_path_, "clockin", open, "ClockInDB::ClockInDB")) {
        case StoreFile::kMissing:
            create_new_store_file(db_, database_path_, [this] { create_meta(); });
            break;
        case StoreFile::kCutShort:
            // create_tables opens nothing, so it relies on the connection being open by now. The
            // tables that survived are left as they are.
            create_tables();
            break;
        case StoreFile::kComplete:
            break;
    }
}

ClockInDB::~ClockInDB() {
    LogSite("Common", LOG_LEVEL_INFO, "ClockInDB::~ClockInDB")
        .writef("ClockInDB对象%u销毁", object_number(this));
    db_.close();
}

void ClockInDB::create_meta() {
    {
        // The inner block limits this guard to the open. A failure in create_tables, outside the
        // block, does not close the handle here.
        OnUnwind drop([this] { db_.close(); });
        db_.open(AnsiToUtf8(database_path_), "");
    }
    create_tables();
}

void ClockInDB::create_tables() {
    // Only the missing ones: a file cut short keeps the tables (and rows) it has.
    try {
        for (const char* sql : kCreateTables) {
            // Looking for each table by name makes a second run create nothing, and lets a run
            // that stopped part way be taken up again at the first missing table.
            if (!db_.has_table(table_of(sql))) db_.execute(sql);
        }
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "ClockInDB::create_meta", "Create tables failed!", e.message());
        throw;  // a store without its tables is not built
    }
}

void ClockInDB::open_data_base() {
    std::lock_guard<std::mutex> hold(open_mutex_);
    // Tested under the lock, so that two threads arriving together do not both open the file.
    // Nearly every operation starts here, which means a connection dropped after a failed open is
    // tried again by the next call.
    if (db_.is_open()) return;
    try {
        open_connection();
    } catch (const SQLiteException& e) {
        LogSite("Common", LOG_LEVEL_ERROR, "ClockInDB::open_data_base")
            .write("存储文件无法打开：" + database_path_ + "：" + e.message());
        throw;
    }
}

void ClockInDB::open_connection() {
    try {
        db_.open(AnsiToUtf8(database_path_), "");
    } catch (const SQLiteException&) {
        // SQLite keeps a handle after a failed open, on which every later statement would
        // fail with SQLITE_MISUSE: dropped, the next operation tries the file again.
        db_.close();
        throw;
    }
    // Covers an open that returns without throwing and still leaves no usable connection.
    if (!db_.is_open()) {
        throw ClockinDBException(ClockinDBException::kFailedToOpenDb, "failed to open data base");
    }
    // A file held elsewhere fails the open; the next call opens it again.
    OnUnwind drop([this] { db_.close(); });
    // The guard above matters for this call. If a busy file makes the fold throw, the connection
    // is closed, so the next open_data_base finds it closed and repeats both the open and the
    // fold. Left open, it would pass the is_open test and the ids would stay unfolded.
    fold_stored_ids();
}

// Ids are compared in lower case. Logs written before that (by the batch, or with the item id as
// a page spelled it) are folded once, so that they count for their item; a log whose lower-case
// id is taken already keeps its spelling.
void ClockInDB::fold_stored_ids() {
    // Read-only or full: the lookups still fold what they are given. A file without the table
    // gets it back first, with nothing to fold. A file held elsewhere fails the open here, after
    // one busy wait, rather than after a second one at the store's own look.
    try {
        if (!db_.has_table("clockin_log")) return;
    } catch (const SQLiteException& e) {
        // Only a busy file is passed on. Any other failure of this look ends the fold quietly and
        // leaves the connection open for use.
        if (is_busy_store_failure(e.code())) throw;
        return;
    } catch (const StoreError&) {
        return;
    }
    try {
        // Both updates take effect together or not at all. A failure from here on, a busy one
        // included, is logged as a warning and does not fail the open.
        SQLiteTransaction fold(db_);
        // GLOB is case-sensitive, so only rows with an ASCII capital match: "AB12" becomes "ab12",
        // and once a file is folded the statement changes nothing. cid has no unique constraint,
        // so a plain UPDATE is enough.
        db_.execute("UPDATE clockin_log SET cid = lower(cid) WHERE cid GLOB '*[A-Z]*'");
        // id is the primary key, so folding can collide. With "AB" and "ab" both stored, OR IGNORE
        // skips "AB" and goes on with the other rows, where a plain UPDATE would fail at that row
        // and undo the fold.
        db_.execute("UPDATE OR IGNORE clockin_log SET id = lower(id) WHERE id GLOB '*[A-Z]*'");
        fold.commit();
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_WARN, "ClockInDB::open_data_base", "", e.message());
    }
}

// ---------------------------------------------------------------------------------------------
// Items

void ClockInDB::insert_clock(const ClockinObj& c) {
    // Opening before the checks decides which failure the caller sees: a file that cannot be
    // opened is reported ahead of an invalid item.
    open_data_base();
    if (!c.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    if (!ids_are_utf8({&c.id})) throw ClockinDBException(ClockinDBException::kInvalidParam, kIdNotUtf8);
    kClockWrites.insert(db_, c);
}

bool ClockInDB::update_clock(const ClockinObj& c) {
    open_data_base();
    if (!c.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    if (!ids_are_utf8({&c.id})) throw ClockinDBException(ClockinDBException::kInvalidParam, kIdNotUtf8);
    return kClockWrites.update_by_id(db_, c, kItemKey, c.id);
}

bool ClockInDB::clock_exists(const std::string& id) {
    open_data_base();
    require_id(id, kBadIdText);
    return !db_.query("SELECT 1 FROM clockin WHERE id=? LIMIT 1", with_id(db_, kItemKey, {}, id)).at_end();
}

bool ClockInDB::delete_clock(const std::string& id) {
    open_data_base();
    require_id(id, kBadIdText);
    // A soft delete: the row stays, marked deleted and modifyed, and clock_exists and
    // find_clock_in_by_id still find it because neither looks at the flag. The time is bound first
    // and the id last, as the statement has them. SQLite counts matched rows, so deleting an item
    // twice gives true both times.
    return db_.execute("update clockin set deleted=1,modifyed=1,modify_time=? WHERE id=?",
                       with_id(db_, kItemKey, {static_cast<long long>(stamp_now())}, id)) > 0;
}

void ClockInDB::up_insert_clock(const ClockinObj& item) {
    open_data_base();
    // Ids are stored, and compared, in lower case.
    if (clock_exists(item.id)) {
        // An item marked deleted also counts as existing. It is updated, not inserted, and takes
        // the deleted value of the given item. An empty id has already thrown in clock_exists.
        update_clock(item);
    } else {
        insert_clock(item);
    }
}

// When no row matches, out is left untouched and the result is false.
bool ClockInDB::find_clock_in_by_id(const std::string& id, ClockinObj& out) {
    open_data_base();
    require_id(id, kBadIdText);
    SQLiteQuery q = db_.query("select * from clockin where id=? limit 1", with_id(db_, kItemKey, {}, id));
    if (q.at_end()) return false;
    out = read_clock_row(q);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Logs

void ClockInDB::insert_clock_log(const Clockin_Log_Obj& log) {
    open_data_base();
    if (!log.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    // A log carries two ids, its own and its item's, and both are checked before anything is
    // written.
    if (!ids_are_utf8({&log.id, &log.cid})) throw ClockinDBException(ClockinDBException::kInvalidParam, kIdNotUtf8);
    kLogWrites.insert(db_, log);
}

void ClockInDB::update_clock_log(const Clockin_Log_Obj& log) {
    open_data_base();
    if (!log.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    if (!ids_are_utf8({&log.id, &log.cid})) throw ClockinDBException(ClockinDBException::kInvalidParam, kIdNotUtf8);
    kLogWrites.update_by_id(db_, log, kLogKey, log.id);
}

bool ClockInDB::clock_log_exists(const std::string& id) {
    open_data_base();
    require_id(id, kBadIdText);
    return !db_.query("SELECT 1 FROM clockin_log WHERE id=? LIMIT 1", with_id(db_, kLogKey, {}, id)).at_end();
}

void ClockInDB::up_insert_clock_log(const Clockin_Log_Obj& log) {
    open_data_base();
    if (clock_log_exists(log.id)) {
        update_clock_log(log);
    } else {
        insert_clock_log(log);
    }
}

bool ClockInDB::find_clock_log_by_id(const std::string& id, Clockin_Log_Obj& out) {
    open_data_base();
    require_id(id, kBadLogIdText);
    SQLiteQuery q = db_.query("SELECT * FROM clockin_log WHERE id=? LIMIT 1", with_id(db_, kLogKey, {}, id));
    if (q.at_end()) return false;
    read_log_row(q, out);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Templates, categories and icons

void ClockInDB::insert_clock_template(const Clockin_Template_Obj& t) {
    open_data_base();
    if (!t.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    kTemplateWrites.insert(db_, t);
}

void ClockInDB::update_clock_template(const Clockin_Template_Obj& t) {
    open_data_base();
    if (!t.is_valid()) throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    // The template's id is an integer, so it is bound directly as the last parameter, without the
    // id key that items and logs go through.
    kTemplateWrites.update(db_, t, {t.id});
}

bool ClockInDB::clock_template_exists(const std::string& id) {
    open_data_base();
    require_id(id, kBadIdText);
    return !db_.query("SELECT 1 FROM clockin_template WHERE id = ? LIMIT 1", {id}).at_end();
}

void ClockInDB::up_insert_clock_template(const Clockin_Template_Obj& t) {
    open_data_base();
    // clock_template_exists takes text, hence the conversion; the column's integer affinity turns
    // "12" back into 12. The text of a number is not empty, so the check for an empty id cannot
    // throw here.
    if (clock_template_exists(std::to_string(t.id))) {
        update_clock_template(t);
    } else {
        insert_clock_template(t);
    }
}

// Only the id of key is used; its other fields may hold anything.
bool ClockInDB::find_one_template_obj_by_id(const Clockin_Template_Obj& key,
                                            Clockin_Template_Obj& out) {
    open_data_base();
    SQLiteQuery q = db_.query("SELECT * FROM clockin_template WHERE id = ? LIMIT 1", {key.id});
    if (q.at_end()) return false;
    out = read_template_row(q);
    return true;
}

namespace {

template <class Category>
bool category_valid(const Category& c) {
    // A template, so that the two category types, which share these field names, need one check.
    // Times and weight are not tested.
    return c.id != INVALID_INT32 && c.deleted != INVALID_INT32 && c.name != INVALID_STRING;
}

template <class Category>
void insert_category(SQLiteDB& db, const std::string& table, const Category& c) {
    if (!category_valid(c)) {
        throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    }
    // A table name cannot be a bound parameter, so it is joined into the text. The callers pass
    // fixed literals, and it has to stay that way: no outside text belongs in table.
    db.execute("insert into " + table + kInsertCategoryList, kCategoryTable.values(c));
}

template <class Category>
void update_category(SQLiteDB& db, const std::string& table, const Category& c) {
    if (!category_valid(c)) {
        throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    }
    // The mask leaves the id out of the set list, and the extra {c.id} puts it after the five
    // column values, where the where clause expects it.
    db.execute("update " + table + kUpdateCategoryList, kCategoryTable.values(c, kWithoutId, {c.id}));
}

bool row_with_id_exists(SQLiteDB& db, const std::string& table, int32_t id) {
    // The id is compared as decimal text: the column's integer affinity converts it.
    return !db.query("SELECT 1 FROM " + table + " WHERE id = ? LIMIT 1", {std::to_string(id)})
                .at_end();
}

}  // namespace

void ClockInDB::insert_clock_template_category(const Clockin_Template_Category_Obj& c) {
    open_data_base();
    insert_category(db_, "clockin_template_category", c);
}

void ClockInDB::update_clock_template_category(const Clockin_Template_Category_Obj& c) {
    open_data_base();
    update_category(db_, "clockin_template_category", c);
}

bool ClockInDB::clock_template_category_exists(const Clockin_Template_Category_Obj& c) {
    open_data_base();
    return row_with_id_exists(db_, "clockin_template_category", c.id);
}

void ClockInDB::up_insert_clock_template_category(const Clockin_Template_Category_Obj& c) {
    // No open here: the existence check opens the store before it queries.
    if (clock_template_category_exists(c)) {
        update_clock_template_category(c);
    } else {
        insert_clock_template_category(c);
    }
}

void ClockInDB::insert_clock_icon_category(const Clockin_Icon_Category_Obj& c) {
    open_data_base();
    insert_category(db_, "clockin_icon_category", c);
}

void ClockInDB::update_clock_icon_category(const Clockin_Icon_Category_Obj& c) {
    open_data_base();
    update_category(db_, "clockin_icon_category", c);
}

bool ClockInDB::clock_icon_category_exists(const Clockin_Icon_Category_Obj& c) {
    open_data_base();
    return row_with_id_exists(db_, "clockin_icon_category", c.id);
}

void ClockInDB::up_insert_clock_icon_category(const Clockin_Icon_Category_Obj& c) {
    if (clock_icon_category_exists(c)) {
        update_clock_icon_category(c);
    } else {
        insert_clock_icon_category(c);
    }
}

namespace {

void require_valid_icon(const Clockin_Icon_Obj& icon) {
    // Stricter than the table in one point: clockin_icon lets category_id be NULL, but an icon
    // without a category is refused here.
    if (icon.id == INVALID_INT32 || icon.deleted == INVALID_INT32 ||
        icon.category_id == INVALID_INT32 || icon.path == INVALID_STRING) {
        throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    }
}

}  // namespace

void ClockInDB::insert_clock_icon(const Clockin_Icon_Obj& icon) {
    open_data_base();
    require_valid_icon(icon);
    // The values come in table order, which is the order the static_assert on kInsertIcon checks.
    db_.execute(kInsertIcon, kIconTable.values(icon));
}

// The list of values has to be kept in step with the statement by hand. Here the two times come
// before path and weight, whereas the table has path and weight first, so kIconTable.values would
// bind them to the wrong columns.
void ClockInDB::update_clock_icon(const Clockin_Icon_Obj& icon) {
    open_data_base();
    require_valid_icon(icon);
    // Not in table order: bound by hand.
    db_.execute(
        "update clockin_icon set category_id=?,create_time=?,modify_time=?,path=?,weight=?,"
        "localpath=?,deleted=? where id=?",
        {icon.category_id, static_cast<long long>(icon.create_time),
         static_cast<long long>(icon.modify_time), icon.path, icon.weight, icon.localpath,
         icon.deleted, icon.id});
}

bool ClockInDB::clock_icon_exists(const Clockin_Icon_Obj& icon) {
    open_data_base();
    return row_with_id_exists(db_, "clockin_icon", icon.id);
}

void ClockInDB::up_insert_clock_icon(const Clockin_Icon_Obj& icon) {
    if (clock_icon_exists(icon)) {
        update_clock_icon(icon);
    } else {
        insert_clock_icon(icon);
    }
}

void ClockInDB::clear_base_data() {
    open_data_base();
    // Rows of these four tables are removed outright, not marked as delete_clock does. The user's
    // items and logs are not touched.
    db_.execute("delete from clockin_icon");
    db_.execute("delete from clockin_icon_category");
    db_.execute("delete from clockin_template");
    db_.execute("delete from clockin_template_category");
}

// ---------------------------------------------------------------------------------------------
// Batch log upsert

namespace {

// A date-time text as epoch seconds (local, no daylight saving); a text that does not give six
// numbers yields now.
int64_t batch_time(const std::string& text) {
    // The result of parse is not looked at; this starting value is what remains when the text
    // cannot be read. A log whose create_time is missing gives an empty text and so gets the
    // current time.
    DateTime value = DateTime::from_time_t(ClockIn::now_seconds());
    DateTime::parse(text, value);
    return value.to_time_t();
}

// Reads every element before anything is written, so a wrong type writes nothing. A text that
// is not a JSON array holds no logs: nothing to write, and not a failure.
std::vector<Clockin_Log_Obj> read_batch(const std::string& text) {
    Json::Value root;
    Json::Reader reader;
    // The caller then commits an empty transaction and leaves its touched map as it was.
    if (!reader.parse(text, root) || !root.isArray()) return {};
    std::vector<Clockin_Log_Obj> logs;
    // A value of a wrong type (the JSON library's failure) is the invalid parameter too.
    try {
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& e = root[i];
            // A null element passes and reads like an object without members, for which JsonCpp
            // gives empty texts and zeros. A number or a text as an element is refused here,
            // before its members are asked for.
            if (!e.isObject() && !e.isNull()) {
                throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
            }
            Clockin_Log_Obj log;
            // JsonCpp turns a number into text, so an id given as 12 is read as "12", while an
            // object or array in its place throws and ends as the invalid parameter.
            log.id = e["id"].asString();
            log.cid = e["cid"].asString();
            log.usn = static_cast<int32_t>(e["usn"].asInt64());
            log.create_time = batch_time(e["create_time"].asString());
            log.modify_time = batch_time(e["modify_time"].asString());
            log.status = e["status"].asInt();
            if (!ids_are_utf8({&log.id, &log.cid}))
                throw ClockinDBException(ClockinDBException::kInvalidParam, kIdNotUtf8);
            logs.push_back(std::move(log));
        }
    } catch (const StoreError&) {
        // Has to stand before the std::exception handler, which would otherwise replace a store
        // error's own text, such as kIdNotUtf8, with the general one.
        throw;
    } catch (const std::exception&) {
        throw ClockinDBException(ClockinDBException::kInvalidParam, kInvalidParam);
    }
    return logs;
}

}  // namespace

void ClockInDB::up_insert_clock_log_arr(const std::string& text,
                                        std::map<std::string, std::string>& touched) {
    open_data_base();
    db_.require_open();
    // Parsed before the transaction begins, so a bad text throws without a write having been
    // started.
    const std::vector<Clockin_Log_Obj> logs = read_batch(text);
    // The item ids of this batch, kept apart from touched until the commit. If a row fails, the
    // caller's map does not name items whose logs were rolled back.
    std::map<std::string, std::string> seen;
    // One transaction: a failure of any row (other than its id being stored, which sends it to the
    // update) rolls the whole batch back and passes out, so no answered row is lost.
    SQLiteTransaction batch(db_);
    // Rows already stored wait here until all inserts are done. An id given twice in one batch is
    // inserted the first time, found by the exists query the second time and then updated. With
    // status 0 and then 1 the row ends at 1, but keeps the cid and create_time of the first.
    std::vector<Clockin_Log_Obj> updates;
    {
        SQLiteStatement insert(db_,
                               "INSERT INTO clockin_log(id,cid,usn,create_time,modify_time,"
                               "modifyed,status) VALUES(?,?,?,?,?,?,?)");
        SQLiteStatement exists(db_, "SELECT 1 FROM clockin_log WHERE id = ? LIMIT 1");
        for (const Clockin_Log_Obj& given : logs) {
            Clockin_Log_Obj log = given;
            // The row the id names, where there is one; a new row's id is stored lower-cased.
            log.id = stored_id(db_, kLogKey, given.id);
            // Lower-cased as fold_stored_ids does for older rows, so the log counts for its item
            // however the id was spelled.
            log.cid = ToLower(given.cid);
            // SQLite refuses to bind to a statement that has been stepped and not reset, so a
            // reset comes before each new binding.
            exists.reset();
            exists.bind_text(1, log.id);
            const bool stored = exists.step();
            // Ends the read as soon as the answer is known; otherwise the SELECT would stay active
            // on its row while the insert runs.
            exists.reset();
            if (stored) {
                updates.push_back(std::move(log));
                continue;
            }
            insert.reset();
            insert.bind_text(1, ToLower(given.id));
            insert.bind_text(2, log.cid);
            insert.bind_int64(3, log.usn);
            insert.bind_int64(4, log.create_time);
            insert.bind_int64(5, log.modify_time);
            // Batch rows are stored with modifyed 0, and a value for it in the JSON is not read.
            // The update below does the same, so it clears a mark left by an earlier local change.
            insert.bind_int64(6, 0);
            insert.bind_int64(7, log.status);
            insert.step();
            seen[log.cid] = log.cid;
        }
    }
    if (!updates.empty()) {
        // Only these four columns follow the batch; the stored cid and create_time stay, even if
        // the element gives others.
        SQLiteStatement update(db_,
                               "update clockin_log set usn=?,modify_time=?,modifyed=?,status=?  "
                               "where id=? ");
        for (const Clockin_Log_Obj& log : updates) {
            update.reset();
            update.bind_int64(1, log.usn);
            update.bind_int64(2, log.modify_time);
            update.bind_int64(3, 0);
            update.bind_int64(4, log.status);
            update.bind_text(5, log.id);
            // The row was seen earlier in this same transaction, so no match is unexpected.
            // Throwing here leaves before the commit, and the whole batch is rolled back.
            if (update.run() == 0)
                throw SQLiteException(SQLITE_NOTFOUND, "row neither inserted nor updated");
            // Records the cid given in the batch, which is not written to the row and may differ
            // from the stored one.
            seen[log.cid] = log.cid;
        }
    }
    batch.commit();
    // Reached only after a successful commit. The insert adds to what the caller already has in
    // the map and does not overwrite existing entries.
    touched.insert(seen.begin(), seen.end());
}
