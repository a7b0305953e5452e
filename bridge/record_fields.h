#pragma once
// Records written into a reply from a table of their members: one loop serves every record the
// replies carry, in the styled writer's format of the record's to_json().
//
//   constexpr auto kFolderFields = SortedFields<TodoFolderObj>({
//       {"create_time", &TodoFolderObj::create_time}, {"deleted", &TodoFolderObj::deleted}, ...});
//   WriteFields(out, folder, kFolderFields);
//
// A table lists the keys in ascending byte order, as the styled writer orders them; SortedFields
// refuses to compile one that does not. Signed members
// are written as signed JSON integers, unsigned 64-bit ones as unsigned, a list of texts as an
// array; `StoredArray` marks a member that holds JSON array text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/styled_text.h"

namespace bridge {

// A member holding JSON array text ("[]" when empty), written as the array it parses to; text
// that does not parse, or parses to another kind, as [].
template <class Record>
struct StoredArray {
    std::string Record::*member;
};

template <class Record>
struct Field {
    using Member = std::variant<std::string Record::*, bool Record::*, int32_t Record::*,
                                int64_t Record::*, uint64_t Record::*,
                                std::vector<std::string> Record::*, StoredArray<Record>>;
    std::string_view key;
    Member member;
};

// The array stored as `text`, as StoredArray describes it.
void WriteArrayText(StyledText& out, const std::string& text);

inline void WriteMember(StyledText& out, const std::string& v) { out.String(v); }
inline void WriteMember(StyledText& out, bool v) { out.Bool(v); }
inline void WriteMember(StyledText& out, int32_t v) { out.Int(v); }
inline void WriteMember(StyledText& out, int64_t v) { out.Int(v); }
inline void WriteMember(StyledText& out, uint64_t v) { out.UInt(v); }
inline void WriteMember(StyledText& out, const std::vector<std::string>& list) {
    out.BeginArray();
    for (const std::string& item : list) out.String(item);
    out.EndArray();
}

// Whether the keys ascend in byte order, as the styled writer orders them.
template <class Record>
constexpr bool KeysAscending(std::span<const Field<Record>> fields) {
    for (size_t i = 1; i < fields.size(); ++i)
        if (!(fields[i - 1].key < fields[i].key)) return false;
    return true;
}

// A table of fields, checked where it is built: a table whose keys do not ascend in byte order
// (a key out of place, or twice) does not compile.
template <class Record, size_t N>
struct FieldTable {
    std::array<Field<Record>, N> fields;
};

template <class Record, size_t N>
consteval FieldTable<Record, N> SortedFields(const Field<Record> (&fields)[N]) {
    if (!KeysAscending<Record>(fields)) throw "the keys of a reply table must ascend in byte order";
    return [&]<size_t... I>(std::index_sequence<I...>) {
        return FieldTable<Record, N>{{fields[I]...}};
    }(std::make_index_sequence<N>());
}

template <class Record, size_t N>
void WriteFields(StyledText& out, const Record& record, const FieldTable<Record, N>& table) {
    out.BeginObject();
    for (const Field<Record>& field : table.fields) {
        out.Key(field.key);
        std::visit(
            [&](const auto& member) {
                if constexpr (std::is_same_v<std::decay_t<decltype(member)>, StoredArray<Record>>)
                    WriteArrayText(out, record.*(member.member));
                else
                    WriteMember(out, record.*member);
            },
            field.member);
    }
    out.EndObject();
}

// A list of records, each written by `write_one`. The room for the rest is taken once, sized
// after the first record: long lists make replies of megabytes, and growing one step by step
// copies and faults in every step.
template <class Record, class WriteOne>
void WriteList(StyledText& out, const std::vector<Record>& records, WriteOne&& write_one) {
    out.BeginArray();
    for (size_t i = 0; i < records.size(); ++i) {
        const size_t before = out.size();
        write_one(out, records[i]);
        if (i == 0 && records.size() > 1)
            out.Reserve((out.size() - before) * (records.size() - 1) / 8 * 9);
    }
    out.EndArray();
}

// The same, each record by its Write(out, record).
template <class Record>
void WriteList(StyledText& out, const std::vector<Record>& records) {
    WriteList(out, records, [](StyledText& o, const Record& r) { Write(o, r); });
}

}  // namespace bridge
