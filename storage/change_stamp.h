#pragma once
// A mark of everything written to a connection's file, for caches of values derived from it.
//
// Two stamps of one connection are equal only when nothing was written in between: no change
// counted on the connection (any table), no commit by another connection or process, no schema
// change, and the connection not reopened. Inside an open transaction there is no stamp (a
// rollback would take back what a cache read).
//
// The caller holds the connection's mutex from taking the stamp until it has used what the
// stamp guards.

#include <cstdint>
#include <optional>

#include "storage/sqlite_db.h"

struct ChangeStamp {
    const void* handle = nullptr;
    int64_t changes = 0;
    int64_t data_version = 0;
    int64_t schema_version = 0;

    bool operator==(const ChangeStamp&) const = default;

    // Throws SQLiteException when the pragmas cannot be read.
    static std::optional<ChangeStamp> of(SQLiteDB& db);
};
