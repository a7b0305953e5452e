// Bad note and notebook records through the record functions of the notes group: every field of a
// wrong type (the reader stops at the failing key and logs it, the validity test decides), huge
// contents, awkward ids and names, numbers out of range, and attribute lists of the wrong shape.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <json/json.h>

#include "bridge/notes_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "storage/note_db.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

using bridge_test::text_of;

Json::Value base_note(const std::string& id) {
    Json::Value note = parse(R"({"id":"","title":"t","author":"","usn":0,"parent_id":")" +
                 Kesto::DEFAULT_BOOK_ID +
                 R"(","del_parent_id":"","tags":[],"source_url":"","is_top":false,"top_time":0,)"
                 R"("create_time":1,"modify_time":1,"size":0,"trash":false,"deleted":false,)"
                 R"("modified":false,"content_words":0,"check_sum":"","content_changed":false,)"
                 R"("resources":"[]","content":"c"})");
    note["id"] = id;
    return note;
}

Json::Value base_book(const std::string& id) {
    Json::Value book = parse(R"({"id":"","name":"b","parent_id":")" + Kesto::LOGIC_ROOT_ID +
                 R"(","usn":0,"size":0,"is_top":false,"create_time":1,"top_time":0,)"
                 R"("deleted":false,"modified":false,"modify_time":1})");
    book["id"] = id;
    return book;
}

// Values of the wrong type for a field of each kind.
std::vector<std::string> wrong_values(const Json::Value& field) {
    if (field.isString()) return {"[1]", R"({"a":1})"};
    if (field.isBool()) return {R"("yes")", "[]", R"({"a":1})"};
    if (field.isArray()) return {R"({"a":1})", "[[1,[2]]]", "[{}]"};
    return {R"("s")", "[]", "1e400", "18446744073709551616", "-9223372036854775809"};
}

class NotesRecordInputTest : public ::testing::Test {
protected:
    NotesRecordInputTest() { EXPECT_TRUE(h_.call("set_user_id", R"("70001")").flag); }
    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
};

TEST_F(NotesRecordInputTest, AWrongTypedFieldStopsTheReaderAndTheValidityTestDecides) {
    struct Fn {
        const char* name;
        bool note;
        const char* wrapper;  // the record goes under this key ("" for the whole text)
    };
    const Fn fns[] = {
        {"kesto_create_file_with_obj", true, ""},   {"kesto_upsert_file_synchronous", true, ""},
        {"kesto_update_file", true, ""},            {"kesto_delete_file", true, "file_obj"},
        {"kesto_create_directory_with_obj", false, ""}, {"kesto_upsert_directory", false, ""},
        {"kesto_delete_direcory", false, "book_obj"},
    };
    int n = 0;
    int refused = 0;
    for (const Fn& fn : fns) {
        const Json::Value base = fn.note ? base_note("bad-n") : base_book("bad-b");
        for (const std::string& key : base.getMemberNames()) {
            for (const std::string& wrong : wrong_values(base[key])) {
                SCOPED_TRACE(std::string(fn.name) + " " + key + "=" + wrong);
                Json::Value record = base;
                record[key] = 0;  // a placeholder, replaced in the text below
                std::string text = text_of(record);
                const std::string slot = "\"" + key + "\" : 0";
                text.replace(text.find(slot), slot.size(), "\"" + key + "\" : " + wrong);
                if (*fn.wrapper) text = std::string("{\"") + fn.wrapper + "\":" + text + "}";
                const CallResult r = h_.call(fn.name, text);
                ASSERT_EQ(r.reply_count, 1);
                ASSERT_TRUE(r.json.isObject()) << r.text;
                // The record's own reader stops at the failing key; what it read then decides.
                Json::Value parsed;
                const bool parses = bridge::ParseJson(text, parsed);
                if (*fn.wrapper) parsed = parsed[fn.wrapper];
                const bool valid = parses && fn.note ? Kesto::FileObject::from_json(parsed).is_valid()
                                           : parses && Kesto::NoteBookObject::from_json(parsed).is_valid();
                if (!valid) {
                    EXPECT_EQ(r.json, parse(R"({"desc":"错误的输入参数","ec":87})"));
                    EXPECT_EQ(r.loops_used.count("noteasio"), 0u);
                } else {
                    EXPECT_EQ(r.loops_used.count("noteasio"), 1u);
                }
                refused += valid ? 0 : 1;
                ++n;
            }
        }
    }
    EXPECT_GT(n, 200);
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, n);  // some wrong keys come after everything the validity test needs
    EXPECT_FALSE(h_.log().matching("FileObject").empty());
}

TEST_F(NotesRecordInputTest, HugeContentAwkwardIdsAndNumbersAtTheirLimits) {
    h_.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts on a busy machine or a sanitizer
    // A 16 MiB content travels whole.
    Json::Value big = base_note("big-note");
    big["content"] = std::string(16u << 20, 'z');
    ASSERT_TRUE(h_.call("kesto_create_file_with_obj", text_of(big)).flag);
    const CallResult back = h_.call("kesto_get_file_object_with_id", R"("big-note")");
    EXPECT_EQ(back.json["data"]["content"].asString().size(), 16u << 20);

    // Ids and names with separators and quotes are kept as texts; ids that are not UTF-8 are
    // refused by the store, with one answer.
    for (const std::string& odd : {std::string("a/b"), std::string("a\\b"), std::string("it's \"q\""),
                                   std::string("../..")}) {
        SCOPED_TRACE(odd);
        Json::Value note = base_note(odd);
        note["title"] = odd;
        const CallResult made = h_.call("kesto_create_file_with_obj", text_of(note));
        ASSERT_TRUE(made.flag) << made.text;
        const CallResult read = h_.call("kesto_get_file_object_with_id", text_of(Json::Value(odd)));
        EXPECT_EQ(read.json["data"]["title"], odd) << read.text;
        Json::Value book = base_book("book " + odd);
        book["name"] = odd;
        EXPECT_EQ(h_.call("kesto_create_directory_with_obj", text_of(book)).reply_count, 1);
    }
    for (const char* bad_utf8 : {R"("id":"\xff\xfe")", R"("title":"\xc3(")"}) {
        SCOPED_TRACE(bad_utf8);
        std::string text = text_of(base_note("utf8-note"));
        text.insert(1, std::string(bad_utf8) + ",");
        const CallResult r = h_.call("kesto_upsert_file", text);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.json.isObject());
    }

    // Serial numbers and times: the limits of their types pass, beyond them the reader stops.
    struct Limit {
        const char* key;
        const char* value;
        bool accepted;
    };
    const Limit limits[] = {
        {"usn", "2147483647", true},  {"usn", "2147483648", false},
        {"usn", "-2147483649", false}, {"create_time", "9223372036854775807", true},
        {"modify_time", "-9223372036854775808", true}, {"modify_time", "9223372036854775808", false},
        {"size", "18446744073709551615", true}, {"size", "-1", false},
    };
    int i = 0;
    for (const Limit& l : limits) {
        SCOPED_TRACE(std::string(l.key) + "=" + l.value);
        Json::Value note = base_note("limit-" + std::to_string(i++));
        note[l.key] = 0;
        std::string text = text_of(note);
        const std::string slot = "\"" + std::string(l.key) + "\" : 0";
        text.replace(text.find(slot), slot.size(), "\"" + std::string(l.key) + "\" : " + l.value);
        const CallResult r = h_.call("kesto_create_file_with_obj", text);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.json["ec"] != 87, l.accepted) << r.text;
    }
}

TEST_F(NotesRecordInputTest, AttributeListsOfTheWrongShapeAreRefused) {
    ASSERT_TRUE(h_.call("kesto_create_file_with_obj", text_of(base_note("attr-note"))).flag);
    struct Case {
        const char* key;
        const char* value;
        int ec;  // 87: refused before anything is posted
    };
    const Case cases[] = {
        {"tag_id_list", R"([{"a":1}])", 87},   {"tag_id_list", "[[1]]", 87},
        {"tag_id_list", R"([["a",["b"]]])", 87}, {"tag_id_list", R"({"a":1})", 87},
        {"res_ref_list", "[[1]]", 87},          {"res_ref_list", R"([["a",["b"]]])", 87},
        {"res_ref_list", R"([{"a":1}])", 0},    // an element without "resource_id" gives ""
        {"res_ref_list", R"({"a":1})", 1},      // only an array counts: no attribute at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        const CallResult r = h_.call(
            "kesto_set_attribute",
            std::string(R"({"id":"attr-note","is_file":true,")") + c.key + "\":" + c.value + "}");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_EQ(r.json["ec"], c.ec) << r.text;
        EXPECT_EQ(r.loops_used.count("noteasio"), c.ec == 87 ? 0u : 1u);
    }
    // Shapes read as empty lists: the attribute is set to an empty list.
    EXPECT_TRUE(h_.call("kesto_set_attribute",
                        R"({"id":"attr-note","is_file":true,"tag_id_list":{}})").flag);
    EXPECT_EQ(h_.call("kesto_get_file_object_with_id", R"("attr-note")").json["data"]["tags"],
              Json::Value(Json::arrayValue));
}

}  // namespace
