#pragma once
// The reminder pop-up as its owner (the main window) uses it: made through a maker on the first
// reminder and kept for the owner's life. The program hands the owner a maker of
// ReminderPopupWindow; without one reminders are only released.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/window/window_defs.h"

class ReminderPopup {
public:
    virtual ~ReminderPopup() = default;

    virtual bool IsVisible() = 0;
    // Adds or updates a to-do notice and shows the pop-up on its to-do tab.
    virtual void AddTodoNotice(const std::u16string& id, const std::u16string& title, const std::u16string& time) = 0;
    // Adds or refreshes a check-in card; `show` lets an incomplete item bring the pop-up up. The
    // card may follow later (once the check-in store answers); `shown` runs then, on the UI
    // thread, if the card brought the pop-up up.
    virtual void AddClockinNotice(const std::string& id, const std::string& icon_id, const std::u16string& title,
                                  const std::string& time, bool show, std::function<void()> shown) = 0;
    virtual void RefreshClockinCard(const std::string& id, int64_t mode) = 0;
    virtual void RemoveClockinCard(const std::string& id) = 0;
    // Reasons 1 to 5.
    virtual void RemoveTodoNotice(const std::u16string& id, int32_t reason) = 0;
    virtual void ClearAll() = 0;
    virtual void AddStatistic(const std::string& statistic_id, const std::string& memo) = 0;
};

// Makes the pop-up and its window, owned by `owner`; null when it could not be made.
using ReminderPopupMaker = std::function<std::shared_ptr<ReminderPopup>(platform::WindowHandle owner)>;
