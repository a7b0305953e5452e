#pragma once
// Kesto::RepoNoteFs: the note tree of one user (notes in notebooks, the dustbin, the root row's
// synchronisation counters) with its rules and change bookkeeping.
//
// Usage (the model layer, on a worker thread):
//   Kesto::RepoNoteFs repo(data_dir, uid, db);        // db: std::shared_ptr<Kesto::DataBase>
//   Kesto::FileObject note;
//   if (!repo.create_file_with_parent_id(Kesto::DEFAULT_BOOK_ID, title, note)) {
//       RepoStatus why = repo.status();               // rule code 9030xx or a database code
//   }
//
// Every operation sets the calling thread's status to {0, "OK"} first. A rule violation sets a
// rule code (903042 upward) with its message and changes nothing. A database failure
// (Kesto::NoteDBException or SQLiteException) is logged once under the operation's qualified
// name ("Kesto::RepoNoteFs::move发生异常:" + message) and kept as the status; the operation
// then returns its failure result (false, an empty list, 0 or "").
//
// Bookkeeping: what each operation does to `modified`, `modify_time` and `checksum_local` is
// fixed per operation (see the .cpp); `checksum_local` follows the stored title, content,
// parent, former parent, trash and deleted values after the edits that change one of them.
//
// Thread: any; the status is kept per thread. The statements of one operation run as one
// transaction (one commit; other threads wait for it), but they are not all-or-nothing: a failure
// part-way keeps what ran before it. Only move_ex moves all listed notes or none.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/note_db.h"
#include "storage/record_note.h"
#include "storage/repo_base.h"
#include "storage/user_file_store.h"

namespace Kesto {

// Rule codes of the note tree.
enum NoteRule : int32_t {
    NOTE_RULE_BAD_PARAM = 903042,          // empty parameter, or an id that looks like a path
    NOTE_RULE_FILE_UNDER_ROOT = 903062,    // a note directly under the logic root
    NOTE_RULE_NO_PARENT = 903063,          // parent notebook or move target not found
    NOTE_RULE_RESERVED_NAME = 903065,      // a new notebook named "收集箱"
    NOTE_RULE_SYSTEM_BOOK = 903066,        // touches a system notebook / forbidden place
    NOTE_RULE_INVALID_OBJECT = 903068,     // a given record fails is_valid
    NOTE_RULE_NO_BOOK = 903069,            // notebook not found
    NOTE_RULE_NO_NOTE = 903070,            // note not found
    NOTE_RULE_DELETED = 903071,            // object deleted (or restore target missing/deleted)
    NOTE_RULE_IN_DUSTBIN = 903072,         // object in the dustbin
    NOTE_RULE_NOT_IN_DUSTBIN = 903073,     // note not in the dustbin
    NOTE_RULE_NO_ORIGIN = 903074,          // del_parent_id empty
    NOTE_RULE_BOOK_DEPTH = 903084,         // notebook parent other than the logic root
    NOTE_RULE_FILE_IN_DUSTBIN = 903086,    // a note created in the dustbin
};

// The texts of a record that is not there, for a look-up and for the edits that have no refusal of
// their own: a note (look-up, edit) and a notebook.
inline constexpr char kNoteNotFoundText[] = "未找到笔记。";
inline constexpr char kNoteToEditNotFoundText[] = "未找到需要更新的笔记";
inline constexpr char kBookNotFoundText[] = "未找到需要重命名的源目录";

// The name no new notebook may have (the default notebook's name in messages).
extern const char RESERVED_BOOK_NAME[];

class RepoNoteFs : public UserFileStore, public RepoBase {
public:
    // The user's files lie below `data_dir`, the user data folder.
    RepoNoteFs(const std::string& data_dir, const std::string& user_id, std::shared_ptr<DataBase> db);
    ~RepoNoteFs() = default;

    // ---- the root row ----
    int32_t get_root_version(int32_t usn_type);            // 0 on failure and for kind 6
    void set_root_version(int32_t value, int32_t usn_type);
    std::string get_root_base_md5();                       // "" on failure
    void set_root_base_md5(const std::string& text);
    bool get_root_entry(NoteBookObject& out);              // out untouched on failure

    // ---- reads ----
    std::vector<FileObject> get_all_file_objects();
    std::vector<NoteBookObject> get_all_dir_objects();
    // Replaces both lists; the notebook list is filled even when the notes fail.
    bool list_sub_files_and_dirs(const std::string& parent_id, std::vector<NoteBookObject>& books,
                                 std::vector<FileObject>& notes);
    bool file_path_exist_with_id(const std::string& id);   // a note or a notebook
    bool note_exist_with_name(const std::string& parent_id, const std::string& title);
    bool book_exist_with_name(const std::string& name);
    // Not found: false with status OK, out untouched.
    bool get_file_object_with_id(const std::string& id, FileObject& out);
    bool get_dir_object_with_id(const std::string& id, NoteBookObject& out);
    bool get_local_modified_meta(std::vector<FileObject>& notes,
                                 std::vector<NoteBookObject>& books);
    // Appends (does not empty) the undeleted notes carrying the tag.
    bool who_has_the_tag(const std::string& tag, std::vector<FileObject>& notes);
    bool find_all_notes_title_like(const std::string& keyword, std::vector<FileObject>& notes);
    bool get_widget_notes(std::vector<FileObject>& notes);

    // ---- creation, edits, moves, renames ----
    bool create_file_with_parent_id(const std::string& parent_id, const std::string& title,
                                    FileObject& out);
    bool create_file_with_obj(const FileObject& note);
    bool create_directory_with_parent_id(const std::string& parent_id, const std::string& name,
                                         NoteBookObject& out);
    bool create_directory_with_obj(const NoteBookObject& book);
    // An edit or deletion by id (any case) of a record that is not there is refused, never
    // reported done: 903070 for a note, 903069 for a notebook.
    bool update_file(const FileObject& note, bool synchronous);
    bool update_directory(const NoteBookObject& book);
    bool upsert_file(const FileObject& note, bool synchronous);
    bool upsert_directory(const NoteBookObject& book);
    bool set_modified(const std::string& id, bool modified, bool is_file);
    bool set_note_content_changed(const std::string& id, bool changed);
    bool set_note_original_location(const std::string& id, const std::string& former_book_id);
    bool set_note_check_sum(const std::string& id, const std::string& checksum);
    bool set_size(const std::string& id, int64_t size);
    bool set_content_words(const std::string& id, int32_t count);
    bool set_note_tags(const std::string& id, const std::vector<std::string>& tags);
    bool set_note_content(const std::string& id, const std::string& content);
    bool set_top(const std::string& id, bool pinned, bool is_file);
    bool set_resources_ref(const std::string& id, const std::vector<std::string>& resource_ids);
    bool move(const std::string& id, const std::string& new_parent);
    // All listed notes or none (one transaction).
    bool move_ex(const std::string& ids_json, const std::string& new_parent);
    bool rename(const std::string& id, const std::string& new_name, bool is_file);

    // ---- dustbin and deletion ----
    bool trash(const std::string& id, bool is_file);
    bool restore(const std::string& id);
    bool restore_to(const std::string& id, const std::string& book_id);
    bool delete_file(const std::string& id, bool soft_remove);
    bool delete_direcory(const std::string& id, bool soft_remove);
    // The outcome is the status (that of the outermost notebook's own deletion). The logic root
    // and the dustbin are refused (903066) before anything is touched.
    void delete_book_recursively(const std::string& id, bool soft_remove);

    DataBase& database_object() const { return *db_; }

private:
    bool refuse(int32_t code, const char* message);
    // After a look-up of `id` that found nothing: refuse(code, message), unless the look-up of a
    // non-empty id failed in the store, whose failure then stays the status (false either way).
    bool refuse_missing(const std::string& id, int32_t code, const char* message);
    // An edit of one record by id that has no refusal of its own: `write` (whether a row had the
    // id) runs in the guard of `site`; a record that is not there is refused (903070 for a note,
    // 903069 for a notebook), never reported done.
    template <class Write>
    bool edit_found(const char* site, bool is_note, Write&& write) {
        return is_note ? guarded_edit(site, NOTE_RULE_NO_NOTE, kNoteToEditNotFoundText, std::forward<Write>(write))
                       : guarded_edit(site, NOTE_RULE_NO_BOOK, kBookNotFoundText, std::forward<Write>(write));
    }
    // The texts an edit of one note is refused with.
    struct EditRefusals {
        const char* missing;
        const char* in_dustbin;
        const char* deleted;
    };
    // Those of the content and tag updates.
    static constexpr EditRefusals kUpdateRefusals{"未找到需要更新的笔记", "无法修改在回收站中的对象",
                                                  "无法修改一个已删除的对象。"};
    // Reads note `id` for an edit; refuses (false) one that is missing, in the dustbin or deleted.
    bool read_editable_note(const std::string& id, FileObject& note, const EditRefusals& refusals);
    // One edit of note `id` as an operation: from {0, "OK"}, under hold(), refused as
    // read_editable_note refuses, else `write` runs inside the guard of `site`.
    template <class Write>
    bool edit_note(const char* site, const std::string& id, const EditRefusals& refusals, Write&& write) {
        reset_status();
        const auto held = hold();
        FileObject note;
        if (!read_editable_note(id, note, refusals)) return false;
        return guarded_step(site, std::forward<Write>(write));
    }
    // Writes back note `id` (as read, moved out of the dustbin to `parent_id`) and its checksum,
    // inside the guard of `site`.
    bool store_restored(const char* site, const std::string& id, FileObject& note, const std::string& parent_id);
    // checksum_local := the checksum of the stored note.
    void checksum_step(const std::string& id);
    // The connection's lock: an operation that tests the stored row and then writes holds it
    // from the read to the write, so no other thread's acknowledged write falls in between.
    std::unique_lock<std::recursive_mutex> hold() { return db_->connection().lock(); }

    DataBase* db_;  // owned through RepoBase's shared pointer
};

}  // namespace Kesto
