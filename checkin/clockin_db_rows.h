#pragma once
// Row readers of the check-in tables, by column position in table order (internal to the
// check-in database). NULL texts read as "", NULL numbers as 0, modifyed as 1 when not 0.

#include <cstdint>
#include <string>

#include "storage/record_clock.h"
#include "storage/row_columns.h"
#include "storage/sqlite_db.h"

namespace ClockIn {

ClockinObj read_clock_row(const SQLiteQuery& q);
void read_log_row(const SQLiteQuery& q, Clockin_Log_Obj& r);
Clockin_Template_Obj read_template_row(const SQLiteQuery& q);
Clockin_Icon_Obj read_icon_row(const SQLiteQuery& q);

// Both category tables have the same columns.
template <class Category>
Category read_category_row(const SQLiteQuery& q) {
    using Fields = ClockinCategory;
    Category r;
    read_columns(q, static_cast<Fields&>(r), &Fields::id, &Fields::name, &Fields::create_time,
                 &Fields::modify_time, &Fields::weight, &Fields::deleted);
    return r;
}

}  // namespace ClockIn
