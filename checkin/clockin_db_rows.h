#pragma once
// Row readers of the check-in tables, by column position in table order (internal to the
// check-in database). NULL texts read as "", NULL numbers as 0, modifyed as 1 when not 0.

#include "storage/record_clock.h"
#include "storage/sqlite_db.h"

namespace ClockIn {

ClockinObj read_clock_row(const SQLiteQuery& q);
void read_log_row(const SQLiteQuery& q, Clockin_Log_Obj& r);
Clockin_Template_Obj read_template_row(const SQLiteQuery& q);
Clockin_Icon_Obj read_icon_row(const SQLiteQuery& q);

template <class Category>
Category read_category_row(const SQLiteQuery& q) {
    Category r;
    r.id = q.int_value(0);
    r.name = q.text_value(1);
    r.create_time = q.int64_value(2);
    r.modify_time = q.int64_value(3);
    r.weight = q.int_value(4);
    r.deleted = q.int_value(5);
    return r;
}

}  // namespace ClockIn
