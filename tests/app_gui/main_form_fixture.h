// The main window in this process for the window tests: thread 0's loop run until a condition,
// and a main window whose page calls are recorded.

#pragma once

#include <json/reader.h>
#include <json/writer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/message_loop.h"
#include "platform/window/window.h"
#include "tests/support/wait.h"
#include "widget/desktop_widget.h"
#include "widget/today_lists.h"

namespace kesto::test {

using Calls = std::vector<std::pair<std::string, std::string>>;

// Runs thread 0's own loop, nested, until `done` or the limit: posted and delayed tasks run as in
// the program's loop (a plain iteration of the context misses posted tasks while a delayed one is
// pending). False on time-out. The limit is generous: pages load slowly on two busy cores, and a
// success returns as soon as the state holds.
inline bool LoopUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = kesto::test::kStateWait) {
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    const auto end = std::chrono::steady_clock::now() + kesto::test::WithinTheTestsBudget(limit);
    bool ok = false;
    std::function<void()> poll = [&] {
        if (done()) {
            ok = true;
            loop->QuitWhenIdle();
        } else if (std::chrono::steady_clock::now() > end) {
            loop->QuitWhenIdle();
        } else {
            loop->PostDelayed(poll, vbase::TimeDelta::OfMilliseconds(5));
        }
    };
    loop->Post(poll);
    loop->Run();
    return ok;
}

inline void LoopFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    LoopUntil([&] { return std::chrono::steady_clock::now() > end; }, span + std::chrono::seconds(1));
}

// A main window as the program makes it whose page calls go to `calls` (compact JSON text), or
// nowhere without one.
struct Form {
    explicit Form(Calls* calls = nullptr) {
        form = new CMainForm();
        form->SetPageCallerForTesting([calls](const std::string& name, const std::string& json) {
            if (!calls) return;
            Json::Value v;
            Json::Reader().parse(json, v);
            calls->emplace_back(name, Json::FastWriter().write(v));
        });
        hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
    }
    ~Form() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    }
    CMainForm* form = nullptr;
    platform::WindowHandle hwnd;
};

// The desktop widget of the main window `main` of `form`, made and shown as the program does; both
// null when it could not be made.
struct DeskWidget {
    DesktopWidgetWndEx* widget = nullptr;
    platform::WindowHandle hwnd;
};
inline DeskWidget ShowDeskWidget(CMainForm* form, platform::WindowHandle main) {
    auto* widget = new DesktopWidgetWndEx();
    widget->SetLists(std::make_unique<desk_widget::TodayLists>());
    widget->SetMainWindow(main);
    const platform::WindowHandle hwnd =
        widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    if (!hwnd) return {};
    form->SetDeskWidgetWindow(hwnd);
    platform::ShowWindow(hwnd, platform::SW_SHOW);
    return {widget, hwnd};
}

// The recorder's form of a JSON text: compact, one line.
inline std::string Line(const char* json) {
    Json::Value v;
    Json::Reader().parse(json, v);
    return Json::FastWriter().write(v);
}

}  // namespace kesto::test
