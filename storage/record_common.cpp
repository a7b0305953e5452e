/*
 * Moves values between JSON and the typed members of records. Reading starts in read_record, which
 * wraps the source in a RecordReader and runs the caller's callback; a typed reader looks its key
 * up with find, converts the value and stores it, and a failed conversion unwinds to read_record,
 * which logs it and returns false. Writing goes through RecordWriter straight into the target.
 * Reader and writer hold only references, so the source and target must outlive them.
 */
#include "storage/record_common.h"

#include <cstring>
#include <exception>
#include <memory>

#include "base/logger.h"

bool parse_json(const std::string& text, Json::Value& out) {
    // Malformed text makes parse return false, but jsoncpp throws when nesting goes too deep; the
    // catch turns that into false as well.
    try {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // Parsing into a local is what keeps `out` unchanged after a failure partway through the
        // text.
        Json::Value value;
        std::string errors;
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return false;
        out = std::move(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

Json::Value json_array_from_text(const std::string& text) {
    Json::Value parsed;
    if (parse_json(text, parsed) && parsed.isArray()) return parsed;
    return Json::Value(Json::arrayValue);
}

// ---------------------------------------------------------------------------------------------
// RecordReader

const Json::Value* RecordReader::find(const char* key) const {
    // Throws Json::LogicError when the source is neither an object nor null.
    return source_.find(key, key + std::strlen(key));
}

void RecordReader::text(const char* key, std::string& field) const {
    if (const Json::Value* v = find(key)) field = v->asString();
}

// asInt takes more than integers: true gives 1 and 3.7 gives 3, while "5" or 2147483648 throws.
// Conversion comes before the assignment, so a throw leaves the field as it was.
void RecordReader::int32(const char* key, int32_t& field) const {
    if (const Json::Value* v = find(key)) field = v->asInt();
}

void RecordReader::int64(const char* key, int64_t& field) const {
    if (const Json::Value* v = find(key)) field = v->asInt64();
}

// A negative number such as -1 throws here instead of wrapping to a huge value.
void RecordReader::uint64(const char* key, uint64_t& field) const {
    if (const Json::Value* v = find(key)) field = v->asUInt64();
}

void RecordReader::uint32(const char* key, uint32_t& field) const {
    if (const Json::Value* v = find(key)) field = v->asUInt();
}

void RecordReader::real(const char* key, double& field) const {
    if (const Json::Value* v = find(key)) field = v->asDouble();
}

void RecordReader::flag(const char* key, bool& field) const {
    if (const Json::Value* v = find(key)) field = v->asBool();
}

void RecordReader::text_list(const char* key, std::vector<std::string>& field) const {
    const Json::Value* v = find(key);
    if (!v) return;
    // By index over size(): strings and numbers have size 0 and add nothing; an object with
    // members fails at the index lookup, as does an element that is not convertible.
    std::vector<std::string> list;
    const Json::ArrayIndex count = v->size();
    for (Json::ArrayIndex i = 0; i < count; ++i) list.push_back((*v)[i].asString());
    // Replaced only once every element has converted, so a failure midway keeps the old list.
    // ["a", 7] gives "a" and "7"; null gives an empty list.
    field = std::move(list);
}

void RecordReader::json_array_text(const char* key, std::string& field) const {
    const Json::Value* v = find(key);
    // A value of the wrong kind is skipped without a throw, so the keys after it are still read.
    if (v && v->isArray()) field = styled_json(*v);
}

// ---------------------------------------------------------------------------------------------
// RecordWriter

void RecordWriter::text(const char* key, const std::string& field) { target_[key] = field; }
void RecordWriter::int32(const char* key, int32_t field) { target_[key] = Json::Int(field); }
void RecordWriter::int64(const char* key, int64_t field) { target_[key] = Json::Int64(field); }
void RecordWriter::uint64(const char* key, uint64_t field) { target_[key] = Json::UInt64(field); }
void RecordWriter::uint32(const char* key, uint32_t field) { target_[key] = Json::UInt(field); }
void RecordWriter::real(const char* key, double field) { target_[key] = field; }
void RecordWriter::flag(const char* key, bool field) { target_[key] = field; }

void RecordWriter::text_list(const char* key, const std::vector<std::string>& field) {
    Json::Value list(Json::arrayValue);
    for (const std::string& item : field) list.append(item);
    target_[key] = std::move(list);
}

// Stores a nested array, not a quoted string. INVALID_STRING is not JSON, so an unset text is
// written as [] and reads back as an array text, no longer unset.
void RecordWriter::json_array_text(const char* key, const std::string& field) {
    target_[key] = json_array_from_text(field);
}

// ---------------------------------------------------------------------------------------------

bool read_record(const Json::Value& source, const char* function, const char* message_format,
                 const std::function<void(const RecordReader&)>& read_fields) {
    // The record is returned as filled so far; a record that cannot be written is not logged.
    try {
        // The reader is a temporary that ends with this call, so the callback must not keep a
        // reference to it.
        read_fields(RecordReader(source));
        return true;
    } catch (const std::exception& e) {
        // An exception thrown inside a handler is not caught by its own try, so a failure while
        // logging needs this second one to stay away from the caller.
        try {
            LogSite("Common", LOG_LEVEL_ERROR, function).writef(message_format, e.what());
        } catch (const std::exception&) {
        }
        return false;
    }
}
