#include "bridge/note_records.h"

#include "storage/record_common.h"

namespace bridge {

// Straight to text, members in the styled writer's (ascending) key order; the equivalence with
// Json::StyledWriter over to_json() is what the tests hold these to.
void WriteNote(StyledText& out, const Kesto::FileObject& note) {
    out.BeginObject();
    out.Key("author"); out.String(note.author);
    out.Key("check_sum"); out.String(note.check_sum);
    out.Key("checksum_local"); out.String(note.checksum_local);
    out.Key("checksum_remote"); out.String(note.checksum_remote);
    out.Key("content"); out.String(note.content);
    out.Key("content_changed"); out.Bool(note.content_changed);
    out.Key("content_words"); out.UInt(note.content_words);
    out.Key("create_time"); out.Int(note.create_time);
    out.Key("del_parent_id"); out.String(note.del_parent_id);
    out.Key("deleted"); out.Bool(note.deleted);
    out.Key("id"); out.String(note.id);
    out.Key("is_top"); out.Bool(note.is_top);
    out.Key("modified"); out.Bool(note.modified);
    out.Key("modify_time"); out.Int(note.modify_time);
    out.Key("parent_id"); out.String(note.parent_id);
    out.Key("resources");
    if (note.resources == "[]")
        out.Value(Json::Value(Json::arrayValue));
    else
        out.Value(json_array_from_text(note.resources));
    out.Key("size"); out.UInt(note.size);
    out.Key("source_url"); out.String(note.source_url);
    out.Key("tags");
    out.BeginArray();
    for (const std::string& tag : note.tags) out.String(tag);
    out.EndArray();
    out.Key("title"); out.String(note.title);
    out.Key("top_time"); out.Int(note.top_time);
    out.Key("trash"); out.Bool(note.trash);
    out.Key("usn"); out.Int(note.usn);
    out.EndObject();
}

void WriteNotebook(StyledText& out, const Kesto::NoteBookObject& book) {
    out.BeginObject();
    out.Key("create_time"); out.Int(book.create_time);
    out.Key("deleted"); out.Bool(book.deleted);
    out.Key("id"); out.String(book.id);
    out.Key("is_top"); out.Bool(book.is_top);
    out.Key("modified"); out.Bool(book.modified);
    out.Key("modify_time"); out.Int(book.modify_time);
    out.Key("name"); out.String(book.name);
    out.Key("parent_id"); out.String(book.parent_id);
    out.Key("size"); out.Int(book.size);
    out.Key("top_time"); out.Int(book.top_time);
    out.Key("usn"); out.Int(book.usn);
    out.EndObject();
}

void WriteResource(StyledText& out, const XResource::ResourceObject& resource) {
    out.BeginObject();
    out.Key("content_pulling"); out.Bool(resource.content_pulling);
    out.Key("content_pushing"); out.Bool(resource.content_pushing);
    out.Key("content_synced"); out.Bool(resource.content_synced);
    out.Key("create_time"); out.Int(resource.create_time);
    out.Key("deleted"); out.Bool(resource.deleted);
    out.Key("duration"); out.Int(resource.duration);
    out.Key("local_modified"); out.Bool(resource.local_modified);
    out.Key("md5_checksum"); out.String(resource.md5_checksum);
    out.Key("media_type"); out.String(resource.media_type);
    out.Key("modify_time"); out.Int(resource.modify_time);
    out.Key("refer_name"); out.String(resource.refer_name);
    out.Key("remote_url"); out.String(resource.remote_url);
    out.Key("resource_id"); out.String(resource.resource_id);
    out.Key("size"); out.Int(resource.size);
    out.Key("thumb_local_url"); out.String(resource.thumb_local_url);
    out.Key("thumb_remote_url"); out.String(resource.thumb_remote_url);
    out.Key("type_src"); out.Int(resource.type_src);
    out.Key("usn"); out.Int(resource.usn);
    out.EndObject();
}

void WriteResources(StyledText& out, const std::vector<XResource::ResourceObject>& resources) {
    size_t estimate = 0;
    for (const XResource::ResourceObject& r : resources)
        estimate += 512 + 2 * (r.refer_name.size() + r.remote_url.size() + r.thumb_local_url.size() +
                               r.thumb_remote_url.size());
    out.Reserve(estimate);
    out.BeginArray();
    for (const XResource::ResourceObject& resource : resources) WriteResource(out, resource);
    out.EndArray();
}

void WriteNotes(StyledText& out, const std::vector<Kesto::FileObject>& notes) {
    // Escaped non-ASCII text takes up to twice its bytes; the rest of a note under 1 KiB.
    size_t estimate = 0;
    for (const Kesto::FileObject& note : notes)
        estimate += 1024 + 2 * (note.content.size() + note.title.size() + note.resources.size());
    out.Reserve(estimate);
    out.BeginArray();
    for (const Kesto::FileObject& note : notes) WriteNote(out, note);
    out.EndArray();
}

void WriteNotebooks(StyledText& out, const std::vector<Kesto::NoteBookObject>& books) {
    out.BeginArray();
    for (const Kesto::NoteBookObject& book : books) WriteNotebook(out, book);
    out.EndArray();
}

}  // namespace bridge
