// Every to-do function before any user is selected (a program of its own: the current user is
// process-wide).

#include <gtest/gtest.h>

#include <string>

#include "bridge/todo_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"

namespace {

TEST(TodoNoUserTest, EveryFunctionAnswersTheModelsText) {
    bridge_test::BridgeHarness h({bridge::RegisterXTodoFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    const std::string record = R"({"id":"r1","name":"n","content":"c","usn":0})";
    const std::vector<std::string> names = h.names();
    ASSERT_EQ(names.size(), 29u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool whole_record = name.find("remote") != std::string::npos ||
                                  name.find("update") != std::string::npos;
        auto r = h.call(name, whole_record ? record : R"({"id":"x","name":"n","newName":"m"})");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        EXPECT_EQ(r.json["desc"], "The Model Layer Was Not Ready, Please Try To Set A User ID");
        EXPECT_FALSE(r.json.isMember("data"));
        EXPECT_TRUE(r.messages.empty());
    }
}

}  // namespace
