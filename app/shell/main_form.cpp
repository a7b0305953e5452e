/*
 * Runs the main window: it sets up the browser control and the header, sends events to the page as
 * named calls with JSON, and hides to the tray where a close is asked for. In a deferred start the
 * browser's creation waits in a queue that the first paint or a timer releases; once created, the
 * browser gets its bridge functions and then the page. Messages pass the desktop part, the
 * window's own switch and the hub before they reach the base class. QuitApp is the way out, ending
 * the process from another thread.
 */
#include "app/shell/main_form.h"

#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <json/writer.h>

#include "base/config/app_config.h"
#include "app/console_log.h"
#include "base/messages/app_message.h"
#include "browser/context_menu/page_context_menu.h"
#include "app/shell/page_host.h"
#include "app/shell/child_processes.h"
#include "app/startup/extension_host.h"
#include "app/startup/launch_state.h"
#include "app/startup/start_routine.h"
#include "app/startup/ui_endpoint.h"
#include "base/framework_thread.h"
#include "base/message_pump_glib.h"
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
#include "platform/gtk/gtk_backend.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "model/mexports.h"
#include "model/statistics_upload.h"
#include "ui/box.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"
#include "ui/rect.h"

namespace {

constexpr uint32_t kWmParentNotify = 0x0210;

// `bottom` is given unscaled: at 150 % a value of 32 becomes 48. A value of 0 leaves a strip with
// no height, so there is no caption to drag.
ui::Rect CaptionRect(int32_t bottom) {
    ui::Rect r;
    r.bottom = bottom;
    ui::DpiScale::GetInstance().ScaleRect(r);
    return r;
}

// The header's buttons between the application button and the window's own buttons.
constexpr const char16_t* kHeaderMiddle[] = {u"btn_dev_tool", u"btn_widget", u"btn_feedback",
                                             u"btn_kefu",     u"btn_settings", u"btn_menu"};

}  // namespace

namespace shell {

// Chooses which middle buttons fit. It works from fixed widths, not laid-out positions, so the
// answer does not depend on a layout having run since the resize. A skin without one of the three
// main parts is left alone.
void FitHeader(ui::Window& form, int32_t width) {
    auto* header = dynamic_cast<ui::Box*>(form.FindControl(u"header"));
    ui::Control* app = form.FindControl(u"btn_app");
    auto* caption = dynamic_cast<ui::Box*>(form.FindControl(u"caption_buttons"));
    if (!header || !app || !caption) return;
    const ui::Rect padding = header->GetLayout()->GetPadding();
    const int32_t gap = header->GetLayout()->GetChildMargin();
    // In 64 bits, saturated: a skin's widths, paddings and gaps may each be any 32-bit number.
    int64_t caption_width = 0;
    for (int i = 0; i < caption->GetCount(); ++i) {
        ui::Control* button = caption->GetItemAt(static_cast<size_t>(i));
        if (button && button->IsVisible()) caption_width += button->GetFixedWidth();
    }
    // The application button, the stretch after it and the window's buttons, each with its gap.
    const int32_t room = ui::Clamp32(int64_t{width} - padding.left - padding.right - app->GetFixedWidth() -
                                     2 * int64_t{gap} - caption_width);
    // Both lists grow together, so shown[i] below belongs to middle[i] even when the skin lacks
    // some of the named buttons.
    std::vector<ui::Control*> middle;
    std::vector<int32_t> widths;
    for (const char16_t* name : kHeaderMiddle) {
        if (ui::Control* button = form.FindControl(name)) {
            middle.push_back(button);
            widths.push_back(button->GetFixedWidth());
        }
    }
    const std::vector<bool> shown = shell::HeaderMiddleShown(room, widths, gap);
    for (size_t i = 0; i < middle.size(); ++i) {
        // Touched on a real change alone, so a resize that alters nothing sets off no visibility
        // work.
        if (middle[i]->IsVisible() != shown[i]) middle[i]->SetVisible(shown[i]);
    }
}

}  // namespace shell

namespace {

// Waits (a bounded time) for the records already posted to "file_io" to be written.
void FlushConsoleLog() {
    vbase::FrameworkThread* thread = file_io_thread();
    vbase::MessageLoop* loop = thread ? thread->message_loop() : nullptr;
    auto proxy = loop ? loop->proxy() : nullptr;
    if (!proxy) return;
    // The marker task queues behind the records already posted, so once it runs they have been
    // handled. The promise is shared because the wait may time out first: the task then still owns
    // a live promise to set.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    if (proxy->PostTask([done] { done->set_value(); }))
        written.wait_for(std::chrono::milliseconds(500));
}

}  // namespace

CMainForm::CMainForm()
    : SkinnedShadowWindow(kClassName, u"cef", u"daiban.xml"),
      bridge_(*this), hub_(*this), desktop_(*this), page_folder_(shell::DefaultPageFolder()) {}

CMainForm::~CMainForm() = default;

void CMainForm::ClearWidgetSwitch() {
    if (desktop_.WidgetSwitch()) desktop_.SetWidgetSwitch(false);
}

// Gives null for other class names. In a deferred start the control is held while it is being
// built, and the CreateBrowser call that InitBrowserControl queues lets it go.
ui::Control* CMainForm::CreateControl(const std::u16string& class_name) {
    if (class_name != u"CefControl") return nullptr;
    auto* control = new vux_comp::CefNativeControl();
    // The engine's start and the view's creation come after the first frame.
    if (deferring_) control->HoldBrowserUntilCreated();
    return control;
}

void CMainForm::ApplyInitialSize() {
    platform::MonitorInfo monitor;
    if (!platform::GetMonitorInfo(platform::MonitorFromWindow(hwnd_, platform::MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const shell::WindowSize work{monitor.work.right - monitor.work.left, monitor.work.bottom - monitor.work.top};
    const ui::DpiScale& dpi = ui::DpiScale::GetInstance();
    const shell::WindowSize size = shell::InitialSize(work, dpi.IsEnabled(), dpi.GetScale());
    // Zero in both directions means there is no size to apply, and the window keeps the one it
    // has.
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
    // The message passes through OnGetMinMaxInfo, so `info` comes back with the minimum already
    // fitted to the work area, the same limit a later resize meets.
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
        // The weak flag covers a record that arrives after the form is gone: it is answered with 0
        // and `this` is not touched.
        return alive.expired() ? intptr_t{0} : OnWindowRecord(record);
    });
    // The user hides this window, never closes it: its shadow must survive the close too.
    if (vux_comp::ShadowWnd* shadow = GetShadow()) shadow->SetHideOnlyOnHostClose(true);
    ApplyInitialSize();
    bridge_.Init();
    SetIcon();
    AddMessageFilter(this);
    // Must come before desktop_.Init, which is handed the cef_control_ found here.
    InitBrowserControl();
    desktop_.Init(FindControl(u"btn_widget"), cef_control_.get());
    InitHeaderButtons();
    if (deferring_) {
        tray_pending_ = true;
        // A window that never paints (hidden, or on a display that stalls) is not left without.
        vbase::ThreadRegistry::PostDelayedTo(0, ToWeakCallback([this] { RunDeferredNow(); }),
                                             vbase::TimeDelta::OfSeconds(3));
    } else {
        desktop_.AddTrayIcon();
    }
    StartExtensionCheck();
    register_extension_host();
}

void CMainForm::InitBrowserControl() {
    if (ui::Box* root = GetRoot()) {
        // One handler on the root receives the clicks that bubble up from the header's buttons,
        // and OnClicked tells them apart by name.
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClicked(a); }));
    }
    cef_control_ = dynamic_cast<vux_comp::CefControlBase*>(FindControl(u"cef_control"));
    label_mask_ = FindControl(u"label_mask");
    if (!cef_control_) return;
    // The callbacks are in place before the browser exists. Without a deferred start the
    // AfterFirstPaint call below runs CreateBrowser right here, and a callback set after it could
    // miss the creation.
    cef_control_->SetLoadEndCallback([](int) {});
    cef_control_->SetConsoleMessageCallback([](int level, const std::string& message, const std::string& source, int line) {
        ConsoleLog::write_page_message(level, message, source, static_cast<uint32_t>(line));
    });
    cef_control_->SetBeforeContextMenuCallback(ClearPageContextMenu);
    cef_control_->SetLoadErrorCallback([](int, const std::string&, const std::string&) {});
    cef_control_->SetAfterCreatedCallback(ToWeakCallback([this](vux_comp::BrowserRef) { OnMainBrowserCreated(); }));
    AfterFirstPaint([control = cef_control_] {
        // Looked up when the task runs, since the control may have gone while the task was queued.
        vux_comp::CefControlBase* browser = control.get();
        if (!browser) return;
        // The frame is on the display before the engine's start holds this thread up.
        platform::gtk::SyncDisplay();
        browser->CreateBrowser();
    });
}

void CMainForm::InitHeaderButtons() {
    if (ui::Control* menu = FindControl(u"btn_menu")) {
        menu->AttachEvent(ui::EventKind::ButtonUp, ToWeakCallback([this](ui::EventArgs* a) { return OnMenuButtonUp(a); }));
    }
    btn_app_ = FindControl(u"btn_app");
    if (!btn_app_) return;
    btn_app_->AttachEvent(ui::EventKind::MouseLeave, ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonLeave(a); }));
    btn_app_->AttachEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonClick(a); }));
    btn_app_->AttachEvent(ui::EventKind::MouseEnter, ToWeakCallback([this](ui::EventArgs* a) { return OnAppButtonEnter(a); }));
}

// The queued CreateBrowser runs when deferring_ is already false, so in that case the page is
// loaded at once. A browser created while the start is still deferred has its page queued.
void CMainForm::OnMainBrowserCreated() {
    AfterFirstPaint([this] { RegisterGroupsAndLoadThePage(); });
}

void CMainForm::RegisterGroupsAndLoadThePage() {
    if (!cef_control_) return;
    // The functions are registered before Navigate, so the page's first scripts already find them.
    shell::ControlRegistrar registrar(cef_control_.get());
    bridge::RegisterOsFunctions(registrar, bridge_);
    bridge::RegisterKestoFunctions(registrar, bridge_);
    bridge::RegisterXTodoFunctions(registrar, bridge_);
    bridge::RegisterXFindFunctions(registrar, bridge_);
    bridge::RegisterXClockFunctions(registrar, bridge_);
    bridge::RegisterXBillFunctions(registrar, bridge_);
    cef_control_->Navigate(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + kMainPage);
}


platform::LResult CMainForm::FilterMessage(uint32_t message, WParam, LParam, bool& handled) {
    // Marking the message handled keeps it from the normal close, which would destroy the window.
    // The page and its state therefore survive, and the window can be shown again.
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
    desktop_.ShowTrayBalloon();
}

platform::LResult CMainForm::OnGetMinMaxInfo(uint32_t message, WParam wparam, LParam lparam, bool& handled) {
    // The base class fills in its minimum first, as MinTrackSize takes that value and fits it to
    // the monitor's work area. PlaceInWorkArea relies on the result as well.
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
    // Withdrawn before the teardown, so another start does not find a window that is being
    // destroyed. After QuitApp this is a second reset and a second release of the hooks.
    published_.reset();
    desktop_.ReleaseDesktopHooks();
    return WindowImplBase::OnDestroy(message, wparam, lparam, handled);
}

// ---- page calls and the header controls

void CMainForm::CallPage(const std::string& name, const Json::Value& params) {
    CallPageFunction(name, styled_json(params));
}

void CMainForm::CallPageFunction(const std::string& name, const std::string& json_utf8,
                                 vux_comp::PageResultCallback on_result) {
    // When set, page_caller_ takes the call in place of the browser and receives the name and the
    // JSON, without on_result.
    if (page_caller_) {
        page_caller_(name, json_utf8);
        return;
    }
    shell::CallPageOn(cef_control_.get(), name, json_utf8, std::move(on_result));
}

bool CMainForm::OnClicked(ui::EventArgs* args) {
    const std::u16string name = args && args->sender ? args->sender->GetName() : std::u16string();
    // A click anywhere else closes the page's menu. btn_menu is left out because its own button-up
    // handler sends "menu_set" without "dd", and a hide sent from here would work against it.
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
        // A click on btn_settings thus reaches the page as two calls: first the hide above, then
        // {"type": "set"}.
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

// Sends the same event for opening and for closing, with just the position. It takes no lock: its
// callers hold popup_lock_, which is not recursive, so nothing called from here may take that lock
// on the same thread.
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
    // The window was found by class name alone, so the parent test keeps a menu that belongs to
    // another window from being hidden.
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
    // Leaving the button need not close the popup: Leave gets the popup's area and the cursor in
    // screen coordinates, and the page is told if it returns true.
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

// ---- what the first paint waits for

void CMainForm::AddPendingTrayIcon() {
    if (!tray_pending_) return;
    // Cleared before the icon is added, so a repeated call does nothing.
    tray_pending_ = false;
    desktop_.AddTrayIcon();
}

// Outside a deferred start the task runs before this returns, so whatever it needs must be set up
// before the call.
void CMainForm::AfterFirstPaint(std::function<void()> task) {
    if (deferring_)
        deferred_.push_back(std::move(task));
    else
        task();
}

void CMainForm::RunDeferredNow() {
    if (!deferring_) return;
    // Cleared before the tasks run, so a task that calls AfterFirstPaint has its work done at once
    // instead of put in a queue nobody empties again. The swap also keeps the list being walked
    // from changing under the loop.
    deferring_ = false;
    std::vector<std::function<void()>> tasks;
    tasks.swap(deferred_);
    for (auto& task : tasks) task();
    // On a task of its own: what was posted meanwhile need not wait for the tray host.
    if (tray_pending_) vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this] { AddPendingTrayIcon(); }));
}

// ---- messages

platform::LResult CMainForm::HandleMessage(uint32_t message, WParam wparam, LParam lparam) {
    LResult result = 0;
    // The first frame goes out before what can wait for it.
    if (message == platform::WM_PAINT && deferring_ && !deferred_posted_) {
        // Several paints may arrive before the posted task runs; the flag keeps it to one post.
        deferred_posted_ = true;
        vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this] { RunDeferredNow(); }));
    }
    // The tray's, the hot key's and the clipboard's messages first.
    if (desktop_.HandleDesktopMessage(message, wparam, lparam, result)) return result;
    if (HandleWindowMessage(message, wparam, lparam, result)) return result;
    if (hub_.HandlePrivateMessage(message, wparam, lparam, result)) return result;
    return ShadowWndBase::HandleMessage(message, wparam, lparam);
}

// True ends the handling with `result`. Several cases act and still return false, so that the hub
// and the base class also see the message; WM_SIZE, for example, must go on to the base class
// after the header is fitted.
bool CMainForm::HandleWindowMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result) {
    switch (message) {
    case platform::WM_NCHITTEST:
        return false;
    case platform::WM_NCLBUTTONDOWN: {
        Json::Value hide;
        hide["dd"] = "hide";
        hide["type"] = "menu_set";
        CallPage("jsf_menu_event", hide);
        return false;
    }
    case platform::WM_KILLFOCUS:
    case platform::WM_WINDOWPOSCHANGING:
    case kWmParentNotify:
        // The count is read under the lock, which is released again before QrPopupRule, because
        // that may take it in CloseAppQrPopup. While the rule holds, the message is answered with
        // 1 and goes no further.
        if (qr_popup_count() % 2 == 1 && QrPopupRule()) {
            result = 1;
            return true;
        }
        return false;
    case platform::WM_SYSCOMMAND:
        // The low four bits of wparam belong to the system and are masked off. An lparam of 1
        // marks the restore sent by another start of the program; the restore in
        // CreateNoteFromExtension passes 0 and does not match.
        if ((wparam & 0xFFF0) == platform::SC_RESTORE && lparam == 1) {
            platform::Trace("收到消息，程序尝试启动但发现已有一个窗口，需要恢复旧窗口。\n");
            ActivateWindow();
        }
        return false;
    case platform::WM_SIZE:
        // The low word of lparam is the new client width. The header is fitted first, and then the
        // page's lines are laid out again, since their positions depend on the window's width.
        shell::FitHeader(*this, platform::LoWord(static_cast<uintptr_t>(lparam)));
        if (line_positions_.isArray()) {
            const std::vector<int32_t> xs = GetLinePositions();
            if (!xs.empty()) ShowLines(xs);
        }
        return false;
    default:
        return false;
    }
}

// True means the popup may stay open, because the cursor is over the application button or the
// popup's area. Each path that returns false first calls CloseAppQrPopup.
bool CMainForm::QrPopupRule() {
    if (!btn_app_) {
        CloseAppQrPopup();
        return false;
    }
    platform::Rect r;
    platform::GetWindowRect(hwnd_, &r);
    const ui::Rect b = btn_app_->GetPos();
    platform::Point top_left{b.left, b.top};
    platform::Point bottom_right{b.right, b.bottom};
    // The cursor is in screen coordinates, so the button's corners are converted too: with the
    // client area at 100,50, a button from 10 to 90 across lies at 110 to 190.
    platform::ClientToScreen(hwnd_, &top_left);
    platform::ClientToScreen(hwnd_, &bottom_right);
    const shell::ScreenRect button{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    const shell::ScreenRect area = shell::QrPopupArea({r.left, r.top, r.right, r.bottom}, {0, 0, 0, 40});
    // A button without width or height, such as one not laid out, gives the cursor nothing to be
    // over, so the popup closes wherever the cursor is.
    if (b.right <= b.left || b.bottom <= b.top) {
        CloseAppQrPopup();
        return false;
    }
    platform::Point cursor;
    platform::GetCursorPos(&cursor);
    if (button.Contains(cursor.x, cursor.y) || area.Contains(cursor.x, cursor.y)) return true;
    CloseAppQrPopup();
    return false;
}

// ---- page helpers

void CMainForm::ShowMask(bool show) {
    if (!label_mask_) return;
    label_mask_->SetFadeVisible(show);
    if (!show) {
        SetCaptionRect(CaptionRect(32));
        return;
    }
    // The login window is looked at when the delay ends, not now, so one that appears within those
    // 100 ms counts. While it is visible the caption has no height; otherwise it gets its usual
    // 32.
    vbase::ThreadRegistry::PostDelayedTo(0, ToWeakCallback([this] {
                                             const bool login = login_window_ && platform::IsWindowVisible(login_window_);
                                             SetCaptionRect(CaptionRect(login ? 0 : 32));
                                         }),
                                         vbase::TimeDelta::OfMilliseconds(100));
}

std::vector<int32_t> CMainForm::GetLinePositions() {
    platform::Rect r;
    platform::GetWindowRect(hwnd_, &r);
    return shell::LinePositions(line_positions_, r.right - r.left);
}

void CMainForm::ShowLines(const std::vector<int32_t>& xs) {
    platform::Rect r;
    platform::GetWindowRect(hwnd_, &r);
    const shell::LineLayout layout = shell::LayoutLines(xs, r.right - r.left);
    static const char16_t* const kPlaceholders[] = {u"placeholder1", u"placeholder2", u"placeholder3"};
    static const char16_t* const kLines[] = {u"line1", u"line2", u"line3"};
    for (size_t i = 0; i < 3; ++i) {
        if (ui::Control* p = FindControl(kPlaceholders[i])) {
            // A negative width means the placeholder keeps the width it has; 0 is a width like any
            // other and is applied.
            if (layout.width[i] >= 0) p->SetAttribute(u"width", vbase::Utf8ToUtf16(std::to_string(layout.width[i])));
            p->SetFadeVisible(layout.placeholder_shown[i]);
        }
        if (ui::Control* line = FindControl(kLines[i])) line->SetFadeVisible(layout.line_shown[i]);
    }
}

void CMainForm::ApplyLineLayout(const Json::Value& lines) {
    // The raw positions are kept, not the computed ones, because WM_SIZE works them out again for
    // each new width.
    line_positions_ = lines;
    ShowLines(GetLinePositions());
}

void CMainForm::RedirectStartPage() { RedirectStartPage(get_launch_command()); }

void CMainForm::RedirectStartPage(const std::string& text) {
    const std::string view = shell::RedirectView(text);
    if (!view.empty()) {
        Json::Value v;
        v["data"] = view;
        CallPage("jsf_app_redirect_event", v);
    }
    // Cleared even when the text names no view, so a later call does not act on the same command
    // again.
    set_launch_command("");
}

void CMainForm::CreateNoteFromExtension(const std::string& payload) {
    // A minimized window is restored first, since ActivateWindow would otherwise have to bring it
    // back after it was raised.
    if (platform::IsIconic(hwnd_)) {
        platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
        platform::SetWindowPos(hwnd_, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    }
    ActivateWindow();
    const shell::ExtensionNote note = shell::ParseExtensionPayload(payload);
    if (!note.parsed) platform::Trace("解析错误\n");
    // Tested apart from `parsed`: a failed parse is traced, and the page is called whenever there
    // is a message to hand over.
    if (note.has_message) {
        Json::Value v;
        v["data"] = note.message;
        CallPage("jsf_create_note_with_extension", v);
    }
    // Going topmost and straight back lifts the window above the others without leaving it pinned
    // there.
    platform::SetWindowPos(hwnd_, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    platform::SetWindowPos(hwnd_, platform::HWND_NOTOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

void CMainForm::StartExtensionCheck() {
    // The check has a flag of its own, so cancelling it stops this repeating task and leaves the
    // window's other weak callbacks alive.
    vbase::ThreadRegistry::PostRepeatingTo(0, extension_check_flag_.ToWeakCallback([this] { CheckPendingExtensionPayload(); }),
                                           vbase::TimeDelta::OfSeconds(2), 0);
}

void CMainForm::CheckPendingExtensionPayload() {
    const std::string payload = pending_extension_payload();
    // Nothing is waiting, so the polling ends for good instead of waking the thread again and
    // again.
    if (payload.empty()) {
        extension_check_flag_.Cancel();
        return;
    }
    // The payload stays where it is for the next tick. If the page finishes loading between the
    // second and third tick, two ticks pass it over and the third delivers it.
    if (!page_loaded_) return;
    extension_check_flag_.Cancel();
    // Emptied before the note is made, so the same payload cannot produce a second note.
    set_pending_extension_payload("");
    CreateNoteFromExtension(payload);
}

void CMainForm::QuitApp() {
    // A start from now on finds no window to hand over to: it waits for the lock this process
    // holds until it ends, and then starts itself.
    published_.reset();
    Show(false, true);
    // The UI loop ends below and the process a second later: the hide must reach the display now.
    platform::gtk::FlushDisplay();
    // On the statistics thread: a stat.db held by another process must not hold the quit.
    if (vbase::FrameworkThread* stastics = statistics_thread(); stastics && stastics->message_loop())
        stastics->message_loop()->Post(MExports::post_statistics);
    // The tray icon goes, and the hot key with its atom.
    desktop_.ReleaseDesktopHooks();
    vbase::WinUIMessagePump::PostQuitMessage(0);
    // The UI loop is ending, so the rest runs on the asio loop, or on a detached thread if that
    // loop is missing or refuses the task. `end` captures nothing and may therefore outlive the
    // form.
    auto asio = bridge_.loop(bridge::Loop::kAsio);
    auto end = [] {
        // Leaves the statistics task posted above a second to run.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        // Usage events still waiting for a stat.db another process holds are not lost with it.
        MExports::keep_statistics_before_exit();
        KillChildProcesses();
        // _exit runs no destructors and flushes no stdio buffers, so queued log records have to be
        // written before it.
        FlushConsoleLog();
        // Static destructors must not run while the workers live.
        ::_exit(0);
    };
    if (!asio || !asio->PostTask(end)) std::thread(end).detach();
}

// A skin without the mask label counts as having no mask shown.
bool CMainForm::MaskVisible() const { return label_mask_ && label_mask_->IsVisible(); }

void CMainForm::ActivateWindow() {
    // SW_SHOW brings back a window hidden to the tray but would leave a minimized one minimized,
    // hence the choice.
    platform::ShowWindow(hwnd_, platform::IsIconic(hwnd_) ? platform::SW_RESTORE : platform::SW_SHOW);
    platform::SetForegroundWindow(hwnd_);
}
