// Attachment upload and download and the self-update: each starts one of the browser's transfer
// tasks and answers when it ends, through thread 0.

#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <json/value.h>

#include "base/debug_output.h"
#include "base/file_util.h"
#include "base/sys_util.h"
#include "base/text_conv.h"
#include "bridge/os_handlers.h"
#include "browser/transfer/update_tasks.h"
#include "model/mexports.h"
#include "platform/http_multi.h"
#include "platform/trace.h"

namespace bridge::os {
namespace {

constexpr char kUnreadableAnswer[] = "服务器返回了无法解析的数据。";
constexpr char kDownloadedFileMissing[] = "找不到下载的文件。";
constexpr char kInstallerDamaged[] = "更新包无法通过校验，文件似乎已损坏。";
constexpr char kElevationRefused[] = "执行更新程序发生错误：操作已被用户取消。 ";
constexpr char kUpdateParameters[] = "/u /autorun";
constexpr char kUpdateStatisticId[] = "41BCEF99-4332-41E9-B79C-D50E4087E027";
constexpr char kUpdateStatisticMemo[] = "download upgrade packet done.";
constexpr int kUnreadableCode = 1;
constexpr int kDownloadedFileMissingCode = 2;
constexpr int kInstallerCheckCode = 3;
constexpr int kElevationRefusedCode = 1223;

Answer Status(bool flag, int64_t code, const std::string& desc) {
    return Answer{flag, FailReply(desc, code)};
}

// The answer of the attachment transfers: 0 is success, any other code "failed".
Answer TransferStatus(int32_t code) {
    return code == 0 ? Status(true, 0, "OK") : Status(false, code, "failed");
}

// A completion that hands the attachment transfers' answer back.
TransferDone StatusCompletion(const TakenReply& reply) {
    return reply.Guard([reply](int32_t code, const std::string&) { Call::HandBack(reply, TransferStatus(code)); });
}

// The browser's UI thread is gone (shutdown): the transfer was never started.
void AnswerNotStarted(const vux_comp::NativeReply& reply) {
    Call::HandBack(reply, TransferStatus(platform::kNetAborted));
}

Answer QueryAnswer(int32_t code, const std::string& body) {
    if (code != 0) return TransferStatus(code);
    Json::Value data;
    // The reader's verdict does not matter: its value is passed on. A throw is unreadable.
    try {
        ParseJson(body, data);
    } catch (const std::exception&) {
        return Status(false, kUnreadableCode, kUnreadableAnswer);
    }
    return Answer{true, ReplyBuilder().Data(data).Desc("OK").Ec(0).Finish()};
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    return path.find('\0') == std::string::npos && std::filesystem::exists(path, ec);
}

// After the checksum of a downloaded installer, on "browser-file".
Answer VerifiedAnswer(bool match, const std::string& path) {
    if (!match) return Status(false, kInstallerCheckCode, kInstallerDamaged);
    MExports::add_statistics(kUpdateStatisticId, kUpdateStatisticMemo);
    return Status(true, 0, path);
}

// The end of an update download, on "browser-ui".
void UpdateDownloaded(Transfers* transfers, const TakenReply& reply, const std::string& expected_md5,
                      int32_t code, const std::string& text) {
    if (code == kUpdateAlreadyThere) return Call::HandBack(reply, Status(true, 0, text));
    if (code != 0) return Call::HandBack(reply, Status(false, code, text));
    if (!IsFile(text)) {
        OutputDebugPrintf("下载成功，但是找不到文件%s\n", text.c_str());
        return Call::HandBack(reply, Status(false, kDownloadedFileMissingCode, kDownloadedFileMissing));
    }
    const bool started = transfers->CheckFileMd5(text, expected_md5, reply.Guard([reply, text](bool match) {
        Call::HandBack(reply, VerifiedAnswer(match, text));
    }));
    if (!started) Call::HandBack(reply, VerifiedAnswer(false, text));  // never verified
}

// Starts the verified installer, on thread 0 while the window lives.
Answer StartInstaller(Host& host, const std::string& path) {
    // pkexec runs executables only; the page's installer arrives without the bit.
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add, ec);
    if (host.RunElevated(path, kUpdateParameters, /*show=*/true)) return Status(true, 0, "OK");
    if (errno == kElevationRefusedCode) return Status(false, kElevationRefusedCode, kElevationRefused);
    return Status(false, 1, LastErrorText("执行更新程序"));
}

}  // namespace

std::string PagePathToAnsi(const std::string& utf8) {
    return utf8.find('\0') == std::string::npos ? Utf8ToAnsi(utf8) : utf8;
}

void UploadResource(Call& call) {
    if (platform::TraceEnabled()) OutputDebugPrintf("%s", Utf8ToAnsi(call.params()).c_str());
    int32_t task_id = 0;
    std::string file_path, token;
    if (!call.ReadKeys([&](const Params& p) {
            task_id = p.i32("transmit_id");
            file_path = PagePathToAnsi(p.text("file_path"));
            token = p.text("token");
            // Sent by the page, not needed for the upload.
            (void)p.text("md5_size");
            (void)p.text("thumb_remote_url");
            (void)p.text("resource_id");
        }))
        return;
    const TakenReply reply = call.TakeReply();
    if (!call.host().transfers().UploadResource(task_id, file_path, token, StatusCompletion(reply)))
        AnswerNotStarted(reply);
}

void DownloadResource(Call& call) {
    std::string name, token;
    if (!call.ReadKeys([&](const Params& p) {
            name = p.text("md5_size");
            token = p.text("token");
        }))
        return;
    const TakenReply reply = call.TakeReply();
    if (!call.host().transfers().DownloadResource(name, token, StatusCompletion(reply))) AnswerNotStarted(reply);
}

void QueryUpdate(Call& call) {
    std::string token;
    if (!call.ReadKeys([&](const Params& p) { token = p.text("token"); })) return;
    const TakenReply reply = call.TakeReply();
    const bool started = call.host().transfers().QueryUpdate(token, reply.Guard([reply](int32_t code, const std::string& body) {
        Call::HandBack(reply, QueryAnswer(code, body));
    }));
    if (!started) AnswerNotStarted(reply);
}

void CancelUpdateDownload(Call& call) {
    if (std::shared_ptr<TransferHandle> download = call.host().main_window().UpdateDownload()) download->Cancel();
    call.Reply(true, Status(true, 0, "OK").text);
}

void DownloadUpdate(Call& call) {
    std::string url, md5;
    if (!call.ReadKeys([&](const Params& p) {
            url = p.text("url");
            md5 = p.text("md5");
        }))
        return;
    const TakenReply reply = call.TakeReply();
    // The main window lives as long as the process: its progress method and the transfers are
    // reached from the browser's threads.
    MainWindowPort* window = &call.host().main_window();
    Transfers* transfers = &call.host().transfers();
    std::shared_ptr<TransferHandle> download = transfers->DownloadUpdate(
        url, md5,
        GuardCompletion(call.host(), reply.group_site, reply.page_name, nullptr,
                        [window](int64_t current, int64_t total) { window->PostUpdateProgress(current, total); }),
        reply.Guard([transfers, reply, md5](int32_t code, const std::string& text) {
            UpdateDownloaded(transfers, reply, md5, code, AnsiToUtf8(text));
        }));
    if (!download) return AnswerNotStarted(reply);
    window->SetUpdateDownload(std::move(download));
}

void ExecuteUpdate(Call& call) {
    std::string url, md5;
    if (!call.ReadKeys([&](const Params& p) {
            url = p.text("url");
            md5 = p.text("md5");
        }))
        return;
    const std::string path = get_update_installer_path(url, md5);
    if (!IsFile(path)) return call.Reply(false, Status(false, kInstallerCheckCode, kPathMissingText).text);
    // Only a verified installer is started: the check on the file loop, the start on thread 0.
    const TakenReply reply = call.TakeReply();
    Host* host = &call.host();
    std::weak_ptr<vbase::WeakFlag> window = host->weak_flag();
    const bool started = host->transfers().CheckFileMd5(path, md5, reply.Guard([host, window, reply, path](bool match) {
        vbase::ThreadRegistry::PostTo(0, reply.Guard([host, window, reply, path, match] {
            if (window.expired()) return;
            const Answer answer =
                match ? StartInstaller(*host, path) : Status(false, kInstallerCheckCode, kInstallerDamaged);
            reply.reply(answer.flag, answer.text);
        }));
    }));
    if (!started) Call::HandBack(reply, Status(false, kInstallerCheckCode, kInstallerDamaged));
}

}  // namespace bridge::os
