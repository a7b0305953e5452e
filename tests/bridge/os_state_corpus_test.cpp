// Bad input over the system group's page-state, settings, user-record and application rows:
// one reply per call where the function answers, none where it does not, a reply that parses,
// and nothing posted, opened or started on a refusal.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/os_group.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Runs every listed function against the bad inputs generated for its parameter names, on one
// harness, so state left by one call is there for the next. The checks are general rules about the
// reply and its side effects, with two functions treated apart because they do not answer each
// call.
TEST(OsStateCorpusTest, EveryRowAnswersAsItShould) {
    kesto::test::TempDir work;
    const fs::path before = fs::current_path();
    // Relative paths in the inputs resolve inside the temporary folder instead of wherever the
    // tests were started.
    fs::current_path(work.path());
    const std::string data_dir = AppConfig::instance().get("user_data_dir");

    BridgeHarness h({bridge::RegisterOsFunctions});
    h.set_trace_capture(false);
    h.set_call_bound(std::chrono::minutes(2));
    // The names are what ParameterCorpus builds its inputs from. The loop walks this table and not
    // the registered functions, so a new function is covered only once it has a row.
    const std::map<std::string, std::vector<std::string>> rows = {
        {"os_deskwidget_set", {"show"}},
        {"os_dray_event", {}},
        {"os_read_clipboard", {}},
        {"os_soft_recommend_info", {}},
        {"os_soft_recommend_run", {"id"}},
        {"load_finsh", {}},
        {"os_js_register_mask", {"mask"}},
        {"os_js_register_ready", {}},
        {"utils_get_opts", {}},
        {"utils_set_opts", {"locked", "autorun", "autorun_tray", "user_data_dir", "show_deskwidget",
                            "no_save", "use_template"}},
        {"xutils_notice_todo", {"id", "title", "time"}},
        {"xutils_show_desktop_widget", {"visible"}},
        {"utils_get_user_info", {}},
        {"utils_set_user_info", {"avatar", "nickname", "access_token", "user_id"}},
        {"utils_quit_current_user", {}},
        {"xutils_get_file_version_of_exe", {}},
        {"xutils_exit_application", {}},
        {"utils_thirdparty_qq_wechat_binding", {"html", "cx", "cy"}},
    };
    const std::vector<std::string> names = h.names();
    const std::set<std::string> registered(names.begin(), names.end());
    for (const auto& [name, keys] : rows) {
        // Stops on a row whose function has been renamed or is no longer registered.
        ASSERT_TRUE(registered.count(name)) << name;
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus(keys)) {
            SCOPED_TRACE(name + " / " + entry->label);
            CallResult r = h.call(name, entry->text);
            // This function never answers, so the checks on a reply are skipped.
            if (name == "load_finsh") {
                EXPECT_EQ(r.reply_count, 0);
                continue;
            }
            if (name == "os_deskwidget_set") {
                // Answers only to refuse: silence is fine, but a reply must carry 87.
                EXPECT_LE(r.reply_count, 1);
                if (r.replied) {
                    EXPECT_EQ(r.json["ec"], 87);
                }
            } else {
                ASSERT_EQ(r.reply_count, 1);
                EXPECT_TRUE(r.json.isObject() || r.json.isArray()) << r.text.substr(0, 200);
            }
            // Limited to 87, since a failed save answers with another code after its message has
            // gone out.
            if (r.replied && !r.flag && r.json["ec"] == 87) {
                EXPECT_TRUE(r.messages.empty());
                EXPECT_TRUE(r.window_ops.empty());
                EXPECT_TRUE(r.transfers.empty());
            }
            for (const auto& t : r.transfers) EXPECT_FALSE(t.url.empty());
        }
    }
    // Leaves the temporary folder before it is removed, then undoes what accepted inputs may have
    // changed in the process-wide stores.
    fs::current_path(before);
    AppConfig::instance().set("user_data_dir", data_dir);
    UserInfoStore::set(UserInfoStore::signed_out_record());
}

}  // namespace
