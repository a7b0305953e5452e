#pragma once
// Field tables of records: each JSON key with the member it is written from and read into, so
// that one loop writes, reads or checks a record instead of one statement per field.
//
// Usage:
//   constexpr auto kFields = std::tuple(checked("id", &Item::id), field("usn", &Item::usn));
//   Json::Value v = fields_to_json(item, kFields);               // in table order
//   Item r = fields_from_json<Item>(v, "Item::from_json", "%s", kFields);
//   Item s = fields_from_json<Item>(v, "Item::from_json", "%s", kFields, {"usn", "id"});
//   bool ok = checked_fields_set(item, kFields);                  // every checked field set
//
// Each member's type picks its conversion (record_common.h): std::string text, int32_t int32,
// int64_t int64, uint64_t uint64, bool flag, a list of texts text_list; a text made with
// json_array() is a JSON array text (json_array_text). A byte flag (uint8_t) is written as a
// flag (true when not 0) and read with the 32-bit conversion, keeping its low 8 bits.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "storage/record_common.h"

enum RecordFieldFlags : unsigned {
    kPlainField = 0,
    kCheckedField = 1,    // is_valid requires it to differ from its unset value
    kJsonArrayField = 2,  // a text holding a JSON array
};

template <class Record, class Member>
struct RecordField {
    const char* key;
    Member Record::*member;
    unsigned flags;
};

template <class Record, class Member>
constexpr RecordField<Record, Member> field(const char* key, Member Record::*member) {
    return {key, member, kPlainField};
}
template <class Record, class Member>
constexpr RecordField<Record, Member> checked(const char* key, Member Record::*member) {
    return {key, member, kCheckedField};
}
template <class Record>
constexpr RecordField<Record, std::string> json_array(const char* key, std::string Record::*member,
                                                      unsigned flags = kPlainField) {
    return {key, member, flags | kJsonArrayField};
}

inline void write_value(RecordWriter& out, const char* key, const std::string& v) {
    out.text(key, v);
}
inline void write_value(RecordWriter& out, const char* key, int32_t v) { out.int32(key, v); }
inline void write_value(RecordWriter& out, const char* key, int64_t v) { out.int64(key, v); }
inline void write_value(RecordWriter& out, const char* key, uint64_t v) { out.uint64(key, v); }
inline void write_value(RecordWriter& out, const char* key, bool v) { out.flag(key, v); }
inline void write_value(RecordWriter& out, const char* key, uint8_t v) { out.flag(key, v != 0); }
inline void write_value(RecordWriter& out, const char* key, const std::vector<std::string>& v) {
    out.text_list(key, v);
}

inline void read_value(const RecordReader& in, const char* key, std::string& v) { in.text(key, v); }
inline void read_value(const RecordReader& in, const char* key, int32_t& v) { in.int32(key, v); }
inline void read_value(const RecordReader& in, const char* key, int64_t& v) { in.int64(key, v); }
inline void read_value(const RecordReader& in, const char* key, uint64_t& v) { in.uint64(key, v); }
inline void read_value(const RecordReader& in, const char* key, bool& v) { in.flag(key, v); }
inline void read_value(const RecordReader& in, const char* key, std::vector<std::string>& v) {
    in.text_list(key, v);
}
inline void read_value(const RecordReader& in, const char* key, uint8_t& v) {
    int32_t value = v;
    if (in.find(key) == nullptr) return;
    in.int32(key, value);
    v = static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

inline bool value_set(const std::string& v) { return v != INVALID_STRING; }
inline bool value_set(int32_t v) { return v != INVALID_INT32; }
inline bool value_set(int64_t v) { return v != INVALID_INT64; }
// Other kinds have no unset value.
template <class T>
bool value_set(const T&) {
    return true;
}

// One field of `r` (a record of the field's class or one derived from it).
template <class Record, class Base, class Member>
void write_field(RecordWriter& out, const Record& r, const RecordField<Base, Member>& f) {
    if constexpr (std::is_same_v<Member, std::string>) {
        if (f.flags & kJsonArrayField) return out.json_array_text(f.key, r.*f.member);
    }
    write_value(out, f.key, r.*f.member);
}
template <class Record, class Base, class Member>
void read_field(const RecordReader& in, Record& r, const RecordField<Base, Member>& f) {
    if constexpr (std::is_same_v<Member, std::string>) {
        if (f.flags & kJsonArrayField) return in.json_array_text(f.key, r.*f.member);
    }
    read_value(in, f.key, r.*f.member);
}

// Writes every field of the table, in its order.
template <class Record, class Fields>
void write_fields(RecordWriter& out, const Record& r, const Fields& fields) {
    std::apply([&](const auto&... f) { (write_field(out, r, f), ...); }, fields);
}

// Reads every field of the table, in its order; a failing key throws out of here, leaving the
// later ones unread.
template <class Record, class Fields>
void read_fields(const RecordReader& in, Record& r, const Fields& fields) {
    std::apply([&](const auto&... f) { (read_field(in, r, f), ...); }, fields);
}

// The same in the order of `keys` (each a key of the table); fields not named are not read.
template <class Record, class Fields>
void read_fields(const RecordReader& in, Record& r, const Fields& fields,
                 std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::apply(
            [&](const auto&... f) {
                ((std::strcmp(f.key, key) == 0 ? read_field(in, r, f) : void()), ...);
            },
            fields);
    }
}

// Whether every checked field holds a value other than its unset one.
template <class Record, class Fields>
bool checked_fields_set(const Record& r, const Fields& fields) {
    return std::apply(
        [&](const auto&... f) {
            return ((!(f.flags & kCheckedField) || value_set(r.*f.member)) && ...);
        },
        fields);
}

// A JSON object of the table's fields.
template <class Record, class Fields>
Json::Value fields_to_json(const Record& r, const Fields& fields) {
    Json::Value v(Json::objectValue);
    RecordWriter out(v);
    write_fields(out, r, fields);
    return v;
}

// A record read from `value` as read_record does (logging under `function` with
// `message_format`), the table's fields in the order of `keys`, or in table order without keys.
template <class Record, class Fields>
Record fields_from_json(const Json::Value& value, const char* function, const char* message_format,
                        const Fields& fields, std::initializer_list<const char*> keys = {}) {
    Record r;
    read_record(value, function, message_format, [&](const RecordReader& in) {
        if (keys.size() == 0) {
            read_fields(in, r, fields);
        } else {
            read_fields(in, r, fields, keys);
        }
    });
    return r;
}
