/*
 * Tests the small free functions that the stores use for ids, paths, SQL text, JSON lists, hex
 * output and UTF-8 counting. They work mostly from tables of input and expected result, chosen for
 * the edges: empty values, embedded zero bytes, quotes and non-ASCII text. The JSON list reader
 * gets a second test that uses jsoncpp as its reference, and a round trip ties it to the function
 * that writes such lists. Output parameters are filled beforehand where it matters whether a
 * function replaces or appends.
 */
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "storage/model_helpers.h"

namespace {

TEST(ModelHelpersTest, MakeObjectIdIs32LowerHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = make_object_id();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        // The set drops duplicates, so the size check after the loop proves that all 200 ids were
        // different.
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// A separator is added only if the left part has none at its end and the right part is not empty.
// An empty left part gets one too, so "" and "42.db" give "/42.db", a path from the root.
TEST(ModelHelpersTest, JoinPath) {
    const struct {
        const char* left;
        const char* right;
        const char* expected;
    } cases[] = {
        {"/data/kesto", "42", "/data/kesto/42"},
        {"/data/kesto/", "42", "/data/kesto/42"},
        {"C:\\data\\", "42", "C:\\data\\42"},  // an existing backslash counts as a separator
        {"/data/kesto", "", "/data/kesto"},
        {"/data/kesto/", "", "/data/kesto/"},
        {"", "42.db", "/42.db"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_path(c.left, c.right), c.expected) << c.left << " + " << c.right;
    }
}

// Only double quotes are doubled, so the result fits between double quotes and not between single
// ones. The value is cut at its first zero byte: five bytes with a zero in third place give "ab".
TEST(ModelHelpersTest, SqlEscape) {
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {"a\"b", "a\"\"b"},
        {"", ""},
        {"plain", "plain"},
        {"\"\"", "\"\"\"\""},
        {"it's", "it's"},  // single quotes are not touched
        {std::string("ab\0cd", 5), "ab"},
        {"中\"文", "中\"\"文"},
    };
    for (const auto& c : cases) {
        // The old content has to vanish: sql_escape replaces its output, unlike the JSON list
        // reader below, which appends.
        std::string out = "stale";
        sql_escape(c.value, out);
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

// Only strings directly in the top-level array are taken. Numbers, nulls and nested values are
// passed over without an error, and a text that is not an array adds nothing.
TEST(ModelHelpersTest, JsonTextToStringList) {
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {R"(["a", 1, "b"])", {"seed", "a", "b"}},
        {R"([])", {"seed"}},
        {R"([["x"], {"y": "z"}, null, true, "c"])", {"seed", "c"}},
        {R"({"a": "b"})", {"seed"}},
        {R"("a")", {"seed"}},
        {"not json", {"seed"}},
        {"", {"seed"}},
        {R"(["中文", "it's"])", {"seed", "中文", "it's"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list = {"seed"};  // the list is appended to, not emptied
        json_text_to_string_list(c.text, list);
        EXPECT_EQ(list, c.expected) << c.text;
    }
}

// The lists are read by a streaming parser first; whatever it reads must be what jsoncpp (the
// stores' JSON parser, default settings) reads, and it leaves every other text to jsoncpp.
TEST(ModelHelpersTest, JsonTextToStringListReadsAsJsoncppDoes) {
    std::string deep(70, '[');
    deep += std::string(70, ']');
    const std::string texts[] = {
        string_list_to_json_text({"a", "b", "a"}),
        string_list_to_json_text(std::vector<std::string>(30, "a long tag to wrap the lines")),
        string_list_to_json_text({"工作", "家"}),
        string_list_to_json_text({"say \"hi\"", "back\\slash", "tab\there", "/"}),
        "[]", "[ ]", "  [\n\"x\" ,\"y\"\t]  \r\n", "[\"\"]", "[\"a\", 1, -0.5e3, \"b\"]",
        "[\"a\", null, true, false, {\"k\": \"v\"}, [\"in\"]]", "[\"a\" /* note */]",
        "[\"a\"] // note", "[\"a\"] trailing", "[\"a\",]", "[,\"a\"]", "[\"a\" \"b\"]", "[\"a\"",
        "[\"unterminated]", "\xEF\xBB\xBF[\"bom\"]", "{\"a\":1}", "\"a\"", "7", "", "not json",
        std::string("[\"nul\0byte\"]", 12), "[\"a\"]\0", "[\"ctl\x01\"]", "[\"\\u0061\\u00e9\"]",
        "[\"\\u0000\"]", "[\"\\ud83d\\ude00\"]", "[\"\\ud83d\"]", "[\"\\ud83dx\"]",
        "[\"\\ude00\"]", "[\"\\ud83d\\u0041\"]", "[\"\\x\"]", "[\"\xff\xfe raw\"]", "[1e999, \"n\"]",
        "[01, \"n\"]", "['single']", "[\"a\", NaN]", deep, "[\"top\", " + deep + "]",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::vector<std::string> expected = {"seed"};
        Json::Value value;
        // newCharReader hands over a raw pointer that the caller must delete, which the unique_ptr
        // does.
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        // jsoncpp can throw as well as return false. In either case expected stays at "seed", so
        // the function under test must add nothing and must not let an exception out.
        try {
            if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr) &&
                value.isArray()) {
                for (const Json::Value& element : value)
                    if (element.isString()) expected.push_back(element.asString());
            }
        } catch (const std::exception&) {
        }
        std::vector<std::string> list = {"seed"};
        json_text_to_string_list(text, list);
        EXPECT_EQ(list, expected);
    }
}

// Compares exact text, including the spaces, the three-space indent and the final newline, so a
// change of writer or its settings shows up here.
TEST(ModelHelpersTest, ListsToStyledJsonText) {
    EXPECT_EQ(string_list_to_json_text({}), "[]\n");
    EXPECT_EQ(string_list_to_json_text({"a", "b\"c"}), "[ \"a\", \"b\\\"c\" ]\n");
    EXPECT_EQ(resource_ids_to_json({}), "[]\n");
    EXPECT_EQ(resource_ids_to_json({"r1", "r2"}),
              "[\n   {\n      \"resource_id\" : \"r1\"\n   },\n"
              "   {\n      \"resource_id\" : \"r2\"\n   }\n]\n");
    // Round trip through the reader.
    std::vector<std::string> back;
    // The empty string is part of the round trip because it must come back as an element and not
    // be lost.
    json_text_to_string_list(string_list_to_json_text({"x", "中文", ""}), back);
    EXPECT_EQ(back, (std::vector<std::string>{"x", "中文", ""}));
}

// Two upper-case digits per byte with the leading zero kept, so 0x0F gives "0F". Object ids, in
// contrast, use lower case.
TEST(ModelHelpersTest, BytesToHex) {
    const struct {
        std::vector<unsigned char> bytes;
        const char* expected;
    } cases[] = {
        {{0x00, 0x0F, 0xAB}, "000FAB"},
        {{}, ""},
        {{0xFF}, "FF"},
        {{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, "123456789ABCDEF0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bytes_to_hex(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

// Counts characters and not bytes: "a" followed by C3 A9 is three bytes but two characters, and
// the emoji's four bytes count once.
TEST(ModelHelpersTest, Utf8CharCount) {
    const struct {
        std::string text;
        int32_t expected;
    } cases[] = {
        {"", 0},
        {"a\xC3\xA9", 2},
        {"中文", 2},
        {"😀x", 2},
        {std::string("ab\0cd", 5), 2},  // stops at the first zero byte
        {"\x80\x80", 0},                 // continuation bytes alone count nothing
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_char_count(c.text), c.expected) << c.text;
}

// Paths of two characters and of none are refused by returning false, with either value of the
// last argument.
TEST(ModelHelpersTest, RunElevatedRefusesShortPaths) {
    EXPECT_FALSE(run_elevated(u"ab", u"", true));
    EXPECT_FALSE(run_elevated(u"", u"--x", false));
}

}  // namespace
