#include "todo/todo_db.h"

#include <filesystem>
#include <system_error>

#include "base/date_time.h"
#include "base/file_util.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/store_table.h"
#include "storage/store_file.h"
#include "storage/stored_id.h"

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

// Texts carried by the exceptions for refused records and keys. The two param texts differ only in
// their first letter, and each method keeps to its own one; the to-do methods mostly pass texts of
// their own.
const char kInvalidData[] = "Invalid data";
const char kInvalidParamUpper[] = "Invalid param";
const char kInvalidParamLower[] = "invalid param";

// A folder id in a to-do is stored as its writer spelled it; a listing by folder matches it
// whatever the case (the column has no index to keep).
constexpr char kParentMatch[] = " COLLATE NOCASE";

// Where each record is found by its id (storage/stored_id.h).
constexpr IdKey kFolderKey{"todo_folder", "id"};
constexpr IdKey kTagKey{"todo_tags", "id"};
constexpr IdKey kTemplateKey{"todo_template", "id"};
constexpr IdKey kTodoKey{"todo", "id"};

// Times above 10000000000 come from the pages in milliseconds.
int64_t normalize_time(int64_t t) { return t > 10000000000LL ? t / 1000 : t; }

// Epoch seconds, the same unit normalize_time leaves in the time columns.
int64_t now_seconds() { return DateTime::now().to_time_t(); }

// Each table's columns in table order: what a row is read into and a statement binds. A new id
// is stored lower-cased; times from the pages are stored in seconds.
constexpr auto kLowered = &ToLower;
// For example 1700000000000 becomes 1700000000, while 1700000000 stays as it is, so a value
// already in seconds can pass through again unharmed. Exactly 10000000000 still counts as seconds,
// as the test is strictly greater.
constexpr auto kSeconds = &normalize_time;

using FolderRow = TodoFolderObj;
// The order here is a contract: the masks below name columns by position, and the full SELECT and
// INSERT list them in this order. top_time has no converter because set_folder_top writes it from
// now_seconds or as 0.
constexpr auto kFolderTable = store_table(
    column("id", &FolderRow::id, kLowered), column("name", &FolderRow::name),
    column("deleted", &FolderRow::deleted), column("order_by", &FolderRow::order_by),
    column("modified", &FolderRow::modified), column("modify_time", &FolderRow::modify_time, kSeconds),
    column("create_time", &FolderRow::create_time, kSeconds), column("usn", &FolderRow::usn),
    column("is_top", &FolderRow::is_top), column("top_time", &FolderRow::top_time));
using TagRow = KestoTagObj;
// deleted must stay at position 3 and name at position 1, counted from 0, because
// kTagWithoutDeleted and kWithoutName point there.
constexpr auto kTagTable = store_table(
    column("id", &TagRow::id, kLowered), column("name", &TagRow::name), column("usn", &TagRow::usn),
    column("deleted", &TagRow::deleted), column("last_use_time", &TagRow::last_use_time, kSeconds),
    column("create_time", &TagRow::create_time, kSeconds), column("modify_time", &TagRow::modify_time, kSeconds),
    column("modified", &TagRow::modified));
using TemplateRow = TodoTemplateObj;
// There is no time column in this table, so only the id passes through a converter.
constexpr auto kTemplateTable = store_table(
    column("id", &TemplateRow::id, kLowered), column("name", &TemplateRow::name),
    column("content", &TemplateRow::content), column("usn", &TemplateRow::usn),
    column("deleted", &TemplateRow::deleted), column("synced", &TemplateRow::synced),
    column("tags", &TemplateRow::tags));
using TodoRow = TodoObj;
// Twenty-five columns, positions 0 to 24, with finish_time last, where the upgrade also appends it
// in older files. notice_time and top_time are bound as given, without the conversion to seconds
// that the other integer times get.
constexpr auto kTodoTable = store_table(
    column("id", &TodoRow::id, kLowered), column("name", &TodoRow::name), column("parent_id", &TodoRow::parent_id),
    column("template", &TodoRow::template_), column("tags", &TodoRow::tags), column("content", &TodoRow::content),
    column("resources", &TodoRow::resources), column("deleted", &TodoRow::deleted),
    column("del_parent_id", &TodoRow::del_parent_id), column("priority", &TodoRow::priority),
    column("end_time", &TodoRow::end_time, kSeconds), column("notice_time", &TodoRow::notice_time),
    column("notice_interval", &TodoRow::notice_interval), column("usn", &TodoRow::usn),
    column("modified", &TodoRow::modified), column("modify_time", &TodoRow::modify_time, kSeconds),
    column("create_time", &TodoRow::create_time, kSeconds),
    column("end_time_range_start", &TodoRow::end_time_range_start, kSeconds),
    column("end_time_range_end", &TodoRow::end_time_range_end, kSeconds), column("completion", &TodoRow::completion),
    column("is_top", &TodoRow::is_top), column("top_time", &TodoRow::top_time), column("size", &TodoRow::size),
    column("content_words", &TodoRow::content_words), column("finish_time", &TodoRow::finish_time));

// The columns some statements leave out.
constexpr ColumnMask kWithoutId = columns_but({0});
// Positions count from 0. This mask serves both tags and templates, so name has to remain the
// second column in both tables.
constexpr ColumnMask kWithoutName = columns_but({1});
// id 0, name 1, usn 2, deleted 3.
constexpr ColumnMask kTagWithoutDeleted = columns_but({3});
// A column inserted anywhere before finish_time moves it away from 24, and this mask has to move
// with it.
constexpr ColumnMask kTodoWithoutFinishTime = columns_but({24});

// The statements, byte for byte as earlier versions ran them, each checked against its table.
constexpr StoreWrites kFolderWrites(kFolderTable,
    "INSERT INTO todo_folder (id, name, deleted, order_by, modified, modify_time, "
    "create_time, usn, is_top, top_time) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
    kEveryColumn,
    "UPDATE todo_folder set name=?, deleted=?, order_by=?, modified=?, modify_time=?, "
    "create_time=?, usn=?, is_top=?, top_time=? WHERE id=?",
    kWithoutId);
// The id is not selected: find_folder already holds the stored spelling and hands it to
// read_found_row beside the query.
constexpr char kFindFolder[] =
    "SELECT name,deleted,order_by,modified,modify_time,create_time,usn,is_top,top_time FROM "
    "todo_folder WHERE id=? LIMIT 1";
constexpr char kAllFolders[] =
    "SELECT id,name,deleted,order_by,modified,modify_time,create_time,usn,is_top,top_time "
    "FROM todo_folder";
// These checks tie the text of each SELECT to the column table at build time. Without them a
// column added to one side only would put values into the wrong fields when a row is read.
static_assert(kFolderTable.selects(kFindFolder, kWithoutId));
static_assert(kFolderTable.selects(kAllFolders));

// In the UPDATE the id is bound last, after the seven other columns, and is not itself rewritten,
// so a row keeps the spelling it was stored under.
constexpr StoreWrites kTagWrites(kTagTable,
    "INSERT INTO todo_tags (id, name, usn, deleted, last_use_time, create_time, modify_time, "
    "modified) VALUES (?,?, ?,?,?, ?, ?, ?)",
    kEveryColumn,
    "UPDATE todo_tags SET name=?, usn=?, deleted=?, last_use_time=?, create_time=?, "
    "modify_time=?, modified = ? WHERE id=?",
    kWithoutId);
constexpr char kFindTag[] =
    "SELECT name, usn, deleted, last_use_time, create_time, modify_time, modified FROM "
    "todo_tags WHERE id=? LIMIT 1";
constexpr char kAllTags[] =
    "SELECT id, name, usn, deleted, last_use_time, create_time, modify_time, modified FROM "
    "todo_tags";
// The name is left out since every row found has the bound one; named() puts it back. The
// comparison is exact, so "Work" does not find "work".
constexpr char kTagsByName[] =
    "SELECT id, usn, deleted, last_use_time, create_time, modify_time, modified  FROM "
    "todo_tags WHERE name=?";
// The WHERE lets through undeleted rows only, so deleted is not read and the reader needs the mask
// without it. LIKE ignores case for ASCII letters, unlike the exact name search above.
constexpr char kTagsNameLike[] =
    "SELECT id, name, usn, last_use_time, create_time, modify_time, modified FROM "
    "todo_tags WHERE name LIKE '%' || ? || '%'  AND deleted=0";
static_assert(kTagTable.selects(kFindTag, kWithoutId));
static_assert(kTagTable.selects(kAllTags));
static_assert(kTagTable.selects(kTagsByName, kWithoutName));
static_assert(kTagTable.selects(kTagsNameLike, kTagWithoutDeleted));

constexpr StoreWrites kTemplateWrites(kTemplateTable,
    "INSERT INTO todo_template (id, name, content, usn, deleted, synced, tags) VALUES (?, ?, "
    "?, ?, ?, ?, ?)",
    kEveryColumn,
    "UPDATE todo_template SET name=?, content=?, usn=?, deleted=?, synced = ?, tags = ? WHERE "
    "id=?",
    kWithoutId);
constexpr char kFindTemplate[] =
    "SELECT name, content, usn, deleted, synced, tags FROM todo_template WHERE id=? LIMIT 1";
// As with tags, the name is known from the search and is filled in afterwards by named().
constexpr char kTemplatesByName[] =
    "SELECT id, content, usn, deleted, synced, tags FROM todo_template WHERE name = ?";
constexpr char kAllTemplates[] = "SELECT id, name, content, usn, deleted, synced, tags FROM todo_template";
static_assert(kTemplateTable.selects(kFindTemplate, kWithoutId));
static_assert(kTemplateTable.selects(kTemplatesByName, kWithoutName));
static_assert(kTemplateTable.selects(kAllTemplates));

// The INSERT names 24 of the 25 columns. finish_time is the one left out; it has no NOT NULL, so a
// new row holds NULL there until an UPDATE, which does write it, gives it a value.
constexpr StoreWrites kTodoWrites(kTodoTable,
    "INSERT INTO todo (id,name,parent_id,template,tags,content,resources,deleted,"
    "del_parent_id,priority,end_time,notice_time,notice_interval,usn,modified,modify_time,"
    "create_time,end_time_range_start,end_time_range_end,completion, is_top, top_time, size, "
    "content_words) VALUES (?, ?, ?, ?, ?, ?, ?, ?,?, ?, ?, ?, ?, ?, ?, ?,?,?,?,?,?,?,?,?)",
    kTodoWithoutFinishTime,
    "UPDATE todo SET name=?,parent_id=?,template=?,tags=?,content=?,resources=?,deleted=?,"
    "del_parent_id=?,priority=?,end_time=?,notice_time=?,notice_interval=?,usn=?,modified=?,"
    "modify_time=?,create_time=?,end_time_range_start=?,end_time_range_end=?,completion=?,"
    "is_top=?,top_time=?,size=?,content_words=?,finish_time=?  WHERE id=?",
    kWithoutId);
constexpr char kFindTodo[] =
    "SELECT name,parent_id,template,tags,content,resources,deleted,del_parent_id,priority,"
    "end_time,notice_time,notice_interval,usn,modified,modify_time,create_time,"
    "end_time_range_start,end_time_range_end,completion,is_top,top_time,size,content_words,"
    "finish_time FROM todo WHERE id=? LIMIT 1";
static_assert(kTodoTable.selects(kFindTodo, kWithoutId));

// Every column of todo in table order, as the listings read them.
constexpr char kAllTodos[] =
    "SELECT id,name,parent_id,template,tags,content,resources,deleted,del_parent_id,priority,"
    "end_time,notice_time,notice_interval,usn,modified,modify_time,create_time,"
    "end_time_range_start,end_time_range_end,completion,is_top,top_time,size,content_words,"
    "finish_time FROM todo";
static_assert(kTodoTable.selects(kAllTodos));
// A std::string, so that the listings can append their own WHERE with +. The text itself has none,
// which is why each addition starts with WHERE and not with AND.
const std::string kTodoColumns = kAllTodos;

// The ids a to-do carries, its resource list text included.
bool todo_ids_utf8(const TodoObj& t) {
    // One entry that is not UTF-8 makes the whole result false, and open_to_write then refuses the
    // to-do before anything is written.
    return ids_are_utf8({&t.id, &t.parent_id, &t.template_, &t.del_parent_id, &t.resources},
                        t.tags);
}

// Completes rows read with kWithoutName. Every row of the list matched this very name, so one
// value is right for all of them.
template <class Record>
std::vector<Record> named(std::vector<Record> list, const std::string& name) {
    for (Record& r : list) r.name = name;
    return list;
}

// The query must select all 25 columns in table order, since no mask is passed; statements built
// on kTodoColumns meet this.
std::vector<TodoObj> read_todos(SQLiteQuery q) {
    return read_rows<TodoObj>(std::move(q), kTodoTable);
}

// A record is never stored under an id holding a NUL (storage/stored_id.h): the insert would keep
// it cut at the NUL, and the create would answer an id that names no row.
void refuse_id_holding_nul(const std::string& id) {
    // The insert methods call this first, before the file is opened. Updates do not need it, as
    // they bring no new id into a table.
    if (id_holds_nul(id)) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdHoldsNul);
}

// Columns added to files of older versions.
const StoreColumn kUpgrades[] = {{"todo", "finish_time", " VARCHAR(64)"}};

// A bound compared with the integer time columns. A plain decimal integer goes as the number
// the columns' affinity makes of it, which spares SQLite converting the text at every row; any
// other text goes as it is, for SQLite to convert as before.
SQLiteValue time_bound(const std::string& text) {
    // Skips a leading minus: "-5" gives digits_from 1 and one digit, and ends as -5. A leading
    // plus is not skipped, so "+5" goes to SQLite as text.
    const size_t digits_from = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digits = text.size() - digits_from;
    // Eighteen digits reach at most 999999999999999999, which fits in int64_t, so the loop below
    // cannot overflow; nineteen digits might. An empty text or a lone "-" has no digits and also
    // goes as text.
    if (digits == 0 || digits > 18) return SQLiteValue(text);
    int64_t value = 0;
    for (size_t i = digits_from; i < text.size(); ++i) {
        // One other character is enough to hand over the whole text: "12.5" or " 12" is not cut to
        // the digits read so far.
        if (text[i] < '0' || text[i] > '9') return SQLiteValue(text);
        value = value * 10 + (text[i] - '0');
    }
    // Leading zeros vanish here: "007" is bound as 7.
    return SQLiteValue(static_cast<long long>(digits_from ? -value : value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TodoDBException

const StoreCodes kTodoDbCodes("TODO");

// ---------------------------------------------------------------------------------------------
// File, schema, seeds and upgrade

TodoDB::TodoDB(const std::string& data_dir, const std::string& user_id)
    : StoreDatabase(data_dir, user_id, user_id + "_todo.db", "TodoDB::add_col") {
    // A file with its tables is never seeded again.
    switch (open_store_file(db_, db_path_, "todo_folder", [this] { open_data_base(); },
                            "TodoDB::TodoDB")) {
        // With no file yet, create_meta makes the tables and the two system folders, run from
        // within create_new_store_file.
        case StoreFile::kMissing:
            create_new_store_file(db_, db_path_, [this] { create_meta(); });
            break;
        // The file is there but not whole, so create_meta runs directly on it.
        case StoreFile::kCutShort:
            create_meta();
            break;
        // Only a complete file needs the upgrade, because kCreateTables already contains the added
        // columns. A column added to kUpgrades therefore has to go into kCreateTables too, or
        // newly made files would lack it.
        case StoreFile::kComplete:
            add_store_columns(db_, kUpgrades, "TodoDB::TodoDB", "TodoDB::add_col");
            break;
    }
}

// The key is tested before the file is opened, so an empty one is reported as an invalid parameter
// even when the file could not be opened.
void TodoDB::open_for(const std::string& key, const char* empty_text) {
    if (key.empty()) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, empty_text);
    open_data_base();
}

// The order of the steps decides which error a caller sees when several apply. Ids that are not
// UTF-8 come first in any case. With open_first, a failed open is reported ahead of an invalid
// record; without it, as the to-do writes ask, the invalid record comes first. The second open
// returns at once when the first has done its work.
void TodoDB::open_to_write(bool ids_utf8, bool valid, bool open_first, const char* invalid_text) {
    if (!ids_utf8) throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    if (open_first) open_data_base();
    if (!valid) throw TodoDBException(TODO_DB_ERR_INVALID_DATA, invalid_text);
    open_data_base();
}

// The key is only tested for being empty; what the statement binds comes from values, so a caller
// has to pass the key there as well.
bool TodoDB::any_row(const std::string& key, const char* empty_text, const char* sql,
                     const SQLiteValues& values) {
    open_for(key, empty_text);
    // A result that is not at its end has at least one row. The callers select a constant with
    // LIMIT 1, so SQLite can stop at the first match.
    return !db_.query(sql, values).at_end();
}

void TodoDB::open_data_base() {
    // Makes the call cheap to repeat, which is why methods can call it without knowing whether the
    // connection is open.
    if (db_.is_open()) return;
    // SQLite expects file names in UTF-8, hence the conversion of the path.
    db_.open(AnsiToUtf8(db_path_));
    if (!db_.is_open()) throw TodoDBException(TODO_DB_ERROR_FAILED_TO_OPEN_DB, "failed to open data base");
}

void TodoDB::create_meta() {
    if (!db_.is_open()) db_.open(AnsiToUtf8(db_path_));
    try {
        for (const char* sql : kCreateTables) db_.execute(sql);
    } catch (const SQLiteException& e) {
        log_store_text(LOG_LEVEL_ERROR, "TodoDB::create_meta", "Create tables failed!", e.message());
        throw;  // a store without its tables is not built
    }
    try {
        const int64_t now = now_seconds();  // one reading for both rows
        TodoFolderObj folder;
        // The default folder and the recycle bin have fixed ids, so other code can name them
        // without a search. modified is false as the seeds are not a user's change.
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
        // The same record is used again: the bin differs from the default folder only in id and
        // name, and shares its times.
        folder.id = TODO_RECYCLE_BIN_ID;
        folder.name = AnsiToUtf8("回收站");
        insert_folder(folder);
    } catch (const StoreError& e) {
        log_store_text(LOG_LEVEL_ERROR, "TodoDB::create_meta", "Init system folder failed!", e.message());
        throw;  // a file with its tables is never seeded again
    }
}

// ---------------------------------------------------------------------------------------------
// Folders

void TodoDB::insert_folder(const TodoFolderObj& f) {
    // The id is stored lower-cased and is the primary key, so a second folder whose id lower-cases
    // to the same text makes the INSERT fail.
    refuse_id_holding_nul(f.id);
    open_to_write(ids_are_utf8({&f.id}), f.is_valid(), true, kInvalidData);
    kFolderWrites.insert(db_, f);
}

bool TodoDB::update_folder(const TodoFolderObj& f) {
    open_to_write(ids_are_utf8({&f.id}), f.is_valid(), true, kInvalidData);
    // f.id only selects the row; every other column is overwritten from f, so a caller has to pass
    // a complete record and not just the changed fields.
    return kFolderWrites.update_by_id(db_, f, kFolderKey, f.id);
}

bool TodoDB::find_folder(const std::string& id, TodoFolderObj& out) {
    open_for(id, kInvalidParamUpper);
    // Resolving the spelling first lets the SELECT compare ids exactly, and gives read_found_row
    // the id as the table holds it.
    const std::string stored = stored_id(db_, kFolderKey, id);
    return read_found_row(db_.query(kFindFolder, {stored}), stored, out, kFolderTable);
}

// The two system folders are ordinary rows and are listed too. There is no ORDER BY, so a caller
// that needs an order has to sort.
std::vector<TodoFolderObj> TodoDB::find_all_folders(bool only_undeleted) {
    open_data_base();
    std::string sql = kAllFolders;
    if (only_undeleted) sql += " WHERE deleted=0";
    return read_rows<TodoFolderObj>(db_.query(sql), kFolderTable);
}

// A folder marked deleted still counts as existing, because deleted is not tested.
bool TodoDB::folder_exists(const std::string& id) {
    open_for(id, kInvalidParamUpper);
    // with_id places the id after the values listed before it, here none. For that reason id=? has
    // to be the last placeholder in each statement that uses it.
    return !db_.query("SELECT 1 FROM todo_folder WHERE id=? LIMIT 1", with_id(db_, kFolderKey, {}, id)).at_end();
}

// Names compare exactly, case included. Without only_undeleted, the name of a folder marked
// deleted is still taken.
bool TodoDB::folder_name_exists(const std::string& name, bool only_undeleted) {
    return any_row(name, kInvalidParamUpper,
                   only_undeleted ? "SELECT 1 FROM todo_folder WHERE name = ? AND deleted=0 LIMIT 1"
                                  : "SELECT 1 FROM todo_folder WHERE name = ? LIMIT 1",
                   {name});
}

// Removes the row itself instead of marking it. The schema has no foreign keys, so to-dos whose
// parent_id names the folder stay as they are. False means that no row had the id.
bool TodoDB::delete_folder(const std::string& id) {
    open_for(id, "无效的参数。");
    return db_.execute("DELETE FROM todo_folder WHERE id=?", with_id(db_, kFolderKey, {}, id)) > 0;
}

// Both directions count as a local change and set modified and modify_time. Unpinning also puts
// top_time back to 0, so a nonzero value does not outlive the pin.
bool TodoDB::set_folder_top(const std::string& id, bool pin) {
    open_data_base();
    if (pin) {
        const int64_t top_time = now_seconds();
        const int64_t modify_time = now_seconds();
        return db_.execute(
                   "UPDATE todo_folder set is_top = 1, top_time = ?,modified =1,modify_time = ? WHERE "
                   "id=?",
                   with_id(db_, kFolderKey, {top_time, modify_time}, id)) > 0;
    }
    return db_.execute(
               "UPDATE todo_folder set is_top = 0, top_time = 0, modified = 1, modify_time = ? "
               "WHERE id=?",
               with_id(db_, kFolderKey, {now_seconds()}, id)) > 0;
}

// ---------------------------------------------------------------------------------------------
// Tags

void TodoDB::insert_tag(const KestoTagObj& t) {
    refuse_id_holding_nul(t.id);
    // Unlike a template, a tag refers to no other record, so its own id is the only one to check.
    open_to_write(ids_are_utf8({&t.id}), t.is_valid(), true, kInvalidData);
    kTagWrites.insert(db_, t);
}

bool TodoDB::update_tag(const KestoTagObj& t) {
    open_to_write(ids_are_utf8({&t.id}), t.is_valid(), true, kInvalidData);
    return kTagWrites.update_by_id(db_, t, kTagKey, t.id);
}

// An empty id is not refused with an exception as in find_folder; it simply goes on to the
// look-up.
bool TodoDB::find_tag(const std::string& id, KestoTagObj& out) {
    open_data_base();
    const std::string stored = stored_id(db_, kTagKey, id);
    return read_found_row(db_.query(kFindTag, {stored}), stored, out, kTagTable);
}

std::vector<KestoTagObj> TodoDB::find_all_tags(bool only_undeleted) {
    open_data_base();
    // deleted is read too, so that a listing of every tag tells the deleted ones apart.
    std::string sql = kAllTags;
    // kAllTags has no WHERE of its own, so the filter starts one; find_tags_by_name appends with
    // AND because its statement has one already.
    if (only_undeleted) sql += " WHERE deleted=0";
    return read_rows<KestoTagObj>(db_.query(sql), kTagTable);
}

bool TodoDB::tag_name_exists(const std::string& name, bool only_undeleted) {
    return any_row(name, kInvalidParamUpper,
                   only_undeleted ? "SELECT 1 FROM todo_tags WHERE name = ? and deleted=0 LIMIT 1"
                                  : "SELECT 1 FROM todo_tags WHERE name = ? LIMIT 1",
                   {name});
}

// Returns a list because the schema does not make names unique: a deleted tag and a live one may
// share a name, for instance.
std::vector<KestoTagObj> TodoDB::find_tags_by_name(const std::string& name, bool only_undeleted) {
    open_data_base();
    std::string sql = kTagsByName;
    if (only_undeleted) sql += " AND deleted=0";
    return named(read_rows<KestoTagObj>(db_.query(sql, {name}), kTagTable, kWithoutName), name);
}

bool TodoDB::delete_tag(const std::string& id) {
    open_for(id, kInvalidParamLower);
    return db_.execute("DELETE FROM todo_tags WHERE id=?", with_id(db_, kTagKey, {}, id)) > 0;
}

std::vector<KestoTagObj> TodoDB::find_tags_name_like(const std::string& keyword) {
    // An empty keyword would turn the pattern into '%%', which matches every name, so it is
    // refused.
    open_for(keyword, kInvalidParamLower);
    return read_rows<KestoTagObj>(db_.query(kTagsNameLike, {keyword}), kTagTable, kTagWithoutDeleted);
}

// ---------------------------------------------------------------------------------------------
// Templates

void TodoDB::insert_template(const TodoTemplateObj& t) {
    refuse_id_holding_nul(t.id);
    // The tags a template lists are ids as well and are checked together with its own; whether
    // those tags exist is not looked up here.
    open_to_write(ids_are_utf8({&t.id}, t.tags), t.is_valid(), true, kInvalidData);
    kTemplateWrites.insert(db_, t);
}

bool TodoDB::update_template(const TodoTemplateObj& t) {
    open_to_write(ids_are_utf8({&t.id}, t.tags), t.is_valid(), true, kInvalidData);
    return kTemplateWrites.update_by_id(db_, t, kTemplateKey, t.id);
}

bool TodoDB::find_template(const std::string& id, TodoTemplateObj& out) {
    open_data_base();
    const std::string stored = stored_id(db_, kTemplateKey, id);
    return read_found_row(db_.query(kFindTemplate, {stored}), stored, out, kTemplateTable);
}

std::vector<TodoTemplateObj> TodoDB::find_templates_by_name(const std::string& name,
                                                            bool only_undeleted) {
    // Refuses an empty name, whereas the same search for tags lets one through.
    open_for(name, kInvalidParamLower);
    std::string sql = kTemplatesByName;
    if (only_undeleted) sql += " AND deleted = 0";
    return named(read_rows<TodoTemplateObj>(db_.query(sql, {name}), kTemplateTable, kWithoutName), name);
}

std::vector<TodoTemplateObj> TodoDB::find_all_templates(bool only_undeleted) {
    open_data_base();
    std::string sql = kAllTemplates;
    if (only_undeleted) sql += " WHERE deleted=0";
    return read_rows<TodoTemplateObj>(db_.query(sql), kTemplateTable);
}

// A template marked deleted keeps its name taken unless only_undeleted is set.
bool TodoDB::template_name_exists(const std::string& name, bool only_undeleted) {
    return any_row(name, kInvalidParamLower,
                   only_undeleted ? "SELECT 1 FROM todo_template WHERE name = ? AND deleted=0 LIMIT 1"
                                  : "SELECT 1 FROM todo_template WHERE name = ? LIMIT 1",
                   {name});
}

bool TodoDB::delete_template(const std::string& id) {
    open_for(id, kInvalidParamLower);
    return db_.execute("DELETE FROM todo_template WHERE id=?", with_id(db_, kTemplateKey, {}, id)) > 0;
}

// ---------------------------------------------------------------------------------------------
// To-dos

void TodoDB::insert_todo(const TodoObj& t) {
    refuse_id_holding_nul(t.id);
    // Passes false for open_first, so an invalid to-do is reported without the file being opened.
    // The check covers the ids of folder, template, tags and resources besides its own.
    open_to_write(todo_ids_utf8(t), t.is_valid(), false, "无法插入一个无效的对象。");
    kTodoWrites.insert(db_, t);
}

bool TodoDB::update_todo(const TodoObj& t) {
    // Replaces every column but the id, finish_time included, so a record that was not read in
    // full would wipe what it lacks.
    open_to_write(todo_ids_utf8(t), t.is_valid(), false, "无法更新一个无效的对象。");
    return kTodoWrites.update_by_id(db_, t, kTodoKey, t.id);
}

void TodoDB::save_todo(const TodoObj& t) {
    auto held = hold();  // no other thread's insert between the test and the write
    open_data_base();
    // The same id resolution serves the test and the update, so a to-do found under another
    // spelling is updated in place and does not become a second row.
    if (todo_exists(t.id)) update_todo(t);
    else insert_todo(t);
}

bool TodoDB::find_todo(const std::string& id, TodoObj& out) {
    open_data_base();
    const std::string stored = stored_id(db_, kTodoKey, id);
    return read_found_row(db_.query(kFindTodo, {stored}), stored, out, kTodoTable);
}

std::vector<TodoObj> TodoDB::find_all_todos(const std::string& folder_id, bool only_undeleted) {
    open_data_base();
    // An empty folder id means every folder, the recycle bin included, and not an error as in the
    // existence tests.
    if (folder_id.empty()) {
        return read_todos(db_.query(only_undeleted ? kTodoColumns + " WHERE deleted=0" : kTodoColumns));
    }
    // NOCASE folds ASCII letters only. To-dos in the recycle bin are found by passing the bin's
    // id, since that is what their parent_id holds.
    return read_todos(db_.query(only_undeleted ? kTodoColumns + " WHERE deleted=0 AND parent_id=?" + kParentMatch
                                               : kTodoColumns + " WHERE parent_id = ?" + kParentMatch,
                                {folder_id}));
}

std::vector<TodoObj> TodoDB::find_todos_in_time_range(const std::string& begin,
                                                      const std::string& end) {
    // A to-do matches when its end_time lies within the bounds or its own range touches them. With
    // bounds 100 and 200, a range of 150 to 250 matches by the second condition, 50 to 250 by the
    // third, 120 to 180 by the fourth and 50 to 150 by the fifth; 210 to 300 matches none.
    // Equality counts, so 50 to 100 is found. The outer SELECT then drops to-dos that keep a
    // former folder in del_parent_id, which are those in the bin.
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
    // The numbered placeholders ?1 and ?2 recur throughout the statement, so two bound values are
    // enough.
    return read_todos(db_.query(sql, {time_bound(begin), time_bound(end)}));
}

// A to-do in the bin or marked deleted still exists for this test, as neither is looked at.
bool TodoDB::todo_exists(const std::string& id) {
    open_for(id, "查询待办ID存在性时发现参数错误。");
    return !db_.query("SELECT 1 FROM todo WHERE id=? LIMIT 1", with_id(db_, kTodoKey, {}, id)).at_end();
}

bool TodoDB::todo_name_exists(const std::string& folder_id, const std::string& name,
                              bool only_undeleted) {
    // The folder id is the key that must not be empty; the name is not tested. NOCASE applies to
    // parent_id alone, so the name has to match exactly.
    return any_row(folder_id, "查询待办名存在性时发现参数错误。",
                   only_undeleted ? "SELECT 1 FROM todo WHERE name = ? AND parent_id = ? COLLATE NOCASE AND deleted=0 LIMIT 1"
                                  : "SELECT 1 FROM todo WHERE name = ? AND parent_id = ? COLLATE NOCASE LIMIT 1",
                   {name, folder_id});
}

// Drops the row for good, unlike an update that sets deleted and keeps it as a tombstone.
bool TodoDB::delete_todo(const std::string& id) {
    open_for(id, kInvalidParamLower);
    return db_.execute("DELETE FROM todo WHERE id=?", with_id(db_, kTodoKey, {}, id)) > 0;
}

// An empty keyword is allowed here and lists every undeleted to-do, whereas the search for tags
// refuses it.
std::vector<TodoObj> TodoDB::find_todos_name_like(const std::string& keyword) {
    open_data_base();
    return read_todos(
        db_.query(kTodoColumns + " WHERE name LIKE '%' || ? || '%' AND deleted=0", {keyword}));
}

bool TodoDB::set_todo_size(const std::string& id, int64_t size) {
    // SQLite counts a matched row as changed even if the value is the same, so writing an equal
    // size again still gives true; false means that no row has the id.
    return db_.execute("UPDATE todo SET size = ? WHERE id=?", with_id(db_, kTodoKey, {size}, id)) > 0;
}

bool TodoDB::set_todo_content_words(const std::string& id, int32_t content_words) {
    // Leaves modified and modify_time alone, so a new word count does not by itself mark the to-do
    // as changed.
    return db_.execute("UPDATE todo SET content_words = ? WHERE id=?", with_id(db_, kTodoKey, {content_words}, id)) > 0;
}
