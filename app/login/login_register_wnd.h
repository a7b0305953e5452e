#pragma once
// The sign-in and registration window: one browser control showing "login.html", whose page gets
// the 14 login functions (bridge/login_group.h). It is made once, hidden, owned by the main
// window, and lives as long as the process: every way of closing it hides it. The page's sign-in
// ("utils_goto_main") hands the user record to the main window; the page can open one QQ/WeChat
// sign-in window at a time.
//
//   auto* login = new LoginRegisterWnd();
//   login->SetMainWindow(form->GetHWND(), &form->host());
//   login->SetDeskWidgetWindow(widget);
//   login->Create(form->GetHWND(), MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
//
// UI thread only, except the Host operations bridge/host.h marks "any thread".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bridge/host.h"
#include "app/shell/skinned_shadow_window.h"
#include "platform/window/window.h"

namespace vux_comp {
class CefControlBase;
}

class ThirdPartyLoginQQWechatWnd;

class LoginRegisterWnd : public shell::SkinnedShadowWindow, public bridge::Host, public bridge::LoginWindowPort {
public:
    static constexpr const char16_t* kClassName = u"Tovani便签";
    static constexpr const char* kLoginPage = "login.html";

    LoginRegisterWnd();
    ~LoginRegisterWnd() override;

    // Set before Create. The main window and its services (web links, transfers, workers).
    void SetMainWindow(platform::WindowHandle window, bridge::Host* main_host);
    void SetDeskWidgetWindow(platform::WindowHandle window) { deskwidget_window_ = window; }
    void SetLoginScene(int32_t scene) { login_scene_ = scene; }
    // The folder of the pages (default: the program's own), ending in "/".
    void SetPageFolder(std::string folder) { page_folder_ = std::move(folder); }

    // The window and its shadow; the shadow only hides with it.
    platform::WindowHandle Create(platform::WindowHandle owner, const std::u16string& title, uint32_t style,
                                  uint32_t ex_style, bool layered, const ui::Rect& rect = ui::Rect()) override;

    // ---- ui::WindowImplBase
    ui::Control* CreateControl(const std::u16string& class_name) override;
    void InitWindow() override;
    LResult HandleMessage(uint32_t message, WParam wparam, LParam lparam) override;
    LResult FilterMessage(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;

    // Opens the QQ/WeChat sign-in window on `html`, or reloads the open one.
    void OpenThirdPartyLogin(const std::string& html, int32_t width, int32_t height);
    // Registers the 14 functions on the browser control (at every load end; repeats change nothing).
    void RegisterLoginFunctions();

    // ---- bridge::Host
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return GetWeakFlag(); }
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result = {}) override;
    void sleep_for(int milliseconds) override;
    bridge::MainWindowPort& main_window() override { return main_host_->main_window(); }
    bridge::Transfers& transfers() override { return main_host_->transfers(); }
    bool RunElevated(const std::string& program, const std::string& parameters, bool show) override;
    bridge::LoginWindowPort* login_window() override { return this; }

    // ---- bridge::LoginWindowPort
    int32_t LoginScene() override { return login_scene_; }
    void OpenQQWechatWindow(const std::string& html, int32_t cx, int32_t cy) override {
        OpenThirdPartyLogin(html, cx, cy);
    }
    void CloseQQWechatWindow() override;

    // For tests: the open QQ/WeChat window (null when none), the browser control, and the
    // page-function caller (the browser control unless replaced).
    ThirdPartyLoginQQWechatWnd* qq_wechat_window_object() const;
    vux_comp::CefControlBase* browser_control() const { return cef_control_; }
    using PageCaller = std::function<void(const std::string& name, const std::string& json_utf8)>;
    void SetPageCallerForTesting(PageCaller caller) { page_caller_ = std::move(caller); }

private:
    bool OnClicked(ui::EventArgs* args);
    // Closes the QQ/WeChat window (code 2), activates the main window and hides this one.
    void HideToMain();
    // Centres, shows and raises the window.
    void CenterAndActivate();

    vux_comp::CefControlBase* cef_control_ = nullptr;
    ui::Control* btn_dev_ = nullptr;
    platform::WindowHandle deskwidget_window_;
    platform::WindowHandle main_window_;
    bridge::Host* main_host_ = nullptr;
    int32_t login_scene_ = 0;
    // The open QQ/WeChat window; it deletes itself, so it is used only while its flag lives.
    ThirdPartyLoginQQWechatWnd* qq_window_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> qq_window_alive_;
    std::string page_folder_;
    PageCaller page_caller_;
};
