#pragma once
// The download tasks: each fetches one address into one file through KestoUrlRequestClient
// with the error-file check on, and calls its completion exactly once, on "browser-ui":
// (0, path), (404 or the service's code, path) with the file gone, (-9, kNoFileWrittenText),
// (-4, "") for an unusable resource name or attachment folder, or a network error. Each needs the
// whole file, a 200 with a body: any other status ends with that status (path), an empty 200
// with -324 (path); the file there before keeps its bytes, and none is made.
// Post them with cef_post_task(TID_UI, task).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "browser/transfer/transfer_threads.h"
#include "browser/transfer/url_request_client.h"

using DownloadCompletion = std::function<void(int32_t code, const std::string& path)>;

// The most a picture download (CefDownloadTask, CefDownloadTask_S: icons, avatars, vouchers,
// thumbnails, page pictures) may bring: beyond it the transfer ends with -8 and leaves no file.
inline constexpr int64_t kPictureSizeLimit = 64 << 20;

// A GET of `url` into `target` (folders made first) with the error-file check on, a whole file
// only; returns the started client. A body beyond `size_limit` (0: none) ends with -8. "browser-ui".
std::shared_ptr<KestoUrlRequestClient> StartFileDownload(const std::string& target, const std::string& url,
                                                         const CefRequestHeaderMap& headers,
                                                         const DownloadCompletion& completion,
                                                         KestoUrlRequestClient::ProgressCallback progress = nullptr,
                                                         int64_t size_limit = 0);
// A picture (CefDownloadTask, CefDownloadTask_S): at most kPictureSizeLimit (an error page
// never replaces a picture: see above).
std::shared_ptr<KestoUrlRequestClient> StartPictureDownload(const std::string& target, const std::string& url,
                                                            const CefRequestHeaderMap& headers,
                                                            const DownloadCompletion& completion);

// The service's origin: the "api_origin" setting, else the environment's KESTO_API_ORIGIN (where
// a deployment points the program at its own service), else kDefaultApiOrigin; no trailing "/".
inline constexpr const char* kApiOriginSetting = "api_origin";
inline constexpr const char* kApiOriginVariable = "KESTO_API_ORIGIN";
inline constexpr const char* kDefaultApiOrigin = "https://api.kesto.app";
std::string ApiOrigin();

// Where attachments of the current user are kept ("" when no user); installed by the
// application, which reaches the model layer.
using ResourceDirProvider = std::function<std::string()>;
void SetAppResourceDirProvider(ResourceDirProvider provider);

// An attachment by its name: origin + "/res/" + name into the attachment folder, with the
// header "access-token" (also when empty; only to CredentialOrigin()). An error page never
// becomes an attachment (see above).
class CefDownloadResourceTask : public CefTask {
public:
    CefDownloadResourceTask(std::string resource_name, std::string access_token, DownloadCompletion completion);
    void Execute() override;

private:
    std::string resource_name_;
    std::string access_token_;
    DownloadCompletion completion_;
};

// A picture URL into a file: an address on the API host (a path), or an absolute one used as it
// is; "access-token" only when the token is not empty, and only to CredentialOrigin(): another
// host never sees it.
class CefDownloadTask : public CefTask {
public:
    CefDownloadTask(std::string save_path, std::string url, std::string access_token, DownloadCompletion completion);
    void Execute() override;

private:
    std::string save_path_;
    std::string url_;
    std::string access_token_;
    DownloadCompletion completion_;
};

// An absolute URL into a file, as it is, without any token.
class CefDownloadTask_S : public CefTask {
public:
    CefDownloadTask_S(std::string save_path, std::string url, DownloadCompletion completion);
    void Execute() override;

private:
    std::string save_path_;
    std::string url_;
    std::string access_token_;  // always empty
    DownloadCompletion completion_;
};
