// The main window's hub: the private window messages of the other windows, the workers and a
// second start become calls of the main page's functions. Every heap payload a message carries
// is released here on every branch, early answers included.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include <json/writer.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "app/console_log.h"
#include "app/data_move/user_data_move.h"
#include "app/shell/main_form.h"
#include "app/shell/same_name_processes.h"
#include "app/startup/launch_state.h"
#include "base/framework_thread.h"
#include "base/message_pump_glib.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "base/thread_registry.h"
#include "model/mexports.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "ui/control.h"
#include "ui/dpi_scale.h"

namespace {

// The Win32 number of WM_PARENTNOTIFY. HandleHubMessage groups it with the focus and position
// messages that can end the application pop-up.
constexpr uint32_t kWmParentNotify = 0x0210;
// The wparam that marks a WM_COPYDATA record as a browser clipping. OnWindowRecord answers other
// WM_COPYDATA records with 0 and does nothing more.
constexpr uintptr_t kCopyDataFromExtension = 4;

// The hub's two process-wide values.
int32_t g_switch_retries = 0;
// Cleared by the first completed switch of a process started with Windows, so "autorun_tray" can
// keep the window hidden once; later switches bring it to the front.
bool g_first_switch = true;

// Owns one message's payloads until the end of the branch; Keep hands one on.
class Payloads {
public:
    Payloads(uint32_t message, uintptr_t wparam, intptr_t lparam) : message_(message), wparam_(wparam), lparam_(lparam) {}
    // Looks the message up again and frees each half by the kind its spec names, unless that half
    // was handed on. A number with no spec frees nothing.
    ~Payloads() {
        const app_messages::MessageSpec* spec = app_messages::FindMessage(message_);
        if (spec == nullptr) return;
        if (!keep_wparam_) app_messages::FreePayload(spec->wparam, wparam_);
        if (!keep_lparam_) app_messages::FreePayload(spec->lparam, static_cast<uintptr_t>(lparam_));
    }
    // A copy would free the same payloads a second time.
    Payloads(const Payloads&) = delete;
    Payloads& operator=(const Payloads&) = delete;
    // After a Keep call the receiver must free what it was given, on its failure paths too.
    void KeepBoth() { keep_wparam_ = keep_lparam_ = true; }
    void KeepWParam() { keep_wparam_ = true; }

private:
    uint32_t message_;
    uintptr_t wparam_;
    intptr_t lparam_;
    bool keep_wparam_ = false;
    bool keep_lparam_ = false;
};

// Reads a message number as the text it points to. Zero gives null, so callers test the number
// before dereferencing; the text lasts only until the branch's Payloads goes out of scope.
const std::string* Text(uintptr_t raw) { return reinterpret_cast<const std::string*>(raw); }

// The parameter shape shared by the calls that name one item: id "42" becomes {"id": "42"}.
Json::Value IdParam(const std::string& id) {
    Json::Value v;
    v["id"] = id;
    return v;
}

// Takes the height in unscaled units and scales it here, so 32 becomes 48 at a scale of 150%. Only
// the bottom is set; the callers pass 32, or 0 for a strip without height.
ui::Rect CaptionRect(int32_t bottom) {
    ui::Rect r;
    r.bottom = bottom;
    ui::DpiScale::GetInstance().ScaleRect(r);
    return r;
}

// Waits (a bounded time) for the records already posted to "file_io" to be written.
void FlushConsoleLog() {
    // At quit the thread, its loop or its proxy may be missing; then there is nothing to wait for.
    vbase::FrameworkThread* thread = file_io_thread();
    vbase::MessageLoop* loop = thread ? thread->message_loop() : nullptr;
    auto proxy = loop ? loop->proxy() : nullptr;
    if (!proxy) return;
    // Shared with the task because the wait can give up first: a task that runs after the 500 ms
    // still needs a live promise to set.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> written = done->get_future();
    // The marker queues behind the records already posted, so its turn means they have been
    // handled. A refused post skips the wait. Called on "file_io" itself, this would block the
    // marker and use up the whole 500 ms.
    if (proxy->PostTask([done] { done->set_value(); }))
        written.wait_for(std::chrono::milliseconds(500));
}

}  // namespace

// The counter belongs to the process, not to a window, so a new form does not reset it. Set to
// kSwitchRetryLimit - 1, it makes the next switch on an unready page the one that sets
// page_ready_.
void CMainForm::SetSwitchRetriesForTesting(int32_t retries) { g_switch_retries = retries; }
void CMainForm::ResetFirstSwitchForTesting() { g_first_switch = true; }

// The flag is cleared before the icon is added, so a second call finds nothing pending and cannot
// add another.
void CMainForm::AddPendingTrayIcon() {
    if (!tray_pending_) return;
    tray_pending_ = false;
    AddTrayIcon();
}

void CMainForm::AfterFirstPaint(std::function<void()> task) {
    if (deferring_)
        deferred_.push_back(std::move(task));
    else
        task();
}

void CMainForm::RunDeferredNow() {
    // Both the task posted at the first paint and a direct call can arrive here; whichever comes
    // second returns at once.
    if (!deferring_) return;
    // Cleared before the tasks run, so a task that itself calls AfterFirstPaint has its work run
    // at once. Left on, that work would go into deferred_ with nobody to run it.
    deferring_ = false;
    std::vector<std::function<void()>> tasks;
    // The loop walks a local list, which a task cannot change through deferred_.
    tasks.swap(deferred_);
    for (auto& task : tasks) task();
    // On a task of its own: what was posted meanwhile need not wait for the tray host.
    if (tray_pending_) vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this] { AddPendingTrayIcon(); }));
}

platform::LResult CMainForm::HandleMessage(uint32_t message, WParam wparam, LParam lparam) {
    LResult result = 0;
    // The first frame goes out before what can wait for it.
    if (message == platform::WM_PAINT && deferring_ && !deferred_posted_) {
        // Several WM_PAINT messages can come before the posted task runs; this flag lets only the
        // first of them post it. Posting, rather than calling, lets the current paint finish
        // first.
        deferred_posted_ = true;
        vbase::ThreadRegistry::PostTo(0, ToWeakCallback([this] { RunDeferredNow(); }));
    }
    // The tray's, the hot key's and the clipboard's messages first.
    if (HandleDesktopMessage(message, wparam, lparam, result)) return result;
    // A handler that returns true ends the message with its `result`. One that returns false may
    // still have acted on it, and the base class then sees the message as well.
    if (HandleHubMessage(message, wparam, lparam, result)) return result;
    return ShadowWndBase::HandleMessage(message, wparam, lparam);
}

// Entry for messages from other processes. A clipping is handled here directly; other permitted
// messages are sent to the window and take the usual path through HandleMessage, whose result goes
// back to the caller.
intptr_t CMainForm::OnWindowRecord(const platform::WindowRecord& record) {
    if (record.message == platform::WM_COPYDATA) {
        if (record.wparam == kCopyDataFromExtension && record.copy_data) {
            // The window comes forward even when the clipping turns out to hold no text.
            ActivateWindow();
            const std::string text = shell::CopyDataText(record.copy_data->bytes);
            if (!text.empty()) CreateNoteFromExtension(text);
        }
        return 0;
    }
    // Another process's numbers are never taken for pointers: only messages without a heap
    // payload pass.
    const app_messages::MessageSpec* spec = app_messages::FindMessage(record.message);
    // Accepts the two payload kinds that are not pointers. Both halves must pass: a message with a
    // plain wparam and a text in lparam is refused, or Payloads would later free an address that
    // means nothing in this process.
    const auto plain = [](app_messages::Payload p) {
        return p == app_messages::Payload::kNone || p == app_messages::Payload::kInteger;
    };
    // WM_SYSCOMMAND is admitted by name, so it needs no entry in the message table.
    const bool allowed = record.message == platform::WM_SYSCOMMAND || (spec && plain(spec->wparam) && plain(spec->lparam));
    if (!allowed) return 0;
    return platform::SendMessage(hwnd_, record.message, record.wparam, record.lparam);
}

// Without a mask control the answer is false, so the branches that test the mask go ahead.
bool CMainForm::MaskVisible() const { return label_mask_ && label_mask_->IsVisible(); }

// Works in two steps: the window system's own messages, which carry no payload for this class to
// free, then the private ones under a Payloads guard. False passes the message on to the base
// class, even where work was done here.
bool CMainForm::HandleHubMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result) {
    switch (message) {
    case platform::WM_NCHITTEST:
        return false;
    case platform::WM_NCLBUTTONDOWN: {
        // The page does not see a press on the window's caption as a click of its own, so it is
        // told to hide its menu; the base class still handles the press.
        Json::Value hide;
        hide["dd"] = "hide";
        hide["type"] = "menu_set";
        CallPage("jsf_menu_event", hide);
        return false;
    }
    case platform::WM_KILLFOCUS:
    case platform::WM_WINDOWPOSCHANGING:
    case kWmParentNotify:
        // An odd count is the state in which the pop-up rule applies. While the cursor is over the
        // button or the pop-up area the message is swallowed with 1; elsewhere QrPopupRule closes
        // the pop-up and the message passes on.
        if (qr_popup_count() % 2 == 1 && QrPopupRule()) {
            result = 1;
            return true;
        }
        return false;
    case platform::WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and must be masked off
        // before comparing. An lparam of 1 sets a second start's request apart from an ordinary
        // restore, such as the one CreateNoteFromExtension sends with 0.
        if ((wparam & 0xFFF0) == platform::SC_RESTORE && lparam == 1) {
            platform::Trace("收到消息，程序尝试启动但发现已有一个窗口，需要恢复旧窗口。\n");
            ActivateWindow();
        }
        return false;
    case platform::WM_SIZE:
        // Until ApplyLineLayout has stored an array there is nothing to lay out. Afterwards each
        // size change recomputes the positions for the new width.
        if (line_positions_.isArray()) {
            const std::vector<int32_t> xs = GetLinePositions();
            if (!xs.empty()) ShowLines(xs);
        }
        return false;
    default:
        break;
    }
    // Numbers outside the table leave before a guard is made for them.
    if (app_messages::FindMessage(message) == nullptr) return false;
    // Lives until this function returns, so it also covers the early returns inside
    // HandlePrivateMessage.
    Payloads payloads(message, wparam, lparam);
    if (message == UM_LOGIN_TO_MAIN) payloads.KeepWParam();  // SwitchToMain owns the record
    if (message == UM_MOVE_DATA_BEGIN) payloads.KeepBoth();  // the move task owns both texts
    return HandlePrivateMessage(message, wparam, lparam, result);
}

// Turns one private message into page calls or window work. It borrows the payloads from the
// caller's guard, so a branch must neither free nor store them unless HandleHubMessage has marked
// them as kept.
bool CMainForm::HandlePrivateMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result) {
    switch (message) {
    case UM_MENU_CLICK: {
        const auto* name = reinterpret_cast<const std::u16string*>(wparam);
        if (name == nullptr) break;
        // A button name outside these three leaves `type` null, and the page is not called.
        const char* type = *name == u"btn_feedback"      ? "feedback"
                           : *name == u"btn_call_center" ? "customer"
                           : *name == u"btn_settings"    ? "set"
                                                         : nullptr;
        if (type) {
            Json::Value v;
            v["type"] = type;
            CallPage("jsf_menu_event", v);
        }
        break;
    }
    case UM_QUIT_NOW:
        vbase::WinUIMessagePump::PostQuitMessage(0);
        break;
    case UM_ACTIVATE_INSTANCE:
        platform::Trace("收到消息，程序尝试启动但发现已有一个窗口，需要恢复旧窗口。\n");
        ActivateWindow();
        if (lparam == 3) RedirectStartPage("-note");
        if (lparam == 2) RedirectStartPage("-todo");
        break;
    case UM_QUIT_APP:
        QuitApp();
        break;
    case UM_TASK_NOTICE_COMPLETE:
        if (wparam) CallPage("jsf_on_todo_notice_complete", IdParam(*Text(wparam)));
        break;
    case UM_TASK_NOTICE_POSTPONE:
        if (wparam) {
            Json::Value v = IdParam(*Text(wparam));
            // Narrowed to 32 bits first, then widened for the JSON writer, so the sign survives:
            // an lparam of 10 gives "minutes": 10.
            v["minutes"] = static_cast<Json::Int64>(static_cast<int32_t>(lparam));
            CallPage("jsf_on_todo_notice_postpone", v);
        }
        break;
    case UM_TASK_NOTICE_SETTINGS:
        // Before sign-in or under the mask the request is dropped without bringing the window
        // forward.
        if (signed_in_ && !MaskVisible()) {
            ActivateWindow();
            call_page_function("jsf_on_todo_notice_goto_setting_page", "null");
        }
        break;
    case UM_TASK_NOTICE_DISABLE:
        if (wparam) CallPage("jsf_on_todo_notice_disable_all_notice", IdParam(*Text(wparam)));
        break;
    case UM_GOTO_NOTE:
    case UM_GOTO_TASK:
        ActivateWindow();
        if (wparam) {
            // This payload is a plain zero-terminated UTF-16 text, not a string object, so Text()
            // must not be used on it.
            const std::string id = vbase::Utf16ToUtf8(reinterpret_cast<const char16_t*>(wparam));
            CallPage(message == UM_GOTO_NOTE ? "jsf_on_desktop_widget_goto_note" : "jsf_on_desktop_widget_goto_todo",
                     IdParam(id));
        }
        break;
    case UM_NEW_ITEM:
        if (wparam == 0) {
            if (MaskVisible()) {
                result = 0;
                return true;
            }
            ActivateWindow();
            call_page_function("jsf_on_desktop_widget_new_todo", "{}");
        } else if (wparam == 1 || wparam == 2) {
            ActivateWindow();
            call_page_function(wparam == 1 ? "jsf_on_desktop_widget_new_note" : "jsf_on_desktop_widget_new_clockin", "{}");
        }
        break;
    case UM_LOGIN_TO_MAIN:
        SwitchToMain(wparam);
        break;
    case UM_SIGN_OUT:
        SignOut();
        break;
    case UM_MOVE_DATA_BEGIN: {
        auto* new_dir = reinterpret_cast<std::string*>(wparam);
        auto* old_dir = reinterpret_cast<std::string*>(lparam);
        call_page_function("jsf_on_move_app_user_data_begin", "{}");
        auto asio = loop(bridge::Loop::kAsio);
        // The task owns both texts until it posts the end; a refused post frees them here.
        auto task = [new_dir, old_dir, window = hwnd_] { MoveUserDataTask(window, new_dir, old_dir); };
        // Once the post succeeds the task owns both texts and they must not be touched here. In
        // the other cases this branch deletes them; deleting the null one of a half-empty pair is
        // harmless.
        if (!new_dir || !old_dir || !asio || !asio->PostTask(task)) {
            delete new_dir;
            delete old_dir;
        }
        break;
    }
    case UM_MOVE_DATA_END:
        if (wparam && lparam) {
            Json::Value v;
            v["newdir"] = *Text(wparam);
            v["olddir"] = *Text(static_cast<uintptr_t>(lparam));
            CallPage("jsf_on_move_app_user_data_end", v);
        }
        break;
    case UM_DESKWIDGET_TASK_CHECKED:
        if (wparam) CallPage("jsf_on_desktop_widget_todo_select_changed", IdParam(*Text(wparam)));
        break;
    case UM_ADD_NOTICE:
        AddNotice(reinterpret_cast<NoticeRequest*>(wparam), lparam);
        break;
    case UM_UPDATE_PROGRESS:
        if (wparam) {
            const auto* p = reinterpret_cast<const UpdateProgress*>(wparam);
            Json::Value v;
            v["cur"] = static_cast<Json::Int64>(p->current);
            v["total"] = static_cast<Json::Int64>(p->total);
            CallPage("jsf_on_download_update_progress", v);
        }
        break;
    case UM_THIRDPARTY_CLOSED:
        // The QQ/WeChat window is being destroyed.
        qq_window_ = nullptr;
        break;
    case UM_DESKWIDGET_CLOSED:
        call_page_function("jsf_on_desktop_widget_closed", "{}");
        if (btn_widget_ && btn_widget_->IsSelected()) btn_widget_->Selected(false, false);
        break;
    case UM_SET_MASK:
        // The two numbers are independent: wparam shows or hides the mask, and a nonzero lparam
        // also tells the page. UM_OPEN_LOGIN posts 1, 1 and SignOut posts 0, 1.
        ShowMask(wparam != 0);
        if (lparam != 0) {
            Json::Value v;
            v["mask"] = wparam != 0;
            CallPage("jsf_on_todo_mask", v);
        }
        break;
    case UM_CLOCKIN_DONE:
        if (wparam) call_page_function("jsf_on_clockin_notice", *Text(wparam));
        break;
    case UM_CLOCKIN_CHANGED:
        if (reminder_popup_ && wparam) reminder_popup_->RefreshClockinCard(*Text(wparam), lparam);
        break;
    case UM_OPEN_CLOCKIN_LOG:
        // The window comes forward before the mask is tested, so under the mask the user still
        // sees it, while the log is not opened and the sender gets 1.
        ActivateWindow();
        if (MaskVisible()) {
            result = 1;
            return true;
        }
        if (wparam) call_page_function("jsf_on_clockin_log", *Text(wparam));
        break;
    case UM_CLOCKIN_DELETED:
        if (reminder_popup_ && wparam) reminder_popup_->RemoveClockinCard(*Text(wparam));
        break;
    case UM_TASK_NOTICE_CLEAR: {
        if (!wparam) break;
        // Whether the pop-up exists is part of the decision because the next step uses the pointer
        // without testing it again.
        const shell::NoticeClear clear = shell::DecideNoticeClear(lparam, reminder_popup_ != nullptr);
        if (clear.remove_from_popup)
            reminder_popup_->RemoveTodoNotice(vbase::Utf8ToUtf16(*Text(wparam)), static_cast<int32_t>(lparam));
        if (clear.call_page) CallPage("jsf_on_todo_notice_clear_set", IdParam(*Text(wparam)));
        break;
    }
    case UM_HIDE_DESKWIDGET:
        if (deskwidget_window_) platform::ShowWindow(deskwidget_window_, platform::SW_HIDE);
        break;
    case UM_OPEN_LOGIN:
        if (!signed_in_) {
            ActivateWindow();
            // Posted ahead of the login window's own message; ShowMask's short delay lets that
            // window appear before the caption is chosen.
            platform::PostMessage(hwnd_, UM_SET_MASK, 1, 1);
            if (login_window_) platform::PostMessage(login_window_, UM_SHOW_LOGIN, 0, 0);
        }
        break;
    case UM_WIDGET_NEW_TASK:
        if (lparam) {
            Json::Value v;
            v["name"] = *Text(static_cast<uintptr_t>(lparam));
            CallPage("jsf_add_newTodo_event", v);
        }
        break;
    case UM_SOFT_DOWNLOAD_EVENT: {
        Json::Value v;
        // A missing text is sent as an empty one, so the page still learns the event's type.
        v["message"] = lparam ? *Text(static_cast<uintptr_t>(lparam)) : std::string();
        v["type"] = static_cast<Json::UInt64>(wparam);
        const std::string text = styled_json(v);
        platform::Trace(text);
        call_page_function("jsf_soft_download_event", text);
        break;
    }
    case UM_GO_SEARCH:
        ActivateWindow();
        call_page_function("jsf_go_search_event", "{}");
        break;
    case UM_GO_BILL:
        ActivateWindow();
        if (wparam && lparam) {
            Json::Value v;
            // The bill item's id travels in lparam and the book's in wparam; the page is called
            // only when both are present.
            v["billitem_id"] = *Text(static_cast<uintptr_t>(lparam));
            v["book_id"] = *Text(wparam);
            CallPage("jsf_go_bill_event", v);
        }
        break;
    default:
        // Messages of other windows (and the tray's, handled before the hub) pass on.
        return false;
    }
    return false;
}

// Tells whether the application pop-up may stay open: true while the cursor is over the button or
// the pop-up's area. In the other cases, a missing or empty button included, it closes the pop-up
// and returns false.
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
    // The button's position is in client coordinates, the cursor's in screen coordinates; both
    // corners are converted so that the two can be compared.
    platform::ClientToScreen(hwnd_, &top_left);
    platform::ClientToScreen(hwnd_, &bottom_right);
    const shell::ScreenRect button{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    const shell::ScreenRect area = shell::QrPopupArea({r.left, r.top, r.right, r.bottom}, {0, 0, 0, 40});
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

// Takes ownership of the record, which may be null. While the page is not ready the record goes
// round again through a delayed UM_LOGIN_TO_MAIN; once it is, the page gets the record and the
// windows are shown or hidden to match.
void CMainForm::SwitchToMain(WParam raw) {
    auto* record = reinterpret_cast<Json::Value*>(raw);
    if (!page_ready_) {
        // The attempt that reaches the limit is still re-posted; it is the following one that
        // finds page_ready_ set and goes through. With a limit of 3, the third attempt sets the
        // flag and the fourth calls the page.
        if (++g_switch_retries >= kSwitchRetryLimit) page_ready_ = true;
        // The record travels on with the re-post; whatever is not handed on is freed with the task.
        struct Pending {
            Json::Value* record = nullptr;
            ~Pending() { delete record; }
        };
        // Shared so that copies of the callback hold one Pending, whose destructor frees the
        // record once, also when the callback is dropped without running.
        auto pending = std::make_shared<Pending>();
        pending->record = record;
        vbase::ThreadRegistry::PostDelayedTo(
            0,
            ToWeakCallback([this, pending] {
                platform::Trace("向主窗口再次发送GOTO_MAIN消息。\n");
                // The pointer is given up only after the post is accepted; a refused post leaves
                // it to Pending to free.
                if (platform::PostMessage(hwnd_, UM_LOGIN_TO_MAIN, reinterpret_cast<uintptr_t>(pending->record), 0))
                    pending->record = nullptr;
            }),
            vbase::TimeDelta::OfMilliseconds(kSwitchRetryMs));
        platform::Trace("JS没有准备好，推迟调用jsf_on_switch_from_login_to_main接口[" + std::to_string(g_switch_retries) +
                        "]!\n");
        return;
    }
    // From here the record is freed on return. The retry count starts over for the next sign-in.
    std::unique_ptr<Json::Value> owned(record);
    g_switch_retries = 0;
    bool stay_hidden = false;
    if (g_first_switch && started_with_windows_) {
        g_first_switch = false;
        const std::string tray = AppConfig::instance().get("autorun_tray");
        // An empty setting or "0" opens the window; another value, such as "1", keeps it hidden.
        stay_hidden = !tray.empty() && tray != "0";
    }
    if (!stay_hidden) ActivateWindow();
    if (owned) {
        call_page_function("jsf_on_switch_from_login_to_main", styled_json(*owned));
        // Set only after the page has been given the record, and only when the record itself
        // counts as a sign-in; a null record leaves signed_in_ as it was.
        if (shell::SignsIn(*owned)) signed_in_ = true;
    } else {
        Json::Value v;
        v["data"] = 0;
        CallPage("jsf_on_switch_from_login_to_main", v);
    }
    platform::Trace("JS准备好了，调用jsf_on_switch_from_login_to_main接口!\n");
    if (deskwidget_window_) {
        const bool show = shell::DeskWidgetShownAfterSwitch(AppConfig::instance().get("show_deskwidget"));
        platform::ShowWindow(deskwidget_window_, show ? platform::SW_SHOW : platform::SW_HIDE);
    }
    if (login_window_ && platform::IsWindowVisible(login_window_)) platform::ShowWindow(login_window_, platform::SW_HIDE);
    platform::UpdateWindow(hwnd_);
}

// Clears the signed-in state here, in the stored user record, in the pop-up and in the page, and
// tells the desktop widget last.
void CMainForm::SignOut() {
    signed_in_ = false;
    Json::Value record = UserInfoStore::get();
    // The token is blanked and the record's other fields stay: {"name": "a", "access_token": "x"}
    // is stored as {"name": "a", "access_token": ""}. Without a token nothing is written.
    if (record.isObject() && record.isMember("access_token")) {
        record["access_token"] = "";
        UserInfoStore::set(record);
    }
    if (reminder_popup_) reminder_popup_->ClearAll();
    // Shown without taking the focus.
    if (deskwidget_window_ && platform::IsWindowVisible(deskwidget_window_)) Show(true, false);
    platform::PostMessage(hwnd_, UM_SET_MASK, 0, 1);
    Json::Value v;
    v["value"] = "0";
    CallPage("jsf_show_deskwidget_event", v);
    MExports::set_user_id("-100");
    if (deskwidget_window_) platform::PostMessage(deskwidget_window_, UM_SIGN_OUT, 0, 0);
}

// Makes the pop-up on the first notice and keeps it for later ones; with no maker set, or when the
// maker returns null, the notice is dropped. The request stays with the caller's Payloads guard,
// so it must not be deleted or stored here.
void CMainForm::AddNotice(NoticeRequest* request, LParam kind) {
    if (request == nullptr) return;
    if (!reminder_popup_ && reminder_popup_maker_) reminder_popup_ = reminder_popup_maker_(hwnd_);
    if (!reminder_popup_) return;
    const bool was_visible = reminder_popup_->IsVisible();
    if (kind == 0) {
        reminder_popup_->AddTodoNotice(request->id, request->title, request->time);
    } else {
        reminder_popup_->AddClockinNotice(vbase::Utf16ToUtf8(request->id), vbase::Utf16ToUtf8(request->icon_id),
                                          request->title, vbase::Utf16ToUtf8(request->time), request->show != 0);
    }
    // Counts appearances, not notices: three notices added to a pop-up that is already open add
    // nothing.
    if (!was_visible && reminder_popup_->IsVisible())
        reminder_popup_->AddStatistic("9c481633-76b9-4480-8536-4ebd01772697", "提醒弹窗弹出");
}

// ---- page helpers

void CMainForm::ShowMask(bool show) {
    if (!label_mask_) return;
    label_mask_->SetFadeVisible(show);
    if (!show) {
        SetCaptionRect(CaptionRect(32));
        return;
    }
    vbase::ThreadRegistry::PostDelayedTo(0, ToWeakCallback([this] {
                                             // Read when the delayed task runs, not when the mask
                                             // was requested, so a login window shown within those
                                             // 100 ms counts. While it is visible the caption has
                                             // no height; otherwise it gets the usual 32.
                                             const bool login = login_window_ && platform::IsWindowVisible(login_window_);
                                             SetCaptionRect(CaptionRect(login ? 0 : 32));
                                         }),
                                         vbase::TimeDelta::OfMilliseconds(100));
}

// Works from the stored layout and the window's present width, so the result holds only until the
// next resize.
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
            // A negative width means the layout has none for this placeholder, which then keeps
            // the one it has. A control missing from the skin is skipped.
            if (layout.width[i] >= 0) p->SetAttribute(u"width", vbase::Utf8ToUtf16(std::to_string(layout.width[i])));
            p->SetFadeVisible(layout.placeholder_shown[i]);
        }
        if (ui::Control* line = FindControl(kLines[i])) line->SetFadeVisible(layout.line_shown[i]);
    }
}

void CMainForm::ApplyLineLayout(const Json::Value& lines) {
    // Stored first because GetLinePositions reads the member, as does each later WM_SIZE.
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
    set_launch_command("");
}

void CMainForm::CreateNoteFromExtension(const std::string& payload) {
    if (platform::IsIconic(hwnd_)) {
        // Sent, not posted, so the restore is handled before the steps below.
        platform::SendMessage(hwnd_, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0);
        platform::SetWindowPos(hwnd_, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    }
    ActivateWindow();
    // An unreadable payload is traced; a note is made only when the payload holds a message, but
    // the window is raised either way.
    const shell::ExtensionNote note = shell::ParseExtensionPayload(payload);
    if (!note.parsed) platform::Trace("解析错误\n");
    if (note.has_message) {
        Json::Value v;
        v["data"] = note.message;
        CallPage("jsf_create_note_with_extension", v);
    }
    // Going topmost and straight back lifts the window over the others without leaving it pinned
    // there, and also undoes the topmost state set after a restore. The flags make the zero
    // position and size ignored.
    platform::SetWindowPos(hwnd_, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    platform::SetWindowPos(hwnd_, platform::HWND_NOTOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
}

void CMainForm::StartExtensionCheck() {
    // Bound to a flag of its own, so cancelling it ends this check and leaves the window's other
    // callbacks alone.
    vbase::ThreadRegistry::PostRepeatingTo(0, extension_check_flag_.ToWeakCallback([this] { CheckPendingExtensionPayload(); }),
                                           vbase::TimeDelta::OfSeconds(2), 0);
}

void CMainForm::CheckPendingExtensionPayload() {
    // A copy, since the stored payload is emptied before this one is used.
    const std::string payload = pending_extension_payload();
    if (payload.empty()) {
        extension_check_flag_.Cancel();
        return;
    }
    // The payload stays pending and the next round, two seconds later, looks again.
    if (!page_loaded_) return;
    // The check is ended and the store emptied before the note is made, so one payload cannot
    // create two notes.
    extension_check_flag_.Cancel();
    set_pending_extension_payload("");
    CreateNoteFromExtension(payload);
}

// Runs on the "asio" loop and works from the window handle alone, not from the form. It owns both
// texts until UM_MOVE_DATA_END is posted; that message's guard then frees them on the UI thread.
void CMainForm::MoveUserDataTask(platform::WindowHandle window, std::string* new_dir, std::string* old_dir) {
    MoveUserData(*new_dir, *old_dir);
    // The window may be gone by now: a post it cannot take frees both texts.
    if (!platform::PostMessage(window, UM_MOVE_DATA_END, reinterpret_cast<uintptr_t>(new_dir),
                               reinterpret_cast<intptr_t>(old_dir))) {
        delete new_dir;
        delete old_dir;
    }
}

void CMainForm::QuitApp() {
    Show(false, true);
    // The UI loop ends below and the process a second later: the hide must reach the display now.
    platform::gtk::FlushDisplay();
    MExports::post_statistics();
    // The tray icon goes, and the hot key with its atom.
    ReleaseDesktopHooks();
    vbase::WinUIMessagePump::PostQuitMessage(0);
    auto asio = loop(bridge::Loop::kAsio);
    // Captures nothing, so it does not depend on the window still existing when it runs.
    auto end = [] {
        // Gives the UI loop and the workers a second to wind down. The log flush may add up to
        // half a second more, and comes last so that records from the steps before it can still be
        // written.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        KillChildProcesses();
        FlushConsoleLog();
        // Static destructors must not run while the workers live.
        ::_exit(0);
    };
    // With no "asio" loop, or one that refuses the task, a detached thread does the same work, so
    // the process ends either way.
    if (!asio || !asio->PostTask(end)) std::thread(end).detach();
}
