#include "todo/todo_db.h"

#include <filesystem>
#include <system_error>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/store_file.h"

namespace {

// The schema as it is stored in sqlite_master. The texts are kept byte for byte: the upgrade
// check reads them with LIKE, and files made by earlier versions carry the same texts.
const char* const kCreateTables[] = {
    "CREATE TABLE todo_folder (id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL,deleted "
    "BOOLEAN NOT NULL, order_by INTEGER NOT NULL,modified BOOLEAN NOT NULL, modify_time INTEGER "
    "NOT NULL,create_time INTEGER NOT NULL,usn INTEGER NOT NULL,is_top BOOLEAN NOT NULL, "
    "top_time INTEGER NOT NULL)",
    "CREATE TABLE todo (id VARCHAR(64) PRIMARY KEY,name VARCHAR(64) NOT NULL, parent_id "
    "VARCHAR(64) NOT NULL, template VARCHAR(64) NOT NULL, tags VARCHAR(64) NOT NULL, content "
    "VARCHAR(128) NOT NULL, resources VARCHAR(128) NOT NULL, deleted BOOLEAN NOT NULL, "
    "del_parent_id VARCHAR(64) NOT NULL, priority INTEGER NOT NULL, end_time INTEGER NOT NULL, "
    "notice_time INTEGER NOT NULL, notice_interval INTEGER NOT NULL,usn INTEGER NOT NULL, "
    "modified BOOLEAN NOT NULL, modify_time INTEGER NOT NULL, create_time INTEGER NOT NULL, "
    "end_time_range_start INTEGER NOT NULL, end_time_range_end INTEGER NOT NULL, completion "
    "INTEGER NOT NULL,is_top BOOLEAN NOT NULL, top_time INTEGER NOT NULL,size INTEGER NOT "
    "NULL,content_words INTEGER NOT NULL,finish_time VARCHAR(64))",
    "CREATE TABLE todo_template ( id VARCHAR(64) PRIMARY KEY, name VARCHAR(64) NOT NULL, content "
    "VARCHAR(128) NOT NULL,usn INTEGER NOT NULL,deleted BOOLEAN NOT NULL, synced BOOLEAN NOT "
    "NULL, tags VARCHAR(64) NOT NULL)",
    "CREATE TABLE todo_tags (id VARCHAR(64) PRIMARY KEY, name VARCHAR(64) NOT NULL,usn INTEGER "
    "NOT NULL,deleted BOOLEAN NOT NULL, last_use_time INTEGER NOT NULL,create_time INTEGER NOT "
    "NULL,modify_time INTEGER NOT NULL,modified BOOLEAN NOT NULL)",
};

// The 25 columns of todo in table order, as the listings read them.
const std::string kTodoColumns =
    "SELECT id,name,parent_id,template,tags,content,resources,deleted,del_parent_id,priority,"
    "end_time,notice_time,notice_interval,usn,modified,modify_time,create_time,"
    "end_time_range_start,end_time_range_end,completion,is_top,top_time,size,content_words,"
    "finish_time FROM todo";

const char kInvalidData[] = "Invalid data";
const char kInvalidParamUpper[] = "Invalid param";
const char kInvalidParamLower[] = "invalid param";

// Times above 10000000000 come from the pages in milliseconds.
int64_t normalize_time(int64_t t) { return t > 10000000000LL ? t / 1000 : t; }

int64_t now_seconds() { return DateTime::now().to_time_t(); }

bool flag_at(const SQLiteQuery& q, int column) { return q.int64_value(column) != 0; }

std::vector<std::string> tags_at(const SQLiteQuery& q, int column) {
    std::vector<std::string> tags;
    json_text_to_string_list(q.text_value(column), tags);
    return tags;
}

// Fills a to-do from the columns of kTodoColumns, without the leading id when `with_id` is false.
void read_todo(const SQLiteQuery& q, bool with_id, TodoObj& t) {
    int c = 0;
    if (with_id) t.id = q.text_value(c++);
    t.name = q.text_value(c++);
    t.parent_id = q.text_value(c++);
    t.template_ = q.text_value(c++);
    t.tags = tags_at(q, c++);
    t.content = q.text_value(c++);
    t.resources = q.text_value(c++);
    t.deleted = flag_at(q, c++);
    t.del_parent_id = q.text_value(c++);
    t.priority = q.int_value(c++);
    t.end_time = q.int64_value(c++);
    t.notice_time = q.int_value(c++);
    t.notice_interval = q.int_value(c++);
    t.usn = q.int_value(c++);
    t.modified = flag_at(q, c++);
    t.modify_time = q.int64_value(c++);
    t.create_time = q.int64_value(c++);
    t.end_time_range_start = q.int64_value(c++);
    t.end_time_range_end = q.int64_value(c++);
    t.completion = q.int_value(c++);
    t.is_top = flag_at(q, c++);
    t.top_time = q.int64_value(c++);
    t.size = q.int_value(c++);
    t.content_words = q.int_value(c++);
    t.finish_time = q.text_value(c++);
}

std::vector<TodoObj> read_todos(SQLiteQuery q) {
    std::vector<TodoObj> list;
    for (; !q.at_end(); q.advance()) {
        TodoObj t;
        read_todo(q, true, t);
        list.push_back(std::move(t));
    }
    return list;
}

// Columns added to files of older versions.
const StoreColumn kUpgrades[] = {{"todo", "finish_time", " VARCHAR(64)"}};

bool has_row(SQLiteQuery q) { return !q.at_end(); }

// A bound compared with the integer time columns. A plain decimal integer goes as the number
// the columns' affinity makes of it, which spares SQLite converting the text at every row; any
// other text goes as it is, for SQLite to convert as before.
SQLiteValue time_bound(const std::string& text) {
    const size_t digits_from = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - digits_from;
    if (digits == 0 || digits > 18) return SQLiteValue(text);
    int64_t value = 0;
    for (size_t i = digits_from; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return SQLiteValue(text);
        value = value * 10 + (text[i] - '0');
    }
    return SQLiteValue(static_cast<long long>(digits_from ? -value : value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TodoDBException

const StoreCodes kTodoDbCodes("TODO");

// ---------------------------------------------------------------------------------------------
// File, schema, seeds and upgrade

TodoDB::TodoDB(const std::string& data_dir, const std::string& user_id)
    : root_folder_(data_dir),
      user_id_(user_id),
      file_name_(user_id + "_todo.db") {
    db_.set_busy_timeout(SQLiteDB::kDefaultBusyTimeoutMs);
    database_path_ = store_file_path(root_folder_, user_id_, file_name_);
    // A file with its tables is never seeded again.
    switch (open_store_file(db_, database_path_, "todo_folder", [this] { open_data_base(); },
                            "TodoDB::TodoDB")) {
        case StoreFile::kMissing:
        case StoreFile::kCutShort:
            create_meta();
            break;
        case StoreFile::kComplete:
            add_store_columns(db_, kUpgrades, "TodoDB::TodoDB", "TodoDB::add_col");
            break;
    }
}

void TodoDB::open_data_base() {
    if (db_.is_open()) return;
    db_.open(AnsiToUtf8(database_path_));
    if (!db_.is_open()) throw TodoDBException(TODO_DB_ERROR_FAILED_TO_OPEN_DB, "failed to open data base");
}

void TodoDB::create_meta() {
    if (!db_.is_open()) db_.open(AnsiToUtf8(database_path_));
    if (!logging_store_failure<SQLiteException>(LOG_LEVEL_ERROR, "TodoDB::create_meta", "Create tables failed!", [&] {
            for (const char* sql : kCreateTables) db_.execute(sql);
        }))
        return;
    logging_store_failure(LOG_LEVEL_ERROR, "TodoDB::create_meta", "Init system folder failed!", [&] {
        const int64_t now = now_seconds();  // one reading for both rows
        TodoFolderObj folder;
        folder.id = TODO_DEFAULT_FOLDER_ID;
        folder.name = AnsiToUtf8("默认待办");
        folder.deleted = false;
        folder.order_by = 0;
        folder.modified = false;
        folder.modify_time = now;
        folder.create_time = now;
        folder.usn = 0;
        folder.is_top = false;
        folder.top_time = 0;
        insert_folder(folder);
        folder.id = TODO_RECYCLE_BIN_ID;
        folder.name = AnsiToUtf8("回收站");
        insert_folder(folder);
    });
}

bool TodoDB::column_exists(const std::string& table, const std::string& column,
                           bool add_if_missing, const std::string& column_type) {
    open_data_base();
    return store_column(db_, {table.c_str(), column.c_str(), column_type.c_str()}, add_if_missing,
                        "TodoDB::add_col");
}

bool TodoDB::add_col(const std::string& table, const std::string& column,
                     const std::string& column_type) {
    open_data_base();
    return add_store_column(db_, {table.c_str(), column.c_str(), column_type.c_str()},
                            "TodoDB::add_col");
}

// ---------------------------------------------------------------------------------------------
// Folders

void TodoDB::insert_folder(const TodoFolderObj& f) {
    if (!ids_are_utf8({&f.id})) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!f.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "INSERT INTO todo_folder (id, name, deleted, order_by, modified, modify_time, "
        "create_time, usn, is_top, top_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {ToLower(f.id), f.name, f.deleted, f.order_by, f.modified, normalize_time(f.modify_time),
         normalize_time(f.create_time), f.usn, f.is_top, f.top_time});
}

void TodoDB::update_folder(const TodoFolderObj& f) {
    if (!ids_are_utf8({&f.id})) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!f.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "UPDATE todo_folder set name=?, deleted=?, order_by=?, modified=?, modify_time=?, "
        "create_time=?, usn=?, is_top=?, top_time=? WHERE id = ?",
        {f.name, f.deleted, f.order_by, f.modified, normalize_time(f.modify_time),
         normalize_time(f.create_time), f.usn, f.is_top, f.top_time, f.id});
}

bool TodoDB::find_folder(const std::string& id, TodoFolderObj& out) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamUpper);
    open_data_base();
    SQLiteQuery q = db_.query(
        "SELECT name,deleted,order_by,modified,modify_time,create_time,usn,is_top,top_time FROM "
        "todo_folder WHERE id=? LIMIT 1",
        {id});
    if (q.at_end()) return false;
    TodoFolderObj f = out;
    f.id = id;
    f.name = q.text_value(0);
    f.deleted = flag_at(q, 1);
    f.order_by = q.int_value(2);
    f.modified = flag_at(q, 3);
    f.modify_time = q.int64_value(4);
    f.create_time = q.int64_value(5);
    f.usn = q.int_value(6);
    f.is_top = flag_at(q, 7);
    f.top_time = q.int64_value(8);
    out = std::move(f);
    return true;
}

std::vector<TodoFolderObj> TodoDB::find_all_folders(bool only_undeleted) {
    open_data_base();
    std::string sql =
        "SELECT id,name,deleted,order_by,modified,modify_time,create_time,usn,is_top,top_time "
        "FROM todo_folder";
    if (only_undeleted) sql += " WHERE deleted=0";
    std::vector<TodoFolderObj> list;
    for (SQLiteQuery q = db_.query(sql); !q.at_end(); q.advance()) {
        TodoFolderObj f;
        f.id = q.text_value(0);
        f.name = q.text_value(1);
        f.deleted = flag_at(q, 2);
        f.order_by = q.int_value(3);
        f.modified = flag_at(q, 4);
        f.modify_time = q.int64_value(5);
        f.create_time = q.int64_value(6);
        f.usn = q.int_value(7);
        f.is_top = flag_at(q, 8);
        f.top_time = q.int64_value(9);
        list.push_back(std::move(f));
    }
    return list;
}

bool TodoDB::folder_exists(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamUpper);
    open_data_base();
    return has_row(db_.query("SELECT 1 FROM todo_folder WHERE id = ? LIMIT 1", {id}));
}

bool TodoDB::folder_name_exists(const std::string& name, bool only_undeleted) {
    if (name.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamUpper);
    open_data_base();
    return has_row(db_.query(only_undeleted
                                 ? "SELECT 1 FROM todo_folder WHERE name = ? AND deleted=0 LIMIT 1"
                                 : "SELECT 1 FROM todo_folder WHERE name = ? LIMIT 1",
                             {name}));
}

void TodoDB::delete_folder(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, "无效的参数。");
    open_data_base();
    db_.execute("DELETE FROM todo_folder WHERE id = ?", {id});
}

void TodoDB::set_folder_top(const std::string& id, bool pin) {
    open_data_base();
    if (pin) {
        const int64_t top_time = now_seconds();
        const int64_t modify_time = now_seconds();
        db_.execute(
            "UPDATE todo_folder set is_top = 1, top_time = ?,modified =1,modify_time = ? WHERE "
            "id = ?",
            {top_time, modify_time, id});
    } else {
        db_.execute(
            "UPDATE todo_folder set is_top = 0, top_time = 0, modified = 1, modify_time = ? "
            "WHERE id = ?",
            {now_seconds(), id});
    }
}

// ---------------------------------------------------------------------------------------------
// Tags

void TodoDB::insert_tag(const KestoTagObj& t) {
    if (!ids_are_utf8({&t.id})) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "INSERT INTO todo_tags (id, name, usn, deleted, last_use_time, create_time, modify_time, "
        "modified) VALUES (?,?, ?,?,?, ?, ?, ?)",
        {ToLower(t.id), t.name, t.usn, t.deleted, normalize_time(t.last_use_time),
         normalize_time(t.create_time), normalize_time(t.modify_time), t.modified});
}

void TodoDB::update_tag(const KestoTagObj& t) {
    if (!ids_are_utf8({&t.id})) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "UPDATE todo_tags SET name=?, usn=?, deleted=?, last_use_time=?, create_time=?, "
        "modify_time=?, modified = ? WHERE id = ?",
        {t.name, t.usn, t.deleted, normalize_time(t.last_use_time), normalize_time(t.create_time),
         normalize_time(t.modify_time), t.modified, t.id});
}

bool TodoDB::find_tag(const std::string& id, KestoTagObj& out) {
    open_data_base();
    SQLiteQuery q = db_.query(
        "SELECT name, usn, deleted, last_use_time, create_time, modify_time, modified FROM "
        "todo_tags WHERE id = ? LIMIT 1",
        {id});
    if (q.at_end()) return false;
    KestoTagObj t = out;
    t.id = id;
    t.name = q.text_value(0);
    t.usn = q.int_value(1);
    t.deleted = flag_at(q, 2);
    t.last_use_time = q.int64_value(3);
    t.create_time = q.int64_value(4);
    t.modify_time = q.int64_value(5);
    t.modified = flag_at(q, 6);
    out = std::move(t);
    return true;
}

std::vector<KestoTagObj> TodoDB::find_all_tags(bool only_undeleted) {
    open_data_base();
    // deleted is read too, so that a listing of every tag tells the deleted ones apart.
    std::string sql =
        "SELECT id, name, usn, deleted, last_use_time, create_time, modify_time, modified FROM "
        "todo_tags";
    if (only_undeleted) sql += " WHERE deleted=0";
    std::vector<KestoTagObj> list;
    for (SQLiteQuery q = db_.query(sql); !q.at_end(); q.advance()) {
        KestoTagObj t;
        t.id = q.text_value(0);
        t.name = q.text_value(1);
        t.usn = q.int_value(2);
        t.deleted = flag_at(q, 3);
        t.last_use_time = q.int64_value(4);
        t.create_time = q.int64_value(5);
        t.modify_time = q.int64_value(6);
        t.modified = flag_at(q, 7);
        list.push_back(std::move(t));
    }
    return list;
}

bool TodoDB::tag_name_exists(const std::string& name, bool only_undeleted) {
    if (name.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamUpper);
    open_data_base();
    return has_row(db_.query(only_undeleted
                                 ? "SELECT 1 FROM todo_tags WHERE name = ? and deleted=0 LIMIT 1"
                                 : "SELECT 1 FROM todo_tags WHERE name = ? LIMIT 1",
                             {name}));
}

std::vector<KestoTagObj> TodoDB::find_tags_by_name(const std::string& name, bool only_undeleted) {
    open_data_base();
    std::string sql =
        "SELECT id, usn, deleted, last_use_time, create_time, modify_time, modified  FROM "
        "todo_tags WHERE name=?";
    if (only_undeleted) sql += " AND deleted=0";
    std::vector<KestoTagObj> list;
    for (SQLiteQuery q = db_.query(sql, {name}); !q.at_end(); q.advance()) {
        KestoTagObj t;
        t.id = q.text_value(0);
        t.name = name;
        t.usn = q.int_value(1);
        t.deleted = flag_at(q, 2);
        t.last_use_time = q.int64_value(3);
        t.create_time = q.int64_value(4);
        t.modify_time = q.int64_value(5);
        t.modified = flag_at(q, 6);
        list.push_back(std::move(t));
    }
    return list;
}

void TodoDB::delete_tag(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    db_.execute("DELETE FROM todo_tags WHERE id = ?", {id});
}

std::vector<KestoTagObj> TodoDB::find_tags_name_like(const std::string& keyword) {
    if (keyword.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    std::vector<KestoTagObj> list;
    for (SQLiteQuery q = db_.query(
             "SELECT id, name, usn, last_use_time, create_time, modify_time, modified FROM "
             "todo_tags WHERE name LIKE '%' || ? || '%'  AND deleted=0",
             {keyword});
         !q.at_end(); q.advance()) {
        KestoTagObj t;
        t.id = q.text_value(0);
        t.name = q.text_value(1);
        t.usn = q.int_value(2);
        t.last_use_time = q.int64_value(3);
        t.create_time = q.int64_value(4);
        t.modify_time = q.int64_value(5);
        t.modified = flag_at(q, 6);
        list.push_back(std::move(t));
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// Templates

void TodoDB::insert_template(const TodoTemplateObj& t) {
    if (!ids_are_utf8({&t.id}, t.tags)) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "INSERT INTO todo_template (id, name, content, usn, deleted, synced, tags) VALUES (?, ?, "
        "?, ?, ?, ?, ?)",
        {ToLower(t.id), t.name, t.content, t.usn, t.deleted, t.synced,
         string_list_to_json_text(t.tags)});
}

void TodoDB::update_template(const TodoTemplateObj& t) {
    if (!ids_are_utf8({&t.id}, t.tags)) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    open_data_base();
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, kInvalidData);
    db_.execute(
        "UPDATE todo_template SET name=?, content=?, usn=?, deleted=?, synced = ?, tags = ? WHERE "
        "id = ?",
        {t.name, t.content, t.usn, t.deleted, t.synced, string_list_to_json_text(t.tags), t.id});
}

bool TodoDB::find_template(const std::string& id, TodoTemplateObj& out) {
    open_data_base();
    SQLiteQuery q = db_.query(
        "SELECT name, content, usn, deleted, synced, tags FROM todo_template WHERE id = ? LIMIT 1",
        {id});
    if (q.at_end()) return false;
    TodoTemplateObj t = out;
    t.id = id;
    t.name = q.text_value(0);
    t.content = q.text_value(1);
    t.usn = q.int_value(2);
    t.deleted = flag_at(q, 3);
    t.synced = flag_at(q, 4);
    t.tags = tags_at(q, 5);
    out = std::move(t);
    return true;
}

std::vector<TodoTemplateObj> TodoDB::find_templates_by_name(const std::string& name,
                                                            bool only_undeleted) {
    if (name.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    std::string sql = "SELECT id, content, usn, deleted, synced, tags FROM todo_template WHERE name = ?";
    if (only_undeleted) sql += " AND deleted = 0";
    std::vector<TodoTemplateObj> list;
    for (SQLiteQuery q = db_.query(sql, {name}); !q.at_end(); q.advance()) {
        TodoTemplateObj t;
        t.id = q.text_value(0);
        t.name = name;
        t.content = q.text_value(1);
        t.usn = q.int_value(2);
        t.deleted = flag_at(q, 3);
        t.synced = flag_at(q, 4);
        t.tags = tags_at(q, 5);
        list.push_back(std::move(t));
    }
    return list;
}

std::vector<TodoTemplateObj> TodoDB::find_all_templates(bool only_undeleted) {
    open_data_base();
    std::string sql = "SELECT id, name, content, usn, deleted, synced, tags FROM todo_template";
    if (only_undeleted) sql += " WHERE deleted=0";
    std::vector<TodoTemplateObj> list;
    for (SQLiteQuery q = db_.query(sql); !q.at_end(); q.advance()) {
        TodoTemplateObj t;
        t.id = q.text_value(0);
        t.name = q.text_value(1);
        t.content = q.text_value(2);
        t.usn = q.int_value(3);
        t.deleted = flag_at(q, 4);
        t.synced = flag_at(q, 5);
        t.tags = tags_at(q, 6);
        list.push_back(std::move(t));
    }
    return list;
}

bool TodoDB::template_name_exists(const std::string& name, bool only_undeleted) {
    if (name.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    return has_row(db_.query(
        only_undeleted ? "SELECT 1 FROM todo_template WHERE name = ? AND deleted=0 LIMIT 1"
                       : "SELECT 1 FROM todo_template WHERE name = ? LIMIT 1",
        {name}));
}

void TodoDB::delete_template(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    db_.execute("DELETE FROM todo_template WHERE id = ?", {id});
}

// ---------------------------------------------------------------------------------------------
// To-dos

void TodoDB::insert_todo(const TodoObj& t) {
    if (!ids_are_utf8({&t.id, &t.parent_id, &t.template_, &t.del_parent_id, &t.resources}, t.tags))
        throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, "无法插入一个无效的对象。");
    open_data_base();
    db_.execute(
        "INSERT INTO todo (id,name,parent_id,template,tags,content,resources,deleted,"
        "del_parent_id,priority,end_time,notice_time,notice_interval,usn,modified,modify_time,"
        "create_time,end_time_range_start,end_time_range_end,completion, is_top, top_time, size, "
        "content_words) VALUES (?, ?, ?, ?, ?, ?, ?, ?,?, ?, ?, ?, ?, ?, ?, ?,?,?,?,?,?,?,?,?)",
        {ToLower(t.id), t.name, t.parent_id, t.template_, string_list_to_json_text(t.tags),
         t.content, t.resources, t.deleted, t.del_parent_id, t.priority,
         normalize_time(t.end_time), t.notice_time, t.notice_interval, t.usn, t.modified,
         normalize_time(t.modify_time), normalize_time(t.create_time),
         normalize_time(t.end_time_range_start), normalize_time(t.end_time_range_end),
         t.completion, t.is_top, t.top_time, t.size, t.content_words});
}

void TodoDB::update_todo(const TodoObj& t) {
    if (!ids_are_utf8({&t.id, &t.parent_id, &t.template_, &t.del_parent_id, &t.resources}, t.tags))
        throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    if (!t.is_valid()) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, "无法更新一个无效的对象。");
    open_data_base();
    db_.execute(
        "UPDATE todo SET name=?,parent_id=?,template=?,tags=?,content=?,resources=?,deleted=?,"
        "del_parent_id=?,priority=?,end_time=?,notice_time=?,notice_interval=?,usn=?,modified=?,"
        "modify_time=?,create_time=?,end_time_range_start=?,end_time_range_end=?,completion=?,"
        "is_top=?,top_time=?,size=?,content_words=?,finish_time=?  WHERE id = ?",
        {t.name, t.parent_id, t.template_, string_list_to_json_text(t.tags), t.content,
         t.resources, t.deleted, t.del_parent_id, t.priority, normalize_time(t.end_time),
         t.notice_time, t.notice_interval, t.usn, t.modified, normalize_time(t.modify_time),
         normalize_time(t.create_time), normalize_time(t.end_time_range_start),
         normalize_time(t.end_time_range_end), t.completion, t.is_top, t.top_time, t.size,
         t.content_words, t.finish_time, t.id});
}

void TodoDB::save_todo(const TodoObj& t) {
    auto held = hold();  // no other thread's insert between the test and the write
    open_data_base();
    if (todo_exists(t.id)) update_todo(t);
    else insert_todo(t);
}

bool TodoDB::find_todo(const std::string& id, TodoObj& out) {
    open_data_base();
    SQLiteQuery q = db_.query(
        "SELECT name,parent_id,template,tags,content,resources,deleted,del_parent_id,priority,"
        "end_time,notice_time,notice_interval,usn,modified,modify_time,create_time,"
        "end_time_range_start,end_time_range_end,completion,is_top,top_time,size,content_words,"
        "finish_time FROM todo WHERE id = ? LIMIT 1",
        {id});
    if (q.at_end()) return false;
    TodoObj t = out;
    read_todo(q, false, t);
    t.id = id;
    out = std::move(t);
    return true;
}

std::vector<TodoObj> TodoDB::find_all_todos(const std::string& folder_id, bool only_undeleted) {
    open_data_base();
    if (folder_id.empty()) {
        return read_todos(db_.query(only_undeleted ? kTodoColumns + " WHERE deleted=0" : kTodoColumns));
    }
    return read_todos(db_.query(only_undeleted ? kTodoColumns + " WHERE deleted=0 AND parent_id=?"
                                               : kTodoColumns + " WHERE parent_id = ?",
                                {folder_id}));
}

std::vector<TodoObj> TodoDB::find_todos_in_time_range(const std::string& begin,
                                                      const std::string& end) {
    open_data_base();
    // The integer affinity of the columns makes SQLite compare the bounds as numbers.
    const std::string sql =
        "select * from (" + kTodoColumns +
        " WHERE (end_time between ?1 and ?2) or "
        "(end_time_range_start>=?1 and end_time_range_start<=?2 and end_time_range_end>=?2) or "
        "(end_time_range_start <= ?1 and end_time_range_end>=?2) or "
        "(end_time_range_start>= ?1 and end_time_range_end<=?2) or "
        "(end_time_range_start<=?1 and end_time_range_end>=?1 and end_time_range_end<=?2) "
        ") where del_parent_id=''";
    return read_todos(db_.query(sql, {time_bound(begin), time_bound(end)}));
}

bool TodoDB::todo_exists(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, "查询待办ID存在性时发现参数错误。");
    open_data_base();
    return has_row(db_.query("SELECT 1 FROM todo WHERE id = ? LIMIT 1", {id}));
}

bool TodoDB::todo_name_exists(const std::string& folder_id, const std::string& name,
                              bool only_undeleted) {
    if (folder_id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, "查询待办名存在性时发现参数错误。");
    open_data_base();
    return has_row(db_.query(
        only_undeleted ? "SELECT 1 FROM todo WHERE name = ? AND parent_id = ? AND deleted=0 LIMIT 1"
                       : "SELECT 1 FROM todo WHERE name = ? AND parent_id = ? LIMIT 1",
        {name, folder_id}));
}

void TodoDB::delete_todo(const std::string& id) {
    if (id.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kInvalidParamLower);
    open_data_base();
    db_.execute("DELETE FROM todo WHERE id = ?", {id});
}

std::vector<TodoObj> TodoDB::find_todos_name_like(const std::string& keyword) {
    open_data_base();
    return read_todos(
        db_.query(kTodoColumns + " WHERE name LIKE '%' || ? || '%' AND deleted=0", {keyword}));
}

void TodoDB::set_todo_size(const std::string& id, int64_t size) {
    db_.execute("UPDATE todo SET size = ? WHERE id = ?", {size, id});
}

void TodoDB::set_todo_content_words(const std::string& id, int32_t content_words) {
    db_.execute("UPDATE todo SET content_words = ? WHERE id = ?", {content_words, id});
}
