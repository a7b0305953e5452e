/*
 * Turns a resource name, a picture address or a plain URL into an HTTP client that saves the reply
 * to a file. The task classes work out the address, headers and target when they execute, then
 * hand them to StartDownload, directly or through StartPictureDownload, to configure and start the
 * client. ApiOrigin supplies the host for resource names and relative addresses. The attachment
 * folder comes from a provider that is installed at run time and read under a lock.
 */
#include "browser/transfer/download_tasks.h"

#include <memory>
#include <mutex>

#include "base/config/app_config.h"
#include "base/file_util.h"
#include "browser/transfer/url_request_client.h"
#include "platform/paths.h"
#include "platform/http_multi.h"

namespace {

std::mutex g_provider_lock;
ResourceDirProvider g_provider;  // guarded by g_provider_lock

// A name that stays inside its folder.
bool IsPlainFileName(const std::string& name) {
    // The explicit length 3 makes the NUL part of the searched set; without it the literal would
    // end there and a name holding a NUL would pass. "a.png" passes, "a/b.png" and ".." do not.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

std::shared_ptr<KestoUrlRequestClient> StartDownload(const std::string& target, const std::string& url,
                                                     const CefRequestHeaderMap& headers,
                                                     const DownloadCompletion& completion,
                                                     KestoUrlRequestClient::ProgressCallback progress,
                                                     int64_t size_limit) {
    // The folder has to exist before the request starts, because the temporary file is made beside
    // the target.
    create_path(target, false);
    auto* done = new MyUrlReqCompCallback(completion);
    done->set_check_error_file(true);
    auto client = std::make_shared<KestoUrlRequestClient>(done);
    client->set_save_to_file(true);
    client->set_save_path(target);
    client->set_file_size_limit(size_limit);
    client->set_whole_file_only(true);
    if (progress) client->set_download_progress_callback(std::move(progress));
    // Linked before Get, so the completion object already has its client when the request begins.
    done->SetClient(client);
    client->Get(url, headers);
    return client;
}

}  // namespace

std::shared_ptr<KestoUrlRequestClient> StartFileDownload(const std::string& target, const std::string& url,
                                                         const CefRequestHeaderMap& headers,
                                                         const DownloadCompletion& completion,
                                                         KestoUrlRequestClient::ProgressCallback progress,
                                                         int64_t size_limit) {
    return StartDownload(target, url, headers, completion, std::move(progress), size_limit);
}

std::shared_ptr<KestoUrlRequestClient> StartPictureDownload(const std::string& target, const std::string& url,
                                                            const CefRequestHeaderMap& headers,
                                                            const DownloadCompletion& completion) {
    return StartDownload(target, url, headers, completion, nullptr, kPictureSizeLimit);
}

std::string ApiOrigin() {
    // A source counts as absent when it is empty, so a blank setting falls through to the
    // environment and then to the default.
    std::string origin = AppConfig::instance().get(kApiOriginSetting);
    if (origin.empty()) origin = platform::GetEnv(kApiOriginVariable);
    if (origin.empty()) origin = kDefaultApiOrigin;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin;
}

void SetAppResourceDirProvider(ResourceDirProvider provider) {
    std::lock_guard<std::mutex> hold(g_provider_lock);
    g_provider = std::move(provider);
}

CefDownloadResourceTask::CefDownloadResourceTask(std::string resource_name, std::string access_token,
                                                 DownloadCompletion completion)
    : resource_name_(std::move(resource_name)),
      access_token_(std::move(access_token)),
      completion_(std::move(completion)) {}

void CefDownloadResourceTask::Execute() {
    std::string folder;
    {
        std::lock_guard<std::mutex> hold(g_provider_lock);
        // The provider runs with the lock held, so it must not call SetAppResourceDirProvider: the
        // mutex is not recursive.
        if (g_provider) folder = g_provider();
    }
    if (folder.empty() || !IsPlainFileName(resource_name_)) {
        // Here the completion runs at once, inside Execute, with an empty path since nothing was
        // requested.
        if (completion_) completion_(platform::kNetInvalidArgument, "");
        return;
    }
    if (folder.back() != '/') folder += '/';
    StartDownload(folder + resource_name_, ApiOrigin() + "/res/" + resource_name_,
                  {{kAccessTokenHeader, access_token_}}, completion_, nullptr, 0);
}

CefDownloadTask::CefDownloadTask(std::string save_path, std::string url, std::string access_token,
                                 DownloadCompletion completion)
    : save_path_(std::move(save_path)),
      url_(std::move(url)),
      access_token_(std::move(access_token)),
      completion_(std::move(completion)) {}

void CefDownloadTask::Execute() {
    const std::string origin = ApiOrigin();
    // The origin's scheme and the first label of its host ("https://api"): a URL holding it is
    // taken as an address of the service; so is any absolute http(s) address.
    const size_t scheme_end = origin.find("://");
    std::string prefix = origin;
    if (scheme_end != std::string::npos) {
        const size_t host = scheme_end + 3;
        const size_t label_end = origin.find_first_of(".:/", host);
        prefix = origin.substr(0, label_end);
    }
    const bool absolute = url_.rfind("http://", 0) == 0 || url_.rfind("https://", 0) == 0 ||
                          url_.find(prefix) != std::string::npos;
    CefRequestHeaderMap headers;
    if (!access_token_.empty()) headers.emplace(kAccessTokenHeader, access_token_);
    StartPictureDownload(save_path_, absolute ? url_ : origin + url_, headers, completion_);
}

CefDownloadTask_S::CefDownloadTask_S(std::string save_path, std::string url, DownloadCompletion completion)
    : save_path_(std::move(save_path)), url_(std::move(url)), completion_(std::move(completion)) {}

void CefDownloadTask_S::Execute() { StartPictureDownload(save_path_, url_, {}, completion_); }
