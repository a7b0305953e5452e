#pragma once
// The small browser window for signing in with, or binding, a QQ or WeChat account. Its owner
// (the login window for sign-in, the main window for binding) chooses the page and its size; the
// page gets the nine QQ/WeChat functions (bridge/login_group.h), three of which answer in one
// kind only. When its native window goes, the owner gets UM_THIRDPARTY_CLOSED and the object
// deletes itself; owners keep a weak reference.
//
//   auto* w = new ThirdPartyLoginQQWechatWnd(Kind::kLogin, login_hwnd, login_host, folder, "qq.html", 400, 300);
//   w->Create({}, ThirdPartyLoginQQWechatWnd::kClassName, ThirdPartyLoginQQWechatWnd::kStyle, 0, false);
//
// UI thread only, except the Host operations bridge/host.h marks "any thread".

#include <cstdint>
#include <memory>
#include <string>

#include "bridge/host.h"
#include "app/shell/skinned_shadow_window.h"
#include "platform/window/window.h"

namespace vux_comp {
class CefControlBase;
}

class ThirdPartyLoginQQWechatWnd : public shell::SkinnedShadowWindow,
                                   public bridge::Host,
                                   public bridge::QQWechatWindowPort {
public:
    static constexpr const char16_t* kClassName = u"ThirdPartyLoginQQWechatWnd";
    // WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX.
    static constexpr uint32_t kStyle = 0xCE0000;

    // `page_folder` ends in "/"; `height` is the page's, the window is 68 pixels taller.
    ThirdPartyLoginQQWechatWnd(Kind kind, platform::WindowHandle owner, bridge::Host* owner_host,
                               std::string page_folder, std::string html, int32_t width, int32_t height);
    ~ThirdPartyLoginQQWechatWnd() override;

    // ---- ui::WindowImplBase
    ui::Control* CreateControl(const std::u16string& class_name) override;
    void InitWindow() override;
    LResult OnDestroy(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;

    // Shows another page at another size, keeping the window's centre.
    void Reload(const std::string& html, int32_t width, int32_t height);
    void RegisterQQWechatFunctions();

    // ---- bridge::Host
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return GetWeakFlag(); }
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result = {}) override;
    void sleep_for(int) override {}
    bridge::MainWindowPort& main_window() override { return owner_host_->main_window(); }
    bridge::Transfers& transfers() override { return owner_host_->transfers(); }
    bool RunElevated(const std::string& program, const std::string& parameters, bool show) override;
    bridge::QQWechatWindowPort* qq_wechat_window() override { return this; }

    // ---- bridge::QQWechatWindowPort
    Kind kind() override { return kind_; }
    void CloseWindow() override { Close(1); }

    // For tests.
    vux_comp::CefControlBase* browser_control() const { return cef_control_; }
    const std::string& page() const { return html_; }

private:
    bool OnClicked(ui::EventArgs* args);
    void ToggleDevTools();
    void Navigate();
    // Moves the window, centred over `over` (screen coordinates).
    void PlaceOver(const platform::Rect& over);

    vux_comp::CefControlBase* cef_control_ = nullptr;
    ui::Control* btn_dev_tool_ = nullptr;
    platform::WindowHandle owner_;
    bridge::Host* owner_host_;
    std::string page_folder_;
    std::string html_;
    int32_t width_;
    int32_t height_;
    Kind kind_;
};
