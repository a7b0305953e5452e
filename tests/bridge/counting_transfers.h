/*
 * Passes each transfer on to a real BrowserTransfers, with the completion callback wrapped so that
 * a shared counter rises after the callback has run. A test starts transfers through the bridge
 * and then blocks in wait_for, which the wrapper wakes. The counter is shared between the threads
 * that run completions and the waiting test, under one mutex.
 */
#pragma once
// The application's transfers (BrowserTransfers over the running transfer threads), counting the
// completions that have run, for end-to-end tests that wait for downloads nobody answers.
//
//   auto transfers = std::make_shared<CountingTransfers>();
//   h.use_transfers(transfers);
//   ... ASSERT_TRUE(transfers->wait_for(2));   // two completions have run

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/transfers/browser_transfers.h"
#include "tests/support/wait.h"

namespace bridge_test {

// The application's transfers, counting the completions that have run (after they ran).
class CountingTransfers : public bridge::Transfers {
public:
    // Waits (bounded) until `count` completions have run in all; false at the bound.
    bool wait_for(int count) {
        // The count is never reset: after wait_for(2) has succeeded, waiting for two further
        // completions takes wait_for(4). Completions that ran before the call count too, so it may
        // return at once.
        std::unique_lock<std::mutex> lock(mu_);
        return cv_.wait_for(lock, kesto::test::kStateWait, [&] { return done_ >= count; });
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
    // Only the final completion is counted; progress reports pass through unwrapped, and the
    // caller gets the real transfer's own handle.
    std::shared_ptr<bridge::TransferHandle> DownloadUpdate(const std::string& url,
                                                           const std::string& md5,
                                                           bridge::TransferProgress progress,
                                                           bridge::TransferDone done) override {
        return real_.DownloadUpdate(url, md5, std::move(progress), counted(std::move(done)));
    }
    // The result callback is not wrapped, so a checksum check never moves the count and wait_for
    // cannot be used to wait for one.
    bool CheckFileMd5(const std::string& path, const std::string& md5,
                      std::function<void(bool)> result) override {
        return real_.CheckFileMd5(path, md5, std::move(result));
    }

private:
    // The wrapper keeps a plain pointer to this object, which must therefore outlive every
    // completion still to come.
    bridge::TransferDone counted(bridge::TransferDone done) {
        return [this, done = std::move(done)](int32_t code, const std::string& text) {
            // Runs before the count rises and outside the lock, so once wait_for returns true the
            // effects of the counted callbacks are in place, and a slow callback does not hold up
            // the mutex.
            done(code, text);
            std::lock_guard<std::mutex> lock(mu_);
            ++done_;
            // Notified with the lock still held: a woken waiter cannot return until this block
            // ends, so cv_ is not used after the test moves on.
            cv_.notify_all();
        };
    }

    BrowserTransfers real_;
    std::mutex mu_;
    std::condition_variable cv_;
    int done_ = 0;
};

}  // namespace bridge_test
