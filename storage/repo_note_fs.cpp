// Kesto::RepoNoteFs: reads and the root row first, then creation, edits, moves and renames,
// then the dustbin and deletion.
//
// Bookkeeping per operation (what the sync relies on):
//   operation                       modified     modify_time   checksum_local
//   create_file_with_parent_id      true         now           computed by the insert
//   create_file_with_obj / update   as given     as given      computed from the record
//   set_modified                    given value  now (always)  untouched
//   set_note_tags                   true         untouched     untouched
//   set_note_content                true         now           recomputed
//   move / rename                   true         now           recomputed (notes)
//   move_ex                         true, each   now, each     recomputed, each
//   trash (note)                    true         untouched     recomputed
//   restore / restore_to            true         now           recomputed
//   the single-column setters       untouched    untouched     untouched

#include "storage/repo_note_fs.h"

#include <iterator>
#include <utility>

#include "base/date_time.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "base/text_conv.h"
#include "storage/model_helpers.h"

namespace Kesto {

const char RESERVED_BOOK_NAME[] = "收集箱";

namespace {

// Resolution is that of time_t, so two edits within the same second get equal modify_time values.
int64_t now() { return DateTime::now().to_time_t(); }

// Tests ids, not names. trash() and delete_direcory() refuse all three; delete_book_recursively()
// tests only the root and the dustbin up front.
bool is_system_book(const std::string& id) {
    return id == LOGIC_ROOT_ID || id == DEFAULT_BOOK_ID || id == DUSTBIN_ID;
}

// Pages send UTF-8; older callers hand the word in the system code page (GBK).
bool is_reserved_book_name(const std::string& name) {
    // Both spellings are converted once, on the first call, and kept for the life of the process.
    // The comparison is byte for byte, so a name with an added space does not count as reserved.
    static const std::string utf8 = AnsiToUtf8(RESERVED_BOOK_NAME);
    static const std::string gbk = Utf8ToAnsi(utf8, platform::kCodePageGbk);
    return name == utf8 || name == gbk;
}

}  // namespace

// RepoBase gets its own copy of the shared pointer, and that copy keeps the database alive for as
// long as db_ points to it. Moving db into RepoBase instead would leave db.get() null, since the
// bases are initialised before db_.
RepoNoteFs::RepoNoteFs(const std::string& data_dir, const std::string& user_id, std::shared_ptr<DataBase> db)
    : UserFileStore(data_dir, user_id),
      RepoBase(db),
      db_(db.get()) {}

// Returns false so that a rule can set the status and leave in one statement. It writes no log
// record; an operation that wants its refusal logged does so itself.
bool RepoNoteFs::refuse(int32_t code, const char* message) {
    set_error(code, message);
    return false;
}

// Call it directly after the look-up that returned false. The look-up resets the status first, so
// an error found here can only be its own: {0, "OK"} means the store answered and has no such row,
// and the given code is stored; any other status is kept.
bool RepoNoteFs::refuse_missing(const std::string& id, int32_t code, const char* message) {
    // A look-up the store could not answer says nothing about the row: its failure stands. An
    // empty id names no row whatever the store says about it.
    if (!status().ok() && !id.empty()) return false;
    return refuse(code, message);
}

// The dustbin is tested before the deleted flag, so a note that is both gets the dustbin text.
// After a refusal by one of these two tests `note` is already filled; callers go by the result. On
// success the look-up has left the status at {0, "OK"}, ready for a guarded_step().
bool RepoNoteFs::read_editable_note(const std::string& id, FileObject& note,
                                    const EditRefusals& refusals) {
    if (!get_file_object_with_id(id, note)) return refuse_missing(id, NOTE_RULE_NO_NOTE, refusals.missing);
    if (note.trash || note.parent_id == DUSTBIN_ID) return refuse(NOTE_RULE_IN_DUSTBIN, refusals.in_dustbin);
    if (note.deleted) return refuse(NOTE_RULE_DELETED, refusals.deleted);
    return true;
}

// Receives only the id, so the sum comes from the stored record and not from a caller's copy. Run
// it after the writes it has to cover. It has no guard of its own: a StoreError goes up to the
// guarded step around it.
void RepoNoteFs::checksum_step(const std::string& id) {
    db_->set_checksum_local(id, db_->checksum_local_of(id));
}

// =============================================================================================
// The root row

int32_t RepoNoteFs::get_root_version(int32_t usn_type) {
    // A failure returns 0, which is also a possible version; only status() tells the two apart.
    return guarded("Kesto::RepoNoteFs::get_root_version", [&] { return db_->get_usn(usn_type); });
}

void RepoNoteFs::set_root_version(int32_t value, int32_t usn_type) {
    guarded("Kesto::RepoNoteFs::set_root_version", [&] { db_->set_usn(value, usn_type); });
}

std::string RepoNoteFs::get_root_base_md5() {
    return guarded("Kesto::RepoNoteFs::get_root_base_md5", [&] { return db_->get_base_md5(); });
}

void RepoNoteFs::set_root_base_md5(const std::string& text) {
    guarded("Kesto::RepoNoteFs::set_root_base_md5", [&] { db_->set_base_md5(text); });
}

bool RepoNoteFs::get_root_entry(NoteBookObject& out) {
    return guarded("Kesto::RepoNoteFs::get_root_entry", [&] {
        // Read into a local first, so that `out` keeps its old value when the read throws.
        NoteBookObject root = db_->get_root_book();
        out = std::move(root);
    });
}

// =============================================================================================
// Reads

std::vector<FileObject> RepoNoteFs::get_all_file_objects() {
    // An empty list means either no notes or a failed read; check status() before treating it as
    // an empty store.
    return guarded("Kesto::RepoNoteFs::get_all_file_objects", [&] { return db_->get_all_notes(); });
}

std::vector<NoteBookObject> RepoNoteFs::get_all_dir_objects() {
    return guarded("Kesto::RepoNoteFs::get_all_dir_objects", [&] { return db_->get_all_books(); });
}

bool RepoNoteFs::list_sub_files_and_dirs(const std::string& parent_id,
                                         std::vector<NoteBookObject>& books,
                                         std::vector<FileObject>& notes) {
    return guarded("Kesto::RepoNoteFs::list_sub_files_and_dirs", [&] {
        books = db_->get_books_by_parent(parent_id);
        notes = db_->get_notes_by_parent(parent_id);
    });
}

// True for the id of a note or of a notebook. False has two meanings: with status {0, "OK"}
// neither exists, with an error the store could not say. upsert_file(), upsert_directory(), move()
// and move_ex() all depend on that difference.
bool RepoNoteFs::file_path_exist_with_id(const std::string& id) {
    return guarded("Kesto::RepoNoteFs::file_path_exist_with_id", [&] { return db_->note_exists(id) || db_->book_exists(id); });
}

bool RepoNoteFs::note_exist_with_name(const std::string& parent_id, const std::string& title) {
    // A slash marks the argument as a path. Without this test a path would just match no parent,
    // and the answer would look like "no such title".
    if (parent_id.find('/') != std::string::npos) {
        return refuse(NOTE_RULE_BAD_PARAM, "需要输入id但是似乎输入了路径。");
    }
    return guarded("Kesto::RepoNoteFs::note_exist_with_name", [&] { return db_->note_title_exists(parent_id, title); });
}

bool RepoNoteFs::book_exist_with_name(const std::string& name) {
    return guarded("Kesto::RepoNoteFs::book_exist_with_name", [&] { return db_->book_name_exists(name); });
}

// A missing row is no error: the result is false while the status stays {0, "OK"}.
// refuse_missing() builds on this, so setting an error here for a missing row would replace each
// operation's own refusal with this one. `out` changes only when the row was found.
bool RepoNoteFs::get_file_object_with_id(const std::string& id, FileObject& out) {
    return guarded("Kesto::RepoNoteFs::get_file_object_with_id", [&] {
        FileObject note;
        if (!db_->get_note(id, note)) return false;
        out = std::move(note);
        return true;
    });
}

bool RepoNoteFs::get_dir_object_with_id(const std::string& id, NoteBookObject& out) {
    return guarded("Kesto::RepoNoteFs::get_dir_object_with_id", [&] {
        NoteBookObject book;
        if (!db_->get_book(id, book)) return false;
        out = std::move(book);
        return true;
    });
}

bool RepoNoteFs::get_local_modified_meta(std::vector<FileObject>& notes,
                                         std::vector<NoteBookObject>& books) {
    return guarded("Kesto::RepoNoteFs::get_local_modified_meta", [&] { db_->get_local_modified(notes, books); });
}

bool RepoNoteFs::who_has_the_tag(const std::string& tag, std::vector<FileObject>& notes) {
    return guarded("Kesto::RepoNoteFs::who_has_the_tag", [&] {
        // Matches are appended to what `notes` already holds, so a caller can collect several tags
        // in one list, and a note carrying two of them then appears twice. The title search below
        // replaces the list instead.
        std::vector<FileObject> found = db_->get_undeleted_notes_with_tag(tag);
        notes.insert(notes.end(), std::make_move_iterator(found.begin()),
                     std::make_move_iterator(found.end()));
    });
}

bool RepoNoteFs::find_all_notes_title_like(const std::string& keyword,
                                           std::vector<FileObject>& notes) {
    return guarded("Kesto::RepoNoteFs::find_all_notes_title_like", [&] { notes = db_->find_notes_title_like(keyword); });
}

bool RepoNoteFs::get_widget_notes(std::vector<FileObject>& notes) {
    return guarded("Kesto::RepoNoteFs::get_widget_notes", [&] { notes = db_->get_widget_notes(); });
}

// =============================================================================================
// Creation

bool RepoNoteFs::create_file_with_parent_id(const std::string& parent_id,
                                            const std::string& title, FileObject& out) {
    static const char kFunction[] = "Kesto::RepoNoteFs::create_file_with_parent_id";
    reset_status();
    // The root and the dustbin are refused by id before any look-up, since both would otherwise
    // pass as an existing parent if they have rows. These refusals write their own log record
    // because refuse() writes none.
    if (parent_id == LOGIC_ROOT_ID) {
        LogSite("Common", LOG_LEVEL_ERROR, kFunction).write("创建文件失败，不允许在根目录下新建文件。");
        return refuse(NOTE_RULE_FILE_UNDER_ROOT, "试图在根目录下建立文件。");
    }
    if (parent_id == DUSTBIN_ID) {
        LogSite("Common", LOG_LEVEL_ERROR, kFunction).write("创建文件失败，不允许在回收站中建立笔记。");
        return refuse(NOTE_RULE_FILE_IN_DUSTBIN, "不允许在回收站中建立笔记。");
    }
    NoteBookObject book;
    if (!get_dir_object_with_id(parent_id, book)) {
        // The same rule as refuse_missing(), written out because the refusal that follows is also
        // logged: a failed look-up must not be reported as a missing parent, while an empty id is
        // always one.
        if (!status().ok() && !parent_id.empty()) return false;  // the store's failure, logged by the look-up
        LogSite("Common", LOG_LEVEL_ERROR, kFunction).write("创建文件失败，父目录不存在。");
        return refuse(NOTE_RULE_NO_PARENT, "无法定位父目录");
    }

    FileObject note;
    note.id = make_object_id();
    note.title = title;
    note.author = "";
    note.source_url = "";
    note.content = "";
    note.check_sum = "";
    note.del_parent_id = "";
    note.usn = 0;
    note.top_time = 0;
    note.size = 0;
    note.content_words = 0;
    note.parent_id = book.id;
    note.is_top = note.trash = note.deleted = note.content_changed = false;
    note.create_time = note.modify_time = now();
    // Marks the new note as a local change; usn stays 0 until something else assigns one.
    note.modified = true;
    note.resources = "[]";
    note.checksum_local = note.checksum_remote = "";
    // guarded_step() is enough here, as the parent look-up has just left a clean status. `out` is
    // assigned after the insert, so a caller never receives the id of a note that was not stored.
    return guarded_step(kFunction, [&] {
        db_->insert_note(note);
        out = note;
    });
}

bool RepoNoteFs::create_file_with_obj(const FileObject& note) {
    // Only is_valid() is tested here. Unlike create_file_with_parent_id(), the parent is neither
    // looked up nor compared with the root or the dustbin, and id, times and flags are those of
    // the record.
    if (!note.is_valid()) return refuse(NOTE_RULE_INVALID_OBJECT, "无效的文件对象");
    return guarded("Kesto::RepoNoteFs::create_file_with_obj", [&] { db_->insert_note(note); });
}

bool RepoNoteFs::create_directory_with_parent_id(const std::string& parent_id,
                                                 const std::string& name, NoteBookObject& out) {
    reset_status();
    // Notebooks have exactly one level: every parent other than the root is refused, so no look-up
    // of the parent is needed.
    if (parent_id != LOGIC_ROOT_ID) {
        return refuse(NOTE_RULE_BOOK_DEPTH, "无法在这个父目录下创建目录。");
    }
    // The reserved name is answered as "already exists". Other duplicate names are not tested
    // here; a caller can ask book_exist_with_name() first.
    if (is_reserved_book_name(name)) return refuse(NOTE_RULE_RESERVED_NAME, "文件夹已存在。");

    NoteBookObject book;
    book.id = make_object_id();
    book.name = name;
    book.parent_id = parent_id;
    book.usn = 0;
    book.size = 0;
    book.top_time = 0;
    book.is_top = book.deleted = false;
    book.create_time = book.modify_time = now();
    book.modified = true;
    return guarded_step("Kesto::RepoNoteFs::create_directory_with_parent_id", [&] {
        db_->insert_book(book);
        out = book;
    });
}

bool RepoNoteFs::create_directory_with_obj(const NoteBookObject& book) {
    // A ready-made record passes the same depth and reserved-name rules as a new notebook, after
    // the validity test.
    if (!book.is_valid()) return refuse(NOTE_RULE_INVALID_OBJECT, "无效的目录对象");
    if (book.parent_id != LOGIC_ROOT_ID) {
        return refuse(NOTE_RULE_BOOK_DEPTH, "受到笔记本目录深度的限制，无法创建多级目录。");
    }
    if (is_reserved_book_name(book.name)) return refuse(NOTE_RULE_RESERVED_NAME, "文件夹已存在。");
    return guarded("Kesto::RepoNoteFs::create_directory_with_obj", [&] { db_->insert_book(book); });
}

// =============================================================================================
// Whole-record stores

bool RepoNoteFs::update_file(const FileObject& note, bool synchronous) {
    // The lambda hands back the store's own answer, so an id without a row ends as a refusal and
    // not as a successful update. The second argument says whether the id is a note's (true) or a
    // notebook's (false).
    return edit_found("Kesto::RepoNoteFs::update_file", true, [&] { return db_->update_note(note, synchronous); });
}

bool RepoNoteFs::update_directory(const NoteBookObject& book) {
    return edit_found("Kesto::RepoNoteFs::update_directory", false, [&] { return db_->update_book(book); });
}

bool RepoNoteFs::upsert_file(const FileObject& note, bool synchronous) {
    reset_status();
    if (file_path_exist_with_id(note.id)) return update_file(note, synchronous);
    // Reached when the id was not seen. With an error in the status the row may well exist, so
    // inserting now could collide with it; only a clean "no" leads on to the creation.
    if (!status().ok()) return false;
    return create_file_with_obj(note);
}

bool RepoNoteFs::upsert_directory(const NoteBookObject& book) {
    reset_status();
    // An existing notebook goes to update_directory(), which makes none of the depth and
    // reserved-name tests; those apply only when create_directory_with_obj() has to add it.
    if (file_path_exist_with_id(book.id)) return update_directory(book);
    if (!status().ok()) return false;
    return create_directory_with_obj(book);
}

// =============================================================================================
// Single attributes

bool RepoNoteFs::set_modified(const std::string& id, bool modified, bool is_file) {
    return edit_found("Kesto::RepoNoteFs::set_modified", is_file, [&] {
        bool found = false;
        run_keeping_completed_steps(db_->connection(), [&] {
            found = db_->set_modified(id, modified, is_file);
            // The time moves on even when the flag is being cleared, but only if the first write
            // met a row. `found` lives outside the inner lambda because the group hands no result
            // back.
            if (found) db_->set_modify_time(id, now(), is_file);
        });
        return found;
    });
}

bool RepoNoteFs::set_note_content_changed(const std::string& id, bool changed) {
    return edit_found("Kesto::RepoNoteFs::set_note_content_changed", true,
                      [&] { return db_->set_note_content_changed(id, changed); });
}

bool RepoNoteFs::set_note_original_location(const std::string& id,
                                            const std::string& former_book_id) {
    // restore() reads this former notebook to decide where the note goes; with an empty value it
    // refuses with NOTE_RULE_NO_ORIGIN.
    return edit_found("Kesto::RepoNoteFs::set_note_original_location", true,
                      [&] { return db_->set_note_del_parent(id, former_book_id); });
}

bool RepoNoteFs::set_note_check_sum(const std::string& id, const std::string& checksum) {
    return edit_found("Kesto::RepoNoteFs::set_note_check_sum", true, [&] { return db_->set_note_checksum(id, checksum); });
}

bool RepoNoteFs::set_size(const std::string& id, int64_t size) {
    // set_note_content() makes no call to this or to set_content_words(), so whoever stores new
    // content passes on both figures itself.
    return edit_found("Kesto::RepoNoteFs::set_size", true, [&] { return db_->set_note_size(id, size); });
}

bool RepoNoteFs::set_content_words(const std::string& id, int32_t count) {
    return edit_found("Kesto::RepoNoteFs::set_content_words", true,
                      [&] { return db_->set_note_content_words(id, count); });
}

bool RepoNoteFs::set_note_tags(const std::string& id, const std::vector<std::string>& tags) {
    return edit_note("Kesto::RepoNoteFs::set_note_tags", id, kUpdateRefusals, [&] { db_->set_note_tags(id, tags); });
}

bool RepoNoteFs::set_note_content(const std::string& id, const std::string& content) {
    return edit_note("Kesto::RepoNoteFs::set_note_content", id, kUpdateRefusals, [&] {
        run_keeping_completed_steps(db_->connection(), [&] {
            db_->set_note_content(id, content);
            // Must follow the content write: taken before it, the sum would describe the old text.
            checksum_step(id);
        });
    });
}

bool RepoNoteFs::set_top(const std::string& id, bool pinned, bool is_file) {
    reset_status();
    const auto held = hold();  // the tests and the write as one step for other threads
    if (is_file) {
        // A note in the dustbin cannot be pinned or unpinned. For a notebook only the deleted flag
        // matters, because trash() does not put notebooks in the dustbin but removes them.
        FileObject note;
        if (!read_editable_note(id, note, {"未找到需要置顶或取消置顶的笔记。", "无法修改回收站中笔记的置顶状态。",
                                           "无法修改已删除对象的置顶状态。"}))
            return false;
    } else {
        NoteBookObject book;
        if (!get_dir_object_with_id(id, book)) {
            return refuse_missing(id, NOTE_RULE_NO_BOOK, "未能找到需要置顶或取消置顶的笔记本。");
        }
        if (book.deleted) return refuse(NOTE_RULE_DELETED, "无法修改已删除对象的置顶状态。");
    }
    return guarded_step("Kesto::RepoNoteFs::set_top", [&] { db_->set_top(id, pinned, is_file); });
}

bool RepoNoteFs::set_resources_ref(const std::string& id,
                                   const std::vector<std::string>& resource_ids) {
    return edit_note("Kesto::RepoNoteFs::set_resources_ref", id,
                     {"未找到笔记。", "无法修改回收站中笔记的资源引用列表。", "无法修改已删除对象的资源引用列表。"},
                     [&] { db_->set_note_resources(id, resource_ids); });
}

// =============================================================================================
// Moves and renames

bool RepoNoteFs::move(const std::string& id, const std::string& new_parent) {
    reset_status();
    const auto held = hold();  // the tests and the write as one step for other threads
    if (new_parent.empty()) return refuse(NOTE_RULE_BAD_PARAM, "参数错误，目录名不可以为空。");
    FileObject note;
    if (!get_file_object_with_id(id, note)) return refuse_missing(id, NOTE_RULE_NO_NOTE, "未找到需要移动的源文件");
    // A note in the dustbin leaves it through restore() or restore_to(), which also clear `trash`
    // and del_parent_id. The steps below change only the parent, so letting such a note through
    // would leave it flagged as trash inside an ordinary notebook.
    if (note.parent_id == LOGIC_ROOT_ID || note.parent_id == DUSTBIN_ID || note.parent_id.empty() ||
        note.trash) {
        return refuse(NOTE_RULE_SYSTEM_BOOK, "禁止移动根目录，回收站和null对象下的文件。");
    }
    if (note.deleted) return refuse(NOTE_RULE_DELETED, "无法移动一个已删除的对象。");
    // The target may not be the dustbin either: a bare change of parent would record no former
    // notebook for restore(). Notes enter the dustbin through trash().
    if (new_parent == LOGIC_ROOT_ID || new_parent == DUSTBIN_ID) {
        return refuse(NOTE_RULE_SYSTEM_BOOK, "无法移动笔记到根目录、回收站或null对象下");
    }
    if (!file_path_exist_with_id(new_parent)) return refuse_missing(new_parent, NOTE_RULE_NO_PARENT, "无法定位新的父目录");
    return guarded_step("Kesto::RepoNoteFs::move", [&] {
        // The checksum comes last so that it covers the finished row. The parent and the modified
        // flag are written before it, so steps that stay after a later failure still mark the note
        // as changed.
        run_keeping_completed_steps(db_->connection(), [&] {
            db_->set_note_parent(id, new_parent);
            db_->set_modified(id, true, true);
            db_->set_modify_time(id, now(), true);
            checksum_step(id);
        });
    });
}

bool RepoNoteFs::move_ex(const std::string& ids_json, const std::string& new_parent) {
    // Tests the target only. The id list goes on unparsed, and move_notes() does the bookkeeping
    // for each note, so move()'s refusals for notes that are deleted or in the dustbin are not
    // made here.
    if (new_parent.empty()) return refuse(NOTE_RULE_BAD_PARAM, "参数错误，目录名不可以为空。");
    if (new_parent == LOGIC_ROOT_ID || new_parent == DUSTBIN_ID) {
        return refuse(NOTE_RULE_SYSTEM_BOOK, "无法移动笔记到根目录、回收站或null对象下");
    }
    if (!file_path_exist_with_id(new_parent)) return refuse_missing(new_parent, NOTE_RULE_NO_PARENT, "无法定位新的父目录");
    return guarded("Kesto::RepoNoteFs::move_ex", [&] { db_->move_notes(ids_json, new_parent); });
}

bool RepoNoteFs::rename(const std::string& id, const std::string& new_name, bool is_file) {
    reset_status();
    const auto held = hold();  // the tests and the write as one step for other threads
    if (new_name.empty()) return refuse(NOTE_RULE_BAD_PARAM, "新文件或目录名不可以为空。");
    FileObject note;
    NoteBookObject book;
    bool deleted;
    if (is_file) {
        if (!get_file_object_with_id(id, note)) {
            return refuse_missing(id, NOTE_RULE_NO_NOTE, "未找到需要重命名的源文件");
        }
        deleted = note.deleted;
    } else {
        if (!get_dir_object_with_id(id, book)) {
            return refuse_missing(id, NOTE_RULE_NO_BOOK, "未找到需要重命名的源目录");
        }
        deleted = book.deleted;
    }
    // The system ids are tested after the look-up, so an unknown id is reported as missing first.
    // The remaining order decides the text when several rules apply: a note both in the dustbin
    // and deleted gets the dustbin message.
    if (id == DEFAULT_BOOK_ID) {
        return refuse(NOTE_RULE_SYSTEM_BOOK, "重命名失败，不能编辑收集箱文件夹。");
    }
    if (id == DUSTBIN_ID) return refuse(NOTE_RULE_SYSTEM_BOOK, "重命名失败，不能编辑垃圾箱文件夹。");
    if (is_file && note.trash) return refuse(NOTE_RULE_SYSTEM_BOOK, "禁止重命名回收站下的文件。");
    if (deleted) return refuse(NOTE_RULE_DELETED, "重命名失败，无法重命名一个已删除的对象。");
    return guarded_step("Kesto::RepoNoteFs::rename", [&] {
        run_keeping_completed_steps(db_->connection(), [&] {
            db_->rename(id, new_name, is_file);
            db_->set_modified(id, true, is_file);
            db_->set_modify_time(id, now(), is_file);
            // Only notes carry a local checksum; for a notebook the flag and the time are the
            // whole bookkeeping.
            if (is_file) checksum_step(id);
        });
    });
}

// =============================================================================================
// Dustbin and deletion

bool RepoNoteFs::trash(const std::string& id, bool is_file) {
    static const char kFunction[] = "Kesto::RepoNoteFs::trash";
    reset_status();
    // The row is read and written back whole: no other write may fall in between.
    const auto held = hold();
    if (is_file) {
        FileObject note;
        if (!get_file_object_with_id(id, note)) return refuse_missing(id, NOTE_RULE_NO_NOTE, "未找到需要删除的文件");
        if (note.deleted) return refuse(NOTE_RULE_DELETED, "对象已删除");
        if (note.trash) return refuse(NOTE_RULE_IN_DUSTBIN, "对象已在回收站中");
        // Save the parent before overwriting it. A note in notebook "A" ends with del_parent_id
        // "A" and parent_id DUSTBIN_ID; with these two lines swapped, restore() would find the
        // dustbin as the former notebook.
        note.del_parent_id = note.parent_id;
        note.parent_id = DUSTBIN_ID;
        note.trash = true;
        note.modified = true;  // modify_time stays: moving to the dustbin is not an edit
        SQLiteTransaction group(db_->connection(), SQLiteTransaction::kJoin);
        // A failed store changed nothing (one statement): report it as the outcome.
        if (!update_file(note, false)) return false;
        return guarded_step(kFunction, [&] {
            {
                // Runs only if the checksum throws: the store made so far is committed, and the
                // error goes on to the guard, so the result is false although the note has moved.
                // The inner block ends before group.commit(), so a failing commit does not set off
                // this second one.
                OnUnwind keep([&group] { group.commit_completed_steps(); });  // the note stays in the dustbin
                checksum_step(id);
            }
            group.commit();
        });
    }

    NoteBookObject book;
    if (!get_dir_object_with_id(id, book)) return refuse_missing(id, NOTE_RULE_NO_BOOK, "未找到需要删除的源目录");
    if (is_system_book(id)) return refuse(NOTE_RULE_SYSTEM_BOOK, "不可以将系统目录放到回收站中");
    if (book.deleted) return refuse(NOTE_RULE_DELETED, "对象已删除");

    // Covers the notes and the notebook together; the nested updates and the removal run inside it
    // until the commit below.
    SQLiteTransaction group(db_->connection(), SQLiteTransaction::kJoin);
    std::vector<NoteBookObject> books;  // notebooks do not nest: ignored
    std::vector<FileObject> notes;
    if (!list_sub_files_and_dirs(id, books, notes)) return false;  // nothing changed

    // Every note is tried even after a failure; the first failure is the outcome.
    bool ok = true;
    RepoStatus first_failure;
    for (FileObject& note : notes) {
        note.parent_id = DUSTBIN_ID;
        note.del_parent_id = id;
        note.trash = true;
        note.modified = true;
        // The update stands left of &&, so it runs for every note even when `ok` is already false.
        // The status is copied at once because the next update replaces it: if notes 2 and 3 of
        // three fail, the outcome is that of note 2.
        if (!update_file(note, false) && ok) {
            ok = false;
            first_failure = status();
        }
    }
    // A soft removal keeps the notebook's row and marks it deleted. restore() then finds the
    // former notebook as deleted and sends its notes to the default one.
    const bool removed = delete_direcory(id, true);
    // The notes moved and the notebook removed stay, whatever failed among them.
    if (!guarded_step(kFunction, [&] { group.commit(); })) return false;
    if (!ok) {
        // Put back because the removal and the commit have run since, and the status now describes
        // them instead of the failed note.
        set_status(first_failure);
        return false;
    }
    return removed;
}

bool RepoNoteFs::restore(const std::string& id) {
    reset_status();
    const auto held = hold();  // the tests and the write as one step for other threads
    FileObject note;
    if (!get_file_object_with_id(id, note)) return refuse_missing(id, NOTE_RULE_NO_NOTE, "未找到需要恢复的文件");
    if (!note.trash) return refuse(NOTE_RULE_NOT_IN_DUSTBIN, "对象不在回收站中");
    if (note.deleted) return refuse(NOTE_RULE_DELETED, "对象已被删除");
    // Without a recorded origin the note is refused, not sent to the default notebook;
    // restore_to() can still place it, since it does not read this field.
    if (note.del_parent_id.empty()) return refuse(NOTE_RULE_NO_ORIGIN, "原位置未设置");

    // A former notebook that is gone or deleted hands the note to the default notebook.
    NoteBookObject book;
    const bool found = get_dir_object_with_id(note.del_parent_id, book);
    if (!found && !status().ok()) return false;  // not known to be gone: the store failed
    // Example: the note came from "A". If "A" is present and not deleted, it goes back there; if
    // "A" is marked deleted or has no row, it goes to DEFAULT_BOOK_ID. A failed look-up has
    // already left above, so a passing store error cannot relocate the note.
    const bool gone = !found || book.deleted;
    const std::string parent_id = gone ? DEFAULT_BOOK_ID : note.del_parent_id;
    reset_status();
    return store_restored("Kesto::RepoNoteFs::restore", id, note, parent_id);
}

// Shared end of restore() and restore_to(). The caller must have made all tests and still hold the
// lock under which it read `note`: the whole record is written back, so a change made in between
// would be lost. Clearing del_parent_id ends the stay in the dustbin; the next trash() records a
// new origin.
bool RepoNoteFs::store_restored(const char* site, const std::string& id, FileObject& note,
                                const std::string& parent_id) {
    note.trash = false;
    note.parent_id = parent_id;
    note.modified = true;
    note.modify_time = now();
    note.del_parent_id = "";
    return guarded_step(site, [&] {
        run_keeping_completed_steps(db_->connection(), [&] {
            db_->update_note(note, false);
            checksum_step(id);
        });
    });
}

bool RepoNoteFs::restore_to(const std::string& id, const std::string& book_id) {
    reset_status();
    const auto held = hold();  // the tests and the write as one step for other threads
    // Empty ids are wrong arguments and get NOTE_RULE_BAD_PARAM here; further down they would be
    // reported as missing rows.
    if (id.empty()) return refuse(NOTE_RULE_BAD_PARAM, "参数错误，笔记ID不可以为空。");
    if (book_id.empty()) return refuse(NOTE_RULE_BAD_PARAM, "参数错误，目录ID不可以为空。");
    FileObject note;
    if (!get_file_object_with_id(id, note)) return refuse_missing(id, NOTE_RULE_NO_NOTE, "未找到需要恢复的文件");
    if (!note.trash) return refuse(NOTE_RULE_NOT_IN_DUSTBIN, "对象不在回收站中");
    if (note.deleted) return refuse(NOTE_RULE_DELETED, "对象已被删除");
    NoteBookObject book;
    // The caller chose this notebook, so there is no fallback to the default one as in restore().
    // A missing target and a deleted one share the code NOTE_RULE_DELETED and differ only in the
    // message.
    if (!get_dir_object_with_id(book_id, book)) return refuse_missing(book_id, NOTE_RULE_DELETED, "目标目录不存在");
    if (book.deleted) return refuse(NOTE_RULE_DELETED, "目标目录已被删除");
    return store_restored("Kesto::RepoNoteFs::restore_to", id, note, book_id);
}

bool RepoNoteFs::delete_file(const std::string& id, bool soft_remove) {
    // The store's flag has the opposite sense: soft_remove true is passed on as false.
    return edit_found("Kesto::RepoNoteFs::delete_file", true, [&] { return db_->delete_note(id, !soft_remove); });
}

bool RepoNoteFs::delete_direcory(const std::string& id, bool soft_remove) {
    // Applies to soft and hard removal alike, and also guards the calls from trash() and
    // delete_book_recursively().
    if (is_system_book(id)) return refuse(NOTE_RULE_SYSTEM_BOOK, "无法删除系统目录");
    return edit_found("Kesto::RepoNoteFs::delete_direcory", false, [&] { return db_->delete_book(id, !soft_remove); });
}

void RepoNoteFs::delete_book_recursively(const std::string& id, bool soft_remove) {
    // Their contents are every notebook and note of the user: refuse before deleting any.
    if (id == LOGIC_ROOT_ID || id == DUSTBIN_ID) {
        reset_status();
        refuse(NOTE_RULE_SYSTEM_BOOK, "无法删除系统目录");
        return;
    }
    SQLiteTransaction group(db_->connection(), SQLiteTransaction::kJoin);  // the nested calls join it
    std::vector<NoteBookObject> books;
    std::vector<FileObject> notes;
    // The contents are listed in full before the first removal, so the loops never walk rows that
    // are changing under them.
    list_sub_files_and_dirs(id, books, notes);  // after a failure both lists stay empty
    // Results are not collected: a note that fails does not stop the rest, and each later call
    // replaces the status.
    for (const FileObject& note : notes) delete_file(note.id, soft_remove);
    for (const NoteBookObject& book : books) delete_book_recursively(book.id, soft_remove);
    // The notebook goes after its contents, and its status is what the caller reads unless the
    // commit fails. For DEFAULT_BOOK_ID the contents are deleted, but this call refuses the
    // notebook itself, so the status ends as NOTE_RULE_SYSTEM_BOOK.
    delete_direcory(id, soft_remove);
    // Only a failing commit changes the outcome the steps left.
    guarded_step("Kesto::RepoNoteFs::delete_book_recursively", [&] { group.commit(); });
}

}  // namespace Kesto
