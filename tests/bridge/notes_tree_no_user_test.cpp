// The note-tree functions before any user is selected (a program of its own: the current user is
// process-wide).

#include <gtest/gtest.h>

#include "bridge/notes_group.h"
#include "model/model_error.h"
#include "model/model_instance.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/notes_tree_cases.h"

namespace {

TEST(NotesTreeNoUserTest, EveryFunctionAnswersTheModelsNotReadyStatus) {
    bridge_test::BridgeHarness h({bridge::RegisterKestoFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    for (const auto& c : bridge_test::NoteTreeRowCases()) {
        SCOPED_TRACE(c.name);
        const auto r = h.call(c.name, c.params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], kModelNotReadyCode);
        // The attribute setter puts its row's tag before a failure.
        const std::string tag =
            c.name == std::string("kesto_set_attribute") ? "[笔记set_content_changed]" : "";
        EXPECT_EQ(r.json["desc"], tag + kModelNotReadyMessage);
    }
}

}  // namespace
