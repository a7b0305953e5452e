#include "model/statistics_db.h"

#include <cstdint>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "base/text_conv.h"
#include "model/model_instance.h"
#include "storage/model_helpers.h"

namespace Kesto {

namespace {

// The code and text of the failure raised when the file still has no connection after an open.
constexpr int kOpenFailedCode = 1005;
constexpr const char* kOpenFailedText = "Failed to open data base";

}  // namespace

StatisticsDB::StatisticsDB()
    : StatisticsDB(join_path(setting_text(current_model_settings().app_data_dir), kFileName)) {}

StatisticsDB::StatisticsDB(const std::string& path) : path_(path) { init(); }

void StatisticsDB::init() {
    db_.set_busy_timeout(60000);
    LogSite("Common", LOG_LEVEL_INFO, "Kesto::StatisticsDB::StatisticsDB")
        .writef("StatDB对象%u创建，路径：%s",
                object_number(this), path_.c_str());
    if (!path_exists(path_)) create_meta();
}

void StatisticsDB::create_meta() {
    create_path(path_, false);
    try {
        db_.open(AnsiToUtf8(path_), "");
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_INFO, "Kesto::StatisticsDB::create_meta", "打开存储文件时发生错误:", e.message());
        return;
    }
    try {
        db_.execute(kCreateTableSql);
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "Kesto::StatisticsDB::create_meta", "", e.message());
    }
}

void StatisticsDB::open_data_base() {
    if (!db_.is_open()) db_.open(path_, "");
    if (!db_.is_open()) throw SQLiteException(kOpenFailedCode, kOpenFailedText);
}

void StatisticsDB::clear_sync_flag() {
    open_data_base();
    db_.execute("UPDATE statistics SET sync=0");
}

void StatisticsDB::add(const std::string& stat_id, const std::string& stat_memo) {
    open_data_base();
    db_.execute(
        "INSERT INTO statistics (stat_id, stat_memo, sync, create_time) VALUES (?,?,0,?)",
        {stat_id, stat_memo, DateTime::now().to_string()});
}

void StatisticsDB::del(int id) {
    open_data_base();
    db_.execute("DELETE FROM statistics WHERE id = ?", {id});
}

void StatisticsDB::reset_sync(int id) {
    open_data_base();
    db_.execute("UPDATE statistics SET sync= 0 WHERE id = ?", {id});
}

void StatisticsDB::get_all_not_synced(std::vector<StatisticsRecord>& out) {
    open_data_base();
    // Prepared with the re-preparing interface: a schema change by another connection does not
    // fail the read.
    for (SQLiteQuery q = db_.query("SELECT id, stat_id, stat_memo, create_time FROM statistics "
                                   "WHERE sync = 0",
                                   {});
         !q.at_end(); q.advance()) {
        out.push_back({q.int_value(0), q.text_value(1), q.text_value(2), q.text_value(3)});
    }
}

void StatisticsDB::set_all_not_synced_sending() {
    open_data_base();
    db_.execute("UPDATE statistics SET sync=1 WHERE sync=0");
}

}  // namespace Kesto
