#pragma once
// How a record is found by its id. The inserts store an id lower-cased, while callers (the pages,
// the service, imports) may spell it in any case, and a writer that did not fold may have left a
// row under another spelling, beside its folded twin. An id names one record: the row with exactly
// that spelling where there is one, else the folded one, for reads and edits alike. stored_id()
// tells which spelling that is; the statements then match it with `column = ?`, which keeps the
// key's index, and an answer names the record by it.
//
//   constexpr IdKey kNoteKey{"note", "note_id"};
//   db.execute("UPDATE note SET size=? WHERE note_id=?", with_id(db, kNoteKey, {size}, id));
//   const std::string key = stored_id(db, kNoteKey, id);   // the id a found note answers under

#include <algorithm>
#include <string>
#include <string_view>

#include "storage/sqlite_db.h"

// A table and its key column: where stored_id() looks.
struct IdKey {
    const char* table;
    const char* column;
};

// ASCII letters lowered, every other byte kept. A NUL stays in place: an id holding one matches
// no stored id (no insert stores one), never the part before it.
std::string fold_id(std::string_view id);

// Whether `id` holds a NUL. Such an id names no record. The to-do store and the account book
// refuse to store a record under it (kIdHoldsNul): an id taken as a C string keeps only the part
// before the NUL, so the record would answer under an id that names nothing, or land on the
// record that the part before it names.
inline bool id_holds_nul(std::string_view id) { return id.find('\0') != std::string_view::npos; }
// The refusal text for an id holding a NUL.
extern const char kIdHoldsNul[];

// The spelling of the row `id` names in `key`: `id` itself when it is folded already or a row has
// exactly that spelling, else its folded form (which may name no row: the statement then misses).
std::string stored_id(SQLiteDB& db, const IdKey& key, const std::string& id);

// `values` followed by the spelling `id` names in `key`, for a statement ending `WHERE <key> = ?`.
inline SQLiteValues with_id(SQLiteDB& db, const IdKey& key, SQLiteValues values, const std::string& id) {
    values.emplace_back(stored_id(db, key, id));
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

// The record of `records` that `id` names, by the rule above over `id_of(record)`; a list read
// without an index matches other spellings too, as holds_id does. end() when none.
template <class Records, class IdOf>
auto find_by_id(Records& records, std::string_view id, IdOf id_of) {
    const auto exact = std::find_if(records.begin(), records.end(), [&](const auto& r) { return id_of(r) == id; });
    if (exact != records.end()) return exact;
    const std::string folded = fold_id(id);
    const auto lowered = std::find_if(records.begin(), records.end(), [&](const auto& r) { return id_of(r) == folded; });
    if (lowered != records.end()) return lowered;
    return std::find_if(records.begin(), records.end(), [&](const auto& r) { return same_id(id_of(r), id); });
}
