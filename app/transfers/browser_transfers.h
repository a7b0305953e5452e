#pragma once
// The page-function groups' transfers over the browser's real transfer tasks
// (browser/transfer/): each start posts its task to "browser-ui" (the checksum to
// "browser-file"). The two threads are started and stopped by the application
// (StartTransferThreads / StopTransferThreads), not here.

#include "bridge/transfers.h"

class BrowserTransfers : public bridge::Transfers {
public:
    bool Download(const std::string& save_path, const std::string& url, const std::string& access_token,
                  bridge::TransferDone done) override;
    bool DownloadPlain(const std::string& save_path, const std::string& url, bridge::TransferDone done) override;
    bool DownloadResource(const std::string& resource_name, const std::string& access_token,
                          bridge::TransferDone done) override;
    bool UploadResource(int32_t task_id, const std::string& file_path, const std::string& access_token,
                        bridge::TransferDone done) override;
    bool UploadThumb(const std::string& file_path, const std::string& resource_id,
                     const std::string& access_token, bridge::TransferDone done) override;
    bool QueryUpdate(const std::string& access_token, bridge::TransferDone done) override;
    std::shared_ptr<bridge::TransferHandle> DownloadUpdate(const std::string& url, const std::string& expected_md5,
                                                           bridge::TransferProgress progress,
                                                           bridge::TransferDone done) override;
    bool CheckFileMd5(const std::string& path, const std::string& expected_md5,
                      std::function<void(bool match)> result) override;
};
