#pragma once
// TodoDB: one user's to-do database, "<uid>_todo.db" in the folder named by the user id under
// the user data folder it is given.
//
// Tables: todo_folder (folders, which the pages call categories), todo (to-dos), todo_template
// and todo_tags. A new file gets the four tables and two system folders: "0000000000000000"
// (默认待办, the default folder) and "0000000000000001" (回收站, the recycle bin). An older file
// gets the column todo.finish_time when it lacks it.
//
// Usage:
//   auto db = std::make_shared<TodoDB>(data_dir, uid);  // creates or upgrades the file
//   TodoObj t;
//   if (db->find_todo(id, t)) ...                      // throws TodoDBException / SQLiteException
//
// Every operation is one statement on the object's one connection; values are bound, never
// spliced into the SQL text. Rule failures throw TodoDBException (code 3: a record that fails
// is_valid on insert or update; code 4: an empty id, name or keyword where one is needed);
// SQLite failures throw SQLiteException. Nothing here catches either: the repositories do.
//
// Values written: ids are lower-cased on insert; a look-up by id finds the row with exactly that
// spelling, else the lower-cased one (storage/stored_id.h), a find answers the record under its
// stored id, and the edits and deletes by id answer whether a row had the id;
// create_time, modify_time, last_use_time, end_time and the end_time_range bounds above
// 10000000000 are taken as milliseconds and divided by 1000; top_time is written as given.
// Rows are read into default records; NULL reads as "" or 0; lists keep SQLite's row order.
//
// Thread use: one object is shared by the four to-do repositories and may be called from
// several threads; the connection serialises the statements.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/record_todo.h"
#include "storage/sqlite_db.h"
#include "storage/store_file.h"

// Fixed folder ids of every to-do database.
inline const std::string TODO_DEFAULT_FOLDER_ID = "0000000000000000";
inline const std::string TODO_RECYCLE_BIN_ID = "0000000000000001";

enum TodoDBErrorCode : int {
    TODO_DB_ERR_OK = StoreCodeConstants::kOk,
    TODO_DB_ERROR_FAILED_TO_OPEN_DB = StoreCodeConstants::kFailedToOpenDb,
    TODO_DB_ERR_NO_VERSION_DATA = StoreCodeConstants::kNoVersionData,
    TODO_DB_ERR_INVALID_DATA = StoreCodeConstants::kInvalidData,
    TODO_DB_ERR_INVALID_PARAM = StoreCodeConstants::kInvalidParam,
};

// The message reads "<code name>[<code>]: <text>", for example
// "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param"; unknown codes are "UNKNOWN_ERROR".
extern const StoreCodes kTodoDbCodes;
using TodoDBException = StoreErrorOf<kTodoDbCodes, StoreCodeConstants>;

class TodoDB : public StoreDatabase {
public:
    // Places the file under `data_dir`, the user data folder, creates it (tables and system folders)
    // when it is missing or has no todo_folder table, else adds a missing todo.finish_time.
    // Leaves the connection open. Throws SQLiteException when SQLite cannot open the file and
    // TodoDBException 1 when the connection stays closed, and what the creation throws (a file
    // made here is removed first); other failures are logged.
    TodoDB(const std::string& data_dir, const std::string& user_id);

    const std::string& database_path() const { return db_path_; }

    // Opens the connection when it is closed; throws (1, "failed to open data base") when it
    // stays closed. Every row operation calls it first except the two single-column updates.
    void open_data_base() override;
    // Opens the new file, creates the four tables and seeds the two system folders; a failure
    // of the tables or the seeds is logged and thrown.
    void create_meta();
    // column_exists and add_col (StoreDatabase) log from "TodoDB::add_col".

    // ---- folders (todo_folder)
    void insert_folder(const TodoFolderObj& folder);
    bool update_folder(const TodoFolderObj& folder);
    // True and `out` filled (its id set to `id`) when the row exists, deleted or not.
    bool find_folder(const std::string& id, TodoFolderObj& out);
    std::vector<TodoFolderObj> find_all_folders(bool only_undeleted);
    bool folder_exists(const std::string& id);
    bool folder_name_exists(const std::string& name, bool only_undeleted);
    bool delete_folder(const std::string& id);
    // Pin: is_top 1, top_time now; unpin: is_top 0, top_time 0; both mark the row modified
    // now. An unknown id changes nothing (false).
    bool set_folder_top(const std::string& id, bool pin);

    // ---- tags (todo_tags)
    void insert_tag(const KestoTagObj& tag);
    bool update_tag(const KestoTagObj& tag);
    bool find_tag(const std::string& id, KestoTagObj& out);
    std::vector<KestoTagObj> find_all_tags(bool only_undeleted);
    bool tag_name_exists(const std::string& name, bool only_undeleted);
    // Rows named exactly `name`; each record's name is `name`.
    std::vector<KestoTagObj> find_tags_by_name(const std::string& name, bool only_undeleted);
    bool delete_tag(const std::string& id);
    // Undeleted tags whose name matches LIKE '%keyword%' (% and _ in the keyword are wildcards;
    // ASCII letters match regardless of case).
    std::vector<KestoTagObj> find_tags_name_like(const std::string& keyword);

    // ---- templates (todo_template)
    void insert_template(const TodoTemplateObj& tmpl);
    bool update_template(const TodoTemplateObj& tmpl);
    bool find_template(const std::string& id, TodoTemplateObj& out);
    // Rows named exactly `name`; each record's name is `name`.
    std::vector<TodoTemplateObj> find_templates_by_name(const std::string& name,
                                                        bool only_undeleted);
    std::vector<TodoTemplateObj> find_all_templates(bool only_undeleted);
    bool template_name_exists(const std::string& name, bool only_undeleted);
    bool delete_template(const std::string& id);

    // ---- to-dos (todo)
    // Writes every column but finish_time, which stays NULL (read as "").
    void insert_todo(const TodoObj& todo);
    // Writes every column, finish_time included, of the row with the record's id.
    bool update_todo(const TodoObj& todo);
    // update_todo when the id exists, else insert_todo (not atomic).
    void save_todo(const TodoObj& todo);
    bool find_todo(const std::string& id, TodoObj& out);
    // With a folder id only that folder's rows; with `only_undeleted` only deleted=0.
    std::vector<TodoObj> find_all_todos(const std::string& folder_id, bool only_undeleted);
    // To-dos outside the recycle bin (del_parent_id "") whose end_time lies in [begin, end] or
    // whose period [end_time_range_start, end_time_range_end] shares a second with it. The
    // bounds are decimal texts of epoch seconds, compared as numbers.
    std::vector<TodoObj> find_todos_in_time_range(const std::string& begin,
                                                  const std::string& end);
    bool todo_exists(const std::string& id);
    bool todo_name_exists(const std::string& folder_id, const std::string& name,
                          bool only_undeleted);
    bool delete_todo(const std::string& id);
    // Undeleted to-dos (the recycle bin's included) whose name matches LIKE '%keyword%'.
    std::vector<TodoObj> find_todos_name_like(const std::string& keyword);
    // Single-column updates on the connection as it is (not reopened).
    bool set_todo_size(const std::string& id, int64_t size);
    bool set_todo_content_words(const std::string& id, int32_t content_words);

    // Holds the connection for a read-modify-write of the caller: statements of other threads
    // wait until the lock is released, those of the holding thread run as usual. The
    // repositories take it around each changing operation so that two threads changing the
    // same row cannot lose one of the changes.
    std::unique_lock<std::recursive_mutex> hold() { return db_.lock(); }

private:
    // Throws (4, `empty_text`) when `key` is empty, else opens the connection.
    void open_for(const std::string& key, const char* empty_text);
    // The tests of a written record: (4, kIdNotUtf8) unless `ids_utf8`, then (3, `invalid_text`)
    // unless `valid`; the connection is opened before the second test when `open_first`, else
    // after it.
    void open_to_write(bool ids_utf8, bool valid, bool open_first, const char* invalid_text);
    // open_for(key, empty_text), then whether the query gives a row.
    bool any_row(const std::string& key, const char* empty_text, const char* sql,
                 const SQLiteValues& values);
};
