// The keys for the windows the program brings forward itself, typed through XTest into real
// pages: the main window raised by the desktop widget's search and shown by the hide/show hot key
// or a second start, also after the user worked in another program while it was hidden, and the
// binding window, whose page focuses a box as it loads, also after a click on its disabled
// owner; and where the server stacks the binding window meanwhile. Also run under window managers
// (scripts/wm-run.sh).

#include <X11/Xatom.h>

#include "tests/app_gui/raised_keys_fixture.h"

namespace {

using namespace kesto::test;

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

// As above, with the keyboard and the widget's user time moved on after the press and before the
// release, as a manager that gets to the click late may do: the server ignores a focus request
// older than that move (and a manager may refuse one older than the user time), so the program
// must not ask with the click's time.
TEST(RaisedKeysGui, TheWidgetsSearchRaisesTheMainWindowForTypingAfterALateFocusMove) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "first"));
        const size_t calls = m.Lines("search");
        GdkWindow* widget = gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd));
        platform::Point at;
        ASSERT_TRUE(LoopUntil([&] {
            at = ScreenMiddleOf(w.search);
            PointerTo(at.x, at.y);
            return PointerOn(widget, at);
        }));
        Display* d = XDisplay();
        const guint before = PressesRead();
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XFlush(d);
        ASSERT_TRUE(LoopUntil([&] { return PressesRead() > before && XFocusIn(w.hwnd); }))
            << "the press did not give the widget the keyboard";
        // A server time past the press's, then the move at a time later still.
        const guint32 pressed_by = gdk_x11_get_server_time(widget);
        ASSERT_TRUE(LoopUntil([&] { return gdk_x11_get_server_time(widget) != pressed_by; }));
        gdk_x11_display_error_trap_push(gdk_display_get_default());
        XSetInputFocus(d, GDK_WINDOW_XID(widget), RevertToParent, CurrentTime);
        gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
        // The widget's last use, as the manager reads it, moves on with it (on the window GTK names
        // for its user time).
        const long moved_at = static_cast<long>(gdk_x11_get_server_time(widget));
        Window user_time_window = GDK_WINDOW_XID(widget);
        {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, user_time_window, XInternAtom(d, "_NET_WM_USER_TIME_WINDOW", False), 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                data && count == 1 && format == 32)
                user_time_window = *reinterpret_cast<Window*>(data);
            if (data) XFree(data);
        }
        XChangeProperty(d, user_time_window, XInternAtom(d, "_NET_WM_USER_TIME", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&moved_at), 1);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && m.Lines("search") > calls; }))
            << "the search did not reach the main page";
        EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Late678"));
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
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd); }))
                << "the hot key did not show it, " << KeyboardReport(m.view, {{"the main window", m.hwnd}});
            EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, text));
            EvalScript(m.view, "box.value = ''");
            PressHotKey();
            ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !XFocusIn(m.hwnd); }))
                << "the hot key did not hide it";
        }
    });
    HotKeyConfig::reset_for_testing();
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
        const auto [qq, h, view] = OpenBinding(m);
        ASSERT_TRUE(view) << "the binding window did not show";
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
                return ::testing::AssertionFailure()
                       << "typed \"" << text << "\", the binding box holds \"" << got << "\" under " << Manager() << ", "
                       << KeyboardReport(view, {{"the binding window", h}, {"the main window", m.hwnd}, {"the widget", w.hwnd}});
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
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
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
                }))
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

// The binding window asks to be minimised (as a manager's window menu or keys do): icewm and fluxbox
// minimise it alone, openbox takes its owner along (xfwm4 and no manager keep it, and a click on
// its owner brings it forward as ever). Minimised, it takes its owner along too, rather than leave
// the owner shown and waiting with the dialog out of reach, and both come back together when the
// user brings the owner back as a taskbar does: the binding window above its owner, with the keys.
TEST(RaisedKeysGui, TheBindingWindowMinimisedAloneComesBackWithItsOwnerAndTheKeys) {
    const std::string wm = std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "";
    if (wm != "icewm" && wm != "fluxbox" && wm != "openbox") GTEST_SKIP() << "the manager keeps the dialog";
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        const auto [qq, h, view] = OpenBinding(m);
        ASSERT_TRUE(view) << "the binding window did not show";
        ASSERT_TRUE(TypedIntoTheBox(h, view, "Bind1"));
        auto above = [&] {
            const std::vector<Window> order = kesto::test::StackingOrder();
            return kesto::test::StackIndex(order, XidOf(h)) > kesto::test::StackIndex(order, XidOf(m.hwnd));
        };
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(std::string("round ") + std::to_string(round + 1) + " under " + Manager());
            XIconifyWindow(XDisplay(), XidOf(h), DefaultScreen(XDisplay()));
            XFlush(XDisplay());
            ASSERT_TRUE(LoopUntil([&] { return ServerBounds(h).empty(); }))
                << "the manager did not minimise the binding window";
            EXPECT_TRUE(LoopUntil([&] { return ServerBounds(m.hwnd).empty() && platform::IsIconic(m.hwnd); }))
                << "the owner stays shown while its binding window is minimised";
            // Its taskbar entry clicked.
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = XidOf(m.hwnd);
            e.xclient.message_type = XInternAtom(XDisplay(), "_NET_ACTIVE_WINDOW", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;
            e.xclient.data.l[1] = CurrentTime;
            XSendEvent(XDisplay(), DefaultRootWindow(XDisplay()), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &e);
            XFlush(XDisplay());
            EXPECT_TRUE(LoopUntil([&] { return OnTheServer(h) && OnTheServer(m.hwnd) && !platform::IsIconic(h) && above(); }))
                << "the binding window is not back above its owner";
            EvalScript(view, "box.value = ''");
            EXPECT_TRUE(TypedIntoTheBox(h, view, "Back" + std::to_string(round + 2)));
            if (::testing::Test::HasFailure()) break;
        }
        qq->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
    });
}

// The owner's page: pairs of a button and a box all over it (some of them show clear of the binding
// window and the widget, at any screen size), another box focused, and every pointer event that
// reaches the page recorded.
const char kOwnerPage[] = R"(<html><body style='margin:0'><input id='start' style='position:absolute;left:20px;top:4px'><script>
var seen = [];
['mousedown', 'mouseup', 'click', 'dblclick', 'auxclick', 'contextmenu', 'wheel', 'mousemove', 'mouseover',
 'pointerdown', 'pointerup', 'pointermove'].forEach(function (t) {
  addEventListener(t, function (e) { seen.push(t + ' ' + (e.target.id || e.target.nodeName)); }, true);
});
for (var i = 0; i < 24; ++i) {
  var x = 20 + 200 * (i % 4), y = 40 + 100 * Math.floor(i / 4);
  var go = document.createElement('button');
  go.id = 'go' + i;
  go.textContent = 'go';
  go.style.cssText = 'position:absolute;width:80px;height:30px;left:' + x + 'px;top:' + y + 'px';
  go.addEventListener('click', function () { seen.push('handler'); });
  var box = document.createElement('input');
  box.id = 'box' + i;
  box.style.cssText = 'position:absolute;width:160px;left:' + x + 'px;top:' + (y + 45) + 'px';
  document.body.appendChild(go);
  document.body.appendChild(box);
}
document.getElementById('start').focus();
console.warn('ready');
</script></body></html>)";

// The middle of the page's element `id` on the screen; none when the page does not show it whole.
std::optional<platform::Point> ScreenMiddleOf(WebKitWebView* view, const std::string& id) {
    const std::string at = EvalScript(
        view, "(function () { var r = document.getElementById('" + id +
                  "').getBoundingClientRect(); return r.right > innerWidth || r.bottom > innerHeight ? '' : "
                  "Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2); })()");
    int x = 0, y = 0, top_x = 0, top_y = 0;
    if (std::sscanf(at.c_str(), "%d %d", &x, &y) != 2) return std::nullopt;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    gtk_widget_translate_coordinates(GTK_WIDGET(view), top, x, y, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &top_x, &top_y);
    return platform::Point{top_x + x, top_y + y};
}

// While the binding window is open, real clicks and the wheel on a button and a box of its
// disabled owner's page: the page sees none of it (its handlers never run, its focus stays), and
// the keys typed next still reach the binding window. Once it closes the page takes clicks again.
TEST(RaisedKeysGui, TheWaitingOwnersPageSeesNoneOfTheUsersInput) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage(kOwnerPage));
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        const bool managed = kesto::test::WindowManagerRuns();
        ASSERT_TRUE(LoopUntil([&] { return managed ? XFocusIn(m.hwnd) : OnTheServer(m.hwnd); }));
        const auto [qq, h, view] = OpenBinding(m);
        ASSERT_TRUE(view) << "the binding window did not show";
        ASSERT_FALSE(platform::IsWindowEnabled(m.hwnd));
        // Without a manager the last program that set the keyboard itself keeps it against a request
        // with no newer user event behind it: the user gives it to the binding window.
        if (!managed) {
            ASSERT_TRUE(LoopUntil([&] { return OnTheServer(h); }));
            XSetInputFocus(XDisplay(), XidOf(h), RevertToParent, CurrentTime);
            XFlush(XDisplay());
        }
        EXPECT_TRUE(TypedIntoTheBox(h, view, "Bind5"));

        // A button and its box that show clear of the binding window and the widget.
        const std::vector<platform::Rect> others = {XBounds(XidOf(h)), XBounds(XidOf(w.hwnd))};
        const auto clear = [&](const std::optional<platform::Point>& p) {
            return p && std::none_of(others.begin(), others.end(), [&](const platform::Rect& r) { return r.Contains(*p); });
        };
        std::vector<platform::Point> targets;
        for (int i = 0; i < 24 && targets.empty(); ++i) {
            const auto go = ScreenMiddleOf(m.view, "go" + std::to_string(i));
            const auto box = ScreenMiddleOf(m.view, "box" + std::to_string(i));
            if (clear(go) && clear(box)) targets = {*go, *box};
        }
        ASSERT_FALSE(targets.empty()) << "the binding window " << Describe(others[0]) << " and the widget "
                                      << Describe(others[1]) << " cover every button of the page under " << Manager();
        EvalScript(m.view, "seen = []");
        for (const platform::Point p : targets) {
            PointerTo(p.x, p.y);
            for (const unsigned int button : {1u, 1u, 4u, 5u}) {
                XTestFakeButtonEvent(XDisplay(), button, True, CurrentTime);
                XTestFakeButtonEvent(XDisplay(), button, False, CurrentTime);
            }
            XFlush(XDisplay());
        }
        // The keys come after the pointer's events: once they are in, the page was sent whatever
        // it was going to see of those.
        EvalScript(view, "box.value = ''");
        Type("Wait8");
        std::string got;
        EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(view)) == "Wait8"; }))
            << "typed \"Wait8\", the binding box holds \"" << got << "\" under " << Manager();
        EXPECT_TRUE(LoopUntil([&] { return XFocusIn(h); })) << "the keyboard stayed in the disabled owner";
        EXPECT_EQ(EvalScript(m.view, "seen.join(', ')"), "") << "under " << Manager();
        EXPECT_EQ(ActiveId(m.view), "start");
        EXPECT_EQ(EvalScript(m.view, "Array.from(document.querySelectorAll('input'), e => e.value).join('')"), "");

        qq->CloseWindow();
        ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindow(h) && platform::IsWindowEnabled(m.hwnd); }));
        EXPECT_TRUE(ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(m.hwnd)), [&] { return targets[0]; }));
        EXPECT_TRUE(LoopUntil([&] { return EvalScript(m.view, "seen.indexOf('handler')") != "-1"; }))
            << "the page takes no click once the binding window closed: " << EvalScript(m.view, "seen.join(', ')");
    });
}

// ---- the binding window moved, resized and clicked around the locked widget

// The binding window the main page opens over the main window, its page loaded; `h` and `view`
// are set once it shows.
::testing::AssertionResult BindingOpened(MainWindow& m, platform::WindowHandle& h, WebKitWebView*& view) {
    const Binding b = OpenBinding(m);
    h = b.h;
    view = b.view;
    if (!view || !LoopUntil([&] { return OnTheServer(h); }))
        return ::testing::AssertionFailure() << "the binding window did not show";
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
        });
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
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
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
        return ::testing::AssertionFailure()
               << "the second start failed ("
               << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "status " + std::to_string(WEXITSTATUS(status)))
               << "): " << read_file(errors);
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

// ---- the keyboard for the windows the user asks for, and never for the ones the program shows

// The tray menu's item of this label, once it shows.
GtkWidget* TrayMenuItem(const char* label) {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t && !found; t = t->next) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(t->data));
        if (!child || !GTK_IS_MENU(child) || !gtk_widget_get_mapped(child)) continue;
        GList* items = gtk_container_get_children(GTK_CONTAINER(child));
        for (GList* i = items; i && !found; i = i->next) {
            const char* text = GTK_IS_MENU_ITEM(i->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(i->data)) : nullptr;
            if (text && std::string(text) == label) found = GTK_WIDGET(i->data);
        }
        g_list_free(items);
    }
    g_list_free(tops);
    return found;
}

// The tray host's right click, as the icon reports it, and a real click on the menu's "显示主界面".
::testing::AssertionResult TrayMenuShowsTheMainWindow(MainWindow& m) {
    GdkRectangle screen{};
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &screen);
    PointerTo(screen.x + screen.width / 2, screen.y + screen.height / 2);
    platform::PostMessage(m.hwnd, UM_TRAY_NOTIFY, 0, platform::WM_RBUTTONDOWN);
    GtkWidget* item = nullptr;
    if (!LoopUntil([&] { return (item = TrayMenuItem("显示主界面")) && gtk_widget_get_mapped(item); }))
        return ::testing::AssertionFailure() << "the tray menu did not show";
    const auto middle = [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(item, &a);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
        return platform::Point{x + a.x + a.width / 2, y + a.y + a.height / 2};
    };
    if (!ClickedOn(gtk_widget_get_window(gtk_widget_get_toplevel(item)), middle))
        return ::testing::AssertionFailure() << "the press did not reach the menu";
    return ::testing::AssertionSuccess();
}

// The user worked in the main window, hid it, and went to another program, on an X connection of
// its own, which has the keyboard since; the user asks for the main window with the hot key, the
// tray menu's 显示主界面 or a second start: it takes the keyboard, and a word typed lands whole in
// its page's box, none of it in the other program.
TEST(RaisedKeysGui, AWindowTheUserAsksForTakesTheKeyboardFromAnotherProgram) {
    HotKeyConfig::reset_to_defaults();
    RunOnThread0([] {
        platform::SingleInstance lock;
        ASSERT_EQ(lock.Acquire(), platform::SingleInstance::Outcome::kFirst);
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        ASSERT_TRUE(m.form->desktop().hide_show_hot_key().registered()) << "Ctrl+Alt+Y is not ours";
        m.form->ActivateWindow();
        ASSERT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Used1"));
        kesto::test::ForeignWindow other(0, 0, 160, 100);
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(LoopUntil([&] { return other.mapped(); })) << "the other program's window did not show";
        const std::pair<const char*, std::function<::testing::AssertionResult()>> shows[] = {
            {"the hot key", [] { PressHotKey(); return ::testing::AssertionSuccess(); }},
            {"the tray menu", [&] { return TrayMenuShowsTheMainWindow(m); }},
            {"a second start", [] { return SecondStart(); }},
        };
        for (const auto& [path, show] : shows) {
            SCOPED_TRACE(std::string(path) + ", " + Manager());
            if (platform::IsWindowVisible(m.hwnd)) {
                PressHotKey();
                ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !XFocusIn(m.hwnd); }))
                    << "the hot key did not hide it";
            }
            other.Activate(kesto::test::WindowManagerRuns());
            ASSERT_TRUE(LoopUntil([&] { return other.Focused(); })) << "the other program did not get the keyboard";
            EvalScript(m.view, "box.value = ''");
            ASSERT_TRUE(show());
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && XFocusIn(m.hwnd); }))
                << "the main window was shown without the keyboard";
            const int keys_before = other.keys();  // the hot key's Ctrl and Alt went there
            EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Asked5"));
            EXPECT_EQ(other.keys(), keys_before) << "the other program got keys";
        }
    });
    HotKeyConfig::reset_for_testing();
}

// The user types in the main page's box while a reminder comes up and the widget shows again: the
// box gets every letter and the keyboard stays. Then the widget's body is clicked (it takes the
// keyboard), and a click into the main page's box brings the keys back there; with the binding
// window open, another reminder comes up, and a click into the binding window's box gets the keys.
TEST(RaisedKeysGui, TheKeyboardStaysWhereTheUserTypesAndFollowsTheClicks) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        ASSERT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "first"));

        // Typing on while the program shows its windows.
        EvalScript(m.view, "box.value = ''");
        Type("no0");
        ASSERT_TRUE(LoopUntil([&] { return BoxText(m.view) == "no0"; }))
            << "the box holds \"" << BoxText(m.view) << "\", " << KeyboardReport(m.view, {{"the main window", m.hwnd},
                                                                                          {"the widget", w.hwnd}});
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        Type("xyzw");
        std::string got;
        EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(m.view)).ends_with("xyzw"); }))
            << "with the reminder up the box holds \"" << got << "\", "
            << KeyboardReport(m.view, {{"the main window", m.hwnd}, {"the widget", w.hwnd}, {"the reminder", p}});
        EXPECT_EQ(got, "no0xyzw");
        EXPECT_TRUE(XFocusIn(m.hwnd)) << "the reminder took the keyboard under " << Manager();

        platform::PostMessage(w.hwnd, UM_SHOW_DESKWIDGET, 0, 0);
        ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(w.hwnd); }));
        Type("Wid");
        platform::PostMessage(w.hwnd, UM_SHOW_DESKWIDGET, 1, 0);
        ASSERT_TRUE(w.Shown());
        Type("get9");
        EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(m.view)).ends_with("get9"); }))
            << "with the widget shown again the box holds \"" << got << "\", "
            << KeyboardReport(m.view, {{"the main window", m.hwnd}, {"the widget", w.hwnd}, {"the reminder", p}});
        EXPECT_EQ(got, "no0xyzwWidget9");
        EXPECT_TRUE(XFocusIn(m.hwnd)) << "the widget took the keyboard under " << Manager();

        // The widget's body clicked where the server shows it: it takes the keyboard.
        ASSERT_TRUE(ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)),
                              [&] { return UncoveredBodyPoint(w.hwnd); }));
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(w.hwnd); }))
            << "the widget clicked did not take the keyboard under " << Manager();
        EXPECT_TRUE(ClickedIntoTheBoxAndTyped(m.hwnd, m.view, "Back12"));

        const auto [qq, h, view] = OpenBinding(m);
        ASSERT_TRUE(view) << "the binding window did not show";
        ASSERT_TRUE(LoopUntil([&] { return ActiveId(view) == "box" && OnTheServer(h); }));
        popup->AddTodoNotice(u"t2", u"交房租", u"2026-12-12 10:00");
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        EXPECT_TRUE(ClickedIntoTheBoxAndTyped(h, view, "Dialog34"));

        qq->CloseWindow();
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindow(h); }));
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// Another program has the keyboard; the user clicks the main window, on its header or into its
// page's box, without moving the pointer between press and release: the main window takes the
// keyboard, and a word typed then lands whole in the page's box (the header is no handle that
// leaves the keyboard with a manager's move).
TEST(RaisedKeysGui, AClickOnTheMainWindowTakesTheKeyboardFromAnotherProgram) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        m.form->ActivateWindow();
        ASSERT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Used1"));
        const platform::Rect r = XBounds(XidOf(m.hwnd));
        kesto::test::ForeignWindow other(r.right - 200, r.bottom - 140, 160, 100);
        ASSERT_TRUE(LoopUntil([&] { return other.mapped(); })) << "the other program's window did not show";
        GdkWindow* top = gtk_widget_get_window(platform::gtk::NativeWindow(m.hwnd));
        // A point of the header that moves the window, as the window itself tells.
        const auto header = [&] {
            const platform::Rect b = XBounds(XidOf(m.hwnd));
            for (int y = b.top + 4; y < b.top + 40; y += 4)
                for (int x = b.left + 4; x < b.right - 4; x += 4)
                    if (platform::SendMessage(m.hwnd, platform::WM_NCHITTEST, 0, platform::PointToLParam({x, y})) ==
                        platform::HTCAPTION)
                        return platform::Point{x, y};
            return platform::Point{-1, -1};
        };
        ASSERT_NE(header().x, -1) << "the main window shows no header";
        const std::pair<const char*, std::function<platform::Point()>> places[] = {
            {"the header", header}, {"the box", [&] { return BoxOnScreen(m.view); }}, {"the header again", header}};
        for (const auto& [place, where] : places) {
            SCOPED_TRACE(std::string(place) + ", " + Manager());
            other.Activate(kesto::test::WindowManagerRuns());
            ASSERT_TRUE(LoopUntil([&] { return other.Focused(); })) << "the other program did not get the keyboard";
            EvalScript(m.view, "box.value = ''");
            ASSERT_TRUE(ClickedOn(top, where)) << "the press did not reach the main window";
            ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }))
                << "the main window pressed did not get the X keyboard";
            const int keys_before = other.keys();
            EXPECT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "Click8"));
            EXPECT_EQ(other.keys(), keys_before) << "the other program got keys";
        }
    });
}

}  // namespace
