// The settings as the page sees them, to-do reminders, the desktop widget, the user record with
// its avatar, signing out, and the application's own functions.

#include <filesystem>
#include <memory>
#include <string>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "bridge/data_folder.h"
#include "bridge/os_handlers.h"
#include "bridge/os_window.h"
#include "model/mexports.h"
#include "model/user_turns.h"
#include "platform/image_codec.h"

namespace bridge::os {
namespace {

namespace fs = std::filesystem;

constexpr char kNoSetting[] = "没有发现有效的设置项，请检查参数是否正确。";
constexpr char kSignOutFailed[] = "切换用户失败";
constexpr char kUserInfoCallback[] = "utils_get_user_info-callback";
// The avatar's copies beside it, for the widget's badge and the main page.
constexpr int kAvatarSizes[] = {46, 58};

// Settings the page switches on and off; stored as "1" / "0".
constexpr const char* kSwitchKeys[] = {"locked", "autorun", "autorun_tray"};

struct SettingsItem {
    std::string key;
    std::string value;
    bool no_save = false;
    bool signed_in = false;
};

// An absolute folder other than the root, without NUL, that is (or could be made) a writable
// folder. A relative one would move with the current directory.
bool UsableDataFolder(const std::string& folder) {
    if (folder.find('\0') != std::string::npos || !fs::path(folder).is_absolute()) return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(fs::path(folder), ec);
    if (ec || resolved == resolved.root_path()) return false;
    return CreateWritableFolder(folder);
}

// Stores the item on the worker; the answer.
Answer StoreSetting(const SettingsItem& item) {
    if (item.key == "user_data_dir" && !UsableDataFolder(item.value))
        return Answer{false, FailReply(kCannotUseFolderText, 1)};
    if (!item.no_save && (item.key != "show_deskwidget" || item.signed_in) &&
        !AppConfig::instance().set(item.key, item.value))
        return Answer{false, FailReply(kSaveFailedText, 1)};
    return Answer{true, OkStatusReply()};
}

// "<folder>/avatar_<w>_<h>.png" beside "<folder>/avatar.png".
std::string AvatarCopyPath(const std::string& avatar_path, int size) {
    const fs::path path(avatar_path);
    const std::string name = path.stem().string() + "_" + std::to_string(size) + "_" +
                             std::to_string(size) + ".png";
    return (path.parent_path() / name).string();
}

// A plain file name of the program's pages: no folder part, nothing that climbs.
bool PlainFileName(const std::string& name) {
    return !name.empty() && SingleEntryName(name);
}

}  // namespace

void GetOpts(Call& call) {
    AppConfig& config = AppConfig::instance();
    Json::Value data(Json::objectValue);
    for (const char* key : {"locked", "autorun", "autorun_tray", "use_template"})
        data[key] = config.get(key) == "1";
    data["show_deskwidget"] = config.get("show_deskwidget") != "0";
    data["user_data_dir"] = AnsiToUtf8(config.get("user_data_dir"));
    data["log_level"] = config.get("log_level");
    call.Reply(true, ReplyBuilder().Data(data).Desc("OK").Ec(0).Finish());
}

void SetOpts(Call& call) {
    SettingsItem item;
    bool has_widget = false;
    bool show_widget = false;
    if (!call.ReadKeys([&](const Params& p) {
            for (const char* key : kSwitchKeys) {
                if (!p.has(key)) continue;
                item.key = key;
                item.value = p.flag(key) ? "1" : "0";
                return;
            }
            if (p.has("user_data_dir")) {
                item.key = "user_data_dir";
                item.value = p.text("user_data_dir");
                return;
            }
            if (p.has("show_deskwidget")) {
                has_widget = true;
                show_widget = p.flag("show_deskwidget");
                item.key = "show_deskwidget";
                item.value = show_widget ? "1" : "0";
                item.no_save = p.has("no_save");
            }
            // With both, the widget's no-save flag also holds for the template setting.
            if (p.has("use_template")) {
                item.key = "use_template";
                item.value = p.flag("use_template") ? "1" : "0";
            }
        }))
        return;
    if (has_widget) {
        MainWindowPort& window = call.host().main_window();
        if (window.WidgetSwitch() != show_widget) window.SetWidgetSwitch(show_widget);
        if (item.no_save)
            call.host().post_message(Target::kDeskWidget, UM_SHOW_DESKWIDGET, show_widget ? 1 : 0, 0);
    }
    if (item.key.empty()) {
        call.Reply(false, FailReply(kNoSetting, 1));
        return;
    }
    item.signed_in = call.host().main_window().IsSignedIn();
    call.Post([item] { return StoreSetting(item); });
}

void NoticeTodo(Call& call) {
    NoticeRequest notice;
    if (!call.ReadKeys([&](const Params& p) {
            notice.id = vbase::Utf8ToUtf16(p.text("id"));
            notice.title = vbase::Utf8ToUtf16(p.text("title"));
            notice.time = vbase::Utf8ToUtf16(p.text("time"));
        }))
        return;
    notice.show = 1;
    call.host().post_message(Target::kMainWindow, UM_ADD_NOTICE,
                             app_messages::NewNotice(std::move(notice)), 0);
    call.Reply(true, OkStatusReply());
}

void ShowDesktopWidget(Call& call) {
    bool visible = false;
    if (!call.ReadKeys([&](const Params& p) { visible = p.flag("visible"); })) return;
    call.host().post_message(Target::kDeskWidget, UM_ACTIVATE_DESKWIDGET, visible ? 1 : 0, 0);
    call.Reply(true, OkStatusReply());
}

void GetUserInfo(Call& call) {
    const std::string reply =
        ReplyBuilder().Data(UserInfoStore::get()).Desc("OK").Ec(0).Finish();
    TraceCall("CMainForm::RegisterOsFunctions::<lambda_utils_get_user_info>::operator ()",
              kUserInfoCallback, reply);
    call.Reply(true, reply);
}

void SetUserInfo(Call& call) {
    Json::Value record;
    std::string error = kNotJsonText;
    if (!TryParseJson(call.params(), record, error)) return call.Refuse(error);
    if (!record.isObject()) {
        call.Refuse(kWrongKindText);
        return;
    }
    const WindowRef ref(call);
    Host* host = &call.host();
    const ReplyTrace site = call.reply_trace();
    call.Post([record = std::move(record), ref, host, site] {
        const bool saved = UserInfoStore::set(record);
        const std::string avatar = AppConfig::instance().get_avatar_path();
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(avatar, ec)))
            fs::create_directories(fs::path(avatar).parent_path(), ec);
        // Without an address the avatar files stay as they are.
        const Json::Value* url = record.find("avatar", "avatar" + 6);
        if (url && url->isString() && !url->asString().empty() && ref.window()) {
            host->transfers().Download(avatar, url->asString(), "",
                                       GuardCompletion(*host, site.group_site, site.page_name, nullptr,
                                                       [avatar](int32_t code, const std::string&) {
                                                           if (code != 0) return;
                                                           for (int size : kAvatarSizes)
                                                               platform::ResizeImageToPng(
                                                                   avatar, AvatarCopyPath(avatar, size), size, size);
                                                       }));
        }
        ref.post(Target::kDeskWidget, UM_DESKWIDGET_USER_CHANGED, 0, 0);
        return saved ? Answer{true, OkStatusReply()} : Answer{false, FailReply(kSaveFailedText, 1)};
    });
}

void QuitCurrentUser(Call& call) {
    // Taken before the window signs out: from now on no call the page sends, and none of the
    // window's own, reaches the last user's stores, also while the sign-out waits behind an earlier
    // switch or data move. The page's calls sent before it still act for their user: the sign-out
    // takes effect once they have run. Those sent after it wait for it, on every loop, and act
    // for the user it leaves in effect.
    std::shared_ptr<UserTurn> turn = MExports::take_sign_out_turn();
    call.host().post_message(Target::kMainWindow, UM_SIGN_OUT, 0, 0);
    // Queued now, on the loop of the page's switches: they take effect in the order the page
    // sent them. The answer says whether the signed-out user is in effect; when not, no user is.
    call.PostInTurn(Loop::kNoteAsio, [turn] {
        if (MExports::sign_out(turn)) return Answer{true, OkStatusReply()};
        return Answer{false, FailReply(kSignOutFailed, 1)};
    });
}

void ExitApplication(Call& call) {
    call.Reply(true, OkStatusReply());
    call.host().post_message(Target::kMainWindow, UM_QUIT_APP, 0, 0);
}

void ThirdPartyBinding(Call& call) {
    PageWindowKeys w;
    if (!call.ReadKeys([&](const Params& p) { w = PageWindowKeys::Read(p); })) return;
    // A page name with a folder part would open a file outside the program's pages.
    if (!PlainFileName(w.html) || !w.sized()) {
        call.Refuse(kWrongArgumentText);
        return;
    }
    call.host().main_window().OpenThirdPartyLogin(w.html, w.cx, w.cy);
    call.Reply(true, OkStatusReply());
}

}  // namespace bridge::os
