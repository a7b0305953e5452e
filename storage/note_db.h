#pragma once
// Kesto::DataBase: one user's notes database, "<user data folder>/<uid>/<uid>.db".
//
// Three tables: `note_book` (notebooks), `note` (notes) and `root` (one row of synchronisation
// counters, one per kind of data, and a digest text). A new file receives the logic root
// notebook, the dustbin, the default notebook and the root row; an older file gets the columns
// it lacks at construction.
//
// Usage (the model layer, then the note-tree repository):
//   auto db = std::make_shared<Kesto::DataBase>(data_dir, uid);  // creates or upgrades the file
//   Kesto::FileObject note;
//   if (db->get_note(id, note)) { ... }
//   db->set_usn(42, 0);                                    // usn_note := 42
//
// Failures are thrown: Kesto::NoteDBException for this class's own rules (bad parameters,
// refused records, a missing root notebook, a file that cannot be opened) and SQLiteException
// for everything SQLite reports. Nothing is caught here except where construction says so; the
// repository turns both into its status.
//
// Every value reaches SQLite as a bound parameter, so titles, names, tags and searches holding
// quotes, or equal to a column name, are stored and matched as given. Identifiers are stored
// lower-cased; every look-up by id matches it whatever its case, and a listing by parent id
// matches the parent whatever its case.
//
// Thread: any. Each statement takes the connection's mutex; the batch move holds it from BEGIN
// to COMMIT or ROLLBACK.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "storage/record_note.h"
#include "storage/sqlite_db.h"
#include "storage/store_file.h"

namespace Kesto {

// Fixed identifiers of the note tree, 32 characters each.
inline const std::string LOGIC_ROOT_ID = "00000000000000000000000000000000";
inline const std::string DEFAULT_BOOK_ID = "00000000000000000000000000000001";
inline const std::string DUSTBIN_ID = "00000000000000000000000000000003";
inline const std::string ROOT_ROW_ID = "0000000000000000000000000000004f";

// Error codes of NoteDBException.
enum NoteDBError : int32_t {
    NOTE_DB_ERR_OK = StoreCodeConstants::kOk,
    NOTE_DB_ERROR_FAILED_TO_OPEN_DB = StoreCodeConstants::kFailedToOpenDb,
    NOTE_DB_ERR_NO_VERSION_DATA = StoreCodeConstants::kNoVersionData,
    NOTE_DB_ERR_INVALID_DATA = StoreCodeConstants::kInvalidData,
    NOTE_DB_ERR_INVALID_PARAM = StoreCodeConstants::kInvalidParam,
    NOTE_DB_ERR_NO_ROOT = 5,  // named "UNKNOWN_ERROR" in messages
};

// The notes database's own failure. The message reads "<code name>[<code>]: <text>", the
// code name "UNKNOWN_ERROR" for any code outside 0..4.
extern const StoreCodes kNoteDbCodes;
using NoteDBException = StoreErrorOf<kNoteDbCodes, StoreCodeConstants>;

// MD5 (32 upper-case hex digits) of title, content, parent_id, del_parent_id, then "1"/"0" for
// trash and for deleted, concatenated without separators.
std::string note_checksum_local(const FileObject& note);

// A time taken from a record or an argument: above 10000000000 it counts as milliseconds and is
// divided by 1000; everything else is kept.
int64_t normalize_time(int64_t value);

class DataBase : public StoreDatabase {
public:
    // Makes the user's folder below `data_dir` (the user data folder) and creates the file (or
    // brings an existing one up to date). Throws when an existing file cannot be opened or read,
    // and when the tables and seed rows cannot be made (a file made here is removed first).
    DataBase(const std::string& data_dir, const std::string& user_id);
    ~DataBase() override;

    // ---- file, schema, upgrades ----
    // Opens the connection when it is closed; (1, "failed to open data base") when it stays so.
    void open_data_base() override;
    // Creates the folders, opens the file and runs the creation statements; a failed open is
    // logged, a failed statement logged and thrown.
    void create_meta();
    // column_exists and add_col (StoreDatabase) log from "Kesto::DataBase::add_col".

    // ---- reading ----
    std::vector<NoteBookObject> get_books_by_parent(const std::string& parent_id);
    // Also stores missing or stale checksums of the listed rows (one transaction).
    std::vector<FileObject> get_notes_by_parent(const std::string& parent_id);
    std::vector<NoteBookObject> get_all_books();
    std::vector<FileObject> get_all_notes();
    // The notes of get_all_notes, in its order, that are not deleted and whose tag list holds
    // `tag` in any spelling (storage/stored_id.h); each note once.
    std::vector<FileObject> get_undeleted_notes_with_tag(const std::string& tag);
    bool note_exists(const std::string& id);
    bool note_title_exists(const std::string& parent_id, const std::string& title);
    bool book_name_exists(const std::string& name);
    bool book_exists(const std::string& id);
    // Found: `out` replaced, true. Missing: `out` untouched, false.
    bool get_book(const std::string& id, NoteBookObject& out);
    // The 21 short columns (both local checksums ""). Does not open the connection.
    bool get_note(const std::string& id, FileObject& out);
    // note_checksum_local of the stored note; (4, "没有找到note_id。") when missing.
    std::string checksum_local_of(const std::string& id);
    NoteBookObject get_root_book();
    // Kinds 0..5 and 7; 0 for any other kind, a NULL value or a missing row.
    int32_t get_usn(int32_t usn_type);
    std::string get_base_md5();
    // `notes` is emptied first; `books` is appended to.
    void get_local_modified(std::vector<FileObject>& notes, std::vector<NoteBookObject>& books);
    std::vector<FileObject> find_notes_title_like(const std::string& text);
    std::vector<FileObject> get_widget_notes();

    void set_checksum_local(const std::string& id, const std::string& checksum);
    void set_checksum_remote(const std::string& id, const std::string& checksum);

    // ---- writing ----
    // The edits of one record by id answer whether a row had the id (the row that spelling names,
    // see storage/stored_id.h); the others change nothing for a missing id and say nothing of it.
    void insert_book(const NoteBookObject& book);
    void insert_note(const FileObject& note);
    bool update_book(const NoteBookObject& book);
    bool update_note(const FileObject& note, bool with_remote_checksum);
    bool delete_book(const std::string& id, bool hard);
    bool delete_note(const std::string& id, bool hard);

    void set_note_content(const std::string& id, const std::string& content);
    void set_note_resources(const std::string& id, const std::vector<std::string>& resource_ids);
    bool set_note_size(const std::string& id, int64_t size);
    bool set_note_content_words(const std::string& id, int32_t count);
    void rename(const std::string& id, const std::string& name, bool is_note);
    void set_top(const std::string& id, bool pinned, bool is_note);
    bool set_note_checksum(const std::string& id, const std::string& checksum);
    void set_note_parent(const std::string& id, const std::string& parent_id);
    bool set_note_content_changed(const std::string& id, bool changed);
    bool set_modified(const std::string& id, bool modified, bool is_note);
    void set_modify_time(const std::string& id, int64_t time, bool is_note);
    bool set_note_del_parent(const std::string& id, const std::string& parent_id);
    void set_note_tags(const std::string& id, const std::vector<std::string>& tags);

    // Kinds 0..5 and 7; any other kind writes nothing. Does not open the connection.
    void set_usn(int32_t value, int32_t usn_type);
    void set_base_md5(const std::string& text);

    // Moves every note of the JSON array text under `target` in one transaction: parent,
    // modified 1, modify_time now and a fresh checksum_local each. All or nothing: a statement
    // that fails, a text that is not an array of ids, or an id without a note rolls back and
    // throws.
    void move_notes(const std::string& ids_json, const std::string& target);

private:
    void create_tables_and_seeds();
};

}  // namespace Kesto
