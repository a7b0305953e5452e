// The windowed browser control in real toolkit windows on the GTK backend, with the real engine:
// the page's first script finds what the browser-created callback registered, the view follows
// the control's rectangle, visibility, window and focus, and pages and callbacks that misbehave.
#include <gtest/gtest.h>

#include "tests/browser_gui/native_host.h"

namespace {

using namespace kesto::test;

// The variable exists only so that the environment is registered during static initialisation,
// before the tests start. GoogleTest takes over the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// The chain under test: adding the control to the window starts the browser, the creation callback
// registers the function and navigates, the page's head script calls it at once, and the answer
// comes back as a console line.
TEST(CefNativeControlGui, FunctionsRegisteredOnCreationAnswerThePagesFirstScript) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        const std::string main = PagePath("themes/default/cef/main.html",
            std::string("<html><head>") + kReport +
            "<script>VuxCefWebInstance.call('echo', {first: 1}, report('echo'));</script></head>"
            "<body style='background:#2060a0;color:white;font-size:40px'>main page</body></html>");
        auto* control = new CefNativeControl();
        Seen seen;
        Watch(control, &seen);
        std::vector<std::string> echoed;
        control->SetAfterCreatedCallback([&](vux_comp::BrowserRef) {
            ++seen.created;
            // Registered before Navigate on purpose. The script in the page's head calls the
            // function as soon as it runs, so the other order could let the page get there first.
            EXPECT_TRUE(control->RegisterNativeFunction(u"echo", [&](const std::string& p, vux_comp::NativeReply r) {
                echoed.push_back(p);
                // The payload goes back unchanged, so the page's line must show the same JSON it
                // sent.
                r(true, p);
            }, false));
            control->Navigate(main);
        });
        // The control isn't in a window yet, so there is no browser and no view.
        EXPECT_EQ(control->GetBrowserWindow(), nullptr);
        // In the tree, as skins place it: the box sets it up in the window and lays it out.
        host.root->Add(control);
        ASSERT_TRUE(RunUntil([&] { return seen.created == 1; }));
        WebKitWebView* view = ViewOf(control);
        ASSERT_NE(view, nullptr);
        // The view is a real GTK widget and has to hang in the container the window keeps for
        // child views.
        EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view)), platform::gtk::ChildContainer(host.hwnd));
        ASSERT_TRUE(RunUntil([&] { return seen.Console("echo:[true,{\"first\":1}]"); })) << seen.console.size();
        EXPECT_EQ(echoed, std::vector<std::string>{"{\"first\":1}"});
        // The address comes by a task posted to the UI loop, the console line straight from the view.
        EXPECT_TRUE(RunUntil([&] { return control->url() == FileUri(main); })) << control->url();
        EXPECT_EQ(control->url().rfind("file:///", 0), 0u);
        // The layout gave the control the whole client area, and the view followed.
        EXPECT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
            // Gives the engine time to put the page on screen before the picture is taken.
            RunFor(std::chrono::milliseconds(300));
            if (GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(host.native()), 0, 0, 600, 400)) {
                gdk_pixbuf_save(shot, (std::string(out) + "/cef_native_control.png").c_str(), "png", nullptr, nullptr);
                // The pixbuf is a new object owned by the caller; it can also be null, which the
                // condition above covers.
                g_object_unref(shot);
            }
        }
        // The name is already taken for this control, so a second registration is refused.
        EXPECT_FALSE(control->RegisterNativeFunction(u"echo", [](const std::string&, vux_comp::NativeReply) {}, false));
    });
}

// The view is a widget separate from the control, so every change of the control has to be carried
// over to it. Hiding is done by shrinking the view instead of hiding the widget, and the rectangle
// comes back only with the next SetPos.
TEST(CefNativeControlGui, TheViewFollowsPositionAndVisibility) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 100, 100), &seen);
        ASSERT_TRUE(RunUntil([&] { return seen.created == 1; }));
        GtkWidget* view = GTK_WIDGET(ViewOf(control.get()));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(0, 0, 100, 100)));

        // Left, top, right and bottom: the view must become 400 by 300 at (10, 20).
        control->SetPos(ui::Rect(10, 20, 410, 320));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(10, 20, 410, 320)));

        // Hidden: nothing to see, still a visible widget; shown: visible, still nothing until
        // the next placement.
        control->SetFadeVisible(false);
        EXPECT_TRUE(WaitShrunk(view));
        EXPECT_TRUE(gtk_widget_get_visible(view));
        control->SetFadeVisible(true);
        RunFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(gtk_widget_get_visible(view));
        EXPECT_TRUE(WaitShrunk(view));
        // Only the size was given up; the view stayed at its old left edge.
        EXPECT_EQ(Placed(view).left, 10);
        control->SetPos(ui::Rect(30, 40, 230, 140));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(30, 40, 230, 140)));

        // The same through the internal visibility a hidden parent box hands down.
        control->SetInternalVisible(false);
        EXPECT_TRUE(WaitShrunk(view));
        control->SetInternalVisible(true);
        // The rectangle is the same as before hiding. SetPos must place the view even so, because
        // the view is still shrunk; skipping unchanged rectangles would leave it invisible.
        control->SetPos(ui::Rect(30, 40, 230, 140));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(30, 40, 230, 140)));
        control.reset();

        // Hidden before its browser exists: the placement after creation keeps it at nothing.
        Seen hidden_seen;
        // Built step by step, since the position and the hidden state have to be set before
        // SetWindow starts the browser.
        auto hidden = std::make_unique<CefNativeControl>();
        Watch(hidden.get(), &hidden_seen);
        hidden->SetAfterCreatedCallback([&](vux_comp::BrowserRef) { ++hidden_seen.created; });
        hidden->SetPos(ui::Rect(50, 60, 250, 160));
        hidden->SetVisible(false);
        hidden->SetWindow(&host.window, host.root, true);
        ASSERT_TRUE(RunUntil([&] { return hidden_seen.created == 1; }));
        GtkWidget* hidden_view = GTK_WIDGET(ViewOf(hidden.get()));
        EXPECT_TRUE(RunUntil([&] {
            // One pixel each way is accepted because GTK doesn't allocate a widget less than that.
            const ui::Rect r = Placed(hidden_view);
            return r.left == 50 && r.top == 60 && r.GetWidth() <= 1 && r.GetHeight() <= 1;
        }));
        hidden->SetVisible(true);
        hidden->SetPos(ui::Rect(50, 60, 250, 160));
        EXPECT_TRUE(WaitPlaced(hidden_view, ui::Rect(50, 60, 250, 160)));
    });
}

// A variable set in the running page shows whether the move kept the page alive: a reload would
// lose it. The widget's parent and the handler's coordinates show that the control has really
// changed windows.
TEST(CefNativeControlGui, MovedToAnotherWindowThePageKeepsRunning) {
    RunOnThread0([] {
        Host first(ui::Rect(0, 0, 400, 300));
        // The second window starts at x = 420, so answers about it can't be mistaken for answers
        // about the first, which starts at 0.
        Host second(ui::Rect(420, 0, 820, 300));
        Seen seen;
        auto control = MakeControl(first, ui::Rect(0, 0, 300, 200), &seen);
        const std::string page = PagePath("counter.html", "<html><body>c</body></html>");
        control->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends == 1; }));
        WebKitWebView* view = ViewOf(control.get());
        EXPECT_EQ(EvalScript(view, "window.n = 41"), "41");

        control->SetWindow(&second.window, second.root, true);
        // Checked without waiting: the view has to be in its new container by the time SetWindow
        // returns.
        EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view)), platform::gtk::ChildContainer(second.hwnd));
        EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(view)), second.native());
        EXPECT_EQ(ViewOf(control.get()), view);
        EXPECT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 300, 200)));
        // 41 becomes 42 only in the same script context; in a freshly loaded page the variable
        // would be undefined and the result NaN.
        EXPECT_EQ(EvalScript(view, "++window.n"), "42");
        EXPECT_EQ(seen.load_ends, 1);
        // The handler's questions are about the new window now.
        vux_comp::ViewRect root;
        ASSERT_TRUE(control->handler()->GetRootScreenRect(control->handler()->GetBrowser(), root));
        EXPECT_EQ(root.x, 420);
        int sx = 0, sy = 0;
        // The control sits at the client origin, so view point (5, 6) becomes 420 + 5 = 425 and 0
        // + 6 = 6 on the screen.
        ASSERT_TRUE(control->handler()->GetScreenPoint(control->handler()->GetBrowser(), 5, 6, sx, sy));
        EXPECT_EQ(sx, 425);
        EXPECT_EQ(sy, 6);
        control.reset();
    });
}

// Two kinds of focus are involved: the element focused inside the page, and the GTK focus that
// decides whether the view gets keys at all. The page's focus is set once; only the toolkit's
// focus is then moved.
TEST(CefNativeControlGui, FocusGoesToTheViewAndBackToTheWindow) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), &seen);
        control->Navigate(PagePath("input.html", "<html><body><input id='i'></body></html>"));
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends == 1; }));
        WebKitWebView* view = ViewOf(control.get());
        PointerTo(200, 150);
        // Chooses where keys land inside the page. By itself this doesn't show that the view has
        // the window's focus, which is checked below.
        EvalScript(view, "document.getElementById('i').focus(); 1");

        host.window.SetFocusControl(control.get());
        // The toolkit's focus change must have reached GTK when SetFocusControl returns, as the
        // keys follow directly.
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(host.native())), GTK_WIDGET(view));
        Key(XK_a);
        Key(XK_b);
        EXPECT_TRUE(RunUntil([&] { return EvalScript(view, "document.getElementById('i').value") == "ab"; }));

        host.window.SetFocusControl(nullptr);
        EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(host.native())), GTK_WIDGET(view));
        // Counted just before the key, so that only a key message caused by it ends the wait.
        const int keys = host.window.Count(platform::WM_KEYDOWN);
        Key(XK_c);
        EXPECT_TRUE(RunUntil([&] { return host.window.Count(platform::WM_KEYDOWN) > keys; }));
        // The third key went to the window alone, so the field still holds the first two.
        EXPECT_EQ(EvalScript(view, "document.getElementById('i').value"), "ab");
        control.reset();
    });
}

// First a control is destroyed while its page is busy, checking that the view is freed and its
// callbacks stop. Then a hundred controls are dropped at different stages of their creation.
TEST(CefNativeControlGui, ADestroyedControlTakesItsViewAlong) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        GtkWidget* container = platform::gtk::ChildContainer(host.hwnd);
        auto seen = std::make_unique<Seen>();
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), seen.get());
        control->Navigate(PagePath("ticks.html",
            "<html><head><script>setInterval(function () { console.log('tick'); }, 10);</script></head></html>"));
        // Waiting for the first line makes sure the timer is running when the control goes.
        ASSERT_TRUE(RunUntil([&] { return seen->Console("tick"); }));
        GtkWidget* view = GTK_WIDGET(ViewOf(control.get()));
        // GObject sets the variable to null when the view is destroyed. That makes it possible to
        // check later that nobody kept a reference, without touching freed memory.
        g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&view));
        control.reset();
        EXPECT_EQ(Children(container), 0);
        const size_t lines = seen->console.size();
        // At one line every 10 ms, a page still alive would log about 20 lines in this time.
        RunFor(std::chrono::milliseconds(200));
        EXPECT_EQ(seen->console.size(), lines);
        EXPECT_EQ(view, nullptr);

        // Made and dropped again and again, before and after the browser exists.
        for (int i = 0; i < 100; ++i) {
            // Declared before the control, so it is destroyed after it and stays valid for
            // callbacks during the destruction.
            Seen each;
            auto c = MakeControl(host, ui::Rect(0, 0, 200, 100), &each);
            // Even rounds drop the control without waiting for a browser, odd rounds after its
            // creation.
            if (i % 2) {
                ASSERT_TRUE(RunUntil([&] { return each.created == 1; }));
            }
            // Rounds 9, 19 and so on up to 99, all of them odd, also have a page load started just
            // before the control is dropped.
            if (i % 10 == 9) c->Navigate(PagePath("ticks.html", "<html><body>t</body></html>"));
        }
        RunFor(std::chrono::milliseconds(100));
        EXPECT_EQ(Children(container), 0);
    });
}

// The native function stores its reply objects instead of answering, which keeps each page's call
// open while the page goes away. Answers given later must reach the page that asked or nobody.
TEST(CefNativeControlGui, PagesThatReloadNavigateOrCloseThemselvesWithCallsInFlight) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        const std::string held = PagePath("held.html", std::string("<html><head>") + kReport +
            "<script>VuxCefWebInstance.call('hold', {}, report('held'));</script></head></html>");
        // The zero-delay timer closes the page after its script has made the call, so the call is
        // open when the browser goes.
        const std::string closing = PagePath("closing.html", std::string("<html><head>") + kReport +
            "<script>VuxCefWebInstance.call('hold', {}, report('held'));"
            "setTimeout(function () { window.close(); }, 0);</script></head></html>");
        Seen seen;
        std::vector<vux_comp::NativeReply> replies;
        auto control = std::make_unique<CefNativeControl>();
        CefNativeControl* c = control.get();
        Watch(c, &seen);
        control->SetAfterCreatedCallback([&](vux_comp::BrowserRef) {
            ++seen.created;
            c->RegisterNativeFunction(u"hold", [&](const std::string&, vux_comp::NativeReply r) {
                // The reply is kept beyond the handler's return, so it may be used at any later
                // time, even after its page is gone.
                replies.push_back(std::move(r));
            }, false);
        });
        control->SetPos(ui::Rect(0, 0, 400, 300));
        control->SetWindow(&host.window, host.root, true);
        control->Navigate(held);
        ASSERT_TRUE(RunUntil([&] { return replies.size() == 1; }));
        WebKitWebView* view = ViewOf(c);

        // Reloaded, then sent elsewhere, with the calls unanswered; late answers are dropped.
        webkit_web_view_reload(view);
        // Each load makes one call, so the number of replies counts the loads: the first one, the
        // reload, "?again" and "?third".
        ASSERT_TRUE(RunUntil([&] { return replies.size() == 2; }));
        // The query makes a new address for the same file, so this is a real navigation to a new
        // page.
        control->Navigate(FileUri(held) + "?again");
        ASSERT_TRUE(RunUntil([&] { return replies.size() == 3; }));
        control->Navigate(FileUri(held) + "?third");
        ASSERT_TRUE(RunUntil([&] { return replies.size() == 4; }));
        // Replies 0 to 2 belong to pages that have been replaced. Had one of them reached the
        // present page, its console line would show up in the wait below.
        for (size_t i = 0; i < 3; ++i) replies[i](true, "{}");
        RunFor(std::chrono::milliseconds(200));
        EXPECT_FALSE(seen.Console("held:[true,{}]"));
        // Reply 3 belongs to the page now shown and must still work after the late ones were
        // dropped.
        replies[3](true, "{}");
        EXPECT_TRUE(RunUntil([&] { return seen.Console("held:[true,{}]"); }));

        // A page that closes itself: the browser goes, the control stays and makes a new one.
        Host other(ui::Rect(0, 0, 300, 200), u"KestoCefOther");
        Seen closed_seen;
        auto closer = MakeControl(other, ui::Rect(0, 0, 300, 200), &closed_seen);
        std::vector<vux_comp::NativeReply> closer_replies;
        CefNativeControl* cl = closer.get();
        // The callback runs for each browser the control makes, so the function is registered
        // again for the one built after the close.
        closer->SetAfterCreatedCallback([&](vux_comp::BrowserRef) {
            ++closed_seen.created;
            cl->RegisterNativeFunction(u"hold", [&](const std::string&, vux_comp::NativeReply r) {
                closer_replies.push_back(std::move(r));
            }, false);
        });
        int closes = 0;
        closer->SetBeforeCloseCallback([&](vux_comp::BrowserRef) { ++closes; });
        ASSERT_TRUE(RunUntil([&] { return closed_seen.created == 1; }));
        closer->Navigate(closing);
        ASSERT_TRUE(RunUntil([&] { return closes == 1; }));
        // The control itself is still there, but it has no browser and its window no longer holds
        // a view.
        EXPECT_EQ(closer->GetBrowserWindow(), nullptr);
        EXPECT_EQ(Children(platform::gtk::ChildContainer(other.hwnd)), 0);
        // These answers come after their browser has closed, and must neither crash nor turn up in
        // the next page.
        for (auto& r : closer_replies) r(true, "{}");
        closer->Navigate(held);  // held until a browser exists again
        closer->RebuildBrowser();
        ASSERT_TRUE(RunUntil([&] { return closed_seen.created == 2; }));
        // One call came from the page that closed itself, the second from the page that was
        // waiting for the new browser.
        EXPECT_TRUE(RunUntil([&] { return closer_replies.size() == 2; }));
        closer_replies[1](true, "{\"again\":1}");
        EXPECT_TRUE(RunUntil([&] { return closed_seen.Console("held:[true,{\"again\":1}]"); }));
    });
}

// The frame's name holds a non-ASCII character, quotes and angle brackets and is very long, to
// check that it survives being used to find the frame. The second half does the same for a long
// fragment in the address.
TEST(CefNativeControlGui, PageChosenFrameNamesAndFragments) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), &seen);
        std::vector<std::pair<std::string, std::string>> main_changes;
        control->SetMainUrlChangeCallback([&](const std::string& o, const std::string& n) {
            main_changes.emplace_back(o, n);
        });
        // Has to exist before the outer page loads, since that page's iframe asks for it by
        // relative address. Both pages register a function of the same name, so the answer tells
        // which frame was reached.
        PagePath("inner.html", "<html><head><script>VuxCefWebInstance.register('where', function () {"
                               " return {name: window.name.length}; });</script></head></html>");
        const std::string page = PagePath("frames.html",
            "<html><head><script>VuxCefWebInstance.register('where', function () { return {name: 'main'}; });"
            "</script></head><body><script>var f = document.createElement('iframe');"
            "f.name = '\u540d\"<>' + 'x'.repeat(20000); f.src = 'inner.html'; document.body.appendChild(f);"
            "</script></body></html>");
        control->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends >= 1; }));
        // The same name as in the page's script: 4 characters and 20000 times x, which gives the
        // length 20004 expected below.
        const std::u16string name = u"\u540d\"<>" + std::u16string(20000, u'x');
        std::vector<std::string> got;
        ASSERT_TRUE(RunUntil([&] {
            // The call itself is polled, because it returns false as long as no frame of that name
            // can be called. It stops at the first success, so one answer is expected.
            return control->CallPageFunction(u"where", u"{}", [&](const std::string& j) { got.push_back(j); }, name);
        }));
        ASSERT_TRUE(RunUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got[0], "{\"name\":20004}");
        // One character more and no frame matches; the name is compared in full, not cut at some
        // length.
        EXPECT_FALSE(control->CallPageFunction(u"where", u"{}", [](const std::string&) {}, name + u"y"));
        ASSERT_TRUE(control->CallPageFunction(u"where", u"{}", [&](const std::string& j) { got.push_back(j); }, u""));
        ASSERT_TRUE(RunUntil([&] { return got.size() == 2; }));
        // The outer page's own function answered, so equal names in two frames don't get in each
        // other's way.
        EXPECT_EQ(got[1], "{\"name\":\"main\"}");

        // A fragment of any length changes the address but not the page.
        const size_t urls = seen.urls.size();
        const size_t changes = main_changes.size();
        EvalScript(ViewOf(control.get()), "location.hash = 'h' + '#'.repeat(10) + 'y'.repeat(50000); 1");
        ASSERT_TRUE(RunUntil([&] { return seen.urls.size() > urls; }));
        // The fragment is "h", ten "#" and 50000 "y", so 50011 characters after the first "#". The
        // further "#" signs must come through unescaped.
        EXPECT_EQ(control->url(), FileUri(page) + "#h" + std::string(10, '#') + std::string(50000, 'y'));
        // Leaves time for a mistaken page change to be reported before the counts are compared.
        RunFor(std::chrono::milliseconds(50));
        EXPECT_EQ(main_changes.size(), changes);
    });
}

// Three controls delete themselves from inside their own callbacks: on creation, at the end of a
// load and during a key press. Code that calls such a callback can't use the control afterwards.
TEST(CefNativeControlGui, CallbacksThatDestroyTheControl) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        GtkWidget* container = platform::gtk::ChildContainer(host.hwnd);
        const std::string page = PagePath("plain.html", "<html><body><input id='i'></body></html>");

        // From the creation callback.
        auto* a = new CefNativeControl();
        bool a_gone = false;
        // The flag is set after the delete, through a reference the lambda holds. The lambda being
        // run therefore has to outlive the control that was given it.
        a->SetAfterCreatedCallback([&](vux_comp::BrowserRef) { delete a, a_gone = true; });
        a->SetPos(ui::Rect(0, 0, 100, 100));
        a->SetWindow(&host.window, host.root, true);
        // Still valid here only because the creation callback runs later, from the loop; if
        // SetWindow called it directly, the control would already be gone.
        a->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return a_gone; }));

        // From a load end.
        auto* b = new CefNativeControl();
        bool b_gone = false;
        b->SetLoadEndCallback([&](int) { delete b, b_gone = true; });
        b->SetWindow(&host.window, host.root, true);
        b->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return b_gone; }));

        // From a key, inside the engine's own key handling.
        auto* k = new CefNativeControl();
        bool k_gone = false;
        int loads = 0;
        // The key is sent only after this count reaches one, so it goes to a loaded page.
        k->SetLoadEndCallback([&](int) { ++loads; });
        k->SetPreKeyEventCallback([&](vux_comp::BrowserRef, const vux_comp::KeyEvent&, vux_comp::NativeEvent, bool*) {
            delete k, k_gone = true;
            // Reports the key as handled, so that nothing further is done with it for a control
            // that no longer exists.
            return true;
        });
        k->SetPos(ui::Rect(0, 0, 400, 300));
        k->SetWindow(&host.window, host.root, true);
        k->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return loads == 1; }));
        PointerTo(200, 150);
        host.window.SetFocusControl(k);
        Key(XK_q);
        ASSERT_TRUE(RunUntil([&] { return k_gone; }));
        // Work queued before the deletions gets a chance to run, so a late use of a deleted
        // control would show here.
        RunFor(std::chrono::milliseconds(200));
        EXPECT_EQ(Children(container), 0);
        // The last control had the focus when it was deleted, so the window must have dropped its
        // pointer to it.
        EXPECT_EQ(host.window.GetFocus(), nullptr);
    });
}

}  // namespace
