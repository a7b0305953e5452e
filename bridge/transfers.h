#pragma once
// The browser's transfer tasks as the page-function groups start them.
//
// Every transfer runs on "browser-ui" (the loop standing for the browser's UI thread) and calls
// its completion exactly once there with (code, text), as the task it stands for does
// (browser/transfer/*.h holds the codes); progress reports run there too. The checksum runs on
// "browser-file". A start returns false when that loop does not run: the task is dropped and its
// completion never runs, so the caller answers for itself.
//
// The application's implementation posts the real tasks (app/transfers/browser_transfers.h);
// the tests' harness records the requests and completes them when a test says so.
//
// Usage (any thread):
//   host.transfers().Download(save_path, url, "", [](int32_t code, const std::string& path) {...});
//   auto update = host.transfers().DownloadUpdate(url, md5, on_progress, on_done);
//   update->Cancel();

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace bridge {

// (code, text): the text is a path, a message or a reply body, by task.
using TransferDone = std::function<void(int32_t code, const std::string& text)>;
using TransferProgress = std::function<void(int64_t current, int64_t total)>;

// A running transfer that can be cancelled (the update download).
class TransferHandle {
public:
    virtual ~TransferHandle() = default;
    // Sets the cancel flag of the transfer's request once the request has been made (before
    // that, and after the end, nothing changes). The request stops at its next progress report
    // and the completion reports its failure code. Any thread.
    virtual void Cancel() = 0;
};

class Transfers {
public:
    virtual ~Transfers() = default;

    // CefDownloadTask: `url` (a path on the service, or an absolute address) into `save_path`,
    // folders made first; "access-token" only when `access_token` is not empty.
    // Done: (0, save_path), an error code, or -9 with the no-data text.
    virtual bool Download(const std::string& save_path, const std::string& url,
                          const std::string& access_token, TransferDone done) = 0;
    // CefDownloadTask_S: the same with `url` unchanged and no token.
    virtual bool DownloadPlain(const std::string& save_path, const std::string& url,
                               TransferDone done) = 0;
    // CefDownloadResourceTask: the attachment `resource_name` into the current user's attachment
    // folder. Done: (0, path), an error code, or -4 for a name that leaves the folder.
    virtual bool DownloadResource(const std::string& resource_name, const std::string& access_token,
                                  TransferDone done) = 0;
    // CefUploadResource: the chunked upload of `file_path` as transfer `task_id`.
    // Done: (0, "OK") or (code, message); 903075 when no file is there.
    virtual bool UploadResource(int32_t task_id, const std::string& file_path,
                                const std::string& access_token, TransferDone done) = 0;
    // CefUploadThumb: the thumbnail of attachment `resource_id`. Done: (0, remote address) or
    // (code, message).
    virtual bool UploadThumb(const std::string& file_path, const std::string& resource_id,
                             const std::string& access_token, TransferDone done) = 0;
    // CefQueryUpdateTask: the signed update query. Done: (code, reply body).
    virtual bool QueryUpdate(const std::string& access_token, TransferDone done) = 0;
    // CefDownloadUpdateTask: the installer of `url` into the update folder (answered from disk
    // with 996997998 when a file with `expected_md5` is there). Done: (code, path or message).
    // Null when the browser's UI thread does not run.
    virtual std::shared_ptr<TransferHandle> DownloadUpdate(const std::string& url,
                                                           const std::string& expected_md5,
                                                           TransferProgress progress,
                                                           TransferDone done) = 0;
    // CefFileMd5CheckTask: whether the file's MD5 is `expected_md5` (case ignored; an empty or
    // unreadable one never matches); `result` runs on "browser-file".
    virtual bool CheckFileMd5(const std::string& path, const std::string& expected_md5,
                              std::function<void(bool match)> result) = 0;
};

}  // namespace bridge
