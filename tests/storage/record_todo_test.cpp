/*
 * Exercises the conversion of to-do, folder, template and tag records between JSON and C++ values,
 * and the validity rule that goes with it. JSON text passes through parse() into a from_js_bridge
 * or from_database reader, and the resulting object is checked by member, by is_valid() and by
 * writing it back with to_json(). Readers take keys in a fixed order and stop at the first value
 * that does not convert, so the tests look at what was set before that point and what kept its
 * default after it. The fixture's log capture shows whether a reader reported such a stop, since
 * the reader itself returns an object either way.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/logger.h"
#include "storage/record_todo.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::LogCapture;

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a parse failure
// the test goes on with whatever v holds, and the printed text tells which input was at fault.
Json::Value parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// JsonCpp returns member names in sorted order, so the expected lists must be alphabetical,
// whatever order the writer or the input used.
std::vector<std::string> member_names(const Json::Value& v) {
    auto names = v.getMemberNames();
    return {names.begin(), names.end()};
}

// gtest builds a new fixture for each test, so the record counts below start from an empty capture
// and do not depend on which tests ran earlier.
class RecordTodoTest : public ::testing::Test {
protected:
    LogCapture log;
};

// ---------------------------------------------------------------------------------------------
// Defaults written with to_json: every column, sentinels included.

TEST_F(RecordTodoTest, DefaultTodoWritesAllColumnsWithSentinels) {
    // The whole list of names is compared, so a column that is dropped, renamed or added fails
    // here. A new column has to be entered at its alphabetical place.
    const Json::Value v = TodoObj().to_json();
    EXPECT_EQ(member_names(v),
              (std::vector<std::string>{
                  "completion", "content", "content_words", "create_time", "del_parent_id",
                  "deleted", "end_time", "end_time_range_end", "end_time_range_start",
                  "finish_time", "id", "is_top", "modified", "modify_time", "name",
                  "notice_interval", "notice_time", "parent_id", "priority", "resources", "size",
                  "tags", "template", "top_time", "usn"}));
    // The sentinel is spelled out here instead of using INVALID_STRING, which pins its actual
    // text. Comparing with the constant would still pass if its value changed; the same goes for
    // the number in the next loop.
    for (const char* key : {"id", "name", "parent_id", "template", "content", "del_parent_id"})
        EXPECT_EQ(v[key].asString(), "indicate_a_invalid_string") << key;
    for (const char* key : {"priority", "notice_interval", "usn"})
        EXPECT_EQ(v[key].asInt(), -909192939) << key;
    // This default is an ordinary value and not the sentinel, so an untouched notice_time does not
    // by itself make a to-do invalid.
    EXPECT_EQ(v["notice_time"].asInt(), -1);
    EXPECT_TRUE(v["tags"].isArray());
    EXPECT_EQ(v["tags"].size(), 0u);
    EXPECT_TRUE(v["resources"].isArray());
    EXPECT_EQ(v["resources"].size(), 0u);
    EXPECT_EQ(v["finish_time"].asString(), "");
    // A missing key would read as null, which JsonCpp also converts to 0. The name list above is
    // what proves that these columns are present.
    for (const char* key : {"end_time", "modify_time", "create_time", "end_time_range_start",
                            "end_time_range_end", "top_time", "completion", "size",
                            "content_words"})
        EXPECT_EQ(v[key].asInt64(), 0) << key;
    // The type is checked as well as the value because asBool() also turns 0 and null into false.
    for (const char* key : {"deleted", "modified", "is_top"}) {
        EXPECT_TRUE(v[key].isBool()) << key;
        EXPECT_FALSE(v[key].asBool()) << key;
    }
    EXPECT_FALSE(TodoObj().is_valid());
}

TEST_F(RecordTodoTest, DefaultSmallRecordsWriteTheirColumns) {
    const Json::Value folder = TodoFolderObj().to_json();
    EXPECT_EQ(member_names(folder),
              (std::vector<std::string>{"create_time", "deleted", "id", "is_top", "modified",
                                        "modify_time", "name", "order_by", "top_time", "usn"}));
    EXPECT_EQ(folder["id"].asString(), INVALID_STRING);
    EXPECT_EQ(folder["name"].asString(), INVALID_STRING);
    EXPECT_EQ(folder["usn"].asInt(), INVALID_INT32);
    // order_by starts at a usable 0, unlike usn, so a folder without an order is still acceptable.
    EXPECT_EQ(folder["order_by"].asInt(), 0);

    const Json::Value tmpl = TodoTemplateObj().to_json();
    EXPECT_EQ(member_names(tmpl), (std::vector<std::string>{"content", "deleted", "id", "name",
                                                            "synced", "tags", "usn"}));
    EXPECT_EQ(tmpl["content"].asString(), INVALID_STRING);
    EXPECT_EQ(tmpl["usn"].asInt(), INVALID_INT32);
    EXPECT_TRUE(tmpl["tags"].isArray());

    const Json::Value tag = KestoTagObj().to_json();
    EXPECT_EQ(member_names(tag),
              (std::vector<std::string>{"create_time", "deleted", "id", "last_use_time",
                                        "modified", "modify_time", "name", "usn"}));
    EXPECT_EQ(tag["usn"].asInt(), INVALID_INT32);

    EXPECT_FALSE(TodoFolderObj().is_valid());
    EXPECT_FALSE(TodoTemplateObj().is_valid());
    EXPECT_FALSE(KestoTagObj().is_valid());
    // Writing defaults and asking for validity must stay silent: an invalid record is an ordinary
    // result here and not a logged error.
    EXPECT_TRUE(log.records().empty());
}

// ---------------------------------------------------------------------------------------------
// Readers: round trip, absent keys, null, wrong types.

const char kFullTodo[] = R"({
    "id": "a1", "name": "n", "parent_id": "p", "template": "t", "tags": ["x", "y"],
    "content": "c", "resources": [{"resource_id": "r1"}], "deleted": true,
    "del_parent_id": "d", "priority": 2, "end_time": 1700000000, "notice_time": 5,
    "notice_interval": 7, "usn": 9, "modified": true, "modify_time": 11, "create_time": 12,
    "end_time_range_start": 13, "end_time_range_end": 14, "completion": 1, "is_top": true,
    "top_time": 15, "size": 16, "content_words": 17, "finish_time": "2024-01-02 03:04:05"})";

// The values in kFullTodo all differ from the defaults, so a key that the reader or the writer
// skips shows up as a difference in the round trip.
TEST_F(RecordTodoTest, TodoRoundTripsEveryField) {
    const Json::Value in = parse(kFullTodo);
    const TodoObj t = TodoObj::from_js_bridge(in);
    EXPECT_TRUE(t.is_valid());
    // The member has a trailing underscore because template is a C++ keyword, while the JSON key
    // stays "template". Direct checks like this one also catch a key mapped to the wrong member in
    // both directions, which a round trip alone would hide.
    EXPECT_EQ(t.template_, "t");
    EXPECT_EQ(t.tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(t.end_time, 1700000000);
    EXPECT_EQ(t.finish_time, "2024-01-02 03:04:05");
    EXPECT_EQ(t.to_json(), in);  // every key read and written back unchanged
    EXPECT_TRUE(log.records().empty());

    // Copies are whole values.
    TodoObj copy;
    // Assigns over an existing default object, so copy assignment is tested and not copy
    // construction.
    copy = t;
    EXPECT_EQ(copy.to_json(), in);
}

TEST_F(RecordTodoTest, TodoValidity) {
    const TodoObj full = TodoObj::from_js_bridge(parse(kFullTodo));
    // The starting object has to be valid. Otherwise the cases below would pass for a reason other
    // than the one field they change.
    ASSERT_TRUE(full.is_valid());
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(TodoObj&);
    };
    const Case cases[] = {
        {"empty id", [](TodoObj& t) { t.id = ""; }},
        {"sentinel id", [](TodoObj& t) { t.id = INVALID_STRING; }},
        {"name", [](TodoObj& t) { t.name = INVALID_STRING; }},
        {"parent_id", [](TodoObj& t) { t.parent_id = INVALID_STRING; }},
        {"template", [](TodoObj& t) { t.template_ = INVALID_STRING; }},
        {"content", [](TodoObj& t) { t.content = INVALID_STRING; }},
        {"del_parent_id", [](TodoObj& t) { t.del_parent_id = INVALID_STRING; }},
        {"priority", [](TodoObj& t) { t.priority = INVALID_INT32; }},
        {"notice_time", [](TodoObj& t) { t.notice_time = INVALID_INT32; }},
        {"notice_interval", [](TodoObj& t) { t.notice_interval = INVALID_INT32; }},
        {"usn", [](TodoObj& t) { t.usn = INVALID_INT32; }},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps the changes from adding up, so a failure points to the
        // single field named in the case.
        TodoObj t = full;
        c.spoil(t);
        EXPECT_FALSE(t.is_valid()) << c.name;
    }
    // Empty texts other than the id are accepted; so is the default notice_time of -1.
    TodoObj t = full;
    // Shows that an empty text and the sentinel are different things: empty means a known value of
    // no length, the sentinel means the value was not set. The id is the exception, where both are
    // refused.
    t.name = t.content = t.parent_id = "";
    t.notice_time = -1;
    EXPECT_TRUE(t.is_valid());
}

TEST_F(RecordTodoTest, ReaderStopsAtTheFailingKeyAndLogsOnce) {
    // "priority" is a string: id..del_parent_id are read, priority and everything after keep
    // their defaults.
    Json::Value in = parse(kFullTodo);
    // JsonCpp does not parse numbers out of strings, so asInt() throws for "2" even though the
    // text looks numeric.
    in["priority"] = "2";
    const TodoObj t = TodoObj::from_js_bridge(in);
    EXPECT_EQ(t.id, "a1");
    EXPECT_EQ(t.del_parent_id, "d");
    // Together with del_parent_id this shows how far the reader came. JsonCpp keeps object keys
    // sorted, so the stopping point follows from the reader's own order and not from the order in
    // the text.
    EXPECT_TRUE(t.deleted);
    EXPECT_EQ(t.priority, INVALID_INT32);
    // The input has 1700000000 here and 5 for notice_time. Seeing 0 and -1 proves that reading
    // ended at priority instead of skipping over it.
    EXPECT_EQ(t.end_time, 0);
    EXPECT_EQ(t.notice_time, -1);
    EXPECT_EQ(t.usn, INVALID_INT32);
    EXPECT_EQ(t.finish_time, "");
    // The partly read object is invalid because priority and usn still hold their sentinels. This
    // is how a caller can tell a stopped read from a complete one.
    EXPECT_FALSE(t.is_valid());
    const auto records = log.records();
    // Must be an ASSERT, since the lines below index records[0].
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("(error)"), std::string::npos);
    EXPECT_NE(records[0].find("[Common] TodoObj::from_js_bridge: "), std::string::npos);
    // This is JsonCpp's own exception text, passed on in the record, so a JsonCpp with other
    // wording would fail here.
    EXPECT_NE(records[0].find("Value is not convertible to Int."), std::string::npos);
}

TEST_F(RecordTodoTest, ReaderCases) {
    struct Case {
        const char* name;
        const char* json;
        void (*check)(const TodoObj&);
        // Number of records this one case must add to the log: 1 when the reader stops at a bad
        // value, 0 when the input is accepted or skipped.
        size_t log_records;
    };
    // Separates three outcomes: a key is skipped, a value is converted, or the read stops. For
    // example, 2147483648 is one above the largest int32, 2147483647, so size keeps 0 and one
    // record is logged, while the sentinel -909192939 is a normal int and is taken without a
    // record.
    const Case cases[] = {
        {"null value keeps every default", "null",
         [](const TodoObj& t) { EXPECT_EQ(t.to_json(), TodoObj().to_json()); }, 0},
        {"array instead of an object fails at the first key", "[1, 2]",
         [](const TodoObj& t) { EXPECT_EQ(t.to_json(), TodoObj().to_json()); }, 1},
        {"absent keys keep defaults", R"({"name": "only"})",
         [](const TodoObj& t) {
             EXPECT_EQ(t.name, "only");
             // An absent key leaves the sentinel in place, unlike an explicit null, which
             // overwrites it in the next case.
             EXPECT_EQ(t.id, INVALID_STRING);
             EXPECT_EQ(t.notice_time, -1);
         },
         0},
        {"null converts: id becomes empty, flag false, number 0",
         R"({"id": null, "deleted": null, "usn": null})",
         [](const TodoObj& t) {
             // A null id therefore ends up empty and not as the sentinel, and a null usn becomes
             // 0, which no longer counts as unset.
             EXPECT_EQ(t.id, "");
             EXPECT_FALSE(t.deleted);
             EXPECT_EQ(t.usn, 0);
         },
         0},
        {"resources as a string leaves []", R"({"resources": "[{\"resource_id\":\"r\"}]"})",
         [](const TodoObj& t) { EXPECT_EQ(t.resources, "[]"); }, 0},
        {"tags as a single string add nothing", R"({"tags": "x"})",
         [](const TodoObj& t) { EXPECT_TRUE(t.tags.empty()); }, 0},
        {"tags of mixed scalars become texts", R"({"tags": ["a", 3, true]})",
         [](const TodoObj& t) { EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "3", "true"})); },
         0},
        {"a tag that is an array fails at tags", R"({"name": "n", "tags": [["a"]], "content": "c"})",
         [](const TodoObj& t) {
             EXPECT_EQ(t.name, "n");
             // The inner array cannot become a text, so nothing is added to tags. The name before
             // it was read, and content after it was not.
             EXPECT_TRUE(t.tags.empty());
             EXPECT_EQ(t.content, INVALID_STRING);
         },
         1},
        {"flag as a string fails", R"({"deleted": "true", "del_parent_id": "x"})",
         [](const TodoObj& t) {
             EXPECT_FALSE(t.deleted);
             EXPECT_EQ(t.del_parent_id, INVALID_STRING);
         },
         1},
        {"int32 out of range fails", R"({"size": 2147483648})",
         [](const TodoObj& t) { EXPECT_EQ(t.size, 0); }, 1},
        {"a page's sentinel notice_time makes the to-do invalid", R"({"notice_time": -909192939})",
         [](const TodoObj& t) { EXPECT_EQ(t.notice_time, INVALID_INT32); }, 0},
    };
    for (const auto& c : cases) {
        // The check functions do not know which case they serve, so the trace adds its name to
        // their failure messages.
        SCOPED_TRACE(c.name);
        // The capture keeps growing across the loop, so the count is taken before the read and
        // subtracted afterwards.
        const size_t before = log.records().size();
        c.check(TodoObj::from_js_bridge(parse(c.json)));
        EXPECT_EQ(log.records().size() - before, c.log_records);
    }
}

TEST_F(RecordTodoTest, ResourcesKeepTheArrayAndBadTextWritesEmpty) {
    const TodoObj t = TodoObj::from_js_bridge(parse(R"({"resources": [{"resource_id": "r1"}]})"));
    Json::Value stored;
    // The member holds JSON text. Parsing it before comparing keeps the test independent of the
    // spacing the serializer chooses.
    ASSERT_TRUE(parse_json(t.resources, stored));
    EXPECT_EQ(stored, parse(R"([{"resource_id": "r1"}])"));
    EXPECT_EQ(t.to_json()["resources"], stored);

    TodoObj bad;
    bad.resources = "not json";
    // The writer falls back to an empty array, so readers of the output find an array under this
    // key even when the stored text is unusable.
    EXPECT_EQ(bad.to_json()["resources"], Json::Value(Json::arrayValue));
    bad.resources = R"({"resource_id": "r"})";  // JSON, but not an array
    EXPECT_EQ(bad.to_json()["resources"], Json::Value(Json::arrayValue));
}

TEST_F(RecordTodoTest, FolderReadsUsnBeforeDeletedAndOrder) {
    // Only id, name and order_by: order_by read, usn stays a sentinel, invalid.
    const TodoFolderObj partial =
        TodoFolderObj::from_database(parse(R"({"id": "f", "name": "n", "order_by": 4})"));
    // The missing usn is passed over and reading continues to order_by. A usn of the wrong type,
    // as below, ends the read instead.
    EXPECT_EQ(partial.order_by, 4);
    EXPECT_EQ(partial.usn, INVALID_INT32);
    EXPECT_FALSE(partial.is_valid());

    // A bad usn stops the reader before deleted and order_by.
    const TodoFolderObj stopped = TodoFolderObj::from_database(
        parse(R"({"id": "f", "name": "n", "usn": "1", "deleted": true, "order_by": 4})"));
    EXPECT_EQ(stopped.name, "n");
    // The input says true and 4 for these two, so the defaults false and 0 show that usn is read
    // before both.
    EXPECT_FALSE(stopped.deleted);
    EXPECT_EQ(stopped.order_by, 0);
    const auto records = log.records();
    // One record in total also means that the earlier partial folder, although invalid, logged
    // nothing.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("TodoFolderObj::from_database: "), std::string::npos);

    const char full[] = R"({"id": "f", "name": "n", "deleted": true, "order_by": 2,
        "modified": true, "modify_time": 3, "create_time": 4, "usn": 5, "is_top": true,
        "top_time": 6})";
    // The numbers from 2 to 6 are all different, so two swapped columns would show in the
    // comparison.
    const TodoFolderObj f = TodoFolderObj::from_database(parse(full));
    EXPECT_TRUE(f.is_valid());
    EXPECT_EQ(f.to_json(), parse(full));

    TodoFolderObj empty_id = f;
    // Changes nothing but the id of a valid folder, so the id alone must cause the refusal.
    empty_id.id = "";
    EXPECT_FALSE(empty_id.is_valid());
}

TEST_F(RecordTodoTest, TemplateTagsAndStopAtSynced) {
    const char full[] =
        R"({"id": "t", "name": "n", "content": "c", "usn": 1, "deleted": false, "synced": true,
            "tags": ["a", "b"]})";
    const TodoTemplateObj t = TodoTemplateObj::from_database(parse(full));
    EXPECT_TRUE(t.is_valid());
    EXPECT_EQ(t.to_json(), parse(full));

    // "yes" is a string, which JsonCpp does not convert to bool. Since tags come after synced in
    // the reading order, the given "a" is not taken over.
    const TodoTemplateObj stopped = TodoTemplateObj::from_database(
        parse(R"({"id": "t", "name": "n", "content": "c", "usn": 1, "synced": "yes",
                  "tags": ["a"]})"));
    EXPECT_FALSE(stopped.synced);
    EXPECT_TRUE(stopped.tags.empty());
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("TodoTemplateObj::from_database: Value is not convertible to bool."),
              std::string::npos);

    // The unary plus turns each lambda into a function pointer. Without it the four lambdas have
    // four different types and the braced list could not be deduced.
    for (auto spoil : {+[](TodoTemplateObj& x) { x.id = ""; },
                       +[](TodoTemplateObj& x) { x.name = INVALID_STRING; },
                       +[](TodoTemplateObj& x) { x.content = INVALID_STRING; },
                       +[](TodoTemplateObj& x) { x.usn = INVALID_INT32; }}) {
        TodoTemplateObj x = t;
        spoil(x);
        EXPECT_FALSE(x.is_valid());
    }
}

TEST_F(RecordTodoTest, TagReaderAndValidity) {
    const KestoTagObj t = KestoTagObj::from_database(parse(R"({"id": "g", "name": "n", "usn": 0})"));
    // A usn of 0 is a real value and passes; what makes a record invalid is the sentinel. The
    // three absent times simply stay 0.
    EXPECT_TRUE(t.is_valid());
    EXPECT_EQ(t.last_use_time, 0);
    EXPECT_EQ(t.create_time, 0);
    EXPECT_EQ(t.modify_time, 0);

    const char full[] = R"({"id": "g", "name": "n", "usn": 3, "deleted": true,
        "last_use_time": 4, "create_time": 5, "modify_time": 6, "modified": true})";
    EXPECT_EQ(KestoTagObj::from_database(parse(full)).to_json(), parse(full));

    // An object has no text form in JsonCpp, so reading name throws. The id before it is kept,
    // while usn stays at its sentinel although the input has 1.
    const KestoTagObj stopped =
        KestoTagObj::from_database(parse(R"({"id": "g", "name": {"x": 1}, "usn": 1})"));
    EXPECT_EQ(stopped.id, "g");
    EXPECT_EQ(stopped.name, INVALID_STRING);
    EXPECT_EQ(stopped.usn, INVALID_INT32);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("KestoTagObj::from_database: "), std::string::npos);

    KestoTagObj x = t;
    x.id = "";
    EXPECT_FALSE(x.is_valid());
    // Starts again from the valid tag, so the empty id from the step above cannot be the cause of
    // the next refusal.
    x = t;
    x.usn = INVALID_INT32;
    EXPECT_FALSE(x.is_valid());
}

}  // namespace
