#pragma once
// The accounting group's downloads: the clipped-note picture, and the scans that fetch missing
// icon pictures and voucher files after their upserts.

#include <string>

#include "base/closure.h"
#include "bridge/frame.h"

namespace bridge::bill {

// "download_chrome_picture": answers when its download has ended.
void DownloadChromePicture(Call& call);

// The scans, to run after an upsert's answer: each queues itself on "checkBillResource" and
// starts one download per missing file. `host` lives as long as the process (the main window).
vbase::Closure IconScanAfterUpsert(Host& host);
// `access_token` is the one read when the call arrived.
vbase::Closure VoucherScanAfterUpsert(Host& host, std::string access_token);

}  // namespace bridge::bill
