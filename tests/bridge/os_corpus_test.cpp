// Bad input over every registered function of the system group: exactly one reply per call
// (none for the thumbnail on success), valid JSON, and nothing touched outside the test's
// working folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "bridge/os_group.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Rows that run their corpus in os_state_corpus_test.
const std::set<std::string> kOwnCorpus = {
    "os_deskwidget_set", "os_dray_event", "os_read_clipboard", "os_soft_recommend_info",
    "os_soft_recommend_run", "load_finsh", "os_js_register_mask", "os_js_register_ready",
    "utils_get_opts", "utils_set_opts", "xutils_notice_todo", "xutils_show_desktop_widget",
    "utils_get_user_info", "utils_set_user_info", "utils_quit_current_user",
    "xutils_get_file_version_of_exe", "xutils_exit_application",
    "utils_thirdparty_qq_wechat_binding"};

// Feeds each registered row its corpus texts one by one and checks only the shape of the answers.
// Rows in kOwnCorpus are skipped. The current folder and ocr_origin belong to the whole process,
// so both are set before the harness is built and set again after the loop.
TEST(OsCorpusTest, EveryRowAnswersOnce) {
    // Relative paths of the corpus land in a folder of the test's own.
    kesto::test::TempDir work;
    // Files outside the working folder that act as witnesses: both are read back at the end, so a
    // call that removes or overwrites either one fails the test.
    kesto::test::TempDir beside;
    kesto::test::write_file(beside / "s", "keep");
    kesto::test::write_file(kesto::test::root() / "a", "keep");
    const fs::path before = fs::current_path();
    fs::current_path(work.path());

    // Recognitions go to a loopback service that refuses them.
    kesto::test::HttpTestServer ocr;
    ocr.set_default([](const kesto::test::HttpRequest&) {
        return kesto::test::HttpReply::Text(500, "{}", "application/json");
    });
    AppConfig::instance().value_ref("ocr_origin") = ocr.origin();

    BridgeHarness h({bridge::RegisterOsFunctions});
    h.set_trace_capture(false);
    h.set_call_bound(std::chrono::minutes(2));
    // Object keys handed to the corpus builder for each function. A row without an entry is still
    // tested, with an empty key list.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"os_delete_temp_file", {"path"}},
        {"os_js_register_savethumbnail", {"data"}},
        {"os_file_copy", {"from", "to"}},
        {"utils_sha1_of_text", {"text"}},
        {"utils_make_sign_text", {"text"}},
        {"utils_kesto_aes_encrypt_text", {"text", "code"}},
        {"utils_kesto_aes_decrypt_text", {"text", "code"}},
        {"xutils_add_statistics", {"id", "memo"}},
        {"net_ext_do_upload_resource", {"transmit_id", "file_path", "token", "md5_size"}},
        {"net_ext_do_download_resource", {"md5_size", "token"}},
        {"net_ext_query_update", {"token"}},
        {"net_ext_download_update", {"url", "md5"}},
        {"xutils_execute_run_update", {"url", "md5"}},
        {"xutils_ocr_service", {"file_path", "url", "resource_id"}},
    };
    // Extra texts for rows that take one bare JSON string: an empty string, an escaped zero
    // character, three values of the wrong type, and a string of 16 << 20 = 16,777,216 letters.
    const std::vector<std::string> one_text = {"\"\"", "\"\\u0000\"", "[\"a\"]", "5", "null",
                                               "\"" + std::string(16 << 20, 'a') + "\""};
    const std::vector<std::string> path_rows = {"os_file_remove", "os_file_stat", "os_md5_of_file",
                                                "os_file_exist"};
    for (const std::string& name : h.names()) {
        if (kOwnCorpus.count(name)) continue;
        auto it = keys.find(name);
        std::vector<std::string> texts;
        for (const bridge_test::CorpusEntry* entry :
             bridge_test::ParameterCorpus(it == keys.end() ? std::vector<std::string>{} : it->second))
            texts.push_back(entry->text);
        const bool path_row = std::find(path_rows.begin(), path_rows.end(), name) != path_rows.end();
        if (path_row) texts.insert(texts.end(), one_text.begin(), one_text.end());
        for (const std::string& text : texts) {
            // Cut to 40 characters, so that a failure on the 16 MiB text does not print all of it.
            SCOPED_TRACE(name + " / " + text.substr(0, 40));
            CallResult r = h.call(name, text);
            if (!r.replied && !r.transfers.empty()) {
                // A transfer function answers when its transfer ends.
                ASSERT_EQ(r.transfers.size(), 1u);
                // The transfer is ended by hand with result -2, and its outcome replaces r, so the
                // checks below judge the final answer and not the silent first return.
                r = h.transfers().complete(-2, "");
            }
            if (name == "os_js_register_savethumbnail") {
                // Silence is allowed here, and the one reply accepted is a refusal with ec 87. The
                // continue skips the checks below, which demand a reply.
                EXPECT_LE(r.reply_count, 1);
                if (r.replied) {
                    EXPECT_EQ(r.json["ec"], 87);
                }
                continue;
            }
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
            // Limited to refusals with ec 87; failures with other codes pass here without a look
            // at desc.
            if (path_row && !r.flag && r.json["ec"] == 87) {
                // The two texts of the one-text reader, or the reader's own (nesting too deep).
                EXPECT_FALSE(r.json["desc"].asString().empty());
            }
        }
    }
    fs::current_path(before);
    AppConfig::instance().value_ref("ocr_origin") = "";
    // Every transfer started in the loop must have been completed there, so none may still be
    // waiting.
    EXPECT_TRUE(h.transfers().pending().empty());
    EXPECT_EQ(kesto::test::read_file(beside / "s"), "keep");
    EXPECT_EQ(kesto::test::read_file(kesto::test::root() / "a"), "keep");
}

}  // namespace
