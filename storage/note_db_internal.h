#pragma once
// Helpers shared by the three files of Kesto::DataBase (not for other users).

#include <cstdint>
#include <string>

#include "base/string_helpers.h"
#include "storage/note_db.h"
#include "storage/store_table.h"
#include "storage/stored_id.h"

namespace Kesto {

// The select lists, checked against the tables below.
inline constexpr char kBookColumns[] =
    "book_id, name, parent_id, usn, size, is_top, create_time, top_time, deleted, modified, "
    "modify_time";
inline constexpr char kNoteColumns[] =
    "note_id, title, author, usn, parent_id, del_parent_id, tags, source_url, is_top, top_time, "
    "create_time, modify_time, size, trash, deleted, modified, content_words, checksum, "
    "content_changed, resources, content,checksum_local,checksum_remote";
inline constexpr char kShortNoteColumns[] =
    "note_id, title, author, usn, parent_id, del_parent_id, tags, source_url, is_top, top_time, "
    "create_time, modify_time, size, trash, deleted, modified, content_words, checksum, "
    "content_changed, resources, content";

// The tables' columns in table order: what a row is read into and a statement binds. A new id is
// stored lower-cased; times from the pages are stored in seconds. The note's two checksums are
// the last two columns; the short lists leave them out.
inline constexpr auto kBookTable = store_table(
    column("book_id", &NoteBookObject::id, &ToLower), column("name", &NoteBookObject::name),
    column("parent_id", &NoteBookObject::parent_id), column("usn", &NoteBookObject::usn),
    column("size", &NoteBookObject::size), column("is_top", &NoteBookObject::is_top),
    column("create_time", &NoteBookObject::create_time, &normalize_time),
    column("top_time", &NoteBookObject::top_time, &normalize_time), column("deleted", &NoteBookObject::deleted),
    column("modified", &NoteBookObject::modified), column("modify_time", &NoteBookObject::modify_time, &normalize_time));
inline constexpr auto kNoteTable = store_table(
    column("note_id", &FileObject::id, &ToLower), column("title", &FileObject::title),
    column("author", &FileObject::author), column("usn", &FileObject::usn), column("parent_id", &FileObject::parent_id),
    column("del_parent_id", &FileObject::del_parent_id), column("tags", &FileObject::tags),
    column("source_url", &FileObject::source_url), column("is_top", &FileObject::is_top),
    column("top_time", &FileObject::top_time, &normalize_time),
    column("create_time", &FileObject::create_time, &normalize_time),
    column("modify_time", &FileObject::modify_time, &normalize_time), column("size", &FileObject::size),
    column("trash", &FileObject::trash), column("deleted", &FileObject::deleted),
    column("modified", &FileObject::modified), column("content_words", &FileObject::content_words),
    column("checksum", &FileObject::check_sum), column("content_changed", &FileObject::content_changed),
    column("resources", &FileObject::resources), column("content", &FileObject::content),
    column("checksum_local", &FileObject::checksum_local), column("checksum_remote", &FileObject::checksum_remote));
inline constexpr ColumnMask kNoteWithoutChecksums = columns_but({21, 22});
static_assert(kBookTable.names(kBookColumns));
static_assert(kNoteTable.names(kNoteColumns));
static_assert(kNoteTable.names(kShortNoteColumns, kNoteWithoutChecksums));

// Where a note and a notebook are found by their id (storage/stored_id.h).
inline constexpr IdKey kNoteKey{"note", "note_id"};
inline constexpr IdKey kBookKey{"note_book", "book_id"};

// Current epoch seconds from the local clock.
int64_t now_seconds();

// NoteDBException (4, text).
[[noreturn]] void throw_invalid_param(const char* text);

}  // namespace Kesto
