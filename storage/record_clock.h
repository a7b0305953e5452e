#pragma once
// The six records of the check-in store: an item (the habit checked in on), one check-in (a
// log), a ready-made template, the template and icon categories and an item icon. Each carries
// one row of its table (clockin, clockin_log, clockin_template, clockin_template_category,
// clockin_icon_category, clockin_icon); the JSON keys are the column names, "modifyed" spelled
// as the tables spell it. Unset fields hold the sentinels of record_common.h.
//
// A few fields exist only in the JSON the pages see (no column, never read back):
// ClockinObj::clock_time / has_clock_times / clock_day and Clockin_Log_Obj::clock_title /
// clock_icon_id. The template carries usn, clockin_starttime and clockin_endtime in JSON only.
//
// Readers never throw: they read their keys in a fixed order, stop at the first key whose
// value cannot be converted, log one error record under their own name and return the record
// filled up to that key. Callers that need a complete record test it with is_valid().

#include <cstdint>
#include <string>

#include <json/value.h>

#include "storage/record_common.h"

namespace ClockIn {

// A check-in item (table clockin).
struct ClockinObj {
    std::string id = INVALID_STRING;
    std::string title = INVALID_STRING;
    int32_t usn = INVALID_INT32;
    int32_t icon_id = INVALID_INT32;
    std::string template_id = INVALID_STRING;
    int32_t cycle_type = INVALID_INT32;  // 1 weekly, any other monthly (2 adjusts month ends)
    std::string cycle_weeks = INVALID_STRING;  // "1,3,7": weekday numbers, 1 Monday .. 7 Sunday
    std::string cycle_month = INVALID_STRING;  // "1,15,31": days of the month
    int32_t is_migration = INVALID_INT32;  // monthly: move days a month lacks instead of dropping them
    int64_t clockin_starttime = 0;
    int64_t clockin_endtime = 0;  // 0: open interval
    int32_t repeats = INVALID_INT32;  // check-ins required on each cycle day
    std::string tips_times = INVALID_STRING;
    int64_t create_time = 0;
    int64_t modify_time = 0;
    int64_t last_clockin_time = 0;
    int32_t continue_clockin_num = 0;
    int32_t total_clockin_num = 0;
    int32_t history_clockin_num = 0;
    int32_t deleted = 0;
    uint8_t modifyed = 1;         // byte flag: written as true when not 0
    std::string create_platform;
    // JSON only.
    int32_t clock_time = 0;       // check-ins on the day asked about, at most repeats
    int32_t has_clock_times = 0;
    int32_t clock_day = 0;

    // mode 1 adds clock_time and has_clock_times, mode 2 clock_day and has_clock_times; any
    // other mode writes the 22 column fields only.
    Json::Value to_json(int mode = 0) const;
    static ClockinObj from_js_bridge(const Json::Value& value);
    bool is_valid() const;
};

// One check-in of an item (table clockin_log).
struct Clockin_Log_Obj {
    std::string id = INVALID_STRING;
    std::string cid = INVALID_STRING;  // the item's id
    int32_t usn = INVALID_INT32;
    int64_t create_time = 0;
    int64_t modify_time = 0;
    int32_t status = INVALID_INT32;  // 1: counted
    uint8_t modifyed = 0;
    // JSON only: written when set (title not empty, icon id 0 or more).
    std::string clock_title;
    int32_t clock_icon_id = -1;

    Json::Value to_json() const;
    static Clockin_Log_Obj from_js_bridge(const Json::Value& value);
    bool is_valid() const;
};

// A ready-made item (table clockin_template).
struct Clockin_Template_Obj {
    int32_t id = INVALID_INT32;
    std::string title = INVALID_STRING;
    int32_t usn = -1;             // JSON only
    int32_t icon_id = INVALID_INT32;
    int32_t category_id = INVALID_INT32;
    int32_t cycle_type = INVALID_INT32;
    std::string cycle_weeks = INVALID_STRING;
    std::string cycle_month = INVALID_STRING;
    int32_t is_migration = INVALID_INT32;
    int64_t clockin_starttime = 0;   // JSON only
    int64_t clockin_endtime = -1;    // JSON only
    int32_t repeats = INVALID_INT32;
    std::string tips_times = INVALID_STRING;
    int64_t create_time = 0;
    int64_t modify_time = 0;
    int32_t deleted = -1;
    int32_t action_days = INVALID_INT32;
    int32_t weight = INVALID_INT32;

    Json::Value to_json() const;
    static Clockin_Template_Obj from_js_bridge(const Json::Value& value);
    bool is_valid() const;
};

// The fields of both category tables (one layout).
struct ClockinCategory {
    int32_t id = INVALID_INT32;
    int32_t deleted = INVALID_INT32;
    std::string name = INVALID_STRING;
    int64_t create_time = 0;
    int64_t modify_time = 0;
    int32_t weight = INVALID_INT32;

    Json::Value to_json() const;
};

// A group of templates (table clockin_template_category).
struct Clockin_Template_Category_Obj : ClockinCategory {
    static Clockin_Template_Category_Obj from_js_bridge(const Json::Value& value);
};

// A group of icons (table clockin_icon_category).
struct Clockin_Icon_Category_Obj : ClockinCategory {
    static Clockin_Icon_Category_Obj from_js_bridge(const Json::Value& value);
};

// An item icon (table clockin_icon).
struct Clockin_Icon_Obj {
    int32_t id = INVALID_INT32;
    int32_t category_id = INVALID_INT32;
    int32_t deleted = INVALID_INT32;
    std::string path = INVALID_STRING;  // source address
    int64_t create_time = 0;
    int64_t modify_time = 0;
    int32_t weight = INVALID_INT32;
    std::string localpath;

    Json::Value to_json() const;
    static Clockin_Icon_Obj from_js_bridge(const Json::Value& value);
};

}  // namespace ClockIn
