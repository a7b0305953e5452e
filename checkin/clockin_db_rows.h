#pragma once
// The check-in tables, their columns in table order (internal to the check-in database): what a
// row is read into and a statement binds. Rows are read with SELECT *, so each table is checked
// against its CREATE TABLE text; the statements are checked where they are written. NULL texts
// read as "", NULL numbers as 0, modifyed as 1 when not 0; a new item's and every log's ids are
// stored lower-cased, modifyed as 0 or 1.

#include <cstdint>
#include <string>

#include "base/string_helpers.h"
#include "storage/record_clock.h"
#include "storage/sqlite_db.h"
#include "storage/store_table.h"

namespace ClockIn {

inline int32_t stored_flag(uint8_t v) { return v != 0 ? 1 : 0; }

inline constexpr auto kClockTable = store_table(
    column("id", &ClockinObj::id, &ToLower), column("title", &ClockinObj::title), column("usn", &ClockinObj::usn),
    column("icon_id", &ClockinObj::icon_id), column("template_id", &ClockinObj::template_id),
    column("cycle_type", &ClockinObj::cycle_type), column("cycle_weeks", &ClockinObj::cycle_weeks),
    column("cycle_month", &ClockinObj::cycle_month), column("is_migration", &ClockinObj::is_migration),
    column("clockin_starttime", &ClockinObj::clockin_starttime),
    column("clockin_endtime", &ClockinObj::clockin_endtime), column("repeats", &ClockinObj::repeats),
    column("tips_times", &ClockinObj::tips_times), column("create_time", &ClockinObj::create_time),
    column("modify_time", &ClockinObj::modify_time), column("last_clockin_time", &ClockinObj::last_clockin_time),
    column("continue_clockin_num", &ClockinObj::continue_clockin_num),
    column("total_clockin_num", &ClockinObj::total_clockin_num),
    column("history_clockin_num", &ClockinObj::history_clockin_num), column("deleted", &ClockinObj::deleted),
    column("modifyed", &ClockinObj::modifyed, &stored_flag), column("create_platform", &ClockinObj::create_platform));

inline constexpr auto kLogTable = store_table(
    column("id", &Clockin_Log_Obj::id, &ToLower), column("cid", &Clockin_Log_Obj::cid, &ToLower),
    column("usn", &Clockin_Log_Obj::usn), column("create_time", &Clockin_Log_Obj::create_time),
    column("modify_time", &Clockin_Log_Obj::modify_time), column("modifyed", &Clockin_Log_Obj::modifyed, &stored_flag),
    column("status", &Clockin_Log_Obj::status));

inline constexpr auto kTemplateTable = store_table(
    column("id", &Clockin_Template_Obj::id), column("title", &Clockin_Template_Obj::title),
    column("icon_id", &Clockin_Template_Obj::icon_id), column("category_id", &Clockin_Template_Obj::category_id),
    column("cycle_type", &Clockin_Template_Obj::cycle_type), column("cycle_weeks", &Clockin_Template_Obj::cycle_weeks),
    column("cycle_month", &Clockin_Template_Obj::cycle_month),
    column("is_migration", &Clockin_Template_Obj::is_migration), column("repeats", &Clockin_Template_Obj::repeats),
    column("tips_times", &Clockin_Template_Obj::tips_times), column("create_time", &Clockin_Template_Obj::create_time),
    column("modify_time", &Clockin_Template_Obj::modify_time), column("deleted", &Clockin_Template_Obj::deleted),
    column("action_days", &Clockin_Template_Obj::action_days), column("weight", &Clockin_Template_Obj::weight));

// Both category tables have the same columns.
inline constexpr auto kCategoryTable = store_table(
    column("id", &ClockinCategory::id), column("name", &ClockinCategory::name),
    column("create_time", &ClockinCategory::create_time), column("modify_time", &ClockinCategory::modify_time),
    column("weight", &ClockinCategory::weight), column("deleted", &ClockinCategory::deleted));

inline constexpr auto kIconTable = store_table(
    column("id", &Clockin_Icon_Obj::id), column("category_id", &Clockin_Icon_Obj::category_id),
    column("path", &Clockin_Icon_Obj::path), column("weight", &Clockin_Icon_Obj::weight),
    column("create_time", &Clockin_Icon_Obj::create_time), column("modify_time", &Clockin_Icon_Obj::modify_time),
    column("localpath", &Clockin_Icon_Obj::localpath), column("deleted", &Clockin_Icon_Obj::deleted));

ClockinObj read_clock_row(const SQLiteQuery& q);
void read_log_row(const SQLiteQuery& q, Clockin_Log_Obj& r);
Clockin_Template_Obj read_template_row(const SQLiteQuery& q);
Clockin_Icon_Obj read_icon_row(const SQLiteQuery& q);

template <class Category>
Category read_category_row(const SQLiteQuery& q) {
    Category r;
    kCategoryTable.read(q, static_cast<ClockinCategory&>(r));
    return r;
}

}  // namespace ClockIn
