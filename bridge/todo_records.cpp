/*
 * Writes the four to-do record types as styled JSON text straight from their members. Each type
 * has a compile-time table that pairs a key with a pointer to the member holding its value, and
 * its Write overload hands the record and that table to WriteFields. A member without a row is
 * left out of the text, so a new one needs a row here as well as its declaration.
 */
#include "bridge/todo_records.h"

#include "bridge/record_fields.h"

namespace bridge {
namespace {

constexpr auto kTemplateFields = SortedFields<TodoTemplateObj>({
    {"content", &TodoTemplateObj::content},
    {"deleted", &TodoTemplateObj::deleted},
    {"id", &TodoTemplateObj::id},
    {"name", &TodoTemplateObj::name},
    {"synced", &TodoTemplateObj::synced},
    {"tags", &TodoTemplateObj::tags},
    {"usn", &TodoTemplateObj::usn},
});

constexpr auto kFolderFields = SortedFields<TodoFolderObj>({
    {"create_time", &TodoFolderObj::create_time},
    {"deleted", &TodoFolderObj::deleted},
    {"id", &TodoFolderObj::id},
    {"is_top", &TodoFolderObj::is_top},
    {"modified", &TodoFolderObj::modified},
    {"modify_time", &TodoFolderObj::modify_time},
    {"name", &TodoFolderObj::name},
    {"order_by", &TodoFolderObj::order_by},
    {"top_time", &TodoFolderObj::top_time},
    {"usn", &TodoFolderObj::usn},
});

constexpr auto kTagFields = SortedFields<KestoTagObj>({
    {"create_time", &KestoTagObj::create_time},
    {"deleted", &KestoTagObj::deleted},
    {"id", &KestoTagObj::id},
    {"last_use_time", &KestoTagObj::last_use_time},
    {"modified", &KestoTagObj::modified},
    {"modify_time", &KestoTagObj::modify_time},
    {"name", &KestoTagObj::name},
    {"usn", &KestoTagObj::usn},
});

// Rows stand in ascending byte order, where '_' (0x5F) sorts before lower-case letters:
// "del_parent_id" precedes "deleted" because '_' is less than 'e'. "resources" is wrapped in
// StoredArray instead of being a plain member pointer, and "template" maps to template_ because
// the bare word is a C++ keyword.
constexpr auto kTodoFields = SortedFields<TodoObj>({
    {"completion", &TodoObj::completion},
    {"content", &TodoObj::content},
    {"content_words", &TodoObj::content_words},
    {"create_time", &TodoObj::create_time},
    {"del_parent_id", &TodoObj::del_parent_id},
    {"deleted", &TodoObj::deleted},
    {"end_time", &TodoObj::end_time},
    {"end_time_range_end", &TodoObj::end_time_range_end},
    {"end_time_range_start", &TodoObj::end_time_range_start},
    {"finish_time", &TodoObj::finish_time},
    {"id", &TodoObj::id},
    {"is_top", &TodoObj::is_top},
    {"modified", &TodoObj::modified},
    {"modify_time", &TodoObj::modify_time},
    {"name", &TodoObj::name},
    {"notice_interval", &TodoObj::notice_interval},
    {"notice_time", &TodoObj::notice_time},
    {"parent_id", &TodoObj::parent_id},
    {"priority", &TodoObj::priority},
    {"resources", StoredArray<TodoObj>{&TodoObj::resources}},
    {"size", &TodoObj::size},
    {"tags", &TodoObj::tags},
    {"template", &TodoObj::template_},
    {"top_time", &TodoObj::top_time},
    {"usn", &TodoObj::usn},
});

}  // namespace

// Overload resolution picks the table from the record's static type, so one spelling, Write(out,
// item), serves all four.
void Write(StyledText& out, const TodoTemplateObj& t) { WriteFields(out, t, kTemplateFields); }
void Write(StyledText& out, const TodoFolderObj& f) { WriteFields(out, f, kFolderFields); }
void Write(StyledText& out, const KestoTagObj& g) { WriteFields(out, g, kTagFields); }
void Write(StyledText& out, const TodoObj& t) { WriteFields(out, t, kTodoFields); }

}  // namespace bridge
