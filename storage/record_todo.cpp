// The to-do store's records: JSON writing, reading and validity, each driven by the record's
// field table (storage/record_fields.h). Every record also needs a non-empty id to be valid.

#include "storage/record_todo.h"

#include "storage/record_fields.h"

namespace {

// The fields in the order to_json writes them; `checked` marks what is_valid requires.
using TodoRec = TodoObj;
// The member is template_ because template is a C++ keyword; the JSON key has no underscore.
// notice_time is checked but starts at -1, not at the sentinel, so leaving it out does not make a
// to-do invalid, whereas leaving out priority or notice_interval does. resources is not checked
// here, unlike in the note table.
constexpr auto kTodoRecordFields = std::tuple(
    checked("id", &TodoRec::id), checked("name", &TodoRec::name),
    checked("parent_id", &TodoRec::parent_id), checked("template", &TodoRec::template_),
    field("tags", &TodoRec::tags), checked("content", &TodoRec::content),
    json_array("resources", &TodoRec::resources), field("deleted", &TodoRec::deleted),
    checked("del_parent_id", &TodoRec::del_parent_id), checked("priority", &TodoRec::priority),
    field("end_time", &TodoRec::end_time), checked("notice_time", &TodoRec::notice_time),
    checked("notice_interval", &TodoRec::notice_interval), checked("usn", &TodoRec::usn),
    field("modified", &TodoRec::modified), field("modify_time", &TodoRec::modify_time),
    field("create_time", &TodoRec::create_time),
    field("end_time_range_start", &TodoRec::end_time_range_start),
    field("end_time_range_end", &TodoRec::end_time_range_end),
    field("completion", &TodoRec::completion), field("is_top", &TodoRec::is_top),
    field("top_time", &TodoRec::top_time), field("size", &TodoRec::size),
    field("content_words", &TodoRec::content_words), field("finish_time", &TodoRec::finish_time));

using FolderRec = TodoFolderObj;
// This order serves writing only; from_database names its own order, so a new field must be added
// in both places to be read back.
constexpr auto kFolderRecordFields = std::tuple(
    checked("id", &FolderRec::id), checked("name", &FolderRec::name),
    field("deleted", &FolderRec::deleted), field("order_by", &FolderRec::order_by),
    field("modified", &FolderRec::modified), field("modify_time", &FolderRec::modify_time),
    field("create_time", &FolderRec::create_time), checked("usn", &FolderRec::usn),
    field("is_top", &FolderRec::is_top), field("top_time", &FolderRec::top_time));

using TemplateRec = TodoTemplateObj;
// Also the reading order. With tags last, a list that cannot be converted costs no other field.
constexpr auto kTemplateRecordFields = std::tuple(
    checked("id", &TemplateRec::id), checked("name", &TemplateRec::name),
    checked("content", &TemplateRec::content), checked("usn", &TemplateRec::usn),
    field("deleted", &TemplateRec::deleted), field("synced", &TemplateRec::synced),
    field("tags", &TemplateRec::tags));

using TagRec = KestoTagObj;
// Also the reading order: the three checked fields come first, so a bad time further on does not
// unset them.
constexpr auto kTagRecordFields = std::tuple(
    checked("id", &TagRec::id), checked("name", &TagRec::name), checked("usn", &TagRec::usn),
    field("deleted", &TagRec::deleted), field("last_use_time", &TagRec::last_use_time),
    field("create_time", &TagRec::create_time), field("modify_time", &TagRec::modify_time),
    field("modified", &TagRec::modified));

// The sentinel test alone would accept an empty id, because "" differs from INVALID_STRING, and a
// JSON null id is read as "". The extra test rejects it. Other checked texts may be empty: a null
// parent_id becomes "" and counts as set.
template <class Record, class Fields>
bool valid_with_id(const Record& r, const Fields& fields) {
    return !r.id.empty() && checked_fields_set(r, fields);
}

}  // namespace

Json::Value TodoObj::to_json() const { return fields_to_json(*this, kTodoRecordFields); }

// Reads in table order. A priority of "high" throws at the tenth key: the nine before it are kept,
// but priority, notice_interval and usn stay at their sentinels, so is_valid returns false.
TodoObj TodoObj::from_js_bridge(const Json::Value& value) {
    return fields_from_json<TodoObj>(value, "TodoObj::from_js_bridge", "%s", kTodoRecordFields);
}

bool TodoObj::is_valid() const { return valid_with_id(*this, kTodoRecordFields); }

Json::Value TodoFolderObj::to_json() const { return fields_to_json(*this, kFolderRecordFields); }

// The list names all ten table keys, with the three checked ones first. A failure from deleted
// onwards therefore leaves a folder that can still pass is_valid, with the remaining fields at
// their defaults.
TodoFolderObj TodoFolderObj::from_database(const Json::Value& value) {
    // usn comes before deleted and order_by: a bad usn leaves both at their defaults.
    return fields_from_json<TodoFolderObj>(value, "TodoFolderObj::from_database", "%s",
                                           kFolderRecordFields,
                                           {"id", "name", "usn", "deleted", "order_by", "modified",
                                            "modify_time", "create_time", "is_top", "top_time"});
}

// Only id, name and usn decide this; a folder built in code with just those three set is valid,
// its order and times staying 0.
bool TodoFolderObj::is_valid() const { return valid_with_id(*this, kFolderRecordFields); }

Json::Value TodoTemplateObj::to_json() const {
    return fields_to_json(*this, kTemplateRecordFields);
}

// The flags deleted and synced may be numbers as well as booleans: asBool turns 0 into false and 1
// into true, but throws on a string such as "1".
TodoTemplateObj TodoTemplateObj::from_database(const Json::Value& value) {
    return fields_from_json<TodoTemplateObj>(value, "TodoTemplateObj::from_database", "%s",
                                             kTemplateRecordFields);
}

bool TodoTemplateObj::is_valid() const { return valid_with_id(*this, kTemplateRecordFields); }

Json::Value KestoTagObj::to_json() const { return fields_to_json(*this, kTagRecordFields); }

// Null columns do not stop the read: a null last_use_time becomes 0 and a null name becomes "",
// which is_valid accepts as set.
KestoTagObj KestoTagObj::from_database(const Json::Value& value) {
    return fields_from_json<KestoTagObj>(value, "KestoTagObj::from_database", "%s",
                                         kTagRecordFields);
}

bool KestoTagObj::is_valid() const { return valid_with_id(*this, kTagRecordFields); }
