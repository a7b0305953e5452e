#pragma once
// The conversion of one query column into a record member, by the member's type. The stores'
// tables (store_table.h) read whole rows with it; read_columns_from fills a few members of a
// record that is no table's row.
//
// Usage:
//   read_columns_from(q, 1, day, &Day::cycle_type, &Day::repeats);  // columns 1 and 2
//
// Conversions: 32-bit and 64-bit numbers exactly as SQLite gives them, texts as UTF-8 (NULL as
// ""), bool and the byte flags as "not 0", a string list from its JSON array text.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "storage/model_helpers.h"
#include "storage/sqlite_db.h"

inline void read_column(const SQLiteQuery& q, int column, int32_t& value) {
    value = q.int_value(column);
}
inline void read_column(const SQLiteQuery& q, int column, int64_t& value) {
    value = q.int64_value(column);
}
inline void read_column(const SQLiteQuery& q, int column, std::string& value) {
    value = q.text_value(column);
}
inline void read_column(const SQLiteQuery& q, int column, uint64_t& value) {
    value = static_cast<uint64_t>(q.int64_value(column));
}
inline void read_column(const SQLiteQuery& q, int column, bool& value) {
    value = q.int64_value(column) != 0;
}
inline void read_column(const SQLiteQuery& q, int column, uint8_t& value) {
    value = q.int64_value(column) != 0 ? 1 : 0;
}
inline void read_column(const SQLiteQuery& q, int column, std::vector<std::string>& value) {
    std::vector<std::string> list;
    json_text_to_string_list(q.text_value(column), list);
    value = std::move(list);
}

// Fills the members from columns first, first + 1, ... in the order given.
template <class Record, class... Members>
void read_columns_from(const SQLiteQuery& q, int first, Record& r, Members Record::*... members) {
    int column = first;
    (read_column(q, column++, r.*members), ...);
}
