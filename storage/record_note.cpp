// The note store's records: JSON writing, reading and validity, each driven by the record's
// field table (storage/record_fields.h).

#include "storage/record_note.h"

#include "storage/record_fields.h"

namespace Kesto {
namespace {

// The fields in the order to_json writes them; `checked` marks what is_valid requires.
using NoteRec = FileObject;
// A field added here is written by to_json at once, but from_json reads it only if its key is also
// added to the list there. The order steers the writing calls only, since jsoncpp keeps an
// object's members sorted by key. resources carries both flags (2 | 1 = 3): it is converted as an
// array and also checked, and its default "[]" already counts as set.
constexpr auto kNoteFields = std::tuple(
    checked("id", &NoteRec::id), checked("title", &NoteRec::title),
    field("author", &NoteRec::author), checked("usn", &NoteRec::usn),
    checked("parent_id", &NoteRec::parent_id), checked("del_parent_id", &NoteRec::del_parent_id),
    field("tags", &NoteRec::tags), field("source_url", &NoteRec::source_url),
    field("is_top", &NoteRec::is_top), field("top_time", &NoteRec::top_time),
    checked("create_time", &NoteRec::create_time), checked("modify_time", &NoteRec::modify_time),
    field("size", &NoteRec::size), field("trash", &NoteRec::trash),
    field("deleted", &NoteRec::deleted), field("content", &NoteRec::content),
    field("modified", &NoteRec::modified), field("content_words", &NoteRec::content_words),
    checked("check_sum", &NoteRec::check_sum), field("content_changed", &NoteRec::content_changed),
    json_array("resources", &NoteRec::resources, kCheckedField),
    field("checksum_local", &NoteRec::checksum_local),
    field("checksum_remote", &NoteRec::checksum_remote));

using BookRec = NoteBookObject;
// usn is unchecked and starts at 0, so a notebook without one can still be valid. Keep modify_time
// last: the table is also the reading order, so a failure at any key leaves modify_time unset and
// is_valid then returns false.
constexpr auto kBookFields = std::tuple(
    checked("id", &BookRec::id), field("name", &BookRec::name),
    checked("parent_id", &BookRec::parent_id), field("usn", &BookRec::usn),
    field("size", &BookRec::size), field("is_top", &BookRec::is_top),
    checked("create_time", &BookRec::create_time), field("top_time", &BookRec::top_time),
    field("deleted", &BookRec::deleted), field("modified", &BookRec::modified),
    checked("modify_time", &BookRec::modify_time));

}  // namespace

Json::Value FileObject::to_json() const { return fields_to_json(*this, kNoteFields); }

// Each listed key is matched by strcmp against the table, and one that matches no entry is
// silently skipped. If usn holds "x", the read stops at the fourth key: id, title and author are
// kept, while parent_id stays INVALID_STRING and the note fails is_valid.
FileObject FileObject::from_json(const Json::Value& value) {
    // content, the largest value, is read last; the local checksums are not read.
    return fields_from_json<FileObject>(
        value, "Kesto::FileObject::from_json", "将json对象转为FileObject时发生了异常:%s",
        kNoteFields,
        {"id", "title", "author", "usn", "parent_id", "del_parent_id", "tags", "source_url",
         "is_top", "top_time", "create_time", "modify_time", "size", "trash", "deleted",
         "modified", "content_words", "check_sum", "content_changed", "resources", "content"});
}

// Set means different from the sentinel, not non-empty: a JSON null id is read as "" and passes,
// while an absent id keeps INVALID_STRING and fails.
bool FileObject::is_valid() const { return checked_fields_set(*this, kNoteFields); }

// An unset create_time goes out as the number -72549831478852, which from_json reads back as
// INVALID_INT64, so the unset state survives a round trip.
Json::Value NoteBookObject::to_json() const { return fields_to_json(*this, kBookFields); }

NoteBookObject NoteBookObject::from_json(const Json::Value& value) {
    return fields_from_json<NoteBookObject>(value, "Kesto::NoteBookObject::from_json", "%s",
                                            kBookFields);
}

bool NoteBookObject::is_valid() const { return checked_fields_set(*this, kBookFields); }

}  // namespace Kesto

namespace XResource {
namespace {

using ResourceRec = ResourceObject;
// Nothing is checked, as this record has no is_valid; a caller that needs to know whether
// resource_id or refer_name was given must compare it with INVALID_STRING.
constexpr auto kResourceFields = std::tuple(
    field("resource_id", &ResourceRec::resource_id),
    field("create_time", &ResourceRec::create_time), field("type_src", &ResourceRec::type_src),
    field("local_modified", &ResourceRec::local_modified),
    field("media_type", &ResourceRec::media_type), field("modify_time", &ResourceRec::modify_time),
    field("remote_url", &ResourceRec::remote_url), field("size", &ResourceRec::size),
    field("md5_checksum", &ResourceRec::md5_checksum), field("usn", &ResourceRec::usn),
    field("content_synced", &ResourceRec::content_synced),
    field("content_pulling", &ResourceRec::content_pulling),
    field("deleted", &ResourceRec::deleted),
    field("content_pushing", &ResourceRec::content_pushing),
    field("refer_name", &ResourceRec::refer_name), field("duration", &ResourceRec::duration),
    field("thumb_remote_url", &ResourceRec::thumb_remote_url),
    field("thumb_local_url", &ResourceRec::thumb_local_url));

}  // namespace

Json::Value ResourceObject::to_json() const { return fields_to_json(*this, kResourceFields); }

// Without a key list the table order is the reading order. A size of "12" is a string and throws
// at the eighth key, so remote_url and the fields before it are kept while md5_checksum, usn and
// the rest stay at their defaults.
ResourceObject ResourceObject::from_json(const Json::Value& value) {
    return fields_from_json<ResourceObject>(value, "XResource::ResourceObject::from_json",
                                            "将json对象转为ResourceObject时发生了异常:%s",
                                            kResourceFields);
}

}  // namespace XResource
