#pragma once
// DownloadFile: the temporary file a download is written to, beside its target (0600, like
// every file of the user's data; see platform/private_files.h).
//
// Made on "browser-ui" when the request starts; written and flushed on "browser-file"; then
// either committed (renamed over the target) or dropped. A file that was never committed is
// removed when the object dies, so no partial download outlives its transfer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class DownloadFile {
public:
    // Bytes queued for writing above which the transfer pauses, and below which it resumes.
    static constexpr int64_t kQueueHigh = 8 << 20;
    static constexpr int64_t kQueueLow = 2 << 20;

    // Null when the target is a folder or no file can be made in its folder.
    static std::shared_ptr<DownloadFile> Create(const std::string& target);
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    const std::string& temp_path() const { return temp_path_; }
    const std::string& target() const { return target_; }

    // "browser-file": writes all bytes; after a failure nothing more is written.
    void Write(const char* data, size_t size);
    // "browser-file": closes the file; false when any write or the close failed.
    bool Flush();
    // True once a write failed (any thread).
    bool failed() const { return failed_; }

    // Replaces the target with the written file; false (the file removed) on failure.
    bool Commit();
    // Removes the written file.
    void Discard();

    // The write queue's bookkeeping (see KestoUrlRequestClient).
    std::atomic<int64_t> queued{0};
    std::atomic<bool> paused{false};

private:
    DownloadFile(std::string target, std::string temp_path, int fd)
        : target_(std::move(target)), temp_path_(std::move(temp_path)), fd_(fd) {}

    std::string target_;
    std::string temp_path_;
    int fd_;
    std::atomic<bool> failed_{false};
    bool done_ = false;  // committed or discarded
};
