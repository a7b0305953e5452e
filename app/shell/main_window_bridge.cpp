/*
 * Carries out on the main window what the page functions ask for: messages, toasts, dialogs, the
 * guide and the binding window. Most calls go straight on to the form, its desktop part or the
 * platform's window functions. Messages go through TargetWindow, which turns a logical target into
 * a handle at the time of the call. The guide and the binding window delete themselves, so each is
 * held as a raw pointer beside a weak flag that is tested before the pointer is used. Init must
 * wait until the form has its handle, because the recommendation service's callback keeps a copy
 * of it.
 */
#include "app/shell/main_window_bridge.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "app/login/guide_ui.h"
#include "app/login/login_rules.h"
#include "app/login/third_party_login_wnd.h"
#include "base/messages/app_message.h"
#include "app/shell/main_form.h"
#include "app/shell/page_host.h"
#include "app/soft_recommend.h"
#include "app/startup/start_routine.h"
#include "app/transfers/browser_transfers.h"
#include "base/framework_thread.h"
#include "base/thread_registry.h"
#include "browser/windows/toast.h"
#include "platform/gtk/desktop_open.h"
#include "platform/gtk/file_dialog.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"

namespace shell {
namespace {

// The order of the filters is kept, and an empty list stays empty.
std::vector<platform::gtk::FileDialogFilter> DialogFilters(const std::vector<bridge::MainWindowPort::FileFilter>& in) {
    std::vector<platform::gtk::FileDialogFilter> out;
    for (const auto& f : in) out.push_back({f.name, f.patterns});
    return out;
}

}  // namespace

// The transfers exist from here on, so transfers() dereferences them without a test. The
// recommendation service comes only with Init, so its callers test for null.
MainWindowBridge::MainWindowBridge(CMainForm& form) : form_(form), transfers_(std::make_unique<BrowserTransfers>()) {}

// Defined here because the header only declares the classes the unique pointers hold, and deleting
// them needs the full types.
MainWindowBridge::~MainWindowBridge() = default;

void MainWindowBridge::Init() {
    soft_recommend_ = std::make_unique<SoftRecommendService>();
    // The callback holds the window's handle by value and no pointer to the bridge or the form.
    soft_recommend_->SetMainWindow([hwnd = form_.GetHWND()](uint32_t msg, uintptr_t wparam, intptr_t lparam) {
        return platform::PostMessage(hwnd, msg, wparam, lparam);
    });
}

// ---- bridge::Host

std::weak_ptr<vbase::WeakFlag> MainWindowBridge::weak_flag() { return form_.GetWeakFlag(); }

// Gives the proxy for posting to a thread's loop. The result is null when the worker or its loop
// is absent, so a caller tests it before posting.
std::shared_ptr<vbase::MessageLoopProxy> MainWindowBridge::loop(bridge::Loop loop) {
    if (loop == bridge::Loop::kUI) return vbase::ThreadRegistry::FindLoopProxy(0);
    // A value that is neither the UI nor a worker ends here, so worker_thread is asked only about
    // workers.
    if (!is_worker(loop)) return nullptr;
    vbase::FrameworkThread* thread = worker_thread(loop);
    vbase::MessageLoop* l = thread ? thread->message_loop() : nullptr;
    return l ? l->proxy() : nullptr;
}

platform::WindowHandle MainWindowBridge::TargetWindow(bridge::Target target) const {
    switch (target) {
    case bridge::Target::kMainWindow:
    // Seen from this bridge, the page's own window is the main window.
    case bridge::Target::kOwnWindow: return form_.GetHWND();
    case bridge::Target::kLoginWindow: return form_.login_window();
    case bridge::Target::kDeskWidget: return form_.deskwidget_window();
    }
    // Reached only by a value outside the listed targets, which gives the null handle.
    return {};
}

bool MainWindowBridge::post_message(bridge::Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
    return PostOrFree(TargetWindow(target), msg, wparam, lparam);
}

void MainWindowBridge::call_page_function(const std::string& name, const std::string& json_utf8,
                                          vux_comp::PageResultCallback on_result) {
    form_.CallPageFunction(name, json_utf8, std::move(on_result));
}

// Blocks the calling thread: its loop handles nothing for that time.
void MainWindowBridge::sleep_for(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bridge::Transfers& MainWindowBridge::transfers() { return *transfers_; }

// The three arguments are ignored. errno is set right before the return, so that a caller who
// reports the failure finds the reason there.
bool MainWindowBridge::RunElevated(const std::string&, const std::string&, bool) {
    // Raised rights are not offered on this desktop.
    errno = EPERM;
    return false;
}

// ---- bridge::MainWindowPort

void MainWindowBridge::ShowToast(const std::u16string& text) {
    vux_comp::Toast::ShowMessage(text, form_.GetHWND(), ShownWidgetRect());
}

// A widget that is hidden, minimised or whose rectangle cannot be read gives the empty rectangle.
// KeepClearOfWidget then finds no overlap and leaves the widget's style alone.
platform::Rect MainWindowBridge::ShownWidgetRect() const {
    const platform::WindowHandle widget = form_.deskwidget_window();
    platform::Rect r;
    if (!platform::IsWindowVisible(widget) || platform::IsIconic(widget) || !platform::GetWindowRect(widget, &r)) return {};
    return r;
}

// Works in two stages: move the window away, then measure again and let the widget give way if
// they still overlap. The window must already exist and have its size, since both stages go by its
// real rectangle.
void MainWindowBridge::KeepClearOfWidget(platform::WindowHandle window) const {
    const platform::Rect widget = ShownWidgetRect();
    platform::MonitorInfo monitor;
    // Without monitor data the move is left out, and the overlap test below still runs on the
    // window where it stands.
    if (platform::GetMonitorInfo(platform::MonitorFromWindow(window, platform::MONITOR_DEFAULTTONEAREST), &monitor))
        platform::MoveWindowClearOf(window, widget, monitor.work);
    // Where the widget still covers part of it (a small screen), it shows above the widget. The
    // dialog stays in the normal band with its owner, so that another program comes over it;
    // the widget leaves the topmost band instead, and stays out of it while a dialog it would
    // cover is open.
    platform::Rect at;
    // The rectangle is read after the move. A dialog from 100 to 500 across and a widget from 450
    // to 700 at the same height still share 450 to 500, so the widget must give way; with a widget
    // starting at 600 the method ends here.
    if (!platform::GetWindowRect(window, &at) || platform::IntersectRect(at, widget).empty()) return;
    const platform::WindowHandle w = form_.deskwidget_window();
    const intptr_t ex = platform::GetWindowLongPtr(w, platform::GWL_EXSTYLE);
    // Only the topmost bit is cleared and the other extended styles are written back as read. A
    // widget already out of that band is not touched.
    if (ex & platform::WS_EX_TOPMOST)
        platform::SetWindowLongPtr(w, platform::GWL_EXSTYLE, ex & ~static_cast<intptr_t>(platform::WS_EX_TOPMOST));
    // Only a window already on the screen is raised. The binding window comes here before its
    // first show, and again while open when its page is reloaded.
    if (platform::IsWindowVisible(window))
        platform::SetWindowPos(window, platform::HWND_TOP, 0, 0, 0, 0,
                               platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
}

void MainWindowBridge::ShowWithoutFocusOrHide() {
    const platform::WindowHandle widget = form_.deskwidget_window();
    // The handle is also checked with IsWindow, since a handle can outlast its window. Without a
    // live widget the main window is hidden instead of shown.
    if (widget && platform::IsWindow(widget))
        platform::ShowWindow(form_.GetHWND(), platform::SW_SHOWNOACTIVATE);
    else
        platform::ShowWindow(form_.GetHWND(), platform::SW_HIDE);
}

// The reminders are cleared before anything is decided, so this happens for each selected user,
// also for one who gets no guide.
void MainWindowBridge::ShowGuideIfFirstRun(const std::string& user_id) {
    // A new user starts without reminders.
    form_.hub().ClearReminders();
    // With an error code the check does not throw: a folder that cannot be examined counts as not
    // there.
    std::error_code ec;
    const bool folder_existed =
        std::filesystem::exists(std::filesystem::path(AppConfig::instance().get_user_data_dir()) / user_id, ec);
    if (!login::ShouldShowGuide(user_id, UserInfoStore::get(), folder_existed)) return;
    // The main window first: shown after the guide it would cover it and take its focus.
    form_.Show(true, true);
    // One guide at a time: a page that selects users over and over raises the one shown.
    if (GuidUI* shown = guide_window()) {
        // The open guide is shown and raised again, and no second one is made.
        shown->Show(true, true);
        platform::BringWindowToTop(shown->GetHWND());
        platform::SetForegroundWindow(shown->GetHWND());
        return;
    }
    // The guide owns itself. A Create that fails has already deleted it, so the members below are
    // set only after success.
    auto* guide = new GuidUI();
    // A tool window is transient for its owner: a window manager keeps it above the main window.
    if (!guide->Create(form_.GetHWND(), GuidUI::kClassName, platform::WS_CHILD, platform::WS_EX_TOOLWINDOW, false))
        return;  // deleted
    // Pointer and flag are set together, because guide_window() relies on the flag to know whether
    // the pointer may be used.
    guide_ = guide;
    guide_alive_ = guide->GetWeakFlag();
    guide->CenterWindow();
    guide->Show(true, true);
    platform::BringWindowToTop(guide->GetHWND());
    platform::SetForegroundWindow(guide->GetHWND());
}

void MainWindowBridge::ApplyLineLayout(const Json::Value& lines) { form_.ApplyLineLayout(lines); }
void MainWindowBridge::SetPageLoaded() { form_.SetPageLoaded(); }
void MainWindowBridge::SetPageReady() { form_.SetPageReady(); }
void MainWindowBridge::UpdateWindow() { platform::UpdateWindow(form_.GetHWND()); }
void MainWindowBridge::ShowMask(bool show) { form_.ShowMask(show); }
void MainWindowBridge::RedirectStartPage() { form_.RedirectStartPage(); }
bool MainWindowBridge::WidgetSwitch() { return form_.desktop().WidgetSwitch(); }
void MainWindowBridge::SetWidgetSwitch(bool selected) { form_.desktop().SetWidgetSwitch(selected); }

// Changes only whether the widget is visible; the header's switch stays as it is. Without a widget
// the call does nothing.
void MainWindowBridge::ShowDeskWidget(bool show) {
    if (const platform::WindowHandle widget = form_.deskwidget_window())
        platform::ShowWindow(widget, show ? platform::SW_SHOWNORMAL : platform::SW_HIDE);
}

bool MainWindowBridge::IsSignedIn() { return form_.signed_in(); }

GuidUI* MainWindowBridge::guide_window() const {
    // The flag is tested first, because the pointer dangles once the guide has deleted itself. The
    // window test then covers a guide object that still lives while its window is gone.
    if (guide_alive_.expired() || !platform::IsWindow(guide_->GetHWND())) return nullptr;
    return guide_;
}

ThirdPartyLoginQQWechatWnd* MainWindowBridge::qq_wechat_window_object() const {
    // ForgetQQWindow may clear the pointer while the flag still lives; the result is null in that
    // case too.
    return qq_window_alive_.expired() ? nullptr : qq_window_;
}

void MainWindowBridge::OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) {
    // An open binding window is reused. It is placed again after the reload, because that hands it
    // a new size.
    if (ThirdPartyLoginQQWechatWnd* open = qq_wechat_window_object()) {
        open->Reload(html, cx, cy);
        KeepClearOfWidget(open->GetHWND());
        return;
    }
    const platform::WindowHandle owner = form_.GetHWND();
    auto* qq = new ThirdPartyLoginQQWechatWnd(bridge::QQWechatWindowPort::Kind::kBinding, owner, this,
                                              form_.page_folder(), html, cx, cy);
    if (!qq->Create(owner, ThirdPartyLoginQQWechatWnd::kClassName, ThirdPartyLoginQQWechatWnd::kStyle, 0, false))
        return;  // deleted by its final message
    // Recorded before the window is shown, so that a further request while it is open finds it and
    // reloads it.
    qq_window_ = qq;
    qq_window_alive_ = qq->GetWeakFlag();
    // Centring comes first: done after the placing, it could put the window back under the widget.
    qq->CenterWindow();
    KeepClearOfWidget(qq->GetHWND());
    // Modal: the main window takes no input until the binding window has gone.
    qq->ShowModal(owner);
}

std::vector<std::string> MainWindowBridge::TakeDroppedFiles() { return form_.desktop().TakeDroppedFiles(); }
bool MainWindowBridge::ClipboardListEmpty() { return form_.desktop().ClipboardListEmpty(); }
bool MainWindowBridge::ReadClipboardFiles() { return form_.desktop().ReadClipboardFiles(); }
std::vector<std::string> MainWindowBridge::ClipboardPaths(int64_t& change_time) {
    return form_.desktop().ClipboardPaths(change_time);
}

void MainWindowBridge::GetSoftList(Json::Value& list) {
    // Before Init the list is left as the caller passed it.
    if (soft_recommend_) soft_recommend_->GetSoftList(list);
}

void MainWindowBridge::RunSoft(int64_t id) {
    if (soft_recommend_) soft_recommend_->Run(id);
}

std::optional<std::string> MainWindowBridge::OpenFileDialog(const std::string& title,
                                                            const std::vector<FileFilter>& filters) {
    return platform::gtk::RunOpenFileDialog(form_.GetHWND(), title, DialogFilters(filters));
}

std::optional<std::string> MainWindowBridge::SaveFileDialog(const std::string& title,
                                                            const std::vector<FileFilter>& filters,
                                                            const std::string& proposed_name) {
    return platform::gtk::RunSaveFileDialog(title, DialogFilters(filters), proposed_name);
}

std::optional<std::string> MainWindowBridge::BrowseForFolder(const std::string& title) {
    return platform::gtk::RunFolderDialog(form_.GetHWND(), title);
}

void MainWindowBridge::OpenWebLink(const std::string& url) { platform::gtk::OpenWebLink(url); }

void MainWindowBridge::OpenFolder(const std::string& path) { platform::gtk::OpenFolder(path); }

bool MainWindowBridge::RegisterHideShowHotKey(bool on, std::string& error_text) {
    return form_.desktop().RegisterHideShowHotKey(on, error_text);
}

// Storing a new handle lets go of the reference to the previous one, and null just clears it.
// UpdateDownload returns a shared copy, so a caller's handle survives a later replacement.
void MainWindowBridge::SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) {
    update_download_ = std::move(download);
}

std::shared_ptr<bridge::TransferHandle> MainWindowBridge::UpdateDownload() { return update_download_; }

void MainWindowBridge::PostUpdateProgress(int64_t current, int64_t total) {
    // The progress record is allocated here and travels in wparam. The hub's row takes nothing
    // over, so the record is freed there once its handler has run.
    post_message(bridge::Target::kMainWindow, UM_UPDATE_PROGRESS, app_messages::NewProgress(current, total), 0);
}

void MainWindowBridge::PostSwitchToMain() {
    // Unlike the progress record, this one passes to the handler: SwitchToMain owns it and frees
    // it, also when it has to wait for the page.
    post_message(bridge::Target::kMainWindow, UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(UserInfoStore::get()), 0);
}

// Returns edges, while MoveWindow takes a size: a window at 100, 50 that is 800 wide and 600 high
// reads 100, 50, 900, 650. To move it, pass 900 - 100 as the width and 650 - 50 as the height. A
// failed read gives the default rectangle.
bridge::MainWindowPort::Rect MainWindowBridge::GetWindowRect() {
    platform::Rect r;
    if (!platform::GetWindowRect(form_.GetHWND(), &r)) return {};
    return {r.left, r.top, r.right, r.bottom};
}

void MainWindowBridge::MoveWindow(int x, int y, int width, int height, bool repaint) {
    platform::MoveWindow(form_.GetHWND(), x, y, width, height, repaint);
}

}  // namespace shell
