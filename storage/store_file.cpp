#include "storage/store_file.h"

#include <cstdio>

#include "base/file_util.h"
#include "base/logger.h"
#include "storage/model_helpers.h"
#include "storage/store_error.h"

std::string store_file_path(const std::string& root_dir, const std::string& user_id,
                            const std::string& file_name) {
    if (!path_exists(root_dir)) create_folder(root_dir);
    const std::string user_dir = join_path(root_dir, user_id);
    if (!path_exists(user_dir)) create_folder(user_dir);
    return join_path(user_dir, file_name);
}

StoreFile open_store_file(SQLiteDB& db, const std::string& path, const char* main_table,
                          const std::function<void()>& open, const char* site) {
    if (!path_exists(path)) return StoreFile::kMissing;
    // The refusal above names neither file nor reason: a user who cannot switch finds both here.
    bool complete = false;
    try {
        open();
        complete = db.has_table(main_table);
    } catch (const SQLiteException& e) {
        LogSite("Common", LOG_LEVEL_ERROR, site).write("存储文件无法打开：" + path + "：" + e.message());
        throw;
    }
    if (complete) return StoreFile::kComplete;
    LogSite("Common", LOG_LEVEL_WARN, site).writef("存储文件缺少数据表，重新建表：%s", path.c_str());
    return StoreFile::kCutShort;
}

void create_new_store_file(SQLiteDB& db, const std::string& path, const std::function<void()>& create) {
    try {
        create();
    } catch (...) {
        db.close();
        std::remove(path.c_str());
        std::remove((path + "-journal").c_str());
        throw;
    }
}

bool store_column(SQLiteDB& db, const StoreColumn& column, bool add, const char* add_site) {
    if (db.table_text_mentions(column.table, column.column)) return true;
    return add ? add_store_column(db, column, add_site) : false;
}

bool add_store_column(SQLiteDB& db, const StoreColumn& column, const char* add_site) {
    // Names cannot be bound; the stores pass their own constants.
    std::string sql = std::string("alter table ") + column.table + " add column \"";
    for (const char* c = column.column; *c; ++c) {
        sql += *c;
        if (*c == '"') sql += '"';
    }
    sql += "\"";
    sql += column.type;
    try {
        db.execute(sql);
        return store_column(db, column, false, add_site);
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, add_site, "", e.message());
        return false;
    }
}

void add_store_columns(SQLiteDB& db, std::span<const StoreColumn> columns, const char* site,
                       const char* add_site) {
    for (const StoreColumn& column : columns) {
        if (!store_column(db, column, true, add_site)) {
            LogSite("Common", LOG_LEVEL_DEBUG, site).writef("创建表列：%s失败", column.column);
        }
    }
}

StoreDatabase::StoreDatabase(const std::string& root_dir, const std::string& user_id,
                             std::string file_name, const char* add_site)
    : root_dir_(root_dir),
      user_id_(user_id),
      file_name_(std::move(file_name)),
      add_site_(add_site) {
    db_.set_busy_timeout(SQLiteDB::kDefaultBusyTimeoutMs);
    db_path_ = store_file_path(root_dir_, user_id_, file_name_);
}

bool StoreDatabase::column_exists(const std::string& table, const std::string& column,
                                  bool add_if_missing, const std::string& column_type) {
    open_data_base();
    return store_column(db_, {table.c_str(), column.c_str(), column_type.c_str()}, add_if_missing,
                        add_site_);
}

bool StoreDatabase::add_col(const std::string& table, const std::string& column,
                            const std::string& column_type) {
    open_data_base();
    return add_store_column(db_, {table.c_str(), column.c_str(), column_type.c_str()}, add_site_);
}
