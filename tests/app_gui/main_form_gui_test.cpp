// The main window in this process on the GTK backend with the real engine: the header controls'
// page calls against a recorder, the widget switch at start, close-to-hide with its shadow, the
// developer tools, the toast and the window's placement through its port; the hide/show hot key
// through XTest and "xutils_enable_hotkeys", the page's keys, Ctrl+V of clipboard files and
// pictures, and files dragged onto the page; the message hub and the page helpers.

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "app/startup/launch_state.h"
#include "model/model_instance.h"
#include "platform/trace.h"
#include "app/shell/main_form.h"
#include "widget/reminder/reminder_popup_window.h"
#include "app/shell/main_thread.h"
#include "base/message_loop.h"
#include "base/string_util.h"
#include "browser/control/cef_control_base.h"
#include "browser/windows/shadow_wnd.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/trace.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"
#include "tests/platform/gtk_gui/fake_desktop_services.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "tests/support/model_settings.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include <X11/extensions/XTest.h>
#include "tests/support/window_manager.h"
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>

namespace {

using namespace kesto::test;

// Drives a real main window and compares what it does with what a test expects. Most cases build
// their window inside RunOnThread0 and wait with LoopUntil, because pages, timers and posted
// messages advance only while that thread's loop runs. Form swaps the page for a list of recorded
// calls, and HubForm adds a recorded reminder pop-up, so a sent message can be followed through
// the hub to both lists. A few cases leave the recorder out and load a real page. Configuration,
// hot keys, clipboard and pending payload are shared by the whole process, so tests set what they
// need first.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

using Calls = std::vector<std::pair<std::string, std::string>>;

// Runs thread 0's own loop, nested, until `done` or the limit: posted and delayed tasks run as in
// the program's loop (a plain iteration of the context misses posted tasks while a delayed one is
// pending). False on time-out.
bool LoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The loop of the calling thread is used, so the caller must be on a thread that has one. The
    // tests meet this by calling from inside RunOnThread0.
    vbase::MessageLoop* loop = vbase::MessageLoop::current();
    // Held until the function returns: the test body is still on the stack when Run starts below,
    // and the nested loop has to be allowed to take further tasks meanwhile.
    vbase::MessageLoop::ScopedNestableTaskAllower allow(loop);
    // The steady clock keeps the limit right even if the wall clock is changed during a wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    bool ok = false;
    // Each turn does exactly one thing, quit or post the next turn, so no poll is left pending
    // after the turn that quits. That matters because the function refers to locals of this call,
    // itself included, which are gone once Run has returned.
    std::function<void()> poll = [&] {
        // The condition is asked before the clock, so a state that comes true just at the limit
        // still counts as success. The limit is looked at only when a poll runs, so one long task
        // can stretch the wait beyond it.
        if (done()) {
            ok = true;
            loop->QuitWhenIdle();
        } else if (std::chrono::steady_clock::now() > end) {
            loop->QuitWhenIdle();
        } else {
            // The pause of 5 ms leaves the loop free for the work being waited for. The condition
            // is therefore called many times and should only look at state, not change it.
            loop->PostDelayed(poll, vbase::TimeDelta::OfMilliseconds(5));
        }
    };
    // The first poll is posted rather than called, so that a condition which already holds still
    // quits a loop that is running. Called before Run, the quit would come too early.
    loop->Post(poll);
    loop->Run();
    return ok;
}

void LoopFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    // The condition is the passing of time itself, and the limit lies one second later so that the
    // condition ends the wait, not the time-out. For 200 ms the poll succeeds just after 200 and
    // the limit would be 1200. The result is of no interest and is dropped.
    LoopUntil([&] { return std::chrono::steady_clock::now() > end; }, span + std::chrono::seconds(1));
}

// A main window whose page calls go to `calls` (compact JSON text).
struct Form {
    // The list is kept by pointer and written to whenever the window calls the page, also during
    // destruction. Declare it before the Form, as the tests do, so that it is destroyed after it.
    explicit Form(Calls* calls) {
        form = new CMainForm();
        // The recorder is installed before Create, so page calls made while the window is being
        // built are caught as well. The first test relies on this when it expects an empty list
        // right after the start.
        form->SetPageCallerForTesting([calls](const std::string& name, const std::string& json) {
            Json::Value v;
            // Parsing and writing again gives one spelling for equal JSON: keys come out sorted,
            // without spaces, and with a newline at the end. So {"type":"menu_set", "dd":"hide"}
            // is stored as {"dd":"hide","type":"menu_set"} plus the newline, which Line produces
            // for the expected side too.
            Json::Reader().parse(json, v);
            calls->emplace_back(name, Json::FastWriter().write(v));
        });
        // The window is created but not shown; a test that needs it visible calls Show itself. A
        // failed creation leaves an empty handle, which is why tests assert on hwnd first.
        hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
    }
    ~Form() {
        // A test may have destroyed the window already, so the handle is checked first. This also
        // runs when an ASSERT leaves the test's lambda early, so a failed case does not leave its
        // window to the next one.
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        // The loop runs until the handle is really gone, which lets work posted during the
        // destruction finish while the objects of the test still exist.
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    }
    // The struct destroys the window but does not delete this object, so the pointer should not be
    // used once the window is gone.
    CMainForm* form = nullptr;
    platform::WindowHandle hwnd;
};


// The recorder's form of a JSON text: compact, one line.
std::string Line(const char* json) {
    // The same parse and write as in the recorder. Expected texts may therefore be typed with any
    // key order or spacing, but one compared without this function needs the final newline, as
    // "{}\n" does.
    Json::Value v;
    Json::Reader().parse(json, v);
    return Json::FastWriter().write(v);
}

TEST(MainFormGui, WidgetSwitchTickedAtStartWithoutAPageCall) {
    for (const char* value : {"1", "0", ""}) {
        // Set before the window is made, because the switch takes its state from the configuration
        // at the start. Of the three values only "1" ticks it.
        AppConfig::instance().set("show_deskwidget", value);
        RunOnThread0([&] {
            Calls calls;
            Form f(&calls);
            ASSERT_TRUE(f.hwnd);
            EXPECT_EQ(f.form->desktop().WidgetSwitch(), std::string(value) == "1") << value;
            EXPECT_TRUE(calls.empty());
            // Setting it through the port raises no selection event either.
            f.form->desktop().SetWidgetSwitch(!f.form->desktop().WidgetSwitch());
            // The list is still empty after the state was flipped by code: only a user's action on
            // the switch is meant to be told to the page, otherwise a change coming from the page
            // would be echoed to it.
            EXPECT_TRUE(calls.empty());
        });
    }
    // The configuration belongs to the process, not to the window, so the key must not keep the
    // last value of the loop by accident.
    AppConfig::instance().set("show_deskwidget", "");
}

TEST(MainFormGui, HeaderControlsCallThePage) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        ASSERT_NE(f.form->browser_control(), nullptr);  // "CefControl" made by the window
        const std::string hide = Line(R"({"dd":"hide","type":"menu_set"})");
        // A row is one event on one control and the page calls it must cause, in order. The menu
        // button answers the release of the button, not the click, while the other three first
        // hide the page's menu and then open their own view, so their rows hold two calls.
        struct Case {
            const char16_t* control;
            ui::EventKind kind;
            Calls want;
        } cases[] = {
            {u"btn_menu", ui::EventKind::Click, {}},
            {u"btn_menu", ui::EventKind::ButtonUp, {{"jsf_menu_event", Line(R"({"type":"menu_set"})")}}},
            {u"btn_settings", ui::EventKind::Click, {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"set"})")}}},
            {u"btn_feedback", ui::EventKind::Click,
             {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"feedback"})")}}},
            {u"btn_kefu", ui::EventKind::Click, {{"jsf_menu_event", hide}, {"jsf_menu_event", Line(R"({"type":"customer"})")}}},
        };
        for (const Case& c : cases) {
            // Cleared for each row, so a call left by one control cannot satisfy or spoil the next
            // row.
            calls.clear();
            ui::Control* control = f.form->FindControl(c.control);
            ASSERT_NE(control, nullptr) << vbase::Utf16ToUtf8(c.control);
            control->SendEvent(c.kind);
            EXPECT_EQ(calls, c.want) << vbase::Utf16ToUtf8(c.control) << " " << static_cast<int>(c.kind);
        }

        // The application pop-up: the pointer on the button opens it, a click while open changes
        // nothing, the hub's close closes it, a click opens it again.
        ui::Control* app = f.form->FindControl(u"btn_app");
        ASSERT_NE(app, nullptr);
        // The page places the pop-up below the button: x is the button's left edge as laid out
        // here, so it is read and not written as a number, while y is a constant 32.
        const int x = app->GetPos().left;
        const std::string qr = Line((R"({"x":)" + std::to_string(x) + R"(,"y":32})").c_str());
        calls.clear();
        app->SendEvent(ui::EventKind::MouseEnter);
        // On entering, the menu is hidden first and the pop-up event follows. The click further
        // down gives the same two calls in the opposite order, so the two lists cannot be shared.
        EXPECT_EQ(calls, (Calls{{"jsf_menu_event", hide}, {"jsf_app_qrcode_event", qr}}));
        // The counter goes up on every change of the pop-up, opening and closing alike: 1 after
        // the pointer entered, still 1 after the click while open, 2 after the close and 3 after
        // the click that opens it again.
        EXPECT_EQ(f.form->qr_popup_count(), 1);
        calls.clear();
        app->SendEvent(ui::EventKind::Click);
        EXPECT_EQ(f.form->qr_popup_count(), 1);
        EXPECT_TRUE(calls.empty());  // the button's own handler stops the click
        calls.clear();
        f.form->CloseAppQrPopup();
        EXPECT_EQ(f.form->qr_popup_count(), 2);
        // Closing sends the same event with the same position as opening; the payload alone does
        // not tell the two apart.
        EXPECT_EQ(calls, (Calls{{"jsf_app_qrcode_event", qr}}));
        calls.clear();
        app->SendEvent(ui::EventKind::Click);
        EXPECT_EQ(f.form->qr_popup_count(), 3);
        EXPECT_EQ(calls, (Calls{{"jsf_app_qrcode_event", qr}, {"jsf_menu_event", hide}}));
    });
}

// Two of the header's page calls end to end: the window's browser control on a page of the
// resources folder that registers the two page functions and reports each call on the console.
TEST(MainFormGui, HeaderCallsReachTheMainPage) {
    RunOnThread0([] {
        // No recorder is set here, since it would take the calls away from the browser. The window
        // is made by hand and must be destroyed by hand at the end.
        auto* form = new CMainForm();
        const platform::WindowHandle hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        ASSERT_TRUE(hwnd);
        vux_comp::CefControlBase* browser = form->browser_control();
        ASSERT_NE(browser, nullptr);
        std::vector<std::string> lines;
        // The second argument is the text of the console line. The list receives everything the
        // page logs, so it also serves as the signal that the page is ready.
        browser->SetConsoleMessageCallback(
            [&](int, const std::string& message, const std::string&, int) { lines.push_back(message); });
        // The window's own navigation comes once its browser exists; the fixture page after it.
        ASSERT_TRUE(LoopUntil([&] { return !browser->url().empty(); }));
        const std::filesystem::path page = EngineEnvironment::res_ / "header_calls.html";
        // The page logs 'ready' after both registrations, so a header event sent after that line
        // finds its function. Each function writes its tag and its argument as JSON, which turns a
        // call into a line that can be compared.
        write_file(page, R"(<html><head><script>
            function report(tag) { return function (p) { console.warn(tag + ':' + JSON.stringify(p)); return {}; }; }
            VuxCefWebInstance.register('jsf_menu_event', report('menu'));
            VuxCefWebInstance.register('jsf_app_qrcode_event', report('qr'));
            console.warn('ready');
            </script></head><body>main</body></html>)");
        browser->Navigate(page.string());
        ASSERT_TRUE(LoopUntil([&] { return std::find(lines.begin(), lines.end(), "ready") != lines.end(); }));
        // Drops 'ready' and whatever the earlier page logged, so that the list holds only the
        // lines of the two header events.
        lines.clear();
        form->FindControl(u"btn_settings")->SendEvent(ui::EventKind::Click);
        ui::Control* app = form->FindControl(u"btn_app");
        app->SendEvent(ui::EventKind::MouseEnter);
        // JSON.stringify adds no spaces, so the expected line can be built by hand. With the
        // button at 1000 it would read qr:{"x":1000,"y":32}.
        const std::string qr = "qr:{\"x\":" + std::to_string(app->GetPos().left) + ",\"y\":32}";
        const std::vector<std::string> want = {R"(menu:{"dd":"hide","type":"menu_set"})", R"(menu:{"type":"set"})",
                                               R"(menu:{"dd":"hide","type":"menu_set"})", qr};
        // Calls cross to the page asynchronously, so the test waits for four lines, two from the
        // settings click and two from the pointer. The full comparison follows separately to show
        // the actual lines when it fails.
        EXPECT_TRUE(LoopUntil([&] { return lines.size() >= want.size(); }));
        EXPECT_EQ(lines, want);
        platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    });
}

// A start's window paints its frame before its view exists: clicks on the header in between
// reach no page and break nothing, and the view, the page's registration and its load follow
// the first frame.
TEST(MainFormGui, TheFrameComesFirstAndTheViewAndPageFollowIt) {
    RunOnThread0([] {
        auto* form = new CMainForm();
        // Must be set before Create, which would otherwise make the view at once.
        form->SetDeferUntilFirstPaint(true);
        const platform::WindowHandle hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        ASSERT_TRUE(hwnd);
        vux_comp::CefControlBase* browser = form->browser_control();
        ASSERT_NE(browser, nullptr);
        // The views placed in the window (the engine's widgets in its child container).
        auto views = [&] {
            // The container hands out a new list of borrowed widgets: the list is freed, the
            // widgets are not.
            GList* children = gtk_container_get_children(GTK_CONTAINER(platform::gtk::ChildContainer(hwnd)));
            const guint n = g_list_length(children);
            g_list_free(children);
            return n;
        };
        // The browser control exists from the creation on, but the container is still empty. The
        // control and its view are two different things, and the following checks depend on that.
        EXPECT_EQ(views(), 0u);
        form->Show(true, true);
        for (const char16_t* name : {u"btn_settings", u"btn_feedback", u"btn_kefu", u"btn_menu", u"btn_widget"}) {
            ui::Control* control = form->FindControl(name);
            ASSERT_NE(control, nullptr);
            // These clicks are sent directly, before the loop has had a turn, so they hit the
            // window in the state between Show and its first frame. Passing means that nothing
            // crashes and, as checked below, that no view is made early.
            control->SendEvent(ui::EventKind::Click);
        }
        form->FindControl(u"btn_app")->SendEvent(ui::EventKind::MouseEnter);
        EXPECT_EQ(views(), 0u) << "the view came before the first frame";
        EXPECT_EQ(browser->GetBrowserWindow(), nullptr);
        // The first frame shows the header's colour at once.
        ASSERT_TRUE(LoopUntil([&] {
            cairo_surface_t* backing = platform::GetWindowSurface(hwnd);
            if (!backing) return false;
            // Cairo may hold back drawing, so the surface has to be flushed before its memory is
            // read directly.
            cairo_surface_flush(backing);
            const unsigned char* data = cairo_image_surface_get_data(backing);
            if (!data) return false;
            // Reads the point x = 20, y = 16: sixteen rows of stride bytes down, then twenty
            // pixels of four bytes. The top byte is masked off below because it holds alpha or
            // nothing, depending on the surface's format.
            const uint32_t pixel = *reinterpret_cast<const uint32_t*>(data + 16 * cairo_image_surface_get_stride(backing) + 20 * 4);
            return (pixel & 0xFFFFFF) == 0x3A6EA5;
        })) << "the header was not painted";
        // Asked only after the header's colour was seen, so together the two waits establish the
        // order: frame first, view second. The page's address comes last, since loading needs the
        // view.
        EXPECT_TRUE(LoopUntil([&] { return browser->GetBrowserWindow() != nullptr; })) << "no view after the frame";
        EXPECT_EQ(views(), 1u);
        EXPECT_TRUE(LoopUntil([&] { return !browser->url().empty(); })) << "the main page was not loaded";
        platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    });
}

// A window of the menu's class; any installed skin will do.
class MenuStandIn : public ui::WindowImplBase {
public:
    // The class name is what makes this window count as the menu. The folder and file below only
    // give it a layout to load, and their content plays no part in the test.
    std::u16string WindowClassName() const override { return u"MenuWnd"; }
    std::u16string GetSkinFolder() override { return u"toast"; }
    std::u16string GetSkinFile() override { return u"toast.xml"; }
};

TEST(MainFormGui, ThePointerOnTheApplicationButtonHidesTheWindowsMenu) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        // The same menu is tried once without an owner and once owned by the main window. Only the
        // owned one may be hidden: a menu of the same class that belongs to something else must
        // stay.
        for (const bool owned : {false, true}) {
            auto* menu = new MenuStandIn;
            const platform::WindowHandle m =
                menu->Create(owned ? f.hwnd : platform::WindowHandle(), u"menu", platform::WS_POPUP, 0, false);
            ASSERT_TRUE(m);
            menu->Show(true, false);
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m); }));
            f.form->FindControl(u"btn_app")->SendEvent(ui::EventKind::MouseEnter);
            // Checked without running the loop, so the hiding has to happen within the handling of
            // the pointer event itself.
            EXPECT_EQ(platform::IsWindowVisible(m), !owned) << owned;
            // Puts the pop-up back to closed, so that the second round's pointer event opens it
            // again and takes the same path as the first.
            f.form->CloseAppQrPopup();
            platform::DestroyWindow(m);
        }
    });
}

TEST(MainFormGui, TheDeveloperToolsButtonTogglesTheInspector) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        vux_comp::CefControlBase* browser = f.form->browser_control();
        ASSERT_NE(browser, nullptr);
        ui::Control* button = f.form->FindControl(u"btn_dev_tool");
        ASSERT_NE(button, nullptr);
        button->SendEvent(ui::EventKind::Click);
        // Opening and closing the inspector both take time in the engine, so each state is waited
        // for before the next click. Clicking twice at once would test neither.
        EXPECT_TRUE(LoopUntil([&] { return browser->IsDevToolsOpen(); }));
        button->SendEvent(ui::EventKind::Click);
        EXPECT_TRUE(LoopUntil([&] { return !browser->IsDevToolsOpen(); }));
    });
}

TEST(MainFormGui, AToastShowsOverTheWindow) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        f.form->Show(true, true);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        f.form->main_window_bridge().ShowToast(u"Saved");
        // The toast is a top-level window of its own, found by its class name because the call
        // that shows it returns no handle.
        const platform::WindowHandle toast = platform::FindWindow(u"Toast");
        ASSERT_TRUE(toast);
        EXPECT_TRUE(RunUntil([&] { return platform::IsWindowVisible(toast); }));
        platform::Rect w, t;
        platform::GetWindowRect(f.hwnd, &w);
        platform::GetWindowRect(toast, &t);
        // The sums are twice the centres, which avoids halving odd numbers. A difference of up to
        // 2 in the sum allows the centres to be one pixel apart, the rounding that arises when the
        // sizes differ in parity.
        EXPECT_NEAR(t.left + t.right, w.left + w.right, 2);
        EXPECT_NEAR(t.top + t.bottom, w.top + w.bottom, 2);
        platform::DestroyWindow(toast);
    });
}

// The initial and minimum tracking sizes on the X screen the program runs on (its work area, with
// no panels, is the whole screen); ctest runs this case on each screen of the table.
TEST(MainFormGui, SizesFollowTheWorkArea) {
    // On the screen 768 high the minimum height is the whole work area, 768, and lies above the
    // initial 740. On the two taller screens both heights are 813. The width is 1275 throughout,
    // also on the screen only 1280 wide.
    struct Case {
        int32_t work_cx, work_cy;
        shell::WindowSize size, min_track;
    };
    const Case cases[] = {
        {1366, 768, {1275, 740}, {1275, 768}},
        {1920, 1080, {1275, 813}, {1275, 813}},
        {1280, 1024, {1275, 813}, {1275, 813}},
    };
    RunOnThread0([&] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        // The size of the work area is asked from the monitor, so the same case can run on
        // differently sized screens and picks its own row. With a size that has no row the test is
        // skipped, not failed.
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(
            platform::MonitorFromWindow(f.hwnd, platform::MONITOR_DEFAULTTONEAREST), &monitor));
        const int32_t cx = monitor.work.right - monitor.work.left;
        const int32_t cy = monitor.work.bottom - monitor.work.top;
        const Case* c = nullptr;
        for (const Case& k : cases)
            if (k.work_cx == cx && k.work_cy == cy) c = &k;
        if (!c) GTEST_SKIP() << "no sizes for a work area of " << cx << "x" << cy;
        platform::Rect r;
        platform::GetWindowRect(f.hwnd, &r);
        EXPECT_EQ((shell::WindowSize{r.right - r.left, r.bottom - r.top}), c->size);
        platform::MinMaxInfo info{};
        // The window is asked in the way a resize would ask it: the message carries a pointer to
        // the structure and the handler fills it in. The structure starts zeroed, so an unanswered
        // message would show as 0 x 0.
        platform::SendMessage(f.hwnd, platform::WM_GETMINMAXINFO, 0, reinterpret_cast<platform::LParam>(&info));
        EXPECT_EQ((shell::WindowSize{info.min_track_size.x, info.min_track_size.y}), c->min_track);
    });
}

TEST(MainFormGui, CloseHidesAndThePortPlacesTheWindow) {
    RunOnThread0([] {
        // A shadow window is made only where a compositor runs.
        kesto::test::ScopedCompositor compositor;
        ASSERT_TRUE(compositor.Runs()) << "xcompmgr is not installed";
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        f.form->Show(true, true);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        vux_comp::ShadowWnd* shadow = f.form->GetShadow();
        ASSERT_NE(shadow, nullptr);
        // The handle is kept apart from the object, so that the later checks can still ask about
        // the shadow window if it were destroyed.
        const platform::WindowHandle s = shadow->GetHWND();
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(s); }));
        // The window manager's close (and Alt+F4) only hides the window, and its shadow with it.
        platform::PostMessage(f.hwnd, platform::WM_CLOSE, 0, 0);
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        EXPECT_TRUE(platform::IsWindow(f.hwnd));
        EXPECT_FALSE(platform::IsWindowVisible(s));
        // The condition never holds, so this simply runs the loop for 400 ms. A shadow that was
        // closing instead of hiding would be destroyed by then, and the next line would notice.
        LoopUntil([] { return false; }, std::chrono::milliseconds(400));  // past a closing fade
        ASSERT_TRUE(platform::IsWindow(s));
        f.form->Show(true, false);
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(s); }));

        // The window's own Close() fades its root out before WM_CLOSE: hidden instead, the window
        // comes back with its root and at full opacity.
        f.form->Close(1);
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        LoopUntil([] { return false; }, std::chrono::milliseconds(600));  // past any fade
        f.form->Show(true, true);
        EXPECT_TRUE(LoopUntil([&] { return f.form->GetRoot()->IsVisible() && f.form->GetAlpha() == 255; }))
            << f.form->GetAlpha();

        // The arguments are position and size while the port answers with edges: 10 + 1300 gives
        // the right edge 1310, and 20 + 850 gives the bottom edge 870.
        f.form->main_window_bridge().MoveWindow(10, 20, 1300, 850);
        const bridge::MainWindowPort::Rect want{10, 20, 1310, 870};
        EXPECT_TRUE(LoopUntil([&] { return f.form->main_window_bridge().GetWindowRect() == want; }));
    });
}

// ---- the hot key, the page's keys, the clipboard and drags

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The key events are made by the X server itself, so they pass through key grabs as typed keys do;
// an event sent to the window would not test the hot key.
void PressCtrlAltY() {
    Display* d = XDisplay();
    const KeyCode keys[] = {XKeysymToKeycode(d, GDK_KEY_Control_L), XKeysymToKeycode(d, GDK_KEY_Alt_L),
                            XKeysymToKeycode(d, GDK_KEY_y)};
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    // Released in reverse order, the letter before its modifiers, so that no modifier stays
    // pressed for the tests that follow.
    for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
    // The requests are only buffered until now. The caller must then run the loop to see any
    // effect, as the function does not wait.
    XFlush(d);
}

// The page functions of one group, called as the page would.
struct Functions : bridge::Registrar {
    // Takes the place of the browser's own registration and keeps the functions in a map. A name
    // registered twice keeps the later function.
    bool Register(const std::string& name, vux_comp::NativeFunction fn) override {
        fns[name] = std::move(fn);
        return true;
    }
    // The answer may come at once or from a later task, so the loop runs until it is there. A
    // delivered answer begins with "true " or "false " and so is never empty; an empty result
    // means that the wait ran out. A successful call reads "true 0 OK". A name that was not
    // registered throws from at().
    std::string Call(const std::string& name, const std::string& params) {
        std::string answer;
        fns.at(name)(params, [&](bool ok, const std::string& json) {
            Json::Value v;
            Json::Reader().parse(json, v);
            answer = std::string(ok ? "true " : "false ") + std::to_string(v["ec"].asInt()) + " " + v["desc"].asString();
        });
        LoopUntil([&] { return !answer.empty(); });
        return answer;
    }
    std::map<std::string, vux_comp::NativeFunction> fns;
};

TEST(MainFormGui, HideShowHotKeyAgainstAnotherClientHoldingIt) {
    HotKeyConfig::reset_for_testing();
    // With the file gone and the cached copy dropped, the window starts as on a first run, and the
    // existence check below can show that it wrote the defaults.
    std::filesystem::remove(HotKeyConfig::path());
    RunOnThread0([] {
        // Another X client holds Ctrl+Alt+Y before the window starts: the window goes on without it.
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        const int y_code = XKeysymToKeycode(other, GDK_KEY_y);
        XGrabKey(other, y_code, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
        // Waits until the server has handled the grab. A mere flush would leave it open which of
        // the two connections is served first.
        XSync(other, False);
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        EXPECT_FALSE(f.form->desktop().hide_show_hot_key().registered());
        // The failed grab must not stop the rest of the start, so the configuration file is
        // expected although the key is not registered.
        EXPECT_TRUE(std::filesystem::exists(HotKeyConfig::path()));  // the defaults were written

        Functions find;
        bridge::RegisterXFindFunctions(find, *f.form);
        // Twice: the same keys after a failed grab are grabbed again, and fail again.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(find.Call("xutils_enable_hotkeys", R"({"enable":["hide_or_show"]})"),
                      "true 777 在注册“隐藏/显示主窗口热键”热键时发生了错误" + std::to_string(EBUSY))
                << i;
        XUngrabKey(other, y_code, ControlMask | Mod1Mask, DefaultRootWindow(other));
        // The release has to have reached the server before the next call tries the same keys on
        // the other connection.
        XSync(other, False);
        XCloseDisplay(other);
        EXPECT_EQ(find.Call("xutils_enable_hotkeys", R"({"enable":["hide_or_show"]})"),
                  "true 0 OK");
        EXPECT_TRUE(f.form->desktop().hide_show_hot_key().registered());

        // The key toggles the window.
        f.form->Show(true, true);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        // Hides the visible window; the second press shows it again. Waiting between the two
        // matters, because the toggle depends on whether the window is visible when the key
        // arrives.
        PressCtrlAltY();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        PressCtrlAltY();
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        // Turned off, the key still belongs to us but does nothing.
        EXPECT_EQ(find.Call("xutils_enable_hotkeys", R"({"enable":["search"]})"), "true 0 OK");
        PressCtrlAltY();
        // Nothing is supposed to happen, so there is no state to wait for; the pause gives a wrong
        // reaction the time to show up.
        LoopFor(std::chrono::milliseconds(200));
        EXPECT_TRUE(platform::IsWindowVisible(f.hwnd));
        EXPECT_TRUE(f.form->desktop().hide_show_hot_key().registered());
    });
    // The configuration read here would otherwise stay in memory for the next test of the process.
    HotKeyConfig::reset_for_testing();
}

// Builds the event the browser passes on before the page sees a key. The code is a Windows virtual
// key, equal to the capital letter: 0x59 is Y, 0x46 is F and 86 is V.
vux_comp::KeyEvent RawKey(int32_t code, uint32_t modifiers) {
    vux_comp::KeyEvent e;
    e.type = vux_comp::KEYEVENT_RAWKEYDOWN;
    e.windows_key_code = code;
    e.modifiers = modifiers;
    return e;
}
constexpr uint32_t kCtrl = vux_comp::EVENTFLAG_CONTROL_DOWN;
constexpr uint32_t kAlt = vux_comp::EVENTFLAG_ALT_DOWN;

void Offer(const char* target, const std::string& text) {
    // Static because GTK asks for the data later, when somebody reads the clipboard, and the
    // callback has no captures to hold it. A new offer overwrites the text of the previous one.
    static std::string offered;
    offered = text;
    GtkTargetEntry entry{const_cast<gchar*>(target), 0, 0};
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &entry, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            // The 8 is the width of one unit in bits, so the length is counted in bytes. The
            // requested target is handed back as the type of the data.
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(offered.data()), static_cast<gint>(offered.size()));
        },
        nullptr, nullptr);
}

TEST(MainFormGui, PageKeysPasteOfClipboardFilesAndPictures) {
    // The key combinations come from the configuration, so the defaults are forced here; the test
    // would fail with a combination changed by an earlier case.
    HotKeyConfig::reset_to_defaults();
    kesto::test::TempDir dir;
    std::ofstream(dir / "a b.txt") << "a";
    std::ofstream(dir / "c.png") << "c";
    std::filesystem::create_directory(dir / "folder");
    // The space in the first name is deliberate for the check: it becomes %20 in the URI and must
    // come back as a space in the path.
    const std::string a = (dir / "a b.txt").string(), c = (dir / "c.png").string();
    RunOnThread0([&] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        // The page's own hot keys.
        EXPECT_TRUE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(0x59, kCtrl | kAlt), nullptr, nullptr));
        EXPECT_TRUE(calls.empty());
        EXPECT_TRUE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(0x46, kCtrl), nullptr, nullptr));
        EXPECT_EQ(calls, (Calls{{"jsf_key_event", Line(R"({"type":"search"})")}}));
        calls.clear();
        f.form->ShowMask(true);
        // Under the mask the same key is neither used nor reported to the page. The list was
        // cleared just before, so the empty check after the mask is lifted covers this press.
        EXPECT_FALSE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(0x46, kCtrl), nullptr, nullptr));
        f.form->ShowMask(false);
        EXPECT_TRUE(calls.empty());

        // Two files and a folder: two calls in the clipboard's order; the page gets its paste too.
        gchar* ua = g_filename_to_uri(a.c_str(), nullptr, nullptr);
        gchar* uc = g_filename_to_uri(c.c_str(), nullptr, nullptr);
        gchar* ud = g_filename_to_uri((dir / "folder").c_str(), nullptr, nullptr);
        // The order is picture file, folder, text file, web address. Only local files may remain,
        // in this order, so the expected list is c, a: neither sorted nor in order of creation.
        Offer("text/uri-list", std::string(uc) + "\r\n" + ud + "\r\n" + ua + "\r\nhttp://x.org/\r\n");
        g_free(ua);
        g_free(uc);
        g_free(ud);
        // The list becomes empty when the change notice arrives. Reading earlier could have its
        // result wiped by that late notice, which is also why the loop runs a little longer below.
        ASSERT_TRUE(LoopUntil([&] { return f.form->desktop().ClipboardListEmpty(); }));
        LoopFor(std::chrono::milliseconds(100));  // the change notice has passed
        // "os_read_clipboard"'s road: from a worker, through thread 0.
        bool done = false, read = false;
        std::thread worker([&] {
            read = f.form->desktop().ReadClipboardFiles();
            done = true;
        });
        // The worker needs thread 0 to fetch the clipboard, so this thread must keep its loop
        // running until the worker is done. Joining straight away would block both for good.
        LoopUntil([&] { return done; });
        worker.join();
        EXPECT_TRUE(read);
        int64_t change = 0;
        EXPECT_EQ(f.form->desktop().ClipboardPaths(change), (std::vector<std::string>{c, a}));
        EXPECT_GT(change, 0);
        // Pastes before the next change send the same items.
        for (int paste = 0; paste < 2; ++paste) {
            // The second round shows that a paste does not consume the list. False is returned so
            // that the page handles Ctrl+V as well; the files go to it as separate calls.
            calls.clear();
            EXPECT_FALSE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(86, kCtrl), nullptr, nullptr));
            ASSERT_EQ(calls.size(), 2u) << paste;
            Json::Value first, second;
            Json::Reader().parse(calls[0].second, first);
            Json::Reader().parse(calls[1].second, second);
            EXPECT_EQ(calls[0].first, "jsf_add_file_to_editor_event");
            EXPECT_EQ(first["message"].asString(), c);
            EXPECT_EQ(second["message"].asString(), a);
        }

        // A picture: a BMP of the same size in the clipboard folder, gone at the next change.
        GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 41, 17);
        gdk_pixbuf_fill(picture, 0x20a040ff);
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
        g_object_unref(picture);
        ASSERT_TRUE(LoopUntil([&] { return f.form->desktop().ClipboardListEmpty(); }));
        LoopFor(std::chrono::milliseconds(100));
        done = false;
        std::thread reader([&] {
            read = f.form->desktop().ReadClipboardFiles();
            done = true;
        });
        LoopUntil([&] { return done; });
        reader.join();
        ASSERT_TRUE(read);
        const std::vector<std::string> pics = f.form->desktop().ClipboardPaths(change);
        ASSERT_EQ(pics.size(), 1u);
        // A search limited to position 0 finds the folder only as a prefix, so the result 0 means
        // that the path begins with the clipboard folder.
        EXPECT_EQ(pics[0].rfind(AppConfig::instance().get_clipboard_dir(), 0), 0u) << pics[0];
        EXPECT_EQ(std::filesystem::path(pics[0]).extension(), ".bmp");
        GdkPixbuf* back = gdk_pixbuf_new_from_file(pics[0].c_str(), nullptr);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(gdk_pixbuf_get_width(back), 41);
        EXPECT_EQ(gdk_pixbuf_get_height(back), 17);
        g_object_unref(back);
        calls.clear();
        EXPECT_FALSE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(86, kCtrl), nullptr, nullptr));
        ASSERT_EQ(calls.size(), 1u);
        // Replacing the picture by text is the next change: the list empties, and the temporary
        // BMP has to be deleted along with it. The path was copied out before, so it can still be
        // checked.
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "text", -1);
        EXPECT_TRUE(LoopUntil([&] { return f.form->desktop().ClipboardListEmpty(); }));
        EXPECT_FALSE(std::filesystem::exists(pics[0]));
        // Text only: nothing for the editor, and the failure goes to stderr.
        calls.clear();
        EXPECT_FALSE(f.form->desktop().OnPreKeyEvent(nullptr, RawKey(86, kCtrl), nullptr, nullptr));
        EXPECT_TRUE(calls.empty());
    });
    HotKeyConfig::reset_for_testing();
}

TEST(MainFormGui, FilesDraggedOntoThePage) {
    kesto::test::TempDir dir;
    std::ofstream(dir / "n.txt") << "n";
    std::filesystem::create_directory(dir / "sub");
    const std::string file = (dir / "n.txt").string(), folder = (dir / "sub").string();
    RunOnThread0([&] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        vux_comp::DragData files;
        // The folder exists and is dropped from the list, while gone.txt does not exist and is
        // kept. The result is therefore n.txt and gone.txt, which shows that folders are filtered,
        // not missing files.
        files.file_names = {folder, file, (dir / "gone.txt").string()};
        EXPECT_FALSE(f.form->desktop().OnBrowserDragEnter(nullptr, files, vux_comp::DRAG_OPERATION_COPY));
        vux_comp::DragData link;
        link.is_link = true;
        link.link_url = "https://example.org/";
        // True refuses the drag, false lets it go on to the page. The text fragment below is
        // refused too, although its content happens to be the path of a real file.
        EXPECT_TRUE(f.form->desktop().OnBrowserDragEnter(nullptr, link, vux_comp::DRAG_OPERATION_COPY));
        vux_comp::DragData text;
        text.is_fragment = true;
        text.fragment_text = file;
        EXPECT_TRUE(f.form->desktop().OnBrowserDragEnter(nullptr, text, vux_comp::DRAG_OPERATION_COPY));
        EXPECT_FALSE(f.form->desktop().OnBrowserDragEnter(nullptr, vux_comp::DragData{}, 0));
        // The three drags since then have not touched the stored list. Taking it also empties it,
        // as the second call shows, so one drop cannot be delivered twice.
        EXPECT_EQ(f.form->desktop().TakeDroppedFiles(), (std::vector<std::string>{file, (dir / "gone.txt").string()}));
        EXPECT_TRUE(f.form->desktop().TakeDroppedFiles().empty());
        // The window's own drop target: mode 1 and ".txt;.png".
        uint32_t effect = 0;
        // Starts here so that the trace holds only the two lines of the drop target; the
        // comparison below is against the whole text, not a part of it.
        platform::ScopedTraceCapture trace;
        EXPECT_EQ(f.form->desktop().drop_target().DragEnter({true, {file}, false, ""}, 5, 6, &effect), 1);
        EXPECT_EQ(effect, WinCore::kDropEffectCopy);
        EXPECT_EQ(f.form->desktop().drop_target().Drop(5, 6, &effect), 1);
        EXPECT_EQ(trace.text(),
                  "+++++++++++++++++++++++++++++++++++++++++++++++OnDragEnter ptx=5 pty=6\r\n"
                  "+++++++++++++++++++++++++++++++++++++++++++++++OnDrop ptx=5 pty=6\r\n");
    });
}

// ---- the hub


// The reminder pop-up's operations, recorded; it shows itself as the real one does.
class RecordingPopup : public ReminderPopup {
public:
    bool IsVisible() override { return visible; }
    void AddTodoNotice(const std::u16string& id, const std::u16string&, const std::u16string&) override {
        // Only the id is kept, because the tests ask which reminder arrived and in what order.
        // Showing the pop-up here matters for the statistic, which depends on its change from
        // hidden to visible.
        calls.push_back("AddTodoNotice " + vbase::Utf16ToUtf8(id));
        visible = true;
    }
    void AddClockinNotice(const std::string& id, const std::string& icon, const std::u16string&, const std::string&,
                          bool show) override {
        calls.push_back("AddClockinNotice " + id + " " + icon + (show ? " show" : ""));
        // A check-in notice may ask to stay in the background, but it never hides a pop-up that is
        // already up.
        visible = visible || show;
    }
    void RefreshClockinCard(const std::string& id, int64_t mode) override {
        calls.push_back("RefreshClockinCard " + id + " " + std::to_string(mode));
    }
    void RemoveClockinCard(const std::string& id) override { calls.push_back("RemoveClockinCard " + id); }
    void RemoveTodoNotice(const std::u16string& id, int32_t reason) override {
        calls.push_back("RemoveTodoNotice " + vbase::Utf16ToUtf8(id) + " " + std::to_string(reason));
    }
    void ClearAll() override { calls.push_back("ClearAll"); }
    void AddStatistic(const std::string& id, const std::string& memo) override {
        calls.push_back("AddStatistic " + id + " " + memo);
    }
    std::vector<std::string> calls;
    bool visible = false;
};

// A plain window standing for the login window or the desktop widget: it records what it gets.
struct OtherWindow {
    OtherWindow() {
        platform::WindowClass c;
        c.name = u"KestoHubTestWindow";
        c.procedure = [](platform::WindowHandle w, uint32_t msg, platform::WParam wp, platform::LParam lp) {
            // Only messages from 0x0400 upwards, the range for a program's own messages, are
            // recorded. System messages such as painting and showing would otherwise fill the
            // list. Recorded or not, the message goes on to the default handling.
            if (msg >= 0x0400) Received().push_back({w.id, msg});
            return platform::DefWindowProc(w, msg, wp, lp);
        };
        platform::RegisterClass(c);
        hwnd = platform::CreateWindowEx(0, c.name, u"other", 0, 0, 0, 100, 100, {}, nullptr);
    }
    ~OtherWindow() { platform::DestroyWindow(hwnd); }
    static std::vector<std::pair<uint64_t, uint32_t>>& Received() {
        // One list serves the instances together, because the window procedure has no captures and
        // cannot know its object. The window's id in each entry tells them apart.
        static std::vector<std::pair<uint64_t, uint32_t>> received;
        return received;
    }
    // Looks through everything since the list was last cleared, so a test that asks for a message
    // not to have come has to clear it at the right moment.
    bool Got(uint32_t msg) const {
        for (const auto& r : Received())
            if (r.first == hwnd.id && r.second == msg) return true;
        return false;
    }
    platform::WindowHandle hwnd;
};

// A main window with a recording pop-up maker.
struct HubForm : Form {
    explicit HubForm(Calls* calls) : Form(calls) {
        // The maker refers to this object, which therefore has to stay where it is while the
        // window lives. It is set after the base class has created the window, which is early
        // enough as the pop-up is made only for the first reminder.
        form->SetReminderPopupMaker([this](platform::WindowHandle) {
            ++made;
            // The same object is held here and given to the hub, so a test can read its record and
            // set its visibility while the hub uses it.
            popup = std::make_shared<RecordingPopup>();
            return popup;
        });
    }
    // Handled before it returns, so synchronous effects can be checked on the next line. What the
    // hub posts on needs a turn of the loop first.
    platform::LResult Send(uint32_t msg, uintptr_t w, intptr_t l) { return platform::SendMessage(hwnd, msg, w, l); }
    // A reminder, so that the pop-up exists.
    void MakePopup() {
        NoticeRequest n;
        n.id = u"first";
        Send(UM_ADD_NOTICE, app_messages::NewNotice(n), 0);
        // The notice that brought the pop-up into being is itself recorded; clearing it lets tests
        // start from an empty record.
        popup->calls.clear();
    }
    std::shared_ptr<RecordingPopup> popup;
    int made = 0;
};

using Maker = std::function<uintptr_t()>;
// Parameters are wrapped in functions so that a row's text or object is made when the row is sent,
// not when the table is built.
Maker NoParam() { return [] { return uintptr_t{0}; }; }
// A negative number survives the trip: -5 becomes a large unsigned value here and is cast back to
// -5 when the message is sent.
Maker Int(intptr_t v) { return [v] { return static_cast<uintptr_t>(v); }; }
Maker Text(const char* t) { return [t] { return app_messages::NewText(t); }; }
Maker Wide(const char16_t* t) { return [t] { return app_messages::NewWideArray(t); }; }

TEST(MainFormHub, MessagesBecomePageCalls) {
    RunOnThread0([] {
        Calls calls;
        // Two windows cover the two states that decide about several messages. Both write to the
        // same list, which works because one message is sent and checked at a time.
        HubForm plain(&calls);   // no pop-up, signed out
        HubForm full(&calls);    // pop-up made, signed in
        ASSERT_TRUE(plain.hwnd && full.hwnd);
        full.MakePopup();
        // Without a ready page the login message would be put off and tried again later, and the
        // check for being signed in just below would fail.
        full.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        full.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(full.form->signed_in());
        const std::string kId = Line(R"({"id":"t1"})");
        // A row names the window, the mask and the message with its parameters, then the expected
        // page calls, pop-up calls and result. The last two default to nothing and 0. Rows that
        // share a message differ in state: under the mask a new to-do is refused while a new note
        // still goes through, and the check-in log answers 1 instead of calling the page.
        struct Row {
            const char* what;
            bool use_full;
            bool mask;
            uint32_t msg;
            Maker w, l;
            Calls want;
            std::vector<std::string> popup_want = {};
            platform::LResult result = 0;
        } rows[] = {
            {"menu feedback", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_feedback"); }, NoParam(),
             {{"jsf_menu_event", Line(R"({"type":"feedback"})")}}},
            {"menu call center", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_call_center"); },
             NoParam(), {{"jsf_menu_event", Line(R"({"type":"customer"})")}}},
            {"menu settings", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_settings"); }, NoParam(),
             {{"jsf_menu_event", Line(R"({"type":"set"})")}}},
            {"menu unknown name", false, false, UM_MENU_CLICK, [] { return app_messages::NewWideString(u"btn_nothing"); },
             NoParam(), {}},
            {"complete", false, false, UM_TASK_NOTICE_COMPLETE, Text("t1"), NoParam(), {{"jsf_on_todo_notice_complete", kId}}},
            {"postpone", false, false, UM_TASK_NOTICE_POSTPONE, Text("t1"), Int(-5),
             {{"jsf_on_todo_notice_postpone", Line(R"({"id":"t1","minutes":-5})")}}},
            {"settings signed out", false, false, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(), {}},
            {"settings signed in", true, false, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(),
             {{"jsf_on_todo_notice_goto_setting_page", "null\n"}}},
            {"settings under the mask", true, true, UM_TASK_NOTICE_SETTINGS, NoParam(), NoParam(), {}},
            {"disable", false, false, UM_TASK_NOTICE_DISABLE, Text("t1"), NoParam(),
             {{"jsf_on_todo_notice_disable_all_notice", kId}}},
            {"goto note", false, false, UM_GOTO_NOTE, Wide(u"t1"), NoParam(), {{"jsf_on_desktop_widget_goto_note", kId}}},
            {"goto todo", false, false, UM_GOTO_TASK, Wide(u"t1"), NoParam(), {{"jsf_on_desktop_widget_goto_todo", kId}}},
            {"new todo under the mask", false, true, UM_NEW_ITEM, Int(0), NoParam(), {}, {}, 0},
            {"new todo", false, false, UM_NEW_ITEM, Int(0), NoParam(), {{"jsf_on_desktop_widget_new_todo", "{}\n"}}},
            {"new note under the mask", false, true, UM_NEW_ITEM, Int(1), NoParam(), {{"jsf_on_desktop_widget_new_note", "{}\n"}}},
            {"new check-in", false, false, UM_NEW_ITEM, Int(2), NoParam(), {{"jsf_on_desktop_widget_new_clockin", "{}\n"}}},
            {"new unknown", false, false, UM_NEW_ITEM, Int(3), NoParam(), {}},
            {"move end", false, false, UM_MOVE_DATA_END, Text("/new"), Text("/old"),
             {{"jsf_on_move_app_user_data_end", Line(R"({"newdir":"/new","olddir":"/old"})")}}},
            {"move end without the old", false, false, UM_MOVE_DATA_END, Text("/new"), NoParam(), {}},
            {"widget task checked", false, false, UM_DESKWIDGET_TASK_CHECKED, Text("t1"), NoParam(),
             {{"jsf_on_desktop_widget_todo_select_changed", kId}}},
            {"progress", false, false, UM_UPDATE_PROGRESS, [] { return app_messages::NewProgress(5, 10000000000); }, NoParam(),
             {{"jsf_on_download_update_progress", Line(R"({"cur":5,"total":10000000000})")}}},
            {"third party closed", false, false, UM_THIRDPARTY_CLOSED, NoParam(), NoParam(), {}},
            {"widget closed", false, false, UM_DESKWIDGET_CLOSED, NoParam(), NoParam(), {{"jsf_on_desktop_widget_closed", "{}\n"}}},
            {"mask on, page told", false, false, UM_SET_MASK, Int(1), Int(1), {{"jsf_on_todo_mask", Line(R"({"mask":true})")}}},
            {"mask off, page not told", false, true, UM_SET_MASK, Int(0), Int(0), {}},
            {"check-in done", false, false, UM_CLOCKIN_DONE, [] { return app_messages::NewText(R"({"a":1})"); }, NoParam(),
             {{"jsf_on_clockin_notice", Line(R"({"a":1})")}}},
            {"check-in changed, no pop-up", false, false, UM_CLOCKIN_CHANGED, Text("c1"), Int(2), {}},
            {"check-in changed", true, false, UM_CLOCKIN_CHANGED, Text("c1"), Int(2), {}, {"RefreshClockinCard c1 2"}},
            {"check-in log under the mask", false, true, UM_OPEN_CLOCKIN_LOG, [] { return app_messages::NewText("{}"); },
             NoParam(), {}, {}, 1},
            {"check-in log", false, false, UM_OPEN_CLOCKIN_LOG, [] { return app_messages::NewText(R"({"b":2})"); }, NoParam(),
             {{"jsf_on_clockin_log", Line(R"({"b":2})")}}},
            {"check-in deleted, no pop-up", false, false, UM_CLOCKIN_DELETED, Text("c1"), NoParam(), {}},
            {"check-in deleted", true, false, UM_CLOCKIN_DELETED, Text("c1"), NoParam(), {}, {"RemoveClockinCard c1"}},
            {"hide widget without one", false, false, UM_HIDE_DESKWIDGET, NoParam(), NoParam(), {}},
            {"widget new task", false, false, UM_WIDGET_NEW_TASK, NoParam(), Text("买牛奶"),
             {{"jsf_add_newTodo_event", Line(R"({"name":"买牛奶"})")}}},
            {"soft download", false, false, UM_SOFT_DOWNLOAD_EVENT, Int(3), Text("正在下载中 10%"),
             {{"jsf_soft_download_event", Line(R"({"message":"正在下载中 10%","type":3})")}}},
            {"soft download without text", false, false, UM_SOFT_DOWNLOAD_EVENT, Int(0), NoParam(),
             {{"jsf_soft_download_event", Line(R"({"message":"","type":0})")}}},
            {"search", false, false, UM_GO_SEARCH, NoParam(), NoParam(), {{"jsf_go_search_event", "{}\n"}}},
            {"bill", false, false, UM_GO_BILL, Text("b1"), Text("i1"),
             {{"jsf_go_bill_event", Line(R"({"billitem_id":"i1","book_id":"b1"})")}}},
            {"bill without the item", false, false, UM_GO_BILL, Text("b1"), NoParam(), {}},
            {"second start, to-do view", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(2),
             {{"jsf_app_redirect_event", Line(R"({"data":"todo"})")}}},
            {"second start, note view", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(3),
             {{"jsf_app_redirect_event", Line(R"({"data":"note"})")}}},
            {"second start, plain", false, false, UM_ACTIVATE_INSTANCE, NoParam(), Int(0), {}},
            {"restore from another start without lParam 1", false, false, platform::WM_SYSCOMMAND, Int(platform::SC_RESTORE),
             Int(0), {}},
        };
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            HubForm& f = r.use_full ? full : plain;
            // Set for every row, since rows such as "mask on" change it themselves. It comes
            // before the lists are cleared, so nothing it might cause is counted for the row.
            f.form->ShowMask(r.mask);
            calls.clear();
            if (f.popup) f.popup->calls.clear();
            EXPECT_EQ(f.Send(r.msg, r.w(), static_cast<intptr_t>(r.l())), r.result);
            EXPECT_EQ(calls, r.want);
            // The window without a pop-up is compared as an empty list, so a row that expects
            // pop-up calls has to run on the other window.
            EXPECT_EQ(f.popup ? f.popup->calls : std::vector<std::string>{}, r.popup_want);
        }
        plain.form->ShowMask(false);
        full.form->ShowMask(false);

        // The reasons of UM_TASK_NOTICE_CLEAR, with and without the pop-up.
        const Calls clear_call = {{"jsf_on_todo_notice_clear_set", kId}};
        // Runs one step beyond both ends of the valid reasons 1 to 5. With the pop-up, 1 and 2
        // reach only it, 3 to 5 reach it and the page, and 0 and 6 reach only the page. Without
        // the pop-up, 1 to 5 do nothing, and 0 and 6 still call the page.
        for (int reason = 0; reason <= 6; ++reason) {
            SCOPED_TRACE(reason);
            const bool in_range = reason >= 1 && reason <= 5;
            calls.clear();
            full.popup->calls.clear();
            full.Send(UM_TASK_NOTICE_CLEAR, app_messages::NewText("t1"), reason);
            EXPECT_EQ(calls, (!in_range || reason >= 3) ? clear_call : Calls{});
            EXPECT_EQ(full.popup->calls, in_range ? std::vector<std::string>{"RemoveTodoNotice t1 " + std::to_string(reason)}
                                                  : std::vector<std::string>{});
            calls.clear();
            plain.Send(UM_TASK_NOTICE_CLEAR, app_messages::NewText("t1"), reason);
            EXPECT_EQ(calls, in_range ? Calls{} : clear_call);
        }
        // Texts of other processes' records: WM_COPYDATA of the extension only, its text ends at
        // the first zero within the bytes.
        struct CopyRow {
            uintptr_t wparam;
            std::string bytes;
            Calls want;
        } copies[] = {
            {4, std::string("{\"message\":\"abc\"}\0junk", 22), {{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}},
            {4, "{\"message\":\"abc\"}", {{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}},
            {3, std::string("{\"message\":\"abc\"}\0", 18), {}},
            {4, "{\"text\":\"abc\"}", {}},
            {4, "\xff\xfe{", {}},
            {4, std::string(64 << 20, '['), {}},
        };
        for (const CopyRow& c : copies) {
            // Shortened to 30 characters, as the last row would otherwise print its whole text
            // with a failure.
            SCOPED_TRACE(c.bytes.substr(0, 30));
            calls.clear();
            platform::WindowRecord record;
            record.message = platform::WM_COPYDATA;
            record.wparam = c.wparam;
            record.copy_data = platform::WindowCopyData{0, c.bytes};
            plain.form->OnWindowRecord(record);
            EXPECT_EQ(calls, c.want);
        }
        // A record naming a message whose parameter is a pointer is refused.
        platform::WindowRecord forged;
        forged.message = UM_TASK_NOTICE_COMPLETE;
        // Such a number would be an address in the sending process and means nothing in this one.
        // Read as a text pointer it would crash the window, so the record has to end with 0 and
        // without a page call.
        forged.wparam = 0x1234;
        calls.clear();
        EXPECT_EQ(plain.form->OnWindowRecord(forged), 0);
        EXPECT_TRUE(calls.empty());
    });
}

TEST(MainFormHub, SwitchToTheMainViewWaitsForThePage) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        ASSERT_TRUE(f.hwnd);
        platform::ScopedTraceCapture trace;
        Json::Value record;
        record["user_id"] = 12345;
        record["name"] = "u";
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(record), 0);
        EXPECT_TRUE(calls.empty());
        // Three retry intervals without a ready page: the switch must be repeated quietly and
        // neither reach the page nor get lost.
        LoopFor(std::chrono::milliseconds(3 * shell::MessageHub::kSwitchRetryMs));
        EXPECT_TRUE(calls.empty());  // re-posted every 50 ms, still no page
        f.form->SetPageReady();
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); })) << trace.text();
        // After the first call another three intervals pass, so that a retry still under way would
        // add a second call and fail the comparison.
        LoopFor(std::chrono::milliseconds(3 * shell::MessageHub::kSwitchRetryMs));
        EXPECT_EQ(calls, (Calls{{"jsf_on_switch_from_login_to_main", Line(R"({"name":"u","user_id":12345})")}}));
        EXPECT_TRUE(f.form->signed_in());
        EXPECT_TRUE(platform::IsWindowVisible(f.hwnd));
    });
    // The retry limit: the retry that reaches it marks the page ready, the next one goes through.
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // Starting two short of the limit lets the case finish after a few intervals instead of
        // the full number of retries.
        f.form->hub().SetSwitchRetriesForTesting(shell::MessageHub::kSwitchRetryLimit - 2);
        // Sent without a record, so this also covers the null parameter: the page then receives
        // {"data":0} in place of the user's data.
        f.Send(UM_LOGIN_TO_MAIN, 0, 0);
        EXPECT_TRUE(calls.empty());
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); }));
        EXPECT_TRUE(f.form->page_ready());
        EXPECT_EQ(calls, (Calls{{"jsf_on_switch_from_login_to_main", Line(R"({"data":0})")}}));
    });
}

TEST(MainFormHub, SwitchRecordsAndTheStartWithTheSystem) {
    AppConfig::instance().set("autorun_tray", "1");
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        f.form->SetPageReady();
        // Both this flag and "autorun_tray" are needed for a hidden start, and both are set before
        // the first switch, which uses them.
        f.form->SetStartedWithWindows(true);
        // Records of the wrong shape: the page still gets them, the flag stays as it was.
        struct Case {
            const char* record;
            bool signed_in;
        } cases[] = {{R"({"user_id":"abc"})", false}, {R"([1,2])", false}, {R"("text")", false},
                     {R"({"user_id":-100})", false},  {R"({"user_id":9})", true}, {R"({"user_id":"x"})", true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.record);
            Json::Value v;
            Json::Reader().parse(c.record, v);
            calls.clear();
            f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(v), 0);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, "jsf_on_switch_from_login_to_main");
            // The page gets the record unchanged even when its user_id is unusable, so the
            // expected text is simply the input written out again.
            EXPECT_EQ(calls[0].second, Json::FastWriter().write(v));
            EXPECT_EQ(f.form->signed_in(), c.signed_in);
            // Started with the system and "autorun_tray" "1": hidden at the first switch only.
            if (&c == &cases[0]) {
                // Checked directly after the send, without a turn of the loop. The second row then
                // waits for the window, because by that time the quiet start is used up.
                EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
            }
            if (&c == &cases[1]) {
                EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
            }
        }
    });
    AppConfig::instance().set("autorun_tray", "1");
}

TEST(MainFormHub, TheRealReminderPopupTakesNoticesAndEmptiesOnSignOut) {
    // The model is one per process, and an earlier test may have made it already, so it is created
    // only when absent.
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        f.form->SetReminderPopupMaker(&MakeReminderPopupWindow);
        auto send_notice = [&](const char16_t* id, const char16_t* time) {
            NoticeRequest n;
            n.id = id;
            n.title = u"写周报";
            n.time = time;
            platform::SendMessage(f.hwnd, UM_ADD_NOTICE, app_messages::NewNotice(n), 0);
        };
        send_notice(u"t1", u"2026-12-12 09:00");
        // Asked from the hub after the first notice, because the pop-up does not exist before it.
        // The hub keeps ownership, and the raw pointer stays good for the checks below.
        auto* popup = dynamic_cast<ReminderPopupWindow*>(f.form->hub().reminder_popup().get());
        ASSERT_NE(popup, nullptr);
        ASSERT_NE(popup->window(), nullptr);
        EXPECT_TRUE(popup->IsVisible());
        EXPECT_EQ(popup->window()->Rows().size(), 1u);
        send_notice(u"t2", u"2026-12-12 10:00");
        EXPECT_EQ(popup->window()->Rows().size(), 2u);
        // The newer notice is now at the top, so t1 has moved to index 1. That is the row ticked
        // below, and the page must hear of t1, not t2.
        EXPECT_EQ(popup->window()->Rows()[0]->GetRecord().id, u"t2");

        // The pop-up's row button reaches the page through the main window.
        popup->window()->Rows()[1]->Check()->Activate();
        popup->window()->FindControl(u"btn_complete")->SendEvent(ui::EventKind::Click);
        // The pop-up tells the main window, which then calls the page, so the call may need turns
        // of the loop to arrive.
        EXPECT_TRUE(LoopUntil([&] { return !calls.empty(); }));
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].first, "jsf_on_todo_notice_complete");
        EXPECT_EQ(calls[0].second, Line(R"({"id":"t1"})"));

        platform::SendMessage(f.hwnd, UM_SIGN_OUT, 0, 0);
        // Signing out empties and hides the pop-up but keeps its window, so it can still be asked
        // here.
        EXPECT_TRUE(popup->window()->Rows().empty());
        EXPECT_FALSE(popup->IsVisible());
    });
}

// The widget switch: set anywhere, it reaches the main window as a message and the hub shows or
// hides the widget; before the widget exists the message changes nothing.
TEST(MainFormHub, TheWidgetSwitchShowsAndHidesTheWidgetThroughTheMainWindow) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // Sent while no widget is known: the answer is 0 and nothing else may happen.
        EXPECT_EQ(f.Send(UM_SHOW_DESKWIDGET, 1, 0), 0);
        OtherWindow widget;
        ASSERT_FALSE(platform::IsWindowVisible(widget.hwnd));
        f.form->SetDeskWidgetWindow(widget.hwnd);
        OtherWindow::Received().clear();
        // Written before the hook is installed, so it goes unnoticed, and the first "1" of the
        // loop is a real change.
        AppConfig::instance().set("show_deskwidget", "0");
        AppConfig::instance().set_change_hook(shell::MessageHub::WidgetSwitchHook(f.hwnd));
        // Switched on and off twice, to show that the second round works like the first. Every
        // step is waited for, as the hook reaches the window through a message.
        for (const char* value : {"1", "0", "1", "0"}) {
            AppConfig::instance().set("show_deskwidget", value);
            const bool want = std::string(value) == "1";
            EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(widget.hwnd) == want; })) << value;
        }
        // Shown or hidden by the main window itself: the widget is sent nothing.
        EXPECT_FALSE(widget.Got(UM_SHOW_DESKWIDGET));
        EXPECT_EQ(f.Send(UM_SHOW_DESKWIDGET, 1, 0), 0);
        EXPECT_TRUE(platform::IsWindowVisible(widget.hwnd));
        EXPECT_TRUE(calls.empty());
        // The hook holds this window's handle, so it has to be removed before the window is
        // destroyed, and before the next line changes the key once more.
        AppConfig::instance().set_change_hook(nullptr);
        AppConfig::instance().set("show_deskwidget", "");
    });
}

TEST(MainFormHub, SignOutAndReminders) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        OtherWindow widget;
        f.form->SetDeskWidgetWindow(widget.hwnd);
        f.form->SetPageReady();
        Json::Value user;
        user["user_id"] = 7;
        user["access_token"] = "secret";
        // A stored token is needed so that the check after signing out can see it being blanked.
        UserInfoStore::set(user);
        f.Send(UM_LOGIN_TO_MAIN, app_messages::NewJsonValue(user), 0);
        ASSERT_TRUE(f.form->signed_in());

        // Reminders: the pop-up is made once; the statistic counts only hidden -> visible.
        NoticeRequest todo;
        todo.id = u"t1";
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(todo), 0);
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(todo), 0);
        ASSERT_EQ(f.made, 1);
        // Hidden by hand, so that the check-in notice meets a hidden pop-up. It has show = 0 and
        // leaves it hidden, and therefore must not add a statistic.
        f.popup->visible = false;
        NoticeRequest clock;
        clock.id = u"c1";
        clock.icon_id = u"3";
        clock.show = 0;
        // The lParam 1 marks the notice as a check-in; the two to-do notices above were sent with
        // 0.
        f.Send(UM_ADD_NOTICE, app_messages::NewNotice(clock), 1);
        // The first notice turned the pop-up from hidden to visible and is followed by one
        // statistic. The second found it visible, and the third did not show it, so neither adds
        // another.
        EXPECT_EQ(f.popup->calls, (std::vector<std::string>{
                                      "AddTodoNotice t1",
                                      "AddStatistic 9c481633-76b9-4480-8536-4ebd01772697 提醒弹窗弹出",
                                      "AddTodoNotice t1",
                                      "AddClockinNotice c1 3",
                                  }));
        EXPECT_EQ(f.made, 1);

        f.popup->calls.clear();
        calls.clear();
        f.Send(UM_SIGN_OUT, 0, 0);
        EXPECT_FALSE(f.form->signed_in());
        EXPECT_EQ(UserInfoStore::get()["access_token"].asString(), "");
        EXPECT_EQ(f.popup->calls, std::vector<std::string>{"ClearAll"});
        // Only the widget event comes during the message itself. The mask event is posted and
        // arrives in the wait below, which is why that wait asks for two calls.
        EXPECT_EQ(calls, (Calls{{"jsf_show_deskwidget_event", Line(R"({"value":"0"})")}}));
        // The value -100 stands for no user, the same number that the switch to the main view does
        // not accept as signed in.
        EXPECT_EQ(AppConfig::instance().get("uid"), "-100");
        // Posted: the mask goes off with the page told, the widget refreshes its badge.
        EXPECT_TRUE(LoopUntil([&] { return calls.size() == 2 && widget.Got(UM_SIGN_OUT); }));
        EXPECT_EQ(calls.back(), (std::pair<std::string, std::string>{"jsf_on_todo_mask", Line(R"({"mask":false})")}));

        // Signed out, "open login" masks the page and asks the login window.
        OtherWindow login;
        f.form->SetLoginWindow(login.hwnd);
        calls.clear();
        f.Send(UM_OPEN_LOGIN, 0, 0);
        EXPECT_TRUE(LoopUntil([&] { return login.Got(UM_SHOW_LOGIN) && !calls.empty(); }));
        EXPECT_EQ(calls, (Calls{{"jsf_on_todo_mask", Line(R"({"mask":true})")}}));
    });
}

// ---- page helpers

TEST(MainFormHelpers, LinesRedirectAndExtensionPayloads) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        // The lines are placed relative to the width of the window, so it is fixed and waited for
        // before any layout is applied.
        f.form->main_window_bridge().MoveWindow(0, 0, 1275, 800);
        ASSERT_TRUE(LoopUntil([&] { return f.form->main_window_bridge().GetWindowRect().right == 1275; }));
        Json::Value lines;
        Json::Reader().parse(R"([{"left":200},{"right":500},{"top":1}])", lines);
        f.form->ApplyLineLayout(lines);
        // The left line is at 200. The right one counts from the right edge and has its own pixel
        // taken off: 1275 - 500 - 1 = 774. The entry with "top" gives no line.
        EXPECT_EQ(f.form->GetLinePositions(), (std::vector<int32_t>{200, 774}));
        const auto shown = [&](const char16_t* name) { return f.form->FindControl(name)->IsVisible(); };
        const auto width = [&](const char16_t* name) { return f.form->FindControl(name)->GetFixedWidth(); };
        EXPECT_EQ(width(u"placeholder1"), 200);
        // The gap between the lines: 774 - 200 - 1 = 573, the 1 being the width of the first line.
        EXPECT_EQ(width(u"placeholder2"), 573);
        EXPECT_TRUE(shown(u"placeholder1") && shown(u"placeholder2") && shown(u"line1") && shown(u"line2"));
        EXPECT_FALSE(shown(u"placeholder3") || shown(u"line3"));
        // Drawn: two one-pixel lines of the divider colour across the page area, 574 apart.
        f.form->Show(true, false);
        const auto line_columns = [&] {
            std::vector<int> xs;
            cairo_surface_t* surface = platform::GetWindowSurface(f.hwnd);
            // Row 400 is read below, so the surface has to be higher than that. Until it is, the
            // empty result makes the caller's wait go on.
            if (!surface || cairo_image_surface_get_height(surface) <= 400) return xs;
            cairo_surface_flush(surface);
            // The stride counts bytes, so the offset is added before the cast to 32-bit pixels.
            const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                                400 * cairo_image_surface_get_stride(surface));
            for (int x = 0; x < cairo_image_surface_get_width(surface); ++x)
                if (row[x] == 0xFFE1E4E8u) xs.push_back(x);
            return xs;
        };
        EXPECT_TRUE(LoopUntil([&] { return line_columns().size() == 2; })) << line_columns().size();
        const std::vector<int> columns = line_columns();
        // A failed EXPECT does not end the test, so the size is checked again before indexing. The
        // distance is the first line's pixel plus the gap, 1 + 573 = 574.
        if (columns.size() == 2) {
            EXPECT_EQ(columns[1] - columns[0], 574);
        }
        // An optional picture for looking at; the test's result does not depend on it.
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
            cairo_surface_write_to_png(platform::GetWindowSurface(f.hwnd), (std::string(out) + "/main_form_lines.png").c_str());
        }
        f.form->main_window_bridge().MoveWindow(0, 0, 1000, 800);
        ASSERT_TRUE(LoopUntil([&] { return f.form->main_window_bridge().GetWindowRect().right == 1000; }));
        // With a single line at 700 only the first placeholder is shown. Everything the two-line
        // layout had made visible must be hidden again, so this also checks that a new layout
        // clears the old one.
        Json::Reader().parse(R"([{"left":700}])", lines);
        f.form->ApplyLineLayout(lines);
        EXPECT_TRUE(shown(u"placeholder1"));
        EXPECT_FALSE(shown(u"placeholder2") || shown(u"line1") || shown(u"line2") || shown(u"line3"));

        // The redirect empties the command line every time.
        set_launch_command("-todo -note");
        calls.clear();
        f.form->RedirectStartPage();
        EXPECT_EQ(calls, (Calls{{"jsf_app_redirect_event", Line(R"({"data":"note"})")}}));
        EXPECT_EQ(get_launch_command(), "");
        calls.clear();
        f.form->RedirectStartPage();
        EXPECT_TRUE(calls.empty());

        // Extension payloads.
        platform::ScopedTraceCapture trace;
        calls.clear();
        f.form->CreateNoteFromExtension(R"({"message":"abc"})");
        // Valid JSON without "message" is ignored silently, so the trace must still be free of the
        // parse error at this point.
        f.form->CreateNoteFromExtension(R"({"text":"abc"})");
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"abc"})")}}));
        EXPECT_EQ(trace.text().find("解析错误"), std::string::npos);
        f.form->CreateNoteFromExtension("");
        // Text of 200000 unclosed brackets is nested extremely deep; it has to end as a parse
        // error like other bad input and not bring down the program. The two failures give two
        // lines in the trace and no further page call.
        f.form->CreateNoteFromExtension(std::string(200000, '['));
        EXPECT_EQ(calls.size(), 1u);
        EXPECT_NE(trace.text().find("解析错误\n解析错误\n"), std::string::npos) << trace.text();
        EXPECT_TRUE(platform::IsWindowVisible(f.hwnd));

        // The pending payload: kept until the page has loaded, delivered once.
        set_pending_extension_payload(R"({"message":"kept"})");
        calls.clear();
        f.form->CheckPendingExtensionPayload();
        // Before the page is loaded the payload has to stay where it is; calling the page now
        // would lose it.
        EXPECT_TRUE(calls.empty());
        f.form->SetPageLoaded();
        f.form->CheckPendingExtensionPayload();
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"kept"})")}}));
        // Delivery empties the store, so the next check finds nothing and the number of calls
        // stays at 1.
        EXPECT_EQ(pending_extension_payload(), "");
        f.form->CheckPendingExtensionPayload();
        EXPECT_EQ(calls.size(), 1u);
    });
}

TEST(MainFormHelpers, TheRepeatingCheckDeliversAfterTheLoadAndStops) {
    // Set before the window exists, because the repeating check begins with it.
    set_pending_extension_payload(R"({"message":"later"})");
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);  // the check starts with the window
        // The page is not loaded during this time, so the check may run but must neither deliver
        // nor give up.
        LoopFor(std::chrono::milliseconds(2300));
        EXPECT_TRUE(calls.empty());
        f.form->SetPageLoaded();
        ASSERT_TRUE(LoopUntil([&] { return !calls.empty(); }, std::chrono::seconds(5)));
        EXPECT_EQ(calls, (Calls{{"jsf_create_note_with_extension", Line(R"({"data":"later"})")}}));
        // Nothing pending any more: a later payload is not picked up by the ended check.
        set_pending_extension_payload(R"({"message":"late"})");
        // Waits as long as before, so a check that was still repeating would have had the time to
        // pick up the new payload.
        LoopFor(std::chrono::milliseconds(2300));
        EXPECT_EQ(calls.size(), 1u);
    });
    // The payload left over on purpose is removed, or the next window made in this process would
    // deliver it.
    set_pending_extension_payload("");
}

int32_t Scaled32() {
    int32_t v = 32;
    // The scaling changes its argument in place. The caption's height is compared with this value,
    // so the test holds at any display scale.
    ui::DpiScale::GetInstance().ScaleInt(v);
    return v;
}

TEST(MainFormHelpers, MaskAndCaption) {
    RunOnThread0([] {
        Calls calls;
        HubForm f(&calls);
        OtherWindow login;
        f.form->SetLoginWindow(login.hwnd);
        // The caption depends on whether the login window is visible, not merely on its being
        // known, so it is really shown here.
        platform::ShowWindow(login.hwnd, platform::SW_SHOW);
        f.form->ShowMask(true);
        EXPECT_TRUE(f.form->FindControl(u"label_mask")->IsVisible());
        // The caption follows 100 ms later: none while the login window is up.
        EXPECT_TRUE(LoopUntil([&] { return f.form->GetCaptionRect().bottom == 0; }));
        f.form->ShowMask(false);
        EXPECT_FALSE(f.form->FindControl(u"label_mask")->IsVisible());
        // Taking the mask off restores the caption at once, with no wait between the two lines.
        EXPECT_EQ(f.form->GetCaptionRect().bottom, Scaled32());
        platform::ShowWindow(login.hwnd, platform::SW_HIDE);
        f.form->ShowMask(true);
        // Twice the delay of 100 ms, so a wrong change of the caption would have happened by then.
        // With the login window hidden the mask leaves the caption as it is.
        LoopFor(std::chrono::milliseconds(200));
        EXPECT_EQ(f.form->GetCaptionRect().bottom, Scaled32());
    });
}

// A GTK menu mapped anywhere in the process (the engine's context menu).
bool MenuShown() {
    bool found = false;
    // GTK puts a pop-up menu into a top-level window of its own, so the search goes over the
    // top-level windows and looks at their child. The mapped check leaves out menus that were
    // built but are not on the screen.
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = true;
    }
    // Frees only the list; the windows in it belong to GTK.
    g_list_free(all);
    return found;
}

TEST(MainFormGui, ARightClickOnTheMainPageShowsNoMenu) {
    RunOnThread0([] {
        auto* form = new CMainForm();
        const platform::WindowHandle hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        ASSERT_TRUE(hwnd);
        form->Show(true, true);
        vux_comp::CefControlBase* browser = form->browser_control();
        ASSERT_NE(browser, nullptr);
        // The flag is only ever turned on, so later console lines cannot undo it.
        bool ready = false;
        browser->SetConsoleMessageCallback(
            [&](int, const std::string& message, const std::string&, int) { ready |= message == "ready"; });
        ASSERT_TRUE(LoopUntil([&] { return !browser->url().empty(); }));
        const std::filesystem::path page = EngineEnvironment::res_ / "right_click.html";
        write_file(page, "<html><body style='height:100%'><p>main page</p><script>console.warn('ready');</script></body></html>");
        browser->Navigate(page.string());
        ASSERT_TRUE(LoopUntil([&] { return ready; }));
        const ui::Rect pos = browser->GetPos();
        // The middle of the page area, first in the window's coordinates and then converted,
        // because the faked pointer moves in those of the screen.
        platform::Point p{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
        platform::ClientToScreen(hwnd, &p);
        XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
        XFlush(XDisplay());
        // The pointer's arrival is handled before the button goes down, so the click lands on the
        // page and not on what was under the pointer earlier.
        LoopFor(std::chrono::milliseconds(100));
        XTestFakeButtonEvent(XDisplay(), 3, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 3, False, CurrentTime);
        XFlush(XDisplay());
        // Half a second for a menu to appear if one were coming; there is no event to wait for
        // when none does.
        LoopFor(std::chrono::milliseconds(500));
        EXPECT_FALSE(MenuShown());
        platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    });
}

TEST(MainFormGui, TrayClicksAndTheShowItemReachTheWindowThroughTheHub) {
    RunOnThread0([] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        ASSERT_NE(f.form->desktop().tray_icon(), nullptr);
        // No tray on this display: the icon waits for one, the window goes on.
        EXPECT_EQ(f.form->desktop().tray_icon()->kind(), platform::gtk::TrayIcon::Kind::kNone);
        EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
        // The tray's messages carry the mouse action in lParam, so the same message is sent with
        // two actions. The release of the right button must leave the hidden window hidden, the
        // press of the left one shows it.
        platform::PostMessage(f.hwnd, 0x6623, 0, platform::WM_RBUTTONUP);  // other mouse messages: nothing
        LoopFor(std::chrono::milliseconds(100));
        EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
        platform::PostMessage(f.hwnd, 0x6623, 0, platform::WM_LBUTTONDOWN);
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        f.form->Show(false, true);
        ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        // The second way in is the menu command. The window was hidden just before, so seeing it
        // again can only be due to this message.
        platform::PostMessage(f.hwnd, platform::WM_COMMAND, 32775, 0);  // "显示主界面"
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
    });
}

// The tray's icon window (a GtkPlug), once embedded.
GtkWidget* TrayPlug() {
    // Stays null while no mapped plug exists, so callers can use the result as a condition in a
    // wait.
    GtkWidget* plug = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next)
        if (GTK_IS_PLUG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) plug = GTK_WIDGET(w->data);
    g_list_free(all);
    return plug;
}

// Takes screen coordinates. The pause lets the window under the pointer notice it before the
// click; after the click there is no wait, so the caller has to run the loop.
void XClick(int x, int y, unsigned button) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    LoopFor(std::chrono::milliseconds(100));
    XTestFakeButtonEvent(XDisplay(), button, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), button, False, CurrentTime);
    XFlush(XDisplay());
}

void XKey(guint keyval) {
    const KeyCode code = XKeysymToKeycode(XDisplay(), keyval);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    XFlush(XDisplay());
    // Gives the menu time to handle this key before the next one, as Return must come after Down
    // has moved the selection.
    LoopFor(std::chrono::milliseconds(50));
}

TEST(MainFormGui, TheIconAppearsWhenATrayStartsAndItsClicksShowTheWindow) {
    gchar* trayer = g_find_program_in_path("trayer");
    if (!trayer) GTEST_SKIP() << "trayer is not installed";
    RunOnThread0([&] {
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        ASSERT_EQ(f.form->desktop().tray_icon()->kind(), platform::gtk::TrayIcon::Kind::kNone);
        gchar* argv[] = {trayer, nullptr};
        GPid pid = 0;
        // The tray program starts only after the window found none, so the icon has to follow its
        // arrival. The child is not reaped by GLib, because the test waits for it itself at the
        // end.
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, nullptr));
        // The window adds its icon again when the tray shows up ("TaskbarCreated").
        ASSERT_TRUE(LoopUntil([&] {
            // Both are needed: the kind says that the icon was added, the plug that the tray has
            // embedded it and it has a place on the screen.
            return f.form->desktop().tray_icon()->kind() == platform::gtk::TrayIcon::Kind::kStatusIcon && TrayPlug();
        }));
        LoopFor(std::chrono::milliseconds(300));
        GtkWidget* plug = TrayPlug();
        gint x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(plug), &x, &y);
        // The tray shows the program's icon: mostly its blue square, as the screen shows it.
        const int pw = gtk_widget_get_allocated_width(plug), ph = gtk_widget_get_allocated_height(plug);
        // Taken from the root window and not from the plug, so it shows what really is on the
        // screen.
        GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, pw, ph);
        ASSERT_NE(shown, nullptr);
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
            gdk_pixbuf_save(shown, (std::string(out) + "/tray_icon.png").c_str(), "png", nullptr, nullptr);
        int blue = 0;
        const guchar* pixels = gdk_pixbuf_read_pixels(shown);
        const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
        for (int j = 0; j < ph; ++j)
            for (int i = 0; i < pw; ++i) {
                const guchar* p = pixels + j * stride + i * channels;
                // Blue has to be above 120 and more than 50 above red. The colour (58, 110, 165)
                // passes, as 165 is above 108; a grey of (128, 128, 128) does not.
                if (p[2] > p[0] + 50 && p[2] > 120) ++blue;
            }
        // More than a quarter of the area has to be blue. Multiplying avoids a division: for 24 x
        // 24 = 576 pixels, 145 blue ones pass and 144 do not.
        EXPECT_GT(blue * 4, pw * ph) << blue << " blue pixels of " << pw * ph;
        g_object_unref(shown);
        // From the corner to the middle of the icon, where both clicks go.
        x += gtk_widget_get_allocated_width(plug) / 2;
        y += gtk_widget_get_allocated_height(plug) / 2;
        EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
        XClick(x, y, 1);
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        // The right click's menu: "显示主界面" shows the hidden window again.
        f.form->Show(false, true);
        ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd); }));
        XClick(x, y, 3);
        LoopFor(std::chrono::milliseconds(300));
        // The first Down selects the first item of the menu, and Return activates it.
        XKey(GDK_KEY_Down);
        XKey(GDK_KEY_Return);
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        kill(pid, SIGTERM);
        // Collects the ended child, so that no zombie stays behind and the tray is gone before the
        // test returns.
        waitpid(pid, nullptr, 0);
        g_spawn_close_pid(pid);
    });
    g_free(trayer);
}

// Run only as the child of TrayItemOnAPrivateSessionBus, on the bus that test started.
TEST(MainFormBusChild, DISABLED_ActivateShowsAndCloseNotifiesOnce) {
    // Needs a bus that holds nothing but the test's own services. Started by hand without the
    // variable, it skips.
    if (!std::getenv("KESTO_PRIVATE_BUS")) GTEST_SKIP();
    RunOnThread0([] {
        // Must exist before the window, which looks for a tray on the bus when it starts.
        kesto::test::FakeDesktopServices services;
        Calls calls;
        Form f(&calls);
        ASSERT_TRUE(f.hwnd);
        ASSERT_EQ(f.form->desktop().tray_icon()->kind(), platform::gtk::TrayIcon::Kind::kStatusNotifier);
        // GLib shares one session connection per process, so this is the connection the icon uses,
        // and its unique name is the one expected in the registration. The unref gives back only
        // the reference taken here.
        GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(own, nullptr);
        const std::string unique = g_dbus_connection_get_unique_name(own);
        g_object_unref(own);
        EXPECT_EQ(services.registered(), std::vector<std::string>{unique});
        EXPECT_FALSE(platform::IsWindowVisible(f.hwnd));
        services.CallItem(unique, "Activate");
        EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(f.hwnd); }));
        platform::PostMessage(f.hwnd, platform::WM_CLOSE, 0, 0);
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(f.hwnd) && !services.notices().empty(); }));
        // Leaves time for a second notice; the comparison below demands exactly one.
        LoopFor(std::chrono::milliseconds(300));
        EXPECT_EQ(services.notices(),
                  std::vector<std::string>{"Tovani便签|Tovani便签已最小化到托盘|Tovani便签|4000|quiet"});
    });
}

TEST(MainFormGui, TrayItemOnAPrivateSessionBus) {
    const char* old_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied, because the pointer from getenv may become invalid when the environment is changed
    // below.
    const std::string previous = old_bus ? old_bus : "";
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);  // sets the bus address, unsets DISPLAY
    // The child opens windows and needs the display, so it is put back before the environment is
    // copied for it.
    setenv("DISPLAY", display.c_str(), 1);
    char exe[4096] = {};
    // The call adds no terminating zero. The buffer is zeroed and its last byte left out, so the
    // path is terminated in any case.
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    // The test program starts itself with only the bus case selected. A new process is needed
    // because the session connection is made once per process, and the child's first one goes to
    // the private bus. The second switch is needed as the case is disabled for normal runs.
    gchar* argv[] = {exe, const_cast<gchar*>("--gtest_filter=MainFormBusChild.*"),
                     const_cast<gchar*>("--gtest_also_run_disabled_tests"), nullptr};
    // The variable goes into a copy of the environment, so only the child sees it.
    gchar** envp = g_environ_setenv(g_get_environ(), "KESTO_PRIVATE_BUS", "1", TRUE);
    gint status = -1;
    gchar* out = nullptr;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, argv, envp, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                      nullptr, &status, &error);
    g_strfreev(envp);
    EXPECT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << (out ? out : "");
    // The exit status alone is not enough: a run in which the case was skipped or not found
    // succeeds as well. The text proves that one test really passed.
    EXPECT_NE(std::string(out ? out : "").find("[  PASSED  ] 1 test"), std::string::npos) << (out ? out : "");
    g_free(out);
    g_test_dbus_down(bus);
    g_object_unref(bus);
    // An address that was not set before has to be removed, not set to an empty text, so that
    // later tests find the environment as it was.
    if (old_bus)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
