// The thumbnail step of "kesto_save_resource" over the real transfer tasks and threads, against a
// loopback server that answers the thumbnail upload and serves thumbnails.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/notes_group.h"
#include "bridge/styled_text.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "model/mexports.h"
#include "tests/bridge/counting_transfers.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CountingTransfers;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

// One address is left empty on purpose: a local path with no remote address leads to an upload,
// and a remote address with no local path leads to a download.
std::string record_text(const std::string& id, const std::string& local, const std::string& remote) {
    Json::Value r;
    r["resource_id"] = id;
    r["thumb_local_url"] = local;
    r["thumb_remote_url"] = remote;
    return bridge::StyledText::Text(r);
}

// Reads the record straight from the model, past the bridge. A failed lookup is not reported here,
// so callers judge the fields of the object they get back.
XResource::ResourceObject stored(const std::string& id) {
    ModelError e;
    XResource::ResourceObject r;
    MExports::resource_find_one(id, r, e);
    return r;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NotesThumbnailTransferTest, UploadsAndFetchesThroughTheRealTasks) {
    // The transfer threads must run before the first save; the matching stop comes after the
    // harness is gone.
    ASSERT_TRUE(StartTransferThreads());
    HttpTestServer server;
    server.on("/api/v1/sync/resource/thumb",
              HttpReply::Text(200, R"({"code":1,"data":{"thumb_remote_url":"http://svc/t/up.png"}})",
                              "application/json"));
    server.on("/t/abc.png", HttpReply::Text(200, "fetched png"));
    // An error page the error-file check does not know: the status alone makes it a failure.
    server.on("/t/old.png", HttpReply::Text(404, "no"));
    // This setting is process-wide, so it sends the thumbnail upload to the loopback server until
    // it is emptied again at the end.
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    {
        BridgeHarness h({bridge::RegisterKestoFunctions});
        auto transfers = std::make_shared<CountingTransfers>();
        h.use_transfers(transfers);
        ASSERT_TRUE(h.call("set_user_id", R"("60001")").flag);
        // The stored user is read, changed and written back whole, so the other fields keep the
        // values they had after "set_user_id".
        Json::Value user = UserInfoStore::get();
        user["access_token"] = "tk-e2e";
        ASSERT_TRUE(UserInfoStore::set(user));
        kesto::test::TempDir in;
        const std::string thumb = (in / "thumb.png").string();
        std::ofstream(thumb, std::ios::binary) << "local png";

        // Upload: the service's address is stored.
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("u1", thumb, "")).flag);
        // A true reply does not show that the transfer has ended, so the store is read only after
        // this wait. The count runs on over the whole test: 1, then 2, then 3.
        ASSERT_TRUE(transfers->wait_for(1));
        EXPECT_EQ(stored("u1").thumb_remote_url, "http://svc/t/up.png");
        // The body must hold both the resource id and the bytes of the file, which shows that the
        // content was sent and not just its path.
        bool sent = false;
        for (const auto& r : server.requests()) {
            if (r.path == "/api/v1/sync/resource/thumb") {
                sent = r.body.find("u1") != std::string::npos &&
                       r.body.find("local png") != std::string::npos;
            }
        }
        EXPECT_TRUE(sent);

        // Download: the thumbnail lands in the user's folder and its path is stored.
        const fs::path folder = MExports::get_app_thumb_dir();
        // The file takes its name from the end of the address: "/t/abc.png" becomes "abc.png" in
        // the thumbnail folder.
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("d1", "", server.url("/t/abc.png"))).flag);
        ASSERT_TRUE(transfers->wait_for(2));
        EXPECT_EQ(stored("d1").thumb_local_url, (folder / "abc.png").string());
        EXPECT_EQ(read_file(folder / "abc.png"), "fetched png");

        // A failing download leaves the thumbnail already there as it was.
        fs::create_directories(folder);
        // The name matches the end of the address fetched next, so a download that wrote the 404
        // body in place would replace this text with "no".
        std::ofstream(folder / "old.png", std::ios::binary) << "kept png";
        // The save itself still succeeds: its flag does not depend on how the thumbnail transfer
        // ends.
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("d2", "", server.url("/t/old.png"))).flag);
        ASSERT_TRUE(transfers->wait_for(3));
        // The path stays empty although a file of that name exists, because only a finished
        // download stores it.
        EXPECT_EQ(stored("d2").thumb_local_url, "");
        EXPECT_EQ(read_file(folder / "old.png"), "kept png");
    }
    // Runs after the inner block, so the harness and the temporary folder are already destroyed
    // when the threads stop.
    StopTransferThreads();
    AppConfig::instance().value_ref(kApiOriginSetting) = "";
}

}  // namespace
