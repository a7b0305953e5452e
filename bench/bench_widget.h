#pragma once
// The desktop widget as the benchmarks run it: on today's lists at a fixed time, its loads on a
// worker, shown on the fake backend.

#include <ctime>
#include <memory>
#include <utility>

#include "base/message_loop.h"
#include "platform/window/window.h"
#include "widget/desktop_widget.h"
#include "widget/today_lists.h"

namespace kesto::bench {

struct ShownWidget {
    DesktopWidgetWndEx* widget = nullptr;
    desk_widget::TodayLists* lists = nullptr;
    platform::WindowHandle hwnd;
};

// The widget on lists dated `now` with its loads on `tasks`, shown; a null `hwnd` when it could
// not be made.
inline ShownWidget ShowWidget(std::time_t now, std::shared_ptr<vbase::MessageLoopProxy> tasks) {
    ShownWidget shown;
    shown.widget = new DesktopWidgetWndEx();
    auto owned = std::make_unique<desk_widget::TodayLists>([now] { return now; });
    shown.lists = owned.get();
    shown.widget->SetLists(std::move(owned));
    shown.widget->SetWaitForTesting([](int32_t, bool) {});
    shown.hwnd = shown.widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    if (!shown.hwnd) return shown;
    shown.widget->SetTaskLoop(std::move(tasks));
    platform::ShowWindow(shown.hwnd, platform::SW_SHOW);
    return shown;
}

}  // namespace kesto::bench
