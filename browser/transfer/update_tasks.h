#pragma once
// The update: the signed query whether a newer version exists, the installer download into
// "<temp>/derezove_update/" (skipped when a file with the expected MD5 is there), and an MD5
// check of a file on "browser-file".

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"

class KestoUrlRequestClient;

// The web API's base: ApiOrigin() + "/api/v1/".
std::string ApiBase();

// The headers every signed request of the pages' service carries besides its content type.
inline constexpr const char* kServiceUserAgent = "cef-requests/2.28.1";

// The query's body: the parameter text, "&sign=", its sign. Nothing is escaped.
std::string MakeUpdateQueryBody(const std::string& app_version, const std::string& appid, const std::string& channel,
                                const std::string& driver_code, const std::string& echostr, int64_t timestamp);

// The version every signed request sends ("FileVersion" of the executable).
std::string AppVersionText();

// A signed POST to ApiBase() + "software/upgrade"; the completion gets (network code, body).
class CefQueryUpdateTask : public CefTask {
public:
    CefQueryUpdateTask(std::string access_token, DownloadCompletion completion);
    ~CefQueryUpdateTask() override;
    void Execute() override;
    const std::string& echostr() const { return echostr_; }

private:
    std::string driver_code_;
    std::string echostr_;
    std::string access_token_;
    DownloadCompletion completion_;
};

// The installer's path: "<temp>/derezove_update/" + the URL's last segment when it ends in
// ".exe" (any case), else fallback + ".exe"; "/" and "\" in the name become "_".
std::string get_update_installer_path(const std::string& url, const std::string& fallback_name);

// The code of an installer already there with the expected MD5.
inline constexpr int32_t kUpdateAlreadyThere = 996997998;

class CefDownloadUpdateTask : public std::enable_shared_from_this<CefDownloadUpdateTask> {
public:
    using Progress = std::function<void(int64_t current, int64_t total)>;

    CefDownloadUpdateTask(std::string url, std::string expected_md5, Progress progress, DownloadCompletion completion);
    ~CefDownloadUpdateTask();

    // Once, on "browser-ui" (post a call holding the task).
    void Start();
    // The download's client once it exists (any thread), for cancelling.
    std::shared_ptr<KestoUrlRequestClient> client() const;
    const std::string& url() const { return url_; }

private:
    void StartDownload(const std::string& path);

    std::string url_;
    std::string expected_md5_;
    Progress progress_;
    DownloadCompletion completion_;
    mutable std::mutex client_lock_;
    std::shared_ptr<KestoUrlRequestClient> client_;  // guarded by client_lock_
};

// Compares a file's MD5 with the expected one (any case) on "browser-file"; the result
// callback runs there. A file that cannot be read never matches.
class CefFileMd5CheckTask : public CefTask {
public:
    CefFileMd5CheckTask(std::string file_path, std::string expected_md5, std::function<void(bool)> result);
    void Execute() override;

private:
    std::string file_path_;
    std::string expected_md5_;
    std::function<void(bool)> result_;
};

// True when the file's MD5 is the expected one (any case); never for an unreadable file.
bool FileMd5Matches(const std::string& path, const std::string& expected_md5);
