#pragma once
// How a record is found by its id. The inserts store an id lower-cased, while callers (the pages,
// the service, imports) may spell it in any case: every look-up by id matches the folded id and
// the id as given, the latter for a row another writer stored unfolded. `column IN (?, ?)` keeps
// the key's index; where both rows exist, a single-row find orders the folded one first.
//
//   db.execute("UPDATE note SET size=? WHERE note_id IN (?, ?)", with_id({size}, id));
//   db.query("SELECT ... FROM note WHERE note_id IN (?, ?) ORDER BY note_id <> ?1 LIMIT 1", with_id({}, id));

#include <string>

#include "base/string_helpers.h"
#include "storage/sqlite_db.h"

// `values` followed by the id's two spellings: folded, then as given.
inline SQLiteValues with_id(SQLiteValues values, const std::string& id) {
    values.emplace_back(ToLower(id));
    values.emplace_back(id);
    return values;
}
