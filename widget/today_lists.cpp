/*
 * Feeds the desktop widget's to-do, note, check-in and accounting lists from the model's stores.
 * Calls on the UI thread post a read to the widget's task loop; the result returns as a heap
 * object in a window message, to the widget's own window for notes and to-dos and to a hidden
 * relay window for the other two. The UI thread then compares it with what is shown and updates
 * rows in place where it can, rebuilding otherwise. Attach has to come first, since the loads need
 * the widget, its controls and the relay.
 */
#include "widget/today_lists.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <string>
#include <utility>

#include "base/messages/app_message.h"
#include "base/debug_output.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "widget/desktop_widget.h"
#include "widget/list_rows.h"
#include "widget/lists_data.h"
#include "widget/row_text.h"

namespace desk_widget {

namespace {

// In this message and the next, wparam owns a heap result and lparam is the TodayLists that asked
// for it.
constexpr uint32_t kBillsRead = platform::WM_APP + 0x61;
constexpr uint32_t kCheckinsRead = platform::WM_APP + 0x62;
// A row's answer from the worker: wparam a heap closure the relay runs and frees.
constexpr uint32_t kRunOnUi = platform::WM_APP + 0x63;
constexpr const char16_t* kRelayClass = u"KestoWidgetListsRelay";

// Runs on the thread that created the relay, which is how worker results reach the UI thread. Each
// branch wraps wparam in a unique_ptr first, so the payload is freed even when lparam is null or
// the closure is empty.
platform::LResult RelayProc(platform::WindowHandle window, uint32_t message, platform::WParam wparam,
                            platform::LParam lparam) {
    if (message == kBillsRead) {
        std::unique_ptr<std::vector<BillItemObj>> items(reinterpret_cast<std::vector<BillItemObj>*>(wparam));
        if (auto* lists = reinterpret_cast<TodayLists*>(lparam); lists && items) lists->ApplyBills(std::move(*items));
        return 0;
    }
    if (message == kRunOnUi) {
        std::unique_ptr<vbase::Closure> task(reinterpret_cast<vbase::Closure*>(wparam));
        if (task && *task) (*task)();
        return 0;
    }
    if (message == kCheckinsRead) {
        std::unique_ptr<TodayLists::CheckinRead> read(reinterpret_cast<TodayLists::CheckinRead*>(wparam));
        if (auto* lists = reinterpret_cast<TodayLists*>(lparam); lists && read) {
            lists->ApplyCheckins(read->now, std::move(read->items));
        }
        return 0;
    }
    return platform::DefWindowProc(window, message, wparam, lparam);
}

// Builds the row's child controls from the row class's own skin. The result is a bare pointer,
// which callers put in a list before they fill the row.
template <typename Row>
Row* NewRow() {
    auto* row = new Row();
    ui::SkinRegistry::BuildBoxFromXml(row, Row::kSkin, &CreateRowControl);
    return row;
}

// Null when the item is of another row class, so callers check before use.
template <typename Row>
Row* RowAt(ui::ListBox* list, int index) {
    return dynamic_cast<Row*>(list->GetItemAt(static_cast<size_t>(index)));
}

// Brings a list built from `shown` (row i from shown[i]) to `fresh`: a row whose record is
// unchanged stays as it is, a changed one is filled again in place, only new records get new
// rows and only records gone lose theirs; rows then move to their places. A refresh after one
// changed row thus touches one row, not the thousand a rebuild would make. False, with the list
// untouched, when the rows do not match `shown` or an id repeats: the caller rebuilds.
template <typename Row, typename Record, typename Same, typename Fill>
bool RefreshRows(ui::ListBox* list, const std::vector<Record>& shown, const std::vector<Record>& fresh, Same same,
                 Fill fill) {
    // Up to the end of the old_rows loop the list is only read, which is what lets a false return
    // leave it untouched.
    if (list->GetCount() != static_cast<int>(shown.size())) return false;
    std::unordered_map<std::string, size_t> old_index;
    old_index.reserve(shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!old_index.emplace(shown[i].id, i).second) return false;
    }
    std::vector<Row*> old_rows(shown.size(), nullptr);
    for (size_t i = 0; i < shown.size(); ++i) {
        old_rows[i] = RowAt<Row>(list, static_cast<int>(i));
        if (!old_rows[i]) return false;
    }
    // rows[k] is the row for fresh[k], null where a new one is needed. With shown a, b, c and
    // fresh c, a, d it becomes c's row, a's row, null, and only b is not kept.
    std::vector<Row*> rows(fresh.size(), nullptr);
    std::vector<bool> kept(shown.size(), false);
    for (size_t k = 0; k < fresh.size(); ++k) {
        const auto it = old_index.find(fresh[k].id);
        // An id that occurs twice in fresh takes the old row once; the second record gets a new
        // row. The next refresh then finds the repeat in shown and returns false.
        if (it == old_index.end() || kept[it->second]) continue;
        kept[it->second] = true;
        rows[k] = old_rows[it->second];
        if (!same(shown[it->second], fresh[k])) fill(rows[k], fresh[k]);
    }
    // Gone rows leave before anything moves, so the places compared below count only rows that
    // stay.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!kept[i]) list->Remove(old_rows[i]);
    }
    // Goes front to back, so after step k the places 0 to k are final. In the example the list is
    // a, c after the removal: c moves from 1 to 0, a is then already at 1, and a new row for d
    // goes in at 2.
    for (size_t k = 0; k < fresh.size(); ++k) {
        if (!rows[k]) {
            rows[k] = NewRow<Row>();
            list->AddAt(rows[k], k);
            fill(rows[k], fresh[k]);
        } else if (rows[k]->GetIndex() != static_cast<int>(k)) {
            list->SetItemIndex(rows[k], k);
        }
    }
    return true;
}

// The text travels as a heap payload that belongs to the receiver once the post succeeds; a
// refused post frees it here.
void PostText(platform::WindowHandle window, uint32_t message, const std::string& text, intptr_t lparam) {
    const uintptr_t payload = app_messages::NewText(text);
    if (!platform::PostMessage(window, message, payload, lparam)) app_messages::FreePayloads(message, payload, lparam);
}

}  // namespace

// A null clock falls back to the system time. day_text_ starts at the current day so that a first
// check-in read of the same day is not taken for a change of day.
TodayLists::TodayLists(Clock clock) : clock_(clock ? std::move(clock) : [] { return std::time(nullptr); }) {
    day_text_ = DayText(clock_());
    platform::WindowClass wc;
    wc.name = kRelayClass;
    wc.procedure = &RelayProc;
    platform::RegisterClass(wc);
}

TodayLists::~TodayLists() {
    // Check-in and bill messages carry a bare pointer to this object, so the window that receives
    // them goes with it.
    if (relay_) platform::DestroyWindow(relay_);
}

// The vectors alone would not do: an empty load could then pass as unchanged. refill_ forces the
// rebuild in that case too.
void TodayLists::ResetForTesting() {
    shown_notes_.clear();
    shown_todos_.clear();
    refill_ = true;
}

// The casts give null for a control of another class as well as for a missing one, so one null
// check covers both.
TodayControls FindTodayControls(ui::Window& window) {
    TodayControls c;
    c.tasks = dynamic_cast<ui::ListBox*>(window.FindControl(u"list_tasks"));
    c.notes = dynamic_cast<ui::ListBox*>(window.FindControl(u"list_notes"));
    c.clockin = dynamic_cast<ui::ListBox*>(window.FindControl(u"list_clockin"));
    c.account = dynamic_cast<ui::ListBox*>(window.FindControl(u"list_account"));
    c.no_task = window.FindControl(u"default_no_any_task");
    c.no_note = window.FindControl(u"default_no_any_note");
    c.tabs = dynamic_cast<ui::TabBox*>(window.FindControl(u"tab_show_lists"));
    return c;
}

void TodayLists::Attach(DesktopWidgetWndEx* widget) {
    widget_ = widget;
    controls_ = FindTodayControls(*widget);
    opt_expand_ = dynamic_cast<ui::Option*>(widget->FindControl(u"opt_expand"));
    // A zero-size popup created without the visible style; it exists to receive messages. A second
    // Attach keeps the first relay. If creation fails, check-in and bill loads stop at their
    // relay_ test, while notes and to-dos go on through the widget's own window.
    if (!relay_) relay_ = platform::CreateWindowEx(0, kRelayClass, u"", platform::WS_POPUP, 0, 0, 0, 0, {}, nullptr);
}

// Also false before Attach, so the loads test it before they use widget_.
bool TodayLists::Shown() const { return widget_ && platform::IsWindowVisible(widget_->GetHWND()); }

void TodayLists::PostListLoad() {
    if (!Shown()) return;
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_->task_loop();
    // exchange sets the flag and reports its old value in one step. The loop is tested first,
    // because a flag set with no task to clear it would block later loads.
    if (!loop || list_load_busy_->exchange(true)) return;
    const platform::WindowHandle window = widget_->GetHWND();
    const std::time_t now = clock_();
    std::shared_ptr<std::atomic<bool>> busy = list_load_busy_;
    // The task captures copies and not this; the shared_ptr keeps the flag alive even if this
    // object goes first. The clock is read before posting, so clock_ is not called on the worker.
    const bool posted = loop->PostTask([window, now, busy] {
        auto notes = std::make_unique<std::vector<Kesto::FileObject>>();
        auto todos = std::make_unique<std::vector<TodoObj>>();
        LoadNotesAndTodos(now, *notes, *todos);
        // Cleared when the read is over, not when its result is applied, so the next read may
        // start while this message still waits.
        busy->store(false);
        if (platform::PostMessage(window, UM_DESKWIDGET_LISTS_READY, reinterpret_cast<uintptr_t>(notes.get()),
                                  reinterpret_cast<intptr_t>(todos.get()))) {
            // The receiver owns both vectors once the message is posted. If the post fails, the
            // unique_ptrs still hold and free them.
            notes.release();
            todos.release();
        }
    });
    if (!posted) list_load_busy_->store(false);
}

// A null vector counts as an empty list. On either path the contents are moved out of the caller's
// vectors, so the caller must not read them afterwards.
void TodayLists::FillLists(std::vector<Kesto::FileObject>* notes, std::vector<TodoObj>* todos) {
    std::vector<Kesto::FileObject> no_notes;
    std::vector<TodoObj> no_todos;
    std::vector<Kesto::FileObject>& fresh_notes = notes ? *notes : no_notes;
    std::vector<TodoObj>& fresh_todos = todos ? *todos : no_todos;
    const bool notes_changed = NotesChanged(shown_notes_, fresh_notes);
    const bool todos_changed = TodosChanged(shown_todos_, fresh_todos);
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_ ? widget_->task_loop() : nullptr;
    // Without a loop an unchanged tick goes on below, where both list blocks are skipped and only
    // the stored vectors are replaced.
    if (!notes_changed && !todos_changed && !refill_ && loop) {
        // Nothing to rebuild: the fresh records (whole note contents) are freed on the worker,
        // not on this thread every second.
        auto fresh = std::make_shared<std::pair<std::vector<Kesto::FileObject>, std::vector<TodoObj>>>(
            std::move(fresh_notes), std::move(fresh_todos));
        loop->PostTask([fresh = std::move(fresh)]() mutable { fresh.reset(); });
        ++fills_;
        return;
    }
    ui::TabBox* tabs = controls_.tabs.get();
    // Page 0 holds the to-dos and page 1 the notes. Without a tab box the -1 matches neither, so
    // no empty notice is turned on.
    const int page = tabs ? tabs->GetCurSel() : -1;
    const platform::WindowHandle main = widget_ ? widget_->main_window() : platform::WindowHandle();
    auto fill_note = [main](CNoteItem* row, const Kesto::FileObject& note) {
        row->SetMainWindow(main);
        row->SetNote(NoteDateText(note.modify_time), row_text::OneLineFromUtf8(note.title), ContentTooltip(note.content),
                     vbase::Utf8ToUtf16(note.id));
    };
    auto fill_todo = [main, this](CTaskItem* row, const TodoObj& todo) {
        row->SetMainWindow(main);
        row->SetTask(vbase::Utf8ToUtf16(todo.id), TodoTimeText(todo), row_text::OneLineFromUtf8(todo.name),
                     todo.completion == 1, ContentTooltip(todo.content), this);
    };
    // The same tests that found the change tell which rows to fill again.
    auto same_note = [](const Kesto::FileObject& a, const Kesto::FileObject& b) { return a.modify_time == b.modify_time; };
    // Completion is compared apart from the time, so a to-do whose check state changed is filled
    // again even if its modify_time stands still.
    auto same_todo = [](const TodoObj& a, const TodoObj& b) {
        return a.modify_time == b.modify_time && a.completion == b.completion;
    };

    // Each control is looked up again after the other list's refill, which may have deleted it.
    if (ui::ListBox* notes = controls_.notes.get(); notes && (notes_changed || refill_)) {
        // The first fill rebuilds outright, because no stored record describes the rows the skin
        // may have put there.
        if (refill_ || !RefreshRows<CNoteItem>(notes, shown_notes_, fresh_notes, same_note, fill_note)) {
            notes->RemoveAll();
            for (const Kesto::FileObject& note : fresh_notes) {
                auto* row = NewRow<CNoteItem>();
                notes->Add(row);
                fill_note(row, note);
            }
        }
        if (ui::Control* no_note = controls_.no_note.get()) {
            if (!fresh_notes.empty()) {
                no_note->SetVisible(false);
            } else if (page == 1) {
                no_note->SetVisible(true);
            }
        }
    }
    if (ui::ListBox* tasks = controls_.tasks.get(); tasks && (todos_changed || refill_)) {
        if (refill_ || !RefreshRows<CTaskItem>(tasks, shown_todos_, fresh_todos, same_todo, fill_todo)) {
            tasks->RemoveAll();
            for (const TodoObj& todo : fresh_todos) {
                auto* row = NewRow<CTaskItem>();
                tasks->Add(row);
                fill_todo(row, todo);
            }
        }
        if (ui::Control* no_task = controls_.no_task.get()) {
            if (!fresh_todos.empty()) {
                no_task->SetVisible(false);
            } else if (page == 0) {
                no_task->SetVisible(true);
            }
        }
    }
    // The handler frees the vectors next: taking them costs nothing, copying a 10 MiB content
    // would. The old ones are freed on the worker, as on an unchanged tick.
    auto old = std::make_shared<std::pair<std::vector<Kesto::FileObject>, std::vector<TodoObj>>>(
        std::move(shown_notes_), std::move(shown_todos_));
    shown_notes_ = std::move(fresh_notes);
    shown_todos_ = std::move(fresh_todos);
    if (loop) {
        loop->PostTask([old = std::move(old)]() mutable { old.reset(); });
    }
    refill_ = false;
    ++fills_;
}

void TodayLists::OnChecked(const std::string& id) { PostTodoCheck(id, true); }

void TodayLists::OnUnchecked(const std::string& id) { PostTodoCheck(id, false); }

void TodayLists::PostTodoCheck(const std::string& id, bool checked) {
    OutputDebugStringA((checked ? "todo " + id + " selected\n" : "todo " + id + " unselected\n"));
    if (!widget_) return;
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_->task_loop();
    if (!loop) return;
    const platform::WindowHandle main = widget_->main_window();
    // The messages go out after the write. The clear message is posted for both states, with 1 or
    // 0 in lparam; the complete message follows for a checked item alone. Each PostText allocates
    // its own payload, since ownership passes with the message.
    loop->PostTask([id, checked, main] {
        ModelError error;
        MExports::todo_item_set_completion(id, checked ? 1 : 0, error);
        PostText(main, UM_DESKWIDGET_TASK_CHECKED, id, 0);
        PostText(main, UM_TASK_NOTICE_CLEAR, id, checked ? 1 : 0);
        if (checked) PostText(main, UM_TASK_NOTICE_COMPLETE, id, 0);
    });
}

void TodayLists::LoadTodayCheckins() {
    if (!Shown() || !controls_.clockin) return;
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_->task_loop();
    if (!loop || !relay_ || checkin_load_busy_->exchange(true)) return;
    const std::time_t now = clock_();
    const platform::WindowHandle relay = relay_;
    std::shared_ptr<std::atomic<bool>> busy = checkin_load_busy_;
    // On the worker, this is used only as the lparam value and not dereferenced; RelayProc turns
    // it back into a pointer on the UI thread.
    const bool posted = loop->PostTask([this, relay, now, busy] {
        auto read = std::make_unique<CheckinRead>();
        // The time of the request goes with the result: a read asked for at 23:59:59 and applied
        // after midnight is still treated as the old day's.
        read->now = now;
        const DayBounds day = TodayBounds(now);
        ModelError error;
        MExports::get_all_notice_clock_obj_by_time(read->items, std::to_string(day.start), std::to_string(day.end),
                                                    true, "", error);
        // Sorted on the worker; the UI thread then puts the rows in the vector's order.
        std::sort(read->items.begin(), read->items.end(), CompareWidgetCheckins);
        busy->store(false);
        if (platform::PostMessage(relay, kCheckinsRead, reinterpret_cast<uintptr_t>(read.get()),
                                  reinterpret_cast<intptr_t>(this))) {
            read.release();
        }
    });
    if (!posted) checkin_load_busy_->store(false);
}

// Counts choose the path: with 2 records stored and 3 read the list is rebuilt, with 3 and 3 the
// rows are matched by id. The lock is held throughout; the two helpers rely on it and must not
// take it again, as std::mutex is not recursive.
void TodayLists::ApplyCheckins(std::time_t now, std::vector<ClockIn::ClockinObj> items) {
    ui::ListBox* list = controls_.clockin.get();
    if (!list) return;
    std::lock_guard<std::mutex> hold(checkin_lock_);
    const std::string day_text = DayText(now);
    // The stored records go along with the rows, so a non-empty read of the new day differs in
    // count, 0 against n, and is rebuilt.
    if (day_text != day_text_) {
        checkins_.clear();
        list->RemoveAll();
        day_text_ = day_text;
    }
    if (items.empty() && !checkins_.empty()) {
        list->RemoveAll();
        checkins_.clear();
        return;
    }
    if (checkins_.size() != items.size()) {
        RebuildCheckinList(list, items);
    } else if (!UpdateCheckinRows(list, items)) {
        // checkins_ was cleared with the list and has to stay empty. Storing items here would send
        // the next read of that size back to the update path, with no rows to match.
        return;
    }
    checkins_ = std::move(items);
}

void TodayLists::RebuildCheckinList(ui::ListBox* list, const std::vector<ClockIn::ClockinObj>& items) {
    list->RemoveAll();
    const platform::WindowHandle main = widget_ ? widget_->main_window() : platform::WindowHandle();
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_ ? widget_->task_loop() : nullptr;
    const platform::WindowHandle relay = relay_;
    CDesk_Clockin_Item::PostWork post_work;
    CDesk_Clockin_Item::PostBack post_back;
    // Gives the rows a way to run store work on the worker and a way to bring the answer back.
    // Both closures hold the loop or the relay handle by value, not this. Without a loop or relay
    // they stay default-constructed.
    if (loop && relay) {
        post_work = [loop](vbase::Closure work) { return loop->PostTask(std::move(work)); };
        post_back = [relay](vbase::Closure task) {
            // The closure moves to the heap to fit in wparam. RelayProc frees it after running it;
            // a failed post frees it here without running it.
            auto held = std::make_unique<vbase::Closure>(std::move(task));
            if (platform::PostMessage(relay, kRunOnUi, reinterpret_cast<uintptr_t>(held.get()), 0)) held.release();
        };
    }
    for (const ClockIn::ClockinObj& item : items) {
        auto* row = NewRow<CDesk_Clockin_Item>();
        list->Add(row);
        row->SetClockin(item, main);
        row->SetStoreWork(post_work, post_back);
    }
}

// Matches rows to records by id. If ids 1, 2, 3 are shown and 1, 2, 4 are read, the counts agree
// but no row has id 4, so rows and records are emptied and the next read, 0 against 3, rebuilds.
bool TodayLists::UpdateCheckinRows(ui::ListBox* list, const std::vector<ClockIn::ClockinObj>& items) {
    const int rows = list->GetCount();
    auto empty_all = [this, list] {
        list->RemoveAll();
        checkins_.clear();
        return false;
    };
    if (rows != static_cast<int>(items.size()) && rows == 0) return empty_all();
    for (size_t k = 0; k < items.size(); ++k) {
        CDesk_Clockin_Item* found = nullptr;
        // Searches from the start of the list each time, since the moves of earlier steps shift
        // the other rows.
        for (int i = 0; i < list->GetCount() && !found; ++i) {
            auto* row = RowAt<CDesk_Clockin_Item>(list, i);
            if (row && row->GetId() == items[k].id) found = row;
        }
        if (!found) return empty_all();
        found->UpdateClockin(items[k]);
        list->SetItemIndex(found, k);
    }
    return true;
}

void TodayLists::LoadTodayBills() {
    if (!Shown() || !controls_.account) return;
    const std::shared_ptr<vbase::MessageLoopProxy> loop = widget_->task_loop();
    if (!loop || !relay_ || bill_load_busy_->exchange(true)) return;
    ui::Option* expand = opt_expand_.get();
    // A missing option control counts as not selected, which gives kind 1.
    const int kind = expand && expand->IsSelected() ? 0 : 1;
    const std::string day_text = DayText(clock_());
    const platform::WindowHandle relay = relay_;
    std::shared_ptr<std::atomic<bool>> busy = bill_load_busy_;
    const bool posted = loop->PostTask([this, relay, day_text, kind, busy] {
        auto items = std::make_unique<std::vector<BillItemObj>>();
        ModelError error;
        MExports::billitem_find_all_by_date(day_text, kind, *items, error);
        busy->store(false);
        if (platform::PostMessage(relay, kBillsRead, reinterpret_cast<uintptr_t>(items.get()),
                                  reinterpret_cast<intptr_t>(this))) {
            items.release();
        }
    });
    if (!posted) bill_load_busy_->store(false);
}

// Unlike the check-in update, a mismatch found while updating bills rebuilds at once, so the items
// can be stored on every path. The helpers run under bill_lock_ and do not take it.
void TodayLists::ApplyBills(std::vector<BillItemObj> items) {
    ui::ListBox* list = controls_.account.get();
    if (!list) return;
    std::lock_guard<std::mutex> hold(bill_lock_);
    if (items.empty() && !bills_.empty()) {
        list->RemoveAll();
    } else if (bills_.size() != items.size()) {
        RebuildBillList(list, items);
    } else {
        UpdateBillRows(list, items);
    }
    bills_ = std::move(items);
    list->SetVisible(true);
}

void TodayLists::RebuildBillList(ui::ListBox* list, const std::vector<BillItemObj>& items) {
    list->RemoveAll();
    const platform::WindowHandle main = widget_ ? widget_->main_window() : platform::WindowHandle();
    for (const BillItemObj& item : items) {
        auto* row = NewRow<CDesk_bill_Item>();
        list->Add(row);
        row->SetBill(item, main);
    }
}

void TodayLists::UpdateBillRows(ui::ListBox* list, const std::vector<BillItemObj>& items) {
    auto* first = list->GetCount() > 0 ? RowAt<CDesk_bill_Item>(list, 0) : nullptr;
    // Works from the rows actually in the list, not from bills_. A switch of opt_expand may bring
    // as many items of another type, say 3 for 3; the type of the first row and item reveals this
    // and the rows are made again.
    if (list->GetCount() != static_cast<int>(items.size()) ||
        (!items.empty() && (!first || first->type() != items[0].type))) {
        RebuildBillList(list, items);
        return;
    }
    for (size_t k = 0; k < items.size(); ++k) {
        CDesk_bill_Item* found = nullptr;
        for (int i = 0; i < list->GetCount() && !found; ++i) {
            auto* row = RowAt<CDesk_bill_Item>(list, i);
            if (row && row->GetId() == items[k].id) found = row;
        }
        // A new item with the same count: the rows no longer match the day, so all are made again.
        if (!found) {
            RebuildBillList(list, items);
            return;
        }
        found->UpdateBill(items[k]);
        list->SetItemIndex(found, k);
    }
}

// With bills_ empty, the next non-empty read differs in count and rebuilds the list. A read
// already under way is not cancelled and its result is still applied.
void TodayLists::ClearBills() {
    std::lock_guard<std::mutex> hold(bill_lock_);
    bills_.clear();
    // Emptying the list may delete the control whose handler called this (a skin may put it in
    // the list): nothing of it is touched afterwards.
    if (ui::ListBox* list = controls_.account.get()) list->RemoveAll();
}

}  // namespace desk_widget
