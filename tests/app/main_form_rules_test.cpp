// The main window's rules without a window: the stored sign-in, the start decisions, the sizes on
// a work area, the application pop-up's counter and area, and the shared context-menu handler.

#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>

#include "app/config/user_info_store.h"
#include "app/context_menu/page_context_menu.h"
#include "app/shell/main_form_rules.h"

namespace {

using shell::ScreenRect;
using shell::StartDecision;
using shell::WindowSize;

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader reader;
    reader.parse(text, v);
    return v;
}

TEST(MainFormRules, SignInUsability) {
    struct Case {
        const char* record;
        bool usable;
    } cases[] = {
        {R"({"access_token":"t","expiretime":1700000000,"id":7})", true},
        {R"({})", true},                                              // without the keys
        {R"({"access_token":"t"})", true},                            // no "expiretime"
        {R"({"expiretime":5,"id":"x"})", true},                       // no "access_token": not read
        {R"({"access_token":{"a":1},"expiretime":1,"id":1})", false},  // token an object
        {R"({"access_token":"t","expiretime":1,"id":"abc"})", false},  // id a text
        {R"({"access_token":"t","expiretime":"soon","id":1})", false},
        {R"({"access_token":"t","expiretime":1.5e30,"id":1})", false},   // beyond 64 bits
        {R"({"access_token":"t","expiretime":1,"id":4294967296})", false},  // beyond 32 bits
        {R"({"access_token":"t","expiretime":1})", true},               // a missing id reads as 0
        {R"([1,2,3])", false},                                          // not an object
        {R"("text")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(shell::SignInUsable(Parse(c.record)), c.usable) << c.record;
    EXPECT_TRUE(shell::SignInUsable(Json::Value()));  // null: nothing to read
    // The signed-out record holds both keys with the right types.
    EXPECT_TRUE(shell::SignInUsable(UserInfoStore::signed_out_record()));
}

TEST(MainFormRules, StartDecisions) {
    struct Case {
        bool usable;
        bool with_windows;
        const char* autorun_tray;
        StartDecision want;
    } cases[] = {
        {true, true, "1", {true, false, false, false}},   // to the tray
        {true, true, "0", {true, true, false, false}},
        {true, true, "", {true, true, false, false}},
        {true, true, "2", {true, false, false, false}},   // any non-empty text other than "0"
        {true, false, "1", {true, true, false, false}},   // a start by hand always shows
        {false, true, "1", {false, true, true, true}},    // unusable: main and login shown
        {false, false, "", {false, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shell::DecideStart(c.usable, c.with_windows, c.autorun_tray), c.want)
            << c.usable << c.with_windows << "'" << c.autorun_tray << "'";
    // A megabyte of text is no "0" either.
    EXPECT_FALSE(shell::DecideStart(true, true, std::string(1 << 20, 'x')).show_main);
}

TEST(MainFormRules, Sizes) {
    EXPECT_EQ(shell::InitialSize({1366, 768}, false, 100), (WindowSize{1275, 740}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, true, 100), (WindowSize{1275, 740}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, true, 150), (WindowSize{1913, 1110}));
    EXPECT_EQ(shell::InitialSize({1366, 768}, false, 150), (WindowSize{1275, 740}));  // scaling off
    EXPECT_EQ(shell::InitialSize({1920, 1040}, true, 150), (WindowSize{}));          // the skin's size
    EXPECT_EQ(shell::InitialSize({1275, 813}, false, 100), (WindowSize{}));
    EXPECT_EQ(shell::InitialSize({1024, 900}, false, 100), (WindowSize{996, 813}));
    EXPECT_EQ(shell::InitialSize({1280, 813}, false, 100), (WindowSize{}));

    EXPECT_EQ(shell::MinTrackSize({1366, 768}, {1303, 841}), (WindowSize{1275, 768}));
    EXPECT_EQ(shell::MinTrackSize({1920, 1040}, {1303, 841}), (WindowSize{1275, 813}));
    EXPECT_EQ(shell::MinTrackSize({1920, 1040}, {28, 28}), (WindowSize{28, 28}));  // the skin's stays
    EXPECT_EQ(shell::MinTrackSize({1275, 813}, {400, 300}), (WindowSize{400, 300}));
    EXPECT_EQ(shell::MinTrackSize({800, 600}, {0, 0}), (WindowSize{800, 600}));
}

TEST(MainFormRules, QrPopupCounterAndArea) {
    const ScreenRect window{100, 50, 1375, 863};
    const ScreenRect button{400, 0, 440, 32};
    const ScreenRect area = shell::QrPopupArea(window, button);
    EXPECT_EQ(area, (ScreenRect{1022, 82, 1357, 362}));

    shell::QrPopupCounter c;
    EXPECT_TRUE(c.Enter());  // the pointer reaches the button: open
    EXPECT_EQ(c.count(), 1);
    EXPECT_FALSE(c.Click());  // a click while open changes nothing
    EXPECT_EQ(c.count(), 1);
    EXPECT_FALSE(c.Leave(area, 1100, 100));  // leaving into the pop-up keeps it
    EXPECT_EQ(c.count(), 1);
    EXPECT_TRUE(c.Leave(area, 10, 10));  // leaving elsewhere closes it
    EXPECT_EQ(c.count(), 2);
    EXPECT_FALSE(c.Leave(area, 10, 10));
    EXPECT_TRUE(c.Click());  // a click while closed opens again
    EXPECT_EQ(c.count(), 3);
    EXPECT_TRUE(c.Close());
    EXPECT_FALSE(c.Close());
    EXPECT_EQ(c.count(), 4);
    EXPECT_FALSE(c.open());
}

TEST(PageContextMenu, ClearedForPagesAndFrames) {
    for (uint32_t flags : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (bool items : {false, true}) {
            vux_comp::ContextMenuParams params;
            params.type_flags = flags;
            vux_comp::ContextMenuModel model(items ? std::vector<std::string>{"Back", "Reload"}
                                                   : std::vector<std::string>{});
            ClearPageContextMenu(params, model);
            const bool cleared = items && (flags & 3u) != 0;
            EXPECT_EQ(model.GetCount(), items && !cleared ? 2u : 0u) << flags << items;
            EXPECT_EQ(model.changed(), cleared) << flags << items;
        }
    }
}

}  // namespace
