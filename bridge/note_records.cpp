/*
 * Writes notes, notebooks and attachments as JSON straight into a StyledText, without building a
 * Json::Value first. Each record type has a constant table pairing a JSON key with the member that
 * holds its value, and WriteFields applies the table to one record. The list writers put the
 * single-record writers between BeginArray and EndArray, so a record looks the same alone or in a
 * list. A new member reaches the page only once it has a row in its table.
 */
#include "bridge/note_records.h"

#include "bridge/record_fields.h"

namespace bridge {
namespace {

using Kesto::FileObject;
using Kesto::NoteBookObject;
using XResource::ResourceObject;

// Rows stand in byte order of their keys, the order in which Json::Value keeps members. An
// underscore sorts before lower-case letters, so "check_sum" precedes "checksum_local" and
// "del_parent_id" precedes "deleted". "resources" is wrapped in StoredArray, which sets it apart
// from plain text members such as "tags".
constexpr auto kNoteFields = SortedFields<FileObject>({
    {"author", &FileObject::author},
    {"check_sum", &FileObject::check_sum},
    {"checksum_local", &FileObject::checksum_local},
    {"checksum_remote", &FileObject::checksum_remote},
    {"content", &FileObject::content},
    {"content_changed", &FileObject::content_changed},
    {"content_words", &FileObject::content_words},
    {"create_time", &FileObject::create_time},
    {"del_parent_id", &FileObject::del_parent_id},
    {"deleted", &FileObject::deleted},
    {"id", &FileObject::id},
    {"is_top", &FileObject::is_top},
    {"modified", &FileObject::modified},
    {"modify_time", &FileObject::modify_time},
    {"parent_id", &FileObject::parent_id},
    {"resources", StoredArray<FileObject>{&FileObject::resources}},
    {"size", &FileObject::size},
    {"source_url", &FileObject::source_url},
    {"tags", &FileObject::tags},
    {"title", &FileObject::title},
    {"top_time", &FileObject::top_time},
    {"trash", &FileObject::trash},
    {"usn", &FileObject::usn},
});

// Same key order as above. Notebooks share several keys with notes but carry "name" where a note
// has "title".
constexpr auto kNotebookFields = SortedFields<NoteBookObject>({
    {"create_time", &NoteBookObject::create_time},
    {"deleted", &NoteBookObject::deleted},
    {"id", &NoteBookObject::id},
    {"is_top", &NoteBookObject::is_top},
    {"modified", &NoteBookObject::modified},
    {"modify_time", &NoteBookObject::modify_time},
    {"name", &NoteBookObject::name},
    {"parent_id", &NoteBookObject::parent_id},
    {"size", &NoteBookObject::size},
    {"top_time", &NoteBookObject::top_time},
    {"usn", &NoteBookObject::usn},
});

// Same key order again; a record's own id goes out as "resource_id", not "id" as for notes and
// notebooks.
constexpr auto kResourceFields = SortedFields<ResourceObject>({
    {"content_pulling", &ResourceObject::content_pulling},
    {"content_pushing", &ResourceObject::content_pushing},
    {"content_synced", &ResourceObject::content_synced},
    {"create_time", &ResourceObject::create_time},
    {"deleted", &ResourceObject::deleted},
    {"duration", &ResourceObject::duration},
    {"local_modified", &ResourceObject::local_modified},
    {"md5_checksum", &ResourceObject::md5_checksum},
    {"media_type", &ResourceObject::media_type},
    {"modify_time", &ResourceObject::modify_time},
    {"refer_name", &ResourceObject::refer_name},
    {"remote_url", &ResourceObject::remote_url},
    {"resource_id", &ResourceObject::resource_id},
    {"size", &ResourceObject::size},
    {"thumb_local_url", &ResourceObject::thumb_local_url},
    {"thumb_remote_url", &ResourceObject::thumb_remote_url},
    {"type_src", &ResourceObject::type_src},
    {"usn", &ResourceObject::usn},
});

}  // namespace

// The equivalence with Json::StyledWriter over to_json() is what the tests hold these to.
void WriteNote(StyledText& out, const FileObject& note) { WriteFields(out, note, kNoteFields); }
void WriteNotebook(StyledText& out, const NoteBookObject& book) { WriteFields(out, book, kNotebookFields); }
void WriteResource(StyledText& out, const ResourceObject& resource) {
    WriteFields(out, resource, kResourceFields);
}

// Room is reserved once for the whole list: 512 bytes a record plus twice its four longer texts. A
// record whose four texts total 300 bytes adds 512 + 600 = 1112.
void WriteResources(StyledText& out, const std::vector<ResourceObject>& resources) {
    size_t estimate = 0;
    for (const ResourceObject& r : resources)
        estimate += 512 + 2 * (r.refer_name.size() + r.remote_url.size() + r.thumb_local_url.size() +
                               r.thumb_remote_url.size());
    out.Reserve(estimate);
    out.BeginArray();
    for (const ResourceObject& resource : resources) WriteResource(out, resource);
    out.EndArray();
}

void WriteNotes(StyledText& out, const std::vector<FileObject>& notes) {
    // Escaped non-ASCII text takes up to twice its bytes; the rest of a note under 1 KiB.
    size_t estimate = 0;
    for (const FileObject& note : notes)
        estimate += 1024 + 2 * (note.content.size() + note.title.size() + note.resources.size());
    out.Reserve(estimate);
    out.BeginArray();
    for (const FileObject& note : notes) WriteNote(out, note);
    out.EndArray();
}

// No room is reserved here, unlike for notes and attachments.
void WriteNotebooks(StyledText& out, const std::vector<NoteBookObject>& books) {
    out.BeginArray();
    for (const NoteBookObject& book : books) WriteNotebook(out, book);
    out.EndArray();
}

}  // namespace bridge
