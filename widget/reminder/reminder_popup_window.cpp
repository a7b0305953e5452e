#include "widget/reminder/reminder_popup_window.h"

std::shared_ptr<ReminderPopup> MakeReminderPopupWindow(platform::WindowHandle owner) {
    auto* window = new RemindWidgetNew(owner);
    if (!window->CreatePopup()) return nullptr;  // already deleted
    return std::make_shared<ReminderPopupWindow>(window);
}
