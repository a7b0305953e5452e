// Kesto::DataBase: reading notes, notebooks and the root row, and the checksum upkeep that
// listing a notebook's notes performs.

#include <algorithm>
#include <string>
#include <vector>

#include "base/date_time.h"
#include "storage/model_helpers.h"
#include "storage/note_db.h"
#include "storage/note_db_internal.h"
#include "storage/stored_id.h"

namespace Kesto {

namespace {

// The tag list of a row's text (NULL already turned into "[]").
void read_tags(const std::string& text, std::vector<std::string>& tags) {
    json_text_to_string_list(text, tags);
}

// Columns of kShortNoteColumns / kNoteColumns; the two checksums only when the query selected
// them.
FileObject read_note_row(const SQLiteQuery& q, bool with_checksums) {
    FileObject note;
    kNoteTable.read(q, note, with_checksums ? kEveryColumn : kNoteWithoutChecksums);
    return note;
}

NoteBookObject read_book_row(const SQLiteQuery& q) {
    NoteBookObject book;
    kBookTable.read(q, book);
    return book;
}

// The root row: no id, parent, deleted or modified column.
constexpr char kRootBook[] =
    "SELECT name, usn, size, is_top, create_time, top_time, modify_time from note_book "
    "WHERE book_id = ?";
constexpr ColumnMask kRootBookColumns = columns_but({0, 2, 8, 9});
static_assert(kBookTable.selects(kRootBook, kRootBookColumns));

std::vector<FileObject> read_notes(SQLiteQuery q, bool with_checksums) {
    std::vector<FileObject> notes;
    for (; !q.at_end(); q.advance()) notes.push_back(read_note_row(q, with_checksums));
    return notes;
}

std::vector<NoteBookObject> read_books(SQLiteQuery q) {
    std::vector<NoteBookObject> books;
    for (; !q.at_end(); q.advance()) books.push_back(read_book_row(q));
    return books;
}

const std::string kNoteSelect = std::string("SELECT ") + kNoteColumns + " from note";
const std::string kShortNoteSelect = std::string("SELECT ") + kShortNoteColumns + " FROM note";
const std::string kBookSelect = std::string("SELECT ") + kBookColumns + " from note_book";

// A parent id is stored as its writer spelled it; a listing by parent matches it whatever the
// case (the column has no index to keep).
constexpr char kParentMatch[] = " COLLATE NOCASE";

}  // namespace

std::vector<NoteBookObject> DataBase::get_books_by_parent(const std::string& parent_id) {
    open_data_base();
    if (parent_id.empty()) throw_invalid_param("无效的父目录ID");
    return read_books(db_.query(kBookSelect + " WHERE parent_id = ?" + kParentMatch, {parent_id}));
}

std::vector<FileObject> DataBase::get_notes_by_parent(const std::string& parent_id) {
    open_data_base();
    if (parent_id.empty()) throw_invalid_param("无效的父目录ID");
    std::vector<FileObject> notes =
        read_notes(db_.query(kNoteSelect + " WHERE parent_id = ?" + kParentMatch, {parent_id}), true);

    // Checksum upkeep: a missing or stale local checksum is recomputed and stored, and an
    // unmodified note without a remote checksum gets the local one. The rows are read first and
    // the stores run afterwards in one transaction (they touch only the two checksum columns,
    // so the listing is the same); on a failure the stores made before it are kept. A modified
    // note whose row already holds the recomputed checksum needs no store: writing the same
    // value changes nothing, and skipping it keeps the usual listing free of writes (an empty
    // id still goes to the store, which refuses it).
    struct Store {
        bool remote;
        size_t index;
    };
    std::vector<Store> stores;
    for (size_t i = 0; i < notes.size(); ++i) {
        FileObject& note = notes[i];
        if (note.checksum_local.empty() || note.modified) {
            std::string fresh = note_checksum_local(note);
            if (fresh != note.checksum_local || note.id.empty()) stores.push_back({false, i});
            note.checksum_local = std::move(fresh);
        }
        if (note.checksum_remote.empty() && !note.modified) {
            note.checksum_remote = note_checksum_local(note);
            stores.push_back({true, i});
        }
    }
    if (stores.empty()) return notes;

    // One commit for all of them; inside a caller's transaction they simply join it. Each store
    // stands alone: those before a failing one stay.
    run_keeping_completed_steps(db_, [&] {
        for (const Store& store : stores) {
            const FileObject& note = notes[store.index];
            if (store.remote) {
                set_checksum_remote(note.id, note.checksum_remote);
            } else {
                set_checksum_local(note.id, note.checksum_local);
            }
        }
    });
    return notes;
}

std::vector<NoteBookObject> DataBase::get_all_books() {
    open_data_base();
    return read_books(db_.query(kBookSelect));
}

std::vector<FileObject> DataBase::get_all_notes() {
    open_data_base();
    return read_notes(db_.query(kNoteSelect), true);
}

std::vector<FileObject> DataBase::get_undeleted_notes_with_tag(const std::string& tag) {
    open_data_base();
    // One pass over the rows of get_all_notes, in its order; only the matching rows are read
    // whole, so the notes without the tag cost no copies of their texts.
    std::vector<FileObject> notes;
    std::vector<std::string> tags;
    for (SQLiteQuery q = db_.query(kNoteSelect); !q.at_end(); q.advance()) {
        if (q.int64_value(14) != 0) continue;  // deleted
        tags.clear();
        read_tags(q.is_null(6) ? std::string("[]") : q.text_value(6), tags);
        if (!holds_id(tags, tag)) continue;
        notes.push_back(read_note_row(q, true));
    }
    return notes;
}

bool DataBase::note_exists(const std::string& id) {
    open_data_base();
    return !db_.query("SELECT 1 from note WHERE note_id=? LIMIT 1", with_id(db_, kNoteKey, {}, id)).at_end();
}

bool DataBase::note_title_exists(const std::string& parent_id, const std::string& title) {
    open_data_base();
    return !db_.query(std::string("SELECT 1 from note WHERE parent_id=?") + kParentMatch +
                          " AND title=? AND deleted = 0 LIMIT 1",
                      {parent_id, title})
                .at_end();
}

bool DataBase::book_name_exists(const std::string& name) {
    open_data_base();
    return !db_.query("SELECT 1 from note_book WHERE name=? LIMIT 1", {name}).at_end();
}

bool DataBase::book_exists(const std::string& id) {
    open_data_base();
    return !db_.query("SELECT 1 from note_book WHERE book_id=? LIMIT 1", with_id(db_, kBookKey, {}, id)).at_end();
}

bool DataBase::get_book(const std::string& id, NoteBookObject& out) {
    open_data_base();
    SQLiteQuery q = db_.query(std::string("SELECT ") + kBookColumns +
                                  " FROM note_book WHERE book_id=? LIMIT 1",
                              with_id(db_, kBookKey, {}, id));
    if (q.at_end()) return false;
    out = read_book_row(q);
    return true;
}

bool DataBase::get_note(const std::string& id, FileObject& out) {
    if (id.empty()) throw_invalid_param("无效的参数。");
    SQLiteQuery q =
        db_.query(kShortNoteSelect + " WHERE note_id=? LIMIT 1", with_id(db_, kNoteKey, {}, id));
    if (q.at_end()) return false;
    out = read_note_row(q, false);
    return true;
}

std::string DataBase::checksum_local_of(const std::string& id) {
    FileObject note;
    if (!get_note(id, note)) throw_invalid_param("没有找到note_id。");
    return note_checksum_local(note);
}

NoteBookObject DataBase::get_root_book() {
    open_data_base();
    SQLiteQuery q = db_.query(kRootBook, {LOGIC_ROOT_ID});
    if (q.at_end()) throw NoteDBException(NOTE_DB_ERR_NO_ROOT, "笔记的root对象不存在");
    NoteBookObject root;
    root.id = LOGIC_ROOT_ID;
    root.parent_id = "";
    kBookTable.read(q, root, kRootBookColumns);
    root.deleted = false;
    root.modified = false;
    return root;
}

int32_t DataBase::get_usn(int32_t usn_type) {
    open_data_base();
    SQLiteQuery q = db_.query(
        "SELECT usn_note, usn_todo, usn_tag, usn_resource, usn_user,usn_clock,usn_bill from root "
        "LIMIT 1");
    if (q.at_end()) return 0;
    if (usn_type >= 0 && usn_type <= 5) return q.int_value(usn_type);
    if (usn_type == 7) return q.int_value(6);
    return 0;
}

std::string DataBase::get_base_md5() {
    open_data_base();
    SQLiteQuery q = db_.query("SELECT base_md5 from root LIMIT 1");
    if (q.at_end()) return std::string();
    return q.text_value(0);
}

void DataBase::get_local_modified(std::vector<FileObject>& notes,
                                  std::vector<NoteBookObject>& books) {
    open_data_base();
    notes.clear();
    for (NoteBookObject& book :
         read_books(db_.query(std::string("SELECT ") + kBookColumns +
                                  " FROM note_book WHERE book_id!=? AND modified=1",
                              {LOGIC_ROOT_ID}))) {
        books.push_back(std::move(book));
    }
    notes = read_notes(db_.query(kShortNoteSelect + " WHERE parent_id!=? AND modified=1",
                                 {LOGIC_ROOT_ID}),
                       false);
}

std::vector<FileObject> DataBase::find_notes_title_like(const std::string& text) {
    open_data_base();
    // The text is matched as LIKE reads it: "%" and "_" stay wildcards, ASCII case is ignored.
    return read_notes(
        db_.query(kShortNoteSelect + " WHERE title like ? AND deleted=0", {"%" + text + "%"}),
        false);
}

std::vector<FileObject> DataBase::get_widget_notes() {
    open_data_base();
    const DateTime today = DateTime::from_fields(DateTime::now());
    const int64_t start =
        DateTime::from_fields(today.day, today.month, today.year, 0, 0, 0).to_time_t();
    const int64_t end =
        DateTime::from_fields(today.day, today.month, today.year, 23, 59, 59).to_time_t();
    return read_notes(db_.query(kShortNoteSelect +
                                    " WHERE deleted=0 AND trash=0 AND ((modify_time >= ? AND "
                                    "modify_time <= ?) OR is_top = 1)",
                                {start, end}),
                      false);
}

}  // namespace Kesto
