#include "storage/record_note.h"

namespace Kesto {

Json::Value FileObject::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("title", title);
    out.text("author", author);
    out.int32("usn", usn);
    out.text("parent_id", parent_id);
    out.text("del_parent_id", del_parent_id);
    out.text_list("tags", tags);
    out.text("source_url", source_url);
    out.flag("is_top", is_top);
    out.int64("top_time", top_time);
    out.int64("create_time", create_time);
    out.int64("modify_time", modify_time);
    out.uint64("size", size);
    out.flag("trash", trash);
    out.flag("deleted", deleted);
    out.text("content", content);
    out.flag("modified", modified);
    out.uint64("content_words", content_words);
    out.text("check_sum", check_sum);
    out.flag("content_changed", content_changed);
    out.json_array_text("resources", resources);
    out.text("checksum_local", checksum_local);
    out.text("checksum_remote", checksum_remote);
    return value;
}

FileObject FileObject::from_json(const Json::Value& value) {
    FileObject r;
    read_record(value, "Kesto::FileObject::from_json", "将json对象转为FileObject时发生了异常:%s",
                [&r](const RecordReader& in) {
                    in.text("id", r.id);
                    in.text("title", r.title);
                    in.text("author", r.author);
                    in.int32("usn", r.usn);
                    in.text("parent_id", r.parent_id);
                    in.text("del_parent_id", r.del_parent_id);
                    in.text_list("tags", r.tags);
                    in.text("source_url", r.source_url);
                    in.flag("is_top", r.is_top);
                    in.int64("top_time", r.top_time);
                    in.int64("create_time", r.create_time);
                    in.int64("modify_time", r.modify_time);
                    in.uint64("size", r.size);
                    in.flag("trash", r.trash);
                    in.flag("deleted", r.deleted);
                    in.flag("modified", r.modified);
                    in.uint64("content_words", r.content_words);
                    in.text("check_sum", r.check_sum);
                    in.flag("content_changed", r.content_changed);
                    in.json_array_text("resources", r.resources);
                    in.text("content", r.content);  // the largest value, read last
                });
    return r;
}

bool FileObject::is_valid() const {
    return id != INVALID_STRING && title != INVALID_STRING && parent_id != INVALID_STRING &&
           del_parent_id != INVALID_STRING && check_sum != INVALID_STRING &&
           resources != INVALID_STRING && usn != INVALID_INT32 && create_time != INVALID_INT64 &&
           modify_time != INVALID_INT64;
}

Json::Value NoteBookObject::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("id", id);
    out.text("name", name);
    out.text("parent_id", parent_id);
    out.int32("usn", usn);
    out.int64("size", size);
    out.flag("is_top", is_top);
    out.int64("create_time", create_time);
    out.int64("top_time", top_time);
    out.flag("deleted", deleted);
    out.flag("modified", modified);
    out.int64("modify_time", modify_time);
    return value;
}

NoteBookObject NoteBookObject::from_json(const Json::Value& value) {
    NoteBookObject r;
    read_record(value, "Kesto::NoteBookObject::from_json", "%s", [&r](const RecordReader& in) {
        in.text("id", r.id);
        in.text("name", r.name);
        in.text("parent_id", r.parent_id);
        in.int32("usn", r.usn);
        in.int64("size", r.size);
        in.flag("is_top", r.is_top);
        in.int64("create_time", r.create_time);
        in.int64("top_time", r.top_time);
        in.flag("deleted", r.deleted);
        in.flag("modified", r.modified);
        in.int64("modify_time", r.modify_time);
    });
    return r;
}

bool NoteBookObject::is_valid() const {
    return id != INVALID_STRING && parent_id != INVALID_STRING && create_time != INVALID_INT64 &&
           modify_time != INVALID_INT64;
}

}  // namespace Kesto

namespace XResource {

Json::Value ResourceObject::to_json() const {
    Json::Value value(Json::objectValue);
    RecordWriter out(value);
    out.text("resource_id", resource_id);
    out.int64("create_time", create_time);
    out.int32("type_src", type_src);
    out.flag("local_modified", local_modified);
    out.text("media_type", media_type);
    out.int64("modify_time", modify_time);
    out.text("remote_url", remote_url);
    out.int64("size", size);
    out.text("md5_checksum", md5_checksum);
    out.int32("usn", usn);
    out.flag("content_synced", content_synced);
    out.flag("content_pulling", content_pulling);
    out.flag("deleted", deleted);
    out.flag("content_pushing", content_pushing);
    out.text("refer_name", refer_name);
    out.int32("duration", duration);
    out.text("thumb_remote_url", thumb_remote_url);
    out.text("thumb_local_url", thumb_local_url);
    return value;
}

ResourceObject ResourceObject::from_json(const Json::Value& value) {
    ResourceObject r;
    read_record(value, "XResource::ResourceObject::from_json",
                "将json对象转为ResourceObject时发生了异常:%s", [&r](const RecordReader& in) {
                    in.text("resource_id", r.resource_id);
                    in.int64("create_time", r.create_time);
                    in.int32("type_src", r.type_src);
                    in.flag("local_modified", r.local_modified);
                    in.text("media_type", r.media_type);
                    in.int64("modify_time", r.modify_time);
                    in.text("remote_url", r.remote_url);
                    in.int64("size", r.size);
                    in.text("md5_checksum", r.md5_checksum);
                    in.int32("usn", r.usn);
                    in.flag("content_synced", r.content_synced);
                    in.flag("content_pulling", r.content_pulling);
                    in.flag("deleted", r.deleted);
                    in.flag("content_pushing", r.content_pushing);
                    in.text("refer_name", r.refer_name);
                    in.int32("duration", r.duration);
                    in.text("thumb_remote_url", r.thumb_remote_url);
                    in.text("thumb_local_url", r.thumb_local_url);
                });
    return r;
}

}  // namespace XResource
