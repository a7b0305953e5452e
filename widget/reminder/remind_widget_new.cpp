/*
 * Runs the reminder pop-up: a topmost window in the screen corner with a list of to-do rows and a
 * list of check-in cards. Calls that add, change or remove notices update the lists, their id maps
 * and the badges, then mostly end in ShowTab(-1), which reads that state back from the controls
 * and lets DecideTab choose the page and the visibility. Badges therefore have to be current
 * before that call wherever its decision depends on them. Clicks go to the owner window as posted
 * messages. Slow store access runs through post_work where the scheduler has one, and its results
 * return as weak callbacks.
 */
#include "widget/reminder/remind_widget_new.h"

#include <algorithm>
#include <memory>

#include <json/value.h>
#include <json/writer.h>

#include "base/config/cached_json_config.h"
#include "base/messages/app_message.h"
#include "base/config/shell_constants.h"
#include "base/date_time.h"
#include "base/styled_json.h"
#include "base/thread_registry.h"
#include "browser/windows/menu_wnd.h"
#include "model/mexports.h"
#include "model/statistics_repo.h"
#include "platform/window/desktop.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"
#include "ui/string_helper.h"
#include "widget/reminder/remind_rules.h"

namespace {

constexpr char16_t kNoTodos[] = u"暂无待办";
constexpr char16_t kNoCheckins[] = u"暂无打卡";
// InitWindow looks for this many options, named "pt_0" to "pt_4".
constexpr int kLaterOptionCount = 5;

std::u16string Decimal(int value) {
    std::u16string out;
    for (char c : std::to_string(value)) out.push_back(static_cast<char16_t>(c));
    return out;
}

// A missing control and one of another type both give null, so a skin without it loses that
// function instead of failing; hence the null checks before use.
template <typename T>
T* Find(ui::Window* window, const char16_t* name) {
    return dynamic_cast<T*>(window->FindControl(name));
}

}  // namespace

// Sets no post_work. Where that is empty, store reads and writes run directly on the calling
// thread.
RemindWidgetNew::Scheduler RemindWidgetNew::DefaultScheduler() {
    Scheduler s;
    s.post_delayed = [](vbase::WeakClosure task, int64_t delay_ms) {
        // Goes to thread 0 whichever thread calls it, which is what lets a worker use post_delayed
        // to hand its result back.
        vbase::ThreadRegistry::PostDelayedTo(0, [task] { task(); }, vbase::TimeDelta::OfMilliseconds(delay_ms));
    };
    s.post_repeating = [](vbase::WeakClosure task, int64_t period_ms) {
        // Repeats on the thread that makes the call, so InitWindow decides where OnTick runs.
        vbase::ThreadRegistry::PostRepeatingToCurrent(std::move(task), vbase::TimeDelta::OfMilliseconds(period_ms), 0);
    };
    s.now = [] { return std::time(nullptr); };
    return s;
}

RemindWidgetNew::RemindWidgetNew(platform::WindowHandle owner, Scheduler scheduler)
    : owner_(owner), scheduler_(std::move(scheduler)) {}

bool RemindWidgetNew::CreatePopup() {
    const uint32_t style = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME | platform::WS_MINIMIZEBOX;
    // It has nothing to type into: a click on it leaves the keyboard with the window the user types in.
    constexpr uint32_t kExStyle = platform::WS_EX_TOOLWINDOW | platform::WS_EX_TOPMOST | platform::WS_EX_NOACTIVATE;
    return static_cast<bool>(Create(owner_, APP_DISPLAY_NAME, style, kExStyle, true, ui::Rect()));
}

std::u16string RemindWidgetNew::WindowClassName() const { return APP_DISPLAY_NAME; }

// ---- window

void RemindWidgetNew::InitWindow() {
    // Set to 1 by AddStatistic once the user has done something that counts; the close button
    // reads it to tell whether the pop-up was closed without action.
    used_ = 0;
    ui::Box* root = GetRoot();
    // Attached to the root, these two hear the events of the controls below it, so the handlers
    // tell the source by the sender's name.
    root->AttachBubbledEvent(ui::EventKind::Select, ToWeakCallback([this](ui::EventArgs* a) { return OnTabSelected(a); }));
    root->AttachBubbledEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnClick(a); }));
    list_ = Find<ui::ListBox>(this, u"list");
    list_card_ = Find<ui::ListBox>(this, u"list_card");
    btn_todo_ = Find<ui::Button>(this, u"btn_todo");
    tab_show_ = Find<ui::TabBox>(this, u"tab_show");
    date_time_ = Find<ui::Label>(this, u"date_time");
    select_all_ = Find<ui::CheckBox>(this, u"select_all");
    pt_todo_ = Find<ui::Option>(this, u"pt_todo");
    pt_daka_ = Find<ui::Option>(this, u"pt_daka");
    date_time_card_ = Find<ui::Label>(this, u"date_time_card");
    notice_clock_ = Find<ui::Label>(this, u"notice_clock");
    nodata_label_ = Find<ui::Label>(this, u"nodata_label");
    btn_daka_ = Find<ui::Button>(this, u"btn_daka");

    // The second false keeps the change from raising an event; the same form is used wherever
    // code, not the user, sets a tick or a tab.
    if (auto* shown = select_all_.get()) shown->Selected(false, false);
    if (auto* shown = btn_todo_.get()) shown->SetVisible(false);
    if (auto* shown = btn_daka_.get()) shown->SetVisible(false);
    // Takes the first value as the baseline that later ticks compare with, without redrawing
    // icons.
    ReadBaseMd5(false);
    WriteDate();
    later_options_.clear();
    for (int i = 0; i < kLaterOptionCount; ++i) {
        // A missing option is stored as null here and skipped when OnRowButton reads the list.
        later_options_.push_back(Find<ui::Option>(this, (u"pt_" + Decimal(i)).c_str()));
    }
    if (ui::CheckBox* select_all = select_all_.get()) {
        select_all->SetText(remind::SelectAllText(0, TodoRowCount()));
        select_all->AttachEvent(ui::EventKind::Select, ToWeakCallback([this](ui::EventArgs* a) { return OnSelectAll(a); }));
        select_all->AttachEvent(ui::EventKind::Unselect,
                                ToWeakCallback([this](ui::EventArgs* a) { return OnUnselectAll(a); }));
    }
    if (auto* set = Find<ui::Button>(this, u"btn_set")) {
        set->AttachEvent(ui::EventKind::Click, ToWeakCallback([this](ui::EventArgs* a) { return OnSettingsButton(a); }));
    }
    scheduler_.post_repeating(ToWeakCallback([this] { OnTick(); }), kTickMs);
    // Picks the page directly, because ShowTab(-1) would also show or hide the window, which is
    // not wanted while it is being set up.
    if (TodoRowCount() == 0) {
        if (auto* shown = nodata_label_.get()) shown->SetText(kNoTodos);
        if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageEmpty);
    } else {
        if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageTodo);
    }
    PlaceAtCorner();
}

platform::LResult RemindWidgetNew::HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) {
    if (message == vux_comp::UM_MENU_CLICK) {
        // The message carries a heap string that this handler takes over, so it is freed whichever
        // menu item was clicked.
        std::unique_ptr<std::u16string> name(reinterpret_cast<std::u16string*>(wparam));
        if (name && *name == u"goto_notice_setting") platform::PostMessage(owner_, UM_TASK_NOTICE_SETTINGS, 0, 0);
    }
    return WindowImplBase::HandleMessage(message, wparam, lparam);
}

bool RemindWidgetNew::IsShown() const { return platform::IsWindowVisible(GetHWND()); }

// The position is settled before the window is shown, so it does not appear outside the work area
// first and then jump.
void RemindWidgetNew::ShowPopup() {
    EnsureOnScreen();
    Show(true, true);
    // Above the desktop widget, which may have become topmost since: a shown notice is never
    // covered by it.
    platform::SetWindowPos(GetHWND(), platform::HWND_TOPMOST, 0, 0, 0, 0,
                           platform::SWP_NOMOVE | platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
}

// Starts a new round for used_. Anything that depends on it, such as the close statistic in
// OnClick, has to run before this.
void RemindWidgetNew::HidePopup() {
    Show(false, false);
    used_ = 0;
}

// Sets page and option together. The option changes without an event; otherwise OnTabSelected
// would run and could replace the chosen page with the empty one.
void RemindWidgetNew::SelectTab(bool todo) {
    if (auto* shown = tab_show_.get()) shown->SelectItem(todo ? remind::kPageTodo : remind::kPageCards);
    if (ui::Option* option = (todo ? pt_todo_ : pt_daka_).get()) option->Selected(true, false);
}

// Leaves the tab option as it is, so the check-in tab can be selected while the empty page shows.
// AddCard looks for just that state when a card arrives.
void RemindWidgetNew::ShowEmpty(const char16_t* text) {
    if (auto* shown = nodata_label_.get()) shown->SetText(text);
    if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageEmpty);
}

void RemindWidgetNew::PlaceAtCorner() {
    platform::Rect rect;
    if (!platform::GetWindowRect(GetHWND(), &rect)) return;
    const platform::Point at = remind::CornerPlace(rect, platform::GetPrimaryWorkArea());
    // The two zeros for the size are ignored because of SWP_NOSIZE; only the position and the
    // topmost order change.
    platform::SetWindowPos(GetHWND(), platform::HWND_TOPMOST, at.x, at.y, 0, 0,
                           platform::SWP_NOSIZE | platform::SWP_NOACTIVATE);
}

// A window the user has dragged elsewhere inside the primary work area stays there; it goes back
// to the corner when its bottom-left corner is outside, for example after the screen became
// smaller.
void RemindWidgetNew::EnsureOnScreen() {
    platform::Rect rect;
    if (!platform::GetWindowRect(GetHWND(), &rect)) return;
    if (!remind::CornerOnScreen(rect, platform::GetPrimaryWorkArea())) PlaceAtCorner();
}

// 0 and 1 name a tab and always show the window, even if that list is empty. Any other value, -1
// by convention, leaves page and visibility to DecideTab.
void RemindWidgetNew::ShowTab(int which) {
    if (which == 0 || which == 1) {
        ShowPopup();
        SelectTab(which == 0);
        return;
    }
    remind::TabInputs in;
    in.rows = TodoRowCount();
    // Read back from the button, so the badge is state and not just display. A missing button
    // gives an empty text, which DecideTab does not take for "0".
    in.todo_badge = btn_todo_ ? btn_todo_->GetText() : std::u16string();
    in.cards = CardCount();
    in.card_badge = btn_daka_ ? btn_daka_->GetText() : std::u16string();
    in.visible = IsShown();
    in.todo_selected = pt_todo_ && pt_todo_->IsSelected();
    const remind::TabDecision d = remind::DecideTab(in);
    // When DecideTab names an option, its page is the matching one, so SelectTab covers both. The
    // other branch serves the empty page and the case where both lists have something to show.
    if (d.select == remind::TabOption::kTodo || d.select == remind::TabOption::kCards) {
        if (d.visibility == remind::Visibility::kShow && d.select == remind::TabOption::kCards) EnsureOnScreen();
        SelectTab(d.select == remind::TabOption::kTodo);
    } else if (d.page >= 0) {
        if (auto* shown = tab_show_.get()) shown->SelectItem(d.page);
    }
    if (ui::TabBox* tabs = tab_show_.get(); tabs && d.redraw) tabs->Invalidate();
    // Done last, so a window that was hidden appears with its page already chosen.
    if (d.visibility == remind::Visibility::kHide) {
        HidePopup();
    } else {
        ShowPopup();
    }
}

// Text is written even while the badge is hidden, because ShowTab(-1) and OnRowButton compare it
// with "0". The tooltip is written each time too, so the one for "100" disappears when the count
// falls to 99.
void RemindWidgetNew::SetTodoBadge(const std::u16string& text) {
    ui::Button* badge = btn_todo_.get();
    if (!badge) return;
    const remind::BadgeLook look = remind::BadgeFor(text);
    badge->SetFadeVisible(look.visible);
    badge->SetToolTipText(look.tooltip);
    badge->SetText(look.visible || look.text != u"0" ? look.text : u"0");
    badge->SetMouseEnabled(look.mouse);
}

// Callers pass the shared remaining count, not the number of cards, so "0" can stand here while
// cards are still listed. That is why ShowTab hands both to DecideTab.
void RemindWidgetNew::SetClockinBadge(const std::u16string& text) {
    ui::Button* badge = btn_daka_.get();
    if (!badge) return;
    const remind::BadgeLook look = remind::BadgeFor(text);
    badge->SetFadeVisible(look.visible);
    badge->SetToolTipText(look.tooltip);
    badge->SetText(look.text);
    badge->SetMouseEnabled(look.mouse);
}

void RemindWidgetNew::WriteDate() {
    if (!date_time_) return;
    const std::time_t now = scheduler_.now();
    // If the local time cannot be had, the zeroed structure yields "1900/01/00": years count from
    // 1900 and months from 0, but days are taken as they are.
    const std::tm local = base_time::LocalTime(now).value_or(std::tm{});
    const std::u16string text = remind::DateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    if (auto* shown = date_time_.get()) shown->SetText(text);
    if (ui::Label* card_date = date_time_card_.get()) card_date->SetText(text);
}

// Keeps the date current and drops cards whose day has passed, so a card of yesterday goes at the
// first tick after midnight.
void RemindWidgetNew::OnTick() {
    WriteDate();
    const std::vector<ClockinItem*> cards = Cards();
    if (cards.empty()) return;
    const std::string today = remind::DayKey(scheduler_.now());
    // Walks a snapshot from the last card to the first, so dropping a card does not upset the
    // positions still to come.
    for (size_t i = cards.size(); i-- > 0;) {
        ClockinItem* card = cards[i];
        // Happens on the last pass, hence once per tick, and not at all while there are no cards
        // whose icons could be refreshed.
        if (i == 0) ReadBaseMd5(true);
        // A copy, because DropCardOfDay may remove the card before the record is done with.
        const ClockinCardRecord record = card->GetRecord();
        const std::string day = remind::DayKey(remind::ReadEpoch(record.time));
        if (day != today) DropCardOfDay(record, day);
        // Read again on each pass, since dropping the card may have changed the shared count.
        SetClockinBadge(Decimal(remind::RemainingClockinCount()));
        if (auto* shown = btn_daka_.get()) shown->Invalidate();
    }
}

void RemindWidgetNew::ReadBaseMd5(bool refresh_icons) {
    // Without a worker the read and its handling run in one go, so md5_reading_ is not needed to
    // hold back a second read.
    if (!scheduler_.post_work) {
        std::string md5;
        ModelError error;
        const bool ok = MExports::get_root_base_md5(md5, error);
        OnBaseMd5(ok, md5, refresh_icons);
        return;
    }
    // One read at a time: a locked store does not pile reads up behind it.
    if (md5_reading_) return;
    md5_reading_ = true;
    const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
    // Copied out of the window: the worker may finish after the window has gone, when scheduler_
    // can no longer be touched. For the same reason "this" is used only inside the callback
    // guarded by the weak flag.
    auto post_back = scheduler_.post_delayed;
    if (!scheduler_.post_work([this, alive, post_back, refresh_icons] {
            std::string md5;
            ModelError error;
            const bool ok = MExports::get_root_base_md5(md5, error);
            post_back(vbase::MakeWeakCallback(alive, vbase::Closure([this, ok, md5, refresh_icons] {
                          OnBaseMd5(ok, md5, refresh_icons);
                      })),
                      0);
        })) {
        // A refused job brings no result, so OnBaseMd5 would not clear the flag and later reads
        // would be turned away.
        md5_reading_ = false;
    }
}

void RemindWidgetNew::OnBaseMd5(bool ok, const std::string& md5, bool refresh_icons) {
    md5_reading_ = false;
    if (!refresh_icons) {
        // A failed first read leaves an empty baseline, so the next successful one that is not
        // empty counts as a change and refreshes the icons.
        base_md5_ = ok ? md5 : std::string();
    } else if (ok && md5 != base_md5_) {
        // Later failures leave the known value alone; icons are redrawn only when a successful
        // read differs from it.
        base_md5_ = md5;
        ClockinItem::RefreshAllIcons(list_card_.get());
    }
}

void RemindWidgetNew::AddStatistic(const std::string& stat_id, const std::string& memo) {
    // Comes before the configuration checks, so the user's action counts even when statistics are
    // not being recorded.
    if (remind::CountsAsAction(stat_id)) used_ = 1;
    const Json::Value points = BuryingPointConfig::get();
    if (!points.isObject() || !points.isMember("push_status")) return;
    const Json::Value& status = points["push_status"];
    // Objects and arrays are ruled out first because asString throws on them. The number 0 and the
    // text "0" both switch recording off; a null reads as an empty text and does not.
    if (status.isObject() || status.isArray() || status.asString() == "0") return;
    // The memo is UTF-8 already: the program's narrow code page. Stored off the UI thread where
    // the scheduler does store work: the statistics store may be locked.
    const vbase::Closure store = [stat_id, memo] {
        Kesto::StatisticsRepo::instance().add(stat_id, memo);
        MExports::post_statistics();
    };
    // With no worker, or one that refuses the job, the entry is stored on this thread instead of
    // being lost.
    if (!scheduler_.post_work || !scheduler_.post_work(store)) store();
}

// ---- events

bool RemindWidgetNew::OnTabSelected(ui::EventArgs* args) {
    const std::u16string name = args->sender ? args->sender->GetName() : std::u16string();
    if (name == u"pt_todo") {
        // Asks the list itself, not the badge, so the tab shows the empty page exactly when it has
        // no rows of this window's making.
        if (TodoRowCount() == 0) {
            ShowEmpty(kNoTodos);
        } else {
            if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageTodo);
        }
    } else if (name == u"pt_daka") {
        if (CardCount() == 0) {
            ShowEmpty(kNoCheckins);
        } else {
            if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageCards);
        }
    }
    return true;
}

bool RemindWidgetNew::OnClick(ui::EventArgs* args) {
    const std::u16string name = args->sender ? args->sender->GetName() : std::u16string();
    if (name == remind::kButtonComplete || name == remind::kButtonLater || name == remind::kButtonNoMore) {
        OnRowButton(name);
    } else if (name == u"btn_close") {
        // Has to come before HidePopup, which resets used_. This statistic is not an action
        // itself, so recording it leaves used_ alone.
        if (!used_) AddStatistic(remind::stat::kCloseWithoutAction.id, remind::stat::kCloseWithoutAction.memo);
        HidePopup();
    } else if (name == u"btn_daka") {
        // Has the same outcome as choosing the check-in tab, except that SelectTab also has to
        // mark the option, since the click was on the badge.
        if (CardCount() == 0) {
            ShowEmpty(kNoCheckins);
        } else {
            SelectTab(false);
        }
    } else if (name == u"btn_todo") {
        if (TodoRowCount() == 0) {
            ShowEmpty(kNoTodos);
        } else {
            SelectTab(true);
        }
    }
    return true;
}

// Handles "complete", "remind later" and "no more" for the ticked rows together: tell the owner,
// take the rows out, record statistics, then bring badge, text and page up to date. With nothing
// ticked it only shows a hint for kHintMs.
void RemindWidgetNew::OnRowButton(const std::u16string& name) {
    // Collected up front, because the removal below changes the list that Rows() reads.
    std::vector<NoticeItem*> ticked;
    for (NoticeItem* row : Rows()) {
        if (row->IsChecked()) ticked.push_back(row);
    }
    int minutes = 0;
    if (name == remind::kButtonLater) {
        std::vector<remind::LaterOption> options;
        for (const ui::ControlRef<ui::Option>& later : later_options_) {
            if (ui::Option* option = later.get()) options.push_back({option->IsSelected(), option->GetDataID()});
        }
        minutes = remind::PostponeMinutes(options);
    }
    // OnClick lets only the three button names through, so whatever is not "complete" or "later"
    // here is "no more".
    const uint32_t message = name == remind::kButtonComplete ? UM_TASK_NOTICE_COMPLETE
                             : name == remind::kButtonLater  ? UM_TASK_NOTICE_POSTPONE
                                                             : UM_TASK_NOTICE_DISABLE;
    // One message per row, sent while the row still exists, because the id is read from its
    // record. The minutes travel only with "remind later"; the other two send 0.
    for (NoticeItem* row : ticked) {
        PostToOwner(message, row->GetRecord().id, message == UM_TASK_NOTICE_POSTPONE ? minutes : 0);
    }
    if (ticked.empty()) {
        // Drops the hiding still pending from an earlier click, so the hint stays for its full
        // time. The new weak flag has to be fetched after this.
        hint_tasks_.Cancel();
        if (notice_clock_) {
            if (auto* shown = notice_clock_.get()) shown->SetVisible(true);
            scheduler_.post_delayed(vbase::MakeWeakCallback(hint_tasks_.GetWeakFlag(), vbase::Closure([this] {
                                        if (ui::Label* hint = notice_clock_.get()) hint->SetVisible(false);
                                    })),
                                    kHintMs);
        }
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> hold(list_lock_);
        for (NoticeItem* row : ticked) {
            // Before RemoveRow, since the id comes from the row that is about to go.
            UnindexTodoNotice(row->GetRecord().id);
            RemoveRow(row);
        }
    }
    // Recorded once per click, not per row: three rows postponed by 15 minutes give one entry each
    // for 15 minutes, ticked and later.
    for (const remind::Statistic& s : remind::RowButtonStatistics(name, minutes)) AddStatistic(s.id, s.memo);
    // Must precede ShowTab(-1): once the last row is gone, DecideTab depends on this text being
    // "0".
    SetTodoBadge(Decimal(TodoRowCount()));
    RefreshSelectAllText();
    ShowTab(-1);
    if (name != remind::kButtonLater && TodoRowCount() == 0 && btn_daka_ && btn_daka_->GetText() == u"0") HidePopup();
}

bool RemindWidgetNew::OnSettingsButton(ui::EventArgs* args) {
    ui::Control* button = args->sender;
    if (!button) return true;
    const ui::Rect pos = button->GetPos();
    // Measured from the button's top-left corner in client coordinates: a button at (300, 8) opens
    // the menu at (200, 18), which is then turned into screen coordinates.
    platform::Point at{pos.left - 100, pos.top + 10};
    platform::ClientToScreen(GetHWND(), &at);
    // The item chosen in this menu comes back to this window as UM_MENU_CLICK, handled in
    // HandleMessage.
    auto* menu = new vux_comp::CMenuWnd(GetHWND());
    menu->ShowAt(u"remind_menu.xml", 0, at.x, at.y);
    return true;
}

void RemindWidgetNew::PostToOwner(uint32_t message, const std::u16string& id, platform::LParam lparam) {
    std::string narrow;
    ui::StringHelper::UnicodeToUtf8(id, narrow);
    const uintptr_t text = app_messages::NewText(std::move(narrow));
    // A posted message passes the text on to the owner. If posting fails nobody will receive it,
    // so it is freed here.
    if (!platform::PostMessage(owner_, message, text, lparam)) {
        app_messages::FreePayload(app_messages::Payload::kText, text);
    }
}

// ---- to-do rows

std::vector<NoticeItem*> RemindWidgetNew::Rows() const {
    // A snapshot of pointers the vector does not own: callers may change the list while walking
    // it, but must not use a row after it has been removed.
    std::vector<NoticeItem*> rows;
    ui::ListBox* list = list_.get();
    if (!list) return rows;
    const int count = list->GetCount();
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The skin may put controls of its own in "list": only the rows this window made count.
        if (auto* row = dynamic_cast<NoticeItem*>(list->GetItemAt(i))) rows.push_back(row);
    }
    return rows;
}

// Rows that are fading out still count until RemoveRow takes them; RemoveTodoNotice relies on that
// when it sets its delay.
int RemindWidgetNew::TodoRowCount() const { return static_cast<int>(Rows().size()); }
int RemindWidgetNew::CardCount() const { return static_cast<int>(Cards().size()); }

// The ticked number is the shared count, not a survey of the rows, so code that changes a tick
// without an event has to adjust that count itself.
void RemindWidgetNew::RefreshSelectAllText() {
    if (auto* shown = select_all_.get()) shown->SetText(remind::SelectAllText(remind::SelectedTodoCount(), TodoRowCount()));
}

// Keeps select-all in step with single rows; ticked is 1 when a row was just ticked and 0 when it
// was unticked.
void RemindWidgetNew::OnNoticeSelectionChanged(int ticked) {
    ui::CheckBox* select_all = select_all_.get();
    if (!select_all) return;
    if (select_all->IsSelected() && ticked == 0) {
        // Without an event, because OnUnselectAll would otherwise untick the remaining rows as
        // well.
        select_all->Selected(false, false);
    } else if (!select_all->IsSelected() && ticked == 1) {
        // A newly ticked row may complete the set: with three rows, the third tick sets
        // select-all, while after the second the search stops at the unticked one.
        bool all = true;
        for (NoticeItem* row : Rows()) {
            if (!row->IsChecked()) {
                all = false;
                break;
            }
        }
        if (all) select_all->Selected(true, false);
        if (!select_all_) return;
    }
    RefreshSelectAllText();
}

bool RemindWidgetNew::OnSelectAll(ui::EventArgs*) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    for (NoticeItem* row : Rows()) {
        std::lock_guard<std::recursive_mutex> row_hold(row->RowLock());
        // Rows already ticked have been counted. With 2 of 5 ticked, the loop adds 3 and the text
        // becomes 5/5.
        if (row->Check()->IsSelected()) continue;
        // Flag, count and check box move together here because the box is set without an event, so
        // no row handler does it. Testing the flag keeps a row from being counted twice.
        if (row->TickFlag() == 0) ++remind::SelectedTodoCount();
        row->SetTickFlag(1);
        row->Check()->Selected(true, false);
    }
    const int rows = TodoRowCount();
    if (auto* shown = select_all_.get()) shown->SetText(remind::SelectAllText(rows, rows));
    SetTodoBadge(Decimal(rows));
    return true;
}

// The mirror of OnSelectAll, with the same lock order: the list lock first, then the lock of the
// row in hand.
bool RemindWidgetNew::OnUnselectAll(ui::EventArgs*) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    for (NoticeItem* row : Rows()) {
        std::lock_guard<std::recursive_mutex> row_hold(row->RowLock());
        if (!row->Check()->IsSelected()) continue;
        // Lowered only for a row whose flag says it was counted, so the shared count does not drop
        // twice for one row.
        if (row->TickFlag() == 1) --remind::SelectedTodoCount();
        row->SetTickFlag(0);
        row->Check()->Selected(false, false);
    }
    const int rows = TodoRowCount();
    if (auto* shown = select_all_.get()) shown->SetText(remind::SelectAllText(0, rows));
    SetTodoBadge(Decimal(rows));
    return true;
}

bool RemindWidgetNew::HasTodoNotice(const std::u16string& id) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    return row_ids_.count(id) > 0;
}

// Refuses an id that a row already carries, so it must run before the new row's id is counted in
// row_ids_. An entry left in the index under that id is kept, not overwritten.
bool RemindWidgetNew::IndexTodoNotice(const NoticeRecord& record) {
    if (HasTodoNotice(record.id)) return false;
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    todo_index_.emplace(record.id, record);
    return true;
}

// The result tells RemoveTodoNotice whether the notice was known; with false, no row is faded and
// the later step does nothing.
bool RemindWidgetNew::UnindexTodoNotice(const std::u16string& id) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    return todo_index_.erase(id) > 0;
}

void RemindWidgetNew::ClearTodoIndex() {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    todo_index_.clear();
}

// An id that already has a row only gets the new time and its place in the order; its title stays.
// Otherwise a row is built, filled, counted and put in place.
void RemindWidgetNew::AddTodoNotice(const std::u16string& id, const std::u16string& title,
                                    const std::u16string& time) {
    // A hidden pop-up opens on the to-do page. One already visible goes through ShowTab(-1), which
    // keeps the user on the check-in tab if both lists have something to show.
    auto show_todo = [this] {
        if (!IsShown()) {
            ShowPopup();
            if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageTodo);
            if (auto* shown = pt_todo_.get()) shown->Selected(true, false);
        } else {
            ShowTab(-1);
        }
    };
    if (HasTodoNotice(id)) {
        UpdateNoticeTimeAndSort(id, time);
        show_todo();
        return;
    }
    ui::ListBox* list = list_.get();
    if (!list) return;
    const NoticeRecord record{id, title, time};
    auto* row = new NoticeItem;
    ui::SkinRegistry::BuildBoxFromXml(row, NoticeItem::kSkin, nullptr);
    {
        std::lock_guard<std::recursive_mutex> hold(list_lock_);
        IndexTodoNotice(record);
        list->Add(row);
        if (!row->Init(record, ToWeakCallback([this](int ticked) { OnNoticeSelectionChanged(ticked); }))) {
            // A skin without the row's controls: the notice cannot be shown.
            list->Remove(row);
            // Undoes the index entry made above. The id has not been counted in row_ids_ yet, so
            // nothing is left to undo there.
            UnindexTodoNotice(id);
            return;
        }
        ++row_ids_[id];
        // Takes out a row still fading from an earlier removal, so the new row does not sit beside
        // an invisible one that counts.
        RemoveFirstHiddenRow();
    }
    // The badge still has its old text here, which makes no difference: with a row present
    // DecideTab does not look at the to-do badge.
    show_todo();
    const int rows = TodoRowCount();
    SetTodoBadge(Decimal(rows));
    if (auto* shown = select_all_.get()) shown->SetText(remind::SelectAllText(0, rows));
    // Select-all cannot stand for a list that has just grown. It is cleared without an event, so
    // the other rows keep their ticks.
    if (auto* shown = select_all_.get()) shown->Selected(false, false);
    // Sorting: the other rows are in order already, so the new one only finds its place.
    PlaceRow(row);
}

// Has two uses: with an id and a time it updates that row and moves it; with either one empty it
// only puts the whole list back in order.
void RemindWidgetNew::UpdateNoticeTimeAndSort(const std::u16string& id, const std::u16string& time) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    if (!id.empty() && !time.empty()) {
        for (NoticeItem* row : Rows()) {
            if (row->Id() != id) continue;
            row->SetTime(time);
            PlaceRow(row);
        }
        // Also ends here when no row has the id; the list is then left as it was.
        return;
    }
    // The rows are kept in order, so an insertion pass finds the one out of place in one walk.
    std::vector<NoticeItem*> rows = Rows();
    for (size_t i = 1; i < rows.size(); ++i) {
        // Times 12:00, 09:00, 10:00: the last passes 09:00 and stops behind 12:00. Equal times do
        // not swap, so they keep their order.
        for (size_t j = i; j > 0 && remind::notice_row_before(rows[j]->Time(), rows[j - 1]->Time()); --j) {
            std::swap(rows[j], rows[j - 1]);
        }
    }
    ui::ListBox* list = list_.get();
    if (!list) return;
    // The rows first, in order; controls of the skin's own in the list come after them.
    for (size_t i = 0; i < rows.size(); ++i) {
        // Indexes are asked afresh on each pass because earlier moves shift them. Filling from the
        // top leaves the places already set undisturbed.
        if (rows[i]->GetIndex() != static_cast<int>(i)) list->SetItemIndex(rows[i], i);
    }
}

// Expects the other rows to be in order and moves just this one, which is enough after adding a
// row or changing one time.
void RemindWidgetNew::PlaceRow(NoticeItem* row) {
    std::vector<NoticeItem*> others = Rows();
    // The row itself is left out, since its new time may break the order that the binary search
    // depends on.
    others.erase(std::remove(others.begin(), others.end(), row), others.end());
    // After the rows of an equal time, as a stable sort would leave a row added last.
    const auto at = std::upper_bound(others.begin(), others.end(), row, [](NoticeItem* a, NoticeItem* b) {
        return remind::notice_row_before(a->Time(), b->Time());
    });
    ui::ListBox* list = list_.get();
    if (!list) return;
    // Next to its neighbour among the rows: the list may hold controls of the skin's own.
    const int from = row->GetIndex();
    int to = from;
    if (at != others.end()) {
        to = (*at)->GetIndex();
        // Leaving its old place above pulls the neighbour up by one: from 0 to before a neighbour
        // at 3, the target is 2.
        if (from < to) --to;
    } else if (!others.empty()) {
        to = others.back()->GetIndex();
        // Behind the last row: coming from 6 with that row at 4, the target is 5. Coming from
        // above, the last row moves up and its old index is already right.
        if (from > to) ++to;
    }
    if (to != from) list->SetItemIndex(row, static_cast<size_t>(to));
}

// Removes in two steps: the row gives up its id and fades at once, and FinishTodoRemoval takes it
// out later. Locks are taken in a fixed order, removal_lock_ before list_lock_.
void RemindWidgetNew::RemoveTodoNotice(const std::u16string& id, int reason) {
    std::lock_guard<std::recursive_mutex> removal(removal_lock_);
    // An earlier removal still waiting loses its second step. Its row stays counted in
    // hidden_rows_, where RemoveFirstHiddenRow can still find it.
    removal_tasks_.Cancel();
    const bool found = UnindexTodoNotice(id);
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    int64_t delay = 0;
    bool target = false;
    if (found) {
        for (NoticeItem* row : Rows()) {
            if (row->Id() != id) continue;
            if (row->IsRowVisible()) {
                target = true;
                NoticeRecord blank = row->GetRecord();
                // Frees the id for a new notice during the fade. The row is counted under the
                // empty id instead, which RemoveRow later gives back when it reads the row's id.
                blank.id.clear();
                ForgetRowId(id);
                ++row_ids_[blank.id];
                row->SetRecord(blank);
                row->SetFadeVisible(false);
                ++hidden_rows_;
            }
            // Only these two reasons ask for the pause; others finish with no delay.
            if (reason == 3 || reason == 4) delay = kRemovalPauseMs;
            break;
        }
    }
    // The fading row still counts, so 2 means another row remains and there is no need to wait.
    // The pause is for the last row.
    if (TodoRowCount() >= 2) delay = 0;
    scheduler_.post_delayed(vbase::MakeWeakCallback(removal_tasks_.GetWeakFlag(), vbase::Closure([this, found, target] {
                                FinishTodoRemoval(found, target);
                            })),
                            delay);
    UpdateNoticeTimeAndSort(u"", u"");
}

void RemindWidgetNew::FinishTodoRemoval(bool found, bool target) {
    if (!found) return;
    // Searches for a hidden row instead of keeping a pointer, because the faded one may have been
    // taken out in the meantime, for instance by AddTodoNotice.
    if (target) RemoveFirstHiddenRow();
    RefreshSelectAllText();
    SetTodoBadge(Decimal(TodoRowCount()));
    // A removal must not open a hidden pop-up, which ShowTab(-1) could do if other notices remain.
    if (IsShown()) ShowTab(-1);
}

void RemindWidgetNew::ClearAll() {
    // Marks check-in adds still waiting for their store read as outdated, so PostClockinNotice
    // does not bring a card back after the clearing. That also makes the counts per id
    // dispensable.
    ++cards_cleared_;
    card_removals_.clear();
    ClearTodoIndex();
    {
        std::lock_guard<std::recursive_mutex> hold(list_lock_);
        std::vector<NoticeItem*> rows = Rows();
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) (*it)->Remove();
        if (auto* shown = list_.get()) shown->RemoveAll();
        // Reset by hand, because the rows above were removed directly and not through RemoveRow,
        // which keeps these two in step.
        row_ids_.clear();
        hidden_rows_ = 0;
    }
    SetTodoBadge(Decimal(TodoRowCount()));
    RefreshSelectAllText();
    remind::RemainingClockinCount() = 0;
    ClearCardIndex();
    if (ui::ListBox* cards = list_card_.get()) cards->RemoveAll();
    SetClockinBadge(u"0");
    // With both lists empty and the to-do badge at "0", DecideTab picks the empty page and the
    // window hides.
    ShowTab(-1);
    remind::RemainingClockinCount() = 0;
}

// Ids are counted because several fading rows can share the empty one. The entry goes at zero,
// since HasTodoNotice only asks whether the key exists. Callers hold list_lock_.
void RemindWidgetNew::ForgetRowId(const std::u16string& id) {
    auto it = row_ids_.find(id);
    if (it != row_ids_.end() && --it->second <= 0) row_ids_.erase(it);
}

void RemindWidgetNew::RemoveRow(NoticeItem* row) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    // Visibility and id are read before Remove, after which the row must not be touched.
    if (!row->IsRowVisible()) --hidden_rows_;
    ForgetRowId(row->Id());
    row->Remove();
}

void RemindWidgetNew::RemoveFirstHiddenRow() {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    if (hidden_rows_ <= 0) return;
    for (NoticeItem* row : Rows()) {
        if (!row->IsRowVisible()) {
            RemoveRow(row);
            return;
        }
    }
}

// ---- check-in cards

std::vector<ClockinItem*> RemindWidgetNew::Cards() const {
    std::vector<ClockinItem*> cards;
    ui::ListBox* list = list_card_.get();
    if (!list) return cards;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (auto* card = dynamic_cast<ClockinItem*>(list->GetItemAt(i))) cards.push_back(card);
    }
    return cards;
}

// Either output may be null. The record is copied under the lock, so its card pointer holds only
// until the card is dropped; later work has to look it up again.
bool RemindWidgetNew::FindCard(const std::string& id, std::string* time, ClockinCardRecord* record) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    const auto it = card_index_.find(id);
    if (it == card_index_.end()) return false;
    if (time) *time = it->second.time;
    if (record) *record = it->second;
    return true;
}

bool RemindWidgetNew::DropCardOfDay(const ClockinCardRecord& record, const std::string& day) {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    const auto it = card_index_.find(record.id);
    if (it == card_index_.end()) return false;
    // Protects a card that has since been indexed anew under the same id for another day: the
    // caller names the day it means.
    if (remind::DayKey(remind::ReadEpoch(it->second.time)) != day) return false;
    // Comes before the erase, because the index entry holds the pointer to the card.
    if (it->second.card) it->second.card->Remove();
    card_index_.erase(it);
    return true;
}

bool RemindWidgetNew::IndexCard(const ClockinCardRecord& record) {
    if (FindCard(record.id, nullptr, nullptr)) return false;
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    card_index_.emplace(record.id, record);
    return true;
}

void RemindWidgetNew::ClearCardIndex() {
    std::lock_guard<std::recursive_mutex> hold(list_lock_);
    card_index_.clear();
}

void RemindWidgetNew::ScrollCardIntoView(ClockinItem* card) {
    ui::ListBox* list = list_card_.get();
    if (!IsShown() || !card || !list) return;
    list->EnsureVisible(card->GetPos());
}

// Adds on the calling thread and returns the card, with nothing read beforehand; PostClockinNotice
// is the variant that lets a worker read first.
ClockinItem* RemindWidgetNew::AddClockinNotice(const std::string& id, const std::string& icon_id,
                                               const std::u16string& title, const std::string& time, bool show) {
    return AddCard(id, icon_id, title, time, show, nullptr);
}

void RemindWidgetNew::PostClockinNotice(const std::string& id, const std::string& icon_id,
                                        const std::u16string& title, const std::string& time, bool show,
                                        std::function<void()> shown) {
    auto add = [this, id, icon_id, title, time, show, shown](const ClockinItem::StoreRead* read) {
        const bool was_shown = IsShown();
        AddCard(id, icon_id, title, time, show, read);
        // Called only if this add turned a hidden pop-up into a visible one, not for a card that
        // joins an open window.
        if (shown && !was_shown && IsShown()) shown();
    };
    if (scheduler_.post_work) {
        // The check-in store may be locked: the card comes once the worker has read the item.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        auto post_back = scheduler_.post_delayed;
        // Removed or cleared (a sign-out) while the read was away: nothing to add.
        auto still_wanted = [this, id, cleared = cards_cleared_, removals = card_removals_[id]] {
            // Both numbers are needed. If 0 removals were noted and RemoveClockinCard has since
            // made it 1, the add is dropped; after ClearAll the count is 0 again, but
            // cards_cleared_ differs.
            return cleared == cards_cleared_ && removals == card_removals_[id];
        };
        // The worker uses copies only. The window is touched in the posted callback, which the
        // weak flag holds back once the window has gone.
        if (scheduler_.post_work([alive, post_back, add, still_wanted, id, time] {
                const ClockinItem::StoreRead read = ClockinItem::ReadStore(id, remind::ReadEpoch(time));
                post_back(vbase::MakeWeakCallback(alive, vbase::Closure([add, still_wanted, read] {
                              if (still_wanted()) add(&read);
                          })),
                          0);
            })) {
            return;
        }
    }
    // Reached without a worker or when it refused the job: the card is added at once with no
    // values read in advance.
    add(nullptr);
}

// Keeps one card per id. A known id of the same day returns its card unchanged, new title and icon
// included; a known id of another day is replaced, but only if the new day is today.
ClockinItem* RemindWidgetNew::AddCard(const std::string& id, const std::string& icon_id, const std::u16string& title,
                                      const std::string& time, bool show, const ClockinItem::StoreRead* read) {
    const std::string today = remind::DayKey(scheduler_.now());
    auto show_cards = [this] {
        if (!IsShown()) {
            ShowPopup();
            if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageCards);
            if (auto* shown = pt_daka_.get()) shown->Selected(true, false);
        }
    };
    ClockinCardRecord found;
    if (FindCard(id, nullptr, &found)) {
        const std::string old_day = remind::DayKey(remind::ReadEpoch(found.time));
        const std::string new_day = remind::DayKey(remind::ReadEpoch(time));
        if (old_day == new_day) {
            ClockinItem* card = found.card;
            // A card that has reached its repeats, say 3 of 3, does not bring the pop-up up again.
            if (show && card && card->Done() < card->Repeats()) {
                show_cards();
                if (card->Key().tips != "0") ShowTab(-1);
                ScrollCardIntoView(card);
            }
            return card;
        }
        DropCardOfDay(found, old_day);
        // The old card is gone by now, so null here means that the id no longer has one. Ids that
        // were not known get no day check here; OnTick drops them if their day is not today.
        if (new_day != today) return nullptr;
    }
    ui::ListBox* list = list_card_.get();
    if (!list) return nullptr;
    ClockinCardRecord record{id, icon_id, title, time, nullptr};
    auto* card = new ClockinItem;
    ui::SkinRegistry::BuildBoxFromXml(card, ClockinItem::kSkin, nullptr);
    // Filled in before the record is indexed, since DropCardOfDay and later lookups reach the card
    // through this pointer.
    record.card = card;
    ClockinItem::Hooks hooks;
    hooks.count = ToWeakCallback([this](ClockinItem* c) { OnCardCountChanged(c); });
    hooks.open_log = ToWeakCallback([this](ClockinItem* c) { OnCardOpenLog(c); });
    hooks.done = ToWeakCallback([this](ClockinItem* c) { OnCardClockedIn(c); });
    {
        std::lock_guard<std::recursive_mutex> hold(list_lock_);
        // In the list before it is filled: its sort and its window need the list.
        list->Add(card);
        // The worker access and any values already read are handed over before Init fills the
        // card.
        card->SetPostWork(scheduler_.post_work);
        if (read) card->SetStoreRead(*read);
        if (!card->Init(record, list, std::move(hooks), scheduler_.post_delayed, scheduler_.now())) {
            // Not indexed yet, so taking the card out of the list is all there is to undo.
            list->Remove(card);
            return nullptr;
        }
        card->SortList();
    }
    IndexCard(record);
    if (show) {
        if (card->Done() < card->Repeats()) {
            // Unlike the repeat case above, a new unfinished card turns even an open pop-up to the
            // check-in page, before ShowTab(-1) may decide otherwise.
            ShowPopup();
            if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageCards);
            if (auto* shown = pt_daka_.get()) shown->Selected(true, false);
            if (card->Key().tips != "0") ShowTab(-1);
        }
        ScrollCardIntoView(card);
    }
    // Covers a user who is on the check-in tab looking at the empty page when the first card
    // arrives, also when show is false.
    if (IsShown() && CardCount() > 0 && pt_daka_ && pt_daka_->IsSelected() && tab_show_ &&
        tab_show_->GetCurSel() == remind::kPageEmpty) {
        if (auto* shown = tab_show_.get()) shown->SelectItem(remind::kPageCards);
    }
    return card;
}

// Refreshes by dropping the card and adding it anew if it is still valid for the day. The drop
// comes first because AddCard would otherwise find the same day and return the old card untouched.
void RemindWidgetNew::RefreshClockinCard(const std::string& id, int mode) {
    ClockinCardRecord record;
    if (!FindCard(id, nullptr, &record)) return;
    const std::time_t now = scheduler_.now();
    if (scheduler_.post_work) {
        // The check-in store may be locked: the card stays as it is until the worker has read it.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        auto post_back = scheduler_.post_delayed;
        const std::string time = record.time;
        if (scheduler_.post_work([this, alive, post_back, id, mode, now, time] {
                const bool valid = MExports::is_valid_clock_log_day_check(static_cast<int64_t>(now), id);
                ClockinItem::StoreRead read;
                // The store is read only for a valid check-in; for others the card is just dropped
                // below.
                if (valid) read = ClockinItem::ReadStore(id, remind::ReadEpoch(time));
                post_back(vbase::MakeWeakCallback(alive, vbase::Closure([this, id, mode, valid, time, read] {
                              // The card as it is now: it may have gone or moved to another time.
                              ClockinCardRecord current;
                              if (!FindCard(id, nullptr, &current)) return;
                              DropCardOfDay(current, remind::DayKey(remind::ReadEpoch(current.time)));
                              // The values were read for the old time. If the card has moved to
                              // another time meanwhile they do not fit, so none are passed.
                              if (valid) ShowRefreshedCard(current, mode, current.time == time ? &read : nullptr);
                          })),
                          0);
            })) {
            return;
        }
    }
    // The same steps on this thread, for a scheduler without a worker or one that refused the job.
    DropCardOfDay(record, remind::DayKey(remind::ReadEpoch(record.time)));
    if (!MExports::is_valid_clock_log_day_check(static_cast<int64_t>(now), id)) return;
    ShowRefreshedCard(record, mode, nullptr);
}

void RemindWidgetNew::ShowRefreshedCard(const ClockinCardRecord& record, int mode, const ClockinItem::StoreRead* read) {
    ClockinItem* card = AddCard(record.id, record.icon_id, record.title, record.time, false, read);
    // Only mode 1 goes on to select the card and scroll to it; in other modes the card is back in
    // the list and that is all.
    if (!card || card->IsRemoved() || mode != 1) return;
    if (auto* shown = list_card_.get()) shown->SelectItem(card->GetIndex(), false, true);
    // Bound to the card's own weak flag, so nothing runs if it goes within the 200 ms. The
    // selection is checked again because the user may have picked another card by then.
    scheduler_.post_delayed(card->ToWeakCallback(vbase::Closure([this, card] {
                                if (ui::ListBox* cards = list_card_.get(); cards && card->IsSelected()) {
                                    cards->ScrollItemToTop(card);
                                }
                            })),
                            200);
}

void RemindWidgetNew::RemoveClockinCard(const std::string& id) {
    // Raised even when no card exists, because one may be on its way: a pending PostClockinNotice
    // compares this number before it adds.
    ++card_removals_[id];
    ClockinCardRecord record;
    if (FindCard(id, nullptr, &record)) DropCardOfDay(record, remind::DayKey(remind::ReadEpoch(record.time)));
    if (IsShown()) ShowTab(-1);
}

void RemindWidgetNew::OnCardCountChanged(ClockinItem*) { SetClockinBadge(Decimal(remind::RemainingClockinCount())); }

void RemindWidgetNew::PostJson(uint32_t message, const Json::Value& value) {
    // Ownership works as in PostToOwner: the owner gets the text if the message is posted,
    // otherwise it is freed here.
    const uintptr_t text = app_messages::NewText(styled_json(value));
    if (!platform::PostMessage(owner_, message, text, 0)) app_messages::FreePayload(app_messages::Payload::kText, text);
}

void RemindWidgetNew::OnCardOpenLog(ClockinItem* card) {
    Json::Value value(Json::objectValue);
    value["id"] = card->GetRecord().id;
    // Also sets used_, so closing the pop-up afterwards is not recorded as closing without action.
    AddStatistic(remind::stat::kClockinLog.id, remind::stat::kClockinLog.memo);
    PostJson(UM_OPEN_CLOCKIN_LOG, value);
}

void RemindWidgetNew::OnCardClockedIn(ClockinItem* card) {
    Json::Value value(Json::objectValue);
    value["id"] = card->GetRecord().id;
    value["repeats"] = card->Repeats();
    // Carries the number of check-ins done, the same value AddCard compares with the repeats, not
    // a time of day.
    value["clock_time"] = card->Done();
    AddStatistic(remind::stat::kClockinDone.id, remind::stat::kClockinDone.memo);
    PostJson(UM_CLOCKIN_DONE, value);
}
