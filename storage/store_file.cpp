#include "storage/store_file.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/file_util.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "storage/model_helpers.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"
#include "storage/store_error.h"

std::string store_file_path(const std::string& root_dir, const std::string& user_id,
                            const std::string& file_name) {
    if (!path_exists(root_dir)) create_folder(root_dir);
    const std::string user_dir = join_path(root_dir, user_id);
    if (!path_exists(user_dir)) create_folder(user_dir);
    return join_path(user_dir, file_name);
}

namespace {

namespace fs = std::filesystem;

// Which file a path names: the same device and inode.
struct FileIdentity {
    dev_t device;
    ino_t inode;
};

std::optional<FileIdentity> identity_of(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// Makes the empty file at `path` when nothing is there (an empty file is an empty database to
// SQLite); the file made, none when something else was there or it could not be made.
std::optional<FileIdentity> make_new_file(const std::string& path) {
    const int fd = platform::OpenPrivateFile(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    return identity_of(path);
}

constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

// A name for the copy of a damaged store file at `path` ("<path>.bad", else "<path>.bad.N") that
// names nothing yet, nor do its journals' names: earlier copies and their journals stay.
std::string free_store_copy_name(const std::string& path) {
    const auto free = [](const std::string& copy) {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(copy, ignored))) return false;
        for (const char* suffix : kJournalSuffixes)
            if (fs::exists(fs::symlink_status(copy + suffix, ignored))) return false;
        return true;
    };
    std::string copy = path + ".bad";
    for (int n = 1; n < 1000 && !free(copy); ++n) copy = path + ".bad." + std::to_string(n);
    return copy;
}

int64_t store_pragma_number(SQLiteDB& db, const char* pragma) {
    SQLiteQuery q = db.query(pragma, {});
    return q.at_end() ? 0 : q.int64_value(0);
}

// What is wrong with an open file shorter than the pages SQLite counts in it; empty when nothing
// is. SQLite takes a page the file holds only in part (a file cut inside a page) for a whole one
// and reads its missing bytes as zeros: such a file opens without a word, and its rows and indexes
// disagree from then on. The count is SQLite's own, read under the caller's read lock after a
// journal left behind was played back, so an encrypted header is read through its key and a
// sound file half way through a crashed write is not taken for a cut one. A file whose newest
// pages live in a write-ahead log is left to SQLite.
std::string cut_inside_its_pages(SQLiteDB& db, const std::string& path) {
    {
        SQLiteQuery mode = db.query("PRAGMA journal_mode", {});
        if (!mode.at_end() && mode.text_value(0) == "wal") return {};
    }
    const int64_t pages = store_pragma_number(db, "PRAGMA page_count");
    const int64_t page_size = store_pragma_number(db, "PRAGMA page_size");
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_size >= pages * page_size) return {};
    return std::string(sqlite3_errstr(SQLITE_CORRUPT)) + ": " + std::to_string(st.st_size) +
           " bytes hold less than its " + std::to_string(pages) + " pages of " + std::to_string(page_size) +
           " bytes";
}

constexpr char kPlainFileHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The first bytes of the file: the clear header of a plain file (bytes 18 and 19 are 2 in
// write-ahead log mode). Fewer when the file is shorter or cannot be read.
std::string file_head(const std::string& path, std::size_t size) {
    std::string head(size, '\0');
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return {};
    head.resize(std::fread(head.data(), 1, size, file));
    std::fclose(file);
    return head;
}

bool is_plain_file_head(const std::string& head) {
    return head.size() >= sizeof kPlainFileHeader &&
           std::memcmp(head.data(), kPlainFileHeader, sizeof kPlainFileHeader) == 0;
}

bool has_log_beside(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path + "-wal", ignored);
}

}  // namespace

void restore_rollback_journal(const std::string& path, int busy_timeout_ms) {
    const std::string head = file_head(path, 20);
    if (!is_plain_file_head(head) || head.size() < 20) return;
    const bool log_mode = head[18] == 2 || head[19] == 2;
    if (!log_mode && !has_log_beside(path)) return;
    // SQLite's own file layer: it serves the log's shared memory, which the codec's does not.
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix");
    OnUnwind close_db([&db] { sqlite3_close(db); });
    if (rc != SQLITE_OK) throw SQLiteException(rc, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_busy_timeout(db, std::max(busy_timeout_ms, 0));
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=DELETE", -1, &statement, nullptr);
    std::string mode;
    if (rc == SQLITE_OK) {
        if (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            if (text != nullptr) mode = reinterpret_cast<const char*>(text);
        }
        rc = sqlite3_finalize(statement);  // the step's failure, if any
    }
    if (rc != SQLITE_OK) throw SQLiteException(rc, sqlite3_errmsg(db));
    if (mode != "delete") {
        throw SQLiteException(SQLITE_CANTOPEN, std::string(sqlite3_errstr(SQLITE_CANTOPEN)) +
                                                   ": journal mode stays " + mode);
    }
    rc = sqlite3_close(db);
    db = nullptr;
    if (rc != SQLITE_OK) throw SQLiteException(rc, sqlite3_errstr(rc));
}

StoreFile open_store_file(SQLiteDB& db, const std::string& path, const char* main_table,
                          const std::function<void()>& open, const char* site) {
    if (!path_exists(path)) return StoreFile::kMissing;
    bool complete = false;
    bool opened = false;
    try {
        restore_rollback_journal(path, db.busy_timeout());
        open();
        opened = true;
        // One read lock for both looks, so that no other process grows the file in between.
        SQLiteTransaction read(db);
        complete = db.has_table(main_table);
        if (std::string cut = cut_inside_its_pages(db, path); !cut.empty())
            throw SQLiteException(SQLITE_CORRUPT, cut);
        read.commit();
    } catch (const SQLiteException& e) {
        // A file that will never open would refuse the user for good: it gives way to a new one.
        db.close();
        // Opened, then refused its log: a write-ahead log that stayed beside an encrypted file
        // (set back above only for plain ones) never opens here either.
        const bool unserved_log = opened && (e.code() & 0xff) == SQLITE_CANTOPEN &&
                                  (has_log_beside(path) || !is_plain_file_head(file_head(path, 16)));
        if ((is_damaged_store_failure(e.code()) || unserved_log) &&
            set_aside_damaged_store_file(path, e.message(), LOG_LEVEL_ERROR, site)) {
            return StoreFile::kMissing;
        }
        // The refusal above names neither file nor reason: a user who cannot switch finds both here.
        LogSite("Common", LOG_LEVEL_ERROR, site).write("存储文件无法打开：" + path + "：" + e.message());
        throw;
    }
    if (complete) return StoreFile::kComplete;
    LogSite("Common", LOG_LEVEL_WARN, site).writef("存储文件缺少数据表，重新建表：%s", path.c_str());
    return StoreFile::kCutShort;
}

void create_new_store_file(SQLiteDB& db, const std::string& path, const std::function<void()>& create) {
    const std::optional<FileIdentity> made = make_new_file(path);
    try {
        create();
    } catch (...) {
        db.close();
        const std::optional<FileIdentity> now = identity_of(path);
        if (made && now && now->device == made->device && now->inode == made->inode) {
            std::remove(path.c_str());
            std::remove((path + "-journal").c_str());
        }
        throw;
    }
}

bool is_damaged_store_failure(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

bool is_busy_store_failure(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void set_store_cache_size(SQLiteDB& db, int kib) {
    try {
        db.execute("PRAGMA cache_size=-" + std::to_string(kib));
    } catch (const SQLiteException& e) {
        if (is_busy_store_failure(e.code())) throw;
    } catch (const StoreError&) {
    }
}

bool set_aside_damaged_store_file(const std::string& path, const std::string& reason, int level,
                                  const char* site) {
    // Never over anything already there: a copy keeps the user's bytes and destroys none.
    const std::string copy = free_store_copy_name(path);
    if (!platform::MoveWithoutReplacing(path, copy)) {
        const std::error_code error(errno, std::generic_category());
        LogSite("Common", LOG_LEVEL_ERROR, site)
            .write("存储文件已损坏，无法移开：" + path + "：" + reason + "；" + error.message());
        return false;
    }
    for (const char* suffix : kJournalSuffixes) {
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(path + suffix, ignored)) &&
            !platform::MoveWithoutReplacing(path + suffix, copy + suffix))
            fs::remove(path + suffix, ignored);
    }
    LogSite("Common", level, site).write("存储文件已损坏，已移至 " + copy + " 并重新建立：" + path + "：" + reason);
    return true;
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
    db_.set_busy_timeout(SQLiteDB::user_store_busy_timeout_ms());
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
