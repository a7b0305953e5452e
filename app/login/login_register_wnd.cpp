/*
 * Shows the login page in a browser control and stands between that page, the main window and a
 * separate third-party login window. The page's native functions are registered when a load ends
 * and get this object as their bridge::Host; calls into the page leave through call_page_function,
 * and news for the main window is posted as messages. SetMainWindow supplies the handle and host
 * that this posting and the non-UI loops depend on.
 */
#include "app/login/login_register_wnd.h"

#include <chrono>
#include <thread>

#include "app/console_log.h"
#include "browser/context_menu/page_context_menu.h"
#include "app/shell/page_host.h"
#include "app/login/third_party_login_wnd.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "bridge/login_group.h"
#include "browser/control/cef_native_control.h"
#include "ui/box.h"

LoginRegisterWnd::LoginRegisterWnd()
    : SkinnedShadowWindow(kClassName, u"cef", u"login_register.xml"), page_folder_(shell::DefaultPageFolder()) {}

LoginRegisterWnd::~LoginRegisterWnd() = default;

void LoginRegisterWnd::SetMainWindow(platform::WindowHandle window, bridge::Host* main_host) {
    main_window_ = window;
    main_host_ = main_host;
}

platform::WindowHandle LoginRegisterWnd::Create(platform::WindowHandle owner, const std::u16string& title,
                                                uint32_t style, uint32_t ex_style, bool layered, const ui::Rect& rect) {
    const platform::WindowHandle window = ShadowWndBase::Create(owner, title, style, ex_style, layered, rect);
    if (window && GetShadow()) GetShadow()->SetHideOnlyOnHostClose(true);
    return window;
}

ui::Control* LoginRegisterWnd::CreateControl(const std::u16string& class_name) {
    if (class_name == u"CefControl") return new vux_comp::CefNativeControl();
    return nullptr;
}

void LoginRegisterWnd::InitWindow() {
    AddMessageFilter(this);
    if (ui::Box* root = GetRoot())
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClicked(a); }));
    cef_control_ = dynamic_cast<vux_comp::CefControlBase*>(FindControl(u"login_register_cef_control"));
    btn_dev_ = FindControl(u"login_register_cef_control_dev");
    if (cef_control_) {
        // Registration waits for a load to end and runs again after a reload. The callbacks are
        // all set before Navigate, so the first load cannot finish unheard.
        cef_control_->SetLoadEndCallback(ToWeakCallback([this](int) { RegisterLoginFunctions(); }));
        cef_control_->SetConsoleMessageCallback(
            [](int level, const std::string& message, const std::string& source, int line) {
                ConsoleLog::write_page_message(level, message, source, static_cast<uint32_t>(line));
            });
        cef_control_->SetPreKeyEventCallback(
            [](vux_comp::BrowserRef, const vux_comp::KeyEvent&, vux_comp::NativeEvent, bool*) { return false; });
        cef_control_->SetBeforeContextMenuCallback(ClearPageContextMenu);
        cef_control_->Navigate(page_folder_ + kLoginPage);
    }
    SetIcon();
}

void LoginRegisterWnd::RegisterLoginFunctions() {
    if (!cef_control_) return;
    shell::ControlRegistrar registrar(cef_control_);
    bridge::RegisterLoginFunctions(registrar, *this);
}

bool LoginRegisterWnd::OnClicked(ui::EventArgs* args) {
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    if (name == u"login_register_btn_dev_tool" && cef_control_) {
        if (cef_control_->IsDevToolsOpen())
            cef_control_->CloseDevTools();
        else
            cef_control_->OpenDevTools();
    } else if (name == u"login_register_close_btn") {
        HideToMain();
        platform::PostMessage(main_window_, UM_SET_MASK, 0, 1);
    }
    return true;
}

// The raw pointer counts only while the window's weak flag lives, so a window that went away
// before UM_THIRDPARTY_CLOSED arrived is not handed out.
ThirdPartyLoginQQWechatWnd* LoginRegisterWnd::qq_wechat_window_object() const {
    return qq_window_alive_.expired() ? nullptr : qq_window_;
}

void LoginRegisterWnd::HideToMain() {
    if (ThirdPartyLoginQQWechatWnd* qq = qq_wechat_window_object()) qq->Close(2);
    if (main_window_) platform::SetActiveWindow(main_window_);
    Show(false, true);
}

void LoginRegisterWnd::CenterAndActivate() {
    CenterWindow();
    ActivateWindow();
}

platform::LResult LoginRegisterWnd::HandleMessage(uint32_t message, WParam wparam, LParam lparam) {
    switch (message) {
    // wparam carries a record that must end up with one owner: a successful post hands it on,
    // while a missing main window or a failed post leaves it here to be freed. Doing both would
    // free it twice, doing neither would leak it.
    case UM_LOGIN_TO_MAIN:
        // The record belongs to the main window from here on.
        if (!main_window_ || !platform::PostMessage(main_window_, UM_LOGIN_TO_MAIN, wparam, 0))
            app_messages::FreePayloads(message, wparam, 0);
        if (main_window_) platform::SetActiveWindow(main_window_);
        Show(false, true);
        platform::PostMessage(main_window_, UM_SET_MASK, 0, 1);
        break;
    case UM_THIRDPARTY_CLOSED:
        qq_window_ = nullptr;
        qq_window_alive_.reset();
        break;
    case UM_THIRDPARTY_DATA: {
        CenterAndActivate();
        // The text is taken out before FreePayloads releases what wparam holds, and the base then
        // gets zeros in place of the freed values.
        const std::string text = app_messages::Decode(app_messages::Payload::kText, wparam).text;
        app_messages::FreePayloads(message, wparam, lparam);
        call_page_function("jsf_on_data_from_qq_wechat_login", text);
        return WindowImplBase::HandleMessage(message, 0, 0);
    }
    case platform::WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system itself, so they are masked
        // off before comparing: 0xF063 becomes 0xF060.
        if ((wparam & 0xFFF0) == platform::SC_CLOSE) {
            HideToMain();
            platform::PostMessage(main_window_, UM_SET_MASK, 0, 1);
        }
        break;
    case UM_SHOW_LOGIN:
        CenterAndActivate();
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

platform::LResult LoginRegisterWnd::FilterMessage(uint32_t message, WParam, LParam, bool& handled) {
    // Closing only hides: the window lives as long as the process.
    if (message == platform::WM_CLOSE) {
        HideToMain();
        // Marking it handled keeps WM_CLOSE from its default handling, which would destroy the
        // window.
        handled = true;
    }
    return 0;
}

void LoginRegisterWnd::OpenThirdPartyLogin(const std::string& html, int32_t width, int32_t height) {
    // At most one third-party window is kept: while one is alive, a new request reloads it with
    // the new page and size.
    if (ThirdPartyLoginQQWechatWnd* open = qq_wechat_window_object()) {
        open->Reload(html, width, height);
        return;
    }
    auto* qq = new ThirdPartyLoginQQWechatWnd(bridge::QQWechatWindowPort::Kind::kLogin, hwnd_, this, page_folder_,
                                              html, width, height);
    // Not modal: the login window stays usable.
    if (!qq->Create({}, ThirdPartyLoginQQWechatWnd::kClassName, ThirdPartyLoginQQWechatWnd::kStyle, 0, false))
        return;  // deleted by its final message
    // Remembered only after Create succeeded, since a window that failed has already deleted
    // itself; pointer and flag are set together.
    qq_window_ = qq;
    qq_window_alive_ = qq->GetWeakFlag();
    qq->CenterWindow();
    qq->Show(true, true);
}

void LoginRegisterWnd::CloseQQWechatWindow() {
    if (ThirdPartyLoginQQWechatWnd* qq = qq_wechat_window_object()) qq->Close(1);
}

// ---- bridge::Host

std::shared_ptr<vbase::MessageLoopProxy> LoginRegisterWnd::loop(bridge::Loop loop) {
    // The UI loop comes from the thread registry and needs no main window; the other loops are
    // borrowed from the main host, so they are null until SetMainWindow has given one.
    if (loop == bridge::Loop::kUI) return vbase::ThreadRegistry::FindLoopProxy(0);
    return main_host_ ? main_host_->loop(loop) : nullptr;
}

bool LoginRegisterWnd::post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    platform::WindowHandle window;
    switch (target) {
    case bridge::Target::kMainWindow: window = main_window_; break;
    case bridge::Target::kLoginWindow:
    // Here the host is the login window itself, so both targets mean the same handle.
    case bridge::Target::kOwnWindow: window = hwnd_; break;
    case bridge::Target::kDeskWidget: window = deskwidget_window_; break;
    }
    return shell::PostOrFree(window, msg, wparam, lparam);
}

void LoginRegisterWnd::call_page_function(const std::string& name, const std::string& json_utf8,
                                          vux_comp::PageResultCallback on_result) {
    // A set page_caller_ takes the call in place of the browser control and is not given
    // on_result, so no result comes back this way.
    if (page_caller_) {
        page_caller_(name, json_utf8);
        return;
    }
    shell::CallPageOn(cef_control_, name, json_utf8, std::move(on_result));
}

void LoginRegisterWnd::sleep_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool LoginRegisterWnd::RunElevated(const std::string&, const std::string&, bool) {
    // Elevation is refused from this window whatever the arguments; errno tells the caller why.
    errno = EPERM;
    return false;
}
