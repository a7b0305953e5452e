#pragma once
// How a record is found by its id. The inserts store an id lower-cased, while callers (the pages,
// the service, imports) may spell it in any case: every look-up by id matches the folded id and
// the id as given, the latter for a row another writer stored unfolded. `column IN (?, ?)` keeps
// the key's index; where both rows exist, a single-row find orders the folded one first.
//
//   db.execute("UPDATE note SET size=? WHERE note_id IN (?, ?)", with_id({size}, id));
//   db.query("SELECT ... FROM note WHERE note_id IN (?, ?) ORDER BY note_id <> ?1 LIMIT 1", with_id({}, id));

#include <algorithm>
#include <string>
#include <string_view>

#include "base/string_helpers.h"
#include "storage/sqlite_db.h"

// `values` followed by the id's two spellings: folded, then as given.
inline SQLiteValues with_id(SQLiteValues values, const std::string& id) {
    values.emplace_back(ToLower(id));
    values.emplace_back(id);
    return values;
}

// Whether two spellings name one id: ASCII letters compared without their case, as the stores
// fold them. For ids held in lists (a record's tags), which no index serves.
inline bool same_id(std::string_view a, std::string_view b) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

// Whether `ids` holds `id` in any spelling.
template <class Ids>
bool holds_id(const Ids& ids, std::string_view id) {
    return std::any_of(ids.begin(), ids.end(), [&](const auto& each) { return same_id(each, id); });
}
