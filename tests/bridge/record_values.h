#pragma once
// Records as the pages send them, for the tests that call the notes and to-do groups
// with ids of their own choosing.

#include <string>

#include <json/value.h>

#include "storage/note_db.h"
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

}  // namespace record_values
