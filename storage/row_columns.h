#pragma once
// Row readers driven by a list of record members in column order: one loop fills a record from
// a query row instead of one statement per column.
//
// Usage:
//   constexpr auto kTagColumns = std::tuple(&Tag::id, &Tag::name, &Tag::usn);
//   for (const Tag& t : read_rows<Tag>(db.query("SELECT id, name, usn FROM tags"), kTagColumns))
//   ...
//   // a SELECT without the name column: leave member 1 out
//   read_rows<Tag>(db.query("SELECT id, usn FROM tags WHERE name=?", {name}), kTagColumns, 1);
//
// Conversions: 32-bit and 64-bit numbers exactly as SQLite gives them, texts as UTF-8 (NULL as
// ""), bool and the byte flags as "not 0", a string list from its JSON array text.

#include <cstdint>
#include <string>
#include <tuple>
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

// The same from column 0: the members in the table's column order.
template <class Record, class... Members>
void read_columns(const SQLiteQuery& q, Record& r, Members Record::*... members) {
    read_columns_from(q, 0, r, members...);
}

// No member left out of a row.
inline constexpr int kAllColumns = -1;

// Fills `r` from the row, the members of the tuple `columns` (member pointers) in column order;
// the member at index `left_out` has no column in the query and keeps its value.
template <class Record, class Columns>
void read_row(const SQLiteQuery& q, Record& r, const Columns& columns, int left_out = kAllColumns) {
    std::apply(
        [&](auto... members) {
            int index = 0;
            int column = 0;
            ((index++ == left_out ? void() : read_column(q, column++, r.*members)), ...);
        },
        columns);
}

// Every row of the query, each read as read_row does, in the query's order.
template <class Record, class Columns>
std::vector<Record> read_rows(SQLiteQuery q, const Columns& columns, int left_out = kAllColumns) {
    std::vector<Record> list;
    for (; !q.at_end(); q.advance()) {
        Record r;
        read_row(q, r, columns, left_out);
        list.push_back(std::move(r));
    }
    return list;
}

// The query's first row over a copy of `out` whose id is `id`, the query having no id column
// (member 0): true and `out` replaced when there is a row; false and `out` untouched when not.
template <class Record, class Columns>
bool read_found_row(SQLiteQuery q, const std::string& id, Record& out, const Columns& columns) {
    if (q.at_end()) return false;
    Record r = out;
    r.id = id;
    read_row(q, r, columns, 0);
    out = std::move(r);
    return true;
}
