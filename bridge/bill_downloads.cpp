#include "bridge/bill_downloads.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <json/value.h>

#include "base/config/app_config.h"
#include "bridge/image/resize_image_to_png.h"
#include "base/file_util.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/model_helpers.h"

namespace bridge::bill {
namespace {

constexpr char kGroupSite[] = "CMainForm::RegisterXBillFunctions";
constexpr char kPictureSite[] =
    "CMainForm::RegisterXBillFunctions::<lambda_download_chrome_picture>::<lambda_downCbk>::operator ()";
constexpr char kIconSite[] =
    "CMainForm::RegisterXBillFunctions::<lambda_billicon_insert_update>::<lambda_downCbk>::operator ()";
constexpr char kVoucherSite[] =
    "CMainForm::RegisterXBillFunctions::<lambda_insert_update_accounting_voucher_by_arr>::<lambda_downCbk>::"
    "operator ()";

// Save paths whose download is in flight: a scan leaves them to the download that has them.
class InFlight {
public:
    // False when the path is taken already.
    bool Enter(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        return paths_.insert(path).second;
    }
    void Leave(const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        paths_.erase(path);
    }

private:
    std::mutex lock_;
    std::set<std::string> paths_;
};

InFlight& Downloads() {
    static InFlight* in_flight = new InFlight;  // used by transfer completions until the process ends
    return *in_flight;
}

// Never a folder: a failed download only takes back the file it was given.
void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

// Starts one scan download into `save_path` unless it is in flight already; `done` runs on
// "browser-ui" with the code, inside the frame's guard (a throw is logged as escaping the work of
// `page_name`), after which the path is free again.
void StartScanDownload(Host& host, const std::string& save_path, const std::string& url,
                       const std::string& access_token, const char* page_name,
                       std::function<void(int32_t, const std::string&)> done) {
    if (!Downloads().Enter(save_path)) return;
    auto guarded_done = GuardCompletion(host, kGroupSite, page_name, nullptr, std::move(done));
    const bool started = host.transfers().Download(save_path, url, access_token,
                                            [save_path, guarded_done](int32_t code, const std::string& reported) mutable {
                                                guarded_done(code, reported);
                                                Downloads().Leave(save_path);
                                            });
    if (!started) Downloads().Leave(save_path);
}

// ---- the clipped-note picture -------------------------------------------------------------------

struct Picture {
    std::string local_path;  // ANSI
    int32_t id = 0;
    std::string note_uuid;
    std::string url;
};

std::string PictureReply(bool saved, const Picture& p, const std::string& reported_path) {
    ReplyBuilder b;
    b.Desc(saved ? "OK" : "down fail").Ec(saved ? 1 : 0);
    b.Key("id").UInt(static_cast<uint32_t>(p.id));
    b.Key("local_path").String(AnsiToUtf8(saved ? p.local_path : reported_path));
    b.Key("note_uuid").String(saved ? p.note_uuid : "");
    b.Key("url").String(saved ? p.url : "");
    return b.Finish();
}

void PictureDownloaded(const TakenReply& reply, const Picture& p, int32_t code,
                       const std::string& reported) {
    TraceCall(kPictureSite, "downCbk", reported);
    if (code == 0) return Call::HandBack(reply, Answer{true, PictureReply(true, p, reported)});
    RemoveFile(p.local_path);  // the path chosen here, whatever the task reported
    Call::HandBack(reply, Answer{false, PictureReply(false, p, reported)});
}

// ---- icons and vouchers -------------------------------------------------------------------------

void IconScan(Host& host) {
    std::vector<BillIconObj> icons;
    ModelError error;
    MExports::billIcon_find_all(icons, error);  // no user or a failure: nothing to scan
    std::set<std::string> asked;  // one try per file and scan, however many rows name it
    for (const BillIconObj& icon : icons) {
        // One name for the test, the save path and the copies.
        const std::string path = Utf8ToAnsi(icon.localPath);
        // Without an address there is nothing to fetch: no download of "".
        if (icon.path.empty() || path.empty() || path_exists(path) || !asked.insert(path).second) continue;
        StartScanDownload(host, path, Utf8ToAnsi(icon.path), /*access_token=*/"", "billicon_insert_update",
                          [path](int32_t code, const std::string& reported) {
                              TraceCall(kIconSite, "billicon_insert_update downCbk", reported);
                              if (code != 0) return RemoveFile(path);
                              const std::u16string wide = vbase::Utf8ToUtf16(AnsiToUtf8(path));
                              resize_image_to_png(wide, 34, 34);
                              resize_image_to_png(wide, 22, 22);
                          });
    }
}

// A voucher's file name stays inside the user's accounting attachment folder.
bool VoucherFileInside(const AccountingVoucherObj& v, const std::string& folder) {
    const std::string name = v.md5_checksum + std::to_string(v.size);
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return false;
    if (folder.empty()) return false;
    return std::filesystem::path(v.local_path).lexically_normal() ==
           (std::filesystem::path(folder) / name).lexically_normal();
}

void VoucherScan(Host& host, const std::string& access_token) {
    std::vector<AccountingVoucherObj> vouchers;
    ModelError error;
    MExports::accountingvoucher_find_all(vouchers, error);
    ModelInstance* instance = model_instance();
    std::shared_ptr<CBillDB> book = instance ? instance->member(&UserStores::bill_db) : nullptr;
    const std::string folder = book ? book->resource_dir() : std::string();
    // Rows that name one file (the same checksum and size) make one try per scan: a download
    // that failed before the scan reached the next such row would otherwise start again at once,
    // so that the tries grew with the square of the rows.
    std::set<std::string> asked;
    for (const AccountingVoucherObj& v : vouchers) {
        if (v.local_path.empty() || v.path.empty()) continue;
        const std::string path = Utf8ToAnsi(v.local_path);
        if (path_exists(path) || !VoucherFileInside(v, folder) || !asked.insert(path).second) continue;
        const std::string save_path = path + ".tmp";
        StartScanDownload(host, save_path, Utf8ToAnsi(v.path), access_token,
                          "insert_update_accounting_voucher_by_arr",
                          [save_path, path](int32_t code, const std::string& reported) {
                              TraceCall(kVoucherSite, "bill_item_insert_update downCbk", reported);
                              if (code != 0) return RemoveFile(save_path);
                              std::error_code ec;
                              std::filesystem::rename(save_path, path, ec);
                          });
    }
}

// Queues `scan` on "checkBillResource", inside the frame's guard as the work of `page_name`.
vbase::Closure OnScanLoop(Host& host, const char* page_name, vbase::Closure scan) {
    Host* h = &host;
    return [h, page_name, scan = std::move(scan)] { PostGuarded(*h, Loop::kCheckBillResource, kGroupSite, page_name, scan); };
}

}  // namespace

void DownloadChromePicture(Call& call) {
    Json::Value root;
    Picture p;
    if (!call.Guard([&] {
            if (!ParseJson(call.params(), root)) throw ParamsNotJson();
            Json::Value& files = root["files"];  // an absent key is written back as null
            if (!files.isArray()) return;
            Json::Value& first = files[0u];
            // Read inside the guard: an element of the wrong kind is refused.
            if (first.isMember("url")) p.url = first["url"].asString();
            if (first.isMember("id")) p.id = first["id"].asInt();
            if (first.isMember("note_uuid")) p.note_uuid = first["note_uuid"].asString();
        }))
        return;
    if (!root["files"].isArray()) return call.Reply(false, StyledText::Text(root));
    p.local_path = join_path(AppConfig::instance().get_chrome_image_dir(), make_object_id() + "_" + std::to_string(p.id));
    Transfers* transfers = &call.host().transfers();
    call.PostTakingReply(call.row().loop, [transfers, p](const TakenReply& reply) {
        const bool started = !path_exists(p.local_path) &&
                             transfers->DownloadPlain(p.local_path, p.url, reply.Guard([reply, p](int32_t code, const std::string& reported) {
                                 PictureDownloaded(reply, p, code, reported);
                             }));
        if (!started) Call::HandBack(reply, Answer{false, PictureReply(false, p, p.local_path)});
    });
}

vbase::Closure IconScanAfterUpsert(Host& host) {
    Host* h = &host;
    return OnScanLoop(host, "billicon_insert_update", [h] { IconScan(*h); });
}

vbase::Closure VoucherScanAfterUpsert(Host& host, std::string access_token) {
    Host* h = &host;
    return OnScanLoop(host, "insert_update_accounting_voucher_by_arr",
                      [h, access_token = std::move(access_token)] { VoucherScan(*h, access_token); });
}

}  // namespace bridge::bill
