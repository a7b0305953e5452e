#include "app/shell/main_form.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <json/writer.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "app/console_log.h"
#include "base/messages/app_message.h"
#include "browser/context_menu/page_context_menu.h"
#include "app/shell/page_host.h"
#include "app/login/guide_ui.h"
#include "app/login/login_rules.h"
#include "app/login/third_party_login_wnd.h"
#include "app/soft_recommend.h"
#include "app/startup/extension_host.h"
#include "app/startup/start_routine.h"
#include "app/startup/ui_endpoint.h"
#include "app/transfers/browser_transfers.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "base/thread_registry.h"
#include "bridge/bill_group.h"
#include "bridge/clock_group.h"
#include "bridge/find_group.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/todo_group.h"
#include "browser/control/cef_native_control.h"
#include "browser/windows/toast.h"
#include "platform/gtk/desktop_open.h"
#include "platform/gtk/file_dialog.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"

namespace {

std::vector<platform::gtk::FileDialogFilter> DialogFilters(const std::vector<bridge::MainWindowPort::FileFilter>& in) {
    std::vector<platform::gtk::FileDialogFilter> out;
    for (const auto& f : in) out.push_back({f.name, f.patterns});
    return out;
}

}  // namespace

CMainForm::CMainForm()
    : transfers_(std::make_unique<BrowserTransfers>()), page_folder_(shell::DefaultPageFolder()) {}

CMainForm::~CMainForm() = default;

ui::Control* CMainForm::CreateControl(const std::u16string& class_name) {
    if (class_name == u"CefControl") return new vux_comp::CefNativeControl();
    return nullptr;
}

void CMainForm::ApplyInitialSize() {
    platform::MonitorInfo monitor;
    if (!platform::GetMonitorInfo(platform::MonitorFromWindow(hwnd_, platform::MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const shell::WindowSize work{monitor.work.right - monitor.work.left, monitor.work.bottom - monitor.work.top};
    const ui::DpiScale& dpi = ui::DpiScale::GetInstance();
    const shell::WindowSize size = shell::InitialSize(work, dpi.IsEnabled(), dpi.GetScale());
    if (size.cx == 0 && size.cy == 0) return;
    SetInitialSize(size.cx, size.cy, false, false);
    platform::SetWindowPos(hwnd_, {}, 0, 0, size.cx, size.cy,
                           platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void CMainForm::PlaceInWorkArea() {
    platform::MonitorInfo monitor;
    platform::Rect r;
    if (!platform::GetMonitorInfo(platform::MonitorFromWindow(hwnd_, platform::MONITOR_DEFAULTTONEAREST), &monitor) ||
        !platform::GetWindowRect(hwnd_, &r))
        return;
    // The minimum the window is held to once shown: centred at a smaller size, it would grow
    // past the work area's bottom edge.
    platform::MinMaxInfo info{};
    platform::SendMessage(hwnd_, platform::WM_GETMINMAXINFO, 0, reinterpret_cast<platform::LParam>(&info));
    const shell::ScreenRect placed =
        shell::PlaceInWorkArea({r.right - r.left, r.bottom - r.top}, {info.min_track_size.x, info.min_track_size.y},
                               {monitor.work.left, monitor.work.top, monitor.work.right, monitor.work.bottom});
    platform::SetWindowPos(hwnd_, {}, placed.left, placed.top, placed.right - placed.left, placed.bottom - placed.top,
                           platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void CMainForm::InitWindow() {
    // Another start finds this window by its class name.
    published_ = PublishUiWindow(kMainFormClassName, [this, alive = GetWeakFlag()](const platform::WindowRecord& record) {
        return alive.expired() ? intptr_t{0} : OnWindowRecord(record);
    });
    // The user hides this window, never closes it: its shadow must survive the close too.
    if (vux_comp::ShadowWnd* shadow = GetShadow()) shadow->SetHideOnlyOnHostClose(true);
    ApplyInitialSize();
    soft_recommend_ = std::make_unique<SoftRecommendService>();
    soft_recommend_->SetMainWindow([hwnd = hwnd_](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
        return platform::PostMessage(hwnd, msg, wparam, lparam);
    });
    SetIcon();
    AddMessageFilter(this);
    InitDropTarget();

    if (ui::Box* root = GetRoot()) {
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClicked(a); }));
    }
    cef_control_ = dynamic_cast<vux_comp::CefControlBase*>(FindControl(u"cef_control"));
    label_mask_ = FindControl(u"label_mask");
    cef_control_dev_ = dynamic_cast<vux_comp::CefControlBase*>(FindControl(u"cef_control_dev"));
    btn_dev_tool_ = FindControl(u"btn_dev_tool");

    if (cef_control_) {
        cef_control_->SetLoadEndCallback([](int) {});
        cef_control_->SetConsoleMessageCallback(
            [](int level, const std::string& message, const std::string& source, int line) {
                ConsoleLog::write_page_message(level, message, source, static_cast<uint32_t>(line));
            });
        cef_control_->SetBeforeContextMenuCallback(ClearPageContextMenu);
        cef_control_->SetLoadErrorCallback([](int, const std::string&, const std::string&) {});
        cef_control_->SetAfterCreatedCallback(
            ToWeakCallback([this](vux_comp::BrowserRef) { OnMainBrowserCreated(); }));
    }
    InitPageHooks();
    if (ui::Control* menu = FindControl(u"btn_menu")) {
        menu->AttachEvent(ui::EventKind::ButtonUp, ToWeakCallback([this](ui::EventArgs* a) { return OnMenuButtonUp(a); }));
    }
    btn_app_ = FindControl(u"btn_app");
    if (btn_app_) {
        btn_app_->AttachEvent(ui::EventKind::MouseLeave,
                              ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonLeave(a); }));
        btn_app_->AttachEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonClick(a); }));
        btn_app_->AttachEvent(ui::EventKind::MouseEnter,
                              ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonEnter(a); }));
    }
    btn_widget_ = dynamic_cast<ui::CheckBox*>(FindControl(u"btn_widget"));
    if (btn_widget_) {
        if (AppConfig::instance().get("show_deskwidget") == "1") btn_widget_->Selected(true, false);
        btn_widget_->AttachEvent(ui::EventKind::Select, ToWeakCallback([this](ui::EventArgs* a) { return OnWidgetSelected(a); }));
        btn_widget_->AttachEvent(ui::EventKind::Unselect,
                                 ToWeakCallback([this](ui::EventArgs* a) { return OnWidgetUnselected(a); }));
    }
    InitHotKey();
    if (deferring_) {
        tray_pending_ = true;
        // A window that never paints (hidden, or on a display that stalls) is not left without.
        vbase::ThreadRegistry::PostDelayedTo(0, ToWeakCallback([this] { RunDeferredNow(); }),
                                             vbase::TimeDelta::OfSeconds(3));
    } else {
        AddTrayIcon();
    }
    StartExtensionCheck();
    register_extension_host();
}

void CMainForm::OnMainBrowserCreated() {
    AfterFirstPaint([this] { RegisterGroupsAndLoadThePage(); });
}

void CMainForm::RegisterGroupsAndLoadThePage() {
    if (!cef_control_) return;
    shell::ControlRegistrar registrar(cef_control_);
    bridge::RegisterOsFunctions(registrar, *this);
    bridge::RegisterKestoFunctions(registrar, *this);
    bridge::RegisterXTodoFunctions(registrar, *this);
    bridge::RegisterXFindFunctions(registrar, *this);
    bridge::RegisterXClockFunctions(registrar, *this);
    bridge::RegisterXBillFunctions(registrar, *this);
    cef_control_->Navigate(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + kMainPage);
}


platform::LResult CMainForm::FilterMessage(uint32_t message, WParam, LParam, bool& handled) {
    if (message == platform::WM_CLOSE) {
        HideToTray();
        handled = true;
    }
    return 0;
}

void CMainForm::HideToTray() {
    Show(false, true);
    // A close through the window's own Close() fades the root out (and the window's alpha with
    // it) before WM_CLOSE comes: hidden instead of closed, the window must come back whole.
    if (ui::Box* root = GetRoot()) root->SetFadeVisible(true);
    ShowTrayBalloon();
}

platform::LResult CMainForm::OnGetMinMaxInfo(uint32_t message, WParam wparam, LParam lparam, bool& handled) {
    WindowImplBase::OnGetMinMaxInfo(message, wparam, lparam, handled);
    auto* info = reinterpret_cast<platform::MinMaxInfo*>(lparam);
    platform::MonitorInfo monitor;
    if (info &&
        platform::GetMonitorInfo(platform::MonitorFromWindow(hwnd_, platform::MONITOR_DEFAULTTONEAREST), &monitor)) {
        const shell::WindowSize work{monitor.work.right - monitor.work.left, monitor.work.bottom - monitor.work.top};
        const shell::WindowSize min =
            shell::MinTrackSize(work, {info->min_track_size.x, info->min_track_size.y});
        info->min_track_size.x = min.cx;
        info->min_track_size.y = min.cy;
    }
    handled = false;
    return 1;
}

platform::LResult CMainForm::OnDestroy(uint32_t message, WParam wparam, LParam lparam, bool& handled) {
    published_.reset();
    ReleaseDesktopHooks();
    return WindowImplBase::OnDestroy(message, wparam, lparam, handled);
}

// ---- page calls and the header controls

void CMainForm::CallPage(const std::string& name, const Json::Value& params) {
    call_page_function(name, styled_json(params));
}

void CMainForm::call_page_function(const std::string& name, const std::string& json_utf8,
                                   vux_comp::PageResultCallback on_result) {
    if (page_caller_) {
        page_caller_(name, json_utf8);
        return;
    }
    shell::CallPageOn(cef_control_, name, json_utf8, std::move(on_result));
}

bool CMainForm::OnClicked(ui::EventArgs* args) {
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    if (name != u"btn_menu") {
        Json::Value hide;
        hide["dd"] = "hide";
        hide["type"] = "menu_set";
        CallPage("jsf_menu_event", hide);
    }
    if (name == u"btn_dev_tool" && cef_control_) {
        if (cef_control_->IsDevToolsOpen())
            cef_control_->CloseDevTools();
        else
            cef_control_->OpenDevTools();
    } else if (name == u"btn_feedback" || name == u"btn_kefu" || name == u"btn_settings") {
        Json::Value v;
        v["type"] = name == u"btn_feedback" ? "feedback" : name == u"btn_kefu" ? "customer" : "set";
        CallPage("jsf_menu_event", v);
    } else if (name == u"my_close_btn") {
        HideToTray();
    }
    return true;
}

bool CMainForm::OnMenuButtonUp(ui::EventArgs*) {
    Json::Value v;
    v["type"] = "menu_set";
    CallPage("jsf_menu_event", v);
    return true;
}

void CMainForm::CallAppQrEvent() {
    Json::Value v;
    v["x"] = btn_app_ ? btn_app_->GetPos().left : 0;
    v["y"] = 32;
    CallPage("jsf_app_qrcode_event", v);
}

bool CMainForm::OpenAppQrPopup() {
    std::lock_guard<std::mutex> guard(popup_lock_);
    if (!qr_popup_.Enter()) return false;
    CallAppQrEvent();
    return true;
}

bool CMainForm::OnAppButtonEnter(ui::EventArgs*) {
    Json::Value hide;
    hide["dd"] = "hide";
    hide["type"] = "menu_set";
    CallPage("jsf_menu_event", hide);
    std::lock_guard<std::mutex> guard(popup_lock_);
    const platform::WindowHandle menu = platform::FindWindow(u"MenuWnd");
    if (menu && platform::GetParent(menu) == hwnd_) platform::ShowWindow(menu, platform::SW_HIDE);
    if (!qr_popup_.Enter()) return false;
    CallAppQrEvent();
    return true;
}

bool CMainForm::OnAppButtonClick(ui::EventArgs*) { return OpenAppQrPopup(); }

bool CMainForm::OnAppButtonLeave(ui::EventArgs*) {
    std::lock_guard<std::mutex> guard(popup_lock_);
    if (!qr_popup_.open() || !btn_app_) return false;
    platform::Rect r;
    platform::GetWindowRect(hwnd_, &r);
    const ui::Rect b = btn_app_->GetPos();
    const shell::ScreenRect area = shell::QrPopupArea({r.left, r.top, r.right, r.bottom}, {b.left, b.top, b.right, b.bottom});
    platform::Point cursor;
    platform::GetCursorPos(&cursor);
    if (qr_popup_.Leave(area, cursor.x, cursor.y)) CallAppQrEvent();
    return true;
}

void CMainForm::CloseAppQrPopup() {
    std::lock_guard<std::mutex> guard(popup_lock_);
    if (btn_app_ && qr_popup_.Close()) CallAppQrEvent();
}

int32_t CMainForm::qr_popup_count() {
    std::lock_guard<std::mutex> guard(popup_lock_);
    return qr_popup_.count();
}

bool CMainForm::OnWidgetSelected(ui::EventArgs*) {
    Json::Value v;
    v["value"] = "1";
    CallPage("jsf_show_deskwidget_event", v);
    platform::Rect r;
    if (deskwidget_window_ && platform::GetWindowRect(deskwidget_window_, &r)) {
        platform::Trace("desktop:left:" + std::to_string(r.left) + ";top=" + std::to_string(r.top) +
                        ";right=" + std::to_string(r.right) + ";bottom=" + std::to_string(r.bottom) + "\r\n");
    }
    return true;
}

bool CMainForm::OnWidgetUnselected(ui::EventArgs*) {
    Json::Value v;
    v["value"] = "0";
    CallPage("jsf_show_deskwidget_event", v);
    return true;
}

// ---- bridge::Host

std::shared_ptr<vbase::MessageLoopProxy> CMainForm::loop(bridge::Loop loop) {
    if (loop == bridge::Loop::kUI) return vbase::ThreadRegistry::FindLoopProxy(0);
    if (!is_worker(loop)) return nullptr;
    vbase::FrameworkThread* thread = worker_thread(loop);
    vbase::MessageLoop* l = thread ? thread->message_loop() : nullptr;
    return l ? l->proxy() : nullptr;
}

platform::WindowHandle CMainForm::TargetWindow(bridge::Target target) const {
    switch (target) {
    case bridge::Target::kMainWindow:
    case bridge::Target::kOwnWindow: return hwnd_;
    case bridge::Target::kLoginWindow: return login_window_;
    case bridge::Target::kDeskWidget: return deskwidget_window_;
    }
    return {};
}

bool CMainForm::post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return shell::PostOrFree(TargetWindow(target), msg, wparam, lparam);
}

void CMainForm::sleep_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bridge::Transfers& CMainForm::transfers() { return *transfers_; }

bool CMainForm::RunElevated(const std::string&, const std::string&, bool) {
    // Raised rights are not offered on this desktop.
    errno = EPERM;
    return false;
}

// ---- bridge::MainWindowPort

void CMainForm::ShowToast(const std::u16string& text) { vux_comp::Toast::ShowMessage(text, hwnd_); }

void CMainForm::ShowWithoutFocusOrHide() {
    if (deskwidget_window_ && platform::IsWindow(deskwidget_window_))
        platform::ShowWindow(hwnd_, platform::SW_SHOWNOACTIVATE);
    else
        platform::ShowWindow(hwnd_, platform::SW_HIDE);
}

void CMainForm::ShowGuideIfFirstRun(const std::string& user_id) {
    // A new user starts without reminders.
    if (reminder_popup_) reminder_popup_->ClearAll();
    std::error_code ec;
    const bool folder_existed =
        std::filesystem::exists(std::filesystem::path(AppConfig::instance().get_user_data_dir()) / user_id, ec);
    if (!login::ShouldShowGuide(user_id, UserInfoStore::get(), folder_existed)) return;
    // The main window first: shown after the guide it would cover it and take its focus.
    Show(true, true);
    auto* guide = new GuidUI();
    // A tool window is transient for its owner: a window manager keeps it above the main window.
    if (!guide->Create(hwnd_, GuidUI::kClassName, platform::WS_CHILD, platform::WS_EX_TOOLWINDOW, false))
        return;  // deleted
    guide->CenterWindow();
    guide->Show(true, true);
    platform::BringWindowToTop(guide->GetHWND());
    platform::SetForegroundWindow(guide->GetHWND());
}


void CMainForm::UpdateWindow() { platform::UpdateWindow(hwnd_); }


bool CMainForm::WidgetSwitch() { return btn_widget_ && btn_widget_->IsSelected(); }

void CMainForm::SetWidgetSwitch(bool selected) {
    if (btn_widget_) btn_widget_->Selected(selected, false);
}

void CMainForm::ShowDeskWidget(bool show) {
    if (deskwidget_window_) platform::ShowWindow(deskwidget_window_, show ? platform::SW_SHOWNORMAL : platform::SW_HIDE);
}

ThirdPartyLoginQQWechatWnd* CMainForm::qq_wechat_window_object() const {
    return qq_window_alive_.expired() ? nullptr : qq_window_;
}

void CMainForm::OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) {
    if (ThirdPartyLoginQQWechatWnd* open = qq_wechat_window_object()) {
        open->Reload(html, cx, cy);
        return;
    }
    auto* qq = new ThirdPartyLoginQQWechatWnd(bridge::QQWechatWindowPort::Kind::kBinding, hwnd_, this, page_folder_,
                                              html, cx, cy);
    if (!qq->Create(hwnd_, ThirdPartyLoginQQWechatWnd::kClassName, ThirdPartyLoginQQWechatWnd::kStyle, 0, false))
        return;  // deleted by its final message
    qq_window_ = qq;
    qq_window_alive_ = qq->GetWeakFlag();
    qq->CenterWindow();
    // Modal: the main window takes no input until the binding window has gone.
    qq->ShowModal(hwnd_);
}

std::vector<std::string> CMainForm::TakeDroppedFiles() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    std::vector<std::string> out;
    out.swap(dropped_files_);
    return out;
}

bool CMainForm::ClipboardListEmpty() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    return clipboard_items_.empty();
}

std::vector<std::string> CMainForm::ClipboardPaths(int64_t& change_time) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    change_time = last_clipboard_change_;
    std::vector<std::string> paths;
    for (const shell::ClipboardItem& item : clipboard_items_) paths.push_back(item.path);
    return paths;
}

void CMainForm::GetSoftList(Json::Value& list) {
    if (soft_recommend_) soft_recommend_->GetSoftList(list);
}

void CMainForm::RunSoft(int64_t id) {
    if (soft_recommend_) soft_recommend_->Run(id);
}

std::optional<std::string> CMainForm::OpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters) {
    return platform::gtk::RunOpenFileDialog(hwnd_, title, DialogFilters(filters));
}

std::optional<std::string> CMainForm::SaveFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                                     const std::string& proposed_name) {
    return platform::gtk::RunSaveFileDialog(title, DialogFilters(filters), proposed_name);
}

std::optional<std::string> CMainForm::BrowseForFolder(const std::string& title) {
    return platform::gtk::RunFolderDialog(hwnd_, title);
}

void CMainForm::OpenWebLink(const std::string& url) { platform::gtk::OpenWebLink(url); }

void CMainForm::OpenFolder(const std::string& path) { platform::gtk::OpenFolder(path); }

void CMainForm::SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) {
    update_download_ = std::move(download);
}

std::shared_ptr<bridge::TransferHandle> CMainForm::UpdateDownload() { return update_download_; }

void CMainForm::PostUpdateProgress(int64_t current, int64_t total) {
    post_message(bridge::Target::kMainWindow, UM_UPDATE_PROGRESS, app_messages::NewProgress(current, total), 0);
}

void CMainForm::PostSwitchToMain() {
    post_message(bridge::Target::kMainWindow, UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(UserInfoStore::get()), 0);
}

bridge::MainWindowPort::Rect CMainForm::GetWindowRect() {
    platform::Rect r;
    if (!platform::GetWindowRect(hwnd_, &r)) return {};
    return {r.left, r.top, r.right, r.bottom};
}

void CMainForm::MoveWindow(int x, int y, int width, int height, bool repaint) {
    platform::MoveWindow(hwnd_, x, y, width, height, repaint);
}
