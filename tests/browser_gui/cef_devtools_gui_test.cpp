// The windowed browser control's developer tools: one inspector window of our own, opened once,
// also when asked before the browser exists, closed from code, by the user and with the control,
// and toggled by F12 through the key callback.
#include <gtest/gtest.h>

#include "tests/browser_gui/native_host.h"

namespace {

using namespace kesto::test;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

TEST(CefNativeControlGui, DevToolsOpenOnceInAWindowOfTheirOwn) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), &seen);
        // Asked before the browser exists: opened right after its creation.
        EXPECT_TRUE(control->OpenDevTools());
        EXPECT_FALSE(control->IsDevToolsOpen());
        ASSERT_TRUE(RunUntil([&] { return seen.created == 1; }));
        ASSERT_TRUE(WaitDevToolsWindows(1));
        EXPECT_TRUE(control->IsDevToolsOpen());
        EXPECT_TRUE(control->OpenDevTools());
        RunFor(std::chrono::milliseconds(100));
        ASSERT_EQ(DevToolsWindows().size(), 1u);
        EXPECT_EQ(seen.devtools, std::vector<bool>{true});
        GtkWidget* tools = DevToolsWindows()[0];
        EXPECT_EQ(tools, control->devtools_window());
        EXPECT_TRUE(RunUntil([&] {
            GtkAllocation a;
            gtk_widget_get_allocation(tools, &a);
            return a.width == 900 && a.height == 700;
        }));

        control->CloseDevTools();
        EXPECT_TRUE(WaitDevToolsWindows(0));
        EXPECT_EQ(seen.devtools, (std::vector<bool>{true, false}));

        // Closed by the user: the state follows and the tools open again on request.
        control->OpenDevTools();
        ASSERT_TRUE(WaitDevToolsWindows(1));
        gtk_window_close(GTK_WINDOW(DevToolsWindows()[0]));
        EXPECT_TRUE(WaitDevToolsWindows(0));
        EXPECT_FALSE(control->IsDevToolsOpen());
        EXPECT_EQ(seen.devtools, (std::vector<bool>{true, false, true, false}));
        control->OpenDevTools();
        EXPECT_TRUE(WaitDevToolsWindows(1));

        // The control takes its tools along.
        control.reset();
        EXPECT_TRUE(WaitDevToolsWindows(0));
    });
}

TEST(CefNativeControlGui, F12ThroughThePreKeyCallbackTogglesTheTools) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), &seen);
        CefNativeControl* c = control.get();
        int other_keys = 0;
        control->SetPreKeyEventCallback([&](vux_comp::BrowserRef, const vux_comp::KeyEvent& e, vux_comp::NativeEvent,
                                            bool*) {
            if (e.windows_key_code != 123) return ++other_keys, false;
            if (e.type == vux_comp::KEYEVENT_RAWKEYDOWN) c->IsDevToolsOpen() ? c->CloseDevTools() : (void)c->OpenDevTools();
            return true;
        });
        control->Navigate(PagePath("keys.html", "<html><body>k</body></html>"));
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends == 1; }));
        PointerTo(200, 150);
        host.window.SetFocusControl(control.get());
        Key(XK_F12);
        ASSERT_TRUE(WaitDevToolsWindows(1));
        gtk_window_present(GTK_WINDOW(host.native()));
        PointerTo(200, 150);
        host.window.SetFocusControl(nullptr);
        host.window.SetFocusControl(control.get());
        Key(XK_F12);
        EXPECT_TRUE(WaitDevToolsWindows(0));
        EXPECT_EQ(seen.devtools, (std::vector<bool>{true, false}));
        Key(XK_x);
        EXPECT_TRUE(RunUntil([&] { return other_keys >= 1; }));
    });
}

}  // namespace
