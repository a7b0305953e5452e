// The login window, the QQ/WeChat window and the first-run guide on the GTK backend with the real
// engine: every way of closing the login window hides it, the page's sign-in reaches the main
// window, the QQ/WeChat window is one at a time and tells its owner once when it goes, the
// binding window is modal, and the guide's steps.

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <json/reader.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/window_shots.h"
#include "base/config/user_info_store.h"
#include "app/login/guide_ui.h"
#include "app/login/login_register_wnd.h"
#include "app/login/login_rules.h"
#include "app/login/third_party_login_wnd.h"
#include "base/messages/app_message.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/message_loop.h"
#include "browser/control/cef_control_base.h"
#include "base/string_util.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/wait.h"
#include "ui/skin_registry.h"
#include "ui/tab_box.h"
#include "ui/window.h"

namespace {

namespace fs = std::filesystem;
using namespace kesto::test;

// Registration happens while the program's globals are set up, before main runs; googletest owns
// the object from then on and calls its set-up ahead of the first test. The pointer is never read.
// EngineEnvironment::res_ is used here only inside functions that the tests call, never in another
// global's initializer.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SkinnedEngineEnvironment);

// The fixture pages, in a folder of the program's own pages. Each retries its call until the
// window has registered its functions (at the end of the load).
const char kLoginPage[] = R"(<html><body>login<script>
function go() {
  VuxCefWebInstance.call('utils_goto_main', {user_id: 5, nickname: '小明'}, function (ok, v) {
    if (!ok && v && v.message) setTimeout(go, 50);
  });
}
if (location.pathname.indexOf('/login_go/') >= 0) setTimeout(go, 50);
</script></body></html>)";

// One text serves four file names, and the page's own path decides what it does: qq_pass.html runs
// pass(), qq_close.html runs close_me(), while qq.html and qq2.html match neither word and just
// sit there. The search covers the whole path, so the folder the pages lie in must contain neither
// "pass" nor "close".
const char kQQPage[] = R"(<html><body>qq<script>
function pass() {
  VuxCefWebInstance.call('xutil_qq_wechat_pass_data_to_login', {code: 'c0de', '名': 1}, function (ok, v) {
    if (!ok && v && v.message) setTimeout(pass, 50);
  });
}
function close_me() {
  VuxCefWebInstance.call('xutil_close_qq_wechat_login_window', {}, function (ok, v) {
    if (!ok && v && v.message) setTimeout(close_me, 50);
  });
}
if (location.pathname.indexOf('pass') >= 0) setTimeout(pass, 50);
if (location.pathname.indexOf('close') >= 0) setTimeout(close_me, 50);
</script></body></html>)";

// Writes the pages on the first call and hands out the same path afterwards, as the static is
// initialised once per process. The login page is written twice with the same text: only the copy
// under login_go signs in by itself, because its script looks for that folder in its path. The
// result ends in a slash, so a page name can be appended directly.
std::string PageFolder() {
    static const std::string folder = [] {
        const fs::path dir = EngineEnvironment::res_ / "login";
        fs::create_directories(dir);
        write_file(dir / "login.html", kLoginPage);
        fs::create_directories(EngineEnvironment::res_ / "login_go");
        write_file(EngineEnvironment::res_ / "login_go" / "login.html", kLoginPage);
        for (const char* name : {"qq.html", "qq2.html", "qq_pass.html", "qq_close.html"}) write_file(dir / name, kQQPage);
        return dir.string() + "/";
    }();
    return folder;
}

// A plain window standing for the main window: it records the private messages it gets.
class Recorder : public ui::Window {
public:
    // `wparam` is held decoded because the raw payload is freed as soon as the message is
    // recorded. `lparam` stays the bare number and goes through FreePayloads as well, so compare
    // it as a value and do not follow it as a pointer.
    struct Message {
        uint32_t msg;
        app_messages::Decoded wparam;
        intptr_t lparam;
    };
    std::u16string WindowClassName() const override { return u"LoginTestRecorder"; }
    // Messages that app_messages knows are recorded and end here with 0; the rest take the normal
    // window path and leave no trace in `messages`. Decoding has to come before FreePayloads,
    // which releases what the raw wparam refers to.
    platform::LResult HandleMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam) override {
        if (const app_messages::MessageSpec* spec = app_messages::FindMessage(message)) {
            messages.push_back({message, app_messages::Decode(spec->wparam, wparam), lparam});
            app_messages::FreePayloads(message, wparam, lparam);
            return 0;
        }
        return Window::HandleMessage(message, wparam, lparam);
    }
    // Each comparison adds 1 or 0, so duplicates show up in the count; the tests use that to tell
    // "once" from "at least once".
    int Count(uint32_t msg) const {
        int n = 0;
        for (const Message& m : messages) n += m.msg == msg;
        return n;
    }
    std::vector<Message> messages;
};

// Declare it before the Login of a test: locals go in reverse order, so the login window is then
// destroyed while the main window it reports to still exists.
struct MainStandIn {
    MainStandIn() {
        recorder = new Recorder();
        hwnd = recorder->Create({}, u"main", 0xCE0000, 0, false, ui::Rect{100, 100, 900, 700});
        platform::ShowWindow(hwnd, platform::SW_SHOWNORMAL);
    }
    // The loop is pumped until the handle is really dead, so that nothing of this window is left
    // over for the next test. A window already destroyed passes straight through.
    ~MainStandIn() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        RunUntil([&] { return !platform::IsWindow(hwnd); });
    }
    Recorder* recorder;
    platform::WindowHandle hwnd;
};

// Builds the login window the way the tests need it: tied to `main`, reading the fixture pages,
// and still hidden after Create. With `go` set, the page signs in on its own as soon as its call
// is accepted; otherwise it stays idle.
struct Login {
    explicit Login(platform::WindowHandle main, bool go = false) {
        window = new LoginRegisterWnd();
        window->SetMainWindow(main, nullptr);
        // Called even when `go` is set and the value goes unused, because this call is also what
        // writes login_go/login.html.
        const std::string folder = PageFolder();
        window->SetPageFolder(go ? (EngineEnvironment::res_ / "login_go").string() + "/" : folder);
        hwnd = window->Create(main, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        window->CenterWindow();
    }
    // Closing a login window only hides it, so it has to be destroyed explicitly here.
    ~Login() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        RunUntil([&] { return !platform::IsWindow(hwnd); });
    }
    LoginRegisterWnd* window;
    platform::WindowHandle hwnd;
};

using kesto::test::SavePng;

// The same login window goes through all the rounds, which works only because a close hides it and
// leaves the handle alive. The first three ways must each send the main window one UM_SET_MASK; a
// bare WM_CLOSE hides the window too but must send none.
TEST(LoginWindowGui, EveryCloseHides) {
    RunOnThread0([] {
        MainStandIn main;
        Login login(main.hwnd);
        ASSERT_TRUE(login.hwnd);
        ASSERT_NE(login.window->browser_control(), nullptr);
        EXPECT_FALSE(platform::IsWindowVisible(login.hwnd));  // made hidden

        const auto close_button = [&] {
            login.window->FindControl(u"login_register_close_btn")->SendEvent(ui::EventKind::Click);
        };
        const auto wm_close = [&] { platform::SendMessage(login.hwnd, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0); };
        const auto alt_f4 = [&] {
            // VK_F1 + 3 is F4, and bit 29 of a WM_SYSKEYDOWN lparam says that Alt is held down.
            platform::SendMessage(login.hwnd, platform::WM_SYSKEYDOWN, platform::VK_F1 + 3, platform::LParam{1} << 29);
        };
        const auto bare_close = [&] { platform::SendMessage(login.hwnd, platform::WM_CLOSE, 0, 0); };
        const struct {
            const char* way;
            std::function<void()> close;
            int masks;
        } ways[] = {{"close button", close_button, 1}, {"window manager", wm_close, 1}, {"Alt+F4", alt_f4, 1},
                    {"WM_CLOSE", bare_close, 0}};
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            // Each round starts from a hidden window, either freshly made or hidden by the round
            // before. The request is posted, so nothing shows until the loop has run.
            platform::PostMessage(login.hwnd, UM_SHOW_LOGIN, 0, 0);
            ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(login.hwnd); }));
            // An open QQ/WeChat window goes with it.
            login.window->OpenThirdPartyLogin("qq.html", 300, 200);
            ASSERT_NE(login.window->qq_wechat_window_object(), nullptr);
            // The handle is taken now because the object may be gone after the close, whereas
            // IsWindow can still be asked about a dead handle.
            const platform::WindowHandle qq = login.window->qq_wechat_window_object()->GetHWND();
            // Cleared after both windows are open, so that only messages caused by the close are
            // counted.
            main.recorder->messages.clear();
            w.close();
            EXPECT_TRUE(RunUntil([&] { return !platform::IsWindowVisible(login.hwnd); }));
            EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(qq); }));
            EXPECT_TRUE(platform::IsWindow(login.hwnd));
            RunUntil([&] { return login.window->qq_wechat_window_object() == nullptr; });
            EXPECT_EQ(login.window->qq_wechat_window_object(), nullptr);
            // A little more pumping lets a late or second mask message arrive. Without it the
            // expected 0 for WM_CLOSE could pass simply because the message was still on its way.
            RunFor(std::chrono::milliseconds(50));
            EXPECT_EQ(main.recorder->Count(UM_SET_MASK), w.masks);
            for (const auto& m : main.recorder->messages) {
                if (m.msg != UM_SET_MASK) continue;
                EXPECT_EQ(m.wparam.integer, 0);
                EXPECT_EQ(m.lparam, 1);
            }
        }
    });
}

// The page calls utils_goto_main, the login window turns that into UM_LOGIN_TO_MAIN for its main
// window, and the recorder keeps the decoded JSON. The non-ASCII nickname has to survive the whole
// trip from script to message.
TEST(LoginWindowGui, SignInFromThePageReachesTheMainWindow) {
    RunOnThread0([] {
        MainStandIn main;
        Login login(main.hwnd, /*go=*/true);
        ASSERT_TRUE(login.hwnd);
        login.window->Show(true, true);
        ASSERT_TRUE(RunUntil([&] { return main.recorder->Count(UM_LOGIN_TO_MAIN) == 1; }));
        EXPECT_TRUE(RunUntil([&] { return main.recorder->Count(UM_SET_MASK) == 1; }));
        for (const auto& m : main.recorder->messages) {
            if (m.msg != UM_LOGIN_TO_MAIN) continue;
            EXPECT_EQ(m.wparam.json["user_id"], 5);
            EXPECT_EQ(m.wparam.json["nickname"], "小明");
            EXPECT_EQ(m.lparam, 0);
        }
        // Checked without waiting: by the time the sign-in and mask messages have arrived, the
        // window must already be hidden, yet still exist for the next sign-in.
        EXPECT_FALSE(platform::IsWindowVisible(login.hwnd));
        EXPECT_TRUE(platform::IsWindow(login.hwnd));

        // The main window's request shows it again, centred.
        platform::PostMessage(login.hwnd, UM_SHOW_LOGIN, 0, 0);
        EXPECT_TRUE(RunUntil([&] { return platform::IsWindowVisible(login.hwnd); }));
        RunFor(std::chrono::milliseconds(300));
        SavePng(login.hwnd, "login_window.png");
    });
}

TEST(LoginWindowGui, OneQQWechatWindowAtATime) {
    RunOnThread0([] {
        MainStandIn main;
        Login login(main.hwnd);
        std::vector<std::pair<std::string, std::string>> page_calls;
        // With this caller in place, calls meant for the login page's script are collected as name
        // and JSON text, so the test can read them.
        login.window->SetPageCallerForTesting(
            [&](const std::string& name, const std::string& json) { page_calls.emplace_back(name, json); });
        login.window->OpenThirdPartyLogin("qq.html", 400, 300);
        ThirdPartyLoginQQWechatWnd* qq = login.window->qq_wechat_window_object();
        ASSERT_NE(qq, nullptr);
        EXPECT_EQ(qq->kind(), bridge::QQWechatWindowPort::Kind::kLogin);
        // A second request reloads the open window with the new page and size.
        login.window->OpenThirdPartyLogin("qq_pass.html", 360, 240);
        EXPECT_EQ(login.window->qq_wechat_window_object(), qq);
        EXPECT_EQ(qq->page(), "qq_pass.html");
        platform::Rect r;
        platform::GetWindowRect(qq->GetHWND(), &r);
        // The size asked for is the page's: the window is as wide as requested and 68 taller, so
        // 360 by 240 gives 360 by 308. The first request's 400 by 300 must leave nothing behind.
        EXPECT_EQ(r.right - r.left, 360);
        EXPECT_EQ(r.bottom - r.top, 240 + 68);
        // Its page hands a text to the login page, which comes to the front.
        ASSERT_TRUE(RunUntil([&] { return !page_calls.empty(); }));
        EXPECT_EQ(page_calls[0].first, "jsf_on_data_from_qq_wechat_login");
        Json::Value passed;
        // Parsed before comparing, so the order of the keys and the way the non-ASCII name is
        // escaped do not matter.
        Json::Reader().parse(page_calls[0].second, passed);
        EXPECT_EQ(passed["code"], "c0de");
        EXPECT_EQ(passed["名"], 1);
        // The login window was created hidden and no step of this test shows it, so it can be
        // visible only because the passed data brought it up.
        EXPECT_TRUE(platform::IsWindowVisible(login.hwnd));
        SavePng(qq->GetHWND(), "qq_wechat_window.png");

        // The login page closes it; the pointer goes when the window has.
        const platform::WindowHandle qq_hwnd = qq->GetHWND();
        login.window->CloseQQWechatWindow();
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(qq_hwnd); }));
        EXPECT_TRUE(RunUntil([&] { return login.window->qq_wechat_window_object() == nullptr; }));
        // Nothing is open: closing again does nothing.
        login.window->CloseQQWechatWindow();
    });
}

// The QQ/WeChat window is built directly on a recorder as its owner, with no login window between
// them, so the count is exactly what the window itself sends. Every path to its end has to give
// one UM_THIRDPARTY_CLOSED, even a plain DestroyWindow that skips the closing steps.
TEST(LoginWindowGui, EveryCloseOfAQQWechatWindowTellsItsOwnerOnce) {
    RunOnThread0([] {
        MainStandIn owner;
        using Kind = bridge::QQWechatWindowPort::Kind;
        const struct {
            const char* way;
            const char* page;
        } ways[] = {{"close button", "qq.html"}, {"page", "qq_close.html"}, {"owner", "qq.html"},
                    {"window manager", "qq.html"}, {"destroyed", "qq.html"}};
        for (const auto& w : ways) {
            SCOPED_TRACE(w.way);
            auto* qq = new ThirdPartyLoginQQWechatWnd(Kind::kLogin, owner.hwnd, nullptr, PageFolder(), w.page, 300, 200);
            const platform::WindowHandle h =
                qq->Create({}, ThirdPartyLoginQQWechatWnd::kClassName, ThirdPartyLoginQQWechatWnd::kStyle, 0, false);
            ASSERT_TRUE(h);
            qq->Show(true, true);
            owner.recorder->messages.clear();
            // A std::string makes the comparisons below compare text; two `const char*` would
            // compare addresses. "page" has no branch on purpose: qq_close.html asks for the close
            // itself once the loop runs.
            const std::string way = w.way;
            if (way == "close button")
                qq->FindControl(u"qq_wchat_login_dlg_close_btn")->SendEvent(ui::EventKind::Click);
            else if (way == "owner")
                qq->Close(2);
            else if (way == "window manager")
                platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
            else if (way == "destroyed")
                platform::DestroyWindow(h);
            EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
            // The window is already gone here; the extra time is for a second notice, which would
            // raise the count to 2.
            RunFor(std::chrono::milliseconds(100));
            EXPECT_EQ(owner.recorder->Count(UM_THIRDPARTY_CLOSED), 1);
        }
    });
}

// Uses the real main form, since modality shows in whether that window is enabled. Opening must
// disable it at once, and both ways of closing must enable it again. The second round also shows
// that a new binding window can be opened after the first has gone.
TEST(LoginWindowGui, BindingWindowIsModalOverTheMainWindow) {
    RunOnThread0([] {
        auto* form = new CMainForm();
        const platform::WindowHandle main = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        ASSERT_TRUE(main);
        form->Show(true, true);
        form->SetPageFolderForTesting(PageFolder());
        for (const char* way : {"close", "window manager"}) {
            SCOPED_TRACE(way);
            form->main_window_bridge().OpenThirdPartyLogin("qq.html", 300, 200);
            ThirdPartyLoginQQWechatWnd* qq = form->main_window_bridge().qq_wechat_window_object();
            ASSERT_NE(qq, nullptr);
            EXPECT_EQ(qq->kind(), bridge::QQWechatWindowPort::Kind::kBinding);
            EXPECT_FALSE(platform::IsWindowEnabled(main));
            // A second request reloads it.
            form->main_window_bridge().OpenThirdPartyLogin("qq2.html", 300, 200);
            EXPECT_EQ(form->main_window_bridge().qq_wechat_window_object(), qq);
            const platform::WindowHandle h = qq->GetHWND();
            if (std::string(way) == "close")
                qq->CloseWindow();
            else
                platform::SendMessage(h, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
            EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
            // Read with no further wait: the owner must be enabled by the time the binding
            // window's handle is dead.
            EXPECT_TRUE(platform::IsWindowEnabled(main));
            // The pointer may be cleared later than the handle dies. Waiting for it keeps the next
            // round from meeting the old window when it asks for a new one.
            EXPECT_TRUE(RunUntil([&] { return form->main_window_bridge().qq_wechat_window_object() == nullptr; }));
        }
        platform::DestroyWindow(main);
        RunUntil([&] { return !platform::IsWindow(main); });
    });
}

// Follows a sign-in through both real windows: the login page's call, the message to the main
// form, and the form's own call into its page, which is caught here instead of reaching a script.
TEST(LoginWindowGui, TheMainWindowTakesTheSignedInUser) {
    RunOnThread0([] {
        auto* form = new CMainForm();
        const platform::WindowHandle main = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
        ASSERT_TRUE(main);
        std::vector<std::pair<std::string, Json::Value>> calls;
        form->SetPageCallerForTesting([&](const std::string& name, const std::string& json) {
            Json::Value v;
            Json::Reader().parse(json, v);
            calls.emplace_back(name, v);
        });
        // No main page is waited for in this test; the form is told that its page is ready before
        // the sign-in can arrive.
        form->SetPageReady();
        form->Show(true, true);
        {
            // The inner scope ends the login window's life before the main window is destroyed
            // below.
            Login login(main, /*go=*/true);
            ASSERT_TRUE(login.hwnd);
            // Login's constructor gave the login window the main handle; this is the other
            // direction, so that each knows the other.
            form->SetLoginWindow(login.hwnd);
            login.window->Show(true, true);
            // Looks the call up afresh each time and returns null until it has come. The pointer
            // leads into `calls`, so do not keep it while the loop runs: another recorded call may
            // move the elements. The cast gives both returns the same type, which the lambda's
            // deduced return type requires.
            const auto switched = [&] {
                for (const auto& c : calls)
                    if (c.first == "jsf_on_switch_from_login_to_main") return &c.second;
                return static_cast<const Json::Value*>(nullptr);
            };
            ASSERT_TRUE(RunUntil([&] { return switched() != nullptr; }));
            EXPECT_EQ((*switched())["user_id"], 5);
            EXPECT_TRUE(RunUntil([&] { return !platform::IsWindowVisible(login.hwnd); }));
            EXPECT_TRUE(platform::IsWindow(login.hwnd));
            // Taken back before Login's destructor runs, so the form does not hold the handle of a
            // destroyed window.
            form->SetLoginWindow({});
        }
        platform::DestroyWindow(main);
        RunUntil([&] { return !platform::IsWindow(main); });
    });
}

TEST(LoginWindowGui, GuideSteps) {
    RunOnThread0([] {
        MainStandIn main;
        // Returns the object together with its handle: once a guide closes, only the handle may
        // still be asked about.
        const auto make = [&] {
            auto* guide = new GuidUI();
            const platform::WindowHandle h = guide->Create(main.hwnd, GuidUI::kClassName, platform::WS_CHILD, 0, false);
            guide->Show(true, true);
            return std::make_pair(guide, h);
        };
        // Seven "next" clicks reach the last page; the eighth closes the guide.
        auto [guide, h] = make();
        ASSERT_TRUE(h);
        ASSERT_NE(guide->tab_box(), nullptr);
        EXPECT_EQ(guide->tab_box()->GetCurSel(), 0);
        ui::Control* next = guide->FindControl(u"next");
        ASSERT_NE(next, nullptr);
        // The pages count from 0, so click 1 gives page 1 and click 7 gives page 7, the last. The
        // selection is read straight after the click, with no loop run between, so it has to
        // change at once.
        for (int page = 1; page <= 7; ++page) {
            next->SendEvent(ui::EventKind::Click);
            EXPECT_EQ(guide->tab_box()->GetCurSel(), page);
        }
        // Gives the page time to be drawn for the picture, and shows that reaching the last page
        // does not by itself close the guide.
        RunFor(std::chrono::milliseconds(400));
        EXPECT_TRUE(platform::IsWindow(h));
        SavePng(h, "guide_last_page.png");
        next->SendEvent(ui::EventKind::Click);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h); }));
        // The step is kept outside the guide object and must be back at 0 once the guide has
        // finished.
        EXPECT_EQ(login::GuideSteps::Current(), 0);

        // A new guide starts at page 0; Tab advances, letters do nothing, Esc closes.
        auto [second, h2] = make();
        ASSERT_TRUE(h2);
        EXPECT_EQ(second->tab_box()->GetCurSel(), 0);
        RunFor(std::chrono::milliseconds(400));
        SavePng(h2, "guide_first_page.png");
        platform::SendMessage(h2, platform::WM_KEYDOWN, 'A', 0);
        EXPECT_EQ(second->tab_box()->GetCurSel(), 0);
        // 9 is the Tab key's code, and 27 below is Esc. SendMessage returns after the key is
        // handled, so the page can be read right away.
        platform::SendMessage(h2, platform::WM_KEYDOWN, 9, 0);
        EXPECT_EQ(second->tab_box()->GetCurSel(), 1);
        platform::SendMessage(h2, platform::WM_KEYDOWN, 27, 0);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h2); }));

        // "skip" closes at once.
        auto [third, h3] = make();
        third->FindControl(u"skip")->SendEvent(ui::EventKind::Click);
        EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(h3); }));
    });
}

// The key events are made by hand and given straight to the control, so no keyboard focus is
// needed. A true result means the window used the key; false leaves it to the page.
TEST(LoginWindowGui, F12TogglesTheInspectorOnlyInTheQQWechatWindow) {
    RunOnThread0([] {
        MainStandIn main;
        Login login(main.hwnd);
        login.window->OpenThirdPartyLogin("qq.html", 300, 200);
        ThirdPartyLoginQQWechatWnd* qq = login.window->qq_wechat_window_object();
        ASSERT_NE(qq, nullptr);
        vux_comp::KeyEvent f12;
        f12.type = vux_comp::KEYEVENT_RAWKEYDOWN;
        // 123 is the virtual key code of F12.
        f12.windows_key_code = 123;
        vux_comp::KeyEvent letter = f12;
        letter.windows_key_code = 'A';
        bool shortcut = false;
        vux_comp::CefControlBase* control = qq->browser_control();
        ASSERT_NE(control, nullptr);
        EXPECT_FALSE(control->OnPreKeyEvent(nullptr, letter, nullptr, &shortcut));
        EXPECT_FALSE(control->IsDevToolsOpen());
        // The inspector opens once the page's view exists.
        EXPECT_TRUE(control->OnPreKeyEvent(nullptr, f12, nullptr, &shortcut));
        // The key is accepted at once but the inspector opens and closes later, so both states are
        // waited for. The second F12 must come after the first has taken effect, or it would not
        // test the closing.
        EXPECT_TRUE(RunUntil([&] { return control->IsDevToolsOpen(); }));
        EXPECT_TRUE(control->OnPreKeyEvent(nullptr, f12, nullptr, &shortcut));
        EXPECT_TRUE(RunUntil([&] { return !control->IsDevToolsOpen(); }));
        // The login window's page keeps every key, F12 included.
        EXPECT_FALSE(login.window->browser_control()->OnPreKeyEvent(nullptr, f12, nullptr, &shortcut));
        EXPECT_FALSE(login.window->browser_control()->IsDevToolsOpen());
        login.window->CloseQQWechatWindow();
        RunUntil([&] { return login.window->qq_wechat_window_object() == nullptr; });
    });
}

// The UI thread's start: the login window exists hidden, and is shown only when the stored
// sign-in cannot be read. Runs last: the thread's end shuts the skins down.
class StartOnly : public MainThread {
public:
    // `shown` belongs to the caller and must outlive the run of the thread.
    explicit StartOnly(bool* shown) : shown_(shown) {}

protected:
    // The base Init goes first because it does the program's own start. Check is posted so that it
    // runs from the loop and not inside Init, and the deadline is set before it because Check
    // reads it.
    void Init() override {
        MainThread::Init();
        deadline_ = std::chrono::steady_clock::now() + kesto::test::kStateWait;
        message_loop()->Post([this] { Check(); });
    }

private:
    // The login window comes after the main window's first frame: waited for, bounded.
    void Check() {
        vbase::MessageLoop* loop = message_loop();
        if (!login_window() && std::chrono::steady_clock::now() < deadline_) {
            // Posts itself again every 10 ms instead of blocking: the login window is made by work
            // on this same loop, which a sleep here would hold up.
            loop->PostDelayed([this] { Check(); }, vbase::TimeDelta::OfMilliseconds(10));
            return;
        }
        // Asked for before the assertions, since a failed ASSERT returns from Check at once; with
        // the request after them, the loop would then never end and the test would hang.
        loop->QuitWhenIdle();
        ASSERT_NE(main_form(), nullptr);
        ASSERT_NE(login_window(), nullptr);
        const platform::WindowHandle login = login_window()->GetHWND();
        EXPECT_TRUE(platform::IsWindow(login));
        *shown_ = platform::IsWindowVisible(login);
        platform::DestroyWindow(login);
        platform::DestroyWindow(main_form()->GetHWND());
    }

    bool* shown_;
    std::chrono::steady_clock::time_point deadline_;
};

// Starts the real UI thread once per record. The two records differ only in `expiretime`: a number
// can be read, so the login window stays hidden, while the text "soon" cannot, so it is shown.
TEST(LoginWindowGuiStart, ShownOnlyWhenTheSignInIsUnusable) {
    const struct {
        const char* record;
        bool shown;
    } cases[] = {
        {R"({"access_token":"t","expiretime":1700000000,"id":5})", false},
        {R"({"access_token":"t","expiretime":"soon","id":5})", true},
    };
    for (const auto& c : cases) {
        Json::Value record;
        Json::Reader().parse(c.record, record);
        // Stored before the thread starts, because the start is what reads it.
        ASSERT_TRUE(UserInfoStore::set(record));
        // Begins as the opposite of what is expected, so a run that stops before writing the
        // result fails. For the first record it starts true, and only a real reading of "hidden"
        // makes it false.
        bool shown = !c.shown;
        {
            StartOnly thread(&shown);
            // Runs the loop on the test's own thread and returns after Check has asked it to quit,
            // so `shown` is settled when it is compared.
            thread.RunOnCurrentThread(vbase::MessageLoop::kUILoop);
        }
        EXPECT_EQ(shown, c.shown) << c.record;
    }
}

}  // namespace
