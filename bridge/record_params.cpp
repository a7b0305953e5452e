/*
 * Turns a page's parameter text into a storage record and says whether that record is usable. Each
 * parser hands read_record_param a lambda, which runs on the parsed root, fills the caller's
 * output through the record's own reader and returns the validity. The remove parsers take the
 * record from a nested member and a flag from beside it. The output is assigned before validity is
 * tested, so a false result can come with a changed record.
 */
#include "bridge/record_params.h"

#include <cstring>
#include <exception>

#include "bridge/params.h"

namespace bridge {
namespace {

// The steps every record reader shares: the error text first, the parse, then `read` on the root
// (which answers the validity), every exception's text kept.
template <class Read>
bool read_record_param(const std::string& text, std::string& error, Read&& read) {
    // Set up front because a failed parse and an invalid record both return false without writing
    // a text. It stays set on success too, so `error` means something only after false.
    error = kBadParamsText;
    try {
        Json::Value root;
        if (!ParseJson(text, root)) return false;
        return read(root);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

const Json::Value& member(const Json::Value& root, const char* key) {
    static const Json::Value kNull;
    // A null root finds nothing and yields the shared null; a number, a text or an array as root
    // throws.
    const Json::Value* v = root.find(key, key + std::strlen(key));  // throws for a non-object
    return v ? *v : kNull;
}

// A number converts, so 1 gives true and 0 gives false; a text such as "true" throws, which
// read_record_param turns into a refusal.
bool soft_remove_of(const Json::Value& root) { return member(root, "soft_remove").asBool(); }

}  // namespace

bool parse_notebook_param(const std::string& text, Kesto::NoteBookObject& book, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        book = Kesto::NoteBookObject::from_json(root);
        return book.is_valid();
    });
}

bool parse_file_param(const std::string& text, Kesto::FileObject& note, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        note = Kesto::FileObject::from_json(root);
        return note.is_valid();
    });
}

bool parse_resource_param(const std::string& text, XResource::ResourceObject& resource,
                          std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        resource = XResource::ResourceObject::from_json(root);
        return resource.resource_id != INVALID_STRING;
    });
}

bool parse_notebook_remove_param(const std::string& text, Kesto::NoteBookObject& book,
                                 bool& soft_remove, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        book = Kesto::NoteBookObject::from_json(member(root, "book_obj"));
        // Read after the record: if this conversion throws, `book` is already replaced while
        // `soft_remove` keeps the caller's value.
        soft_remove = soft_remove_of(root);
        return book.is_valid();
    });
}

bool parse_file_remove_param(const std::string& text, Kesto::FileObject& note, bool& soft_remove,
                             std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        note = Kesto::FileObject::from_json(member(root, "file_obj"));
        soft_remove = soft_remove_of(root);
        return note.is_valid();
    });
}

bool ParseTodoTemplateParam(const std::string& text, TodoTemplateObj& tmpl, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        tmpl = TodoTemplateObj::from_database(root);
        return tmpl.is_valid();
    });
}

bool ParseTodoFolderParam(const std::string& text, TodoFolderObj& folder, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        folder = TodoFolderObj::from_database(root);
        return folder.is_valid();
    });
}

bool ParseTagParam(const std::string& text, KestoTagObj& tag, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        tag = KestoTagObj::from_database(root);
        return tag.is_valid();
    });
}

bool ParseTodoItemParam(const std::string& text, TodoObj& todo, std::string& error) {
    return read_record_param(text, error, [&](const Json::Value& root) {
        // Goes through from_js_bridge, unlike the template, folder and tag parsers above, which
        // use from_database.
        todo = TodoObj::from_js_bridge(root);
        return todo.is_valid();
    });
}

}  // namespace bridge
