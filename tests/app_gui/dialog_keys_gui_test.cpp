// The keyboard and the screen while the binding window waits over the main window and reminders
// come up: a click on the desktop widget's to-do box gives it the keys, a click on a reminder
// leaves them where the user types, and the hide/show hot key takes the binding window along with
// its owner. Real clicks and typing through XTest, stacking read from the X server; also run under
// window managers (scripts/wm-run.sh).

#include "browser/engine/web_view_browser.h"
#include "tests/app_gui/raised_keys_fixture.h"

namespace {

using namespace kesto::test;

// The binding window the main page opens, modal over the main window, its page's box focused.
struct BindingWindow : Binding {
    explicit BindingWindow(MainWindow& m) : Binding(OpenBinding(m)) {}
    ~BindingWindow() {
        if (!platform::IsWindow(h)) return;
        qq->CloseWindow();
        LoopUntil([&] { return !platform::IsWindow(h); });
    }
    // Shown on the server where the program put it, its page loaded and its box focused.
    bool Open() { return view && LoopUntil([&] { return ActiveId(view) == "box" && OnTheServer(h); }); }
};

// The X window of `h` is mapped and viewable. Trapped: it may go meanwhile.
bool Viewable(platform::WindowHandle h) {
    GtkWidget* native = platform::gtk::NativeWindow(h);
    if (!native || !gtk_widget_get_window(native)) return false;
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool got = XGetWindowAttributes(XDisplay(), XidOf(h), &a);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return got && a.map_state == IsViewable;
}

// ---- the widget's to-do box while the binding window waits

const char kEntry[] = "document.getElementById('entry')";

std::string EntryText(WebKitWebView* entry) { return EvalScript(entry, std::string(kEntry) + ".value"); }

// The engine's view behind a page control that draws into its window.
WebKitWebView* ViewOf(ui::Control* control) {
    auto* cef = dynamic_cast<vux_comp::CefControlBase*>(control);
    if (!cef || !cef->handler()) return nullptr;
    auto browser = std::dynamic_pointer_cast<vux_comp::WebViewBrowser>(cef->handler()->GetBrowser());
    return browser ? browser->view() : nullptr;
}

// A point of the widget's to-do box on the screen that none of `others` covers (the left end, the
// middle and the right end in turn). The page draws into the widget where its control lies.
platform::Point EntryOnScreen(ui::Control* control, WebKitWebView* entry, const std::vector<platform::Rect>& others) {
    const std::string at = EvalScript(
        entry, "var r = " + std::string(kEntry) +
                   ".getBoundingClientRect(); [r.left, r.right, r.top + r.height / 2].map(Math.round).join(',')");
    int left = 0, right = 0, y = 0;
    std::sscanf(at.c_str(), "%d,%d,%d", &left, &right, &y);
    const ui::Rect pos = control->GetPos();
    platform::Point origin{pos.left, pos.top};
    platform::ClientToScreen(control->GetWindow()->GetHWND(), &origin);
    const int sy = origin.y + y;
    return ClearPoint({{origin.x + left + 10, sy}, {origin.x + (left + right) / 2, sy}, {origin.x + right - 10, sy}},
                      others);
}

// The widget's own to-do page, from the test's pages folder (the engine here opens no other),
// loaded into its page control; null when it did not load.
WebKitWebView* LoadedEntryPage(WidgetBeside& w) {
    auto* control = dynamic_cast<vux_comp::CefControlBase*>(w.widget->FindControl(u"cef_control"));
    if (!control) return nullptr;
    const std::filesystem::path page = EngineEnvironment::res_ / "widget_entry.html";
    std::filesystem::copy_file(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + DesktopWidgetWndEx::kEntryPage,
                               page, std::filesystem::copy_options::overwrite_existing);
    if (!LoopUntil([&] { return ViewOf(control) != nullptr; })) return nullptr;
    control->Navigate(page.string());
    WebKitWebView* entry = ViewOf(control);
    const bool loaded = LoopUntil([&] {
        return !webkit_web_view_is_loading(entry) && EvalScript(entry, "String(!!" + std::string(kEntry) + ")") == "true";
    });
    return loaded ? entry : nullptr;
}

// A real click into the widget's to-do box, clear of `others`, then `text` typed: the widget has
// the X keyboard and its box every letter.
::testing::AssertionResult ClickedIntoTheEntryAndTyped(WidgetBeside& w, WebKitWebView* entry, const std::string& text,
                                                       const std::vector<platform::Rect>& others) {
    ui::Control* control = w.widget->FindControl(u"cef_control");
    EvalScript(entry, std::string(kEntry) + ".value = ''");
    if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)),
                   [&] { return EntryOnScreen(control, entry, others); }))
        return ::testing::AssertionFailure() << "the press did not reach the widget's to-do box";
    if (!LoopUntil([&] { return XFocusIn(w.hwnd); }))
        return ::testing::AssertionFailure() << "the widget clicked did not get the X keyboard under " << Manager();
    if (!LoopUntil([&] { return ActiveId(entry) == "entry"; }))
        return ::testing::AssertionFailure() << "the click did not focus the to-do box";
    Type(text);
    std::string got;
    if (LoopUntil([&] { return (got = EntryText(entry)) == text; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "typed \"" << text << "\", the widget's box holds \"" << got << "\" under "
                                         << Manager();
}

// A point of the widget that no window the server stacks above it covers and where no control
// acts on a click (none with a name there): its body, wherever the user can reach it.
platform::Point QuietWidgetPoint(WidgetBeside& w) {
    const std::vector<Window> order = kesto::test::StackingOrder();
    const int at = kesto::test::StackIndex(order, XidOf(w.hwnd));
    std::vector<platform::Rect> above;
    gdk_x11_display_error_trap_push(gdk_display_get_default());  // a window may go meanwhile
    for (size_t i = at < 0 ? order.size() : static_cast<size_t>(at) + 1; i < order.size(); ++i)
        above.push_back(XBounds(kesto::test::FrameOf(XDisplay(), order[i])));
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    const platform::Rect r = XBounds(XidOf(w.hwnd));
    for (int y = r.top + 60; y < r.bottom - 2; y += 8) {
        for (int x = r.left + 8; x < r.right - 8; x += 16) {
            if (std::any_of(above.begin(), above.end(), [&](const platform::Rect& o) { return o.Contains({x, y}); }))
                continue;
            ui::Control* c = w.widget->FindControlAt(ui::Point{x - r.left, y - r.top});
            if (c && c->GetName().empty()) return {x, y};
        }
    }
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The widget is neither the binding window's owner nor disabled: while the binding window waits, a
// click into the widget's to-do box, or on the widget's body, gives the widget the keyboard, and
// what the user types lands in its box, none of it in the binding window's.
TEST(DialogKeysGui, TheWidgetTakesTheKeysItIsClickedForWhileTheBindingWindowWaits) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m, true);
        ASSERT_TRUE(w.Shown());
        WebKitWebView* entry = LoadedEntryPage(w);
        ASSERT_TRUE(entry) << "the widget's to-do page did not load";
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        EXPECT_TRUE(ClickedIntoTheEntryAndTyped(w, entry, "before1", {}));

        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        BindingWindow b(m);
        ASSERT_TRUE(b.Open());
        ASSERT_FALSE(platform::IsWindowEnabled(m.hwnd));
        EXPECT_TRUE(TypedIntoTheBox(b.h, b.view, "Bind5"));

        // The widget's body, where the binding window leaves it free.
        if (!ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)), [&] { return QuietWidgetPoint(w); })) {
            kesto::test::SaveScreenPng(std::string("widget_body_") + Manager() + ".png");
            FAIL() << "the press did not reach the widget's body under " << Manager();
        }
        EXPECT_TRUE(LoopUntil([&] { return XFocusIn(w.hwnd); }))
            << "the widget's body clicked did not take the keyboard under " << Manager();

        for (const char* text : {"widgettodo", "withdialog"}) {
            SCOPED_TRACE(text);
            EvalScript(b.view, "box.value = ''");
            EXPECT_TRUE(ClickedIntoTheEntryAndTyped(w, entry, text, {XBounds(XidOf(b.h))}));
            EXPECT_EQ(BoxText(b.view), "") << "keys reached the binding window under " << Manager();
        }

        // A reminder standing too: the box clicked still gets the keys, and after a click on the
        // reminder's body the next word as well.
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        EvalScript(b.view, "box.value = ''");
        EXPECT_TRUE(ClickedIntoTheEntryAndTyped(w, entry, "wbox1a", {XBounds(XidOf(b.h)), XBounds(XidOf(p))}));
        ui::Control* body = shown->window()->FindControl(u"date_time");
        ASSERT_NE(body, nullptr);
        EvalScript(entry, std::string(kEntry) + ".value = ''");
        ASSERT_TRUE(
            ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(p)), [&] { return ScreenMiddleOf(body); }))
            << "the press did not reach the reminder";
        Type("wbox2b");
        std::string got;
        EXPECT_TRUE(LoopUntil([&] { return (got = EntryText(entry)) == "wbox2b"; }))
            << "after the click on the reminder the widget's box holds \"" << got << "\", the binding box \""
            << BoxText(b.view) << "\", "
            << KeyboardReport(entry, {{"the widget", w.hwnd}, {"the reminder", p}, {"the binding window", b.h}});
        EXPECT_EQ(BoxText(b.view), "") << "keys reached the binding window under " << Manager();
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// Alt+Tab through XTest: the manager's own keys for the next window.
void PressAltTab() {
    Display* d = XDisplay();
    const KeyCode alt = XKeysymToKeycode(d, XK_Alt_L), tab = XKeysymToKeycode(d, XK_Tab);
    XTestFakeKeyEvent(d, alt, True, CurrentTime);
    XTestFakeKeyEvent(d, tab, True, CurrentTime);
    XTestFakeKeyEvent(d, tab, False, CurrentTime);
    XTestFakeKeyEvent(d, alt, False, CurrentTime);
    XFlush(d);
}

// Shift alone through XTest: a key that types nothing.
void PressShift() {
    Display* d = XDisplay();
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XFlush(d);
}

// The widget pressed while the binding window waits over it (the program raises the binding window
// again), and Alt+Tab a moment later, while the manager may still be answering that raise: the
// keyboard goes where the manager's Alt+Tab puts it (the binding window, or its waiting owner,
// which hands the keys on to it), and the word typed next lands there, none of it in the widget.
TEST(DialogKeysGui, AltTabRightAfterAPressOnTheWidgetMovesTheKeyboard) {
    if (!kesto::test::UnderTestWindowManager()) GTEST_SKIP() << "no manager answers Alt+Tab";
    // scripts/wm-run.sh starts the others with no key bindings of their own.
    if (Manager() != std::string("icewm")) GTEST_SKIP() << "Alt+Tab does nothing under " << Manager() << " here";
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m, true);
        ASSERT_TRUE(w.Shown());
        WebKitWebView* entry = LoadedEntryPage(w);
        ASSERT_TRUE(entry) << "the widget's to-do page did not load";
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        BindingWindow b(m);
        ASSERT_TRUE(b.Open());
        EvalScript(b.view, "document.addEventListener('keydown', () => ++window.heard, true); ''");
        for (const char* word : {"tabbed1", "tabbed2"}) {
            SCOPED_TRACE(std::string(word) + ", " + Manager());
            EXPECT_TRUE(ClickedIntoTheBoxAndTyped(b.h, b.view, "Bind5"));
            EvalScript(b.view, "box.value = ''");
            EvalScript(entry, std::string(kEntry) + ".value = ''");
            ASSERT_TRUE(
                ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(w.hwnd)), [&] { return QuietWidgetPoint(w); }))
                << "the press did not reach the widget's body";
            const auto pressed = std::chrono::steady_clock::now();
            ASSERT_TRUE(LoopUntil([&] { return XFocusIn(w.hwnd); })) << "the widget pressed did not take the keyboard";
            // The user's Alt+Tab, 0.15 s after the press.
            const auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pressed);
            if (since < std::chrono::milliseconds(150)) LoopFor(std::chrono::milliseconds(150) - since);
            PressAltTab();
            // icewm gives the keyboard to the window chosen before it lets its own grab go, and keys
            // typed meanwhile go to icewm: Shift until the binding page hears one.
            EvalScript(b.view, "window.heard = 0; ''");
            ASSERT_TRUE(LoopUntil([&] {
                PressShift();
                return EvalScript(b.view, "String(window.heard)") != "0";
            })) << "after Alt+Tab the binding page hears no key, "
                << KeyboardReport(b.view, {{"the widget", w.hwnd}, {"the binding window", b.h}, {"its owner", m.hwnd}});
            Type(word);
            std::string got;
            EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(b.view)) == word; }))
                << "after Alt+Tab the binding box holds \"" << got << "\", the widget's box \"" << EntryText(entry)
                << "\", "
                << KeyboardReport(b.view, {{"the widget", w.hwnd}, {"the binding window", b.h}, {"its owner", m.hwnd}});
            EXPECT_EQ(EntryText(entry), "") << "keys reached the widget under " << Manager();
        }
    });
}

// ---- a reminder clicked

// The user types in the main page's box while a reminder shows, and clicks the reminder, on its
// body and on a button: it takes no keyboard, and the keys typed next land in the box as before.
TEST(DialogKeysGui, AClickOnAReminderLeavesTheKeysWhereTheUserTypes) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        m.form->ActivateWindow();
        ASSERT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "first"));
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        const std::pair<const char*, const char16_t*> places[] = {
            {"the body", u"date_time"}, {"a button", u"btn_todo"}, {"the body again", u"date_time"}};
        for (const auto& [place, name] : places) {
            SCOPED_TRACE(std::string(place) + ", " + Manager());
            ui::Control* control = shown->window()->FindControl(name);
            ASSERT_NE(control, nullptr);
            EvalScript(m.view, "box.value = ''");
            ASSERT_TRUE(ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(p)),
                                  [&] { return ScreenMiddleOf(control); }))
                << "the press did not reach the reminder";
            Type("Kept4");
            std::string got;
            EXPECT_TRUE(LoopUntil([&] { return (got = BoxText(m.view)) == "Kept4"; }))
                << "after the click on the reminder the box holds \"" << got << "\"";
            EXPECT_TRUE(XFocusIn(m.hwnd)) << "the main window lost the keyboard";
        }
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// The user types in the widget's to-do box while a reminder stands, and clicks the reminder: its
// body, its to-do button, its close. The reminder takes no keyboard, in the program or on the
// server: the word typed next lands in the widget's box each time.
TEST(DialogKeysGui, AClickOnAReminderLeavesTheKeysInTheWidgetsBox) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        WidgetBeside w(m, true);
        ASSERT_TRUE(w.Shown());
        WebKitWebView* entry = LoadedEntryPage(w);
        ASSERT_TRUE(entry) << "the widget's to-do page did not load";
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        const auto [popup, shown, p] = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(shown) << "no reminder came up";
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(p) && OnTheServer(p); }));
        ASSERT_TRUE(ClickedIntoTheEntryAndTyped(w, entry, "before1", {XBounds(XidOf(p))}));
        const std::pair<const char*, const char16_t*> places[] = {
            {"the body", u"date_time"}, {"the to-do button", u"btn_todo"}, {"the close", u"btn_close"}};
        for (const auto& [place, name] : places) {
            SCOPED_TRACE(std::string(place) + ", " + Manager());
            ui::Control* control = shown->window()->FindControl(name);
            ASSERT_NE(control, nullptr);
            EvalScript(entry, std::string(kEntry) + ".value = ''");
            ASSERT_TRUE(ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(p)),
                                  [&] { return ScreenMiddleOf(control); }))
                << "the press did not reach the reminder";
            Type("later5");
            std::string got;
            EXPECT_TRUE(LoopUntil([&] { return (got = EntryText(entry)) == "later5"; }))
                << "after the click on the reminder the widget's box holds \"" << got << "\", "
                << KeyboardReport(entry, {{"the widget", w.hwnd}, {"the reminder", p}, {"the main window", m.hwnd}});
            EXPECT_TRUE(XFocusIn(w.hwnd)) << "the widget lost the keyboard";
        }
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(p); })) << "the reminder's close did not close it";
        popup->ClearAll();
        platform::DestroyWindow(p);
    });
}

// Another program has the keyboard, the main window open behind it: a reminder comes up, the user
// clicks its body and then its close, typing on in the other program all along. Every key lands
// there, and no window of ours takes the server's keyboard.
TEST(DialogKeysGui, AReminderClickedAndClosedLeavesTheKeysInAnotherProgram) {
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        m.form->ActivateWindow();
        ASSERT_TRUE(TypedIntoTheBox(m.hwnd, m.view, "used1"));
        kesto::test::ForeignWindow other(0, 0, 160, 100);
        ASSERT_TRUE(other.connected());
        ASSERT_TRUE(LoopUntil([&] { return other.mapped(); })) << "the other program's window did not show";
        other.Activate(kesto::test::WindowManagerRuns());
        ASSERT_TRUE(LoopUntil([&] { return other.Focused(); })) << "the other program did not get the keyboard";
        EvalScript(m.view, "box.value = ''");
        Reminder r;
        int sent = other.keys();
        // `word` typed: the other program gets each key, and holds the keyboard still.
        const auto typed_there = [&](const std::string& word) -> ::testing::AssertionResult {
            Type(word);
            sent += static_cast<int>(word.size());
            if (!LoopUntil([&] { return other.keys() >= sent; }) || !other.Focused())
                return ::testing::AssertionFailure()
                       << "typed \"" << word << "\", the other program got "
                       << other.keys() - (sent - static_cast<int>(word.size())) << " keys; the main page's box holds \""
                       << BoxText(m.view) << "\", "
                       << KeyboardReport(m.view, {{"the main window", m.hwnd}, {"the reminder", r.h}});
            return ::testing::AssertionSuccess();
        };
        EXPECT_TRUE(typed_there("before"));
        r = RemindOfATodo(m.hwnd);
        ASSERT_TRUE(r.shown) << "no reminder came up";
        ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(r.h) && OnTheServer(r.h); }));
        EXPECT_TRUE(typed_there("arrived"));
        for (const char16_t* name : {u"date_time", u"btn_close"}) {
            SCOPED_TRACE(vbase::Utf16ToUtf8(name) + ", " + Manager());
            ui::Control* control = r.shown->window()->FindControl(name);
            ASSERT_NE(control, nullptr);
            ASSERT_TRUE(ClickedOn(gtk_widget_get_window(platform::gtk::NativeWindow(r.h)),
                                  [&] { return ScreenMiddleOf(control); }))
                << "the press did not reach the reminder";
            EXPECT_TRUE(typed_there("clicked"));
        }
        EXPECT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(r.h); })) << "the reminder's close did not close it";
        EXPECT_TRUE(typed_there("closed"));
        EXPECT_EQ(BoxText(m.view), "") << "keys reached the main page";
        r.popup->ClearAll();
        platform::DestroyWindow(r.h);
    });
}

// ---- the hot key while the binding window waits

// The hide/show hot key with the binding window open over the widget: the binding window hides with
// its owner (the widget back in its topmost band meanwhile), and shows with it again, above it and
// clear of the widget or above it, with the keys; twice over.
TEST(DialogKeysGui, TheHotKeyHidesAndShowsTheBindingWindowWithItsOwner) {
    HotKeyConfig::reset_to_defaults();
    RunOnThread0([] {
        MainWindow m;
        ASSERT_TRUE(m.hwnd);
        ASSERT_TRUE(m.LoadSearchPage());
        ASSERT_TRUE(m.form->desktop().hide_show_hot_key().registered()) << "Ctrl+Alt+Y is not ours";
        WidgetBeside w(m);
        ASSERT_TRUE(w.Shown());
        m.form->ActivateWindow();
        ASSERT_TRUE(LoopUntil([&] { return XFocusIn(m.hwnd); }));
        BindingWindow b(m);
        ASSERT_TRUE(b.Open());
        EXPECT_TRUE(DialogInPlace(b.h, m.hwnd, w.hwnd, "open"));
        EXPECT_TRUE(TypedIntoTheBox(b.h, b.view, "Bind5"));
        const bool managed = kesto::test::WindowManagerRuns();
        for (const char* round : {"once", "twice"}) {
            SCOPED_TRACE(std::string(round) + ", " + Manager());
            ASSERT_TRUE(SomeWindowHasTheKeyboard()) << "no window has the keyboard";
            PressHotKey();
            ASSERT_TRUE(LoopUntil([&] { return !platform::IsWindowVisible(m.hwnd) && !Viewable(m.hwnd); }))
                << "the hot key did not hide the main window";
            EXPECT_TRUE(LoopUntil([&] { return !Viewable(b.h); })) << "the binding window stays on the screen alone";
            EXPECT_TRUE(LoopUntil([&] {
                return (platform::GetWindowLong(w.hwnd, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) &&
                       (!managed || HasState(XidOf(w.hwnd), "_NET_WM_STATE_ABOVE"));
            })) << "the widget stays out of its band";

            ASSERT_TRUE(SomeWindowHasTheKeyboard()) << "no window has the keyboard";
            PressHotKey();
            ASSERT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(m.hwnd) && Viewable(m.hwnd); }))
                << "the hot key did not show the main window";
            EXPECT_TRUE(LoopUntil([&] { return platform::IsWindowVisible(b.h) && Viewable(b.h); }))
                << "the binding window did not come back with its owner";
            EXPECT_TRUE(DialogInPlace(b.h, m.hwnd, w.hwnd, "shown_again"));
            EvalScript(b.view, "box.value = ''");
            EXPECT_TRUE(TypedIntoTheBox(b.h, b.view, "Again6"));
        }
    });
    HotKeyConfig::reset_for_testing();
}

}  // namespace
