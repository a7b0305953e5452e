/*
 * Asks the service for a newer version, fetches the installer and compares files with an expected
 * MD5. The query task posts a signed form body and passes the caller's completion on to the
 * request. The download task derives a local path from the URL, hashes a file already there on
 * "browser-file", then returns to "browser-ui" to report the match or download again. Its client
 * pointer has a lock of its own, so another thread can fetch it to cancel.
 */
#include "browser/transfer/update_tasks.h"

#include <filesystem>

#include "base/config/app_identity.h"
#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/sys_util.h"
#include "base/text_conv.h"
#include "browser/common/request_sign.h"
#include "browser/common/thread_random.h"
#include "browser/transfer/url_request_client.h"

std::string ApiBase() { return ApiOrigin() + "/api/v1/"; }

std::string AppVersionText() {
    return GetFileVersionString(WideToAnsi(vbase::ModuleFilePath()), "FileVersion");
}

std::string MakeUpdateQueryBody(const std::string& app_version, const std::string& appid, const std::string& channel,
                                const std::string& driver_code, const std::string& echostr, int64_t timestamp) {
    // The names stand in byte order ("app_version" before "appid", since "_" sorts before "i"),
    // and the sign is computed over exactly this text. A field changed, added or moved after
    // signing would no longer agree with it.
    const std::string text = "app_version=" + app_version + "&appid=" + appid + "&bits=32" + "&channel=" + channel +
                             "&driver_code=" + driver_code + "&echostr=" + echostr + "&platform=win" +
                             "&timestamp=" + std::to_string(timestamp);
    return text + "&sign=" + MakeRequestSign(text);
}

CefQueryUpdateTask::CefQueryUpdateTask(std::string access_token, DownloadCompletion completion)
    : access_token_(std::move(access_token)), completion_(std::move(completion)) {
    OutputDebugPrintf("CQueryUpdateTask create instance\n");
    ThreadSrand(SeedTickCount());
    // Drawn after the seeding and kept for the task's life, so echostr() gives the value that
    // Execute sends.
    echostr_ = RandomHex32();
    driver_code_ = AppIdentity::get_device_code();
}

CefQueryUpdateTask::~CefQueryUpdateTask() { OutputDebugPrintf("CQueryUpdateTask destroyed\n"); }

void CefQueryUpdateTask::Execute() {
    // The timestamp is taken at execution, not construction, so time spent queued does not age it.
    const std::string body = MakeUpdateQueryBody(AppVersionText(), AppIdentity::get_appid(), AppIdentity::get_channel(),
                                                 driver_code_, echostr_, RequestTimestamp());
    const CefRequestHeaderMap headers = {
        {"Content-Type", "application/x-www-form-urlencoded;charset=utf-8"},
        {"Accept", "*/*"},
        {"User-Agent", kServiceUserAgent},
        {"Accept-Encoding", "gzip, deflate"},
        {"access-token", access_token_},
    };
    auto* done = new MyUrlReqCompCallback(completion_);
    auto client = std::make_shared<KestoUrlRequestClient>(done);
    done->SetClient(client);
    client->Post(ApiBase() + "software/upgrade", std::make_shared<const std::string>(body), headers);
}

std::string get_update_installer_path(const std::string& url, const std::string& fallback_name) {
    // Decoded before the split, so an encoded slash separates too: "a%2Fsetup.exe" gives
    // "setup.exe".
    const std::string address = url.find('%') != std::string::npos ? UrlDecode(url) : url;
    std::string name;
    const size_t slash = address.rfind('/');
    if (slash != std::string::npos && slash + 1 < address.size()) name = address.substr(slash + 1);
    const std::string lower = ToLower(name);
    // The size test comes before compare, as size() - 4 would wrap around for a shorter name. A
    // URL ending in "/Setup.EXE" keeps that name; one ending in "/setup.exe?v=2" takes the
    // fallback. A NUL, as from "%00", also rejects the name.
    if (name.find('\0') != std::string::npos || lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".exe") != 0) name.clear();
    if (name.empty()) name = fallback_name + ".exe";
    // The name never leaves the folder, whatever the page handed over.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '_';
    return WideToAnsi(vbase::TempDirectory()) + "derezove_update/" + name;
}

bool FileMd5Matches(const std::string& path, const std::string& expected_md5) {
    const std::string actual = CMD5Checksum::GetFileMD5(path);
    // An empty hash is refused first, so a failed read does not match even when the expected value
    // is empty too.
    return !actual.empty() && ToLower(actual) == ToLower(expected_md5);
}

CefDownloadUpdateTask::CefDownloadUpdateTask(std::string url, std::string expected_md5, Progress progress,
                                             DownloadCompletion completion)
    : url_(url.find('%') != std::string::npos ? UrlDecode(url) : std::move(url)),
      expected_md5_(std::move(expected_md5)),
      progress_(std::move(progress)),
      completion_(std::move(completion)) {
    OutputDebugPrintf("CefDownloadUpdateTask create instance\n");
}

CefDownloadUpdateTask::~CefDownloadUpdateTask() { OutputDebugPrintf("CefDownloadUpdateTask destroyed\n"); }

std::shared_ptr<KestoUrlRequestClient> CefDownloadUpdateTask::client() const {
    std::lock_guard<std::mutex> hold(client_lock_);
    return client_;
}

void CefDownloadUpdateTask::Start() {
    const std::string path = get_update_installer_path(url_, expected_md5_);
    if (!path_exists(path)) {
        StartDownload(path);
        return;
    }
    // Hashing a whole installer would hold up the transfers on "browser-ui", so it moves to
    // "browser-file", and self keeps the task alive across both hops. shared_from_this needs the
    // task to be owned by a shared_ptr.
    std::shared_ptr<CefDownloadUpdateTask> self = shared_from_this();
    PostTransferTask(TID_FILE, [self, path] {
        const bool match = FileMd5Matches(path, self->expected_md5_);
        std::error_code ec;
        // The error_code overload keeps a file that vanished after hashing from throwing on this
        // thread.
        const int64_t size = match ? static_cast<int64_t>(std::filesystem::file_size(path, ec)) : 0;
        PostTransferTask(TID_UI, [self, path, match, size] {
            if (!match) {
                self->StartDownload(path);
                return;
            }
            // Current equals total, so a progress display reaches its end although nothing was
            // transferred.
            if (self->progress_) self->progress_(size, size);
            if (self->completion_) self->completion_(kUpdateAlreadyThere, path);
        });
    });
}

void CefDownloadUpdateTask::StartDownload(const std::string& path) {
    std::shared_ptr<KestoUrlRequestClient> client = StartFileDownload(path, url_, {}, completion_, progress_);
    // The lock covers just the pointer, not the start of the request; until this assignment
    // client() returns null.
    std::lock_guard<std::mutex> hold(client_lock_);
    client_ = std::move(client);
}

CefFileMd5CheckTask::CefFileMd5CheckTask(std::string file_path, std::string expected_md5, std::function<void(bool)> result)
    : file_path_(std::move(file_path)), expected_md5_(std::move(expected_md5)), result_(std::move(result)) {}

void CefFileMd5CheckTask::Execute() {
    const bool match = FileMd5Matches(file_path_, expected_md5_);
    if (result_) result_(match);
}
