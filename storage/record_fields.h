#pragma once
// Field tables of records: each JSON key with the member it is written from and read into, so
// that one loop writes, reads or checks a record instead of one statement per field.
//
// Usage:
//   constexpr auto kFields = std::tuple(checked("id", &Item::id), field("usn", &Item::usn));
//   write_fields(out, item, kFields);                       // in table order
//   read_fields(in, item, kFields, {"usn", "id"});          // in the reader's own key order
//   bool ok = checked_fields_set(item, kFields);            // every checked field set
//
// Each member's type picks its conversion (record_common.h): std::string text, int32_t int32,
// int64_t int64, bool flag, a list of texts text_list; a byte flag (uint8_t) is written as a
// flag (true when not 0) and read with the 32-bit conversion, keeping its low 8 bits.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "storage/record_common.h"

template <class Record, class Member>
struct RecordField {
    const char* key;
    Member Record::*member;
    bool checked;  // is_valid requires it to differ from its unset value
};

template <class Record, class Member>
constexpr RecordField<Record, Member> field(const char* key, Member Record::*member) {
    return {key, member, false};
}
template <class Record, class Member>
constexpr RecordField<Record, Member> checked(const char* key, Member Record::*member) {
    return {key, member, true};
}

inline void write_value(RecordWriter& out, const char* key, const std::string& v) {
    out.text(key, v);
}
inline void write_value(RecordWriter& out, const char* key, int32_t v) { out.int32(key, v); }
inline void write_value(RecordWriter& out, const char* key, int64_t v) { out.int64(key, v); }
inline void write_value(RecordWriter& out, const char* key, bool v) { out.flag(key, v); }
inline void write_value(RecordWriter& out, const char* key, uint8_t v) { out.flag(key, v != 0); }
inline void write_value(RecordWriter& out, const char* key, const std::vector<std::string>& v) {
    out.text_list(key, v);
}

inline void read_value(const RecordReader& in, const char* key, std::string& v) { in.text(key, v); }
inline void read_value(const RecordReader& in, const char* key, int32_t& v) { in.int32(key, v); }
inline void read_value(const RecordReader& in, const char* key, int64_t& v) { in.int64(key, v); }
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
// Other kinds have no unset value.
template <class T>
bool value_set(const T&) {
    return true;
}

// Writes every field of the table, in its order.
template <class Record, class Fields>
void write_fields(RecordWriter& out, const Record& r, const Fields& fields) {
    std::apply([&](const auto&... f) { (write_value(out, f.key, r.*f.member), ...); }, fields);
}

// Reads the table's fields in the order of `keys` (each a key of the table); a failing key
// throws out of here, leaving the later ones unread.
template <class Record, class Fields>
void read_fields(const RecordReader& in, Record& r, const Fields& fields,
                 std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        std::apply(
            [&](const auto&... f) {
                ((std::strcmp(f.key, key) == 0 ? read_value(in, f.key, r.*f.member) : void()), ...);
            },
            fields);
    }
}

// Whether every checked field holds a value other than its unset one.
template <class Record, class Fields>
bool checked_fields_set(const Record& r, const Fields& fields) {
    return std::apply(
        [&](const auto&... f) { return ((!f.checked || value_set(r.*f.member)) && ...); }, fields);
}
