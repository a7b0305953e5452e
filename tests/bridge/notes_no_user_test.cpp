// Before any user is selected (a program of its own: the current user is process-wide).

#include <gtest/gtest.h>

#include "bridge/notes_group.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"

namespace {

TEST(NotesNoUserTest, ResourceDirIsEmptyUntilAUserIsSet) {
    bridge_test::BridgeHarness h({bridge::RegisterKestoFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    auto r = h.call("kesto_get_app_resource_dir", "{}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.text, "{\n   \"data\" : \"\",\n   \"ec\" : 0\n}\n");

    ASSERT_TRUE(h.call("set_user_id", R"("555")").flag);
    r = h.call("kesto_get_app_resource_dir", "{}");
    EXPECT_EQ(r.json["data"], h.data_dir() + "/555/note-data/resource");
}

}  // namespace
