#pragma once
// The note store's records: a note (Kesto::FileObject, table `note`), a notebook
// (Kesto::NoteBookObject, table `note_book`) and an attachment (XResource::ResourceObject,
// table `resource`). Plain values; conventions in storage/record_common.h.
//
// Usage:
//   Kesto::FileObject note = Kesto::FileObject::from_json(params["note"]);  // never throws
//   if (!note.is_valid()) { /* refuse */ }
//   std::string reply = styled_json(note.to_json());
//
// JSON keys are the field names. Columns differ for the note's `id` (note_id) and
// `check_sum` (checksum), and the notebook's `id` (book_id).

#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

#include "storage/record_common.h"

namespace Kesto {

struct FileObject {
    std::string id = INVALID_STRING;
    std::string title = INVALID_STRING;
    std::string author;
    int32_t usn = INVALID_INT32;
    std::string parent_id = INVALID_STRING;
    std::string del_parent_id = INVALID_STRING;
    std::vector<std::string> tags;
    std::string source_url;
    bool is_top = false;
    int64_t top_time = 0;
    int64_t create_time = INVALID_INT64;
    int64_t modify_time = INVALID_INT64;
    uint64_t size = 0;
    bool trash = false;
    bool deleted = false;
    std::string content;
    bool modified = false;
    uint64_t content_words = 0;
    std::string check_sum = INVALID_STRING;
    bool content_changed = false;
    std::string resources = "[]";    // JSON array text of {"resource_id": id}
    std::string checksum_local;      // written to JSON, never read from it
    std::string checksum_remote;     // written to JSON, never read from it

    // All 23 members, sentinels included.
    Json::Value to_json() const;
    // Reads 21 keys (content last); stops at the first failing key and logs it.
    static FileObject from_json(const Json::Value& value);
    // id, title, parent_id, del_parent_id, check_sum, resources, usn, create_time and
    // modify_time all set.
    bool is_valid() const;
};

struct NoteBookObject {
    std::string id = INVALID_STRING;
    std::string name;
    std::string parent_id = INVALID_STRING;
    int32_t usn = 0;
    int64_t size = 0;
    bool is_top = false;
    int64_t create_time = INVALID_INT64;
    int64_t top_time = 0;
    bool deleted = false;
    bool modified = false;
    int64_t modify_time = INVALID_INT64;

    Json::Value to_json() const;
    static NoteBookObject from_json(const Json::Value& value);
    // id, parent_id, create_time and modify_time set.
    bool is_valid() const;
};

}  // namespace Kesto

namespace XResource {

struct ResourceObject {
    std::string resource_id = INVALID_STRING;
    int64_t create_time = 0;
    int32_t type_src = -1;
    bool local_modified = false;
    std::string media_type;
    int64_t modify_time = 0;
    std::string remote_url;
    int64_t size = 0;
    std::string md5_checksum;
    int32_t usn = 0;
    bool content_synced = false;
    bool content_pulling = false;
    bool deleted = false;
    bool content_pushing = false;
    std::string refer_name = INVALID_STRING;
    int32_t duration = 0;
    std::string thumb_remote_url;
    std::string thumb_local_url;

    Json::Value to_json() const;
    static ResourceObject from_json(const Json::Value& value);
};

}  // namespace XResource
