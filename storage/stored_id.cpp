/*
 * Folds ids to lower case and asks the table only when folding changed something.
 */
#include "storage/stored_id.h"

const char kIdHoldsNul[] = "无效的参数：标识含有空字符";

std::string fold_id(std::string_view id) {
    std::string out(id);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string stored_id(SQLiteDB& db, const IdKey& key, const std::string& id) {
    std::string folded = fold_id(id);
    if (folded == id) return folded;
    // Names cannot be bound in SQL, so `key` is concatenated; the id is bound.
    const std::string exact = std::string("SELECT 1 FROM ") + key.table + " WHERE " + key.column + " = ? LIMIT 1";
    if (!db.query(exact, {id}).at_end()) return id;
    return folded;
}
