// The readers of the to-do records a page passes whole: what they accept, what they refuse, and
// where a value of the wrong type stops the reading.

#include <gtest/gtest.h>

#include <string>

#include "bridge/record_params.h"
#include "storage/record_common.h"
#include "storage/record_todo.h"

namespace {

constexpr char kBad[] = "错误的输入参数";

// One input for a reader: the label names it in a failure trace, and ok is the result the reader
// should return.
struct Case {
    const char* label;
    const char* text;
    bool ok;
};

// Record appears only inside the body and cannot be deduced, so callers name it, while Parse
// follows from the reader passed in.
template <class Record, class Parse>
void RunCases(Parse parse, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh record for each case keeps fields read by one case from reaching the next.
        Record record;
        // Starting from other text shows that the reader writes the error itself, on accepted
        // input too.
        std::string error = "left over";
        EXPECT_EQ(parse(c.text, record, error), c.ok);
        EXPECT_EQ(error, kBad);  // preset, and kept on every refusal here
    }
}

// Name and content only have to be present, since empty strings pass, but the id must not be
// empty. A "usn" of -909192939 is refused just like a missing one.
TEST(TodoParamsTest, TemplateNeedsIdNameContentAndUsn) {
    RunCases<TodoTemplateObj>(bridge::ParseTodoTemplateParam, {
        {"complete", R"({"id":"t1","name":"n","content":"c","usn":3})", true},
        {"empty name and content", R"({"id":"t1","name":"","content":"","usn":0})", true},
        {"no usn", R"({"id":"t1","name":"n","content":"c"})", false},
        {"no content", R"({"id":"t1","name":"n","usn":3})", false},
        {"empty id", R"({"id":"","name":"n","content":"c","usn":3})", false},
        {"usn unset", R"({"id":"t1","name":"n","content":"c","usn":-909192939})", false},
        {"not JSON", "{\"id\":", false},
        {"array root", "[]", false},
        // "usn" comes before "content": a bad "usn" leaves content unset.
        {"usn of the wrong type", R"({"id":"t1","name":"n","usn":"x","content":"c"})", false},
    });
    TodoTemplateObj t;
    std::string error;
    ASSERT_TRUE(bridge::ParseTodoTemplateParam(
        R"({"id":"t","name":"n","content":"c","usn":1,"synced":true,"tags":["a","b"]})", t, error));
    EXPECT_TRUE(t.synced);
    EXPECT_EQ(t.tags, (std::vector<std::string>{"a", "b"}));
    // A wrong "deleted" stops the reading there: "synced" and "tags" after it are not taken.
    ASSERT_TRUE(bridge::ParseTodoTemplateParam(
        R"({"id":"t","name":"n","content":"c","usn":1,"deleted":{"x":1},"synced":true,"tags":["a"]})",
        t, error));
    // The same record held synced = true and two tags from the parse before, so these checks also
    // show that a parse does not keep earlier values.
    EXPECT_FALSE(t.synced);
    EXPECT_TRUE(t.tags.empty());
}

// Unlike a template, neither record needs "content". A root that is valid JSON but no object, such
// as 5, gets the same refusal as text that does not parse.
TEST(TodoParamsTest, FolderAndTagNeedIdNameAndUsn) {
    RunCases<TodoFolderObj>(bridge::ParseTodoFolderParam, {
        {"complete", R"({"id":"f","name":"n","usn":0})", true},
        {"no usn", R"({"id":"f","name":"n"})", false},
        {"no name", R"({"id":"f","usn":0})", false},
        {"id of the wrong type", R"({"id":{"a":1},"name":"n","usn":0})", false},
        {"scalar root", "5", false},
    });
    RunCases<KestoTagObj>(bridge::ParseTagParam, {
        {"complete", R"({"id":"g","name":"n","usn":2})", true},
        {"no usn", R"({"id":"g","name":"n"})", false},
        {"empty id", R"({"id":"","name":"n","usn":2})", false},
        {"not JSON", "tag", false},
    });
    TodoFolderObj f;
    std::string error;
    ASSERT_TRUE(bridge::ParseTodoFolderParam(
        R"({"id":"f","name":"n","usn":1,"modified":true,"modify_time":77,"is_top":"x","top_time":5})", f,
        error));
    EXPECT_TRUE(f.modified);
    // "modify_time" is read before the refused "is_top", so its 77 is kept although the fields
    // after it are not.
    EXPECT_EQ(f.modify_time, 77);
    EXPECT_EQ(f.top_time, 0);  // after the refused "is_top"
}

TEST(TodoParamsTest, TodoItemNeedsEveryRequiredField) {
    const std::string complete =
        R"("name":"n","parent_id":"0000000000000000","template":"","content":"",)"
        R"("del_parent_id":"","priority":0,"notice_time":0,"notice_interval":0,"usn":0)";
    TodoObj todo;
    std::string error;
    EXPECT_TRUE(bridge::ParseTodoItemParam(R"({"id":"a",)" + complete + "}", todo, error));
    EXPECT_FALSE(bridge::ParseTodoItemParam(R"({"id":"",)" + complete + "}", todo, error));
    EXPECT_EQ(error, kBad);
    // Cuts the trailing "usn":0 from the shared text so that the unset value is the only "usn" in
    // the object; a second one could override it and hide the refusal.
    EXPECT_FALSE(bridge::ParseTodoItemParam(R"({"id":"a","usn":-909192939,)" +
                                                complete.substr(0, complete.rfind(",\"usn\"")) + "}",
                                            todo, error));
}

TEST(TodoParamsTest, NotJsonLeavesTheRecordAndNestingTooDeepGivesTheLibraryText) {
    KestoTagObj tag;
    // A marker value: if the reader reset the record before parsing succeeded, the name would be
    // lost.
    tag.name = "kept";
    std::string error;
    EXPECT_FALSE(bridge::ParseTagParam("{", tag, error));
    EXPECT_EQ(tag.name, "kept");

    // 100000 nested arrays go past JsonCpp's nesting limit, where the parser throws instead of
    // returning false.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(bridge::ParseTagParam(deep, tag, error));
    EXPECT_FALSE(error.empty());
    // Only a difference from the usual refusal is required, so the test does not depend on the
    // library's exact wording.
    EXPECT_NE(error, kBad);
}

}  // namespace
