#pragma once
// Records as the pages send them, for the tests that call the notes, to-do and check-in groups
// with ids of their own choosing.

#include <cstdint>
#include <string>

#include <json/value.h>

#include "storage/note_db.h"
#include "storage/record_clock.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/todo_cases.h"

namespace record_values {

// An id as a page passes it alone: a JSON string.
inline std::string Quoted(const std::string& id) { return bridge_test::text_of(Json::Value(id)); }

inline Json::Value NoteRecord(const std::string& id, const std::string& parent, const std::string& title) {
    Json::Value v;
    v["id"] = id;
    v["title"] = title;
    v["parent_id"] = parent;
    v["del_parent_id"] = "";
    v["check_sum"] = "";
    v["resources"] = "[]";
    v["usn"] = 0;
    v["create_time"] = 1;
    v["modify_time"] = 1;
    return v;
}

inline Json::Value BookRecord(const std::string& id, const std::string& name) {
    Json::Value v;
    v["id"] = id;
    v["name"] = name;
    v["parent_id"] = Kesto::LOGIC_ROOT_ID;
    v["create_time"] = 1;
    v["modify_time"] = 1;
    return v;
}

// A to-do item in the default list.
inline Json::Value TodoRecord(const std::string& id, const std::string& name) {
    Json::Value v;
    v["id"] = id;
    v["name"] = name;
    v["parent_id"] = todo_test::kDefaultList;
    v["template"] = "";
    v["content"] = "c";
    v["del_parent_id"] = "";
    v["priority"] = 1;
    v["notice_interval"] = 0;
    v["usn"] = 3;
    return v;
}

// A check-in item due every day from `start`, `repeats` times a day, without an end.
inline ClockIn::ClockinObj DailyClockItem(const std::string& id, const std::string& title, int64_t start,
                                          int repeats) {
    ClockIn::ClockinObj c;
    c.id = id;
    c.title = title;
    c.icon_id = 3;
    c.template_id = "0";
    c.cycle_type = 1;
    c.cycle_weeks = "1,2,3,4,5,6,7";
    c.cycle_month = "";
    c.is_migration = 0;
    c.clockin_starttime = start;
    c.clockin_endtime = 0;
    c.repeats = repeats;
    c.tips_times = "";
    return c;
}

}  // namespace record_values
