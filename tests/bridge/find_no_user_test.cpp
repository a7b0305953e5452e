// The search group before any user is selected (a program of its own: the current user is
// process-wide): the searches answer the model's text, the text services work.

#include <gtest/gtest.h>

#include <string>

#include "bridge/find_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"

namespace {

TEST(FindNoUserTest, SearchesAnswerTheModelsTextServicesWork) {
    bridge_test::BridgeHarness h({bridge::RegisterXFindFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    for (const char* name : {"xfind_key_word_in_tags", "xfind_who_has_the_tag",
                             "xfind_note_key_word_in_title", "xfind_todo_key_word_in_title"}) {
        SCOPED_TRACE(name);
        auto r = h.call(name, R"({"keyWord":"a","tagId":"t"})");
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 77889900);
        EXPECT_EQ(r.json["desc"], "The Model Layer Was Not Ready, Please Try To Set A User ID");
        EXPECT_FALSE(r.json.isMember("data"));
    }
    auto md5 = h.call("xutils_calc_text_md5", R"({"text":"abc"})");
    EXPECT_TRUE(md5.flag);
    EXPECT_EQ(md5.json["data"], "900150983cd24fb0d6963f7d28e17f72");
    auto words = h.call("xutils_calc_text_words", R"({"text":"abc"})");
    EXPECT_TRUE(words.flag);
    EXPECT_EQ(words.json["data"], 3);
    auto uuid = h.call("xutils_make_uuid", "");
    EXPECT_TRUE(uuid.flag);
    EXPECT_EQ(uuid.json["data"].asString().size(), 32u);
}

}  // namespace
