// The system group's transfer functions over the real transfer tasks, their threads and a
// loopback server.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "app/transfers/browser_transfers.h"
#include "base/md5.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/update_tasks.h"
#include "model/mexports.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

using bridge_test::parse;

// Runs the bridge functions with BrowserTransfers behind them. Threads, origin setting, user id
// and folder provider are process-wide, so SetUp installs them for every test and TearDown takes
// back all but the user id.
class OsTransfersEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed start ends SetUp here, and GoogleTest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(StartTransferThreads());
        AppConfig::instance().value_ref(kApiOriginSetting) = server_.origin();
        ASSERT_TRUE(MExports::set_user_id("59001"));
        SetAppResourceDirProvider([] { return MExports::get_app_resource_dir(); });
        h_.use_transfers(std::make_shared<BrowserTransfers>());
    }
    // Runs before the members are destroyed, so the transfer threads stop while the server and the
    // harness still exist.
    void TearDown() override {
        StopTransferThreads();
        SetAppResourceDirProvider(nullptr);
        AppConfig::instance().value_ref(kApiOriginSetting) = "";
    }
    // Calls and waits for the one answer the transfer gives.
    CallResult CallAndWait(const std::string& name, const std::string& params) {
        // The answer may arrive during the call or only afterwards, when the transfer ends. If
        // neither happens, the caller gets a default CallResult to check.
        CallResult r = h_.call(name, params);
        if (r.replied) return r;
        std::vector<CallResult> late = h_.wait_late_replies(1);
        return late.empty() ? CallResult() : late[0];
    }

    // What the window was asked while the call ran: a late answer takes the ops made before it
    // with it, the rest are still the harness's.
    std::vector<bridge_test::WindowOp> WindowOpsOf(CallResult& r) {
        // The operations are moved out of r and out of the harness, so a second call for the same
        // result would not find them again. Those held by r come first, which keeps them in the
        // order they were made.
        std::vector<bridge_test::WindowOp> ops = std::move(r.window_ops);
        for (bridge_test::WindowOp& op : h_.take_window_ops()) ops.push_back(std::move(op));
        return ops;
    }

    // Declared before the harness, so it is destroyed after it.
    HttpTestServer server_;
    BridgeHarness h_{{bridge::RegisterOsFunctions}};
};

TEST_F(OsTransfersEndToEnd, AttachmentsUpAndDown) {
    server_.on("/api/v1/sync/resource/chunkUpload", HttpReply::Text(200, R"({"code":1,"message":"ok"})"));
    const fs::path file = fs::path(h_.data_dir()) / "twelve.bin";
    // 12 << 20 is 12,582,912 bytes, enough that the upload needs several chunks: three requests
    // are expected below.
    kesto::test::write_file(file, kesto::test::PatternBytes(12 << 20));
    Json::Value up;
    up["transmit_id"] = 7;
    up["file_path"] = file.string();
    up["token"] = "t";
    CallResult r = CallAndWait("net_ext_do_upload_resource", Json::FastWriter().write(up));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(server_.request_count(), 3u);

    const fs::path folder = MExports::get_app_resource_dir();
    server_.on("/res/abc123", HttpReply::Text(200, "attachment bytes"));
    server_.on("/res/gone9", HttpReply::Text(404, "404 Not Found"));
    r = CallAndWait("net_ext_do_download_resource", R"({"md5_size":"abc123","token":"t"})");
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    // The attachment is stored under its "md5_size" value as file name, which is why the odd names
    // further down matter.
    EXPECT_EQ(kesto::test::read_file(folder / "abc123"), "attachment bytes");
    r = CallAndWait("net_ext_do_download_resource", R"({"md5_size":"gone9"})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"failed","ec":404})"));
    // The body of the 404 must not be saved as if it were the attachment.
    EXPECT_FALSE(fs::exists(folder / "gone9"));

    const size_t before = server_.request_count();
    // Three names that would lead out of the folder or into a subfolder, and one of 65,536
    // characters. All four must fail.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string(".."),
                                    std::string(65536, 'n')}) {
        Json::Value p;
        p["md5_size"] = name;
        r = CallAndWait("net_ext_do_download_resource", Json::FastWriter().write(p));
        EXPECT_FALSE(r.flag) << name.substr(0, 10);
    }
    EXPECT_EQ(r.json["desc"], "failed");
    // Here r is the answer for the last, overlong name. With code -4 it was refused without a
    // request; with another code one request is allowed for. The three path-like names have no
    // share in that count.
    EXPECT_EQ(server_.request_count(), before + (r.json["ec"] == -4 ? 0u : 1u));
    // "../x" joined to the folder would have ended up here, next to it.
    EXPECT_FALSE(fs::exists(folder.parent_path() / "x"));
}

// An attachment answered with an error status fails with that status, whatever the body says:
// the attachment already there keeps its bytes, a missing one stays missing, nothing else is left.
TEST_F(OsTransfersEndToEnd, AttachmentErrorStatusesFailAndKeepTheOldFile) {
    // had_file says whether old bytes are put in place before the call, and answer is the exact
    // JSON the page must get.
    struct Case {
        int status;
        const char* body;
        bool had_file;
        const char* answer;
    };
    // The failing rows expect the HTTP status itself as "ec". The 302 is among them, so a redirect
    // counts as a failure too.
    const Case cases[] = {
        {500, "oops", true, R"({"desc":"failed","ec":500})"},
        {404, "no", false, R"({"desc":"failed","ec":404})"},
        {403, "", true, R"({"desc":"failed","ec":403})"},
        {302, "moved", false, R"({"desc":"failed","ec":302})"},
        {200, "fresh bytes", true, R"({"desc":"OK","ec":0})"},
    };
    ASSERT_TRUE(MExports::set_user_id("59002"));  // a folder of its own
    const fs::path folder = MExports::get_app_resource_dir();
    // Clears what an earlier run may have left, since the folder's whole content is compared after
    // each case.
    fs::remove_all(folder);
    const std::string old_bytes = "good attachment, 19";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        const std::string name = "res" + std::to_string(n++);
        server_.on("/res/" + name, HttpReply::Text(c.status, c.body));
        fs::create_directories(folder);
        if (c.had_file) kesto::test::write_file(folder / name, old_bytes);
        Json::Value p;
        p["md5_size"] = name;
        p["token"] = "t";
        const CallResult r = CallAndWait("net_ext_do_download_resource", Json::FastWriter().write(p));
        // Integer division keeps the first digit: 200 / 100 is 2, while 302 / 100 is 3 and counts
        // as a failure.
        const bool ok = c.status / 100 == 2;
        EXPECT_EQ(r.flag, ok);
        EXPECT_EQ(r.json, parse(c.answer));
        if (ok) {
            EXPECT_EQ(kesto::test::read_file(folder / name), c.body);
        } else if (c.had_file) {
            EXPECT_EQ(kesto::test::read_file(folder / name), old_bytes);
        } else {
            EXPECT_FALSE(fs::exists(folder / name));
        }
        // Listing the folder, not just checking the one file, also catches a partial or temporary
        // file left behind.
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected;
        // n already counts the current case, and files of earlier cases stay. After the third case
        // n is 3 and the list is res0 and res2, as the 404 had no file; after the fifth, res4
        // joins them. Sorting by text matches this order up to ten cases.
        for (int i = 0; i < n; ++i)
            if (cases[i].had_file || cases[i].status / 100 == 2) expected.push_back("res" + std::to_string(i));
        EXPECT_EQ(left, expected);
        std::string answer = Json::FastWriter().write(r.json);
        // FastWriter ends its text with a line break, which would split the printed line.
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        std::cout << "[ figures ] attachment " << c.status << (c.had_file ? " over a file" : " without a file")
                  << ": " << (r.flag ? "true " : "false ") << answer << ", file after: "
                  << (fs::exists(folder / name) ? "\"" + kesto::test::read_file(folder / name) + "\"" : "none")
                  << "\n";
    }
}

TEST_F(OsTransfersEndToEnd, UpdateDownloadVerifyAndStart) {
    const std::string bytes = kesto::test::PatternBytes(3 << 20);
    const std::string md5 = CMD5Checksum::GetMD5(bytes);
    server_.on("/pkg/setup-9.exe", HttpReply::Text(200, bytes, "application/octet-stream"));
    const std::string url = server_.url("/pkg/setup-9.exe");
    // The installer's place follows from the URL and the checksum, so the test can work it out
    // before the download.
    const std::string path = get_update_installer_path(url, md5);
    // An installer left by an earlier run could be answered from disk, and then the first call
    // would download nothing.
    fs::remove(path);
    Json::Value p;
    p["url"] = url;
    p["md5"] = md5;
    const std::string params = Json::FastWriter().write(p);

    CallResult r = CallAndWait("net_ext_download_update", params);
    EXPECT_TRUE(r.flag);
    // On success "desc" carries the installer's path in place of the usual "OK".
    Json::Value expected;
    expected["desc"] = path;
    expected["ec"] = 0;
    EXPECT_EQ(r.json, expected);
    EXPECT_EQ(kesto::test::read_file(path), bytes);
    std::vector<bridge_test::WindowOp> ops = WindowOpsOf(r);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().name, "PostUpdateProgress");
    // The last progress report must be the complete one, with both figures equal to the size, 3 <<
    // 20 or 3,145,728 bytes.
    EXPECT_EQ(ops.back().args["cur"], ops.back().args["total"]);
    EXPECT_EQ(ops.back().args["total"].asInt64(), static_cast<int64_t>(bytes.size()));

    r = h_.call("xutils_execute_run_update", params);
    // If no late reply comes, at(0) throws, and the test fails here.
    if (!r.replied) r = h_.wait_late_replies(1).at(0);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    ops = WindowOpsOf(r);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops.back().name, "RunElevated");
    // The harness records the start request, and its program must be the very file the download
    // reported.
    EXPECT_EQ(ops.back().args["program"], path);

    // Answered from disk the second time.
    const size_t requests = server_.request_count();
    r = CallAndWait("net_ext_download_update", params);
    EXPECT_EQ(r.json, expected);
    // An unchanged request count shows that the repeated download did not go back to the server.
    EXPECT_EQ(server_.request_count(), requests);
}

// The page hears a failure when the service answers an attachment with anything but a whole
// file, and the attachment already there keeps its 20 bytes.
TEST_F(OsTransfersEndToEnd, AnAttachmentNeedsAWholeFile) {
    struct Case {
        const char* name;
        HttpReply reply;
        const char* answer;
    };
    // A partial reply: the header says that these four bytes, 0 to 3, are part of 100.
    HttpReply part = HttpReply::Text(206, "PART");
    part.headers.emplace_back("Content-Range", "bytes 0-3/100");
    // These statuses are all in the 200 range, so the status class alone does not decide success.
    // The first two answer with their status as "ec"; the empty 200 has a code of its own.
    const Case cases[] = {
        {"204", HttpReply::Text(204, ""), R"({"desc":"failed","ec":204})"},
        {"206", part, R"({"desc":"failed","ec":206})"},
        {"200 empty", HttpReply::Text(200, ""), R"({"desc":"failed","ec":-324})"},
    };
    ASSERT_TRUE(MExports::set_user_id("59003"));
    const fs::path folder = MExports::get_app_resource_dir();
    const std::string old_bytes = "attachment, 20 bytes";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "whole" + std::to_string(n++);
        server_.on("/res/" + name, c.reply);
        kesto::test::write_file(folder / name, old_bytes);
        Json::Value p;
        p["md5_size"] = name;
        p["token"] = "t";
        const CallResult r = CallAndWait("net_ext_do_download_resource", Json::FastWriter().write(p));
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, parse(c.answer));
        // The old file must survive the failed call byte for byte, neither emptied nor overwritten
        // with "PART".
        EXPECT_EQ(kesto::test::read_file(folder / name), old_bytes);
    }
}

}  // namespace
