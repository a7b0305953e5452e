/*
 * Runs a small browser window around one page, from construction until its owner is told that it
 * has gone. InitWindow finds the controls, hooks the browser before the first navigation and
 * centres the frame over the owner; Reload later repeats the navigation and placement with new
 * values. The page's requests arrive through the host methods, which serve the UI loop and this
 * window themselves and pass other loops and targets to the owner's host. That host is a bare
 * pointer and must outlive the window.
 */
#include "app/login/third_party_login_wnd.h"

#include <cerrno>

#include "browser/context_menu/page_context_menu.h"
#include "app/shell/page_host.h"
#include "app/login/login_rules.h"
#include "base/messages/app_message.h"
#include "base/debug_output.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "bridge/login_group.h"
#include "browser/control/cef_native_control.h"
#include "ui/box.h"

namespace {

constexpr int32_t kVkF12 = 123;

}  // namespace

ThirdPartyLoginQQWechatWnd::ThirdPartyLoginQQWechatWnd(Kind kind, platform::WindowHandle owner,
                                                       bridge::Host* owner_host, std::string page_folder,
                                                       std::string html, int32_t width, int32_t height)
    : SkinnedShadowWindow(kClassName, u"cef", u"qq_wchat_login.xml"),
      owner_(owner),
      owner_host_(owner_host),
      page_folder_(std::move(page_folder)),
      html_(std::move(html)),
      width_(width),
      height_(height),
      kind_(kind) {
    OutputDebugPrintf("Construct QQ/Wechat login/binding window.\n");
}

ThirdPartyLoginQQWechatWnd::~ThirdPartyLoginQQWechatWnd() { OutputDebugPrintf("Destroy QQ/Wechat login window.\n"); }

ui::Control* ThirdPartyLoginQQWechatWnd::CreateControl(const std::u16string& class_name) {
    if (class_name == u"CefControl") return new vux_comp::CefNativeControl();
    return nullptr;
}

void ThirdPartyLoginQQWechatWnd::InitWindow() {
    AddMessageFilter(this);
    if (ui::Box* root = GetRoot())
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClicked(a); }));
    // Null when the layout lacks this control or it has another type; the browser setup is then
    // skipped, but the window is still placed.
    cef_control_ = dynamic_cast<vux_comp::CefControlBase*>(FindControl(u"qq_wchat_login_dlg_cef_control"));
    btn_dev_tool_ = FindControl(u"qq_wchat_login_dlg_btn_dev_tool");
    if (cef_control_) {
        // Set before Navigate, so that the end of the very first load already registers the
        // functions.
        cef_control_->SetLoadEndCallback(ToWeakCallback([this](int) { RegisterQQWechatFunctions(); }));
        cef_control_->SetPreKeyEventCallback(ToWeakCallback(
            [this](vux_comp::BrowserRef, const vux_comp::KeyEvent& event, vux_comp::NativeEvent, bool*) {
                if (event.windows_key_code != kVkF12) return false;
                // F12 is consumed for every event type but toggles on key-down alone; otherwise
                // releasing the key would undo the press.
                if (event.type == vux_comp::KEYEVENT_RAWKEYDOWN || event.type == vux_comp::KEYEVENT_KEYDOWN)
                    ToggleDevTools();
                return true;
            }));
        cef_control_->SetBeforeContextMenuCallback(ClearPageContextMenu);
        Navigate();
    }
    platform::Rect owner_rect;
    if (platform::GetWindowRect(owner_, &owner_rect)) PlaceOver(owner_rect);
}

platform::LResult ThirdPartyLoginQQWechatWnd::OnDestroy(uint32_t, WParam, LParam, bool& handled) {
    // A modal window closed otherwise than through Close (the window manager, Alt+F4) must give
    // its owner back as well.
    if (IsModal() && owner_) {
        // Enabling comes first because a disabled window cannot take the focus.
        platform::EnableWindow(owner_, true);
        platform::SetFocus(owner_);
    }
    platform::PostMessage(owner_, UM_THIRDPARTY_CLOSED, 0, 0);
    handled = true;
    return 1;
}

void ThirdPartyLoginQQWechatWnd::Navigate() {
    if (cef_control_) cef_control_->Navigate(page_folder_ + html_);
}

void ThirdPartyLoginQQWechatWnd::PlaceOver(const platform::Rect& over) {
    const login::Placement p = login::PlaceQQWechatWindow(over, width_, height_);
    platform::MoveWindow(hwnd_, p.origin.x, p.origin.y, p.size.cx, p.size.cy, true);
}

void ThirdPartyLoginQQWechatWnd::Reload(const std::string& html, int32_t width, int32_t height) {
    html_ = html;
    width_ = width;
    height_ = height;
    Navigate();
    // The old rectangle is the centre for the new size: from 200,200 to 600,568 the centre is
    // 400,384, so a 600 by 400 page moves to 100,150 with a frame 468 high.
    platform::Rect own;
    if (platform::GetWindowRect(hwnd_, &own)) PlaceOver(own);
}

void ThirdPartyLoginQQWechatWnd::RegisterQQWechatFunctions() {
    if (!cef_control_) return;
    shell::ControlRegistrar registrar(cef_control_);
    bridge::RegisterQQWechatFunctions(registrar, *this);
}

void ThirdPartyLoginQQWechatWnd::ToggleDevTools() {
    if (!cef_control_) return;
    if (cef_control_->IsDevToolsOpen())
        cef_control_->CloseDevTools();
    else
        cef_control_->OpenDevTools();
}

bool ThirdPartyLoginQQWechatWnd::OnClicked(ui::EventArgs* args) {
    // Missing arguments or a missing sender give an empty name, which matches neither button.
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    if (name == u"qq_wchat_login_dlg_btn_dev_tool")
        ToggleDevTools();
    else if (name == u"qq_wchat_login_dlg_close_btn")
        Close(2);
    return true;
}

// ---- bridge::Host

std::shared_ptr<vbase::MessageLoopProxy> ThirdPartyLoginQQWechatWnd::loop(bridge::Loop loop) {
    // Found without the owner's host, so the UI loop is available even when that pointer is null;
    // the other loops are then null.
    if (loop == bridge::Loop::kUI) return vbase::ThreadRegistry::FindLoopProxy(0);
    return owner_host_ ? owner_host_->loop(loop) : nullptr;
}

bool ThirdPartyLoginQQWechatWnd::post_message(bridge::Target target, uint32_t msg, uintptr_t wparam,
                                              intptr_t lparam) {
    if (target == bridge::Target::kOwnWindow) {
        if (platform::PostMessage(hwnd_, msg, wparam, lparam)) return true;
    } else if (owner_host_) {
        // The owner knows the other windows (for sign-in, the owner is the login window itself).
        return owner_host_->post_message(target, msg, wparam, lparam);
    }
    // Reached when posting to this window fails or there is no host: nobody will receive the
    // message, so its payloads are freed here. A forwarded message returns earlier, because the
    // owner's host has taken over that duty and a second free would be wrong.
    app_messages::FreePayloads(msg, wparam, lparam);
    return false;
}

void ThirdPartyLoginQQWechatWnd::call_page_function(const std::string& name, const std::string& json_utf8,
                                                    vux_comp::PageResultCallback on_result) {
    shell::CallPageOn(cef_control_, name, json_utf8, std::move(on_result));
}

bool ThirdPartyLoginQQWechatWnd::RunElevated(const std::string&, const std::string&, bool) {
    // This window refuses elevation outright; errno gives the caller the reason.
    errno = EPERM;
    return false;
}
