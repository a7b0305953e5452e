#pragma once
// XResource::ResourceDB: one user's attachment database, "<user data folder>/<uid>/<uid>_rss.db",
// with its one table `resource` (one row per attachment).
//
// Usage (the model layer builds it, the attachment repository uses it):
//   auto db = std::make_shared<XResource::ResourceDB>(data_dir, uid);  // creates or upgrades the file
//   XResource::ResourceObject row;
//   if (db->find_one(id, row)) { ... }
//   db->update_duration(id, 42);
//
// Failures are thrown: XResource::ResourceDBException for this class's own rules (an empty id or
// checksum, a record without id, a connection that stays closed) and SQLiteException for what
// SQLite reports. The argument tests run before the connection is opened. Nothing is caught
// here except in the table creation and the column additions, which log and carry on.
//
// Every value reaches SQLite as a bound parameter, so names holding quotes or equal to a column
// name are stored as given. Identifiers and checksums are stored lower-cased; every look-up by id
// folds the id's case the same way (a row stored unfolded still matches the id as given), while
// checksums are compared as given.
//
// Thread: any. Each statement takes the connection's mutex.

#include <cstdint>
#include <string>
#include <vector>

#include "storage/record_note.h"
#include "storage/sqlite_db.h"
#include "storage/store_file.h"

namespace XResource {

// Error codes of ResourceDBException.
enum ResourceDBError : int32_t {
    RESOURCE_DB_ERR_OK = StoreCodeConstants::kOk,
    RESOURCE_DB_ERROR_FAILED_TO_OPEN_DB = StoreCodeConstants::kFailedToOpenDb,
    RESOURCE_DB_ERR_NO_VERSION_DATA = StoreCodeConstants::kNoVersionData,
    RESOURCE_DB_ERR_INVALID_DATA = StoreCodeConstants::kInvalidData,
    RESOURCE_DB_ERR_INVALID_PARAM = StoreCodeConstants::kInvalidParam,
};

// The attachment database's own failure. The message reads "<code name>[<code>]: <text>", the
// code name "UNKNOWN_ERROR" for any code outside 0..4.
extern const StoreCodes kResourceDbCodes;
using ResourceDBException = StoreErrorOf<kResourceDbCodes, StoreCodeConstants>;

class ResourceDB : public StoreDatabase {
public:
    // Makes the user's folder below `data_dir` (the user data folder) and creates the file, or
    // brings an existing one up to date (a file without table `resource` gets it). Throws when
    // the file cannot be opened or read, or its table cannot be made (a file made here is removed
    // first).
    ResourceDB(const std::string& data_dir, const std::string& user_id);
    ~ResourceDB() override;

    // ---- file and schema ----
    // Opens the connection when closed; (1, "failed to open resource data base") when it stays so.
    void open_data_base() override;
    // Opens the file (failure thrown) and creates table `resource` (failure logged and thrown).
    void create_meta();
    // Whether `column` occurs in the creation text of table `resource` (LIKE, any place, any
    // ASCII case); adds it when missing and asked to.
    bool column_exists(const std::string& column, bool add_if_missing);
    // alter table resource add column "<column>"varchar(64); false (logged) when it fails.
    bool add_col(const std::string& column);

    // ---- rows ----
    void insert(const ResourceObject& record);
    // Whole-row update by the record's id; an empty thumb_local_url keeps the stored one.
    void update(const ResourceObject& record);
    // update when a row has the record's id (any case), else insert.
    void save(const ResourceObject& record);
    // The edits and removals of one row by id answer whether a row had the id.
    // One column (a column name of table `resource`) set to a text.
    bool update_col_data(const std::string& resource_id, const std::string& column,
                         const std::string& value);
    bool update_content_pulling(const std::string& resource_id, bool pulling);
    bool update_content_pushing(const std::string& resource_id, bool pushing);
    // A negative duration is stored as 0.
    bool update_duration(const std::string& resource_id, int32_t duration);

    // Found: `out` replaced, true. Missing: `out` untouched, false.
    bool find_one(const std::string& resource_id, ResourceObject& out);
    // Append to `out` (never emptied first).
    void find_all(std::vector<ResourceObject>& out);
    void find_all_modified(std::vector<ResourceObject>& out);
    // The first undeleted row with this checksum (compared as given) and size.
    bool find_one_with_md5_and_size(const std::string& md5, int64_t size, ResourceObject& out);
    // The same row appended to `out`, if any; always true.
    bool find_all_with_md5_and_size(const std::string& md5, int64_t size,
                                    std::vector<ResourceObject>& out);
    bool exists(const std::string& resource_id);
    bool remove_hard(const std::string& resource_id);
    // deleted := 1, local_modified := 1.
    bool remove_soft(const std::string& resource_id);
    // content_pulling and content_pushing cleared in every row.
    void reset_all_resources_status();

private:
    void create_table();
};

}  // namespace XResource
