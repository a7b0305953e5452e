#include "model/statistics_db.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "base/text_conv.h"
#include "model/model_instance.h"
#include "platform/private_files.h"
#include "storage/model_helpers.h"
#include "storage/store_file.h"

namespace Kesto {

namespace {

namespace fs = std::filesystem;

// The code and text of the failure raised when the file still has no connection after an open.
constexpr int kOpenFailedCode = 1005;
constexpr const char* kOpenFailedText = "Failed to open data base";

constexpr const char* kSite = "Kesto::StatisticsDB::StatisticsDB";

enum class FoundFile {
    kUsable,     // the table is there
    kNoTable,    // an empty file, or one whose creation did not finish
    kDamaged,    // not a database SQLite can read (`reason` says why)
    kLeftAlone,  // in use by another process, or in a refused folder: not ours to repair now
};

// Looks at an existing file through a connection of its own that does not wait for locks: a
// start must not stall behind another process, and a locked file is not a damaged one.
FoundFile inspect_file(const std::string& path, std::string& reason) {
    std::error_code error;
    if (fs::is_directory(path, error)) {
        reason = "a folder, not a file";
        return FoundFile::kDamaged;
    }
    if (platform::IsRefusedPath(path)) return FoundFile::kLeftAlone;
    SQLiteDB probe;
    probe.set_busy_timeout(0);
    try {
        OnUnwind drop([&probe] { probe.close(); });
        restore_rollback_journal(AnsiToUtf8(path), 0);
        probe.open(AnsiToUtf8(path), "");
        std::string found;
        for (SQLiteQuery q = probe.query("PRAGMA quick_check(20)", {}); !q.at_end(); q.advance()) {
            if (!found.empty()) found += "; ";
            found += q.text_value(0);
        }
        if (found != "ok") {
            reason = "quick_check " + found;
            return FoundFile::kDamaged;
        }
        return probe.has_table("statistics") ? FoundFile::kUsable : FoundFile::kNoTable;
    } catch (const SQLiteException& e) {
        if (e.code() == SQLITE_BUSY || e.code() == SQLITE_LOCKED) return FoundFile::kLeftAlone;
        reason = e.message();
        return FoundFile::kDamaged;
    }
}

}  // namespace

StatisticsDB::StatisticsDB()
    : StatisticsDB(join_path(setting_text(current_model_settings().app_data_dir), kFileName)) {}

StatisticsDB::StatisticsDB(const std::string& path) : path_(path) { init(); }

void StatisticsDB::init() {
    db_.set_busy_timeout(kBusyTimeoutMs);
    db_.set_busy_wait_stop(&stop_waits_);
    LogSite("Common", LOG_LEVEL_INFO, kSite)
        .writef("StatDB对象%u创建，路径：%s",
                object_number(this), path_.c_str());
    if (!path_exists(path_)) {
        create_meta();
        return;
    }
    // Repaired as the other stores are: events recorded into a file that cannot take them
    // would be lost every time.
    std::string reason;
    switch (inspect_file(path_, reason)) {
    case FoundFile::kUsable:
    case FoundFile::kLeftAlone:
        return;  // opened on first use
    case FoundFile::kNoTable:
        LogSite("Common", LOG_LEVEL_WARN, kSite).writef("存储文件缺少数据表，重新建表：%s", path_.c_str());
        create_meta();
        return;
    case FoundFile::kDamaged:
        if (set_aside_damaged_store_file(path_, reason, LOG_LEVEL_WARN, kSite)) create_meta();
        return;
    }
}

void StatisticsDB::create_meta() {
    create_path(path_, false);
    try {
        OnUnwind drop([this] { db_.close(); });
        db_.open(AnsiToUtf8(path_), "");
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_INFO, "Kesto::StatisticsDB::create_meta", "打开存储文件时发生错误:",
                       e.message() + "（存储文件：" + path_ + "）");
        return;
    }
    try {
        db_.execute(kCreateTableSql);
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "Kesto::StatisticsDB::create_meta", "",
                       e.message() + "（存储文件：" + path_ + "）");
    }
}

void StatisticsDB::open_data_base() {
    if (!db_.is_open()) {
        // SQLite hands out a handle even when the open fails; kept, every later statement would
        // fail on it instead of opening again.
        OnUnwind drop([this] { db_.close(); });
        // Switched to write-ahead logging by another tool while the file was closed.
        restore_rollback_journal(path_, stop_waits_.load() ? 0 : kBusyTimeoutMs);
        db_.open(path_, "");
    }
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

void StatisticsDB::add_all(const std::vector<StatisticsEvent>& events) {
    open_data_base();
    SQLiteTransaction batch(db_);
    {
        SQLiteStatement insert(
            db_, "INSERT INTO statistics (stat_id, stat_memo, sync, create_time) VALUES (?,?,0,?)");
        for (const StatisticsEvent& event : events) {
            insert.bind_all({event.stat_id, event.stat_memo, event.create_time});
            insert.run();
            insert.reset();
        }
    }
    batch.commit();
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
