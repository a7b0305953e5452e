/*
 * Tests the shared helpers that move single fields between JSON and the record types. read_record
 * runs a callback with a RecordReader, returns false at the first value that does not convert and
 * logs that failure once; RecordWriter goes the other way and fills a Json::Value. Most tests are
 * tables of JSON texts run through read_k, which turns a failed read into nullopt, so that
 * failure, an absent key and a converted value can be told apart. The sentinel values and the
 * styled text form are pinned down here too.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/logger.h"
#include "storage/record_common.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;

using kesto::test::LogCapture;

// Reports text that does not parse but still returns, so the remaining cases of a table go on
// running.
Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(parse_json(text, value)) << text;
    return value;
}

// Reads the key "k" of `object_text` with `read`; nullopt when the conversion failed.
template <class T, class Read>
std::optional<T> read_k(const std::string& object_text, T initial, Read read) {
    const Json::Value source = parse(object_text);
    T field = initial;
    // The format "%s" puts the failure's text alone into the log record.
    const bool ok = read_record(source, "test", "%s",
                                [&](const RecordReader& in) { read(in, "k", field); });
    if (!ok) {
        // An absent key is a success and also gives back the initial value, but through the return
        // below and not as nullopt.
        EXPECT_EQ(field, initial) << "a failed read must leave the field alone";
        return std::nullopt;
    }
    return field;
}

// Every test logs into its own file (failed reads write records).
class RecordCommonTest : public ::testing::Test {
protected:
    LogCapture log;
};

TEST_F(RecordCommonTest, Sentinels) {
    // The sentinels are written into JSON like any other value, so their exact text and bits are
    // fixed here. The 32-bit one is -909192939, which is 4294967296 - 909192939 = 0xC9CED115 as an
    // unsigned number.
    EXPECT_EQ(INVALID_STRING, "indicate_a_invalid_string");
    EXPECT_EQ(INVALID_STRING.size(), 25u);
    EXPECT_EQ(static_cast<uint32_t>(INVALID_INT32), 0xC9CED115u);
    EXPECT_EQ(static_cast<uint64_t>(INVALID_INT64), 0xFFFFBE042D10F1BCull);
    EXPECT_EQ(INVALID_INT64, -72549831478852LL);
}

TEST_F(RecordCommonTest, TextConversion) {
    // The lambda gives the reader's member function the callable shape that read_k expects.
    auto text = [](const RecordReader& in, const char* k, std::string& f) { in.text(k, f); };
    // nullopt marks a read that must fail. Null is converted to "", while an absent key or a null
    // source leaves "default" in place.
    const struct {
        const char* json;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"k": "abc"})", "abc"},   {R"({"k": null})", ""},      {R"({"k": 42})", "42"},
        {R"({"k": -7})", "-7"},       {R"({"k": true})", "true"},  {R"({"k": false})", "false"},
        {R"({"k": [1]})", std::nullopt}, {R"({"k": {}})", std::nullopt},
        {R"({"other": 1})", "default"}, {"null", "default"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_k<std::string>(c.json, "default", text), c.expected) << c.json;
    }
    // A real gives the library's own decimal form.
    EXPECT_EQ(read_k<std::string>(R"({"k": 1.5})", "", text), Json::Value(1.5).asString());
}

// Reals lose their fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Each width has its own
// limits: 2147483648 is one above the int32 maximum and fails there but fits the other two, and
// negative numbers fail for uint64. Text fails even when it holds digits.
TEST_F(RecordCommonTest, IntegerConversions) {
    auto i32 = [](const RecordReader& in, const char* k, int32_t& f) { in.int32(k, f); };
    auto i64 = [](const RecordReader& in, const char* k, int64_t& f) { in.int64(k, f); };
    auto u64 = [](const RecordReader& in, const char* k, uint64_t& f) { in.uint64(k, f); };
    const struct {
        const char* json;
        std::optional<int32_t> as_int32;
        std::optional<int64_t> as_int64;
        std::optional<uint64_t> as_uint64;
    } cases[] = {
        {R"({"k": null})", 0, 0, 0},
        {R"({"k": true})", 1, 1, 1},
        {R"({"k": false})", 0, 0, 0},
        {R"({"k": 5})", 5, 5, 5},
        {R"({"k": -1})", -1, -1, std::nullopt},
        {R"({"k": 2.9})", 2, 2, 2},
        {R"({"k": -2.9})", -2, -2, std::nullopt},
        {R"({"k": 2147483647})", 2147483647, 2147483647, 2147483647},
        {R"({"k": -2147483648})", INT32_MIN, INT32_MIN, std::nullopt},
        {R"({"k": 2147483648})", std::nullopt, 2147483648LL, 2147483648ULL},
        {R"({"k": -72549831478852})", std::nullopt, INVALID_INT64, std::nullopt},
        {R"({"k": 18446744073709551615})", std::nullopt, std::nullopt, UINT64_MAX},
        {R"({"k": "12"})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"k": [1]})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"k": {}})", std::nullopt, std::nullopt, std::nullopt},
        {R"({"k": 1e30})", std::nullopt, std::nullopt, std::nullopt},
        {R"({})", 99, 99, 99},
    };
    for (const auto& c : cases) {
        // Starting from 99 keeps an absent key, which leaves 99, apart from null, which gives 0.
        EXPECT_EQ(read_k<int32_t>(c.json, 99, i32), c.as_int32) << c.json;
        EXPECT_EQ(read_k<int64_t>(c.json, 99, i64), c.as_int64) << c.json;
        EXPECT_EQ(read_k<uint64_t>(c.json, 99, u64), c.as_uint64) << c.json;
    }
}

// Any number other than zero is true, and 0.5 shows that it is not cut to an integer first. In
// each row that converts a value, the initial flag is the opposite of the result, so an untouched
// field would be noticed.
TEST_F(RecordCommonTest, FlagConversion) {
    auto flag = [](const RecordReader& in, const char* k, bool& f) { in.flag(k, f); };
    const struct {
        const char* json;
        bool initial;
        std::optional<bool> expected;
    } cases[] = {
        {R"({"k": null})", true, false},     {R"({"k": 0})", true, false},
        {R"({"k": 3})", false, true},        {R"({"k": -1})", false, true},
        {R"({"k": 0.5})", false, true},      {R"({"k": true})", false, true},
        {R"({"k": "true"})", false, std::nullopt}, {R"({"k": []})", false, std::nullopt},
        {R"({})", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_k<bool>(c.json, c.initial, flag), c.expected) << c.json;
    }
}

// A lone scalar, null or an empty object gives an empty list without failing. A nested array or
// object as an element fails the whole read, and since read_k checks the field afterwards, the "a"
// converted before it must not be left there.
TEST_F(RecordCommonTest, TextListConversion) {
    using List = std::vector<std::string>;
    auto list = [](const RecordReader& in, const char* k, List& f) { in.text_list(k, f); };
    const struct {
        const char* json;
        std::optional<List> expected;
    } cases[] = {
        {R"({"k": ["a", 3, true, null]})", List{"a", "3", "true", ""}},
        {R"({"k": []})", List{}},
        {R"({"k": null})", List{}},
        {R"({"k": "a"})", List{}},
        {R"({"k": 5})", List{}},
        {R"({"k": true})", List{}},
        {R"({"k": {}})", List{}},
        {R"({"k": ["a", ["b"]]})", std::nullopt},
        {R"({"k": ["a", {"b": 1}]})", std::nullopt},
        {R"({"k": {"a": "b"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_k<List>(c.json, List{}, list), c.expected) << c.json;
    }
}

// An array is stored as its styled text, with three spaces per level and a newline at the end.
TEST_F(RecordCommonTest, JsonArrayTextConversion) {
    auto arr = [](const RecordReader& in, const char* k, std::string& f) { in.json_array_text(k, f); };
    EXPECT_EQ(read_k<std::string>(R"({"k": [{"resource_id": "r"}]})", "[]", arr),
              "[\n   {\n      \"resource_id\" : \"r\"\n   }\n]\n");
    EXPECT_EQ(read_k<std::string>(R"({"k": []})", "x", arr), "[]\n");
    // Anything but an array counts as no failure and ends as "[]". It has no newline, unlike the
    // "[]\n" that an empty array in the source gives.
    for (const char* json : {R"({"k": "[]"})", R"({"k": null})", R"({"k": {}})", R"({"k": 1})"}) {
        EXPECT_EQ(read_k<std::string>(json, "[]", arr), "[]") << json;
    }
}

TEST_F(RecordCommonTest, ReaderStopsAtFirstFailureAndLogsOnce) {
    struct R {
        std::string a = "A";
        int32_t b = 1;
        std::string c = "C";
    } r;
    // The text "2" is no int32, so a is already replaced, b keeps 1 and c is never read although
    // its value is good.
    const bool ok = read_record(parse(R"({"a": "x", "b": "2", "c": "y"})"), "Kesto::R::from_json",
                                "转换失败:%s", [&](const RecordReader& in) {
                                    in.text("a", r.a);
                                    in.int32("b", r.b);
                                    in.text("c", r.c);
                                });
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.a, "x");
    EXPECT_EQ(r.b, 1);
    EXPECT_EQ(r.c, "C");
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].rfind("(error) ", 0), 0u);
    EXPECT_NE(records[0].find(" [Common] Kesto::R::from_json: 转换失败:"), std::string::npos);

    // A source that is neither an object nor null fails at the first key.
    for (const char* source : {"[1, 2]", "\"text\"", "12"}) {
        // The earlier reads have changed r, so it is reset before each source. The three failures
        // here bring the log from 1 record to 4.
        r = R{};
        EXPECT_FALSE(read_record(parse(source), "f", "%s",
                                 [&](const RecordReader& in) { in.text("a", r.a); }))
            << source;
        EXPECT_EQ(r.a, "A");
    }
    EXPECT_EQ(log.records().size(), 4u);
    // A null source has no keys and is no failure.
    EXPECT_TRUE(read_record(Json::Value(), "f", "%s",
                            [&](const RecordReader& in) { in.text("a", r.a); }));
    EXPECT_EQ(log.records().size(), 4u);
}

TEST_F(RecordCommonTest, WriterTypes) {
    Json::Value v(Json::objectValue);
    // The writer fills v itself, so the checks below read v and not the writer.
    RecordWriter out(v);
    out.text("t", "x");
    // Sentinels are not filtered out on writing; they go out as plain numbers.
    out.int32("i", INVALID_INT32);
    out.int64("l", INVALID_INT64);
    out.uint64("u", UINT64_MAX);
    out.flag("f", true);
    out.text_list("tl", {"a", "b"});
    out.text_list("empty", {});
    // The text is parsed and kept only if it is an array. An object, broken text or a quoted "[]"
    // is written as an empty array, so the key has an array in every one of these cases.
    out.json_array_text("ok", R"([1, "a"])");
    out.json_array_text("object", R"({"a": 1})");
    out.json_array_text("bad", "not json");
    out.json_array_text("string", "\"[]\"");
    EXPECT_TRUE(v["t"].isString());
    EXPECT_EQ(v["i"].asInt(), -909192939);
    EXPECT_EQ(v["l"].asInt64(), -72549831478852LL);
    EXPECT_TRUE(v["u"].isUInt64());
    EXPECT_EQ(v["u"].asUInt64(), UINT64_MAX);
    EXPECT_TRUE(v["f"].isBool());
    EXPECT_EQ(v["tl"].size(), 2u);
    EXPECT_TRUE(v["empty"].isArray());
    EXPECT_EQ(v["ok"].size(), 2u);
    for (const char* key : {"object", "bad", "string"}) {
        EXPECT_TRUE(v[key].isArray()) << key;
        EXPECT_EQ(v[key].size(), 0u) << key;
    }
}

TEST_F(RecordCommonTest, StyledJson) {
    Json::Value v(Json::objectValue);
    v["b"] = 1;
    v["a"] = "x";
    // b was added first but a comes first in the text, because the members are kept sorted by
    // name.
    EXPECT_EQ(styled_json(v), "{\n   \"a\" : \"x\",\n   \"b\" : 1\n}\n");
    EXPECT_EQ(styled_json(Json::Value(Json::arrayValue)), "[]\n");
    Json::Value out;
    EXPECT_FALSE(parse_json("{oops", out));
    // A failed parse leaves the output null, which the readers treat as a source without keys.
    EXPECT_TRUE(out.isNull());
}

}  // namespace
