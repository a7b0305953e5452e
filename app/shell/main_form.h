#pragma once
// The application's main window: a skinned window filled by one windowed browser control that
// shows the main page, with a drop shadow that hides with it. It registers the page-function
// groups when the control's browser exists and only then loads "main.html".
//
// The window itself holds the page's state, the header (menu, application pop-up, lines) and what
// the first paint waits for. Three parts do the rest, each in its own unit:
//   MainWindowBridge (main_window_bridge.h)  what the page-function groups call on the window
//   MessageHub       (message_hub.h)         the private window messages
//   DesktopPart      (desktop_part.h)        tray icon, hot keys, clipboard, drops, widget switch
// The hub and the desktop part reach the window only through their interfaces in
// main_window_parts.h; callers (and tests) reach a part's own operations through its accessor.
//
// Made once by the UI thread (MainThread) and lives as long as the process; the user hides it,
// never closes it. UI thread only, except the operations bridge/host.h marks "any thread".

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "app/shell/desktop_part.h"
#include "app/shell/main_form_rules.h"
#include "app/shell/main_window_bridge.h"
#include "app/shell/message_hub.h"
#include "widget/reminder/reminder_popup.h"
#include "base/weak_callback.h"
#include "browser/handler/handler_types.h"
#include "app/shell/skinned_shadow_window.h"
#include "platform/window_directory.h"
#include "ui/control_ref.h"
#include "ui/window_impl_base.h"

namespace shell {
// A window narrower than its header (a small screen, a large scale) keeps both ends of the
// header, the window's own buttons above all: the middle buttons that do not fit give way.
// `form` holds the main window's skin; `width` is its client width.
void FitHeader(ui::Window& form, int32_t width);
}  // namespace shell

namespace vux_comp {
class CefControlBase;
}

class CMainForm : public shell::SkinnedShadowWindow, private shell::HubWindow {
public:
    static constexpr const char16_t* kClassName = u"KKestoMainForm";
    // The main page, under the program's folder.
    static constexpr const char* kMainPage = "resources/themes/default/cef/main.html";

    CMainForm();
    ~CMainForm() override;

    // The page-function groups' view of this window.
    bridge::Host& host() { return bridge_; }
    operator bridge::Host&() { return bridge_; }
    shell::MessageHub& hub() { return hub_; }
    shell::DesktopPart& desktop() { return desktop_; }
    shell::MainWindowBridge& main_window_bridge() { return bridge_; }

    // The windows and the sign-in state MainThread hands over before and after creation.
    void SetDeskWidgetWindow(platform::WindowHandle window) { deskwidget_window_ = window; }
    void SetLoginWindow(platform::WindowHandle window) { login_window_ = window; }
    void SetStartedWithWindows(bool on) { started_with_windows_ = on; }
    platform::WindowHandle deskwidget_window() const override { return deskwidget_window_; }
    platform::WindowHandle login_window() const override { return login_window_; }
    bool started_with_windows() const override { return started_with_windows_; }
    // How the reminder pop-up is made on the first reminder.
    void SetReminderPopupMaker(ReminderPopupMaker maker) { hub_.SetReminderPopupMaker(std::move(maker)); }

    // ---- ui::WindowImplBase
    ui::Control* CreateControl(const std::u16string& class_name) override;
    void InitWindow() override;
    LResult HandleMessage(uint32_t message, WParam wparam, LParam lparam) override;
    LResult FilterMessage(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;
    LResult OnGetMinMaxInfo(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;
    LResult OnDestroy(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;

    // Registers the six groups on the browser control, then loads the main page.
    void OnMainBrowserCreated();
    // Places the window at its final size (grown to its minimum tracking size), centred in and
    // kept inside its monitor's work area.
    void PlaceInWorkArea();
    // What the first frame need not wait for waits for it (set before Create): the tray icon (a
    // tray host's answer, or a session bus started on demand, can take a good part of a second),
    // the page's registration and load, and the tasks given to AfterFirstPaint. Right after the
    // first paint they run in the order given, the tray icon last, on its own task; RunDeferredNow
    // runs them at once (a start to the tray paints nothing). A window that has not painted three
    // seconds after its creation runs them all the same.
    void SetDeferUntilFirstPaint(bool on) { deferring_ = on; }
    // Runs `task` on the UI thread after the first paint, or at once when nothing waits for it.
    void AfterFirstPaint(std::function<void()> task);
    void RunDeferredNow();
    // Closes the page's application pop-up when it is open.
    void CloseAppQrPopup();

    // A record another process sent through the window directory (thread 0).
    intptr_t OnWindowRecord(const platform::WindowRecord& record) { return hub_.OnWindowRecord(record); }

    // ---- the page (UI thread)
    // Calls `name` with JSON text; with the value written by the styled writer.
    void CallPageFunction(const std::string& name, const std::string& json_utf8,
                          vux_comp::PageResultCallback on_result = {}) override;
    void CallPage(const std::string& name, const Json::Value& params) override;
    // A clipping from the browser extension (UTF-8 JSON): {"message": text} becomes a new note;
    // the window comes to the front in every case.
    void CreateNoteFromExtension(const std::string& payload) override;
    // The repeating check for a payload kept at start; ends after handing it over, or at once
    // when none is pending.
    void CheckPendingExtensionPayload();
    std::vector<int32_t> GetLinePositions();
    void ShowLines(const std::vector<int32_t>& xs);
    void ApplyLineLayout(const Json::Value& lines);
    void ShowMask(bool show) override;
    bool MaskVisible() const override;
    // Hands the view `text` asks for ("-note" before "-todo") to the page; the kept launch text
    // is emptied either way. Without `text`, the kept launch text's view.
    void RedirectStartPage();
    void RedirectStartPage(const std::string& text) override;
    void ActivateWindow() override;
    // The quit: hides the window, ends the UI loop and, on "asio", the process a second later.
    void QuitApp() override;
    void SetPageLoaded() { page_loaded_ = true; }
    void SetPageReady() override { page_ready_ = true; }
    void SetSignedIn(bool on) override { signed_in_ = on; }
    bool page_loaded() const { return page_loaded_; }
    bool page_ready() const override { return page_ready_; }
    bool signed_in() const override { return signed_in_; }

    // For tests: the page-function caller (the browser control unless replaced) and the state.
    using PageCaller = std::function<void(const std::string& name, const std::string& json_utf8)>;
    void SetPageCallerForTesting(PageCaller caller) { page_caller_ = std::move(caller); }
    vux_comp::CefControlBase* browser_control() const { return cef_control_.get(); }
    // The folder of the QQ/WeChat binding window's pages.
    void SetPageFolderForTesting(std::string folder) { page_folder_ = std::move(folder); }
    const std::string& page_folder() const { return page_folder_; }
    int32_t qr_popup_count();

private:
    // ---- shell::HubWindow, the rest of what the parts reach
    platform::WindowHandle handle() override { return GetHWND(); }
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return GetWeakFlag(); }
    void ShowFrame(bool show, bool take_focus) override { Show(show, take_focus); }
    std::shared_ptr<vbase::MessageLoopProxy> asio_loop() override { return bridge_.loop(bridge::Loop::kAsio); }
    void ClearWidgetSwitch() override;
    void ForgetQQWindow() override { bridge_.ForgetQQWindow(); }

    // The window's own messages (caption, focus, restore, size); true when answered with `result`.
    bool HandleWindowMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result);
    void HideToTray();
    bool OnClicked(ui::EventArgs* args);
    bool OnMenuButtonUp(ui::EventArgs* args);
    bool OnAppButtonEnter(ui::EventArgs* args);
    bool OnAppButtonClick(ui::EventArgs* args);
    bool OnAppButtonLeave(ui::EventArgs* args);
    bool OpenAppQrPopup();
    void CallAppQrEvent();
    bool QrPopupRule();
    void ApplyInitialSize();
    void InitBrowserControl();
    void InitHeaderButtons();
    void StartExtensionCheck();
    void AddPendingTrayIcon();
    void RegisterGroupsAndLoadThePage();

    shell::MainWindowBridge bridge_;
    shell::MessageHub hub_;
    shell::DesktopPart desktop_;
    // Found by name: read as null once the control is gone.
    ui::ControlRef<ui::Control> btn_app_;
    ui::ControlRef<vux_comp::CefControlBase> cef_control_;
    ui::ControlRef<ui::Control> label_mask_;
    platform::WindowHandle deskwidget_window_;
    platform::WindowHandle login_window_;
    std::unique_ptr<platform::PublishedWindow> published_;
    bool page_ready_ = false;
    bool signed_in_ = false;
    bool started_with_windows_ = false;
    bool page_loaded_ = false;
    Json::Value line_positions_;
    std::mutex popup_lock_;
    shell::QrPopupCounter qr_popup_;
    PageCaller page_caller_;
    bool deferring_ = false;
    bool deferred_posted_ = false;
    bool tray_pending_ = false;
    std::vector<std::function<void()>> deferred_;
    std::string page_folder_;
    vbase::WeakCallbackFlag extension_check_flag_;
};
