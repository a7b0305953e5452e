#pragma once
// Row readers of the check-in tables, by column position in table order (internal to the
// check-in database). NULL texts read as "", NULL numbers as 0, modifyed as 1 when not 0.

#include <cstdint>
#include <string>

#include "storage/record_clock.h"
#include "storage/sqlite_db.h"

namespace ClockIn {

// A column read as its member's type: 32-bit and 64-bit numbers exactly, the byte flag
// modifyed as 1 when not 0.
inline void read_column(const SQLiteQuery& q, int column, int32_t& value) { value = q.int_value(column); }
inline void read_column(const SQLiteQuery& q, int column, int64_t& value) { value = q.int64_value(column); }
inline void read_column(const SQLiteQuery& q, int column, std::string& value) { value = q.text_value(column); }
inline void read_column(const SQLiteQuery& q, int column, uint8_t& value) {
    value = q.int64_value(column) != 0 ? 1 : 0;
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

ClockinObj read_clock_row(const SQLiteQuery& q);
void read_log_row(const SQLiteQuery& q, Clockin_Log_Obj& r);
Clockin_Template_Obj read_template_row(const SQLiteQuery& q);
Clockin_Icon_Obj read_icon_row(const SQLiteQuery& q);

// Both category tables have the same columns.
template <class Category>
Category read_category_row(const SQLiteQuery& q) {
    Category r;
    read_columns(q, r, &Category::id, &Category::name, &Category::create_time, &Category::modify_time,
                 &Category::weight, &Category::deleted);
    return r;
}

}  // namespace ClockIn
