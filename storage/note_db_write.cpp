// Kesto::DataBase: writing notes, notebooks and the root row, and the batch move.

#include <exception>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/string_helpers.h"
#include "storage/model_helpers.h"
#include "storage/note_db.h"
#include "storage/note_db_internal.h"
#include "storage/record_common.h"
#include "storage/stored_id.h"

namespace Kesto {

namespace {

// The root row's column for a synchronisation kind; nullptr for kinds without one.
const char* usn_column(int32_t usn_type) {
    // Kinds 0 to 5 and 7 must stay in step with the select list of get_usn, which reads kind 7
    // from position 6. Kind 6 has no column, so a write for it ends in set_usn without a
    // statement.
    switch (usn_type) {
        case 0:
            return "usn_note";
        case 1:
            return "usn_todo";
        case 2:
            return "usn_tag";
        case 3:
            return "usn_resource";
        case 4:
            return "usn_user";
        case 5:
            return "usn_clock";
        case 7:
            return "usn_bill";
        default:
            return nullptr;
    }
}

// Throws the code 4 exception for an empty id. Callers run it ahead of open_data_base, so a
// refused call never opens the connection.
void require_id(const std::string& id) {
    if (id.empty()) throw_invalid_param("Invalid param");
}

// The id is left out of the SET list because it serves as the WHERE key; an update therefore keeps
// the id as the row already spells it.
constexpr ColumnMask kWithoutBookId = columns_but({0});

// Values are bound by position, so both column lists must follow the order of kBookTable. The
// insert binds all 11 columns; the update binds 10 and then the id for the WHERE clause.
constexpr StoreWrites kBookWrites(kBookTable,
    "INSERT INTO note_book (book_id, name, parent_id, usn, size, is_top, create_time, "
    "top_time, deleted, modified, modify_time) VALUES (?, ?, ?, ?,?,?,?, ?, ?,?,?)",
    kEveryColumn,
    "UPDATE note_book SET name=?, parent_id=?, usn=?, size=?, is_top=?,create_time=?,"
    "top_time=?,deleted=?,modified=?,modify_time=? WHERE book_id=?",
    kWithoutBookId);

// The local checksum is the one computed from the record; a new note has no remote one yet.
constexpr char kInsertNote[] =
    "INSERT INTO note (note_id, title, author, usn, parent_id, del_parent_id, tags, "
    "source_url, is_top,top_time, create_time, modify_time, size, trash, deleted, modified, "
    "content_words, checksum, content_changed, resources, content, "
    "checksum_local,checksum_remote) VALUES (?, ?, ?, ?, ?, ?, ?,?, ?, ?,?, ?, ?,?, ?, ?, ?, "
    "?, ?, ?, ?,?,'')";
// The remote checksum and the WHERE clause follow.
constexpr char kUpdateNote[] =
    "UPDATE note SET title=?,author=?,usn=?,parent_id=?,del_parent_id=?,tags=?,"
    "source_url=?,is_top=?,top_time=?,create_time=?,modify_time=?,size=?,trash=?,deleted=?,"
    "modified=?,content_words=?,checksum=?,content_changed=?,resources=?,content=?,"
    "checksum_local=?";
// Of the 23 columns, 22 are bound: 21 from the record and then the computed local checksum. The
// remote checksum is the literal '' and takes no value.
static_assert(kNoteTable.inserts(kInsertNote));
// Columns 0 and 22 are absent from the SET list: the id is bound later in the WHERE clause, and
// update_note appends the remote checksum when asked to.
static_assert(kNoteTable.updates(kUpdateNote, columns_but({0, 22})));

}  // namespace

// ---------------------------------------------------------------------------------------------
// Whole records

void DataBase::insert_book(const NoteBookObject& book) {
    if (!ids_are_utf8({&book.id, &book.parent_id})) throw_invalid_param(kIdNotUtf8);
    open_data_base();
    // An invalid notebook is reported with the invalid-parameter code here, while update_book
    // reports the same condition as NOTE_DB_ERR_INVALID_DATA. Callers that tell the codes apart
    // depend on this.
    if (!book.is_valid()) throw_invalid_param("Invalid param");
    kBookWrites.insert(db_, book);
}

void DataBase::insert_note(const FileObject& note) {
    // Covers the ids, the resource text and each tag. Title and content are not part of this
    // check.
    if (!ids_are_utf8({&note.id, &note.parent_id, &note.del_parent_id, &note.resources}, note.tags))
        throw_invalid_param(kIdNotUtf8);
    // The checksum comes from the record as given, before anything else.
    const std::string checksum = note_checksum_local(note);
    open_data_base();
    if (!note.is_valid()) throw NoteDBException(NOTE_DB_ERR_INVALID_DATA, "Invalid data");
    // The record's own checksum_local and checksum_remote are ignored: the mask drops both and the
    // fresh digest is bound as value 22. Lower-casing the id and converting times do not affect
    // that digest, since neither is part of it.
    db_.execute(kInsertNote, kNoteTable.values(note, kNoteWithoutChecksums, {checksum}));
}

bool DataBase::update_book(const NoteBookObject& book) {
    if (!ids_are_utf8({&book.id, &book.parent_id})) throw_invalid_param(kIdNotUtf8);
    if (!book.is_valid()) throw NoteDBException(NOTE_DB_ERR_INVALID_DATA, "无效的对象。");
    open_data_base();
    return kBookWrites.update_by_id(db_, book, kBookKey, book.id);
}

// Overwrites the whole row from the record, so a caller must pass a complete note. With
// with_remote_checksum set, both checksum columns receive the same digest; otherwise the stored
// remote checksum stays as it was.
bool DataBase::update_note(const FileObject& note, bool with_remote_checksum) {
    if (!ids_are_utf8({&note.id, &note.parent_id, &note.del_parent_id, &note.resources}, note.tags))
        throw_invalid_param(kIdNotUtf8);
    if (!note.is_valid()) throw NoteDBException(NOTE_DB_ERR_INVALID_DATA, "无效的对象。");
    const std::string checksum = note_checksum_local(note);
    open_data_base();
    std::string sql = kUpdateNote;
    // The order here must match the placeholders: 20 record columns, the local checksum as value
    // 21, the optional remote checksum as value 22, and the id last.
    SQLiteValues values = kNoteTable.values(note, columns_but({0, 21, 22}), {checksum});
    if (with_remote_checksum) {
        sql += ",checksum_remote=?";
        values.emplace_back(checksum);
    }
    sql += " WHERE note_id=?";
    return db_.execute(sql, with_id(db_, kNoteKey, std::move(values), note.id)) > 0;
}

// ---------------------------------------------------------------------------------------------
// Deletion

bool DataBase::delete_book(const std::string& id, bool hard) {
    open_data_base();
    if (hard) return db_.execute("DELETE FROM note_book WHERE book_id=?", with_id(db_, kBookKey, {}, id)) > 0;
    NoteBookObject book;
    if (!get_book(id, book)) return false;
    // A soft delete keeps the row and marks it modified, so get_local_modified still reports the
    // notebook; a hard delete leaves nothing to report. Notes inside the notebook are not touched
    // either way.
    return db_.execute("UPDATE note_book SET deleted=1, modified=1 WHERE book_id=?", with_id(db_, kBookKey, {}, id)) > 0;
}

bool DataBase::delete_note(const std::string& id, bool hard) {
    // Needed before the soft path, because get_note does not open the connection itself.
    open_data_base();
    if (hard) return db_.execute("DELETE FROM note WHERE note_id=?", with_id(db_, kNoteKey, {}, id)) > 0;
    FileObject note;
    if (!get_note(id, note)) return false;
    // The current parent is copied to del_parent_id while parent_id stays: a note under "b1" ends
    // with "b1" in both. The stored local checksum is now out of date, and modified=1 makes
    // get_notes_by_parent recompute it.
    return db_.execute("UPDATE note SET del_parent_id=?, deleted=1, modified=1 WHERE note_id=?",
                       with_id(db_, kNoteKey, {note.parent_id}, id)) > 0;
}

// ---------------------------------------------------------------------------------------------
// Single columns (an empty id is refused before the connection is touched)

void DataBase::set_note_content(const std::string& id, const std::string& content) {
    require_id(id);
    open_data_base();
    // The local checksum is not refreshed here; modified=1 causes the next listing by parent to do
    // so. Size and word count have their own setters and keep their old values.
    db_.execute(
        "UPDATE note SET content=?,modified=1,content_changed=1,modify_time=? WHERE note_id=?",
        with_id(db_, kNoteKey, {content, now_seconds()}, id));
}

void DataBase::set_note_resources(const std::string& id,
                                  const std::vector<std::string>& resource_ids) {
    require_id(id);
    if (!ids_are_utf8({}, resource_ids)) throw_invalid_param(kIdNotUtf8);
    open_data_base();
    // Leaves modified alone, unlike set_note_tags. The resource list is not part of the local
    // checksum either.
    db_.execute("UPDATE note SET resources=? WHERE note_id=?",
                with_id(db_, kNoteKey, {resource_ids_to_json(resource_ids)}, id));
}

bool DataBase::set_note_size(const std::string& id, int64_t size) {
    require_id(id);
    open_data_base();
    return db_.execute("UPDATE note SET size=? WHERE note_id=?", with_id(db_, kNoteKey, {size}, id)) > 0;
}

bool DataBase::set_note_content_words(const std::string& id, int32_t count) {
    require_id(id);
    open_data_base();
    return db_.execute("UPDATE note SET content_words=? WHERE note_id=?", with_id(db_, kNoteKey, {count}, id)) > 0;
}

// Changes the title or name alone. The modified flag and modify_time stay, so marking the record
// for get_local_modified takes a separate set_modified call.
void DataBase::rename(const std::string& id, const std::string& name, bool is_note) {
    require_id(id);
    open_data_base();
    if (is_note) {
        db_.execute("UPDATE note SET title=? WHERE note_id=?", with_id(db_, kNoteKey, {name}, id));
    } else {
        db_.execute("UPDATE note_book SET name=? WHERE book_id=?", with_id(db_, kBookKey, {name}, id));
    }
}

void DataBase::set_top(const std::string& id, bool pinned, bool is_note) {
    require_id(id);
    open_data_base();
    // Unpinning clears the time to 0, so a later pin starts with a new time instead of the old
    // one.
    const int64_t top_time = pinned ? now_seconds() : 0;
    if (is_note) {
        db_.execute("UPDATE note SET is_top=?, top_time=? WHERE note_id=?",
                    with_id(db_, kNoteKey, {pinned, top_time}, id));
    } else {
        db_.execute("UPDATE note_book SET is_top=?, top_time=? WHERE book_id=?",
                    with_id(db_, kBookKey, {pinned, top_time}, id));
    }
}

bool DataBase::set_note_checksum(const std::string& id, const std::string& checksum) {
    require_id(id);
    open_data_base();
    return db_.execute("UPDATE note SET checksum=? WHERE note_id=?", with_id(db_, kNoteKey, {checksum}, id)) > 0;
}

// Stores the parent as spelled by the caller; listings still find it because they compare without
// ASCII case. Unlike move_notes, this sets neither modified nor modify_time and computes no
// checksum.
void DataBase::set_note_parent(const std::string& id, const std::string& parent_id) {
    require_id(id);
    open_data_base();
    db_.execute("UPDATE note SET parent_id=? WHERE note_id=?", with_id(db_, kNoteKey, {parent_id}, id));
}

bool DataBase::set_note_content_changed(const std::string& id, bool changed) {
    require_id(id);
    open_data_base();
    return db_.execute("UPDATE note SET content_changed=? WHERE note_id=?", with_id(db_, kNoteKey, {changed}, id)) > 0;
}

// For a note the flag also steers get_notes_by_parent: while it is set, the local checksum is
// recomputed at each listing; once cleared, a stored checksum is taken as current and an empty
// remote one is filled in.
bool DataBase::set_modified(const std::string& id, bool modified, bool is_note) {
    require_id(id);
    open_data_base();
    if (is_note) {
        return db_.execute("UPDATE note SET modified=? WHERE note_id=?", with_id(db_, kNoteKey, {modified}, id)) > 0;
    } else {
        return db_.execute("UPDATE note_book SET modified=? WHERE book_id=?", with_id(db_, kBookKey, {modified}, id)) > 0;
    }
}

void DataBase::set_modify_time(const std::string& id, int64_t time, bool is_note) {
    require_id(id);
    open_data_base();
    if (is_note) {
        // Millisecond input is reduced to seconds: 1700000000000 is stored as 1700000000, while
        // 10000000000 itself is kept because the limit is exclusive.
        db_.execute("UPDATE note SET modify_time=? WHERE note_id=?", with_id(db_, kNoteKey, {normalize_time(time)}, id));
    } else {
        db_.execute("UPDATE note_book SET modify_time=? WHERE book_id=?",
                    with_id(db_, kBookKey, {normalize_time(time)}, id));
    }
}

bool DataBase::set_note_del_parent(const std::string& id, const std::string& parent_id) {
    require_id(id);
    open_data_base();
    return db_.execute("UPDATE note SET del_parent_id=? WHERE note_id=?", with_id(db_, kNoteKey, {parent_id}, id)) > 0;
}

void DataBase::set_note_tags(const std::string& id, const std::vector<std::string>& tags) {
    require_id(id);
    if (!ids_are_utf8({}, tags)) throw_invalid_param(kIdNotUtf8);
    open_data_base();
    // The tags are stored as JSON array text, the form get_undeleted_notes_with_tag parses. The
    // list replaces the old one; modify_time is not changed.
    db_.execute("UPDATE note SET modified=1,tags = ? WHERE note_id=?",
                with_id(db_, kNoteKey, {string_list_to_json_text(tags)}, id));
}

// Must go on touching this one column: get_notes_by_parent calls it after reading its rows and
// returns them without reading again.
void DataBase::set_checksum_local(const std::string& id, const std::string& checksum) {
    require_id(id);
    open_data_base();
    db_.execute("UPDATE note SET checksum_local=? WHERE note_id=?", with_id(db_, kNoteKey, {checksum}, id));
}

void DataBase::set_checksum_remote(const std::string& id, const std::string& checksum) {
    require_id(id);
    open_data_base();
    db_.execute("UPDATE note SET checksum_remote=? WHERE note_id=?", with_id(db_, kNoteKey, {checksum}, id));
}

// ---------------------------------------------------------------------------------------------
// The root row

void DataBase::set_usn(int32_t value, int32_t usn_type) {
    const char* column = usn_column(usn_type);
    if (!column) return;
    // The column name comes from the fixed table above; only the values are bound.
    db_.execute(std::string("UPDATE root SET ") + column + "=? WHERE id=?", {value, ROOT_ROW_ID});
}

void DataBase::set_base_md5(const std::string& text) {
    open_data_base();
    // If the root row is missing, this updates no rows and raises no error.
    db_.execute("UPDATE root SET base_md5=? WHERE id=?", {text, ROOT_ROW_ID});
}

// ---------------------------------------------------------------------------------------------
// Many notes at once

void DataBase::move_notes(const std::string& ids_json, const std::string& target) {
    open_data_base();
    // Holds the connection's mutex from BEGIN to COMMIT or ROLLBACK: no statement of another
    // thread joins the batch. Leaving this function by a throw rolls everything back.
    SQLiteTransaction batch(db_);
    {
        // Prepared once and reused for each id. The surrounding block destroys it before the
        // commit.
        SQLiteStatement update(db_, "UPDATE note SET parent_id=?,modified=1,modify_time=? "
                                    "WHERE note_id=?");
        Json::Value ids;
        // An empty array passes and commits without changes; an object or malformed text throws.
        if (!parse_json(ids_json, ids) || !ids.isArray()) throw_invalid_param("Invalid param");
        for (Json::ArrayIndex i = 0; i < ids.size(); ++i) {
            std::string id;
            try {
                // JsonCpp turns numbers, booleans and null into text, so 12 becomes "12" and is
                // looked up like any id. Nested arrays and objects throw, and the catch gives them
                // this class's exception.
                id = ids[i].asString();
            } catch (const std::exception&) {
                throw_invalid_param("Invalid param");
            }
            // SQLite refuses new bindings on a statement that has been stepped, so each round
            // resets it first.
            update.reset();
            update.bind_text(1, target);
            update.bind_int64(2, normalize_time(now_seconds()));
            update.bind_text(3, stored_id(db_, kNoteKey, id));
            // The move must run before the checksum is taken, because parent_id is part of the
            // digest and checksum_local_of reads the row back. An id listed twice simply repeats
            // the same move.
            update.run();
            // A listed id without a note throws here ("没有找到note_id。").
            set_checksum_local(id, checksum_local_of(id));
        }
    }
    batch.commit();
}

}  // namespace Kesto
