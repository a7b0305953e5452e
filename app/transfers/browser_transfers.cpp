/*
 * Turns each transfer request of a page function into a task object and posts it to one of the
 * browser's two task threads: the checksum to TID_FILE, the rest to TID_UI. The task carries its
 * own copies of the arguments and the completion callback, so the caller keeps nothing alive. The
 * bool results speak of the post, while the transfer's outcome goes to the callback. Only the
 * update download can be cancelled, through a handle that shares its task.
 */
#include "app/transfers/browser_transfers.h"

#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/update_tasks.h"
#include "browser/transfer/upload_tasks.h"

namespace {

// Cancels the update download's request once the task has made it.
class UpdateDownloadHandle : public bridge::TransferHandle {
public:
    // Holds a share of the task, so the handle stays usable even after the posted closure has run
    // and been released.
    explicit UpdateDownloadHandle(std::shared_ptr<CefDownloadUpdateTask> task) : task_(std::move(task)) {}
    void Cancel() override {
        // The client is null until the request exists, and then nothing is cancelled. The local
        // shared_ptr keeps the client alive for the length of the call, whatever the task does
        // with its own.
        if (std::shared_ptr<KestoUrlRequestClient> client = task_->client()) client->Cancel();
    }

private:
    std::shared_ptr<CefDownloadUpdateTask> task_;
};

}  // namespace

bool BrowserTransfers::Download(const std::string& save_path, const std::string& url,
                                const std::string& access_token, bridge::TransferDone done) {
    return cef_post_task(TID_UI, std::make_shared<CefDownloadTask>(save_path, url, access_token, std::move(done)));
}

bool BrowserTransfers::DownloadPlain(const std::string& save_path, const std::string& url,
                                     bridge::TransferDone done) {
    return cef_post_task(TID_UI, std::make_shared<CefDownloadTask_S>(save_path, url, std::move(done)));
}

bool BrowserTransfers::DownloadResource(const std::string& resource_name, const std::string& access_token,
                                        bridge::TransferDone done) {
    return cef_post_task(TID_UI,
                         std::make_shared<CefDownloadResourceTask>(resource_name, access_token, std::move(done)));
}

bool BrowserTransfers::UploadResource(int32_t task_id, const std::string& file_path,
                                      const std::string& access_token, bridge::TransferDone done) {
    return cef_post_task(TID_UI,
                         std::make_shared<CefUploadResource>(task_id, file_path, access_token, std::move(done)));
}

bool BrowserTransfers::UploadThumb(const std::string& file_path, const std::string& resource_id,
                                   const std::string& access_token, bridge::TransferDone done) {
    // This task takes its inputs through fields, not a constructor. They must all be set before
    // the post, because from then on the other thread may already be running it.
    auto task = std::make_shared<CefUploadThumb>();
    task->file_path = file_path;
    task->resource_id = resource_id;
    task->access_token = access_token;
    task->completion = std::move(done);
    return cef_post_task(TID_UI, std::move(task));
}

bool BrowserTransfers::QueryUpdate(const std::string& access_token, bridge::TransferDone done) {
    return cef_post_task(TID_UI, std::make_shared<CefQueryUpdateTask>(access_token, std::move(done)));
}

std::shared_ptr<bridge::TransferHandle> BrowserTransfers::DownloadUpdate(const std::string& url,
                                                                         const std::string& expected_md5,
                                                                         bridge::TransferProgress progress,
                                                                         bridge::TransferDone done) {
    auto task = std::make_shared<CefDownloadUpdateTask>(url, expected_md5, std::move(progress), std::move(done));
    // The closure copies the shared_ptr, so the task lives until Start() has been called and can
    // still be moved into the handle below. A refused post returns null, so a caller must test the
    // handle before calling Cancel().
    if (!PostTransferTask(TID_UI, [task] { task->Start(); })) return nullptr;
    return std::make_shared<UpdateDownloadHandle>(std::move(task));
}

bool BrowserTransfers::CheckFileMd5(const std::string& path, const std::string& expected_md5,
                                    std::function<void(bool match)> result) {
    // Goes to the file thread, so that reading and hashing a large file doesn't hold up the
    // transfers started on TID_UI.
    return cef_post_task(TID_FILE, std::make_shared<CefFileMd5CheckTask>(path, expected_md5, std::move(result)));
}
