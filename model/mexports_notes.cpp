// Exported operations over the note tree and the attachment store.

#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "model/mexports.h"
#include "model/mexports_internal.h"
#include "storage/model_helpers.h"

using namespace model_internal;

namespace {
// Runs each exported note and attachment operation on the selected user's repository, without
// handing that repository to the caller. A function picks one of the two UserStores members named
// here and wraps its work in a lambda; call_r passes on the bool that lambda returns, while call_c
// judges by the status code left behind. The repository is looked up again on every call, so
// nothing is cached here and two calls in a row can meet different repositories if the user
// changes in between. Within one call the shared_ptr keeps the repository alive until its status
// has been copied.
constexpr auto kNotes = &UserStores::repo_note_fs;
// The helpers deduce their Repo type from this member pointer, so pairing the constant with a
// lambda that takes the other repository fails to compile instead of running on the wrong store.
constexpr auto kResources = &UserStores::repo_resource;
using Kesto::FileObject;
using Kesto::NoteBookObject;
using Kesto::RepoNoteFs;
using XResource::RepoResource;
using XResource::ResourceObject;
}  // namespace

namespace MExports {

// ---- note tree ----

bool get_root_base_md5(std::string& base_md5, ModelError& error) {
    // The assignment happens after the repository call has returned, so an exception leaves
    // base_md5 as it was. A call that returns with a non-zero code has already replaced it, so use
    // the value only when the answer is true.
    return call_c(kNotes, error, [&](RepoNoteFs& r) { base_md5 = r.get_root_base_md5(); });
}

bool set_root_base_md5(const std::string& base_md5, ModelError& error) {
    // The lambda returns nothing, so the answer rests entirely on the code in the repository's
    // status.
    return call_c(kNotes, error, [&](RepoNoteFs& r) { r.set_root_base_md5(base_md5); });
}

// Both integers are int32_t, so swapping two variables in a call still compiles: serial_number
// receives the repository's return value, and serial_type is only an input.
bool get_root_version(int32_t& serial_number, int32_t serial_type, ModelError& error) {
    return call_c(kNotes, error,
                  [&](RepoNoteFs& r) { serial_number = r.get_root_version(serial_type); });
}

bool set_root_version(int32_t serial_number, int32_t serial_type, ModelError& error) {
    return call_c(kNotes, error,
                  [&](RepoNoteFs& r) { r.set_root_version(serial_number, serial_type); });
}

bool get_root_entry(NoteBookObject& root, ModelError& error) {
    const bool found = call_r(kNotes, error, [&](RepoNoteFs& r) { return r.get_root_entry(root); });
    // call_r copies the status even on success, so the pair may hold something other than a plain
    // success; a found root always reports 0 and "OK". When the answer is false the copied pair
    // stays, because it carries the reason, for example that no user is selected.
    if (found) error = ModelError(0, "OK");
    return found;
}

bool get_all_file_objects(std::vector<FileObject>& notes, ModelError& error) {
    // The returned vector replaces the caller's old contents rather than adding to them. An empty
    // list with code 0 still answers true, so emptiness is no sign of failure.
    return call_c(kNotes, error, [&](RepoNoteFs& r) { notes = r.get_all_file_objects(); });
}

bool get_all_dir_objects(std::vector<NoteBookObject>& books, ModelError& error) {
    return call_c(kNotes, error, [&](RepoNoteFs& r) { books = r.get_all_dir_objects(); });
}

bool list_sub_files_and_dirs(const std::string& parent_id, std::vector<NoteBookObject>& books,
                             std::vector<FileObject>& notes, ModelError& error) {
    // Both vectors go to the repository by reference, unlike the lists assigned from a return
    // value above. An exception halfway can therefore leave them partly filled, and whether old
    // entries are cleared is up to the repository, so pass empty vectors and ignore them on false.
    return call_r(kNotes, error, [&](RepoNoteFs& r) {
        return r.list_sub_files_and_dirs(parent_id, books, notes);
    });
}

bool file_path_exist_with_id(const std::string& id, ModelError& error) {
    // False has several sources: the repository said no, it threw, or no user is selected. A
    // caller that wants to act on absence has to look at error as well.
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.file_path_exist_with_id(id); });
}

bool note_exist_with_name(const std::string& parent_id, const std::string& title,
                          ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.note_exist_with_name(parent_id, title); });
}

bool book_exist_with_name(const std::string& name, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.book_exist_with_name(name); });
}

// With no user selected, note comes back exactly as it was passed in, so a reused object would
// still show the previous note. Check the answer before reading it.
bool get_file_object_with_id(const std::string& id, FileObject& note, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.get_file_object_with_id(id, note); });
}

bool get_dir_object_with_id(const std::string& id, NoteBookObject& book, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.get_dir_object_with_id(id, book); });
}

// parent_id and title are both strings, so the compiler does not notice a swap; the parent comes
// first here, as it does in note_exist_with_name.
bool create_file_with_parent_id(const std::string& parent_id, const std::string& title,
                                FileObject& note, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) {
        return r.create_file_with_parent_id(parent_id, title, note);
    });
}

bool create_directory_with_parent_id(const std::string& parent_id, const std::string& name,
                                     NoteBookObject& book, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) {
        return r.create_directory_with_parent_id(parent_id, name, book);
    });
}

// note is const, so nothing the repository settles while storing comes back through it.
// create_file_with_parent_id is the variant with an object to fill.
bool create_file_with_obj(const FileObject& note, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.create_file_with_obj(note); });
}

bool create_directory_with_obj(const NoteBookObject& book, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.create_directory_with_obj(book); });
}

bool delete_book_recursively(const std::string& book_id, bool soft, ModelError& error) {
    // Here the status code decides, whereas delete_file and delete_direcory answer with the
    // repository's own bool. Changing the helper would change what true means to the callers.
    return call_c(kNotes, error, [&](RepoNoteFs& r) { r.delete_book_recursively(book_id, soft); });
}

bool delete_file(const std::string& note_id, bool soft, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.delete_file(note_id, soft); });
}

bool delete_direcory(const std::string& book_id, bool soft, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.delete_direcory(book_id, soft); });
}

bool update_file(const FileObject& note, ModelError& error) {
    // The second argument is fixed to false, so callers have no say in it; upsert_file below
    // derives its second argument from a parameter instead.
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.update_file(note, false); });
}

bool update_directory(const NoteBookObject& book, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.update_directory(book); });
}

bool upsert_file(const FileObject& note, int32_t update_flag, ModelError& error) {
    // The integer flag is reduced to a bool here: 0 gives false, while 1, 2 and -1 all give true.
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.upsert_file(note, update_flag != 0); });
}

bool upsert_directory(const NoteBookObject& book, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.upsert_directory(book); });
}

// One id parameter serves both notes and books, and is_file tells the repository which is meant.
// Nothing here checks that the two agree, so the caller must pass a matching pair; set_top and
// rename follow the same pattern.
bool set_modified(const std::string& id, bool modified, bool is_file, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_modified(id, modified, is_file); });
}

bool set_note_content_changed(const std::string& note_id, bool changed, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_note_content_changed(note_id, changed); });
}

bool set_note_original_location(const std::string& note_id, const std::string& former_parent_id,
                                ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) {
        return r.set_note_original_location(note_id, former_parent_id);
    });
}

bool set_note_check_sum(const std::string& note_id, const std::string& checksum,
                        ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_note_check_sum(note_id, checksum); });
}

bool set_note_tags(const std::string& note_id, const std::vector<std::string>& tag_ids,
                   ModelError& error) {
    // The whole vector is handed over, an empty one included; nothing here treats an empty list as
    // "no change".
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.set_note_tags(note_id, tag_ids); });
}

// This forwards the content alone. The size, word count and checksum setters are separate exports,
// and each takes its own snapshot and reports its own status.
bool set_note_content(const std::string& note_id, const std::string& content, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_note_content(note_id, content); });
}

bool set_top(const std::string& id, bool pinned, bool is_file, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.set_top(id, pinned, is_file); });
}

bool set_resources_ref(const std::string& note_id, const std::vector<std::string>& resource_ids,
                       ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_resources_ref(note_id, resource_ids); });
}

bool set_size(const std::string& note_id, int64_t size, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.set_size(note_id, size); });
}

bool set_content_words(const std::string& note_id, int32_t count, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.set_content_words(note_id, count); });
}

bool move(const std::string& note_id, const std::string& new_parent_id, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.move(note_id, new_parent_id); });
}

bool move_ex(const std::string& note_ids, const std::string& new_parent_id, ModelError& error) {
    // note_ids is one string and is passed on unsplit, so its format is a matter between caller
    // and repository. There is also just one bool for the whole request, which cannot tell which
    // id failed.
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.move_ex(note_ids, new_parent_id); });
}

bool rename(const std::string& id, const std::string& new_name, bool is_file, ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.rename(id, new_name, is_file); });
}

bool trash(const std::string& id, bool is_note, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.trash(id, is_note); });
}

bool restore(const std::string& note_id, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.restore(note_id); });
}

bool restore_to(const std::string& note_id, const std::string& book_id, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.restore_to(note_id, book_id); });
}

// The lists come notes first, then books, the reverse of list_sub_files_and_dirs. Their element
// types differ, so a mix-up is caught when compiling.
bool get_local_modified_meta(std::vector<FileObject>& notes, std::vector<NoteBookObject>& books,
                             ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.get_local_modified_meta(notes, books); });
}

bool get_widget_notes(std::vector<FileObject>& notes, ModelError& error) {
    return call_r(kNotes, error, [&](RepoNoteFs& r) { return r.get_widget_notes(notes); });
}

bool find_all_notes_title_like(const std::string& keyword, std::vector<FileObject>& notes,
                               ModelError& error) {
    return call_r(kNotes, error,
                  [&](RepoNoteFs& r) { return r.find_all_notes_title_like(keyword, notes); });
}

// ---- attachments ----

bool resource_find_one(const std::string& resource_id, ResourceObject& record, ModelError& error) {
    return call_r(kResources, error,
                  [&](RepoResource& r) { return r.find_one(resource_id, record); });
}

bool resource_find_all(std::vector<ResourceObject>& records, ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) { return r.find_all(records); });
}

bool resource_find_all_modified(std::vector<ResourceObject>& records, ModelError& error) {
    return call_r(kResources, error,
                  [&](RepoResource& r) { return r.find_all_modified(records); });
}

bool resource_save(const ResourceObject& record, ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        // The result is kept in a variable because more work follows and the answer has to stay
        // that of save. The copy step below does not depend on it. call_r reads the status only
        // after the whole lambda has ended, and an exception from the copy step makes the call
        // answer false even if save returned true.
        const bool saved = r.save(record);
        // The comparison is exact, so a type with a parameter, such as "image/svg+xml;
        // charset=utf-8", skips the copy. The file name below is the checksum directly followed by
        // the decimal size: checksum "ab12" and size 345 give "ab12345" inside the resource
        // directory.
        if (record.media_type == "image/svg+xml") {
            // The stored copy may not be there yet (a download in progress): the copy waits.
            const std::string stored =
                join_path(r.resource_dir(), record.md5_checksum + Int64ToString(record.size));
            RepoResource::make_svg_copy(AnsiToWide(stored), true);
        }
        return saved;
    });
}

bool resource_update_content_pulling(const std::string& resource_id, int32_t value,
                                     ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        // Any non-zero value becomes true, so 1 and 5 have the same effect;
        // resource_update_content_pushing converts its value the same way.
        return r.update_content_pulling(resource_id, value != 0);
    });
}

bool resource_update_content_pushing(const std::string& resource_id, int32_t value,
                                     ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        return r.update_content_pushing(resource_id, value != 0);
    });
}

bool resource_update_duration(const std::string& resource_id, int32_t duration,
                              ModelError& error) {
    return call_r(kResources, error,
                  [&](RepoResource& r) { return r.update_duration(resource_id, duration); });
}

// Column and value are both plain strings, so a misspelt column or a swapped pair shows up only at
// run time, through the answer and error.
bool resource_update_col_data(const std::string& resource_id, const std::string& column,
                              const std::string& value, ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        return r.update_col_data(resource_id, column, value);
    });
}

// did_exist is left alone when no user is selected, so initialise it and read it only after a true
// answer. Note that error stands before thumb_data here, while the repository takes thumb_data
// last and has no error argument.
bool resource_create_from_file(const std::u16string& path, int32_t type_src,
                               ResourceObject& record, bool& did_exist, ModelError& error,
                               const std::string& thumb_data) {
    return call_r(kResources, error, [&](RepoResource& r) {
        return r.create_from_file(path, type_src, record, did_exist, thumb_data);
    });
}

bool resource_remove(const std::string& resource_id, bool hard, ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) { return r.remove(resource_id, hard); });
}

// path is taken by value, so whatever the repository does with the string cannot reach the
// caller's copy.
bool resource_detect_mime_type_and_size(std::string path, std::string& mime_type, int64_t& size,
                                        ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        return r.detect_mime_type_and_size(path, mime_type, size);
    });
}

bool resource_detect_mime_type_and_save(const std::string& resource_id,
                                        const std::string& refer_name, std::string& mime_type,
                                        ModelError& error) {
    return call_r(kResources, error, [&](RepoResource& r) {
        return r.detect_mime_type_and_save(resource_id, refer_name, mime_type);
    });
}

bool reset_all_resources_status(ModelError& error) {
    return call_c(kResources, error, [&](RepoResource& r) { r.reset_all_resources_status(); });
}

bool resource_find_all_with_md5_and_size(const std::string& md5,
                                         std::vector<ResourceObject>& records, int64_t size,
                                         ModelError& error) {
    // The repository takes size before records, while this function takes records before size. No
    // bool is used, so finding nothing still answers true as long as the status code is 0.
    return call_c(kResources, error, [&](RepoResource& r) {
        r.resource_find_all_with_md5_and_size(md5, size, records);
    });
}

}  // namespace MExports
