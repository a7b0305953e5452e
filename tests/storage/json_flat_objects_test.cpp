// The streaming read of batch texts must give what jsoncpp's reader gives, or leave the text to it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <json/json.h>

#include "storage/json_flat_objects.h"

namespace {

// Each text read both ways; `fast` says whether the streaming read must take it.
struct Case {
    // A std::string and not a char pointer, so that a text can hold zero bytes. The two cases
    // built with an explicit length, 18 and 10, need this: from the plain literal the text would
    // end at its first zero byte.
    std::string text;
    bool fast;
};

// Built at run time, because the first two texts come from jsoncpp's own writers and one is
// assembled from repeated brackets. A new text needs the right flag: true only if the streaming
// read must take it itself.
std::vector<Case> cases() {
    Json::Value batch(Json::arrayValue);
    for (int i = 0; i < 3; ++i) {
        Json::Value item;
        item["id"] = "i" + std::to_string(i);
        item["money"] = 100 + i;
        // Raw UTF-8, quotes, a backslash and a tab in one value, so that the written text contains
        // escapes the streaming read has to undo.
        item["remark"] = "备注 \"quoted\" back\\slash\ttab";
        item["deleted"] = false;
        item["resource_path"] = Json::Value();
        batch.append(item);
    }
    // Forty arrays inside each other as the value of "a". A member's value may not be an array
    // here, so the text has to be left to jsoncpp.
    std::string deep = "[{\"a\":" + std::string(40, '[') + std::string(40, ']') + "}]";
    return {
        // the page's texts: written compactly or styled
        {Json::FastWriter().write(batch), true},
        {Json::StyledWriter().write(batch), true},
        {"[]", true},
        {" [ ] ", true},
        {"[{}]", true},
        {"[{}, {\"a\":1}]", true},
        // integers where jsoncpp switches between its signed and unsigned kinds, and the limits
        {R"([{"a":0,"b":-0,"c":2147483647,"d":2147483648,"e":-2147483648,"f":-2147483649}])", true},
        {R"([{"a":4294967295,"b":4294967296,"c":9223372036854775807,"d":9223372036854775808}])", true},
        {R"([{"a":18446744073709551615,"b":-9223372036854775808}])", true},
        {R"([{"a":true,"b":false,"c":null,"d":""}])", true},
        // a repeated name: the last value counts
        {R"([{"id":"a","money":1,"id":"b"}])", true},
        // escapes, surrogate pairs, raw bytes that are not UTF-8
        {R"([{"a":"\u0061\u00e9\u4e2d\/\b\f\n\r\t"}])", true},
        {R"([{"a":"\ud83d\ude00","b":"\ude00"}])", true},
        {"[{\"a\":\"\xff\xfe raw\"}]", true},
        {R"([{"\u00e9":"key escaped"}])", true},
        // everything else is jsoncpp's to read
        {R"([{"a":1.5}])", false},
        {R"([{"a":1e3}])", false},
        {R"([{"a":-0.0}])", false},
        {R"([{"a":18446744073709551616}])", false},
        {R"([{"a":-9223372036854775809}])", false},
        {R"([{"a":1e999}])", false},
        {R"([{"a":01}])", false},
        {R"([{"a":[1]}])", false},
        {R"([{"a":{}}])", false},
        {R"([{"x":{"y":1},"x":2}])", false},
        {R"([null])", false},
        {R"([{"a":1},5])", false},
        {R"([{"a":1},"text"])", false},
        {R"([{"a":1},[]])", false},
        {R"({"a":1})", false},
        {R"("a")", false},
        {"7", false},
        {"", false},
        {"not json", false},
        {R"([{"a":1}] trailing)", false},
        {R"([{"a":1}] // note)", false},
        {R"([{"a":1 /* note */}])", false},
        {R"([{"a":1},])", false},
        {R"([{"a":1,}])", false},
        {R"([{"a":1})", false},
        {R"([{'a':1}])", false},
        {R"([{a:1}])", false},
        {"\xEF\xBB\xBF[{\"a\":1}]", false},
        {R"([{"a":"\u0000"}])", false},
        {R"([{"\u0000":1}])", false},
        {std::string("[{\"a\":\"nul\0byte\"}]", 18), false},
        {std::string("[{\"a\":1}]\0", 10), false},
        {"[{\"a\":\"ctl\x01\"}]", false},
        {R"([{"a":"\ud83d"}])", false},
        {R"([{"a":"\ud83d\u0041"}])", false},
        {R"([{"a":"\x"}])", false},
        {R"([{"a":NaN}])", false},
        {deep, false},
    };
}

// Accepted texts are compared in both directions: each name the streaming read found must exist
// for jsoncpp, and each name jsoncpp kept must be found with the same kind and value.
TEST(JsonFlatObjectsTest, ReadsAsJsoncppReaderDoesOrLeavesTheTextToIt) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.text);
        // Starts with one element in the list, so that the checks below also prove that the call
        // drops old contents, whether it takes the text or not.
        std::vector<FlatJsonObject> flat = {FlatJsonObject()};
        const bool read = read_flat_json_objects(c.text, flat);
        EXPECT_EQ(read, c.fast);
        if (!read) {
            EXPECT_TRUE(flat.empty());  // nothing half-read is left behind
            continue;
        }
        Json::Value root;
        ASSERT_TRUE(Json::Reader().parse(c.text, root));
        ASSERT_TRUE(root.isArray());
        // Must stop the test on a mismatch, since the loop below indexes flat with jsoncpp's
        // positions.
        ASSERT_EQ(flat.size(), root.size());
        for (Json::ArrayIndex i = 0; i < root.size(); ++i) {
            const Json::Value& element = root[i];
            ASSERT_TRUE(element.isObject());
            for (const FlatJsonObject::Member& member : flat[i].members())
                EXPECT_TRUE(element.isMember(member.first)) << member.first;
            // For the text with "id" twice jsoncpp keeps one "id" with the value "b", so find must
            // return the later of the two values.
            for (const std::string& name : element.getMemberNames()) {
                SCOPED_TRACE(name);
                const Json::Value* value = flat[i].find(name.data(), name.data() + name.size());
                ASSERT_NE(value, nullptr);
                // The kind is checked as well as the number: jsoncpp reads 2147483647 as a signed
                // integer but 2147483648 as an unsigned one.
                EXPECT_EQ(value->type(), element[name].type());
                EXPECT_EQ(*value, element[name]);
                if (value->isString()) {
                    EXPECT_EQ(value->asString(), element[name].asString());
                }
            }
        }
    }
}

// The names are chosen to be beginnings of each other: "i" and "ident" start existing names
// without being members, and "id" starts "identity". The empty name is a legal member as well.
TEST(JsonFlatObjectsTest, FindMatchesWholeNamesOnly) {
    std::vector<FlatJsonObject> flat;
    ASSERT_TRUE(read_flat_json_objects(R"([{"id":"a","identity":"b","":"empty"}])", flat));
    const auto find = [&](const std::string& name) {
        const Json::Value* value = flat[0].find(name.data(), name.data() + name.size());
        // A missing member gets a text of its own, so it can't be confused with a member whose
        // value is empty.
        return value ? value->asString() : std::string("(none)");
    };
    EXPECT_EQ(find("id"), "a");
    EXPECT_EQ(find("identity"), "b");
    EXPECT_EQ(find(""), "empty");
    EXPECT_EQ(find("i"), "(none)");
    EXPECT_EQ(find("ident"), "(none)");
}

}  // namespace
