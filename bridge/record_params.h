#pragma once
// Readers of the note, notebook and attachment records a page passes as parameters.
//
// Usage (inside a handler):
//   Kesto::FileObject note;
//   std::string error;
//   if (!bridge::parse_file_param(call.params(), note, error)) { call.Refuse(error); return; }
//
// Each returns true when the text parsed and the record is valid. On false, `error` holds
// "错误的输入参数" (text that does not parse, or an invalid record) or the text of the exception
// thrown while reading (nesting too deep, a root that is not an object for the remove readers,
// "soft_remove" that cannot become a boolean); the output may then be partly filled. The record
// itself is read by its own from_json (only the keys present are copied). Never throws.
// The one-text reader, parse_string_param, is in bridge/params.h.

#include <string>

#include "storage/record_note.h"
#include "storage/record_todo.h"

namespace bridge {

// Valid: Kesto::NoteBookObject::is_valid.
bool parse_notebook_param(const std::string& text, Kesto::NoteBookObject& book, std::string& error);
// Valid: Kesto::FileObject::is_valid.
bool parse_file_param(const std::string& text, Kesto::FileObject& note, std::string& error);
// Valid: "resource_id" present as a text (an empty one included).
bool parse_resource_param(const std::string& text, XResource::ResourceObject& resource,
                          std::string& error);
// {"book_obj": notebook, "soft_remove": bool}; a missing "book_obj" reads as an unset record, a
// missing "soft_remove" as false.
bool parse_notebook_remove_param(const std::string& text, Kesto::NoteBookObject& book,
                                 bool& soft_remove, std::string& error);
// {"file_obj": note, "soft_remove": bool}, read as above.
bool parse_file_remove_param(const std::string& text, Kesto::FileObject& note, bool& soft_remove,
                             std::string& error);

// The to-do records, read by their own constructors (a value of the wrong type stops the reading
// there, logged). Valid: the record's is_valid (id neither unset nor "", and the required fields
// set; a "usn" of -909192939 counts as unset).
bool ParseTodoTemplateParam(const std::string& text, TodoTemplateObj& tmpl, std::string& error);
bool ParseTodoFolderParam(const std::string& text, TodoFolderObj& folder, std::string& error);
bool ParseTagParam(const std::string& text, KestoTagObj& tag, std::string& error);
bool ParseTodoItemParam(const std::string& text, TodoObj& todo, std::string& error);

}  // namespace bridge
