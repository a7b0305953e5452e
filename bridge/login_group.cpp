/*
 * Answers the page calls of two windows, each through a constant table that ties a name to a loop
 * and a handler. A registration call hands one table to RegisterRows, and a page's call then
 * reaches its handler as a Call carrying the parameters and the host. Handlers read and check
 * their parameters first, then reply directly or post work whose Answer becomes the reply. The
 * login and QQ/WeChat ports come from the host and may be null, so each use tests them.
 */
#include "bridge/login_group.h"

#include <string>

#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "base/base64.h"
#include "bridge/os_handlers.h"
#include "bridge/os_window.h"
#include "model/mexports.h"
#include "platform/web_link.h"

namespace bridge {
namespace {

// Tells the page that the function is not meant for the situation it was called in; InKind sends
// it with the code below.
constexpr char kWrongKind[] = "此接口并非设计用于此场景下工作。";
constexpr int kWrongKindCode = 996;

// ---- the login window

void GetUserInfo(Call& call) {
    // BindingUserInfo answers through this function too, so a change to the reply's shape reaches
    // both windows' pages.
    call.Reply(true, ReplyBuilder().Data(UserInfoStore::get()).Desc("OK").Ec(0).Finish());
}

// The text is parsed and its root checked before anything is posted, so a refused record never
// reaches the store.
void SetUserInfo(Call& call) {
    Json::Value record;
    // Nesting past the reader's limit is text it cannot read, like any other.
    const bool parsed = TryParseJson(call.params(), record);
    if (!parsed) {
        call.Refuse(kNotJsonText);
        return;
    }
    if (!record.isObject()) {
        call.Refuse(kWrongKindText);
        return;
    }
    // The posted work may run after this function has returned, so it holds its own record and
    // window reference and nothing of `call`.
    const os::WindowRef ref(call);
    call.Post([record = std::move(record), ref] {
        const bool saved = UserInfoStore::set(record);
        // The message follows the set, so a receiver that reads the store on getting it comes
        // after the write attempt.
        ref.post(Target::kDeskWidget, UM_DESKWIDGET_USER_CHANGED, 0, 0);
        return saved ? Answer{true, OkStatusReply()}
                     : Answer{false, ReplyBuilder().Desc(kSaveFailedText).Ec(1).Finish()};
    });
}

// A failed parse is thrown as ParamsNotJson for Guard to answer, and its false result ends the
// handler. The root's type is not checked here, unlike in SetUserInfo. The record is moved into
// the message, so nothing after the post may read it.
void GotoMain(Call& call) {
    Json::Value record;
    if (!call.Guard([&] {
            if (!ParseJson(call.params(), record)) throw ParamsNotJson();
        }))
        return;
    // The window's own handler passes the record on to the main window.
    call.host().post_message(Target::kOwnWindow, UM_LOGIN_TO_MAIN,
                             app_messages::NewJsonValue(std::move(record)), 0);
    call.Reply(true, OkStatusReply());
}

// Without a login window the scene is answered as 0, still with "OK".
void GetLoginScene(Call& call) {
    LoginWindowPort* window = call.host().login_window();
    ReplyBuilder b;
    b.Key("data").Int(window ? window->LoginScene() : 0);
    call.Reply(true, b.Desc("OK").Ec(0).Finish());
}

void Base64DecodeText(Call& call) {
    std::string text;
    if (!call.ReadKeys([&](const Params& p) { text = p.text("text"); })) return;
    if (text.empty()) {
        call.Refuse(kWrongArgumentText);
        return;
    }
    // The bytes go out as decoded; bytes that are not UTF-8 reach the page as U+FFFD.
    call.Reply(true, OkDataReply(Base64Decode(text)));
}

void OpenQQWechat(Call& call) {
    PageWindowKeys w;
    if (!call.ReadKeys([&](const Params& p) { w = PageWindowKeys::Read(p); })) return;
    // The keys are checked before the window is looked up, so bad ones are refused even when there
    // is no login window; good ones are answered OK either way.
    if (w.html.empty() || !w.sized()) {
        call.Refuse(kWrongArgumentText);
        return;
    }
    if (LoginWindowPort* window = call.host().login_window()) window->OpenQQWechatWindow(w.html, w.cx, w.cy);
    call.Reply(true, OkStatusReply());
}

// Answers OK whether or not there was a login window to ask.
void CloseQQWechat(Call& call) {
    if (LoginWindowPort* window = call.host().login_window()) window->CloseQQWechatWindow();
    call.Reply(true, OkStatusReply());
}

void OpenWebLink(Call& call) {
    std::string url;
    if (!call.ReadKeys([&](const Params& p) { url = p.text("url"); })) return;
    // Only web and mail links reach the desktop; anything else is answered alike.
    if (platform::IsOpenableWebLink(url)) call.host().main_window().OpenWebLink(url);
    call.Reply(true, OkStatusReply());
}

// The loop column says where a row's posted work runs; SetUserInfo thus writes the store off the
// UI loop. A name has to be unique within its own table only: "utils_get_user_info" stands in
// both, here without a check of the window's kind and there with one.
const Row kLoginRows[] = {
    {"utils_make_sign_text", Loop::kUI, TraceAt::kNone, os::MakeSignText},
    {"utils_get_user_info", Loop::kUI, TraceAt::kNone, GetUserInfo},
    {"utils_set_user_info", Loop::kAsio, TraceAt::kNone, SetUserInfo},
    {"utils_goto_main", Loop::kUI, TraceAt::kNone, GotoMain},
    {"xutils_get_device_code", Loop::kUI, TraceAt::kNone, os::GetDeviceCode},
    {"xutils_get_app_version", Loop::kUI, TraceAt::kNone, os::GetAppVersion},
    {"xutils_get_appid", Loop::kUI, TraceAt::kNone, os::GetAppId},
    {"xutils_get_channel", Loop::kUI, TraceAt::kNone, os::GetChannel},
    {"xutils_get_login_scene", Loop::kUI, TraceAt::kNone, GetLoginScene},
    {"utils_kesto_base64_decode", Loop::kUI, TraceAt::kNone, Base64DecodeText},
    {"utils_thirdparty_login_qq_wechat", Loop::kUI, TraceAt::kNone, OpenQQWechat},
    {"utils_close_thirdparty_login_qq_wechat_window", Loop::kUI, TraceAt::kNone, CloseQQWechat},
    {"xutils_open_web_link", Loop::kUI, TraceAt::kNone, OpenWebLink},
    // Answers at once; the event is recorded on the row's loop afterwards.
    {"xutils_add_statistics", Loop::kAsio, TraceAt::kNone, os::AddStatistics},
};

// ---- the QQ/WeChat window

// False after answering 996 when the window is not of `kind`.
bool InKind(Call& call, QQWechatWindowPort::Kind kind) {
    QQWechatWindowPort* window = call.host().qq_wechat_window();
    // A host without such a window counts as the wrong kind too. On false the reply has already
    // gone out, so the caller must return without answering again.
    if (window && window->kind() == kind) return true;
    call.Reply(false, ReplyBuilder().Desc(kWrongKind).Ec(kWrongKindCode).Finish());
    return false;
}

void CloseOwnWindow(Call& call) {
    // There is no InKind check here, so a window of either kind can be closed by its page.
    if (QQWechatWindowPort* window = call.host().qq_wechat_window()) window->CloseWindow();
    call.Reply(true, OkStatusReply());
}

void PassDataToLogin(Call& call) {
    // The check comes before the post, so a page in a binding window cannot send data to the login
    // window.
    if (!InKind(call, QQWechatWindowPort::Kind::kLogin)) return;
    // The text goes on as the page gave it, JSON or not.
    call.host().post_message(Target::kLoginWindow, UM_THIRDPARTY_DATA, app_messages::NewText(call.params()), 0);
    call.Reply(true, OkStatusReply());
}

void BindingUserInfo(Call& call) {
    if (!InKind(call, QQWechatWindowPort::Kind::kBinding)) return;
    GetUserInfo(call);
}

// The mirror of Base64DecodeText, but for the binding kind alone, and an empty "ori" is encoded
// rather than refused.
void Base64EncodeText(Call& call) {
    if (!InKind(call, QQWechatWindowPort::Kind::kBinding)) return;
    std::string ori;
    if (!call.ReadKeys([&](const Params& p) { ori = p.text("ori"); })) return;
    call.Reply(true, OkDataReply(Base64Encode(ori)));
}

const Row kQQWechatRows[] = {
    {"xutil_close_qq_wechat_login_window", Loop::kUI, TraceAt::kNone, CloseOwnWindow},
    {"xutil_qq_wechat_pass_data_to_login", Loop::kUI, TraceAt::kNone, PassDataToLogin},
    {"utils_get_user_info", Loop::kUI, TraceAt::kNone, BindingUserInfo},
    {"xutils_base64_encode", Loop::kUI, TraceAt::kNone, Base64EncodeText},
    {"xutils_get_device_code", Loop::kUI, TraceAt::kNone, os::GetDeviceCode},
    {"utils_make_sign_text", Loop::kUI, TraceAt::kNone, os::MakeSignText},
    {"xutils_get_appid", Loop::kUI, TraceAt::kNone, os::GetAppId},
    {"xutils_get_channel", Loop::kUI, TraceAt::kNone, os::GetChannel},
    // The store's work on a worker, as the login window's: the statistics store may be locked.
    {"xutils_add_statistics", Loop::kAsio, TraceAt::kNone, os::AddStatistics},
};

}  // namespace

void RegisterLoginFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "LoginRegisterWnd::RegisterLoginFunctions", kLoginRows);
}

// The span views a table with static storage, so it stays valid after the call.
std::span<const Row> LoginFunctionRows() { return kLoginRows; }

void RegisterQQWechatFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "ThirdPartyLoginQQWechatWnd::RegisterQQWechatFunctions", kQQWechatRows);
}

std::span<const Row> QQWechatFunctionRows() { return kQQWechatRows; }

}  // namespace bridge
