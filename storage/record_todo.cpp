#include "storage/record_todo.h"

#include "storage/record_common.h"

// ---------------------------------------------------------------------------------------------
// TodoObj

Json::Value TodoObj::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("name", name);
    out.text("parent_id", parent_id);
    out.text("template", template_);
    out.text_list("tags", tags);
    out.text("content", content);
    out.json_array_text("resources", resources);
    out.flag("deleted", deleted);
    out.text("del_parent_id", del_parent_id);
    out.int32("priority", priority);
    out.int64("end_time", end_time);
    out.int32("notice_time", notice_time);
    out.int32("notice_interval", notice_interval);
    out.int32("usn", usn);
    out.flag("modified", modified);
    out.int64("modify_time", modify_time);
    out.int64("create_time", create_time);
    out.int64("end_time_range_start", end_time_range_start);
    out.int64("end_time_range_end", end_time_range_end);
    out.int32("completion", completion);
    out.flag("is_top", is_top);
    out.int64("top_time", top_time);
    out.int32("size", size);
    out.int32("content_words", content_words);
    out.text("finish_time", finish_time);
    return value;
}

TodoObj TodoObj::from_js_bridge(const Json::Value& value) {
    TodoObj r;
    read_record(value, "TodoObj::from_js_bridge", "%s", [&r](const RecordReader& in) {
        in.text("id", r.id);
        in.text("name", r.name);
        in.text("parent_id", r.parent_id);
        in.text("template", r.template_);
        in.text_list("tags", r.tags);
        in.text("content", r.content);
        in.json_array_text("resources", r.resources);
        in.flag("deleted", r.deleted);
        in.text("del_parent_id", r.del_parent_id);
        in.int32("priority", r.priority);
        in.int64("end_time", r.end_time);
        in.int32("notice_time", r.notice_time);
        in.int32("notice_interval", r.notice_interval);
        in.int32("usn", r.usn);
        in.flag("modified", r.modified);
        in.int64("modify_time", r.modify_time);
        in.int64("create_time", r.create_time);
        in.int64("end_time_range_start", r.end_time_range_start);
        in.int64("end_time_range_end", r.end_time_range_end);
        in.int32("completion", r.completion);
        in.flag("is_top", r.is_top);
        in.int64("top_time", r.top_time);
        in.int32("size", r.size);
        in.int32("content_words", r.content_words);
        in.text("finish_time", r.finish_time);
    });
    return r;
}

bool TodoObj::is_valid() const {
    return !id.empty() && id != INVALID_STRING && name != INVALID_STRING &&
           parent_id != INVALID_STRING && template_ != INVALID_STRING &&
           content != INVALID_STRING && del_parent_id != INVALID_STRING &&
           priority != INVALID_INT32 && notice_time != INVALID_INT32 &&
           notice_interval != INVALID_INT32 && usn != INVALID_INT32;
}

// ---------------------------------------------------------------------------------------------
// TodoFolderObj

Json::Value TodoFolderObj::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("name", name);
    out.flag("deleted", deleted);
    out.int32("order_by", order_by);
    out.flag("modified", modified);
    out.int64("modify_time", modify_time);
    out.int64("create_time", create_time);
    out.int32("usn", usn);
    out.flag("is_top", is_top);
    out.int64("top_time", top_time);
    return value;
}

TodoFolderObj TodoFolderObj::from_database(const Json::Value& value) {
    TodoFolderObj r;
    // usn comes before deleted and order_by: a bad usn leaves both at their defaults.
    read_record(value, "TodoFolderObj::from_database", "%s", [&r](const RecordReader& in) {
        in.text("id", r.id);
        in.text("name", r.name);
        in.int32("usn", r.usn);
        in.flag("deleted", r.deleted);
        in.int32("order_by", r.order_by);
        in.flag("modified", r.modified);
        in.int64("modify_time", r.modify_time);
        in.int64("create_time", r.create_time);
        in.flag("is_top", r.is_top);
        in.int64("top_time", r.top_time);
    });
    return r;
}

bool TodoFolderObj::is_valid() const {
    return !id.empty() && id != INVALID_STRING && name != INVALID_STRING && usn != INVALID_INT32;
}

// ---------------------------------------------------------------------------------------------
// TodoTemplateObj

Json::Value TodoTemplateObj::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("name", name);
    out.text("content", content);
    out.int32("usn", usn);
    out.flag("deleted", deleted);
    out.flag("synced", synced);
    out.text_list("tags", tags);
    return value;
}

TodoTemplateObj TodoTemplateObj::from_database(const Json::Value& value) {
    TodoTemplateObj r;
    read_record(value, "TodoTemplateObj::from_database", "%s", [&r](const RecordReader& in) {
        in.text("id", r.id);
        in.text("name", r.name);
        in.text("content", r.content);
        in.int32("usn", r.usn);
        in.flag("deleted", r.deleted);
        in.flag("synced", r.synced);
        in.text_list("tags", r.tags);
    });
    return r;
}

bool TodoTemplateObj::is_valid() const {
    return !id.empty() && id != INVALID_STRING && name != INVALID_STRING &&
           content != INVALID_STRING && usn != INVALID_INT32;
}

// ---------------------------------------------------------------------------------------------
// KestoTagObj

Json::Value KestoTagObj::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("name", name);
    out.int32("usn", usn);
    out.flag("deleted", deleted);
    out.int64("last_use_time", last_use_time);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.flag("modified", modified);
    return value;
}

KestoTagObj KestoTagObj::from_database(const Json::Value& value) {
    KestoTagObj r;
    read_record(value, "KestoTagObj::from_database", "%s", [&r](const RecordReader& in) {
        in.text("id", r.id);
        in.text("name", r.name);
        in.int32("usn", r.usn);
        in.flag("deleted", r.deleted);
        in.int64("last_use_time", r.last_use_time);
        in.int64("create_time", r.create_time);
        in.int64("modify_time", r.modify_time);
        in.flag("modified", r.modified);
    });
    return r;
}

bool KestoTagObj::is_valid() const {
    return !id.empty() && id != INVALID_STRING && name != INVALID_STRING && usn != INVALID_INT32;
}
