/*
 * Fills the note, to-do, check-in and bill rows from the named controls of their skins and turns
 * clicks on them into messages for the main window. A skin may lack a control, so the pointers
 * found are tested before use. A row keeps the id or record it was last filled with, and its
 * handlers read that at the click, so a refilled row reports its current record. A check-in goes
 * further: DoClockin writes the log, on a worker where one is set, and the new counts return to
 * the labels through the UI thread.
 */
#include "widget/list_rows.h"

#include <json/value.h>
#include <json/writer.h>

#include "base/messages/app_message.h"
#include "base/debug_output.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "model/mexports.h"
#include "platform/window/messages.h"
#include "ui/dpi_scale.h"
#include "ui/event_args.h"
#include "ui/timer_queue.h"
#include "widget/lists_data.h"
#include "widget/row_text.h"

namespace {

// By name below the row, also before the row has a window.
ui::Control* FindNamed(ui::Box* box, const std::u16string& name) {
    // Depth first in child order: a child is tested before its own children, and the first match
    // wins, so a name used twice in a skin yields the earlier control.
    for (int i = 0; i < box->GetCount(); ++i) {
        ui::Control* child = box->GetItemAt(static_cast<size_t>(i));
        if (!child) continue;
        if (child->GetName() == name) return child;
        if (auto* inner = dynamic_cast<ui::Box*>(child)) {
            if (ui::Control* found = FindNamed(inner, name)) return found;
        }
    }
    return nullptr;
}

// Null both when the name is absent and when the first control of that name is of another type; a
// later control of the right type is not looked for.
template <typename T>
T* FindIn(ui::Box* row, const char16_t* name) {
    return dynamic_cast<T*>(FindNamed(row, name));
}

// Hands the payloads in wparam and lparam to the receiver. When the post fails nobody else would
// release them, so they are freed here, and callers must not touch them afterwards in either case.
void Post(platform::WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (!platform::PostMessage(window, message, wparam, lparam)) app_messages::FreePayloads(message, wparam, lparam);
}

std::u16string Utf16(const std::string& text) { return vbase::Utf8ToUtf16(text); }

std::u16string RowUtf16(const std::string& text) { return row_text::OneLineFromUtf8(text); }

}  // namespace

// The listener runs before the label's own handling, which still uses the label, so a listener
// must not destroy it. The rows here only post a message.
void LabelEx::ButtonDown(ui::EventArgs* args) {
    if (args && args->kind == ui::EventKind::RawDoubleClick && listener_) listener_->OnLabelDoubleClick(this);
    ui::Label::ButtonDown(args);
}

namespace desk_widget {
// The row skins need this factory: with a plain label in its place the casts to LabelEx in SetNote
// and SetTask give null, and the title no longer reports double-clicks to its row.
ui::Control* CreateRowControl(const std::u16string& class_name) {
    if (class_name == u"LabelEx") return new LabelEx();
    return nullptr;
}
}  // namespace desk_widget

// ---- notes

void CNoteItem::SetNote(const std::u16string& date, const std::u16string& title, const std::u16string& tooltip,
                        const std::u16string& id) {
    title_ = FindIn<ui::Label>(this, u"label_title");
    date_ = FindIn<ui::Label>(this, u"label_date");
    if (title_) title_->SetText(row_text::OneLine(title));
    if (date_) date_->SetText(date);
    SetToolTipText(row_text::Cut(tooltip, row_text::kTooltipUnits));
    id_ = id;
    // The cast is null for a missing title as well as for a plain label, so no separate test is
    // needed.
    if (auto* label = dynamic_cast<LabelEx*>(title_)) label->SetDoubleClickListener(this);
    // A row can be filled again, so the handler is attached on the first fill only. It stays right
    // for later fills because GoToNote reads id_ when it runs.
    if (!bound_) {
        bound_ = true;
        AttachEvent(ui::EventKind::DoubleClick, [this](ui::EventArgs*) {
            GoToNote();
            return true;
        });
    }
}

void CNoteItem::OnLabelDoubleClick(LabelEx*) { GoToNote(); }

void CNoteItem::GoToNote() {
    // Tested before the payload is allocated, so a row without a main window leaves nothing to
    // free.
    if (!main_window_) return;
    Post(main_window_, UM_GOTO_NOTE, app_messages::NewWideArray(id_), 0);
}

// ---- to-dos

void CTaskItem::SetTask(const std::u16string& id, const std::u16string& time, const std::u16string& title,
                        bool completed, const std::u16string& tooltip, INotifyTaskItemCheckBoxSelectChanged* listener) {
    check_ = FindIn<ui::CheckBox>(this, u"btn_sel");
    title_ = FindIn<ui::Label>(this, u"label_title");
    date_ = FindIn<ui::Label>(this, u"label_date");
    line_ = FindIn<ui::Label>(this, u"label_line");
    if (title_) title_->SetText(row_text::OneLine(title));
    SetToolTipText(row_text::Cut(tooltip, row_text::kTooltipUnits));
    if (check_) check_->Selected(completed, false);
    if (date_) date_->SetText(time);
    // Has to follow the title's SetText: the width of the strike line is measured from the text
    // the title holds now.
    ShowCompleted(completed, completed ? std::u16string(kCompletedText) : time);
    id_ = id;
    if (auto* label = dynamic_cast<LabelEx*>(title_)) label->SetDoubleClickListener(this);
    // Set before the bound_ test, so a refilled row reports to the new listener although its
    // handlers stay the ones of the first fill.
    listener_ = listener;
    if (bound_) return;
    bound_ = true;
    if (check_) {
        // The row changes its look first and then tells the listener. Both id_ and listener_ are
        // read at the tick, not when the handler was attached.
        check_->AddSelectHandler([this](ui::EventArgs*) {
            ShowCompleted(true, kCompletedText);
            if (listener_) listener_->OnChecked(vbase::Utf16ToUtf8(id_));
            return true;
        });
        check_->AddUnselectHandler([this](ui::EventArgs*) {
            ShowCompleted(false, date_ ? date_->GetText() : std::u16string());
            if (listener_) listener_->OnUnchecked(vbase::Utf16ToUtf8(id_));
            return true;
        });
    }
    AttachEvent(ui::EventKind::DoubleClick, [this](ui::EventArgs*) {
        GoToTask();
        return true;
    });
}

// Switches the whole look of the row at once: the line through the title, the title's colour and
// the date text. SetTask and the tick handlers share it, so a loaded row and a ticked one look
// alike.
void CTaskItem::ShowCompleted(bool completed, const std::u16string& date_text) {
    if (completed) {
        if (line_) line_->SetVisible(true);
        if (title_ && line_) {
            const ui::Rect measured = ui::MeasureControlText(GetWindow(), title_->GetText(), title_->GetFont(),
                                                             title_->GetTextStyle(), 0);
            // The line covers the text plus 8 but no more than the title: with a title 200 wide,
            // text of 120 gives 128 and text of 250 gives 200, before the scaling below.
            int32_t width = std::min(title_->GetFixedWidth(), measured.GetWidth() + 8);
            if (width > 0) ui::DpiScale::GetInstance().ScaleInt(width);
            if (width != line_->GetFixedWidth()) line_->SetFixedWidth(width, true, false);
        }
        if (title_) title_->SetStateTextColor(ui::ControlState::Normal, u"bk_todo_finished");
    } else {
        if (line_) line_->SetVisible(false);
        if (title_) title_->SetStateTextColor(ui::ControlState::Normal, u"white");
    }
    if (date_) date_->SetText(date_text);
}

void CTaskItem::OnLabelDoubleClick(LabelEx*) { GoToTask(); }

void CTaskItem::GoToTask() {
    if (!main_window_) return;
    Post(main_window_, UM_GOTO_TASK, app_messages::NewWideArray(id_), 0);
}

// ---- check-ins

bool CDesk_Clockin_Item::SetClockin(const ClockIn::ClockinObj& item, platform::WindowHandle main_window) {
    // Unlike SetNote, this keeps no bound_ flag and attaches its handlers on each call;
    // UpdateClockin refreshes the row without attaching any.
    main_window_ = main_window;
    AttachEvent(ui::EventKind::DoubleClick, [this](ui::EventArgs*) {
        if (!main_window_) return true;
        Json::Value root;
        root["id"] = GetId();
        Post(main_window_, UM_OPEN_CLOCKIN_LOG, app_messages::NewText(styled_json(root)), 0);
        return true;
    });
    item_ = item;
    id_ = FindIn<ui::Label>(this, u"id");
    complete_ = FindNamed(this, u"label_complete");
    button_ = FindIn<ui::Button>(this, u"button_card_clockin");
    title_ = FindIn<ui::Label>(this, u"label_title");
    times_ = FindIn<ui::Label>(this, u"label_clockin_times");
    total_ = FindIn<ui::Label>(this, u"label_clockin_times_total");
    progress_ = FindIn<ui::CircleProgress>(this, u"circleprogress");
    // GetId reads the id back from this label, so its text must stay the plain id.
    if (id_) id_->SetText(Utf16(item.id));
    if (title_) title_->SetText(RowUtf16(item.title));
    ShowCounts(item.clock_time, item.repeats);
    if (progress_) progress_->SetValue(desk_widget::CheckinProgress(item.clock_time, item.repeats));
    if (button_) {
        button_->AddClickHandler([this](ui::EventArgs*) {
            // Deferred to the UI loop, bound to the row: a rebuild may remove it first.
            ui::TimerQueue::GetInstance().AddTimer(*this, [this] { DoClockin(); }, 0, 1);
            return true;
        });
    }
    return true;
}

bool CDesk_Clockin_Item::UpdateClockin(const ClockIn::ClockinObj& item) {
    if (title_) title_->SetText(RowUtf16(item.title));
    ShowCounts(item.clock_time, item.repeats);
    // Reaching the count is enough: 3 of 3 shows the mark, 2 of 3 hides it.
    if (complete_) complete_->SetVisible(item.clock_time >= item.repeats);
    if (progress_) progress_->SetValue(desk_widget::CheckinProgress(item.clock_time, item.repeats));
    // DoClockin counts on from this record, so it must follow what the labels show.
    item_ = item;
    return true;
}

std::string CDesk_Clockin_Item::GetId() const { return id_ ? vbase::Utf16ToUtf8(id_->GetText()) : std::string(); }

void CDesk_Clockin_Item::ShowCounts(int32_t clock_time, int32_t repeats) {
    if (times_) times_->SetText(Utf16(std::to_string(clock_time)));
    if (total_) total_->SetText(Utf16("/" + std::to_string(repeats)));
}

void CDesk_Clockin_Item::SetStoreWork(PostWork post_work, PostBack post_back) {
    post_work_ = std::move(post_work);
    post_back_ = std::move(post_back);
}

// Copies what it needs from the row first, because the recording may run on another thread and
// outlive the row. With clock_time 2 and repeats 3, `after` is 3, the count to show once the log
// exists.
void CDesk_Clockin_Item::DoClockin() {
    const std::string id = item_.id;
    const int32_t repeats = item_.repeats;
    // Widened before the addition, so the largest int32_t count does not overflow.
    const int64_t after = static_cast<int64_t>(item_.clock_time) + 1;
    const platform::WindowHandle main = main_window_;
    // The main window hears of it from whichever thread recorded it; the labels change on the
    // UI thread, and only while the row is still there (a rebuild may have replaced it).
    auto record = [id, repeats, after, main](const std::function<void()>& show) {
        ModelError error;
        // Only a created log counts: the page and the labels must not run ahead of the store.
        if (MExports::create_local_clock_log(id, error)) {
            Json::Value root;
            root["id"] = id;
            root["repeats"] = repeats;
            root["clock_time"] = Json::Int64(after);
            if (main) Post(main, UM_CLOCKIN_DONE, app_messages::NewText(styled_json(root)), 0);
            show();
        }
        // Posted whether or not the log was created, and after UM_CLOCKIN_DONE when it was.
        if (main) Post(main, UM_CLOCKIN_CHANGED, app_messages::NewText(id), 1);
    };
    // Both are needed: with a worker but no way back, the labels could not be changed on the UI
    // thread.
    if (post_work_ && post_back_) {
        // The flag and the callback are copied here, on the UI thread, so the worker need not read
        // the row. It only carries `this`, which is used inside the weak callback once the row is
        // known to exist.
        const std::weak_ptr<vbase::WeakFlag> alive = GetWeakFlag();
        const PostBack post_back = post_back_;
        const bool posted = post_work_([this, record, alive, post_back, after, repeats] {
            record([this, alive, post_back, after, repeats] {
                post_back(vbase::MakeWeakCallback(alive, [this, after, repeats] { ShowClockedIn(after, repeats); }));
            });
        });
        if (posted) return;
    }
    // Reached without a worker or when it refused the work. The log is then written during this
    // call, and the labels change directly, as this is already the UI thread.
    record([this, after, repeats] { ShowClockedIn(after, repeats); });
}

// Changes the labels only; item_ keeps the earlier record until UpdateClockin. Takes 64 bits
// because `after` may be one past the int32_t range.
void CDesk_Clockin_Item::ShowClockedIn(int64_t after, int32_t repeats) {
    if (times_) times_->SetText(Utf16(std::to_string(after)));
    if (total_) total_->SetText(Utf16("/" + std::to_string(repeats)));
    if (complete_) complete_->SetVisible(after >= repeats);
}

// ---- accounting items

bool CDesk_bill_Item::SetBill(const BillItemObj& item, platform::WindowHandle main_window) {
    main_window_ = main_window;
    AttachEvent(ui::EventKind::DoubleClick, [this](ui::EventArgs*) {
        if (!main_window_) return true;
        // Carries two payloads, the book id in wparam and the bill id in lparam; Post frees both
        // if the message cannot be sent.
        Post(main_window_, UM_GO_BILL, app_messages::NewText(item_.bill_book_id),
             static_cast<intptr_t>(app_messages::NewText(item_.id)));
        return true;
    });
    item_ = item;
    id_ = item.id;
    type_ = item.type;
    class_name_ = FindIn<ui::Label>(this, u"bill_class_name");
    money_ = FindIn<ui::Label>(this, u"bill_money");
    detail_ = FindIn<ui::Label>(this, u"bill_detail");
    ShowBill(item);
    return true;
}

// Leaves id_ as SetBill stored it, so the record passed must be the same bill.
bool CDesk_bill_Item::UpdateBill(const BillItemObj& item) {
    ShowBill(item);
    type_ = item.type;
    item_ = item;
    return true;
}

void CDesk_bill_Item::ShowBill(const BillItemObj& item) {
    if (class_name_) class_name_->SetText(RowUtf16(item.billusercategory_name));
    if (money_) money_->SetText(RowUtf16(item.str_money));
    if (detail_) detail_->SetText(RowUtf16(desk_widget::BillDetail(item.record_time, item.remark)));
}
