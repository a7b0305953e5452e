// XResource::ResourceDB: the attachment database's file, schema, upgrades and statements.

#include "storage/resource_db.h"

#include <cinttypes>
#include <filesystem>
#include <system_error>

#include "base/file_util.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/store_file.h"
#include "storage/stored_id.h"
#include "storage/store_table.h"

namespace XResource {

namespace {

// The creation text lands in sqlite_master as it is, and the column check reads it there: keep
// it byte for byte (the blanks before refer_name and duration included).
const char kCreateResource[] =
    "CREATE TABLE resource (resource_id VARCHAR(64) PRIMARY KEY,create_time INTEGER,"
    "type_src INTEGER,local_modified BOOLEAN,media_type VARCHAR(64),modify_time INTEGER,"
    "remote_url VARCHAR(64),size INTEGER,md5_checksum VARCHAR(64),usn INTEGER,"
    "content_synced BOOLEAN,content_pulling BOOLEAN,deleted BOOLEAN,content_pushing BOOLEAN, "
    "refer_name VARCHAR(64), duration INTEGER,thumb_remote_url VARCHAR(64),"
    "thumb_local_url VARCHAR(64))";

// Columns that files of older versions lack, added at construction in this order.
const StoreColumn kUpgradeColumns[] = {{"resource", "thumb_remote_url", "varchar(64)"},
                                       {"resource", "thumb_local_url", "varchar(64)"}};

// A time from a record: above 10000000000 it counts as milliseconds.
int64_t normalize_time(int64_t value) { return value > 10000000000LL ? value / 1000 : value; }

// The 18 columns in table order: what a row is read into and a statement binds. A new id and
// every checksum are stored lower-cased; times from the pages are stored in seconds.
using ResourceRow = ResourceObject;
// A column's position here is its index in the masks below: resource_id is 0, thumb_local_url is
// 17. The static_asserts hold the SQL texts to this order, so a new column has to be added here,
// in the creation text and in the three statements together. normalize_time turns 1700000000000
// into 1700000000 and leaves 1700000000 as it is.
constexpr auto kResourceTable = store_table(
    column("resource_id", &ResourceRow::resource_id, &ToLower),
    column("create_time", &ResourceRow::create_time, &normalize_time), column("type_src", &ResourceRow::type_src),
    column("local_modified", &ResourceRow::local_modified), column("media_type", &ResourceRow::media_type),
    column("modify_time", &ResourceRow::modify_time, &normalize_time), column("remote_url", &ResourceRow::remote_url),
    column("size", &ResourceRow::size), column("md5_checksum", &ResourceRow::md5_checksum, &ToLower),
    column("usn", &ResourceRow::usn), column("content_synced", &ResourceRow::content_synced),
    column("content_pulling", &ResourceRow::content_pulling), column("deleted", &ResourceRow::deleted),
    column("content_pushing", &ResourceRow::content_pushing), column("refer_name", &ResourceRow::refer_name),
    column("duration", &ResourceRow::duration), column("thumb_remote_url", &ResourceRow::thumb_remote_url),
    column("thumb_local_url", &ResourceRow::thumb_local_url));

// Every read takes the columns in table order; the FROM clause follows.
constexpr char kSelect[] =
    "SELECT resource_id,create_time,type_src,local_modified,media_type,modify_time,remote_url,"
    "size,md5_checksum,usn,content_synced,content_pulling,deleted,content_pushing,refer_name,"
    "duration,thumb_remote_url,thumb_local_url ";

// The 18 question marks stand in table order, because the bound values come straight from
// kResourceTable without any names.
constexpr char kInsert[] =
    "INSERT INTO resource (resource_id, create_time, type_src, local_modified, media_type, "
    "modify_time, remote_url, size, md5_checksum, usn, content_synced, content_pulling, deleted, "
    "content_pushing, refer_name, duration,thumb_remote_url,thumb_local_url) VALUES (?, ?, ?, ?, "
    "?, ?, ?,?, ?, ?, ?, ?,?,?, ?,?,?,?)";

// The text stops before its WHERE clause so that update() can still append thumb_local_url. It
// holds 16 parameters: the 18 columns less the id and the local thumbnail.
constexpr char kUpdateHead[] =
    "UPDATE resource SET create_time=?, type_src=?, local_modified=?, media_type=?, "
    "modify_time=?, remote_url=?, size=?, md5_checksum=?, usn=?, content_synced=?, "
    "content_pulling=?, deleted=?, content_pushing=?, refer_name=?, duration=?, "
    "thumb_remote_url=?";

// Cutting off the keyword leaves the bare column list; the -1 drops the literal's terminating zero
// from the count.
static_assert(kResourceTable.names(std::string_view(kSelect).substr(sizeof("SELECT ") - 1)));
constexpr ColumnMask kWithoutResourceId = columns_but({0});
constexpr ColumnMask kResourceHead = columns_but({0, 17});  // the local thumbnail only when given
// These checks run at compile time, so a statement that no longer fits the table stops the build
// instead of binding values to the wrong columns.
static_assert(kResourceTable.inserts(kInsert));
static_assert(kResourceTable.updates(kUpdateHead, kResourceHead));

const char kInvalidData[] = "无效的资源对象。";
const char kInvalidParam[] = "无效的参数。";

// The code picks the text as well. find_one and the column edits pass
// RESOURCE_DB_ERR_INVALID_DATA; the removals, exists() and the checksum look-up pass
// RESOURCE_DB_ERR_INVALID_PARAM.
void require_id(const std::string& id, int32_t code) {
    if (id.empty()) {
        throw ResourceDBException(code, code == RESOURCE_DB_ERR_INVALID_DATA ? kInvalidData
                                                                             : kInvalidParam);
    }
}

// The two refusals carry different codes: an id equal to INVALID_STRING is invalid data, an id
// that is not UTF-8 is an invalid parameter. insert() and update() call this before they open the
// connection, so a refused record does not reach the database.
void require_record(const ResourceObject& record) {
    if (record.resource_id == INVALID_STRING) {
        throw ResourceDBException(RESOURCE_DB_ERR_INVALID_DATA, kInvalidData);
    }
    if (!ids_are_utf8({&record.resource_id})) {
        throw ResourceDBException(RESOURCE_DB_ERR_INVALID_PARAM, kIdNotUtf8);
    }
}

// The row an id names (storage/stored_id.h), bound after `values`.
constexpr IdKey kResourceKey{"resource", "resource_id"};
// The leading blank matters because the clause is appended directly to a statement's text. Its
// parameter comes last among the bound values.
constexpr char kWhereId[] = " WHERE resource_id=?";

// A whole record from the current row; NULL columns read as "" and 0.
ResourceObject read_row(const SQLiteQuery& q) {
    // The query must stand on a row. Callers test at_end() first, since the query's getters check
    // only the statement and the column index.
    ResourceObject r;
    kResourceTable.read(q, r);
    return r;
}

// A column name as a quoted SQL identifier, so that a name that is no column of the table fails
// as an unknown column instead of changing the statement.
std::string quoted_identifier(const std::string& name) {
    // The name a"b becomes "a""b", quotes included. Copying ends at a zero byte because SQLite
    // stops reading the statement there, which would cut off the closing quote and the WHERE
    // clause.
    std::string out = "\"";
    for (char c : name) {
        if (c == '\0') break;
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ResourceDBException

const StoreCodes kResourceDbCodes("RESOURCE");

// ---------------------------------------------------------------------------------------------
// Construction, opening, creation, upgrades

ResourceDB::ResourceDB(const std::string& data_dir, const std::string& user_id)
    : StoreDatabase(data_dir, user_id, user_id + "_rss.db", "XResource::ResourceDB::add_col") {
    LogSite("Common", LOG_LEVEL_INFO, "XResource::ResourceDB::ResourceDB")
        .writef("ResourceDB对象%u创建，路径：%s", object_number(this), db_path_.c_str());

    // What is found on disk decides the schema work. The callback reaches this class's own
    // open_data_base(), as virtual calls made during construction do not go to a derived class.
    switch (open_store_file(db_, db_path_, "resource", [this] { open_data_base(); },
                            "XResource::ResourceDB::ResourceDB")) {
        case StoreFile::kMissing:
            create_new_store_file(db_, db_path_, [this] { create_meta(); });
            break;
        case StoreFile::kCutShort:
            // create_table() runs on the connection as it stands and opens nothing itself; on a
            // closed one the statement would throw.
            create_table();
            break;
        case StoreFile::kComplete:
            // Only a file that already has its table needs this step, because kCreateResource
            // contains both thumbnail columns.
            add_store_columns(db_, kUpgradeColumns, "XResource::ResourceDB::ResourceDB",
                              "XResource::ResourceDB::add_col");
            break;
    }
}

ResourceDB::~ResourceDB() {
    LogSite("Common", LOG_LEVEL_INFO, "XResource::ResourceDB::~ResourceDB")
        .writef("ResourceDB对象%u销毁", object_number(this));
    db_.close();
}

// Operations call this after their argument checks, so it must cost nothing and keep the
// connection when one is already open.
void ResourceDB::open_data_base() {
    if (db_.is_open()) return;
    // SQLite expects file names in UTF-8, hence the conversion of the stored path.
    db_.open(AnsiToUtf8(db_path_), "");
    if (!db_.is_open()) {
        throw ResourceDBException(RESOURCE_DB_ERROR_FAILED_TO_OPEN_DB,
                                  "failed to open resource data base");
    }
}

// Unlike open_data_base(), this opens again even when a connection exists, and SQLiteDB::open()
// then replaces the old one.
void ResourceDB::create_meta() {
    // The open is not guarded: a file that cannot be made fails the construction.
    db_.open(AnsiToUtf8(db_path_), "");
    create_table();
}

void ResourceDB::create_table() {
    try {
        db_.execute(kCreateResource);
    } catch (const SQLiteException& e) {
        // The entry carries create_meta's name even when the constructor came here directly for a
        // file without its table.
        log_store_text(LOG_LEVEL_ERROR, "XResource::ResourceDB::create_meta", "", e.message());
        throw;  // a store without its table is not built
    }
}

// Table and type are fixed, so a column added through here or add_col() is a varchar(64) of
// `resource`.
bool ResourceDB::column_exists(const std::string& column, bool add_if_missing) {
    return StoreDatabase::column_exists("resource", column, add_if_missing, "varchar(64)");
}

bool ResourceDB::add_col(const std::string& column) {
    return StoreDatabase::add_col("resource", column, "varchar(64)");
}

// ---------------------------------------------------------------------------------------------
// Writing

void ResourceDB::insert(const ResourceObject& r) {
    require_record(r);
    open_data_base();
    // An id that is already stored breaks the primary key and makes this throw; save() looks first
    // and updates instead.
    db_.execute(kInsert, kResourceTable.values(r));
}

// Writes the whole record except its id, so the stored spelling of the id stays. When no row has
// the id nothing changes and the caller is not told, because the row count is dropped.
void ResourceDB::update(const ResourceObject& r) {
    require_record(r);
    open_data_base();
    // An update stores the media type without its surrounding blanks.
    ResourceObject stored = r;
    stored.media_type = TrimSpaces(r.media_type);
    // Yields 16 values in the order of the question marks in kUpdateHead.
    SQLiteValues values = kResourceTable.values(stored, kResourceHead);
    std::string sql = kUpdateHead;
    // An empty local thumbnail path keeps the stored one.
    if (!r.thumb_local_url.empty()) {
        // Text and value have to be added together, before the WHERE clause and the id. With a
        // thumbnail path the statement binds 17 values and then the id, without one 16 and then
        // the id.
        sql += ", thumb_local_url=?";
        values.emplace_back(r.thumb_local_url);
    }
    sql += kWhereId;
    db_.execute(sql, with_id(db_, kResourceKey, std::move(values), r.resource_id));
}

// exists() and update() look the id up the same way, so a record whose id differs only in case
// changes the stored row. Soft-deleted rows count as existing. An empty id already fails in
// exists(), before require_record() sees the record.
void ResourceDB::save(const ResourceObject& record) {
    if (exists(record.resource_id)) {
        update(record);
    } else {
        insert(record);
    }
}

// The column name has to go into the text because SQLite binds values only. The value skips the
// conversions of kResourceTable: a checksum keeps its case and a time its unit. In an INTEGER
// column the text "42" is stored as the number 42.
bool ResourceDB::update_col_data(const std::string& resource_id, const std::string& column,
                                 const std::string& value) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_DATA);
    open_data_base();
    // SQLite counts the rows the WHERE clause matched, so writing the value a row already has
    // still answers true.
    return db_.execute("UPDATE resource SET " + quoted_identifier(column) + "= ?" + kWhereId,
                with_id(db_, kResourceKey, {value}, resource_id)) > 0;
}

// This flag and the pushing flag leave local_modified alone, so a transfer in progress does not
// make the row appear in find_all_modified().
bool ResourceDB::update_content_pulling(const std::string& resource_id, bool pulling) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_DATA);
    open_data_base();
    // The std::string is needed because two character arrays cannot be joined with +.
    return db_.execute(std::string("UPDATE resource SET content_pulling = ?") + kWhereId, with_id(db_, kResourceKey, {pulling}, resource_id)) > 0;
}

bool ResourceDB::update_content_pushing(const std::string& resource_id, bool pushing) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_DATA);
    open_data_base();
    return db_.execute(std::string("UPDATE resource SET content_pushing = ?") + kWhereId, with_id(db_, kResourceKey, {pushing}, resource_id)) > 0;
}

// A duration of -5 is stored as 0. Like the transfer flags, this does not mark the row as
// modified.
bool ResourceDB::update_duration(const std::string& resource_id, int32_t duration) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_DATA);
    open_data_base();
    return db_.execute(std::string("UPDATE resource SET duration = ?") + kWhereId,
                with_id(db_, kResourceKey, {duration < 0 ? 0 : duration}, resource_id)) > 0;
}

bool ResourceDB::remove_hard(const std::string& resource_id) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_PARAM);
    open_data_base();
    return db_.execute(std::string("DELETE FROM resource") + kWhereId, with_id(db_, kResourceKey, {}, resource_id)) > 0;
}

// The row stays visible to find_one(), find_all() and exists(); only the checksum look-up skips
// it. Setting local_modified hands the removal to find_all_modified(), which would otherwise miss
// it.
bool ResourceDB::remove_soft(const std::string& resource_id) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_PARAM);
    open_data_base();
    return db_.execute(std::string("UPDATE resource SET deleted=1, local_modified=1") + kWhereId,
                with_id(db_, kResourceKey, {}, resource_id)) > 0;
}

void ResourceDB::reset_all_resources_status() {
    open_data_base();
    // Without a WHERE clause this reaches soft-deleted rows too, and it marks none of them as
    // modified.
    db_.execute("UPDATE resource SET content_pulling = 0, content_pushing = 0", {});
}

// ---------------------------------------------------------------------------------------------
// Reading

bool ResourceDB::find_one(const std::string& resource_id, ResourceObject& out) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_DATA);
    open_data_base();
    SQLiteQuery q =
        db_.query(std::string(kSelect) + "FROM resource" + kWhereId + " LIMIT 1", with_id(db_, kResourceKey, {}, resource_id));
    // query() has already taken the first step, so at_end() here means that no row matched. The
    // query keeps the connection's mutex until it is destroyed on return.
    if (q.at_end()) return false;
    out = read_row(q);
    return true;
}

void ResourceDB::find_all(std::vector<ResourceObject>& out) {
    open_data_base();
    // The first row is current before the loop starts, so the test comes before the read and
    // advance() after it. Soft-deleted rows are included, and without ORDER BY their order is up
    // to SQLite. If advance() throws, the rows appended so far stay in `out`.
    for (SQLiteQuery q = db_.query(std::string(kSelect) + "FROM resource", {}); !q.at_end();
         q.advance()) {
        out.push_back(read_row(q));
    }
}

// Soft-deleted rows are delivered as well, so a caller has to look at `deleted` to tell a removal
// from an edit.
void ResourceDB::find_all_modified(std::vector<ResourceObject>& out) {
    open_data_base();
    for (SQLiteQuery q =
             db_.query(std::string(kSelect) + "FROM resource WHERE local_modified = 1", {});
         !q.at_end(); q.advance()) {
        out.push_back(read_row(q));
    }
}

// Checksums bound through the table are lower-cased, so an upper-case argument does not match
// them. If several rows fit, SQLite chooses which one comes back, and a row whose `deleted` is
// NULL does not match.
bool ResourceDB::find_one_with_md5_and_size(const std::string& md5, int64_t size,
                                            ResourceObject& out) {
    require_id(md5, RESOURCE_DB_ERR_INVALID_PARAM);
    open_data_base();
    SQLiteQuery q = db_.query(std::string(kSelect) +
                                  "FROM resource WHERE deleted = 0 AND md5_checksum=? AND "
                                  "size=? LIMIT 1",
                              {md5, size});
    if (q.at_end()) return false;
    out = read_row(q);
    return true;
}

bool ResourceDB::find_all_with_md5_and_size(const std::string& md5, int64_t size,
                                            std::vector<ResourceObject>& out) {
    ResourceObject row;
    // An empty checksum throws in the inner call; no match leaves `out` as it was.
    if (find_one_with_md5_and_size(md5, size, row)) out.push_back(row);
    return true;
}

bool ResourceDB::exists(const std::string& resource_id) {
    require_id(resource_id, RESOURCE_DB_ERR_INVALID_PARAM);
    open_data_base();
    // Selecting the constant 1 avoids reading any column, since only the presence of a row counts.
    SQLiteQuery q = db_.query(std::string("SELECT 1 FROM resource") + kWhereId + " LIMIT 1", with_id(db_, kResourceKey, {}, resource_id));
    return !q.at_end();
}

}  // namespace XResource
