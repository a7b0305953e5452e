// The desktop widget's lock set through the settings, as a page's settings call sets it on a
// worker thread, beside the main window that carries the change to it: the widget's options and
// header buttons show the lock, and the widget is pinned on top or dragged by its caption as the
// lock says.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "app/shell/message_hub.h"
#include "base/config/app_config.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/support/thread_zero.h"
#include "ui/control.h"
#include "ui/option.h"
#include "widget/desktop_widget.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

// The setting stored as a worker thread of the page's calls stores it.
void SetOnAWorker(const char* value) {
    std::thread([value] { AppConfig::instance().set("locked", value); }).join();
}

TEST(WidgetLockGui, TheLockSetThroughTheSettingsShowsOnTheWidget) {
    RunOnThread0([] {
        AppConfig::instance().set("locked", "0");
        Form f;
        ASSERT_TRUE(f.hwnd);
        f.form->PlaceInWorkArea();
        f.form->Show(true, true);
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        const auto [widget, w] = ShowDeskWidget(f.form, f.hwnd);
        ASSERT_TRUE(w);
        // As the program wires the settings to its windows.
        AppConfig::instance().set_change_hook(shell::MessageHub::WidgetSwitchHook(f.hwnd));

        auto* opt_lock = dynamic_cast<ui::Option*>(widget->FindControl(u"opt_lock"));
        auto* opt_unlock = dynamic_cast<ui::Option*>(widget->FindControl(u"opt_unlock"));
        ui::Control* lock = widget->FindControl(u"lock");
        ui::Control* unlock = widget->FindControl(u"unlock");
        ASSERT_TRUE(opt_lock && opt_unlock && lock && unlock);
        std::string shown;
        // What the widget shows of its lock, and what it does with it.
        const auto state = [&] {
            const bool topmost = (platform::GetWindowLong(w, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
            const bool dragged = widget->GetCaptionRect().GetHeight() > 0;
            return std::string(opt_lock->IsSelected() ? "锁定" : "") + (opt_unlock->IsSelected() ? "解锁" : "") +
                   (lock->IsVisible() ? " lock" : "") + (unlock->IsVisible() ? " unlock" : "") +
                   (topmost ? " topmost" : "") + (dragged ? " dragged" : "");
        };
        EXPECT_EQ(state(), "解锁 lock dragged");
        for (const char* value : {"1", "0", "1"}) {
            SCOPED_TRACE(std::string("locked ") + value);
            SetOnAWorker(value);
            const std::string want = std::string(value) == "1" ? "锁定 unlock topmost" : "解锁 lock dragged";
            EXPECT_TRUE(LoopUntil([&] { return (shown = state()) == want; })) << "the widget shows " << shown;
        }

        AppConfig::instance().set_change_hook(nullptr);
        AppConfig::instance().set("locked", "0");
        platform::DestroyWindow(w);
        LoopUntil([&] { return !platform::IsWindow(w); });
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
    });
}

}  // namespace
