// The keys for the windows the program brings forward itself, typed through XTest into real
// pages: the main window raised by the desktop widget's search and shown by the hide/show hot key
// or a second start, also after the user worked in another program while it was hidden, and the
// binding window, whose page focuses a box as it loads, also after a click on its disabled
// owner; and where the server stacks the binding window meanwhile. Also run under window managers
// (scripts/wm-run.sh).

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "app/login/third_party_login_wnd.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/config/app_config.h"
#include "base/config/hot_key_config.h"
#include "bridge/find_group.h"
#include "browser/control/cef_control_base.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/single_instance.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "tests/app_gui/main_form_fixture.h"
#include "tests/app_gui/skinned_engine_environment.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/foreign_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "ui/control.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/reminder_popup_window.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/today_lists.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include "tests/browser_gui/typing.h"
#include "tests/support/window_manager.h"
#include <X11/Xutil.h>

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

// The X keyboard focus is in the X window `top` or below it.
bool XFocusIn(Window top) {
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

// The X keyboard focus is in the top-level window of `h` or below it.
bool XFocusIn(platform::WindowHandle h) {
    GtkWidget* native = platform::gtk::NativeWindow(h);
    return native && gtk_widget_get_window(native) && XFocusIn(GDK_WINDOW_XID(gtk_widget_get_window(native)));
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

// Ctrl+Alt+Y, the hide/show hot key, through XTest.
void PressHotKey() {
    Display* d = XDisplay();
    const KeyCode keys[] = {XKeysymToKeycode(d, XK_Control_L), XKeysymToKeycode(d, XK_Alt_L), XKeysymToKeycode(d, XK_y)};
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    for (int i = 2; i >= 0; --i) XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
    XFlush(d);
}

// A manager moves the focus through None for a moment when a window hides (icewm), and the
// server drops a key pressed meanwhile, grabbed or not.
bool SomeWindowHasTheKeyboard() {
    return LoopUntil([] {
        Window focus = None;
        int revert = 0;
        XGetInputFocus(XDisplay(), &focus, &revert);
        return focus != None;
    });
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

// The pointer is at `p` of the screen, over the top-level GDK window `top`.
bool PointerOn(GdkWindow* top, platform::Point p) {
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
    int x = 0, y = 0;
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, &x, &y, nullptr);
    return top && under && gdk_window_get_toplevel(under) == top && x == p.x && y == p.y;
}

// The pointer moved to where `where` tells, until it is there over `top` (a window may still be
// placed, by its manager or by itself, after it shows); then a real click there.
bool ClickedOn(GdkWindow* top, const std::function<platform::Point()>& where) {
    platform::Point at;
    return LoopUntil([&] {
        at = where();
        PointerTo(at.x, at.y);
        return PointerOn(top, at);
    }) && PressReached(at);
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
    // The widget places itself after it shows (it docks to the screen's edge).
    if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)), [&] { return ScreenMiddleOf(w.search); }))
        return ::testing::AssertionFailure() << "the press did not reach the widget's search";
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
        ASSERT_FALSE(platform::IsWindowVisible(m.hwnd));
        for (const char* text : {"ok", "Hot42"}) {
            SCOPED_TRACE(text);
            ASSERT_TRUE(SomeWindowHasTheKeyboard()) << "no window has the keyboard";
            PressHotKey();
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd); })) << "the hot key did not show it";
            EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, text));
            EvalScript(m.view, "box.value = ''");
            PressHotKey();
            ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !XFocusIn(m.hwnd); }))
                << "the hot key did not hide it";
        }
    });
    HotKeyConfig::reset_for_testing();
}

// ---- the binding window as the X server stacks it

Window XidOf(platform::WindowHandle h) { return GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h))); }

// Where a top-level window of ours shows, from the server.
platform::Rect XBounds(Window w) {
    Display* d = XDisplay();
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return {};
    return {x, y, x + a.width, y + a.height};
}

std::string Describe(const platform::Rect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.left) + "+" +
           std::to_string(r.top);
}

// The first of `candidates` that lies in none of `others`.
platform::Point ClearPoint(const std::vector<platform::Point>& candidates, const std::vector<platform::Rect>& others) {
    for (const platform::Point p : candidates) {
        if (std::none_of(others.begin(), others.end(), [&](const platform::Rect& r) { return r.Contains(p); })) return p;
    }
    return candidates.back();
}

// The binding window as the server stacks it: above its owner, and clear of the widget or above it.
::testing::AssertionResult DialogInPlace(platform::WindowHandle dialog, platform::WindowHandle owner,
                                         platform::WindowHandle widget, const char* when) {
    std::string why;
    const bool ok = LoopUntil(
        [&] {
            const std::vector<Window> order = kesto::test::StackingOrder();
            const int at = kesto::test::StackIndex(order, XidOf(dialog));
            const int owner_at = kesto::test::StackIndex(order, XidOf(owner));
            const int widget_at = kesto::test::StackIndex(order, XidOf(widget));
            const platform::Rect d = XBounds(XidOf(dialog)), w = XBounds(XidOf(widget));
            if (at < 0 || at < owner_at) {
                why = "the binding window (" + std::to_string(at) + ") is below its owner (" + std::to_string(owner_at) + ")";
                return false;
            }
            if (!platform::IntersectRect(d, w).empty() && at < widget_at) {
                why = "the widget " + Describe(w) + " covers the binding window " + Describe(d);
                return false;
            }
            return true;
        },
        std::chrono::seconds(10));
    if (ok) return ::testing::AssertionSuccess();
    kesto::test::SaveScreenPng(std::string("binding_") + when + "_" + Manager() + ".png");
    return ::testing::AssertionFailure() << when << ": " << why << " under " << Manager();
}

// The window's _NET_WM_STATE, as the server holds it, lists `state`.
bool HasState(Window w, const char* state) {
    Display* d = XDisplay();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &count,
                           &after, &data) == Success && data) {
        const Atom wanted = XInternAtom(d, state, False);
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        found = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data) XFree(data);
    return found;
}

// The binding window the main page opens, modal over the main window, whose page focuses a box as
// it loads, with the desktop widget locked beside the main window: the keys go to the binding
// window, also after a click on its disabled owner, before and after a reminder pop-up came up;
// the server keeps it above its owner and clear of the widget or above it from the moment it opens,
// whatever the user clicks (the widget, the owner); yet another program the user activates comes
// over it, and it stays transient for its owner (no taskbar entry of its own).
TEST(RaisedKeysGui, TheBindingWindowKeepsItsPlaceAndTheKeysWhateverIsClicked) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        // As large as the page asks for it: on a 1024x768 screen it fits nowhere beside the widget.
        m.form->main_window_bridge().OpenThirdPartyLogin("bind_box.html", 420, 320);
        ThirdPartyLoginQQWechatWnd* qq = m.form->main_window_bridge().qq_wechat_window_object();
        ASSERT_NE(qq, nullptr);
        const platform::WindowHandle h = qq->GetHWND();
        auto* control = dynamic_cast<vux_comp::CefControlBase*>(qq->FindControl(u"qq_wchat_login_dlg_cef_control"));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(h) && control->GetBrowserWindow(); }));
        auto* view = static_cast<WebKitWebView*>(control->GetBrowserWindow());
        ASSERT_FALSE(platform::IsWindowEnabled(m.hwnd));
        EXPECT_TRUE(DialogInPlace(h, m.hwnd, w.hwnd, "open"));
        EXPECT_TRUE(TypedIntoTheBox(h, view, "Bind5"));

        // A point of the disabled owner beside its binding window, the widget and the pop-up.
        auto owner_point = [&](const std::vector<platform::Rect>& others) {
            const platform::Rect o = XBounds(XidOf(m.hwnd));
            return ClearPoint({{o.left + 20, (o.top + o.bottom) / 2},
                               {o.left + 20, o.top + 120},
                               {o.left + 20, o.bottom - 40},
                               {(o.left + o.right) / 2, o.bottom - 40}},
                              others);
        };
        // The disabled owner clicked, and typing goes on at once.
        auto owner_clicked_then_typed = [&](const std::string& text, const std::vector<platform::Rect>& others) {
            EvalScript(view, "box.value = ''");
            const platform::Point beside = owner_point(others);
            if (!PressReached(beside)) return ::testing::AssertionFailure() << "the press did not reach the main window";
            Type(text);
            std::string got;
            if (!LoopUntil([&] { return (got = BoxText(view)) == text; }))
                return ::testing::AssertionFailure() << "typed \"" << text << "\", the binding box holds \"" << got
                                                     << "\" under " << Manager();
            if (!LoopUntil([&] { return XFocusIn(h); }))
                return ::testing::AssertionFailure() << "the keyboard stayed in the disabled owner";
            return ::testing::AssertionSuccess();
        };
        const platform::Rect widget_at = XBounds(XidOf(w.hwnd));
        EXPECT_TRUE(owner_clicked_then_typed("Owner6", {XBounds(XidOf(h)), widget_at}));
        EXPECT_TRUE(DialogInPlace(h, m.hwnd, w.hwnd, "owner_clicked"));

        // The widget's body clicked, where the binding window leaves it free.
        {
            const platform::Rect d = XBounds(XidOf(h)), r = widget_at;
            const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
            const platform::Point body = ClearPoint(
                {{cx, cy}, {cx, r.bottom - 80}, {r.left + 60, cy}, {r.left + 60, r.bottom - 80}}, {d});
            ASSERT_TRUE(PressReached(body)) << "the press did not reach the widget";
            EXPECT_TRUE(DialogInPlace(h, m.hwnd, w.hwnd, "widget_clicked"));
        }

        // A reminder comes up; the owner clicked again: the keys still go to the binding window.
        std::shared_ptr<ReminderPopup> popup = MakeReminderPopupWindow(m.hwnd);
        ASSERT_NE(popup, nullptr);
        popup->AddTodoNotice(u"t1", u"写周报", u"2026-12-12 09:00");
        auto* shown = dynamic_cast<ReminderPopupWindow*>(popup.get());
        ASSERT_TRUE(shown && shown->window());
        const platform::WindowHandle p = shown->window()->GetHWND();
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && XBounds(XidOf(p)).width() > 0; }));
        EXPECT_TRUE(owner_clicked_then_typed("Popup7", {XBounds(XidOf(h)), XBounds(XidOf(w.hwnd)), XBounds(XidOf(p))}));
        EXPECT_TRUE(DialogInPlace(h, m.hwnd, w.hwnd, "owner_clicked_with_popup"));

        // Another program over the binding window's middle, activated by the user.
        {
            const platform::Rect d = XBounds(XidOf(h));
            const int cx = (d.left + d.right) / 2, cy = (d.top + d.bottom) / 2;
            kesto::test::ForeignWindow other(cx - 100, cy - 80, 200, 160);
            ASSERT_TRUE(other.connected());
            ASSERT_TRUE(LoopUntil([&] { return kesto::test::StackIndex(kesto::test::StackingOrder(), other.xid()) >= 0; }))
                << "the other program's window did not show";
            other.Activate(kesto::test::WindowManagerRuns());
            EXPECT_TRUE(LoopUntil(
                [&] {
                    const std::vector<Window> order = kesto::test::StackingOrder();
                    return kesto::test::StackIndex(order, other.xid()) > kesto::test::StackIndex(order, XidOf(h));
                },
                std::chrono::seconds(10)))
                << "the activated program stays under the binding window under " << Manager();
            Window parent = 0;
            EXPECT_TRUE(XGetTransientForHint(XDisplay(), XidOf(h), &parent) && parent == XidOf(m.hwnd))
                << "the binding window is not transient for its owner under " << Manager();
            EXPECT_TRUE(HasState(XidOf(h), "_NET_WM_STATE_SKIP_TASKBAR"))
                << "the binding window has a taskbar entry of its own under " << Manager();
        }

        qq->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// ---- the binding window moved, resized and clicked around the locked widget

// The binding window the main page opens over the main window, its page loaded; `h` and `view`
// are set once it shows.
::testing::AssertionResult BindingOpened(MainWindow& m, platform::WindowHandle& h, WebKitWebView*& view) {
    m.form->main_window_bridge().OpenThirdPartyLogin("bind_box.html", 420, 320);
    ThirdPartyLoginQQWechatWnd* qq = m.form->main_window_bridge().qq_wechat_window_object();
    if (!qq) return ::testing::AssertionFailure() << "no binding window";
    h = qq->GetHWND();
    auto* control = dynamic_cast<vux_comp::CefControlBase*>(qq->FindControl(u"qq_wchat_login_dlg_cef_control"));
    if (!control || !LoopUntil([&] { return platform::IsWindowVisible(h) && control->GetBrowserWindow() && OnTheServer(h); }))
        return ::testing::AssertionFailure() << "the binding window did not show";
    view = static_cast<WebKitWebView*>(control->GetBrowserWindow());
    if (!LoopUntil([&] { return EvalScript(view, "document.readyState") == "complete"; }))
        return ::testing::AssertionFailure() << "the binding page did not load";
    return ::testing::AssertionSuccess();
}

// The binding window overlaps the widget and the server stacks it above the widget: the pointer on
// its body where the widget lies under it is over the binding window.
::testing::AssertionResult DialogAboveWidget(platform::WindowHandle dialog, platform::WindowHandle widget,
                                             const std::string& when) {
    std::string why;
    platform::Rect both;
    const bool stacked = LoopUntil(
        [&] {
            const std::vector<Window> order = kesto::test::StackingOrder();
            const platform::Rect d = XBounds(XidOf(dialog)), w = XBounds(XidOf(widget));
            both = platform::IntersectRect({d.left, d.top + 40, d.right, d.bottom}, w);
            if (both.width() < 20 || both.height() < 20) {
                why = "the binding window " + Describe(d) + " is not over the widget " + Describe(w);
                return false;
            }
            if (kesto::test::StackIndex(order, XidOf(dialog)) < kesto::test::StackIndex(order, XidOf(widget))) {
                why = "the widget " + Describe(w) + " covers the binding window " + Describe(d);
                return false;
            }
            return true;
        },
        std::chrono::seconds(10));
    if (stacked) {
        // The server hands the pointer over the widget's part of its body to it.
        const platform::Point body{(both.left + both.right) / 2, (both.top + both.bottom) / 2};
        GdkWindow* top = gtk_widget_get_window(platform::gtk::NativeWindow(dialog));
        if (LoopUntil([&] {
                PointerTo(body.x, body.y);
                return PointerOn(top, body);
            }))
            return ::testing::AssertionSuccess();
        why = "the pointer on its body where the widget lies under it is not over it";
    }
    kesto::test::SaveScreenPng("binding_over_widget_" + when + "_" + Manager() + ".png");
    return ::testing::AssertionFailure() << when << ": " << why << " under " << Manager();
}

// Moves and resizes `h` as xdotool does: a configure request that a manager carries out.
void ConfigureThroughManager(platform::WindowHandle h, const platform::Rect& to) {
    XMoveResizeWindow(XDisplay(), XidOf(h), to.left, to.top, static_cast<unsigned>(to.width()),
                      static_cast<unsigned>(to.height()));
    XFlush(XDisplay());
}

// The server shows `h` where the layer has it, a move or resize carried out and heard.
::testing::AssertionResult Settled(platform::WindowHandle h, const std::function<bool(const platform::Rect&)>& where) {
    platform::Rect r, x;
    if (LoopUntil([&] {
            x = XBounds(XidOf(h));
            return platform::GetWindowRect(h, &r) && r == x && where(x);
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the server shows the window at " << Describe(x) << ", the program has it at "
                                         << Describe(r) << " under " << Manager();
}

bool WidgetTopmost(platform::WindowHandle widget) {
    return (platform::GetWindowLongPtr(widget, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
}

// The screen's size, from the server.
platform::Rect ScreenBounds() {
    Display* d = XDisplay();
    return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// `r` moved by whole steps so that it lies on the screen.
platform::Rect OnScreen(platform::Rect r) {
    const platform::Rect s = ScreenBounds();
    const int dx = std::max(s.left - r.left, std::min(0, s.right - r.right));
    const int dy = std::max(s.top - r.top, std::min(0, s.bottom - r.bottom));
    return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The binding window beside the locked widget, clear of it where the screen has room; there the
// widget comes back into the topmost band.
::testing::AssertionResult PutBeside(platform::WindowHandle h, platform::WindowHandle widget, int width) {
    const platform::Rect d = XBounds(XidOf(h)), w = XBounds(XidOf(widget));
    const platform::Rect to =
        OnScreen({w.left - 10 - width, (w.top + w.bottom) / 2 - d.height() / 2, w.left - 10, (w.top + w.bottom) / 2 + d.height() / 2});
    ConfigureThroughManager(h, to);
    if (auto moved = Settled(h, [&](const platform::Rect& r) { return r.width() == to.width() && std::abs(r.left - to.left) < 40; });
        !moved)
        return moved << " (asked for " << Describe(to) << ")";
    if (platform::IntersectRect(XBounds(XidOf(h)), w).empty() && !LoopUntil([&] { return WidgetTopmost(widget); }))
        return ::testing::AssertionFailure() << "the widget did not come back into the topmost band";
    return ::testing::AssertionSuccess();
}

// The binding window the main page opens beside the locked widget, above it or clear of it; `body`
// moves it about, and it is closed after.
void WithBindingBesideTheLockedWidget(
    const std::function<void(MainWindow&, WidgetBeside&, platform::WindowHandle)>& body) {
    RunOnThread0([&] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        platform::WindowHandle h;
        WebKitWebView* view = nullptr;
        ASSERT_TRUE(BindingOpened(m, h, view));
        ASSERT_TRUE(DialogInPlace(h, m.hwnd, w.hwnd, "open"));
        body(m, w, h);
        m.form->main_window_bridge().qq_wechat_window_object()->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
    });
}

// The binding window open and the widget locked: a pager moves it onto the widget (as xdotool
// does), and it is widened from beside the widget until the widget lies under it; after each the
// server stacks it above the widget and its body takes clicks.
TEST(RaisedKeysGui, TheBindingWindowStaysAboveTheLockedWidgetWhereverTheManagerMovesIt) {
    WithBindingBesideTheLockedWidget([](MainWindow&, WidgetBeside& w, platform::WindowHandle h) {
        const int width = XBounds(XidOf(h)).width();
        // Moved onto the widget.
        ASSERT_TRUE(PutBeside(h, w.hwnd, width));
        {
            const platform::Rect d = XBounds(XidOf(h)), r = XBounds(XidOf(w.hwnd));
            const platform::Rect to = OnScreen({r.left - d.width() / 2, (r.top + r.bottom - d.height()) / 2,
                                                r.left + d.width() / 2, (r.top + r.bottom + d.height()) / 2});
            ConfigureThroughManager(h, to);
            ASSERT_TRUE(Settled(h, [&](const platform::Rect& x) { return !platform::IntersectRect(x, r).empty(); }));
            EXPECT_TRUE(DialogAboveWidget(h, w.hwnd, "moved"));
        }

        // Widened from beside the widget until the widget lies under its right part.
        ASSERT_TRUE(PutBeside(h, w.hwnd, width));
        {
            const platform::Rect d = XBounds(XidOf(h)), r = XBounds(XidOf(w.hwnd));
            const platform::Rect to{d.left, d.top, std::min(ScreenBounds().right, r.left + 160), d.bottom};
            ConfigureThroughManager(h, to);
            ASSERT_TRUE(Settled(h, [&](const platform::Rect& x) { return !platform::IntersectRect(x, r).empty(); }));
            EXPECT_TRUE(DialogAboveWidget(h, w.hwnd, "resized"));
        }
    });
}

// The binding window open and the widget locked: the user drags it by its header onto the widget;
// the server stacks it above the widget and its body takes clicks.
TEST(RaisedKeysGui, TheBindingWindowDraggedByItsHeaderStaysAboveTheLockedWidget) {
    WithBindingBesideTheLockedWidget([](MainWindow&, WidgetBeside& w, platform::WindowHandle h) {
        // Dragged by its header from beside the widget until its middle lies on the widget's.
        ASSERT_TRUE(PutBeside(h, w.hwnd, XBounds(XidOf(h)).width()));
        {
            const platform::Rect d = XBounds(XidOf(h)), r = XBounds(XidOf(w.hwnd));
            const platform::Rect to = OnScreen({(r.left + r.right - d.width()) / 2, (r.top + r.bottom - d.height()) / 2,
                                                (r.left + r.right + d.width()) / 2, (r.top + r.bottom + d.height()) / 2});
            // The manager takes the drag a moment after the press, from where the pointer is then:
            // the pointer is nudged until the window follows, then taken to the target. A busy
            // manager may miss the start: the user lets go and drags again.
            const auto dragged = [&] {
                const platform::Rect from = XBounds(XidOf(h));
                const platform::Point grip{from.left + 40, from.top + 16};
                PointerTo(grip.x, grip.y);
                if (!LoopUntil([&] { return PointerOn(gtk_widget_get_window(platform::gtk::NativeWindow(h)), grip); }))
                    return false;
                XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
                XFlush(XDisplay());
                int nudges = 0;
                const bool held = LoopUntil(
                    [&] {
                        ++nudges;
                        PointerTo(grip.x + (nudges % 2 ? 8 : 16), grip.y + 4);
                        return XBounds(XidOf(h)).left != from.left;
                    },
                    std::chrono::seconds(10));
                PointerTo(grip.x + to.left - from.left, grip.y + to.top - from.top);
                const bool followed = held && LoopUntil(
                                                  [&] {
                                                      const platform::Rect x = XBounds(XidOf(h));
                                                      return std::abs(x.left - to.left) < 30 && std::abs(x.top - to.top) < 30;
                                                  },
                                                  std::chrono::seconds(10));
                XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
                XFlush(XDisplay());
                return followed;
            };
            bool followed = false;
            for (int attempt = 0; attempt < 3 && !followed; ++attempt) followed = dragged();
            ASSERT_TRUE(followed) << "the binding window did not follow its header under " << Manager();
            ASSERT_TRUE(Settled(h, [&](const platform::Rect& x) { return !platform::IntersectRect(x, r).empty(); }));
            EXPECT_TRUE(DialogAboveWidget(h, w.hwnd, "dragged"));
        }
    });
}

// A reminder pop-up clicked while the binding window is open and the widget locked, first and after
// clicks on the owner and on the widget: the window stays above its owner and the widget.
TEST(RaisedKeysGui, AClickOnAReminderKeepsTheBindingWindowAboveTheWidget) {
    WithBindingBesideTheLockedWidget([](MainWindow& m, WidgetBeside& w, platform::WindowHandle h) {
        std::shared_ptr<ReminderPopup> popup = MakeReminderPopupWindow(m.hwnd);
        ASSERT_NE(popup, nullptr);
        popup->AddTodoNotice(u"t1", u"写周报", u"2026-12-12 09:00");
        auto* shown = dynamic_cast<ReminderPopupWindow*>(popup.get());
        ASSERT_TRUE(shown && shown->window());
        const platform::WindowHandle p = shown->window()->GetHWND();
        ui::Control* date = shown->window()->FindControl(u"date_time");
        ASSERT_NE(date, nullptr);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        // The pop-up clicked first, then again after a click on each of the others.
        const auto clicked = [&](const std::string& what) -> ::testing::AssertionResult {
            const platform::Rect d = XBounds(XidOf(h)), r = XBounds(XidOf(w.hwnd)), q = XBounds(XidOf(p));
            if (what == "popup") {
                if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(p)), [&] { return ScreenMiddleOf(date); }))
                    return ::testing::AssertionFailure() << "the press did not reach the pop-up";
            } else if (what == "widget") {
                const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
                if (!PressReached(ClearPoint({{cx, r.top + 60}, {cx, cy}, {cx, r.bottom - 80}, {r.left + 60, cy}}, {d, q})))
                    return ::testing::AssertionFailure() << "the press did not reach the widget";
            } else {
                const platform::Rect o = XBounds(XidOf(m.hwnd));
                if (!PressReached(ClearPoint({{o.left + 20, (o.top + o.bottom) / 2}, {o.left + 20, o.top + 120},
                                              {o.left + 20, o.bottom - 40}}, {d, r, q})))
                    return ::testing::AssertionFailure() << "the press did not reach the main window";
            }
            return DialogInPlace(h, m.hwnd, w.hwnd, (what + "_clicked").c_str());
        };
        for (const char* what : {"popup", "owner", "popup", "widget", "popup"}) {
            SCOPED_TRACE(what);
            EXPECT_TRUE(clicked(what));
        }
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// Another program's window, with a box of its own, that the user works in while the main window is
// hidden.
struct OtherProgram {
    OtherProgram() {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), "other");
        entry = gtk_entry_new();
        gtk_container_add(GTK_CONTAINER(window), entry);
        gtk_window_set_default_size(GTK_WINDOW(window), 240, 40);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        gtk_widget_show_all(window);
    }
    ~OtherProgram() { gtk_widget_destroy(window); }
    // A click into its box, and `text` typed there.
    ::testing::AssertionResult Used(const std::string& text) {
        if (!LoopUntil([&] { return gtk_widget_get_mapped(entry); })) return ::testing::AssertionFailure() << "not shown";
        const auto middle = [&] {
            GtkAllocation a;
            gtk_widget_get_allocation(entry, &a);
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(entry), &x, &y);
            return platform::Point{x + a.x + a.width / 2, y + a.y + a.height / 2};
        };
        if (!ClickedOn(gtk_widget_get_window(window), middle))
            return ::testing::AssertionFailure() << "the press did not reach the other program";
        // Without a manager a click moves no keyboard: the program takes it itself.
        gtk_window_present(GTK_WINDOW(window));
        if (!LoopUntil([&] { return XFocusIn(GDK_WINDOW_XID(gtk_widget_get_window(window))); }))
            return ::testing::AssertionFailure() << "the other program did not get the keyboard under " << Manager();
        gtk_entry_set_text(GTK_ENTRY(entry), "");
        Type(text);
        if (LoopUntil([&] { return gtk_entry_get_text(GTK_ENTRY(entry)) == text; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the other program's box holds \"" << gtk_entry_get_text(GTK_ENTRY(entry))
                                             << "\"";
    }
    GtkWidget* window = nullptr;
    GtkWidget* entry = nullptr;
};

// A second start of the program: it finds the main window of this process, which holds the lock
// and answers in the window directory as a first start does, hands over to it and ends.
::testing::AssertionResult SecondStart() {
    static const std::filesystem::path folder = SharedProgramFolder(KESTO_PROGRAM);
    const std::filesystem::path errors = root() / "second_start.log";
    const pid_t pid = SpawnProgram(folder, errors);
    if (pid <= 0) return ::testing::AssertionFailure() << "the program did not start";
    int status = 0;
    if (!LoopUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
        return ::testing::AssertionFailure() << "the second start did not end";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the second start failed: " << read_file(errors);
    return ::testing::AssertionSuccess();
}

// Hidden with the hot key while the page had the keyboard (it gets the chord's Ctrl and Alt),
// another program used meanwhile, the main window is shown again by the hot key, the widget's
// search or a second start of the program: a word typed a person's pause after the window came up
// with its box focused lands whole in the box, its first key too.
TEST(RaisedKeysGui, EveryKeyTypedAfterAShowFromHiddenReachesThePage) {
    HotKeyConfig::reset_to_defaults();
    RunOnThread0([] {
        platform::SingleInstance lock;
        ASSERT_EQ(lock.Acquire(), platform::SingleInstance::Outcome::kFirst);
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        ASSERT_TRUE(m.form->desktop().hide_show_hot_key().registered()) << "Ctrl+Alt+Y is not ours";
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        OtherProgram other;
        const std::pair<const char*, std::function<::testing::AssertionResult()>> shows[] = {
            {"the hot key", [] { PressHotKey(); return ::testing::AssertionSuccess(); }},
            {"the widget's search", [&] { return SearchClicked(m, w); }},
            {"a second start", [] { return SecondStart(); }},
        };
        m.form->ActivateWindow();
        // Without a manager the last program that set the keyboard itself keeps it against a request
        // with no newer user event behind it: the user gives it to the main window.
        if (!kesto::test::WindowManagerRuns()) {
            XSetInputFocus(XDisplay(), XidOf(m.hwnd), RevertToParent, CurrentTime);
            XFlush(XDisplay());
        }
        for (const int pause_ms : {200, 1000}) {
            for (const auto& [path, show] : shows) {
                SCOPED_TRACE(std::string(path) + ", typed " + std::to_string(pause_ms) + " ms after the show, " + Manager());
                ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && XFocusIn(m.hwnd); }));
                PressHotKey();
                ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !XFocusIn(m.hwnd); }))
                    << "the hot key did not hide it";
                ASSERT_TRUE(other.Used("elsewhere"));
                EvalScript(m.view, "box.value = ''");
                ASSERT_TRUE(show());
                ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && XFocusIn(m.hwnd); }))
                    << "the window was not shown with the keyboard";
                ASSERT_TRUE(LoopUntil([&] { return ActiveId(m.view) == "box"; })) << "the page did not focus its box";
                LoopFor(std::chrono::milliseconds(pause_ms));
                Type("hk0wxyzk");
                // Keys arrive in order: once the last ones are in, so is every earlier one.
                std::string got;
                EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(m.view)).ends_with("wxyzk"); }))
                    << "the box holds \"" << got << "\"";
                EXPECT_EQ(got, "hk0wxyzk");
            }
        }
    });
    HotKeyConfig::reset_for_testing();
}

}  // namespace
