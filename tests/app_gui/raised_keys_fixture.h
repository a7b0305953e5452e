// The raised-keys window tests' rig: the main window with its page on the real engine, the desktop
// widget beside it, XTest clicks and typing, and the binding window as the X server stacks it.

#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "app/login/third_party_login_wnd.h"
#include "app/shell/main_form.h"
#include "app/shell/main_thread.h"
#include "base/config/app_config.h"
#include "base/config/hot_key_config.h"
#include "base/messages/app_message.h"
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
#include "tests/app_gui/server_windows.h"
#include "tests/browser_gui/typing.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_errors.h"
#include "tests/support/x_presses.h"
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
bool XFocusIn(Window top) { return kesto::test::XFocusWithin(XDisplay(), top); }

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
    // The search page (or `html`) loaded, its box focused by the page.
    bool LoadSearchPage(const char* html = kSearchPage) {
        vux_comp::CefControlBase* browser = form->browser_control();
        if (!browser) return false;
        browser->SetConsoleMessageCallback([this](int, const std::string& m, const std::string&, int) { console.push_back(m); });
        if (!LoopUntil([&] { return !browser->url().empty(); })) return false;
        const std::filesystem::path page = EngineEnvironment::res_ / "raised_search.html";
        write_file(page, html);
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

// Where the keyboard is, for a failure's message: the X focus and the layer's among `windows`
// (named), and the page's focused element.
inline std::string KeyboardReport(WebKitWebView* view,
                                  std::initializer_list<std::pair<const char*, platform::WindowHandle>> windows) {
    std::string x = "no window of ours", layer = "none";
    for (const auto& [name, h] : windows) {
        if (h && XFocusIn(h)) x = name;
        if (h && platform::GetFocus() == h) layer = name;
    }
    if (platform::GetFocus() && layer == "none") layer = "another window of ours";
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(XDisplay(), &focus, &revert);
    return "the X keyboard in " + x + " (" + std::to_string(focus) + "), the program's in " + layer +
           ", the page's focus on \"" + (view ? ActiveId(view) : std::string()) + "\" (hasFocus " +
           (view ? EvalScript(view, "String(document.hasFocus())") : std::string()) + "), under " + Manager();
}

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
    return ::testing::AssertionFailure() << "typed \"" << text << "\", the box holds \"" << got << "\", "
                                         << KeyboardReport(view, {{"the window typed into", h}});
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

// A real click at a screen point, once the press has reached the program and GDK has handed it
// on.
bool PressReached(platform::Point p) {
    PointerTo(p.x, p.y);
    LoopFor(std::chrono::milliseconds(50));
    const guint before = PressesRead();
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    return LoopUntil([&] { return PressesRead() > before && NoEventQueued(); });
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
    const platform::Rect shown = ServerBounds(h);
    if (shown.empty()) return false;
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return shown.left == r.left && shown.top == r.top;
}

platform::Point ScreenMiddleOf(ui::Control* control) {
    const ui::Rect r = control->GetPos();
    platform::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    platform::ClientToScreen(control->GetWindow()->GetHWND(), &p);
    return p;
}

// The desktop widget, locked above the main window as users keep it, beside the main window that
// shows the search page; its own pages (the to-do entry) on the real engine when asked for.
struct WidgetBeside {
    explicit WidgetBeside(MainWindow& m, bool with_pages = false) {
        AppConfig::instance().set("locked", "1");
        if (!with_pages) DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        const DeskWidget made = ShowDeskWidget(m.form, m.hwnd);
        widget = made.widget;
        hwnd = made.hwnd;
        if (!hwnd) return;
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
inline ::testing::AssertionResult SearchClicked(MainWindow& m, WidgetBeside& w) {
    const size_t calls = m.Lines("search");
    // The widget places itself after it shows (it docks to the screen's edge).
    if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)), [&] { return ScreenMiddleOf(w.search); }))
        return ::testing::AssertionFailure() << "the press did not reach the widget's search";
    if (!LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && m.Lines("search") > calls; }))
        return ::testing::AssertionFailure() << "the search did not reach the main page";
    return ::testing::AssertionSuccess();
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
        });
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

// A point on the screen inside the page's box ("box", which both pages keep), near its left end.
platform::Point BoxOnScreen(WebKitWebView* view) {
    const std::string at =
        EvalScript(view, "var r = box.getBoundingClientRect(); Math.round(r.left + 8) + ',' + Math.round(r.top + r.height / 2)");
    int x = 0, y = 0;
    std::sscanf(at.c_str(), "%d,%d", &x, &y);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    int dx = 0, dy = 0, ox = 0, oy = 0;
    gtk_widget_translate_coordinates(GTK_WIDGET(view), top, 0, 0, &dx, &dy);
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return {ox + dx + x, oy + dy + y};
}

// A real click into the page's box of window `h`, then `text` typed: the window has the X keyboard
// and the box gets every letter.
inline ::testing::AssertionResult ClickedIntoTheBoxAndTyped(platform::WindowHandle h, WebKitWebView* view,
                                                            const std::string& text) {
    EvalScript(view, "box.value = ''");
    if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(h)), [&] { return BoxOnScreen(view); }))
        return ::testing::AssertionFailure() << "the press did not reach the box";
    if (!LoopUntil([&] { return XFocusIn(h); }))
        return ::testing::AssertionFailure() << "the window pressed did not get the X keyboard under " << Manager();
    return TypedIntoTheBox(h, view, text);
}

// A point of the body of window `h` (below its header, above its foot) that no window the server
// stacks above it covers, the middle first; the middle when there is none.
inline platform::Point UncoveredBodyPoint(platform::WindowHandle h) {
    const std::vector<Window> order = kesto::test::StackingOrder();
    const int at = kesto::test::StackIndex(order, XidOf(h));
    std::vector<platform::Rect> above;
    gdk_x11_display_error_trap_push(gdk_display_get_default());  // a window may go meanwhile
    for (size_t i = at < 0 ? order.size() : static_cast<size_t>(at) + 1; i < order.size(); ++i)
        above.push_back(XBounds(kesto::test::FrameOf(XDisplay(), order[i])));
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    const platform::Rect r = XBounds(XidOf(h));
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    std::vector<platform::Point> candidates{{cx, cy}};
    for (int y = r.top + 100; y < r.bottom - 60; y += 30)
        for (int x = r.left + 30; x < r.right - 30; x += 30) candidates.push_back({x, y});
    return ClearPoint(candidates, above);
}

// ---- the windows the program opens over the main window

// The binding window the main page opens, as large as the page asks for it; `view` (its page's) is
// null when it did not show.
struct Binding {
    ThirdPartyLoginQQWechatWnd* qq = nullptr;
    platform::WindowHandle h;
    WebKitWebView* view = nullptr;
};
inline Binding OpenBinding(MainWindow& m) {
    Binding b;
    m.form->main_window_bridge().OpenThirdPartyLogin("bind_box.html", 420, 320);
    b.qq = m.form->main_window_bridge().qq_wechat_window_object();
    if (!b.qq) return b;
    b.h = b.qq->GetHWND();
    auto* control = dynamic_cast<vux_comp::CefControlBase*>(b.qq->FindControl(u"qq_wchat_login_dlg_cef_control"));
    if (control && LoopUntil([&] { return platform::IsWindowVisible(b.h) && control->GetBrowserWindow(); }))
        b.view = static_cast<WebKitWebView*>(control->GetBrowserWindow());
    return b;
}

// A reminder pop-up over the main window with one to-do in it; `shown` is null when none came up.
struct Reminder {
    std::shared_ptr<ReminderPopup> popup;
    ReminderPopupWindow* shown = nullptr;
    platform::WindowHandle h;
};
inline Reminder RemindOfATodo(platform::WindowHandle owner) {
    Reminder r;
    r.popup = MakeReminderPopupWindow(owner);
    if (!r.popup) return r;
    r.popup->AddTodoNotice(u"t1", u"写周报", u"2026-12-12 09:00");
    auto* shown = dynamic_cast<ReminderPopupWindow*>(r.popup.get());
    if (!shown || !shown->window()) return r;
    r.shown = shown;
    r.h = shown->window()->GetHWND();
    return r;
}

}  // namespace
