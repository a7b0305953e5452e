#pragma once
// Helpers shared by the three files of Kesto::DataBase (not for other users).

#include <cstdint>
#include <string>

#include "storage/note_db.h"

namespace Kesto {

// The select lists, by position (see read_note_row / read_book_row).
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

// Current epoch seconds from the local clock.
int64_t now_seconds();

// NoteDBException (4, text).
[[noreturn]] void throw_invalid_param(const char* text);

}  // namespace Kesto
