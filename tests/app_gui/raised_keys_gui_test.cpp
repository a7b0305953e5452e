// The keys for the windows the program brings forward itself, typed through XTest into real
// pages: the main window raised by the desktop widget's search and shown by the hide/show hot key,
// and the binding window, whose page focuses a box as it loads, also after a click on its disabled
// owner. Also run under window managers (scripts/wm-run.sh).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/login/third_party_login_wnd.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/config/app_config.h"
#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "browser/control/cef_control_base.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"
#include "ui/control.h"
#include "widget/desktop_widget.h"
#include "widget/today_lists.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include "tests/browser_gui/typing.h"

namespace {

using namespace kesto::test;

// Typed letters reach pages through GTK's own input method, whatever the machine runs.
class RaisedKeysEnvironment : public SkinnedEngineEnvironment {
public:
    void SetUp() override {
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        SkinnedEngineEnvironment::SetUp();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new RaisedKeysEnvironment);

// The X keyboard focus is in the top-level window of `h` or below it.
bool XFocusIn(platform::WindowHandle h) {
    GtkWidget* native = platform::gtk::NativeWindow(h);
    if (!native || !gtk_widget_get_window(native)) return false;
    const Window top = GDK_WINDOW_XID(gtk_widget_get_window(native));
    Display* d = XDisplay();
    Window focus = 0;
    int revert = 0;
    // The focus may be in another client's window that goes away meanwhile.
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    XGetInputFocus(d, &focus, &revert);
    bool within = false;
    for (int depth = 0; depth < 16 && focus != 0 && focus != PointerRoot && focus != DefaultRootWindow(d); ++depth) {
        if (focus == top) {
            within = true;
            break;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, focus, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        focus = parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return within;
}

const char* Manager() { return std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "no manager"; }

// A page with a search box that a page function empties and focuses, as the main page does for
// the widget's search.
const char kSearchPage[] = R"(<html><body style='margin:0'><p>main</p><input id='box'><script>
var box = document.getElementById('box');
VuxCefWebInstance.register('jsf_go_search_event', function () {
  box.value = ''; box.focus(); console.warn('search'); return {};
});
box.focus();
console.warn('ready');
</script></body></html>)";

// The binding page: it focuses its box as it loads.
const char kBindingPage[] = R"(<html><body style='margin:0;background:#fff'><input id='box'><script>
var box = document.getElementById('box');
addEventListener('load', function () { box.focus(); });
</script></body></html>)";

std::string BoxText(WebKitWebView* view) { return EvalScript(view, "document.getElementById('box').value"); }
std::string ActiveId(WebKitWebView* view) { return EvalScript(view, "document.activeElement.id"); }

// The main window as the program makes it, its page the search page, its page calls real.
struct MainWindow {
    MainWindow() {
        form = new CMainForm();
        const std::filesystem::path dir = EngineEnvironment::res_ / "raised";
        std::filesystem::create_directories(dir);
        write_file(dir / "bind_box.html", kBindingPage);
        form->SetPageFolderForTesting(dir.string() + "/");
        hwnd = form->Create({}, MainThread::kWindowTitle, MainThread::kWindowStyle, 0, false);
    }
    ~MainWindow() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
    }
    // The search page loaded, its box focused by the page.
    bool LoadSearchPage() {
        vux_comp::CefControlBase* browser = form->browser_control();
        if (!browser) return false;
        browser->SetConsoleMessageCallback([this](int, const std::string& m, const std::string&, int) { console.push_back(m); });
        if (!LoopUntil([&] { return !browser->url().empty(); })) return false;
        const std::filesystem::path page = EngineEnvironment::res_ / "raised_search.html";
        write_file(page, kSearchPage);
        browser->Navigate(page.string());
        if (!LoopUntil([&] { return Lines("ready") > 0; })) return false;
        view = static_cast<WebKitWebView*>(browser->GetBrowserWindow());
        return view != nullptr;
    }
    size_t Lines(const std::string& text) const { return std::count(console.begin(), console.end(), text); }

    CMainForm* form = nullptr;
    platform::WindowHandle hwnd;
    WebKitWebView* view = nullptr;
    std::vector<std::string> console;
};

// Types `text` once the window has the X keyboard (the manager may move it a moment later) and its
// page has focused the box, and waits for the box to hold it.
::testing::AssertionResult TypedIntoTheBox(platform::WindowHandle h, WebKitWebView* view, const std::string& text) {
    if (!LoopUntil([&] { return XFocusIn(h); }))
        return ::testing::AssertionFailure() << "the window did not get the X keyboard focus under " << Manager();
    if (!LoopUntil([&] { return ActiveId(view) == "box"; }))
        return ::testing::AssertionFailure() << "the page did not focus its box";
    Type(text);
    std::string got;
    if (LoopUntil([&] { return (got = BoxText(view)) == text; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "typed \"" << text << "\", the box holds \"" << got << "\" (hasFocus "
                                         << EvalScript(view, "String(document.hasFocus())") << ", " << Manager() << ")";
}

// A real click at a screen point, once the press has reached the program.
bool PressReached(platform::Point p) {
    static guint presses = 0;
    static const gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("button-press-event", GTK_TYPE_WIDGET), 0,
        [](GSignalInvocationHint*, guint, const GValue*, gpointer) -> gboolean {
            ++presses;
            return TRUE;
        },
        nullptr, nullptr);
    (void)hook;
    PointerTo(p.x, p.y);
    LoopFor(std::chrono::milliseconds(50));
    const guint before = presses;
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    return LoopUntil([&] { return presses > before; });
}

// The window is mapped on the X server, at the place the program has for it.
bool OnTheServer(platform::WindowHandle h) {
    GtkWidget* native = platform::gtk::NativeWindow(h);
    if (!native || !gtk_widget_get_window(native)) return false;
    const Window xid = GDK_WINDOW_XID(gtk_widget_get_window(native));
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    // An X window gone meanwhile is not on the server (GDK would end the program on the error).
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool shown = XGetWindowAttributes(XDisplay(), xid, &a) && a.map_state == IsViewable &&
                       XTranslateCoordinates(XDisplay(), xid, DefaultRootWindow(XDisplay()), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    if (!shown) return false;
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return x == r.left && y == r.top;
}

platform::Point ScreenMiddleOf(ui::Control* control) {
    const ui::Rect r = control->GetPos();
    platform::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    platform::ClientToScreen(control->GetWindow()->GetHWND(), &p);
    return p;
}

// The desktop widget, locked above the main window as users keep it, beside the main window that
// shows the search page.
struct WidgetBeside {
    explicit WidgetBeside(MainWindow& m) {
        AppConfig::instance().set("locked", "1");
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        widget = new DesktopWidgetWndEx();
        widget->SetLists(std::make_unique<desk_widget::TodayLists>());
        widget->SetMainWindow(m.hwnd);
        hwnd = widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        if (!hwnd) return;
        m.form->SetDeskWidgetWindow(hwnd);
        platform::ShowWindow(hwnd, platform::SW_SHOW);
        search = widget->FindControl(u"search");
    }
    ~WidgetBeside() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        LoopUntil([&] { return !platform::IsWindow(hwnd); });
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        AppConfig::instance().set("locked", "0");
    }
    // Shown, laid out, and on the X server where the program put it (a press before that is lost).
    bool Shown() {
        return search && LoopUntil([&] {
                   return platform::IsWindowVisible(hwnd) && search->GetPos().right > 0 && OnTheServer(hwnd);
               });
    }

    DesktopWidgetWndEx* widget = nullptr;
    platform::WindowHandle hwnd;
    ui::Control* search = nullptr;
};

// A real click on the widget's search, and the main page's search box focused by the page.
::testing::AssertionResult SearchClicked(MainWindow& m, WidgetBeside& w) {
    const size_t calls = m.Lines("search");
    if (!PressReached(ScreenMiddleOf(w.search))) return ::testing::AssertionFailure() << "the press did not reach the widget";
    if (!LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && m.Lines("search") > calls; }))
        return ::testing::AssertionFailure() << "the search did not reach the main page";
    return ::testing::AssertionSuccess();
}

// A click on the widget's search shows the main window, hidden to the tray, and its page focuses
// the search box: what the user types then lands in the box.
TEST(RaisedKeysGui, TheWidgetsSearchShowsTheHiddenMainWindowForTyping) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        ASSERT_FALSE(platform::IsWindowVisible(m.hwnd));
        ASSERT_TRUE(SearchClicked(m, w));
        EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "search12"));
    });
}

// The main window shown and typed into, then the widget clicked (it takes the keyboard) on its
// search: the main window comes forward again and the keys land in the box.
TEST(RaisedKeysGui, TheWidgetsSearchRaisesTheMainWindowForTyping) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "first"));
        ASSERT_TRUE(SearchClicked(m, w));
        EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Again345"));
    });
}

// The hide/show hot key, pressed through XTest: the main window it shows again takes the keys in
// the box its page had focused.
TEST(RaisedKeysGui, TheHotKeyShowsTheMainWindowForTyping) {
    HotKeyConfig::reset_to_defaults();
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        ASSERT_TRUE(m.form->desktop().hide_show_hot_key().registered()) << "Ctrl+Alt+Y is not ours";
        auto press = [] {
            Display* d = XDisplay();
            const KeyCode keys[] = {XKeysymToKeycode(d, XK_Control_L), XKeysymToKeycode(d, XK_Alt_L),
                                    XKeysymToKeycode(d, XK_y)};
            for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
            for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
            XFlush(d);
        };
        ASSERT_FALSE(platform::IsWindowVisible(m.hwnd));
        for (const char* text : {"ok", "Hot42"}) {
            SCOPED_TRACE(text);
            // A manager moves the focus through None for a moment when the window hides (icewm),
            // and the server drops a key pressed meanwhile, grabbed or not.
            ASSERT_TRUE(LoopUntil([] {
                Window focus = None;
                int revert = 0;
                XGetInputFocus(XDisplay(), &focus, &revert);
                return focus != None;
            })) << "no window has the keyboard";
            press();
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd); })) << "the hot key did not show it";
            EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, text));
            EvalScript(m.view, "box.value = ''");
            press();
            ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !XFocusIn(m.hwnd); }))
                << "the hot key did not hide it";
        }
    });
    HotKeyConfig::reset_for_testing();
}

// The binding window the main page opens, modal over the main window, whose page focuses a box as
// it loads: the keys go there; and after a click on the disabled main window beside it, the
// binding window keeps the keyboard, with nothing typed lost.
TEST(RaisedKeysGui, TheBindingWindowTakesTheKeysAlsoAfterAClickOnItsOwner) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        m.form->main_window_bridge().OpenThirdPartyLogin("bind_box.html", 360, 240);
        ThirdPartyLoginQQWechatWnd* qq = m.form->main_window_bridge().qq_wechat_window_object();
        ASSERT_NE(qq, nullptr);
        const platform::WindowHandle h = qq->GetHWND();
        auto* control = dynamic_cast<vux_comp::CefControlBase*>(qq->FindControl(u"qq_wchat_login_dlg_cef_control"));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(h) && control->GetBrowserWindow(); }));
        auto* view = static_cast<WebKitWebView*>(control->GetBrowserWindow());
        ASSERT_FALSE(platform::IsWindowEnabled(m.hwnd));
        EXPECT_TRUE(TypedIntoTheBox(h, view, "Bind5"));

        // The disabled owner clicked beside its binding window, and typing goes on at once.
        EvalScript(view, "box.value = ''");
        platform::Rect owner, dialog;
        platform::GetWindowRect(m.hwnd, &owner);
        platform::GetWindowRect(h, &dialog);
        const platform::Point beside{owner.left + 20, (owner.top + owner.bottom) / 2};
        ASSERT_FALSE(dialog.Contains(beside));
        ASSERT_TRUE(PressReached(beside)) << "the press did not reach the main window";
        Type("Owner6");
        std::string got;
        EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(view)) == "Owner6"; }))
            << "the binding box holds \"" << got << "\" under " << Manager();
        EXPECT_TRUE(LoopUntil([&] { return XFocusIn(h); })) << "the keyboard stayed in the disabled owner";
        qq->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
    });
}

}  // namespace
