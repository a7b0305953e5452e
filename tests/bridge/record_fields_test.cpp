// A reply table's keys must ascend in byte order, as the styled writer orders them: the check that
// SortedFields makes where each table is built.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/record_fields.h"

namespace {

struct Record {
    std::string text;
};

using RecordField = bridge::Field<Record>;

struct OrderCase {
    const char* label;
    std::vector<const char*> keys;
    bool ascending;
};

const OrderCase kCases[] = {
    {"empty", {}, true},
    {"one key", {"id"}, true},
    {"in order", {"create_time", "deleted", "id", "is_top"}, true},
    {"underscore after upper case", {"ID", "_a", "a"}, true},
    {"prefix first", {"end_time", "end_time_range_end", "end_time_range_start"}, true},
    {"two swapped", {"deleted", "create_time", "id"}, false},
    {"a key twice", {"id", "id"}, false},
    {"longer before its prefix", {"name_x", "name"}, false},
    {"bytes above 0x7f last", {"z", "\xe5\x90\x8d"}, true},
    {"bytes above 0x7f first", {"\xe5\x90\x8d", "z"}, false},
};

TEST(RecordFieldsTest, KeysMustAscendInByteOrder) {
    for (const OrderCase& c : kCases) {
        SCOPED_TRACE(c.label);
        std::vector<RecordField> fields;
        for (const char* key : c.keys) fields.push_back(RecordField{key, &Record::text});
        EXPECT_EQ(bridge::KeysAscending<Record>(fields), c.ascending);
    }
}

// A table that passes is usable where it is built.
constexpr auto kTable = bridge::SortedFields<Record>({{"a", &Record::text}, {"b", &Record::text}});
static_assert(kTable.fields.size() == 2);

}  // namespace
