#pragma once
// How every store makes its file ready, one way for all of them:
//
//   path_ = store_file_path(root_dir_, user_id_, user_id_ + "_todo.db");
//   switch (open_store_file(db_, path_, "todo_folder", [&] { open_data_base(); }, "TodoDB::TodoDB")) {
//       case StoreFile::kMissing: create_meta(); break;    // a new file
//       case StoreFile::kCutShort: create_meta(); break;   // opened; its creation is finished
//       case StoreFile::kComplete:                         // opened with its tables
//           add_store_columns(db_, kUpgrades, "TodoDB::TodoDB", "TodoDB::add_col");
//   }
//
// Nothing here throws but what the store's own `open` throws, what SQLite throws for the table
// check, and a held file's SQLITE_BUSY (set_store_cache_size).

#include <functional>
#include <span>
#include <string>
#include <utility>

#include "storage/sqlite_db.h"

// {root_dir}/{user_id}/{file_name}. The root folder and the user's folder are made when missing,
// one level each: a root whose parent is missing stays missing and the store's open fails.
std::string store_file_path(const std::string& root_dir, const std::string& user_id,
                            const std::string& file_name);

enum class StoreFile {
    kMissing,   // no file: nothing was opened
    kCutShort,  // opened, but the main table is missing (SQLite makes the file at open)
    kComplete,  // opened with its main table
};

// Opens an existing file through the store's `open` and checks it for `main_table`. A file
// without it gets the warning "存储文件缺少数据表，重新建表：{path}" under `site`: the store then
// runs its creation on it, which adds tables and seed rows and removes nothing. A file SQLite
// finds damaged or not a database (overwritten, cut, encrypted with another key), or one shorter
// than the pages SQLite counts in it (cut inside a page; a cheap look, no scan), is closed and
// set aside (set_aside_damaged_store_file, one error record) and reported kMissing, so the store
// makes it anew; any other failure (busy, full disk, no permission) is logged and thrown.
// A plain file in write-ahead log mode is first set back to a rollback journal with its rows
// (restore_rollback_journal); a file whose log cannot be served so (an encrypted one with a log)
// fails with SQLITE_CANTOPEN once opened and is set aside as damaged.
StoreFile open_store_file(SQLiteDB& db, const std::string& path, const char* main_table,
                          const std::function<void()>& open, const char* site);

// Sets a file that another tool switched to write-ahead logging back to a rollback journal
// before a store opens it: the pages of this program's connections pass through the page codec,
// which serves no write-ahead log. A plain file whose header names the log, or that has a "-wal"
// beside it, is opened once on SQLite's own file layer and set to "PRAGMA journal_mode=DELETE",
// which writes every committed row of the log into the file and removes the log. Nothing for
// any other file. Throws SQLiteException (a held file waits `busy_timeout_ms` and throws
// SQLITE_BUSY; a damaged one throws SQLite's code).
void restore_rollback_journal(const std::string& path, int busy_timeout_ms);

// Runs a store's creation on the file `open_store_file` found missing. When the creation throws,
// the file is closed and, when this call made it and it is still the one made, removed with its
// journal before the exception goes on: the next build of the store then starts the file anew
// rather than finding part of its tables, and a file someone else put there (a copy of a data
// move, say) is never removed.
void create_new_store_file(SQLiteDB& db, const std::string& path, const std::function<void()>& create);

// Whether SQLite's failure `code` (extended codes too) says the file itself is damaged or not a
// database, rather than that it cannot be reached now (busy, locked, full disk, no permission).
bool is_damaged_store_failure(int code);
// Whether SQLite's failure `code` says another connection holds the file (busy or locked).
bool is_busy_store_failure(int code);

// "PRAGMA cache_size=-{kib}" on the store's open connection. Any failure but a held file only
// costs speed and is swallowed. A held file fails the open with SQLITE_BUSY: the pragma reads the
// schema and has waited out the busy time-out already, and the store's own look at the file
// must not wait it out a second time.
void set_store_cache_size(SQLiteDB& db, int kib);

// Moves a damaged store file to "<path>.bad" ("<path>.bad.1" and on beside earlier copies and
// their journals, which stay) with the journals SQLite keeps beside it: left behind, a journal
// would be played into the new file. Nothing there is moved over or deleted.
// One record under `site` names the file, the copy and `reason`: at `level`
// "存储文件已损坏，已移至 {copy} 并重新建立：{path}：{reason}"; when the file cannot be moved, at
// error level "存储文件已损坏，无法移开：{path}：{reason}；{why}" and false.
bool set_aside_damaged_store_file(const std::string& path, const std::string& reason, int level,
                                  const char* site);

// A column that files of older versions lack. `type` follows the quoted name as it stands.
struct StoreColumn {
    const char* table;
    const char* column;
    const char* type;
};

// Whether `column.table`'s creation text mentions the column (sqlite_master, LIKE). When it does
// not and `add` is set, the column is added and the text checked again; a failed add is logged
// as an error under `add_site` and gives false.
bool store_column(SQLiteDB& db, const StoreColumn& column, bool add, const char* add_site);
// "alter table {table} add column "{column}"{type}", then the check; false (logged) on failure.
bool add_store_column(SQLiteDB& db, const StoreColumn& column, const char* add_site);

// Adds each missing column; one still missing is logged at debug level under `site` as
// "创建表列：{column}失败".
void add_store_columns(SQLiteDB& db, std::span<const StoreColumn> columns, const char* site,
                       const char* add_site);

// The file of one user's store, "<root_dir>/<user_id>/<file_name>", and its one connection,
// which waits up to a minute for a busy file. The stores derive from it.
class StoreDatabase {
public:
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    const std::string& root_dir() const { return root_dir_; }
    const std::string& user_id() const { return user_id_; }
    const std::string& db_path() const { return db_path_; }
    const std::string& file_name() const { return file_name_; }
    SQLiteDB& connection() { return db_; }

    // Opens the connection when it is closed; throws the store's code 1 when it stays closed.
    virtual void open_data_base() = 0;
    // Whether the table's stored CREATE text mentions the column (LIKE, any place, any ASCII
    // case); when not and `add_if_missing`, adds it (add_col) and returns that result.
    bool column_exists(const std::string& table, const std::string& column, bool add_if_missing,
                       const std::string& column_type);
    // ALTER TABLE ... ADD COLUMN; whether the column is there afterwards (SQLite failures are
    // logged from `add_site` and give false).
    bool add_col(const std::string& table, const std::string& column,
                 const std::string& column_type);

protected:
    // Makes the folders (store_file_path); opens nothing. `add_site` is the function the
    // column additions log from.
    StoreDatabase(const std::string& root_dir, const std::string& user_id, std::string file_name,
                  const char* add_site);
    virtual ~StoreDatabase() = default;

    std::string root_dir_;
    std::string user_id_;
    std::string db_path_;
    std::string file_name_;
    const char* add_site_;
    SQLiteDB db_;
};
