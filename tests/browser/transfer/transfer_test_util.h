#pragma once
// Shared by the transfer tests: the two loops and a loopback server per test, the API origin
// pointed at it, and a recorder of completions.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <set>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/url_request_client.h"
#include "platform/http_multi.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace transfer_test {

using namespace std::chrono_literals;
using kesto::test::HttpReply;
using kesto::test::HttpRequest;
using kesto::test::HttpTestServer;

struct Outcome {
    int32_t code = 0;
    std::string data;
    bool on_ui = false;
};

// Waits for work of the transfer threads: generous, for a loaded machine under the sanitizers.
// A test that waits this long has failed anyway; a success returns as soon as the state comes.
inline constexpr std::chrono::milliseconds kTransferWait = 120s;

// Collects completions from any thread. What the callbacks write into is shared with them, so a
// test that gives up and leaves never has a transfer thread write into its dead stack.
class Recorder {
public:
    DownloadCompletion callback() {
        return [state = state_](int32_t code, const std::string& data) {
            std::lock_guard<std::mutex> hold(state->lock);
            state->outcomes.push_back({code, data, CefCurrentlyOn(TID_UI)});
            state->changed.notify_all();
        };
    }
    // Waits (bounded) for n outcomes.
    bool wait(size_t n, std::chrono::milliseconds limit = kTransferWait) {
        std::unique_lock<std::mutex> hold(state_->lock);
        return state_->changed.wait_for(hold, limit, [&] { return state_->outcomes.size() >= n; });
    }
    std::vector<Outcome> outcomes() {
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->outcomes;
    }
    Outcome first() {
        EXPECT_TRUE(wait(1));
        std::lock_guard<std::mutex> hold(state_->lock);
        return state_->outcomes.empty() ? Outcome{1234567, "none", false} : state_->outcomes[0];
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Outcome> outcomes;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs `fn` on the thread and waits until it has run or was dropped with the thread's queue.
// Past the bound the test has failed, but the wait goes on: `fn` may use the caller's frame.
inline void RunOn(cef_thread_id_t thread, std::function<void()> fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    ASSERT_TRUE(PostTransferTask(thread, [fn = std::move(fn), done] {
        fn();
        done->set_value();
    }));
    if (f.wait_for(kTransferWait) != std::future_status::ready) {
        ADD_FAILURE() << "the task has not run after " << kTransferWait.count() << " ms";
        f.wait();
    }
}

// Holds "browser-file" until released (or destroyed).
class FileThreadLatch {
public:
    FileThreadLatch() {
        auto gate = gate_;
        PostTransferTask(TID_FILE, [gate] {
            std::unique_lock<std::mutex> hold(gate->lock);
            gate->cv.wait(hold, [&] { return gate->open; });
        });
    }
    ~FileThreadLatch() { release(); }
    void release() {
        std::lock_guard<std::mutex> hold(gate_->lock);
        gate_->open = true;
        gate_->cv.notify_all();
    }

private:
    struct Gate {
        std::mutex lock;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// The files of a folder (names only).
// Where the update installer lands.
inline std::string UpdateFolder() { return WideToAnsi(vbase::TempDirectory()) + "derezove_update/"; }

inline std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    return names;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartTransferThreads());
        AppConfig::instance().value_ref(kApiOriginSetting) = server_.origin();
    }
    void TearDown() override {
        StopTransferThreads();
        platform::HttpMulti::ResetTimeouts();
        AppConfig::instance().value_ref(kApiOriginSetting) = "";
    }

    // One request through a client with a MyUrlReqCompCallback; returns at once.
    struct Request {
        std::string method = "GET";
        std::string url;
        CefRequestHeaderMap headers;
        std::string post;
        std::string save_path;  // file mode when not empty
        bool check_error_file = false;
        bool cancel_at_once = false;
        KestoUrlRequestClient::ProgressCallback progress;
        KestoUrlRequestClient::ProgressCallback upload_progress;
        // Receives the client; shared with the task that makes it, never on the test's stack.
        std::shared_ptr<std::shared_ptr<KestoUrlRequestClient>> keep_client;
    };
    void Start(Request r, Recorder& recorder) {
        DownloadCompletion cb = recorder.callback();
        RunOn(TID_UI, [r, cb] {
            auto* done = new MyUrlReqCompCallback(cb);
            done->set_check_error_file(r.check_error_file);
            auto client = std::make_shared<KestoUrlRequestClient>(done);
            if (!r.save_path.empty()) {
                client->set_save_to_file(true);
                client->set_save_path(r.save_path);
            }
            if (r.progress) client->set_download_progress_callback(r.progress);
            if (r.upload_progress) client->set_upload_progress_callback(r.upload_progress);
            if (r.cancel_at_once) client->Cancel();
            if (r.keep_client) *r.keep_client = client;
            done->SetClient(client);
            if (r.method == "POST")
                client->Post(r.url, std::make_shared<const std::string>(r.post), r.headers);
            else
                client->Get(r.url, r.headers);
        });
    }
    Outcome Fetch(Request r) {
        Recorder recorder;
        Start(std::move(r), recorder);
        Outcome o = recorder.first();
        EXPECT_TRUE(o.on_ui);
        return o;
    }

    HttpTestServer server_;
    kesto::test::TempDir dir_;
};

}  // namespace transfer_test
