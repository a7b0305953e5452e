/*
 * Both makers end in one helper that creates the window and wraps it; they differ only in where
 * the pop-up's store work runs.
 */
#include "widget/reminder/reminder_popup_window.h"

namespace {

std::shared_ptr<ReminderPopup> MakeWindow(platform::WindowHandle owner, RemindWidgetNew::Scheduler scheduler) {
    // Held raw because the window deletes itself with its native window; an owning pointer here
    // would free it twice.
    auto* window = new RemindWidgetNew(owner, std::move(scheduler));
    if (!window->CreatePopup()) return nullptr;  // already deleted
    return std::make_shared<ReminderPopupWindow>(window);
}

}  // namespace

std::shared_ptr<ReminderPopup> MakeReminderPopupWindow(platform::WindowHandle owner) {
    return MakeWindow(owner, RemindWidgetNew::DefaultScheduler());
}

ReminderPopupMaker ReminderPopupMakerWithStoreLoop(std::shared_ptr<vbase::MessageLoopProxy> store_loop) {
    return [store_loop](platform::WindowHandle owner) {
        RemindWidgetNew::Scheduler scheduler = RemindWidgetNew::DefaultScheduler();
        if (store_loop) {
            // The captured copy keeps the loop proxy alive as long as the scheduler.
            scheduler.post_work = [store_loop](vbase::Closure work) { return store_loop->PostTask(std::move(work)); };
        }
        return MakeWindow(owner, std::move(scheduler));
    };
}
