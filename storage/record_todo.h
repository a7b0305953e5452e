#pragma once
// The four records of the to-do store: a to-do, a to-do folder (category), a template and a
// tag. Each carries one row of its table (todo, todo_folder, todo_template, todo_tags); the
// JSON keys are the column names. Unset fields hold the sentinels of record_common.h.
//
// Readers never throw: they stop at the first key whose value cannot be converted, log one
// error record and return the record filled up to that key. Callers that need a complete
// record test it with is_valid().

#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "storage/record_common.h"

// A to-do (table todo).
struct TodoObj {
    std::string id = INVALID_STRING;
    std::string name = INVALID_STRING;
    std::string parent_id = INVALID_STRING;       // folder holding the to-do
    std::string template_ = INVALID_STRING;       // JSON key and column "template"
    std::vector<std::string> tags;
    std::string content = INVALID_STRING;
    std::string resources = "[]";       // JSON array text of {"resource_id": id} objects
    bool deleted = false;
    std::string del_parent_id = INVALID_STRING;   // folder it came from while in the recycle bin
    int32_t priority = INVALID_INT32;
    int64_t end_time = 0;
    int32_t notice_time = -1;
    int32_t notice_interval = INVALID_INT32;
    int32_t usn = INVALID_INT32;
    bool modified = false;
    int64_t modify_time = 0;
    int64_t create_time = 0;
    int64_t end_time_range_start = 0;
    int64_t end_time_range_end = 0;
    int32_t completion = 0;
    bool is_top = false;
    int64_t top_time = 0;
    int32_t size = 0;
    int32_t content_words = 0;
    std::string finish_time;     // DateTime text while completed, else empty

    Json::Value to_json() const;
    static TodoObj from_js_bridge(const Json::Value& value);
    bool is_valid() const;
};

// A to-do folder, which the pages call a category (table todo_folder).
struct TodoFolderObj {
    std::string id = INVALID_STRING;
    std::string name = INVALID_STRING;
    bool deleted = false;
    int32_t order_by = 0;
    bool modified = false;
    int64_t modify_time = 0;
    int64_t create_time = 0;
    int32_t usn = INVALID_INT32;
    bool is_top = false;
    int64_t top_time = 0;

    Json::Value to_json() const;
    static TodoFolderObj from_database(const Json::Value& value);
    bool is_valid() const;
};

// A to-do template (table todo_template).
struct TodoTemplateObj {
    std::string id = INVALID_STRING;
    std::string name = INVALID_STRING;
    std::string content = INVALID_STRING;
    int32_t usn = INVALID_INT32;
    bool deleted = false;
    bool synced = false;
    std::vector<std::string> tags;

    Json::Value to_json() const;
    static TodoTemplateObj from_database(const Json::Value& value);
    bool is_valid() const;
};

// A to-do tag (table todo_tags).
struct KestoTagObj {
    std::string id = INVALID_STRING;
    std::string name = INVALID_STRING;
    int32_t usn = INVALID_INT32;
    bool deleted = false;
    int64_t last_use_time = 0;
    int64_t create_time = 0;
    int64_t modify_time = 0;
    bool modified = false;

    Json::Value to_json() const;
    static KestoTagObj from_database(const Json::Value& value);
    bool is_valid() const;
};
