// The login windows' rules without a window: the QQ/WeChat window's placement, the guide's steps
// and keys, and which first runs show the guide.

#include <gtest/gtest.h>

#include <json/reader.h>

#include "app/login/login_rules.h"

namespace {

using login::GuideKey;
using login::GuideSteps;
using login::Placement;
using login::WindowRect;

TEST(LoginRules, QQWechatPlacement) {
    const struct {
        WindowRect over;
        int32_t width, height;
        Placement want;
    } cases[] = {
        {{100, 100, 900, 700}, 400, 300, {300, 216, 400, 368}},
        // An owner near the corner: the window would start off the screen.
        {{0, 0, 200, 100}, 400, 300, {0, 0, 400, 368}},
        {{-300, -200, 100, 100}, 400, 300, {0, 0, 400, 368}},
        {{-50, 20, 250, 120}, 100, 10, {50, 31, 100, 78}},
        // Odd sizes truncate toward zero.
        {{0, 0, 901, 701}, 401, 301, {250, 166, 401, 369}},
        // The centre of a window placed before stays where it was (a reload over its own frame).
        {{300, 216, 700, 584}, 400, 300, {300, 216, 400, 368}},
        {{300, 216, 700, 584}, 200, 100, {400, 316, 200, 168}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(login::PlaceQQWechatWindow(c.over, c.width, c.height), c.want)
            << c.over.left << "," << c.over.top << " " << c.width << "x" << c.height;
    }
}

TEST(LoginRules, GuideSteps) {
    GuideSteps::Reset();
    EXPECT_EQ(GuideSteps::Current(), 0);
    for (int32_t page = 1; page <= 7; ++page) {
        const GuideSteps::Advance a = GuideSteps::Next();
        EXPECT_EQ(a.select, page);
        EXPECT_FALSE(a.close) << page;
    }
    EXPECT_EQ(GuideSteps::Current(), 7);
    EXPECT_TRUE(GuideSteps::Next().close);  // the eighth advance
    // A new guide starts at the first page and needs eight advances again.
    GuideSteps::Reset();
    EXPECT_EQ(GuideSteps::Current(), 0);
    EXPECT_EQ(GuideSteps::Next().select, 1);
    GuideSteps::Reset();

    EXPECT_EQ(login::GuideKeyAction(27), GuideKey::kClose);
    EXPECT_EQ(login::GuideKeyAction(9), GuideKey::kAdvance);
    for (uint32_t key : {uint32_t('A'), uint32_t('Z'), 13u, 32u, 39u, 0u}) EXPECT_EQ(login::GuideKeyAction(key), GuideKey::kNothing) << key;
}

TEST(LoginRules, WhichFirstRunsShowTheGuide) {
    const auto record = [](const char* text) {
        Json::Value v;
        Json::Reader().parse(text, v);
        return v;
    };
    const struct {
        const char* user_id;
        const char* record;
        bool folder_existed;
        bool show;
    } cases[] = {
        {"5", R"({"first_login":1})", true, true},
        {"5", R"({"first_login":"1"})", true, true},
        {"5", R"({"first_login":0})", true, false},
        {"5", R"({"first_login":"0"})", false, false},
        {"5", R"({})", true, true},                  // missing reads as ""
        {"5", R"({"first_login":{}})", true, true},  // a member of another type counts as absent
        {"5", R"({"first_login":[0]})", true, true},
        {"5", "[]", true, true},
        {"-100", R"({"first_login":0})", false, true},
        {"-100", R"({"first_login":0})", true, false},
        {"", R"({"first_login":1})", false, false},
        {"", R"({})", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(login::ShouldShowGuide(c.user_id, record(c.record), c.folder_existed), c.show)
            << c.user_id << " " << c.record << " " << c.folder_existed;
    }
}

}  // namespace
