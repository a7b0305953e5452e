// The check-in group's base-data and catalogue functions before any user is selected (a program
// of its own: the current user is process-wide).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/config/app_config.h"
#include "bridge/clock_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

TEST(ClockNoUserTest, StoreFunctionsAnswerTheModelsText) {
    bridge_test::BridgeHarness h({bridge::RegisterXClockFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    const fs::path icons = fs::path(AppConfig::instance().get_app_data_dir()) / "imgs" / "clockicon";
    kesto::test::write_file(icons / "7.png", "png");

    struct Case {
        const char* name;
        const char* params;
        bool data;  // "data" "" all the same
    } cases[] = {
        {"get_clock_data_base_md5", "{}", true},
        {"set_clock_data_base_md5", R"({"md5":"abc"})", true},
        {"clear_clock_base_data", "{}", false},
        {"kesto_insertorupdata_clockicon", R"({"id":1,"category_id":1,"deleted":0,"path":"p"})", false},
        {"kesto_insertorupdata_clockicon_category", R"({"id":1,"deleted":0,"name":"n"})", false},
        {"kesto_insertorupdata_clock_template", R"({"id":1,"title":"t"})", false},
        {"kesto_insertorupdata_clocktemplate_category", R"({"id":1,"deleted":0,"name":"n"})", false},
        {"get_all_clock_icon_obj", "{}", false},
        {"get_all_clock_icon_category_obj", "{}", false},
        {"get_all_template_obj", "{}", false},
        {"get_all_template_category_obj", "{}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = h.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        EXPECT_EQ(r.json["desc"], "The Model Layer Was Not Ready, Please Try To Set A User ID");
        EXPECT_EQ(r.json.isMember("data"), c.data);
        if (c.data) {
            EXPECT_EQ(r.json["data"], std::string(c.params) == "{}" ? "" : "abc");
        }
    }
    // The folder is shared by every user: emptied all the same.
    EXPECT_TRUE(fs::is_directory(icons));
    EXPECT_TRUE(fs::is_empty(icons));

    // The template by id carries the unset template.
    auto t = h.call("kesto_get_clock_template_by_id", R"({"id":1})");
    EXPECT_EQ(t.json["ec"], 77889900);
    EXPECT_EQ(t.json["data"]["title"], "indicate_a_invalid_string");
}

}  // namespace
