/*
 * Turns JSON text from a page into typed values, either keyed members of a root or one bare
 * string. Parsing goes through ParseJson; the TryParseJson forms wrap it so that a standard
 * exception becomes false, while Params lets it travel to the caller. Params parses once, in its
 * constructor, and its getters then look keys up through find and convert what they get, so a
 * value of the wrong kind surfaces when its key is read, not at construction.
 */
#include "bridge/params.h"

#include <cstring>
#include <exception>

#include <json/reader.h>

namespace bridge {

bool ParseJson(const std::string& text, Json::Value& root) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
#pragma GCC diagnostic pop
    // The explicit end pointer makes a NUL byte inside the text part of the input instead of its
    // end.
    return reader.parse(text.data(), text.data() + text.size(), root, /*collectComments=*/false);
}

bool TryParseJson(const std::string& text, Json::Value& root, std::string& thrown) {
    try {
        return ParseJson(text, root);
    } catch (const std::exception& e) {
        thrown = e.what();
        return false;
    }
}

bool TryParseJson(const std::string& text, Json::Value& root) {
    std::string ignored;
    return TryParseJson(text, root, ignored);
}

bool parse_string_param(const std::string& text, std::string& out, std::string& error) {
    Json::Value root;
    // Preset because TryParseJson writes this string only on a throw: a plain syntax error keeps
    // this text, too deep nesting replaces it.
    std::string failure = kNotJsonText;
    if (!TryParseJson(text, root, failure)) {
        error = failure;
        return false;
    }
    if (!root.isString()) {
        error = kWrongKindText;
        return false;
    }
    out = root.asString();
    return true;
}

Params::Params(const std::string& text) {
    if (!ParseJson(text, root_)) throw ParamsNotJson();
}

// Const access throughout, so that a wrong root always gives the same library text.
const Json::Value* Params::find(const char* key) const {
    return root_.find(key, key + std::strlen(key));
}

bool Params::has(const char* key) const { return find(key) != nullptr; }

const Json::Value& Params::raw(const char* key) const {
    // Static, so the reference returned for an absent key outlives the call.
    static const Json::Value kNull;
    const Json::Value* v = find(key);
    return v ? *v : kNull;
}

std::string Params::text(const char* key) const {
    const Json::Value* v = find(key);
    return v ? v->asString() : std::string();
}

int32_t Params::i32(const char* key) const {
    const Json::Value* v = find(key);
    return v ? v->asInt() : 0;
}

int64_t Params::i64(const char* key) const {
    const Json::Value* v = find(key);
    return v ? v->asInt64() : 0;
}

bool Params::flag(const char* key) const {
    const Json::Value* v = find(key);
    return v ? v->asBool() : false;
}

void Params::take_resource_ids(std::optional<std::vector<std::string>>& out) const {
    const Json::Value& refs = raw("res_ref_list");
    if (!refs.isArray()) return;
    // Engaged before the loop, so [] gives a present but empty list, while a non-array leaves
    // `out` as it was.
    out.emplace();
    for (const Json::Value& element : refs) out->push_back(element["resource_id"].asString());
}

std::vector<std::string> Params::text_list(const char* key) const {
    std::vector<std::string> list;
    const Json::Value* v = find(key);
    if (v == nullptr) return list;
    // size() is 0 for scalars; indexing an object with members throws.
    const Json::ArrayIndex n = v->size();
    list.reserve(n);
    for (Json::ArrayIndex i = 0; i < n; ++i) list.push_back((*v)[i].asString());
    return list;
}

}  // namespace bridge
