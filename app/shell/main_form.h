#pragma once
// The application's main window: a skinned window filled by one windowed browser control that
// shows the main page, with a drop shadow that hides with it. It hosts the page-function groups (bridge::Host, bridge::MainWindowPort),
// registers them when the control's browser exists and only then loads "main.html".
//
// Made once by the UI thread (MainThread) and lives as long as the process; the user hides it,
// never closes it. UI thread only, except the operations bridge/host.h marks "any thread".

#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/desktop_rules.h"
#include "app/shell/drop_target.h"
#include "app/shell/main_form_rules.h"
#include "widget/reminder/reminder_popup.h"
#include "base/weak_callback.h"
#include "bridge/host.h"
#include "platform/gtk/tray_icon.h"
#include "browser/windows/shadow_wnd.h"
#include "platform/window_directory.h"
#include "browser/handler/handler_types.h"
#include "base/messages/app_message.h"
#include "ui/window_impl_base.h"

#include "ui/check_box.h"

class BrowserTransfers;
class SoftRecommendService;
class ThirdPartyLoginQQWechatWnd;

namespace vux_comp {
class CefControlBase;
class EngineBrowser;
using BrowserRef = std::shared_ptr<EngineBrowser>;
}

class CMainForm : public vux_comp::ShadowWndBase,
                  public bridge::Host,
                  public bridge::MainWindowPort,
                  public WinCore::IDropTargetCallback {
public:
    static constexpr const char16_t* kClassName = u"KKestoMainForm";
    // The main page, under the program's folder.
    static constexpr const char* kMainPage = "resources/themes/default/cef/main.html";

    CMainForm();
    ~CMainForm() override;

    // The windows and the sign-in state MainThread hands over before and after creation.
    void SetDeskWidgetWindow(platform::WindowHandle window) { deskwidget_window_ = window; }
    void SetLoginWindow(platform::WindowHandle window) { login_window_ = window; }
    void SetStartedWithWindows(bool on) { started_with_windows_ = on; }
    // How the reminder pop-up is made on the first reminder.
    void SetReminderPopupMaker(ReminderPopupMaker maker) { reminder_popup_maker_ = std::move(maker); }

    // ---- ui::WindowImplBase
    std::u16string WindowClassName() const override { return kClassName; }
    std::u16string GetSkinFolder() override { return u"cef"; }
    std::u16string GetSkinFile() override { return u"daiban.xml"; }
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

    // A record another process sent through the window directory (thread 0): WM_COPYDATA of the
    // extension, or a message without a heap payload; others answer 0.
    intptr_t OnWindowRecord(const platform::WindowRecord& record);

    // ---- page helpers (UI thread)
    // A clipping from the browser extension (UTF-8 JSON): {"message": text} becomes a new note;
    // the window comes to the front in every case.
    void CreateNoteFromExtension(const std::string& payload);
    // The repeating check for a payload kept at start; ends after handing it over, or at once
    // when none is pending.
    void CheckPendingExtensionPayload();
    std::vector<int32_t> GetLinePositions();
    void ShowLines(const std::vector<int32_t>& xs);
    // The quit: hides the window, ends the UI loop and, on "asio", the process a second later.
    void QuitApp();

    // ---- bridge::Host
    std::weak_ptr<vbase::WeakFlag> weak_flag() override { return GetWeakFlag(); }
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result = {}) override;
    void sleep_for(int milliseconds) override;
    bridge::MainWindowPort& main_window() override { return *this; }
    bridge::Transfers& transfers() override;
    bool RunElevated(const std::string& program, const std::string& parameters, bool show) override;

    // ---- bridge::MainWindowPort
    void ShowToast(const std::u16string& text) override;
    void ShowWithoutFocusOrHide() override;
    void ShowGuideIfFirstRun(const std::string& user_id) override;
    void ApplyLineLayout(const Json::Value& lines) override;
    void SetPageLoaded() override { page_loaded_ = true; }
    void SetPageReady() override { page_ready_ = true; }
    void UpdateWindow() override;
    void ShowMask(bool show) override;
    void RedirectStartPage() override;
    // Hands the view `text` asks for ("-note" before "-todo") to the page; the kept launch text
    // is emptied either way.
    void RedirectStartPage(const std::string& text);
    bool WidgetSwitch() override;
    void SetWidgetSwitch(bool selected) override;
    void ShowDeskWidget(bool show) override;
    bool IsSignedIn() override { return signed_in_; }
    void OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) override;
    std::vector<std::string> TakeDroppedFiles() override;
    bool ClipboardListEmpty() override;
    bool ReadClipboardFiles() override;
    std::vector<std::string> ClipboardPaths(int64_t& change_time) override;
    void GetSoftList(Json::Value& list) override;
    void RunSoft(int64_t id) override;
    std::optional<std::string> OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters) override;
    std::optional<std::string> SaveFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                              const std::string& proposed_name) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    void OpenWebLink(const std::string& url) override;
    void OpenFolder(const std::string& path) override;
    bool RegisterHideShowHotKey(bool on, std::string& error_text) override;
    void SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) override;
    std::shared_ptr<bridge::TransferHandle> UpdateDownload() override;
    void PostUpdateProgress(int64_t current, int64_t total) override;
    void PostSwitchToMain() override;
    Rect GetWindowRect() override;
    void MoveWindow(int x, int y, int width, int height, bool repaint = false) override;

    // ---- the hot keys, the clipboard and drags (main_form_desktop.cpp)
    // The browser's key and drag-enter callbacks, on thread 0: true consumes the key, refuses
    // the drag.
    bool OnPreKeyEvent(vux_comp::BrowserRef browser, const vux_comp::KeyEvent& event,
                       vux_comp::NativeEvent native, bool* is_shortcut);
    bool OnBrowserDragEnter(vux_comp::BrowserRef browser, const vux_comp::DragData& data, uint32_t operations);
    // The clipboard's picture into the clipboard list (list lock held).
    bool SaveClipboardBitmap(const std::string& path);
    // Drags over the window outside the page: traced only.
    int32_t OnDragEnter(int32_t x, int32_t y) override;
    int32_t OnDragOver(int32_t x, int32_t y) override;
    int32_t OnDragLeave() override;
    int32_t OnDrop(int32_t x, int32_t y) override;
    WinCore::CDropTargetEx& drop_target() { return drop_target_; }
    const shell::HideShowHotKey& hide_show_hot_key() const { return hot_key_; }
    // Deletes the hot-key atom, removes the tray icon and lets go of the clipboard and drag
    // hooks (quit).
    void ReleaseDesktopHooks();
    // The tray icon's mouse message (reached through the hub as 0x6623).
    void OnTrayNotify(uint32_t mouse_message);
    // "Tovani便签已最小化到托盘" as a desktop notification.
    void ShowTrayBalloon();
    platform::gtk::TrayIcon* tray_icon() { return tray_.get(); }

    // For tests: the page-function caller (the browser control unless replaced) and the state.
    using PageCaller = std::function<void(const std::string& name, const std::string& json_utf8)>;
    void SetPageCallerForTesting(PageCaller caller) { page_caller_ = std::move(caller); }
    vux_comp::CefControlBase* browser_control() const { return cef_control_; }
    // The open QQ/WeChat binding window (null when none), and the folder of its pages.
    ThirdPartyLoginQQWechatWnd* qq_wechat_window_object() const;
    void SetPageFolderForTesting(std::string folder) { page_folder_ = std::move(folder); }
    int32_t qr_popup_count();
    bool page_loaded() const { return page_loaded_; }
    bool page_ready() const { return page_ready_; }
    bool signed_in() const { return signed_in_; }
    std::shared_ptr<ReminderPopup> reminder_popup() const { return reminder_popup_; }
    // The hub's switch retries so far, and the first switch still to come.
    static void SetSwitchRetriesForTesting(int32_t retries);
    static void ResetFirstSwitchForTesting();
    // The 0x670B retry waits for the page this long.
    static constexpr int kSwitchRetryMs = 50;
    static constexpr int32_t kSwitchRetryLimit = 60000000;

private:
    class WindowHotKeys;
    class DropSink;
    void InitDropTarget();
    void InitHotKey();
    void InitPageHooks();
    void AddTrayIcon();
    // WM_HOTKEY and WM_CLIPBOARDUPDATE; false for other messages.
    bool HandleDesktopMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result);
    void OnHotKey(WParam id);
    void OnClipboardUpdate();
    bool ReadClipboardOnUiThread();
    void ActivateWindow();

    // Calls `name` with the JSON value written by the styled writer.
    void CallPage(const std::string& name, const Json::Value& params);
    void HideToTray();
    bool OnClicked(ui::EventArgs* args);
    bool OnMenuButtonUp(ui::EventArgs* args);
    bool OnAppButtonEnter(ui::EventArgs* args);
    bool OnAppButtonClick(ui::EventArgs* args);
    bool OnAppButtonLeave(ui::EventArgs* args);
    bool OnWidgetSelected(ui::EventArgs* args);
    bool OnWidgetUnselected(ui::EventArgs* args);
    bool OpenAppQrPopup();
    void CallAppQrEvent();
    void ApplyInitialSize();
    platform::WindowHandle TargetWindow(bridge::Target target) const;

    // The hub (main_form_hub.cpp): each returns whether the message is answered at once with
    // `result`, without the default handling.
    bool HandleHubMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result);
    bool HandlePrivateMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result);
    bool QrPopupRule();
    void SwitchToMain(WParam record);
    void SignOut();
    void AddNotice(NoticeRequest* request, LParam kind);
    bool MaskVisible() const;
    static void MoveUserDataTask(platform::WindowHandle window, std::string* new_dir, std::string* old_dir);
    void StartExtensionCheck();
    void AddPendingTrayIcon();
    void RegisterGroupsAndLoadThePage();

    std::unique_ptr<BrowserTransfers> transfers_;
    std::unique_ptr<SoftRecommendService> soft_recommend_;
    ui::Control* btn_app_ = nullptr;
    ui::CheckBox* btn_widget_ = nullptr;
    vux_comp::CefControlBase* cef_control_ = nullptr;
    vux_comp::CefControlBase* cef_control_dev_ = nullptr;
    ui::Control* btn_dev_tool_ = nullptr;
    ui::Control* label_mask_ = nullptr;
    platform::WindowHandle deskwidget_window_;
    platform::WindowHandle login_window_;
    std::unique_ptr<platform::PublishedWindow> published_;
    bool page_ready_ = false;
    bool signed_in_ = false;
    bool started_with_windows_ = false;
    bool page_loaded_ = false;
    Json::Value line_positions_;
    std::shared_ptr<bridge::TransferHandle> update_download_;
    std::mutex popup_lock_;
    shell::QrPopupCounter qr_popup_;
    std::recursive_mutex list_lock_;
    std::vector<shell::ClipboardItem> clipboard_items_;
    std::vector<std::string> dropped_files_;
    int64_t last_clipboard_change_ = 0;
    PageCaller page_caller_;
    shell::HideShowHotKey hot_key_;
    std::shared_ptr<WindowHotKeys> hot_keys_;
    WinCore::CDropTargetEx drop_target_;
    std::shared_ptr<DropSink> drop_sink_;
    bool drop_registered_ = false;
    std::unique_ptr<platform::gtk::TrayIcon> tray_;
    uint32_t taskbar_created_ = 0;
    bool deferring_ = false;
    bool deferred_posted_ = false;
    bool tray_pending_ = false;
    std::vector<std::function<void()>> deferred_;
    // The binding window deletes itself: it is used only while its flag lives.
    ThirdPartyLoginQQWechatWnd* qq_window_ = nullptr;
    std::weak_ptr<vbase::WeakFlag> qq_window_alive_;
    std::string page_folder_;
    ReminderPopupMaker reminder_popup_maker_;
    std::shared_ptr<ReminderPopup> reminder_popup_;
    vbase::WeakCallbackFlag extension_check_flag_;
};
