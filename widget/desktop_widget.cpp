/*
 * Runs the desktop widget window: it binds handlers to the skin's controls, refreshes the clock
 * and the lists by timer, and passes larger actions to the main window as posted messages.
 * InitWindow wires it all in a fixed order, because later steps use controls that earlier steps
 * looked up; from then on control events, timers and HandleMessage drive the window. Docking is
 * decided in dock_, which works through the geometry, stacking and waiting methods at the end,
 * while lists_ loads and fills the lists. The lock state lives in the app configuration and is
 * applied as a caption rectangle plus the topmost style.
 */
#include "widget/desktop_widget.h"

#include <glib.h>

#include <exception>
#include <memory>

#include <json/reader.h>
#include <json/writer.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/user_info_store.h"
#include "browser/context_menu/page_context_menu.h"
#include "base/messages/app_message.h"
#include "base/date_time.h"
#include "base/debug_output.h"
#include "base/string_util.h"
#include "browser/control/cef_control.h"
#include "platform/gtk/desktop_open.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"
#include "ui/option.h"
#include "ui/timer_queue.h"
#include "widget/pump.h"
#include "widget/widget_texts.h"

namespace {

// The function-local static is returned by reference, so SetLinkOpener replaces the one opener
// that all widget windows in the process share.
std::function<void(const std::string&)>& LinkOpener() {
    static std::function<void(const std::string&)> opener = [](const std::string& url) {
        platform::gtk::OpenWebLink(url);
    };
    return opener;
}

// Empty until SetBrowserFactory is called; CreateControl tests for that and then makes a real
// CefControl.
std::function<ui::Control*()>& BrowserFactory() {
    static std::function<ui::Control*()> factory;
    return factory;
}

std::function<std::time_t()>& Clock() {
    static std::function<std::time_t()> clock = [] { return std::time(nullptr); };
    return clock;
}

// ScaleInt changes its argument in place, so the by-value parameter serves as the working copy and
// the caller's value stays as it was.
int32_t Scaled(int32_t value) {
    ui::DpiScale::GetInstance().ScaleInt(value);
    return value;
}

std::u16string Utf16(const std::string& text) { return vbase::Utf8ToUtf16(text); }

// A control that was not found, or that is not a Label, is skipped without error, so a skin may
// leave the label out.
template <typename T>
void SetText(const ui::ControlRef<T>& control, const std::string& text) {
    if (auto* label = dynamic_cast<ui::Label*>(control.get())) label->SetUTF8Text(text);
}

void SetShown(ui::Control* control, bool visible) {
    if (control) control->SetVisible(visible);
}

template <typename T>
void SetShown(const ui::ControlRef<T>& control, bool visible) {
    SetShown(control.get(), visible);
}

// Gives null both when the name is missing and when the control has another type, so one null test
// at the call site covers both cases.
template <typename T>
T* Find(ui::Window* window, const char16_t* name) {
    return dynamic_cast<T*>(window->FindControl(name));
}

// Builds the failure answer for a page's native call. FastWriter puts it on one line and ends it
// with a newline, for example {"desc":"bad input","ec":87}.
std::string ErrorReply(const std::string& desc) {
    Json::Value reply;
    reply["ec"] = 87;
    reply["desc"] = desc;
    Json::FastWriter writer;
    return writer.write(reply);
}

}  // namespace

DesktopWidgetWndEx::DesktopWidgetWndEx() : lists_(std::make_unique<desk_widget::WidgetLists>()) {
    shadow_.SetShadowAttached(false);
}

DesktopWidgetWndEx::~DesktopWidgetWndEx() = default;

// A null argument brings back a plain WidgetLists, so lists_ can be used everywhere without a null
// test. Call this before InitWindow: Attach runs there once, and a later replacement would stay
// unattached.
void DesktopWidgetWndEx::SetLists(std::unique_ptr<desk_widget::WidgetLists> lists) {
    lists_ = lists ? std::move(lists) : std::make_unique<desk_widget::WidgetLists>();
}

// The help handler looks the opener up at each click, so a change also reaches windows already
// wired. An empty function is stored as given, and calling one throws, so pass a callable one.
void DesktopWidgetWndEx::SetLinkOpener(std::function<void(const std::string&)> opener) {
    LinkOpener() = std::move(opener);
}

void DesktopWidgetWndEx::SetBrowserFactory(std::function<ui::Control*()> factory) {
    BrowserFactory() = std::move(factory);
}

// An empty function restores the system time, unlike the other two setters, which store what they
// get. UpdateClock calls the result without testing it.
void DesktopWidgetWndEx::SetClock(std::function<std::time_t()> clock) {
    Clock() = clock ? std::move(clock) : [] { return std::time(nullptr); };
}

// The caller receives a new control for the one class name handled here and null for other names.
// The factory is consulted at creation, so setting it later does not change controls that already
// exist.
ui::Control* DesktopWidgetWndEx::CreateControl(const std::u16string& class_name) {
    if (class_name == u"CefControl") {
        if (BrowserFactory()) return BrowserFactory()();
        return new vux_comp::CefControl();
    }
    return nullptr;
}

// The order matters. The screen size is stored first as the baseline for the later
// ScreenSizeChanged check; WireTabs fills today_, which SelectFirstTab and WireBills read;
// WireHeader finds the labels that the first UpdateClock in StartTimers writes to.
void DesktopWidgetWndEx::InitWindow() {
    dock_.StoreScreen(ScreenSize());
    WireHeader();
    WireTabs();
    WireBrowsers();
    SelectFirstTab();
    WireLock();
    dock_.PlaceInitially();
    StartTimers();
    WireUserPanel();
    lists_->Attach(this);
    WireBills();
    WireDockHandles();
}

void DesktopWidgetWndEx::WireHeader() {
    date_label_ = Find<ui::Label>(this, u"date_and_weekday");
    time_label_ = Find<ui::Label>(this, u"real_time");
    shrink_btn_ = Find<ui::Button>(this, u"shrink_btn");
    if (ui::Box* root = GetRoot()) {
        // One handler on the root receives the clicks that bubble up from its descendants, and
        // OnClick tells them apart by control name.
        root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClick(a); }));
    }
    if (ui::Control* help = FindControl(u"help")) {
        help->AddClickHandler([](ui::EventArgs*) {
            LinkOpener()(kHelpLink);
            return true;
        });
    }
}

void DesktopWidgetWndEx::WireTabs() {
    today_ = desk_widget::FindTodayControls(*this);

    // The to-do page also gives the entry page its room, and takes it back when left.
    if (auto* opt_tasks = Find<ui::Option>(this, u"opt_tasks")) {
        // Selecting the page enlarges the entry browser to 290 by 36, and the unselect handler
        // below shrinks it to 1 by 1. The browser control stays in place throughout; only its size
        // changes.
        opt_tasks->AddSelectHandler(ToWeakCallback([this](ui::EventArgs*) {
            if (ui::Control* entry = cef_entry_.get()) {
                entry->SetAttribute(u"width", u"290");
                entry->SetAttribute(u"height", u"36");
            }
            if (ui::TabBox* tabs = today_.tabs.get()) tabs->SelectItem(0);
            ui::ListBox* tasks = today_.tasks.get();
            // The notice needs a list that exists and is empty. If the skin has no task list, the
            // notice is hidden rather than shown.
            SetShown(today_.no_task, tasks && tasks->GetCount() == 0);
            return true;
        }));
        opt_tasks->AddUnselectHandler(ToWeakCallback([this](ui::EventArgs*) {
            if (ui::Control* entry = cef_entry_.get()) {
                entry->SetAttribute(u"width", u"1");
                entry->SetAttribute(u"height", u"1");
            }
            return true;
        }));
    }
    // The other pages; a page with a notice shows it while its list is empty.
    const struct {
        const char16_t* option;
        int page;
        // Pointers to members let one handler serve several pages. They are resolved against
        // today_ when the handler runs, so it reads the current references.
        ui::ControlRef<ui::ListBox> desk_widget::TodayControls::*list;
        ui::ControlRef<ui::Control> desk_widget::TodayControls::*empty;
    } pages[] = {{u"opt_notes", 1, &desk_widget::TodayControls::notes, &desk_widget::TodayControls::no_note},
                 {u"opt_clockin", 2, nullptr, nullptr},
                 {u"opt_bill", 3, nullptr, nullptr}};
    for (const auto& p : pages) {
        ui::Control* option = FindControl(p.option);
        if (!option) continue;
        // Page and member pointers are captured by value because the table is a local that is gone
        // once this method returns.
        option->AddSelectHandler(ToWeakCallback([this, page = p.page, list = p.list, empty = p.empty](ui::EventArgs*) {
            if (ui::TabBox* tabs = today_.tabs.get()) tabs->SelectItem(page);
            // In the table list and empty are either both set or both null, so this single test
            // also protects the use of list. A new row must keep that pairing, since using a null
            // member pointer is undefined.
            if (empty) {
                ui::ListBox* shown = (today_.*list).get();
                SetShown(today_.*empty, shown && shown->GetCount() == 0);
            }
            return true;
        }));
    }
}

void DesktopWidgetWndEx::WireBrowsers() {
    cef_entry_ = FindControl(u"cef_control");
    cef_qr_ = FindControl(u"cef_control_qrencode");
    qrencode_ = FindControl(u"qrencode");
    mobile_download_ = FindControl(u"mobile_download");
    // The cast gives null when the control is missing or when a factory supplied something that is
    // not a CEF control; the callbacks are then left unset and the rest of the widget still works.
    auto* entry = dynamic_cast<vux_comp::CefControlBase*>(cef_entry_.get());
    auto* qr = dynamic_cast<vux_comp::CefControlBase*>(cef_qr_.get());
    if (entry) {
        entry->SetLoadEndCallback([](int) {});
        // Registration and navigation wait for this callback, so the page is loaded only after its
        // browser exists.
        entry->SetAfterCreatedCallback(ToWeakCallback([this](vux_comp::BrowserRef) { OnEntryBrowserCreated(); }));
        entry->SetBeforeContextMenuCallback(ClearPageContextMenu);
    }
    qr_load_ = 0;
    if (qr) {
        qr->SetAfterCreatedCallback(ToWeakCallback([this](vux_comp::BrowserRef) { OnQrBrowserCreated(); }));
        qr->SetBeforeContextMenuCallback(ClearPageContextMenu);
    }
    if (mobile_download_) {
        mobile_download_.get()->AddClickHandler(ToWeakCallback([this](ui::EventArgs*) {
            ToggleQrPanel();
            return true;
        }));
    }
}

void DesktopWidgetWndEx::SelectFirstTab() {
    if (auto* opt_tasks = Find<ui::Option>(this, u"opt_tasks")) opt_tasks->Selected(true, false);
    if (ui::TabBox* tabs = today_.tabs.get()) tabs->SelectItem(0);
}

void DesktopWidgetWndEx::WireLock() {
    auto* opt_unlock = Find<ui::Option>(this, u"opt_unlock");
    auto* opt_lock = Find<ui::Option>(this, u"opt_lock");
    if (opt_unlock) {
        opt_unlock->AddSelectHandler(ToWeakCallback([this](ui::EventArgs*) {
            Unlock(true);
            return true;
        }));
    }
    if (opt_lock) {
        opt_lock->AddSelectHandler(ToWeakCallback([this](ui::EventArgs*) {
            Lock();
            return true;
        }));
    }
    // These references and the two buttons below must be stored before the initial state is
    // applied, because ShowLock reads all four.
    opt_lock_ = opt_lock;
    opt_unlock_ = opt_unlock;
    // The header's pair of buttons: the one shown offers the other state.
    lock_btn_ = FindControl(u"lock");
    unlock_btn_ = FindControl(u"unlock");
    // Only a locked start applies anything to the window here; an unlocked start just selects its
    // option.
    if (Locked()) {
        ApplyLock(true);
        ShowLock(true);
    } else if (opt_unlock) {
        // The buttons stay as the skin has them.
        opt_unlock->Selected(true, false);
    }
    if (lock_btn_) {
        lock_btn_.get()->AddClickHandler(ToWeakCallback([this](ui::EventArgs*) {
            Lock();
            return true;
        }));
    }
    if (unlock_btn_) {
        unlock_btn_.get()->AddClickHandler(ToWeakCallback([this](ui::EventArgs*) {
            // The header button uses the single topmost round trip, while the opt_unlock option
            // above asks for two.
            Unlock(false);
            return true;
        }));
    }
}

// Updates the controls only, not the setting or the window. For locked = true it selects opt_lock,
// hides the lock button and shows the unlock button.
void DesktopWidgetWndEx::ShowLock(bool locked) {
    if (ui::Option* option = (locked ? opt_lock_ : opt_unlock_).get()) option->Selected(true, false);
    SetShown(lock_btn_, !locked);
    SetShown(unlock_btn_, locked);
}

// Takes over a lock setting that was changed elsewhere. The window is touched only if the setting
// differs from what was last applied, so a repeated notice does not restack it; the controls are
// refreshed either way.
void DesktopWidgetWndEx::FollowLockSetting() {
    const bool locked = Locked();
    if (locked != lock_applied_) ApplyLock(locked);
    ShowLock(locked);
}

void DesktopWidgetWndEx::StartTimers() {
    ui::TimerQueue& timers = ui::TimerQueue::GetInstance();
    // Fills the labels at once; otherwise they would keep the skin's text until the first timer
    // tick a second later.
    UpdateClock();
    timers.AddTimer(*this, [this] { UpdateClock(); }, 1000, -1);
    // The lambda goes through lists_ at each tick instead of holding the object, so these timers
    // can be set up before Attach runs.
    timers.AddTimer(*this, [this] { lists_->PostListLoad(); }, 1000, -1);
    timers.AddTimer(
        *this,
        [this] {
            lists_->LoadTodayCheckins();
            // When the screen size changes, the position computed for the old screen no longer
            // fits, so the widget slides out of the edge it is docked to.
            if (dock_.ScreenSizeChanged()) dock_.SlideOut(dock_.dock_edge());
        },
        1000, -1);
    timers.AddTimer(*this, [this] { lists_->LoadTodayBills(); }, 500, -1);
    timers.AddTimer(
        *this,
        [this] {
            dock_.WatchEdge();
            // Back into the topmost band once the dialog it stepped out for has gone.
            if (Locked() && !Topmost()) SetTopmost(true);
        },
        1000, -1);
}

void DesktopWidgetWndEx::WireUserPanel() {
    nick_btn_ = FindControl(u"nick_name_label_btn");
    nick_label_ = FindControl(u"nick_name_label");
    type_label_ = FindControl(u"user_type_label");
    avatar_ = FindControl(u"avatar");
    pickup_ = FindControl(u"pickup");
    unfold_ = FindControl(u"unfold");
    if (pickup_) {
        pickup_.get()->AddClickHandler(ToWeakCallback([this](ui::EventArgs*) {
            Pickup();
            return true;
        }));
    }
    if (unfold_) {
        unfold_.get()->AddClickHandler(ToWeakCallback([this](ui::EventArgs*) {
            Unfold();
            return true;
        }));
    }
    // Comes last because it writes to the labels, button and avatar looked up above.
    RefreshUserBadge();
}

void DesktopWidgetWndEx::WireBills() {
    // One callback is shared by the expand option and the check-in list, so both clear the loaded
    // bills and then the visible rows.
    auto clear_bills = ToWeakCallback([this](ui::EventArgs*) {
        // Emptying the list may delete the control this handler runs for: it is not touched again.
        lists_->ClearBills();
        if (ui::ListBox* account = today_.account.get()) account->RemoveAll();
        return true;
    });
    if (ui::Control* opt_expand = FindControl(u"opt_expand")) opt_expand->AddSelectHandler(clear_bills);
    if (ui::ListBox* clockin = today_.clockin.get()) clockin->AddSelectHandler(clear_bills);
    if (ui::Control* opt_income = FindControl(u"opt_income")) {
        opt_income->AddSelectHandler([](ui::EventArgs*) { return true; });
    }
}

// The three handles of a docked widget: the pointer on one slides the widget out of that edge.
void DesktopWidgetWndEx::WireDockHandles() {
    // Handle and edge are opposites at the sides: bnt_right brings the widget back from the left
    // edge and bnt_left from the right. Swapping them to match the names would slide it from the
    // wrong side.
    const struct {
        const char16_t* button;
        int32_t edge;
    } handles[] = {{u"bnt_right", desk_widget::kEdgeLeft},
                   {u"bnt_left", desk_widget::kEdgeRight},
                   {u"bnt_top", desk_widget::kEdgeTop}};
    for (const auto& h : handles) {
        if (ui::Control* button = FindControl(h.button)) {
            const int32_t edge = h.edge;
            button->AddMouseEnterHandler(ToWeakCallback([this, edge](ui::EventArgs*) {
                dock_.OnHandleEntered(edge);
                return true;
            }));
        }
    }
}

void DesktopWidgetWndEx::OnEntryBrowserCreated() {
    auto* entry = dynamic_cast<vux_comp::CefControlBase*>(cef_entry_.get());
    if (!entry) return;
    // The function is registered before Navigate, so the page can call it as soon as its script
    // runs.
    entry->RegisterNativeFunction(
        u"create_new_todo",
        ToWeakCallback([this](const std::string& params, vux_comp::NativeReply) { CreateNewTodo(params); }), false);
    entry->Navigate(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + kEntryPage);
}

void DesktopWidgetWndEx::OnQrBrowserCreated() {
    // The wait below dispatches other events: the page must still load only once.
    if (qr_load_ != 0 || qr_loaded_) return;
    // Set before the wait, not after it: a second created event dispatched during those 500 ms
    // then returns at the test above.
    qr_loaded_ = true;
    Wait(500, true);
    // Looked up only after the wait, since events handled meanwhile may have removed the control.
    auto* qr = dynamic_cast<vux_comp::CefControlBase*>(cef_qr_.get());
    if (!qr) return;
    qr->RegisterNativeFunction(u"get_burying_point",
                               ToWeakCallback([this](const std::string& params, vux_comp::NativeReply reply) {
                                   GetBuryingPoint(params, reply);
                               }),
                               false);
    qr->Navigate(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + kQrPage);
}

// Expects an object such as {"content":"buy milk"}. Malformed JSON, another root type, a missing
// or non-string content and an empty string are all dropped without an answer to the page.
void DesktopWidgetWndEx::CreateNewTodo(const std::string& params_utf8) {
    std::string content;
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(params_utf8, root) || !root.isObject()) return;
        const Json::Value& value = root["content"];
        if (!value.isString()) return;
        content = value.asString();
    } catch (const std::exception&) {
        return;
    }
    if (content.empty()) return;
    // The text travels as a payload in lparam. PostToMain frees it if posting fails; otherwise it
    // belongs to the receiver.
    PostToMain(UM_WIDGET_NEW_TASK, 0, static_cast<intptr_t>(app_messages::NewText(std::move(content))));
    // The main window adds the task after this method has returned, so the scroll is delayed by
    // 1.5 seconds to include the new row. The list is fetched again then and may be gone or empty.
    ui::TimerQueue::GetInstance().AddTimer(
        *this,
        [this] {
            ui::ListBox* tasks = today_.tasks.get();
            if (tasks && tasks->GetCount() > 0) tasks->ScrollToBottom();
        },
        1500, 1);
}

// Answers the page through reply on the parse failure, the exception and the success path.
// {"type":1} yields the QrCodeConfig data; {"type":0} or {} yields the BuryingPointConfig data.
void DesktopWidgetWndEx::GetBuryingPoint(const std::string& params_utf8,
                                         const std::function<void(bool, const std::string&)>& reply) {
    int type = 0;
    try {
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(params_utf8, root)) {
            reply(false, ErrorReply("错误的输入参数"));
            return;
        }
        // The reader also accepts roots such as an array or a number, on which a lookup by key is
        // invalid. Throwing here sends them through the same error reply as a bad type; a null
        // root passes and counts as type 0.
        if (!root.isNull() && !root.isObject()) throw Json::LogicError("the parameter is not an object");
        // A missing member reads as null, which converts to 0. A value that cannot be converted,
        // such as a string, throws and ends in the handler below.
        type = root["type"].asInt();
    } catch (const std::exception& e) {
        reply(false, ErrorReply(e.what()));
        return;
    }
    Json::Value answer;
    answer["desc"] = "OK";
    answer["ec"] = type != 0 ? QrCodeConfig::get() : BuryingPointConfig::get();
    Json::FastWriter writer;
    const std::string text = writer.write(answer);
    if (type != 0) OutputDebugStringA(text);
    reply(true, text);
}

void DesktopWidgetWndEx::UpdateClock() {
    const std::time_t now = Clock()();
    // If the time cannot be converted, a zeroed tm is formatted instead, so the tick still
    // completes.
    const std::tm local = base_time::LocalTime(now).value_or(std::tm{});
    const desk_widget::ClockTexts texts = desk_widget::FormatClock(local);
    SetText(date_label_, texts.date);
    SetText(time_label_, texts.time);
}

// The name label and the sign-in button exclude each other: signed_in shows the first and hides
// the second. Runs at start-up and again when the user changes or signs out.
void DesktopWidgetWndEx::RefreshUserBadge() {
    SetShown(type_label_, true);
    const desk_widget::Badge badge = desk_widget::BadgeFor(UserInfoStore::get());
    SetText(nick_label_, badge.name);
    if (ui::Control* nick = nick_label_.get()) nick->Invalidate();
    SetShown(nick_label_, badge.signed_in);
    SetShown(nick_btn_, !badge.signed_in);
    // An absent type text leaves the previous text in the label; whether it is seen depends on
    // type_visible. An absent avatar likewise keeps the current image.
    if (badge.type_text) SetText(type_label_, *badge.type_text);
    SetShown(type_label_, badge.type_visible);
    if (ui::Control* avatar = avatar_.get(); avatar && badge.avatar) avatar->SetAttribute(u"normalimage", Utf16(*badge.avatar));
}

// Receives clicks from anywhere under the root, so unknown names fall through with no effect.
// Controls with their own click handlers, such as pickup or lock, are not listed here.
bool DesktopWidgetWndEx::OnClick(ui::EventArgs* args) {
    if (!args || !args->sender) return true;
    const std::u16string name = args->sender->GetName();
    if (name == u"my_close_btn") {
        HideByUser();
    } else if (name == u"search") {
        PostToMain(UM_GO_SEARCH);
    } else if (name == u"shrink_btn") {
        ToggleShrink();
    } else if (name == u"newitem" || name == u"newclockin") {
        ui::TabBox* tabs = today_.tabs.get();
        // Sends the current page so the main window knows what to create: 0 for tasks, 1 for
        // notes, 2 for check-ins, 3 for bills. Without a tab box it sends 0.
        PostToMain(UM_NEW_ITEM, tabs ? static_cast<uintptr_t>(tabs->GetCurSel()) : 0, 0);
    } else if (name == u"nick_name_label_btn" || name == u"avatar") {
        PostToMain(UM_OPEN_LOGIN);
    }
    return true;
}

// Shared by the close button and OnClose. It also saves the choice and tells the main window,
// which the plain hiding in HandleMessage does not do.
void DesktopWidgetWndEx::HideByUser() {
    ui::Window::Show(false, false);
    AppConfig::instance().set("show_deskwidget", "0");
    PostToMain(UM_DESKWIDGET_CLOSED);
}

platform::LResult DesktopWidgetWndEx::OnClose(uint32_t, WParam, LParam, bool& handled) {
    HideByUser();
    // Marks the close request as dealt with, so the window is hidden and not destroyed, and can be
    // shown again later.
    handled = true;
    return 0;
}

// Keeps the top left corner and the width, so the widget grows and shrinks at its lower edge.
// Nothing happens if the current rectangle cannot be read.
void DesktopWidgetWndEx::SetHeight(int32_t height) {
    platform::Rect rect;
    if (!platform::GetWindowRect(hwnd_, &rect)) return;
    platform::SetWindowPos(hwnd_, {}, rect.left, rect.top, rect.width(), height,
                           platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

// expanded_ holds the state before the click and is flipped at the end. With a height of 600, the
// first click stores 600 and collapses the window; the second sets 600 again.
void DesktopWidgetWndEx::ToggleShrink() {
    if (expanded_) {
        if (ui::Button* button = shrink_btn_.get()) {
            button->SetAttribute(u"normalimage", u"expand_n.png");
            button->SetAttribute(u"hotimage", u"expand_h.png");
            button->SetAttribute(u"pushedimage", u"expand_h.png");
        }
        // Zero means not measured yet. The height is taken at the first collapse only and reused
        // for later ones; Pickup keeps its own value in pickup_height_.
        if (shrink_saved_height_ == 0) shrink_saved_height_ = WindowRect().height();
        SetHeight(kCollapsedHeight);
    } else {
        if (ui::Button* button = shrink_btn_.get()) {
            button->SetAttribute(u"normalimage", u"put_away_n.png");
            button->SetAttribute(u"hotimage", u"put_away_h.png");
            button->SetAttribute(u"pushedimage", u"put_away_p.png");
        }
        SetHeight(shrink_saved_height_);
    }
    expanded_ = !expanded_;
}

void DesktopWidgetWndEx::Pickup() {
    if (pickup_height_ == 0) pickup_height_ = WindowRect().height();
    SetShown(pickup_, false);
    SetShown(unfold_, true);
    SetHeight(kCollapsedHeight);
}

// Relies on Pickup having stored the height to return to.
void DesktopWidgetWndEx::Unfold() {
    SetShown(pickup_, true);
    SetShown(unfold_, false);
    SetHeight(pickup_height_);
}

// There is no separate open flag: the panel counts as open when its width equals the scaled
// kQrWidth. The width set in ToggleQrPanel must therefore agree with that constant, or the panel
// would never be recognised as open.
bool DesktopWidgetWndEx::qr_open() const {
    const ui::Control* panel = qrencode_.get();
    return panel && panel->GetFixedWidth() == Scaled(kQrWidth);
}

void DesktopWidgetWndEx::CloseQrPanel() {
    if (ui::Control* panel = qrencode_.get()) {
        panel->SetAttribute(u"width", u"0");
        panel->SetAttribute(u"height", u"0");
    }
    if (ui::Control* qr = cef_qr_.get()) {
        qr->SetAttribute(u"width", u"1");
        qr->SetAttribute(u"height", u"1");
    }
}

void DesktopWidgetWndEx::ToggleQrPanel() {
    // A hidden pickup button marks a collapsed widget. It is unfolded first, because the panel
    // would not fit into the collapsed height.
    if (ui::Control* pickup = pickup_.get(); pickup && !pickup->IsVisible()) {
        SetShown(pickup_, true);
        SetShown(unfold_, false);
        SetHeight(pickup_height_);
    }
    if (qr_open()) {
        CloseQrPanel();
        return;
    }
    for (ui::Control* control : {qrencode_.get(), cef_qr_.get()}) {
        if (!control) continue;
        control->SetAttribute(u"width", u"332");
        control->SetAttribute(u"height", u"320");
    }
}

// Closes the open panel on a press elsewhere in the window. In client coordinates, a press at
// (100, 50) lies inside the rectangle and keeps it open, while one at (20, 10) closes it.
void DesktopWidgetWndEx::OnOutsidePress() {
    if (!qr_open()) return;
    platform::Point point;
    platform::GetCursorPos(&point);
    platform::ScreenToClient(hwnd_, &point);
    const ui::Rect panel(75, 34, 408, 334);
    if (panel.Contains(ui::Point{point.x, point.y})) return;
    // A press on the download button is left to its click handler, which toggles the panel.
    // Closing it here first would make that click open it again.
    if (ui::Control* download = mobile_download_.get(); download && download->GetPos().Contains(ui::Point{point.x, point.y}))
        return;
    CloseQrPanel();
}

// Reads the configuration at each call; lock_applied_ only remembers what was last applied to the
// window.
bool DesktopWidgetWndEx::Locked() { return desk_widget::IsLockedValue(AppConfig::instance().get("locked")); }

void DesktopWidgetWndEx::ApplyLock(bool locked) {
    lock_applied_ = locked;
    if (locked) {
        // An empty caption rectangle leaves no area to drag by, which is what holds a locked
        // widget in place.
        SetCaptionRect(platform::Rect{});
        SetTopmost(true);
    } else {
        // SetTopmost(false) alone returns at once for a window that is not topmost. Entering the
        // band first makes the leaving step take effect, and the window ends up outside it either
        // way.
        SetTopmost(true);
        SetTopmost(false);
        SetCaptionRect(desk_widget::UnlockedCaption(DpiPercent()));
    }
}

void DesktopWidgetWndEx::Lock() {
    AppConfig::instance().set("locked", "1");
    ApplyLock(true);
    ShowLock(true);
}

void DesktopWidgetWndEx::Unlock(bool twice) {
    AppConfig::instance().set("locked", "0");
    // Recorded here because ApplyLock is not called; a later lock notice then finds the window
    // already in step with the setting.
    lock_applied_ = false;
    ShowLock(false);
    SetTopmost(true);
    SetTopmost(false);
    // The first pair ends outside the topmost band, so the second pair does not return early but
    // enters and leaves it once more.
    if (twice) {
        SetTopmost(true);
        SetTopmost(false);
    }
    SetCaptionRect(desk_widget::UnlockedCaption(DpiPercent()));
}

// Takes ownership of any payload in the parameters. With no main window, or when posting fails, no
// one would receive it, so it is freed here according to the message number. Callers must not use
// it afterwards.
void DesktopWidgetWndEx::PostToMain(uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!main_window_ || !platform::PostMessage(main_window_, message, wparam, lparam)) {
        app_messages::FreePayloads(message, wparam, lparam);
    }
}

void DesktopWidgetWndEx::OnChecked(const std::string&) {}

void DesktopWidgetWndEx::OnUnchecked(const std::string&) {}

// The cases end in break, not return, so the base class also gets the messages handled here.
platform::LResult DesktopWidgetWndEx::HandleMessage(uint32_t message, WParam wparam, LParam lparam) {
    switch (message) {
    case UM_SHOW_DESKWIDGET: {
        const bool visible = platform::IsWindowVisible(hwnd_);
        // ShowWindow is called only when the visibility really changes, so a repeated request
        // leaves a shown window alone.
        if (wparam != 0 && !visible) platform::ShowWindow(hwnd_, platform::SW_SHOW);
        if (wparam == 0 && visible) platform::ShowWindow(hwnd_, platform::SW_HIDE);
        break;
    }
    case UM_ACTIVATE_DESKWIDGET:
        if (wparam != 0) {
            ActivateWindow();
        } else {
            platform::ShowWindow(hwnd_, platform::SW_HIDE);
        }
        break;
    case UM_DESKWIDGET_LOCK_CHANGED:
        FollowLockSetting();
        break;
    case UM_DESKWIDGET_USER_CHANGED:
    case UM_SIGN_OUT:
        RefreshUserBadge();
        break;
    case UM_DESKWIDGET_LISTS_READY: {
        // The message carries two heap vectors as raw pointers. Taking them into unique_ptr frees
        // them at the end of this block, so FillLists must not keep the pointers it is given.
        std::unique_ptr<std::vector<Kesto::FileObject>> notes(reinterpret_cast<std::vector<Kesto::FileObject>*>(wparam));
        std::unique_ptr<std::vector<TodoObj>> todos(reinterpret_cast<std::vector<TodoObj>*>(lparam));
        lists_->FillLists(notes.get(), todos.get());
        break;
    }
    case platform::WM_NCHITTEST:
        dock_.KeepOnScreen(false);
        break;
    case platform::WM_EXITSIZEMOVE:
        dock_.KeepOnScreen(true);
        break;
    case platform::WM_LBUTTONDOWN:
    // A press on the caption area arrives as the non-client message, so both are needed to notice
    // presses across the whole window.
    case platform::WM_NCLBUTTONDOWN:
        OnOutsidePress();
        break;
    default:
        break;
    }
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

// With the QR panel open, a hit test on the window closes the panel and is answered with 1, the
// client area code, so that point is not treated as caption. Other messages pass with handled
// unchanged.
platform::LResult DesktopWidgetWndEx::FilterMessage(uint32_t message, WParam, LParam, bool& handled) {
    if (message == platform::WM_NCHITTEST && qr_open()) {
        CloseQrPanel();
        handled = true;
        return 1;
    }
    return 0;
}

// ---- desk_widget::DockHost

platform::Rect DesktopWidgetWndEx::WindowRect() {
    platform::Rect rect;
    platform::GetWindowRect(hwnd_, &rect);
    return rect;
}

platform::Size DesktopWidgetWndEx::ScreenSize() {
    return {platform::GetSystemMetrics(platform::SM_CXSCREEN), platform::GetSystemMetrics(platform::SM_CYSCREEN)};
}

platform::Rect DesktopWidgetWndEx::WorkArea() { return platform::GetPrimaryWorkArea(); }

platform::Point DesktopWidgetWndEx::CursorPos() {
    platform::Point point;
    platform::GetCursorPos(&point);
    return point;
}

bool DesktopWidgetWndEx::WidgetUnderCursor() { return platform::WindowFromPoint(CursorPos()) == hwnd_; }

void DesktopWidgetWndEx::MoveTo(int32_t x, int32_t y, bool repaint) {
    // SWP_NOSIZE makes the two zero sizes below ignored, so only the position changes.
    uint32_t flags = platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE;
    if (!repaint) flags |= platform::SWP_NOREDRAW;
    platform::SetWindowPos(hwnd_, {}, x, y, 0, 0, flags);
}

// With pump set, events are dispatched while waiting, so handlers can run in between and callers
// must recheck their state, as OnQrBrowserCreated does. Without it the thread blocks. A wait_
// function, if set, replaces both ways.
void DesktopWidgetWndEx::Wait(int32_t ms, bool pump) {
    if (wait_) {
        wait_(ms, pump);
    } else if (pump) {
        desk_widget::PumpMessagesFor(static_cast<uint32_t>(ms));
    } else {
        // g_usleep takes microseconds: 20 ms becomes 20000.
        g_usleep(static_cast<gulong>(ms) * 1000);
    }
}

bool DesktopWidgetWndEx::Topmost() {
    return (platform::GetWindowLongPtr(hwnd_, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
}

// Walks the stacking order from the top, looking for a visible modal window whose rectangle
// overlaps the widget's. A dialog that lies elsewhere on the screen does not count.
bool DesktopWidgetWndEx::CoversModalDialog() {
    platform::Rect own;
    if (!platform::GetWindowRect(hwnd_, &own)) return false;
    for (platform::WindowHandle w = platform::GetTopWindow(); w; w = platform::GetWindow(w, platform::GW_HWNDNEXT)) {
        platform::Rect r;
        if (w != hwnd_ && platform::IsWindowModal(w) && platform::IsWindowVisible(w) && platform::GetWindowRect(w, &r) &&
            !platform::IntersectRect(r, own).empty())
            return true;
    }
    return false;
}

void DesktopWidgetWndEx::SetTopmost(bool on) {
    // A window already topmost is not raised again: it would cover the reminder pop-up.
    if (on == Topmost()) return;
    // A locked widget refused here is tried again by the one-second watch timer, so it returns to
    // the top once the dialog has closed.
    if (on && CoversModalDialog()) return;
    constexpr uint32_t kKeepPlace = platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE;
    if (on) {
        // Into the topmost band below the shown windows already there (a reminder pop-up, an open
        // menu): resting the pointer on the widget must not cover a shown notice.
        platform::WindowHandle lowest;
        for (platform::WindowHandle w = platform::GetWindow(platform::GetTopWindow(), platform::GW_HWNDFIRST); w;
             w = platform::GetWindow(w, platform::GW_HWNDNEXT)) {
            if (w == hwnd_ || !platform::IsWindowVisible(w)) continue;
            // Topmost windows come first in the stacking order, so the first visible ordinary
            // window ends the search. For pop-up, menu, editor, with the first two topmost, lowest
            // ends as the menu and the widget goes right below it.
            if (!(platform::GetWindowLongPtr(w, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST)) break;
            lowest = w;
        }
        if (!lowest) {
            platform::SetWindowPos(hwnd_, platform::HWND_TOPMOST, 0, 0, 0, 0, kKeepPlace);
            return;
        }
        const intptr_t ex = platform::GetWindowLongPtr(hwnd_, platform::GWL_EXSTYLE);
        // The style bit is set by hand because the call below only places the window after another
        // one. Topmost() reads this bit, and the watch timer relies on it.
        platform::SetWindowLongPtr(hwnd_, platform::GWL_EXSTYLE, ex | platform::WS_EX_TOPMOST);
        platform::SetWindowPos(hwnd_, lowest, 0, 0, 0, 0, kKeepPlace);
        return;
    }
    // Leaving the topmost band puts it below every topmost window; the native window is not
    // raised on the way, which would lift it over them where no window manager keeps them above.
    const intptr_t ex = platform::GetWindowLongPtr(hwnd_, platform::GWL_EXSTYLE);
    platform::SetWindowLongPtr(hwnd_, platform::GWL_EXSTYLE, ex & ~static_cast<intptr_t>(platform::WS_EX_TOPMOST));
}

platform::Rect DesktopWidgetWndEx::CaptionRect() {
    const ui::Rect r = GetCaptionRect();
    return {r.left, r.top, r.right, r.bottom};
}

void DesktopWidgetWndEx::SetCaptionRect(const platform::Rect& rect) {
    // The qualified name is required: this class's SetCaptionRect hides the base method, which
    // takes a ui::Rect.
    ui::Window::SetCaptionRect(ui::Rect(rect.left, rect.top, rect.right, rect.bottom));
}

int32_t DesktopWidgetWndEx::DpiPercent() { return ui::DpiScale::GetInstance().GetScale(); }

void DesktopWidgetWndEx::SetHandleVisible(const std::u16string& name, bool visible) {
    // A handle missing from the skin gives null, which SetShown ignores.
    SetShown(FindControl(name), visible);
}
