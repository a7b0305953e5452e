/*
 * Ties a to-do row's check box to S, the process-wide count of ticked rows. Init fills the
 * controls and binds the two check events; from then on a tick or untick changes S, notes the
 * state in tick_flag_ and calls the pop-up back. Remove uses that flag to take a ticked row out of
 * S. A row outside a list changes nothing in S.
 */
#include "widget/reminder/notice_item.h"

#include <algorithm>

#include "ui/window.h"
#include "widget/row_text.h"

namespace remind {
int& SelectedTodoCount() {
    static int count = 0;
    return count;
}
int& RemainingClockinCount() {
    static int count = 0;
    return count;
}
}  // namespace remind

NoticeItem::NoticeItem() = default;

bool NoticeItem::Init(const NoticeRecord& record, std::function<void(int)> on_tick) {
    ui::Window* window = GetWindow();
    auto find = [&](const char16_t* name) -> ui::Control* {
        if (window) return window->FindSubControl(this, name);
        // Not yet in a window: search the row's own tree.
        return FindControl(
            [name](ui::Control* c, void*) -> ui::Control* { return c->GetName() == name ? c : nullptr; },
            nullptr, ui::UIFIND_ALL);
    };
    check_ = dynamic_cast<ui::CheckBox*>(find(u"select"));
    time_label_ = dynamic_cast<ui::Label*>(find(u"lable_datetime"));
    if (!check_ || !time_label_) return false;
    // Only what can show: the whole title would be shaped on every repaint.
    check_->SetToolTipText(row_text::Cut(record.title, row_text::kTooltipUnits));
    check_->SetText(row_text::OneLine(record.title));
    time_label_->SetText(row_text::OneLine(record.time));
    {
        // Record and callback are stored before the events are bound, so the first tick already
        // finds them.
        std::lock_guard<std::recursive_mutex> hold(lock_);
        record_ = record;
        on_tick_ = std::move(on_tick);
    }
    check_->AttachEvent(ui::EventKind::Select, ToWeakCallback([this](ui::EventArgs* a) { return OnTicked(a); }));
    check_->AttachEvent(ui::EventKind::Unselect, ToWeakCallback([this](ui::EventArgs* a) { return OnUnticked(a); }));
    return true;
}

NoticeRecord NoticeItem::GetRecord() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return record_;
}

void NoticeItem::SetRecord(const NoticeRecord& record) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    record_ = record;
}

void NoticeItem::SetTime(const std::u16string& time) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // An unchanged time leaves the label alone, so repeated updates cost no new text.
    if (record_.time == time) return;
    record_.time = time;
    if (time_label_) time_label_->SetText(row_text::OneLine(time));
}

bool NoticeItem::Remove() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ui::ListBox* list = List();
    if (!list) return false;
    // The flag decides, not the check box: it tells whether this row is counted in S. Clearing it
    // keeps a second call from lowering S twice.
    if (tick_flag_ == 1) {
        --remind::SelectedTodoCount();
        tick_flag_ = 0;
    }
    return list->Remove(this);
}

bool NoticeItem::IsChecked() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return check_ && check_->IsSelected();
}

ui::ListBox* NoticeItem::List() const { return dynamic_cast<ui::ListBox*>(GetOwner()); }

bool NoticeItem::OnTicked(ui::EventArgs*) {
    ui::ListBox* list = List();
    if (!list) return true;
    list->SelectItem(GetIndex(), false, false);
    std::lock_guard<std::recursive_mutex> hold(lock_);
    ++remind::SelectedTodoCount();
    tick_flag_ = 1;
    // Called last, so the pop-up reads S and the flag with this tick included.
    if (on_tick_) on_tick_(1);
    return true;
}

// Lowers S without looking at tick_flag_, so it relies on an Unselect event following a tick that
// was counted.
bool NoticeItem::OnUnticked(ui::EventArgs*) {
    if (!List()) return true;
    std::lock_guard<std::recursive_mutex> hold(lock_);
    --remind::SelectedTodoCount();
    tick_flag_ = 0;
    if (on_tick_) on_tick_(0);
    return true;
}
