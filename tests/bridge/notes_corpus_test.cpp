// Bad input over every registered function of the notes group: exactly one reply per call, valid
// JSON, 87 where the parameters are refused, and no window message the function does not post.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "bridge/notes_group.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

struct Expectation {
    std::vector<std::string> keys;  // keys the function reads
    std::set<uint32_t> may_post;    // messages it may post
};

TEST(NotesCorpusTest, EveryRowAnswersOnceAndPostsOnlyWhatItMay) {
    BridgeHarness h({bridge::RegisterKestoFunctions});
    h.set_trace_capture(false);  // the product's default: no trace text is made
    h.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts under the sanitizers
    AppConfig::instance().set("show_deskwidget", "0");
    const std::map<std::string, Expectation> rows = {
        {"ShowMessageBox", {{}, {}}},
        {"set_app_data_dir", {{}, {UM_MOVE_DATA_BEGIN}}},
        {"kesto_get_app_resource_dir", {{}, {}}},
        {"set_user_id", {{}, {UM_SET_MASK}}},
        {"set_host", {{"host"}, {}}},
        {"xutils_showline", {{"lines"}, {}}},
        // One key each: the notes store syncs every write to disk.
        {"kesto_get_root_version", {{"usn_type"}, {}}},
        {"kesto_set_root_version", {{"usn"}, {}}},
        {"kesto_get_root_entry", {{}, {}}},
        {"kesto_get_all_file_objects", {{}, {}}},
        {"kesto_get_all_dir_objects", {{}, {}}},
        {"kesto_list_sub_files_and_dirs", {{}, {}}},
        {"kesto_file_path_exist_with_id", {{}, {}}},
        {"kesto_did_note_name_exists", {{"parent_id"}, {}}},
        {"kesto_did_book_name_exists", {{"name"}, {}}},
        {"kesto_get_file_object_with_id", {{}, {}}},
        {"kesto_get_dir_object_with_id", {{}, {}}},
        {"kesto_create_file_with_parent_id", {{"name"}, {}}},
        {"kesto_create_file_with_obj", {{"title"}, {}}},
        {"kesto_create_directory_with_parent_id", {{"parent_id"}, {}}},
        {"kesto_create_directory_with_obj", {{"name"}, {}}},
        {"delete_book_recursively", {{"book_obj"}, {}}},
        {"kesto_delete_file", {{"file_obj"}, {}}},
        {"kesto_delete_direcory", {{"soft_remove"}, {}}},
        {"kesto_update_file", {{"content"}, {}}},
        {"kesto_update_directory", {{"parent_id"}, {}}},
        {"kesto_upsert_file_synchronous", {{"id"}, {}}},
        {"kesto_upsert_file", {{"tags"}, {}}},
        {"kesto_upsert_directory", {{"usn"}, {}}},
        {"kesto_set_attribute", {{"tag_id_list"}, {}}},
        {"kesto_set_content", {{"content"}, {}}},
        {"kesto_move", {{"new_parent"}, {}}},
        {"kesto_move_ex", {{"id"}, {}}},
        {"kesto_rename", {{"new_name"}, {}}},
        {"kesto_trash", {{"is_file"}, {}}},
        {"kesto_restore", {{"id"}, {}}},
        {"kesto_restore_to", {{"book"}, {}}},
    };
    // Rows 1-37 here; the attachment and task-list rows have a program of their own.
    const std::vector<std::string> names = h.names();
    ASSERT_GE(names.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string& name = names[i];
        const Expectation& e = rows.at(name);  // a row without expectations fails here
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus(e.keys)) {
            SCOPED_TRACE(name + " / " + entry->label);
            CallResult r = h.call(name, entry->text);
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
            for (const auto& m : r.messages) EXPECT_TRUE(e.may_post.count(m.msg)) << m.name;
            if (!r.flag && r.json.isMember("ec") && r.json["ec"] == 87) {
                // A refusal posts nothing beyond what comes before the parameters are read.
                for (const auto& m : r.messages) EXPECT_EQ(m.msg, UM_SET_MASK);
            }
        }
    }
    // The data folder was never moved by the corpus: every text is relative or not a text.
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), h.data_dir());
}

}  // namespace
