#include "storage/change_stamp.h"

#include <sqlite3.h>

namespace {

int64_t pragma_value(SQLiteDB& db, const char* statement) {
    SQLiteQuery row = db.query(statement);
    return row.at_end() ? -1 : row.int64_value(0);
}

}  // namespace

std::optional<ChangeStamp> ChangeStamp::of(SQLiteDB& db) {
    db.require_open();
    // SQLite turns autocommit off while a transaction is open.
    if (!sqlite3_get_autocommit(db.handle())) return std::nullopt;
    ChangeStamp stamp;
    stamp.handle = db.handle();
    stamp.changes = sqlite3_total_changes64(db.handle());
    stamp.data_version = pragma_value(db, "PRAGMA data_version");
    stamp.schema_version = pragma_value(db, "PRAGMA schema_version");
    return stamp;
}
