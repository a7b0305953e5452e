/*
 * Answers the private messages that reach the main window, mostly by calling a function of the
 * page. HandlePrivateMessage finds the message's payload kinds and its row, decodes the payloads,
 * runs the row's handler and frees whatever the row did not take over. A handler returns an empty
 * answer to let the message pass on, or a value to end it there. Records from another start of the
 * program come in through OnWindowRecord, which sends on only what carries no heap payload. The
 * longer work, such as signing in and out, reminders and the data move, is done by the methods
 * after the rows.
 */
#include "app/shell/message_hub.h"

#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <json/value.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "app/data_move/user_data_move.h"
#include "app/shell/main_form_rules.h"
#include "base/message_pump_glib.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "base/thread_registry.h"
#include "model/mexports.h"
#include "platform/gtk/activation.h"
#include "platform/trace.h"
#include "platform/window/window.h"

namespace shell {
namespace {

// The wparam that marks a WM_COPYDATA record as a clipping from the browser extension. A record
// with another value is answered with 0 and dropped.
constexpr uintptr_t kCopyDataFromExtension = 4;
constexpr char kMoveFailedText[] = "复制用户数据失败，仍使用原目录";

// The id stays a string: "42" becomes {"id": "42"}, not a number.
Json::Value IdParam(const std::string& id) {
    Json::Value v;
    v["id"] = id;
    return v;
}

}  // namespace

using platform::LParam;
using platform::LResult;
using platform::WParam;

// The middle column settles who frees a payload. With kNothing the handler sees decoded values and
// the dispatcher frees; with kWParam or kBoth the handler gets the raw value and must free it or
// hand it on. A wrong entry leaks the payload or frees it twice. A message must also stand in the
// app_messages table, since that one is searched first.
const MessageHub::Row MessageHub::kRows[] = {
    {UM_MENU_CLICK, Takes::kNothing, &MessageHub::OnMenuClick},
    {UM_QUIT_NOW, Takes::kNothing, &MessageHub::OnQuitNow},
    {UM_ACTIVATE_INSTANCE, Takes::kNothing, &MessageHub::OnActivateInstance},
    {UM_QUIT_APP, Takes::kNothing, &MessageHub::OnQuitApp},
    {UM_TASK_NOTICE_COMPLETE, Takes::kNothing, &MessageHub::OnNoticeComplete},
    {UM_TASK_NOTICE_POSTPONE, Takes::kNothing, &MessageHub::OnNoticePostpone},
    {UM_TASK_NOTICE_SETTINGS, Takes::kNothing, &MessageHub::OnNoticeSettings},
    {UM_TASK_NOTICE_DISABLE, Takes::kNothing, &MessageHub::OnNoticeDisable},
    {UM_SHOW_DESKWIDGET, Takes::kNothing, &MessageHub::OnShowWidget},
    {UM_GOTO_NOTE, Takes::kNothing, &MessageHub::OnGoto},
    {UM_GOTO_TASK, Takes::kNothing, &MessageHub::OnGoto},
    {UM_NEW_ITEM, Takes::kNothing, &MessageHub::OnNewItem},
    {UM_LOGIN_TO_MAIN, Takes::kWParam, &MessageHub::OnLoginToMain},  // SwitchToMain owns the record
    {UM_SIGN_OUT, Takes::kNothing, &MessageHub::OnSignOut},
    {UM_MOVE_DATA_BEGIN, Takes::kBoth, &MessageHub::OnMoveDataBegin},  // the move task owns both texts
    {UM_MOVE_DATA_END, Takes::kNothing, &MessageHub::OnMoveDataEnd},
    {UM_DESKWIDGET_TASK_CHECKED, Takes::kNothing, &MessageHub::OnWidgetTaskChecked},
    {UM_ADD_NOTICE, Takes::kNothing, &MessageHub::OnAddNotice},
    {UM_UPDATE_PROGRESS, Takes::kNothing, &MessageHub::OnUpdateProgress},
    {UM_THIRDPARTY_CLOSED, Takes::kNothing, &MessageHub::OnThirdPartyClosed},
    {UM_DESKWIDGET_CLOSED, Takes::kNothing, &MessageHub::OnWidgetClosed},
    {UM_SET_MASK, Takes::kNothing, &MessageHub::OnSetMask},
    {UM_CLOCKIN_DONE, Takes::kNothing, &MessageHub::OnClockinDone},
    {UM_CLOCKIN_CHANGED, Takes::kNothing, &MessageHub::OnClockinChanged},
    {UM_OPEN_CLOCKIN_LOG, Takes::kNothing, &MessageHub::OnOpenClockinLog},
    {UM_CLOCKIN_DELETED, Takes::kNothing, &MessageHub::OnClockinDeleted},
    {UM_TASK_NOTICE_CLEAR, Takes::kNothing, &MessageHub::OnNoticeClear},
    {UM_HIDE_DESKWIDGET, Takes::kNothing, &MessageHub::OnHideWidget},
    {UM_DESKWIDGET_LOCK_CHANGED, Takes::kNothing, &MessageHub::OnWidgetLockChanged},
    {UM_OPEN_LOGIN, Takes::kNothing, &MessageHub::OnOpenLogin},
    {UM_WIDGET_NEW_TASK, Takes::kNothing, &MessageHub::OnWidgetNewTask},
    {UM_SOFT_DOWNLOAD_EVENT, Takes::kNothing, &MessageHub::OnSoftDownloadEvent},
    {UM_GO_SEARCH, Takes::kNothing, &MessageHub::OnGoSearch},
    {UM_GO_BILL, Takes::kNothing, &MessageHub::OnGoBill},
};

// The first match wins, so a second row for the same message would never run. The pointer leads
// into the static table and stays valid.
const MessageHub::Row* MessageHub::FindRow(uint32_t message) {
    for (const Row& row : kRows)
        if (row.message == message) return &row;
    return nullptr;
}

// The hook captures only the window's handle and no pointer to the hub, so it touches no hub state
// from the thread it is called on.
AppConfig::ChangeHook MessageHub::WidgetSwitchHook(platform::WindowHandle main) {
    // Any thread may set a value: the switch travels as a message.
    return [main](const std::string& name, const std::string& value) {
        // Only "0" counts as off: "1" posts 1, and so does an empty value.
        if (name == "show_deskwidget") platform::PostMessage(main, UM_SHOW_DESKWIDGET, value != "0" ? 1 : 0, 0);
        if (name == "locked") platform::PostMessage(main, UM_DESKWIDGET_LOCK_CHANGED, 0, 0);
    };
}

// Returns true only when a handler gave an answer, and only then writes `result`. Otherwise the
// message goes on to whoever comes next.
bool MessageHub::HandlePrivateMessage(uint32_t message, WParam wparam, LParam lparam, LResult& result) {
    const app_messages::MessageSpec* spec = app_messages::FindMessage(message);
    // For a message outside the table the payload kinds are unknown, so nothing is decoded or
    // freed.
    if (spec == nullptr) return false;
    // Messages of the table with no row here (the other windows' own, the tray's handled before
    // the hub) only release their payloads and pass on.
    const Row* row = FindRow(message);
    // Without a row both flags are false, so both payloads are freed below.
    const bool takes_w = row && row->takes != Takes::kNothing;
    const bool takes_l = row && row->takes == Takes::kBoth;
    Answer answer;
    if (row) {
        Message m;
        m.id = message;
        m.raw_w = wparam;
        m.raw_l = lparam;
        // A payload the row takes over is not decoded: its handler reads raw_w or raw_l, and the
        // decoded field keeps its default.
        if (!takes_w) m.w = app_messages::Decode(spec->wparam, wparam);
        if (!takes_l) m.l = app_messages::Decode(spec->lparam, static_cast<uintptr_t>(lparam));
        answer = (this->*row->handler)(m);
    }
    // Freed after the handler whatever it returned, so a handler that takes nothing can return
    // early without cleaning up.
    if (!takes_w) app_messages::FreePayload(spec->wparam, wparam);
    if (!takes_l) app_messages::FreePayload(spec->lparam, static_cast<uintptr_t>(lparam));
    // The payloads are already freed here. Whoever handles the message after a false return must
    // not follow a heap pointer in it.
    if (!answer) return false;
    result = *answer;
    return true;
}

// ---- the rows

MessageHub::Answer MessageHub::OnMenuClick(const Message& m) {
    if (m.w.null) return {};
    // For instance, "btn_settings" calls the page with {"type": "set"}. An unlisted button leaves
    // the pointer null and the page is not called.
    const char* type = m.w.text == "btn_feedback"      ? "feedback"
                       : m.w.text == "btn_call_center" ? "customer"
                       : m.w.text == "btn_settings"    ? "set"
                                                       : nullptr;
    if (type) {
        Json::Value v;
        v["type"] = type;
        window_.CallPage("jsf_menu_event", v);
    }
    return {};
}

MessageHub::Answer MessageHub::OnQuitNow(const Message&) {
    // Ends the UI loop directly, whereas OnQuitApp leaves the steps of quitting to the window.
    vbase::WinUIMessagePump::PostQuitMessage(0);
    return {};
}

MessageHub::Answer MessageHub::OnActivateInstance(const Message& m) {
    platform::Trace("收到消息，程序尝试启动但发现已有一个窗口，需要恢复旧窗口。\n");
    window_.ActivateWindow();
    // An lparam of 3 opens the notes and 2 the to-dos; with another value the window is only
    // brought to the front.
    if (m.l.integer == 3) window_.RedirectStartPage("-note");
    if (m.l.integer == 2) window_.RedirectStartPage("-todo");
    return {};
}

MessageHub::Answer MessageHub::OnQuitApp(const Message&) {
    window_.QuitApp();
    return {};
}

MessageHub::Answer MessageHub::OnNoticeComplete(const Message& m) {
    if (!m.w.null) window_.CallPage("jsf_on_todo_notice_complete", IdParam(m.w.text));
    return {};
}

MessageHub::Answer MessageHub::OnNoticePostpone(const Message& m) {
    if (m.w.null) return {};
    Json::Value v = IdParam(m.w.text);
    // Cut to 32 bits with a sign before it is widened for JSON: 10 stays 10, and 0xFFFFFFFF
    // becomes -1.
    v["minutes"] = static_cast<Json::Int64>(static_cast<int32_t>(m.l.integer));
    window_.CallPage("jsf_on_todo_notice_postpone", v);
    return {};
}

MessageHub::Answer MessageHub::OnNoticeSettings(const Message&) {
    // While nobody is signed in or the mask covers the page, the window is not even raised.
    if (window_.signed_in() && !window_.MaskVisible()) {
        window_.ActivateWindow();
        window_.CallPageFunction("jsf_on_todo_notice_goto_setting_page", "null");
    }
    return {};
}

MessageHub::Answer MessageHub::OnNoticeDisable(const Message& m) {
    if (!m.w.null) window_.CallPage("jsf_on_todo_notice_disable_all_notice", IdParam(m.w.text));
    return {};
}

// Serves two messages, told apart by the id below. The window comes forward even when no item id
// came with the message.
MessageHub::Answer MessageHub::OnGoto(const Message& m) {
    window_.ActivateWindow();
    if (!m.w.null)
        window_.CallPage(m.id == UM_GOTO_NOTE ? "jsf_on_desktop_widget_goto_note" : "jsf_on_desktop_widget_goto_todo",
                       IdParam(m.w.text));
    return {};
}

// Kind 0 is a new to-do, 1 a new note and 2 a new check-in; another kind does nothing.
MessageHub::Answer MessageHub::OnNewItem(const Message& m) {
    const int64_t kind = m.w.integer;
    if (kind == 0) {
        // Answering 0 ends the message here, with the window left where it is.
        if (window_.MaskVisible()) return LResult{0};
        window_.ActivateWindow();
        window_.CallPageFunction("jsf_on_desktop_widget_new_todo", "{}");
    } else if (kind == 1 || kind == 2) {
        window_.ActivateWindow();
        window_.CallPageFunction(kind == 1 ? "jsf_on_desktop_widget_new_note" : "jsf_on_desktop_widget_new_clockin", "{}");
    }
    return {};
}

MessageHub::Answer MessageHub::OnLoginToMain(const Message& m) {
    // The row takes wparam over, so the raw value is passed on and SwitchToMain must free it.
    SwitchToMain(m.raw_w);
    return {};
}

MessageHub::Answer MessageHub::OnSignOut(const Message&) {
    SignOut();
    return {};
}

MessageHub::Answer MessageHub::OnMoveDataBegin(const Message& m) {
    // The task owns both texts until it posts the end. A move that never runs frees them, and the
    // switches the page asked for after it go on.
    struct PendingMove {
        std::string* new_dir = nullptr;
        std::string* old_dir = nullptr;
        // Set once the task starts. From then on MoveUserDataTask owns the texts and the
        // destructor must leave them alone.
        bool ran = false;
        ~PendingMove() {
            if (ran) return;
            // Comes before the deletes because it still reads the folder's name.
            if (new_dir) MExports::drop_data_move(*new_dir);
            delete new_dir;
            delete old_dir;
        }
    };
    // Held by this method and by the posted task. Whichever lets go last runs the destructor, so
    // the texts are freed on the early return below and also when the loop drops the task unrun.
    auto move = std::make_shared<PendingMove>();
    move->new_dir = reinterpret_cast<std::string*>(m.raw_w);
    move->old_dir = reinterpret_cast<std::string*>(m.raw_l);
    window_.CallPageFunction("jsf_on_move_app_user_data_begin", "{}");
    auto asio = window_.asio_loop();
    if (!move->new_dir || !move->old_dir || !asio) return {};
    // The handle is read here on the UI thread and copied into the task, which runs on the worker
    // and must not reach into the hub.
    asio->PostTask([move, window = window_.handle()] {
        // Set before the call, since the texts may already be freed or posted on when it returns.
        move->ran = true;
        MoveUserDataTask(window, move->new_dir, move->old_dir);
    });
    return {};
}

MessageHub::Answer MessageHub::OnMoveDataEnd(const Message& m) {
    if (m.w.null || m.l.null) return {};
    Json::Value v;
    v["newdir"] = m.w.text;
    v["olddir"] = m.l.text;
    // A move is asked for only between two folders: the same folder twice is a failed copy, and
    // "newdir" names the folder in use.
    if (m.w.text == m.l.text) {
        // With "/b" and "/a" the page gets the two folders only. With "/a" twice it also gets ec 1
        // and the message text.
        v["ec"] = 1;
        v["desc"] = kMoveFailedText;
    }
    window_.CallPage("jsf_on_move_app_user_data_end", v);
    return {};
}

MessageHub::Answer MessageHub::OnWidgetTaskChecked(const Message& m) {
    if (!m.w.null) window_.CallPage("jsf_on_desktop_widget_todo_select_changed", IdParam(m.w.text));
    return {};
}

MessageHub::Answer MessageHub::OnAddNotice(const Message& m) {
    if (!m.w.null) AddNotice(m.w.notice, m.l.integer);
    return {};
}

MessageHub::Answer MessageHub::OnUpdateProgress(const Message& m) {
    if (m.w.null) return {};
    Json::Value v;
    v["cur"] = static_cast<Json::Int64>(m.w.progress.current);
    v["total"] = static_cast<Json::Int64>(m.w.progress.total);
    window_.CallPage("jsf_on_download_update_progress", v);
    return {};
}

MessageHub::Answer MessageHub::OnThirdPartyClosed(const Message&) {
    // The QQ/WeChat window is being destroyed.
    window_.ForgetQQWindow();
    return {};
}

MessageHub::Answer MessageHub::OnWidgetClosed(const Message&) {
    // The page hears of the closing, and the header's switch is then cleared without raising an
    // event of its own.
    window_.CallPageFunction("jsf_on_desktop_widget_closed", "{}");
    window_.ClearWidgetSwitch();
    return {};
}

// wparam switches the mask and a nonzero lparam also tells the page. SignOut posts 0 and 1, which
// hides the mask and reports false; OnOpenLogin posts 1 and 1, which shows it and reports true.
MessageHub::Answer MessageHub::OnSetMask(const Message& m) {
    window_.ShowMask(m.w.integer != 0);
    if (m.l.integer != 0) {
        Json::Value v;
        v["mask"] = m.w.integer != 0;
        window_.CallPage("jsf_on_todo_mask", v);
    }
    return {};
}

MessageHub::Answer MessageHub::OnClockinDone(const Message& m) {
    // The text goes to the page unchanged, so the sender must already have written it as JSON.
    if (!m.w.null) window_.CallPageFunction("jsf_on_clockin_notice", m.w.text);
    return {};
}

MessageHub::Answer MessageHub::OnClockinChanged(const Message& m) {
    // The pop-up is made with the first notice; until then there is no card to refresh.
    if (reminder_popup_ && !m.w.null) reminder_popup_->RefreshClockinCard(m.w.text, m.l.integer);
    return {};
}

MessageHub::Answer MessageHub::OnOpenClockinLog(const Message& m) {
    window_.ActivateWindow();
    // The window has been raised by now, but the log is not opened under the mask. The answer 1
    // ends the message, while the normal path lets it pass on.
    if (window_.MaskVisible()) return LResult{1};
    if (!m.w.null) window_.CallPageFunction("jsf_on_clockin_log", m.w.text);
    return {};
}

MessageHub::Answer MessageHub::OnClockinDeleted(const Message& m) {
    if (reminder_popup_ && !m.w.null) reminder_popup_->RemoveClockinCard(m.w.text);
    return {};
}

MessageHub::Answer MessageHub::OnNoticeClear(const Message& m) {
    if (m.w.null) return {};
    // The rule is told whether there is a pop-up because the removal below uses the pointer
    // untested: it must not ask for a removal when that argument is false.
    const NoticeClear clear = DecideNoticeClear(m.l.integer, reminder_popup_ != nullptr);
    if (clear.remove_from_popup)
        reminder_popup_->RemoveTodoNotice(vbase::Utf8ToUtf16(m.w.text), static_cast<int32_t>(m.l.integer));
    if (clear.call_page) window_.CallPage("jsf_on_todo_notice_clear_set", IdParam(m.w.text));
    return {};
}

MessageHub::Answer MessageHub::OnShowWidget(const Message& m) {
    const platform::WindowHandle widget = window_.deskwidget_window();
    if (!widget) return {};
    const bool show = m.w.integer != 0;
    // ShowWindow is called only when the state really changes, so a repeated request leaves the
    // widget alone.
    if (show != platform::IsWindowVisible(widget)) platform::ShowWindow(widget, show ? platform::SW_SHOW : platform::SW_HIDE);
    // This 0 is an answer and ends the message, unlike the empty answer given when there is no
    // widget.
    return 0;
}

MessageHub::Answer MessageHub::OnHideWidget(const Message&) {
    if (const platform::WindowHandle widget = window_.deskwidget_window()) platform::ShowWindow(widget, platform::SW_HIDE);
    return {};
}

MessageHub::Answer MessageHub::OnWidgetLockChanged(const Message&) {
    // The widget reads the setting itself: of several changes on the way, the last counts.
    if (const platform::WindowHandle widget = window_.deskwidget_window())
        platform::SendMessage(widget, UM_DESKWIDGET_LOCK_CHANGED, 0, 0);
    return 0;
}

MessageHub::Answer MessageHub::OnOpenLogin(const Message&) {
    if (window_.signed_in()) return {};
    window_.ActivateWindow();
    // Posted with lparam 1, so that OnSetMask shows the mask and also tells the page. It runs
    // after this handler has returned.
    platform::PostMessage(window_.handle(), UM_SET_MASK, 1, 1);
    if (const platform::WindowHandle login = window_.login_window()) platform::PostMessage(login, UM_SHOW_LOGIN, 0, 0);
    return {};
}

MessageHub::Answer MessageHub::OnWidgetNewTask(const Message& m) {
    if (m.l.null) return {};
    Json::Value v;
    v["name"] = m.l.text;
    window_.CallPage("jsf_add_newTodo_event", v);
    return {};
}

MessageHub::Answer MessageHub::OnSoftDownloadEvent(const Message& m) {
    Json::Value v;
    // An event without text still reaches the page, with an empty message beside its type.
    v["message"] = m.l.null ? std::string() : m.l.text;
    v["type"] = static_cast<Json::UInt64>(m.w.integer);
    // Written out once, so that the trace shows exactly the text the page receives.
    const std::string text = styled_json(v);
    platform::Trace(text);
    window_.CallPageFunction("jsf_soft_download_event", text);
    return {};
}

MessageHub::Answer MessageHub::OnGoSearch(const Message&) {
    // The widget's search click is the user's request, but its time may be older than the
    // widget's own focus change (a busy manager's), and the server ignores an older request.
    platform::gtk::NoteUserRequest(window_.handle(), 0);
    window_.ActivateWindow();
    window_.CallPageFunction("jsf_go_search_event", "{}");
    return {};
}

MessageHub::Answer MessageHub::OnGoBill(const Message& m) {
    window_.ActivateWindow();
    // The window is raised in either case, but the page is called only with both ids: the book in
    // wparam and the item in lparam.
    if (m.w.null || m.l.null) return {};
    Json::Value v;
    v["billitem_id"] = m.l.text;
    v["book_id"] = m.w.text;
    window_.CallPage("jsf_go_bill_event", v);
    return {};
}

// ---- what the rows do at length

intptr_t MessageHub::OnWindowRecord(const platform::WindowRecord& record) {
    // Another start of the program is the user's request: the window it shows takes the keyboard
    // from the program the user started it in.
    platform::gtk::NoteUserRequest(window_.handle(), 0);
    // A WM_COPYDATA record is always answered with 0 here, whether or not a note comes of it.
    if (record.message == platform::WM_COPYDATA) {
        if (record.wparam == kCopyDataFromExtension && record.copy_data) {
            window_.ActivateWindow();
            const std::string text = CopyDataText(record.copy_data->bytes);
            // Empty text makes no note, though the window has already been brought forward.
            if (!text.empty()) window_.CreateNoteFromExtension(text);
        }
        return 0;
    }
    // Another process's numbers are never taken for pointers: only messages without a heap
    // payload pass.
    const app_messages::MessageSpec* spec = app_messages::FindMessage(record.message);
    const auto plain = [](app_messages::Payload p) {
        return p == app_messages::Payload::kNone || p == app_messages::Payload::kInteger;
    };
    // Both payloads must be plain. UM_UPDATE_PROGRESS, whose wparam points to a record, is refused
    // with 0. WM_SYSCOMMAND passes without needing an entry in the table.
    const bool allowed = record.message == platform::WM_SYSCOMMAND || (spec && plain(spec->wparam) && plain(spec->lparam));
    if (!allowed) return 0;
    // Sent rather than posted, because the handler's result is returned to the caller.
    return platform::SendMessage(window_.handle(), record.message, record.wparam, record.lparam);
}

// Owns the record behind `raw`, which may be null. While the page's script is not ready, the
// message is posted again after a delay; once it is ready, the page, the widget and the login
// window are switched over.
void MessageHub::SwitchToMain(WParam raw) {
    auto* record = reinterpret_cast<Json::Value*>(raw);
    if (!window_.page_ready()) {
        // At the limit the page is declared ready, but this pass still waits once more. With a
        // limit of 3, the third pass would set the flag and the fourth would go through.
        if (++switch_retries_ >= kSwitchRetryLimit) window_.SetPageReady();
        // The record travels on with the re-post; whatever is not handed on is freed with the task.
        struct Pending {
            Json::Value* record = nullptr;
            ~Pending() { delete record; }
        };
        // Shared with the delayed task. If the window goes first, the weak callback does nothing,
        // and the record is freed together with the task.
        auto pending = std::make_shared<Pending>();
        pending->record = record;
        vbase::ThreadRegistry::PostDelayedTo(
            0,
            vbase::MakeWeakCallback(window_.weak_flag(), [hwnd = window_.handle(), pending] {
                platform::Trace("向主窗口再次发送GOTO_MAIN消息。\n");
                // Once the post succeeds the record belongs to the new message, so the pointer is
                // cleared to keep the destructor from deleting it. After a failed post it stays
                // set and the record is freed.
                if (platform::PostMessage(hwnd, UM_LOGIN_TO_MAIN, reinterpret_cast<uintptr_t>(pending->record), 0))
                    pending->record = nullptr;
            }),
            vbase::TimeDelta::OfMilliseconds(kSwitchRetryMs));
        platform::Trace("JS没有准备好，推迟调用jsf_on_switch_from_login_to_main接口[" + std::to_string(switch_retries_) +
                        "]!\n");
        return;
    }
    // From here on the record is freed however the method ends; a null one is harmless to the
    // pointer.
    std::unique_ptr<Json::Value> owned(record);
    // Reset so that the next switch starts with its full number of tries.
    switch_retries_ = 0;
    bool stay_hidden = false;
    // Holds for one switch only, the first after a start with the session. Later ones always bring
    // the window forward.
    if (first_switch_ && window_.started_with_windows()) {
        first_switch_ = false;
        const std::string tray = AppConfig::instance().get("autorun_tray");
        // The window stays hidden when "autorun_tray" is "1", for example; an empty value or "0"
        // shows it.
        stay_hidden = !tray.empty() && tray != "0";
    }
    if (!stay_hidden) window_.ActivateWindow();
    if (owned) {
        window_.CallPageFunction("jsf_on_switch_from_login_to_main", styled_json(*owned));
        // Not every record signs a user in, so the flag is raised only when SignsIn says so and is
        // otherwise left as it was.
        if (SignsIn(*owned)) window_.SetSignedIn(true);
    } else {
        // Without a record the page is still switched, with {"data": 0}.
        Json::Value v;
        v["data"] = 0;
        window_.CallPage("jsf_on_switch_from_login_to_main", v);
    }
    platform::Trace("JS准备好了，调用jsf_on_switch_from_login_to_main接口!\n");
    if (const platform::WindowHandle widget = window_.deskwidget_window()) {
        // The widget follows the stored setting after each switch, whatever its state was before.
        const bool show = DeskWidgetShownAfterSwitch(AppConfig::instance().get("show_deskwidget"));
        platform::ShowWindow(widget, show ? platform::SW_SHOW : platform::SW_HIDE);
    }
    const platform::WindowHandle login = window_.login_window();
    // The login window goes last, after the main window has been dealt with.
    if (login && platform::IsWindowVisible(login)) platform::ShowWindow(login, platform::SW_HIDE);
    platform::UpdateWindow(window_.handle());
}

void MessageHub::SignOut() {
    // Cleared first, so that the steps below already find the window signed out.
    window_.SetSignedIn(false);
    // On a full disk too the token leaves the file: the next start is signed out.
    UserInfoStore::blank_access_token();
    ClearReminders();
    const platform::WindowHandle widget = window_.deskwidget_window();
    // With the widget on the screen the main window is shown too, without taking the focus.
    if (widget && platform::IsWindowVisible(widget)) window_.ShowFrame(true, false);
    // Hides the mask and, through lparam 1, has OnSetMask tell the page.
    platform::PostMessage(window_.handle(), UM_SET_MASK, 0, 1);
    Json::Value v;
    v["value"] = "0";
    window_.CallPage("jsf_show_deskwidget_event", v);
    // The model's sign-out was queued by the page's call itself, in order with its switches.
    if (widget) platform::PostMessage(widget, UM_SIGN_OUT, 0, 0);
}

void MessageHub::ClearReminders() {
    // The cards go but the pop-up object stays, ready for the next notice.
    if (reminder_popup_) reminder_popup_->ClearAll();
}

void MessageHub::AddNotice(const NoticeRequest& request, int64_t kind) {
    // The pop-up is made on the first notice. Without a maker, or when the maker returns null, the
    // notice is dropped.
    if (!reminder_popup_ && reminder_popup_maker_) reminder_popup_ = reminder_popup_maker_(window_.handle());
    if (!reminder_popup_) return;
    static constexpr const char* kShownId = "9c481633-76b9-4480-8536-4ebd01772697";
    static constexpr const char* kShownMemo = "提醒弹窗弹出";
    if (kind == 0) {
        // The statistic counts the pop-up appearing, not each notice: a second notice added while
        // it is visible records nothing.
        const bool was_visible = reminder_popup_->IsVisible();
        reminder_popup_->AddTodoNotice(request.id, request.title, request.time);
        if (!was_visible && reminder_popup_->IsVisible()) reminder_popup_->AddStatistic(kShownId, kShownMemo);
        return;
    }
    // The card may come only once the check-in store has answered; the pop-up says when it came up.
    const std::weak_ptr<ReminderPopup> popup = reminder_popup_;
    // The check-in side takes its ids and time as UTF-8, while the to-do call above takes the
    // request's strings as they are.
    reminder_popup_->AddClockinNotice(vbase::Utf16ToUtf8(request.id), vbase::Utf16ToUtf8(request.icon_id),
                                      request.title, vbase::Utf16ToUtf8(request.time), request.show != 0, [popup] {
                                          if (auto shown = popup.lock()) shown->AddStatistic(kShownId, kShownMemo);
                                      });
}

void MessageHub::MoveUserDataTask(platform::WindowHandle window, std::string* new_dir, std::string* old_dir) {
    // The folder the copy came from, which a move asked for before this one may have changed; the
    // folder in effect twice when the data stayed where it was.
    DataMoveEnd end = RunDataMove(*new_dir, *old_dir);
    *new_dir = std::move(end.newdir);
    *old_dir = std::move(end.olddir);
    // The window may be gone by now: a post it cannot take frees both texts.
    if (!platform::PostMessage(window, UM_MOVE_DATA_END, reinterpret_cast<uintptr_t>(new_dir),
                               reinterpret_cast<intptr_t>(old_dir))) {
        // Reached only when the post failed. After a successful one the message carries the texts,
        // and HandlePrivateMessage frees them once OnMoveDataEnd has run.
        delete new_dir;
        delete old_dir;
    }
}

}  // namespace shell
