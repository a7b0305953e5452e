#pragma once
// Small helpers the database classes and repositories share. None of them throws.
//
// Usage:
//   std::string id = make_object_id();                 // 32 lower-case hex digits, "" on failure
//   std::string db_path = join_path(join_path(root, uid), uid + ".db");
//   std::string tags_text = string_list_to_json_text(note.tags);      // stored JSON array text
//   json_text_to_string_list(row_text, tags);          // appends the array's strings
//   std::string res_text = resource_ids_to_json(ids);  // [{"resource_id": ...}, ...]

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// A new GUID as 32 lower-case hexadecimal digits (no dashes, no braces); "" when none can be made.
std::string make_object_id();

// left + one separator + right. The separator "/" is added unless left already ends with "/"
// or "\"; an empty left gives "/" + right; an empty right returns left unchanged.
std::string join_path(const std::string& left, const std::string& right);

// out := value with every double quote doubled, cut at its first zero byte ("" for "").
// Only for texts that must still be spliced into SQL; values should be bound instead.
void sql_escape(const std::string& value, std::string& out);

// Appends the string elements of a JSON array text to `list` (other elements skipped); a text
// that is not JSON or not an array adds nothing. `list` is not emptied first.
void json_text_to_string_list(const std::string& json_text, std::vector<std::string>& list);

// The texts as a JSON array, styled text.
std::string string_list_to_json_text(const std::vector<std::string>& list);

// Whether every text given is well-formed UTF-8. Identifiers are tested with it before they are
// stored: the JSON writer replaces ill-formed bytes, so an identifier stored with them could
// never be named by a page again. Free texts (titles, contents) are stored as given.
bool ids_are_utf8(std::initializer_list<const std::string*> ids,
                  const std::vector<std::string>& more = {});
// The refusal text for an identifier that is not UTF-8.
extern const char kIdNotUtf8[];

// A JSON array of {"resource_id": id} objects, styled text.
std::string resource_ids_to_json(const std::vector<std::string>& ids);

// Two upper-case hex digits per byte; "" for a count of 0.
std::string bytes_to_hex(const unsigned char* bytes, size_t count);

// Bytes up to the first zero that are not UTF-8 continuation bytes (0x80..0xBF).
int32_t utf8_char_count(const std::string& text);

// Starts a program with raised rights (pkexec). Paths shorter than 3 characters do nothing.
// Returns whether a process was started.
bool run_elevated(const std::u16string& program, const std::u16string& parameters, bool show);

// The number a store's construction and destruction logs print for an object: its address cut
// to 32 bits, as the "%u" of those records expects.
inline unsigned object_number(const void* object) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object));
}
