#pragma once
// The reminder pop-up behind the main window's ReminderPopup: the maker it is given creates a
// RemindWidgetNew owned by the main window (hidden until the first notice).
//
//   form->SetReminderPopupMaker(&MakeReminderPopupWindow);
//
// Thread: the UI thread only.

#include <memory>

#include "base/message_loop.h"

#include "widget/reminder/reminder_popup.h"
#include "platform/window/window.h"
#include "widget/reminder/remind_widget_new.h"

// The window lives as long as its native window (it deletes itself on its final message); the
// main window keeps the pop-up for its own life, so calls after that find no window.
class ReminderPopupWindow : public ReminderPopup {
public:
    // The window itself (tests); gone once its native window is.
    RemindWidgetNew* window() const { return Alive() ? window_ : nullptr; }
    explicit ReminderPopupWindow(RemindWidgetNew* window) : window_(window), hwnd_(window->GetHWND()) {}

    bool IsVisible() override { return Alive() && window_->IsShown(); }
    void AddTodoNotice(const std::u16string& id, const std::u16string& title, const std::u16string& time) override {
        if (Alive()) window_->AddTodoNotice(id, title, time);
    }
    void AddClockinNotice(const std::string& id, const std::string& icon_id, const std::u16string& title,
                          const std::string& time, bool show, std::function<void()> shown) override {
        if (Alive()) window_->PostClockinNotice(id, icon_id, title, time, show, std::move(shown));
    }
    void RefreshClockinCard(const std::string& id, int64_t mode) override {
        if (Alive()) window_->RefreshClockinCard(id, static_cast<int>(mode));
    }
    void RemoveClockinCard(const std::string& id) override {
        if (Alive()) window_->RemoveClockinCard(id);
    }
    void RemoveTodoNotice(const std::u16string& id, int32_t reason) override {
        if (Alive()) window_->RemoveTodoNotice(id, reason);
    }
    void ClearAll() override {
        if (Alive()) window_->ClearAll();
    }
    void AddStatistic(const std::string& statistic_id, const std::string& memo) override {
        if (Alive()) window_->AddStatistic(statistic_id, memo);
    }

private:
    bool Alive() const { return platform::IsWindow(hwnd_); }

    RemindWidgetNew* window_;
    platform::WindowHandle hwnd_;
};

std::shared_ptr<ReminderPopup> MakeReminderPopupWindow(platform::WindowHandle owner);
// The same maker whose pop-ups do their store work (the base-data checksum, the statistics, a
// card's check-in and its refresh) on `store_loop`, never on the UI thread.
ReminderPopupMaker ReminderPopupMakerWithStoreLoop(std::shared_ptr<vbase::MessageLoopProxy> store_loop);
