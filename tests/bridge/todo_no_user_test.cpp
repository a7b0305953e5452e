// Every to-do function before any user is selected (a program of its own: the current user is
// process-wide).

#include <gtest/gtest.h>

#include <string>

#include "base/messages/app_message.h"
#include "bridge/todo_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"

namespace {

constexpr char kNotReady[] = "The Model Layer Was Not Ready, Please Try To Set A User ID";

// Calls each registered to-do function once with no user set and expects one failing reply that
// carries the model's text. Only the to-do group is registered, so the names the harness returns
// are the list under test.
TEST(TodoNoUserTest, EveryFunctionAnswersTheModelsText) {
    bridge_test::BridgeHarness h({bridge::RegisterXTodoFunctions});
    // The loop depends on this state. A user id set earlier in the same process would send the
    // calls down other paths, so the test stops here if one is present.
    ASSERT_EQ(model_instance()->user_id(), "");
    // Carries enough fields for the readers that take a whole record to accept it, so the failure
    // comes from the model and not from the parameter check.
    const std::string record = R"({"id":"r1","name":"n","content":"c","usn":0,"parent_id":"p",)"
                               R"("template":"","del_parent_id":"","priority":1,"notice_interval":0})";
    const std::vector<std::string> names = h.names();
    // Pins the size of the group: a function added or lost fails here, and an empty list cannot
    // pass by skipping the loop.
    ASSERT_EQ(names.size(), 45u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool whole_record = name.find("remote") != std::string::npos ||
                                  name.find("update") != std::string::npos ||
                                  name == "xtodo_todo_item_save";
        // The small object also serves the attribute setter. Its "content" key picks the content
        // row, which is why that function's text below starts with the set_content tag.
        auto r = h.call(name, whole_record ? record
                                           : R"({"id":"x","name":"n","newName":"m","content":"c"})");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        // The attribute setter puts its row's tag in front.
        EXPECT_EQ(r.json["desc"], name == "kesto_set_todo_attribute" ? std::string("[待办set_content]") + kNotReady
                                                                     : std::string(kNotReady));
        EXPECT_FALSE(r.json.isMember("data"));
        // The list queries still name themselves.
        const bool list = name == "xtodo_find_all_todo_item" || name == "xtodo_find_all_todo_itemx" ||
                          name == "find_all_todo_item_from_time";
        EXPECT_EQ(r.json.isMember("caller"), list) << r.text;
        // Only a trash clears a reminder without a user.
        EXPECT_EQ(r.messages.size(), name == "xtodo_todo_item_trash" ? 1u : 0u);
    }
}

// Each row of the attribute setter alone: its own tag before the model's text.
TEST(TodoNoUserTest, AttributeRowsFailBehindTheirTags) {
    bridge_test::BridgeHarness h({bridge::RegisterXTodoFunctions});
    // Most rows also carry a key of a later row, which fixes the precedence: with "priority" and
    // "completion" both present, set_priority answers.
    const std::pair<const char*, const char*> rows[] = {
        {R"("template_id":"t","priority":1)", "[待办set_template]"},
        {R"("tags":[],"priority":1)", "[待办set_tags]"},
        {R"("priority":1,"completion":1)", "[待办set_priority]"},
        {R"("completion":1,"notice_time":1)", "[待办set_completion]"},
        {R"("notice_time":1,"is_top":true)", "[待办set_noticetime]"},
        {R"("is_top":true,"content":"c")", "[待办set_top]"},
        {R"("res_ref_list":[],"content":"c")", "[待办set_resources]"},
        {R"("content":"c","size":1)", "[待办set_content]"},
        {R"("size":1,"content_words":1)", "[待办set_size]"},
        {R"("content_words":1)", "[待办set_content_words]"},
    };
    for (const auto& [keys, tag] : rows) {
        SCOPED_TRACE(keys);
        // The keys are spliced in after the id, so the last row sends
        // {"id":"x","content_words":1}.
        auto r = h.call("kesto_set_todo_attribute", std::string(R"({"id":"x",)") + keys + "}");
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        EXPECT_EQ(r.json["desc"], std::string(tag) + kNotReady);
    }
}

}  // namespace
