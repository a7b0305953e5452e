#pragma once
// One due to-do in the reminder pop-up: a list row with a check box (the title) and a time
// label, built from "remind_widget/notice_item.xml". Ticking and unticking it keeps the pop-up's
// ticked count S and calls the pop-up back.
//
// Thread: the UI thread only. The row lock is recursive: the tick callback runs under it and
// the pop-up takes every row's lock again from there.

#include <functional>
#include <mutex>
#include <string>

#include "ui/check_box.h"
#include "ui/label.h"
#include "ui/list_box.h"

struct NoticeRecord {
    std::u16string id;
    std::u16string title;
    std::u16string time;  // as the page sent it: shown unchanged and the sort key
};

namespace remind {
// S: the number of ticked to-do rows of the process.
int& SelectedTodoCount();
// R: the check-ins left today over the live cards of the process.
int& RemainingClockinCount();
}  // namespace remind

class NoticeItem : public ui::ListContainerElement {
public:
    static constexpr const char16_t* kSkin = u"remind_widget/notice_item.xml";

    NoticeItem();

    // Finds "select" and "lable_datetime", writes the title (line feeds removed; the tooltip
    // keeps them) and the time, each cut to what can show (widget/row_text.h), keeps the
    // record and the callback and binds the check box. False when the skin lacks either control.
    bool Init(const NoticeRecord& record, std::function<void(int)> on_tick);

    NoticeRecord GetRecord();
    // The stored record only; the controls stay as they are.
    void SetRecord(const NoticeRecord& record);
    // Stores and shows a time that differs from the stored one.
    void SetTime(const std::u16string& time);
    // Lowers S for a ticked row and detaches the row from its list (deleted after the current
    // event). The list's answer; false outside a list.
    bool Remove();

    // The stored id and time without a copy (UI thread).
    const std::u16string& Id() const { return record_.id; }
    const std::u16string& Time() const { return record_.time; }
    std::recursive_mutex& RowLock() { return lock_; }
    int TickFlag() const { return tick_flag_; }
    void SetTickFlag(int flag) { tick_flag_ = flag; }
    // The row's own visibility, whatever the page it sits on (a hidden tab page hides it only
    // internally): false once a removal has hidden it.
    bool IsRowVisible() const { return visible_; }
    // The check box's state.
    bool IsChecked();
    ui::CheckBox* Check() const { return check_; }
    ui::Label* TimeLabel() const { return time_label_; }

private:
    bool OnTicked(ui::EventArgs* args);
    bool OnUnticked(ui::EventArgs* args);
    ui::ListBox* List() const;

    std::recursive_mutex lock_;
    NoticeRecord record_;
    int tick_flag_ = 0;
    std::function<void(int)> on_tick_;
    ui::CheckBox* check_ = nullptr;
    ui::Label* time_label_ = nullptr;
};
