#pragma once
// Conventions shared by every record type (notes, notebooks, attachments, to-dos, check-ins):
// the unset-value sentinels, the typed JSON field readers and writers, and the styled JSON text.
//
// Usage (a record):
//   Json::Value Note::to_json() const {
//       Json::Value v(Json::objectValue);
//       RecordWriter out(v);
//       out.text("id", id);  out.int32("usn", usn);  out.json_array_text("resources", resources);
//       return v;
//   }
//   Note Note::from_json(const Json::Value& v) {
//       Note r;   // every field at its default
//       read_record(v, "Kesto::Note::from_json", "将json对象转为Note时发生了异常:%s",
//                   [&](const RecordReader& in) {
//                       in.text("id", r.id);  in.int32("usn", r.usn);  ...
//                   });
//       return r;  // filled up to the first failing key
//   }
//
// Reading rules (jsoncpp's conversions): a key that is present (null included) is converted to
// the field's kind and stored; an absent key leaves the field alone; a null source has no keys;
// a source that is neither an object nor null fails at the first key. A failing conversion
// throws a std::exception out of the RecordReader call; read_record catches it, writes one log
// record (category "Common", level 3, `function`, no file; `message_format` with "%s" standing
// for the failure's text) and returns false, so later keys keep their defaults. Nothing is
// thrown to the reader's caller.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/styled_json.h"

// Unset values. Compare by content / value, never by address.
inline const std::string INVALID_STRING = "indicate_a_invalid_string";
inline constexpr int32_t INVALID_INT32 = -909192939;           // bits 0xC9CED115
inline constexpr int64_t INVALID_INT64 = -72549831478852LL;    // bits 0xFFFFBE042D10F1BC


// Parses `text` as JSON; false (and `out` untouched) when it does not parse. Never throws.
bool parse_json(const std::string& text, Json::Value& out);

// Reads typed fields from a JSON value. Each call throws a std::exception when the key's value
// cannot be converted (or the source is not an object or null).
class RecordReader {
public:
    explicit RecordReader(const Json::Value& source) : source_(source) {}

    // The key's value, or nullptr when absent (or the source is null); throws when the
    // source is neither an object nor null.
    const Json::Value* find(const char* key) const;

    void text(const char* key, std::string& field) const;          // asString
    void int32(const char* key, int32_t& field) const;             // asInt
    void int64(const char* key, int64_t& field) const;             // asInt64
    void uint64(const char* key, uint64_t& field) const;           // asUInt64
    void uint32(const char* key, uint32_t& field) const;           // asUInt
    void real(const char* key, double& field) const;               // asDouble
    void flag(const char* key, bool& field) const;                 // asBool
    // Elements by index, each by asString, appended to the (emptied) list.
    void text_list(const char* key, std::vector<std::string>& field) const;
    // Only an array is stored (as its styled text); any other value leaves the field alone.
    void json_array_text(const char* key, std::string& field) const;

    const Json::Value& source() const { return source_; }

private:
    const Json::Value& source_;
};

// Writes typed fields into a JSON object; never fails.
class RecordWriter {
public:
    explicit RecordWriter(Json::Value& target) : target_(target) {}

    void text(const char* key, const std::string& field);
    void int32(const char* key, int32_t field);
    void int64(const char* key, int64_t field);
    void uint64(const char* key, uint64_t field);
    void uint32(const char* key, uint32_t field);
    void real(const char* key, double field);
    void flag(const char* key, bool field);
    void text_list(const char* key, const std::vector<std::string>& field);
    // The parsed array when `field` parses as a JSON array, else an empty array.
    void json_array_text(const char* key, const std::string& field);

    Json::Value& target() { return target_; }

private:
    Json::Value& target_;
};

// Runs `read_fields` over `source`; on a std::exception logs it (see the top of this file)
// and returns false. Returns true when every field was read.
bool read_record(const Json::Value& source, const char* function, const char* message_format,
                 const std::function<void(const RecordReader&)>& read_fields);

// The JSON array for a JSON-array text: the parsed array, or an empty array when the text does
// not parse or is not an array.
Json::Value json_array_from_text(const std::string& text);
