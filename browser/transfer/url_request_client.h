#pragma once
// KestoUrlRequestClient: one GET or POST on "browser-ui", its body kept in memory or written to
// a file on "browser-file", with progress, cancellation and one completion.
//
// File mode writes to a temporary file beside the target; when the transfer has ended and the
// file is flushed, the completion object may examine the written file (an error reply of the
// service saved in place of the file, see MyUrlReqCompCallback); only an outcome of 0 then
// replaces the target, any other removes the temporary file and leaves the target as it was.
// Outcomes: 0, a network error (platform/http_multi.h), -8 for a memory body beyond 64 MiB or a
// file beyond its set limit, -9 when no file can be written, -2 when writing fails (a full disk),
// and with set_whole_file_only an HTTP status or -324 (see there).
//
// The header "access-token" is a credential: it goes only to CredentialOrigin(), after redirects
// too; a request to any other address is sent without it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// The request's headers: name to value, several values per name allowed.
using CefRequestHeaderMap = std::multimap<std::string, std::string>;
// A POST body.
using CefPostData = std::shared_ptr<const std::string>;

inline constexpr const char* kNoFileWrittenText = "未知的错误，没有任何数据流被写入到文件。";

// The one-shot receiver of a request's outcome. Implementations delete themselves at the end
// of OnCompletion; an outcome that is dropped (the threads stopped) deletes the object unrun.
class UrlRequestCompletionCallback {
public:
    virtual ~UrlRequestCompletionCallback() = default;
    // Memory mode: (code, body); file mode: (code, target path) or (-9, kNoFileWrittenText).
    virtual void OnCompletion(int32_t error_code, const std::string& data) = 0;
    // File mode, before the target is replaced: the outcome so far, the target and the written
    // temporary file. Returns the outcome to use (0 replaces the target).
    virtual int32_t OnDownloadWritten(int32_t error_code, const std::string& save_path,
                                      const std::string& written_file) {
        return error_code;
    }
};

class DownloadFile;

class KestoUrlRequestClient : public std::enable_shared_from_this<KestoUrlRequestClient> {
public:
    using ProgressCallback = std::function<void(int64_t current, int64_t total)>;
    static constexpr size_t kMemoryBodyLimit = 64u << 20;

    // Not owned: the completion object deletes itself after its one call. May be null.
    explicit KestoUrlRequestClient(UrlRequestCompletionCallback* completion);
    virtual ~KestoUrlRequestClient();
    KestoUrlRequestClient(const KestoUrlRequestClient&) = delete;
    KestoUrlRequestClient& operator=(const KestoUrlRequestClient&) = delete;

    // Set before the request starts.
    void set_save_to_file(bool on) { save_to_file_ = on; }
    void set_save_path(const std::string& path) { save_path_ = path; }
    // File mode: a body that grows beyond `bytes` ends the transfer with -8 (0: no limit).
    void set_file_size_limit(int64_t bytes) { file_size_limit_ = bytes; }
    // File mode: only a final 200 with a body is the whole file. Any other status fails the
    // transfer with that status (206 included: no range is ever asked), an empty 200 with -324;
    // the target keeps its bytes.
    void set_whole_file_only(bool on) { whole_file_only_ = on; }
    void set_download_progress_callback(ProgressCallback cb) { download_progress_ = std::move(cb); }
    void set_upload_progress_callback(ProgressCallback cb) { upload_progress_ = std::move(cb); }
    bool save_to_file() const { return save_to_file_; }
    const std::string& save_path() const { return save_path_; }

    // Any thread. Takes effect at the next download-progress report.
    void Cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }
    // The status of the last reply once the request has ended (0: none).
    int http_status() const { return http_status_; }

    // Start the request (on "browser-ui"; from another thread the start is posted there).
    void Get(const std::string& url, const CefRequestHeaderMap& headers);
    void Post(const std::string& url, CefPostData post_data, const CefRequestHeaderMap& headers);

    // The transfer's events, on "browser-ui".
    virtual void OnRequestComplete(int32_t error_code);
    virtual void OnUploadProgress(int64_t current, int64_t total);
    virtual void OnDownloadProgress(int64_t current, int64_t total);
    virtual void OnDownloadData(const char* data, size_t size);
    virtual bool GetAuthCredentials() { return false; }

private:
    struct CompletionSlot;
    void Start(const char* method, const std::string& url, CefPostData post_data,
               const CefRequestHeaderMap& headers);
    void Launch(const char* method, const std::string& url, CefPostData post_data,
                const CefRequestHeaderMap& headers);
    int32_t AcceptData(const char* data, size_t size);
    void FinishFile(int32_t error_code, bool flushed);
    void Deliver(int32_t error_code, const std::string& data);

    UrlRequestCompletionCallback* completion_;
    std::shared_ptr<CompletionSlot> slot_;  // owns completion_ until it is called
    uint64_t transfer_id_ = 0;
    bool save_to_file_ = false;
    std::string save_path_;
    std::shared_ptr<DownloadFile> writer_;
    int64_t file_size_limit_ = 0;
    bool whole_file_only_ = false;
    int http_status_ = 0;
    int64_t file_bytes_ = 0;
    std::string body_;
    ProgressCallback download_progress_;
    ProgressCallback upload_progress_;
    std::atomic<bool> cancelled_{false};
};

// The header that carries the user's credential to the service.
inline constexpr const char* kAccessTokenHeader = "access-token";
// Where credentials may go: the service's origin (UrlOrigin form) when it is https, or http on a
// loopback address (those bytes never leave the machine); "" (nowhere) otherwise.
std::string CredentialOrigin();

// The error-file sentinel: the "sign" of a service error reply saved in place of a file.
inline constexpr const char* kServerErrorSign = "{6A3F1C2E-8B4D-4E7A-9C15-2D8F0B6E4A93}";

// The completion object of the downloads and the update query.
class MyUrlReqCompCallback : public UrlRequestCompletionCallback {
public:
    using Callback = std::function<void(int32_t code, const std::string& data)>;

    explicit MyUrlReqCompCallback(Callback callback);
    ~MyUrlReqCompCallback() override;

    void SetClient(std::shared_ptr<KestoUrlRequestClient> client) { client_ = std::move(client); }
    void set_check_error_file(bool on) { check_error_file_ = on; }

    void OnCompletion(int32_t error_code, const std::string& data) override;
    int32_t OnDownloadWritten(int32_t error_code, const std::string& save_path,
                              const std::string& written_file) override;

private:
    int32_t Examine(int32_t error_code, const std::string& shown_path, const std::string& file);

    int32_t result_code_ = 0;
    Callback callback_;
    std::shared_ptr<KestoUrlRequestClient> client_;
    bool check_error_file_ = false;
    bool examined_ = false;
};

// The service's error reply in the first 200 bytes of a file: its "code" (a "code" of 0 gives
// -320), 404 for a text beginning "404"; 0 when the file holds neither. A recognised file is
// deleted.
int32_t CheckErrorFile(const std::string& path);
