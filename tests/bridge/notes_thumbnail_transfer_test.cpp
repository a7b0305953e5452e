// The thumbnail step of "kesto_save_resource" over the real transfer tasks and threads, against a
// loopback server that answers the thumbnail upload and serves thumbnails.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <json/json.h>

#include "app/config/app_config.h"
#include "app/config/user_info_store.h"
#include "app/transfers/browser_transfers.h"
#include "bridge/notes_group.h"
#include "bridge/styled_text.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "model/mexports.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

// The application's transfers, counting the completions that have run (after they ran).
class CountingTransfers : public bridge::Transfers {
public:
    bool wait_for(int count) {
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return done_ >= count; });
    }

    bool Download(const std::string& save_path, const std::string& url,
                  const std::string& access_token, bridge::TransferDone done) override {
        return real_.Download(save_path, url, access_token, counted(std::move(done)));
    }
    bool DownloadPlain(const std::string& save_path, const std::string& url,
                       bridge::TransferDone done) override {
        return real_.DownloadPlain(save_path, url, counted(std::move(done)));
    }
    bool DownloadResource(const std::string& name, const std::string& access_token,
                          bridge::TransferDone done) override {
        return real_.DownloadResource(name, access_token, counted(std::move(done)));
    }
    bool UploadResource(int32_t task_id, const std::string& file_path,
                        const std::string& access_token, bridge::TransferDone done) override {
        return real_.UploadResource(task_id, file_path, access_token, counted(std::move(done)));
    }
    bool UploadThumb(const std::string& file_path, const std::string& resource_id,
                     const std::string& access_token, bridge::TransferDone done) override {
        return real_.UploadThumb(file_path, resource_id, access_token, counted(std::move(done)));
    }
    bool QueryUpdate(const std::string& access_token, bridge::TransferDone done) override {
        return real_.QueryUpdate(access_token, counted(std::move(done)));
    }
    std::shared_ptr<bridge::TransferHandle> DownloadUpdate(const std::string& url,
                                                           const std::string& md5,
                                                           bridge::TransferProgress progress,
                                                           bridge::TransferDone done) override {
        return real_.DownloadUpdate(url, md5, std::move(progress), counted(std::move(done)));
    }
    bool CheckFileMd5(const std::string& path, const std::string& md5,
                      std::function<void(bool)> result) override {
        return real_.CheckFileMd5(path, md5, std::move(result));
    }

private:
    bridge::TransferDone counted(bridge::TransferDone done) {
        return [this, done = std::move(done)](int32_t code, const std::string& text) {
            done(code, text);
            std::lock_guard<std::mutex> lock(mu_);
            ++done_;
            cv_.notify_all();
        };
    }

    BrowserTransfers real_;
    std::mutex mu_;
    std::condition_variable cv_;
    int done_ = 0;
};

std::string record_text(const std::string& id, const std::string& local, const std::string& remote) {
    Json::Value r;
    r["resource_id"] = id;
    r["thumb_local_url"] = local;
    r["thumb_remote_url"] = remote;
    return bridge::StyledText::Text(r);
}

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
    ASSERT_TRUE(StartTransferThreads());
    HttpTestServer server;
    server.on("/api/v1/sync/resource/thumb",
              HttpReply::Text(200, R"({"code":1,"data":{"thumb_remote_url":"http://svc/t/up.png"}})",
                              "application/json"));
    server.on("/t/abc.png", HttpReply::Text(200, "fetched png"));
    server.on("/t/old.png", HttpReply::Text(404, "404 not found"));
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    {
        BridgeHarness h({bridge::RegisterKestoFunctions});
        auto transfers = std::make_shared<CountingTransfers>();
        h.use_transfers(transfers);
        ASSERT_TRUE(h.call("set_user_id", R"("60001")").flag);
        Json::Value user = UserInfoStore::get();
        user["access_token"] = "tk-e2e";
        ASSERT_TRUE(UserInfoStore::set(user));
        kesto::test::TempDir in;
        const std::string thumb = (in / "thumb.png").string();
        std::ofstream(thumb, std::ios::binary) << "local png";

        // Upload: the service's address is stored.
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("u1", thumb, "")).flag);
        ASSERT_TRUE(transfers->wait_for(1));
        EXPECT_EQ(stored("u1").thumb_remote_url, "http://svc/t/up.png");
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
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("d1", "", server.url("/t/abc.png"))).flag);
        ASSERT_TRUE(transfers->wait_for(2));
        EXPECT_EQ(stored("d1").thumb_local_url, (folder / "abc.png").string());
        EXPECT_EQ(read_file(folder / "abc.png"), "fetched png");

        // A failing download leaves the thumbnail already there as it was.
        fs::create_directories(folder);
        std::ofstream(folder / "old.png", std::ios::binary) << "kept png";
        EXPECT_TRUE(h.call("kesto_save_resource", record_text("d2", "", server.url("/t/old.png"))).flag);
        ASSERT_TRUE(transfers->wait_for(3));
        EXPECT_EQ(stored("d2").thumb_local_url, "");
        EXPECT_EQ(read_file(folder / "old.png"), "kept png");
    }
    StopTransferThreads();
    AppConfig::instance().value_ref(kApiOriginSetting) = "";
}

}  // namespace
