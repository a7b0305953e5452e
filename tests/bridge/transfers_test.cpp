// The transfers seam: the harness's recorded transfers, and the application's over the real
// transfer tasks and a loopback server.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <json/json.h>

#include "base/config/app_config.h"
#include "app/transfers/browser_transfers.h"
#include "base/md5.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"

namespace bridge_test {
namespace {

using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

// Joins both completion values into one text, so a single comparison checks them together: -7 and
// "/p/b" give "-7:/p/b".
std::string Outcome(int32_t code, const std::string& text) { return std::to_string(code) + ":" + text; }

// A group of test functions, each starting one transfer from its parameters and answering with
// the completion's (code, text); "refused" when the start is refused.
void TransferTestFunctions(bridge::Registrar& registrar, bridge::Host& host) {
    // The slot for the update's handle, shared by t_update, which fills it, and t_cancel, which
    // reads it. The outer pointer keeps the slot alive in both lambdas after this function
    // returns. A second update replaces the handle, so a cancel reaches only the latest one.
    auto shared = std::make_shared<std::shared_ptr<bridge::TransferHandle>>();
    // The completion may run after this function has returned, so it holds its own copy of the
    // reply. The host is held by reference and has to outlive the registered functions.
    registrar.Register("t_download", [&host](const std::string& params, vux_comp::NativeReply reply) {
        Json::Value p;
        Json::Reader().parse(params, p);
        const bool started = host.transfers().Download(
            p["path"].asString(), p["url"].asString(), p["token"].asString(),
            [reply](int32_t code, const std::string& text) { reply(code == 0, Outcome(code, text)); });
        // One reply per call relies on a refused start not running the completion as well.
        if (!started) reply(false, "refused");
    });
    registrar.Register("t_plain", [&host](const std::string& params, vux_comp::NativeReply reply) {
        Json::Value p;
        Json::Reader().parse(params, p);
        const bool started = host.transfers().DownloadPlain(
            p["path"].asString(), p["url"].asString(),
            [reply](int32_t code, const std::string& text) { reply(code == 0, Outcome(code, text)); });
        if (!started) reply(false, "refused");
    });
    registrar.Register("t_update", [&host, shared](const std::string& params, vux_comp::NativeReply reply) {
        Json::Value p;
        Json::Reader().parse(params, p);
        *shared = host.transfers().DownloadUpdate(
            p["url"].asString(), p["md5"].asString(),
            [&host](int64_t current, int64_t total) {
                // Progress goes out through a page function because the reply is kept for the
                // completion.
                host.call_page_function("progress", std::to_string(current) + "/" + std::to_string(total));
            },
            [reply](int32_t code, const std::string& text) { reply(code == 0, Outcome(code, text)); });
        // An empty handle is how a refused update shows; the other starts return false.
        if (!*shared) reply(false, "refused");
    });
    registrar.Register("t_cancel", [shared](const std::string&, vux_comp::NativeReply reply) {
        // Before an update has started the slot is empty, and the call still answers "cancelled".
        if (*shared) (*shared)->Cancel();
        reply(true, "cancelled");
    });
    registrar.Register("t_md5", [&host](const std::string& params, vux_comp::NativeReply reply) {
        Json::Value p;
        Json::Reader().parse(params, p);
        const bool started = host.transfers().CheckFileMd5(
            p["path"].asString(), p["md5"].asString(),
            [reply](bool match) { reply(match, match ? "match" : "differs"); });
        if (!started) reply(false, "refused");
    });
}

// The recorded transfers do nothing by themselves: a call leaves a pending entry and no reply
// until the test completes it. The start is recorded on the "ui" thread, while the reply comes on
// "browser-ui".
TEST(TransfersSeam, RecordedTransfersWaitForTheTestAndCompleteOnBrowserUi) {
    BridgeHarness h({TransferTestFunctions});
    CallResult r = h.call("t_download", R"({"path":"/p/a.png","url":"/res/a","token":"tk"})");
    EXPECT_EQ(r.reply_count, 0);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "Download");
    EXPECT_EQ(r.transfers[0].path, "/p/a.png");
    EXPECT_EQ(r.transfers[0].url, "/res/a");
    EXPECT_EQ(r.transfers[0].token, "tk");
    EXPECT_EQ(r.transfers[0].thread, "ui");
    h.call("t_plain", R"({"path":"/p/b","url":"http://x/b"})");
    ASSERT_EQ(h.transfers().pending().size(), 2u);

    // The second first: completions go to the transfer they belong to.
    CallResult done = h.transfers().complete(-7, "/p/b", 1);
    EXPECT_EQ(done.reply_count, 1);
    EXPECT_FALSE(done.flag);
    EXPECT_EQ(done.text, "-7:/p/b");
    EXPECT_EQ(done.reply_thread, "browser-ui");
    EXPECT_EQ(done.loops_used["browser-ui"], 1);
    // The first download is now the only one pending. Code 0 makes the flag true, where -7 made it
    // false.
    done = h.transfers().complete(0, "/p/a.png");
    EXPECT_EQ(done.reply_count, 1);
    EXPECT_TRUE(done.flag);
    EXPECT_EQ(done.text, "0:/p/a.png");
    EXPECT_TRUE(h.transfers().pending().empty());
    // Completing a transfer takes it out of pending() but not out of all(), which still lists both
    // in the order they started.
    EXPECT_EQ(h.transfers().all().size(), 2u);
    EXPECT_TRUE(h.transfers().all()[1].completed);

    h.transfers().set_refused(true);
    r = h.call("t_download", R"({"path":"/p/c","url":"/c"})");
    EXPECT_EQ(r.text, "refused");
    // A refused start leaves no record, so the call's list stays empty.
    EXPECT_TRUE(r.transfers.empty());
}

TEST(TransfersSeam, UpdateDownloadProgressCancelAndTheChecksum) {
    BridgeHarness h({TransferTestFunctions});
    h.call("t_update", R"({"url":"http://x/a.exe","md5":"ab"})");
    h.call("t_update", R"({"url":"http://x/b.exe","md5":"cd"})");
    // This is a copy, so it has to be fetched again after the cancel to see the changed flags.
    auto all = h.transfers().all();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].kind, "DownloadUpdate");
    EXPECT_EQ(all[1].md5, "cd");
    EXPECT_TRUE(all[1].has_progress);

    // Reports on the second update, index 1. The page gets "10/100" on the browser's loop.
    CallResult p = h.transfers().progress(10, 100, 1);
    ASSERT_EQ(p.page_calls.size(), 1u);
    EXPECT_EQ(p.page_calls[0].text, "10/100");
    EXPECT_EQ(p.page_calls[0].thread, "browser-ui");
    h.call("t_cancel", "");
    all = h.transfers().all();
    // The second update replaced the first one's handle in the shared slot, so only the second is
    // cancelled.
    EXPECT_FALSE(all[0].cancelled);
    EXPECT_TRUE(all[1].cancelled);

    const std::string file = (std::filesystem::path(h.data_dir()) / "seam-md5.bin").string();
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the checksum reads the file.
    std::ofstream(file, std::ios::binary) << "installer bytes";
    const std::string md5 = CMD5Checksum::GetFileMD5(file);
    std::string lower = md5;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The digest matches as computed and in lower case; an empty or wrong expectation gives
    // "differs", not a refusal.
    for (const auto& [expected, match] : std::vector<std::pair<std::string, bool>>{
             {md5, true}, {lower, true}, {"", false}, {"00", false}}) {
        SCOPED_TRACE(expected);
        Json::Value param;
        param["path"] = file;
        param["md5"] = expected;
        CallResult r = h.call("t_md5", Json::FastWriter().write(param));
        EXPECT_EQ(r.flag, match);
        EXPECT_EQ(r.reply_thread, "browser-file");
    }
    std::filesystem::remove(file);
}

// The application's transfers start the real tasks on the real transfer threads.
TEST(TransfersSeam, BrowserTransfersRunTheRealTasks) {
    ASSERT_TRUE(StartTransferThreads());
    HttpTestServer server;
    server.on("/pic.png", HttpReply::Text(200, "picture bytes"));
    server.on("/none", HttpReply::Text(404, "404 not found"));
    // Points the API origin at the loopback server, so the relative "/none" below is requested
    // there.
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    {
        // The inner scope destroys the harness before the transfer threads are stopped below.
        BridgeHarness h({TransferTestFunctions});
        h.use_transfers(std::make_shared<BrowserTransfers>());
        const std::filesystem::path dir = std::filesystem::path(h.data_dir()) / "seam";
        Json::Value param;
        param["path"] = (dir / "pic.png").string();
        param["url"] = server.url("/pic.png");
        CallResult r = h.call("t_plain", Json::FastWriter().write(param));
        // The real task may answer during the call or after it. Waiting is right only in the
        // second case, since a reply already received would not come again.
        std::vector<CallResult> late = r.replied ? std::vector<CallResult>{r} : h.wait_late_replies(1);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_EQ(late[0].text, Outcome(0, (dir / "pic.png").string()));
        std::ifstream in(dir / "pic.png");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "picture bytes");

        param["path"] = (dir / "missing").string();
        param["url"] = "/none";
        r = h.call("t_download", Json::FastWriter().write(param));
        late = r.replied ? std::vector<CallResult>{r} : h.wait_late_replies(1);
        ASSERT_EQ(late.size(), 1u);
        // The HTTP status becomes the completion's code and the text is still the target path.
        EXPECT_EQ(late[0].text, Outcome(404, (dir / "missing").string()));
        // The body of the 404 answer must not be left behind as if it were the requested file.
        EXPECT_FALSE(std::filesystem::exists(dir / "missing"));

        param["path"] = (dir / "pic.png").string();
        // The same parameter object is reused; t_md5 reads only "path" and "md5", so the leftover
        // "url" has no effect.
        param["md5"] = CMD5Checksum::GetMD5("picture bytes");
        r = h.call("t_md5", Json::FastWriter().write(param));
        late = r.replied ? std::vector<CallResult>{r} : h.wait_late_replies(1);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_TRUE(late[0].flag);
        std::filesystem::remove_all(dir);
    }
    StopTransferThreads();
    // With the threads stopped a start is refused by returning false, so the empty callback is
    // enough.
    EXPECT_FALSE(BrowserTransfers().Download("/tmp/x", "/x", "", [](int32_t, const std::string&) {}));
    // The setting belongs to the whole process, and the server it names is gone once this test
    // ends.
    AppConfig::instance().value_ref(kApiOriginSetting) = "";
}

}  // namespace
}  // namespace bridge_test
